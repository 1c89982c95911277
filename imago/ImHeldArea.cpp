/*
 * Keeps AREA images in memory between calls. m0asave copies a checked directory, the NAV and CAL
 * blocks and the caller's values into a new HeldArea, owned by a store in the process state, and
 * stores its address under a fresh handle. Every other routine finds its area through held_area,
 * which accepts a handle only when its pointer is one of this store's areas. It then copies a
 * block out to the caller, or caller bytes into the AUX block, the cards, the saved line or the
 * prefix. m0afree drops the area and frees its handle.
 */
#include "imago/ImHeldArea.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImHandles.hpp"
#include "imago/ImProcess.hpp"

namespace ImHeldArea {

// One held area.
struct HeldArea {
    ImAreaFormat::AreaDirectory dir;
    HeldValues values;
    std::int32_t current_line = 0;
    // Block sizes are fixed by m0asave from the directory; later writes never resize them.
    std::vector<std::uint8_t> nav;
    std::vector<std::uint8_t> cal;
    std::vector<std::uint8_t> aux;
    std::vector<std::uint8_t> cards;
    std::vector<std::uint8_t> line;
    std::vector<std::uint8_t> prefix;
};

// Every area held in the process, owned here; the handle pool points at them.
struct HeldStore {
    std::vector<std::unique_ptr<HeldArea>> areas;
};

namespace {

// Largest size held for the cards and the saved line, so their byte counts fit a 32-bit offset.
constexpr std::int64_t kHeldMaxBytes = std::numeric_limits<std::int32_t>::max();

HeldStore& held_store()
{
    ImProcess::HeldStoreHandle& store = ImProcess::process_state().held_areas;
    // The store is made on first use and belongs to the process record.
    if (!store) store.reset(new HeldStore{});
    return *store;
}

// The area under HANDLE, or none when the handle holds no area of this store.
HeldArea* held_area(std::int32_t handle)
{
    void* pointer = nullptr;
    const auto& pool = ImProcess::process_state().handles.pool;
    if (handle < 0 || static_cast<std::size_t>(handle) >= pool.size()) return nullptr;
    // Range and free flag are checked first, so M0handget, which reports bad handles, is only
    // called for entries in use.
    if (pool[static_cast<std::size_t>(handle)].free != 0) return nullptr;
    if (ImHandles::M0handget(handle, &pointer) != 0 || pointer == nullptr) return nullptr;
    // A handle whose pointer is not one of this store's areas, such as another kind of record in
    // the pool, gives none.
    for (const auto& area : held_store().areas)
        if (area.get() == pointer) return area.get();
    return nullptr;
}

std::int32_t copy_out(const std::vector<std::uint8_t>& from, std::span<std::uint8_t> out)
{
    // The caller's buffer must hold the whole block; bytes beyond it are left as they were. An
    // empty block copies nothing and succeeds.
    if (out.size() < from.size()) return kOutsideBuffer;
    std::copy(from.begin(), from.end(), out.begin());
    return 0;
}

std::int32_t copy_in(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> from)
{
    // Only the block's size is taken from FROM; extra bytes are ignored.
    if (from.size() < to.size()) return kOutsideBuffer;
    std::copy_n(from.begin(), to.size(), to.begin());
    return 0;
}

}  // namespace

std::int32_t m0asave(const ImAreaFormat::AreaDirectory& dir, std::span<const std::uint8_t> cal,
                     std::span<const std::uint8_t> nav, const HeldValues& values, std::int32_t& handle)
{
    if (ImAreaAccess::check_area_directory(dir).word != 0) return kBadDirectory;
    // Blocks that run into each other have no size; the saved line and the cards must be
    // sizes a 32-bit offset reaches.
    const std::int32_t nav_size = ImAreaFormat::m0arasize("NAV", dir);
    const std::int32_t cal_size = ImAreaFormat::m0arasize("CAL", dir);
    const std::int32_t aux_size = ImAreaFormat::m0arasize("AUX", dir);
    const std::int64_t card_size = std::int64_t{dir(64)} * ImAreaFormat::kCommentBytes;
    const bool keeps_line = values.line_mode > 1;
    // A 64-bit product, so a large element size times W10 cannot wrap: 4 bytes x 1,000 elements is
    // 4,000 bytes.
    const std::int64_t line_size = keeps_line ? std::int64_t{values.element_size} * dir(10) : 0;
    if (nav_size < 0 || cal_size < 0 || aux_size < 0 || card_size > kHeldMaxBytes || values.element_size < 0 ||
        line_size > kHeldMaxBytes)
        return kBadDirectory;
    if (nav.size() < static_cast<std::size_t>(nav_size) || cal.size() < static_cast<std::size_t>(cal_size))
        return kOutsideBuffer;
    try {
        auto area = std::make_unique<HeldArea>();
        area->dir = dir;
        area->values = values;
        // A third value of 0 or below is stored as 1.
        area->values.third = std::max(values.third, 1);
        area->nav.assign(nav.begin(), nav.begin() + nav_size);
        area->cal.assign(cal.begin(), cal.begin() + cal_size);
        area->aux.resize(static_cast<std::size_t>(aux_size));
        area->cards.resize(static_cast<std::size_t>(card_size));
        area->line.resize(static_cast<std::size_t>(line_size));
        area->prefix.resize(static_cast<std::size_t>(dir(15)));
        HeldStore& store = held_store();
        // Room is reserved before the handle is taken, so the push_back below cannot fail after
        // the handle already points at the area.
        store.areas.reserve(store.areas.size() + 1);
        const std::int32_t h = ImHandles::M0handalloc();
        // On failure the unique_ptr destroys the area and no handle is left.
        if (h < 0) return kNoMemory;
        ImHandles::M0handput(h, area.get());
        store.areas.push_back(std::move(area));
        handle = h;
        return 0;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const std::length_error&) {
        return kNoMemory;
    }
}

std::int32_t m0afree(const std::int32_t& handle)
{
    HeldArea* area = held_area(handle);
    if (area == nullptr) return kNotRegistered;
    auto& areas = held_store().areas;
    // held_area found the area in the store, so the search cannot come back empty; erasing deletes
    // the area before its handle is freed.
    areas.erase(std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return a.get() == area; }));
    ImHandles::M0handfree(handle);
    return 0;
}

std::int32_t m0anav(const std::int32_t& handle, std::span<std::uint8_t> out)
{
    const HeldArea* area = held_area(handle);
    return area == nullptr ? kNotRegistered : copy_out(area->nav, out);
}

std::int32_t m0acal(const std::int32_t& handle, std::span<std::uint8_t> out)
{
    const HeldArea* area = held_area(handle);
    return area == nullptr ? kNotRegistered : copy_out(area->cal, out);
}

std::int32_t m0aaux(const std::int32_t& handle, std::span<std::uint8_t> out)
{
    const HeldArea* area = held_area(handle);
    return area == nullptr ? kNotRegistered : copy_out(area->aux, out);
}

std::int32_t m0asaveaux(const std::int32_t& handle, const std::int32_t& n, const std::int32_t& k,
                        std::span<const std::uint8_t> data)
{
    HeldArea* area = held_area(handle);
    if (area == nullptr) return kNotRegistered;
    // A 64-bit sum, so K + N cannot overflow: with a 100-byte AUX block, K 90 and N 20 reach 110
    // and are refused.
    if (n < 0 || k < 0 || std::int64_t{k} + n > static_cast<std::int64_t>(area->aux.size()) ||
        data.size() < static_cast<std::size_t>(n))
        return kOutsideBuffer;
    std::copy_n(data.begin(), n, area->aux.begin() + k);
    return 0;
}

std::int32_t m0acard(const std::int32_t& handle, std::span<std::uint8_t> out)
{
    const HeldArea* area = held_area(handle);
    return area == nullptr ? kNotRegistered : copy_out(area->cards, out);
}

std::int32_t m0asavecard(const std::int32_t& handle, std::span<const std::uint8_t> cards)
{
    HeldArea* area = held_area(handle);
    return area == nullptr ? kNotRegistered : copy_in(area->cards, cards);
}

std::int32_t m0apfx(const std::int32_t& handle, std::span<std::uint8_t> out)
{
    const HeldArea* area = held_area(handle);
    return area == nullptr ? kNotRegistered : copy_out(area->prefix, out);
}

std::int32_t m0alinesave(const std::int32_t& handle, std::span<const std::uint8_t> line,
                         std::span<const std::uint8_t> prefix, const std::int32_t& mode,
                         const std::int32_t& line_number, const std::int32_t& skip)
{
    HeldArea* area = held_area(handle);
    if (area == nullptr) return kNotRegistered;
    // A nonzero SKIP only moves the current line number.
    if (skip == 0) {
        // Checked before anything is written, so a refused call changes nothing. An area
        // without a saved line (line mode 1 or less) has no room for one.
        const bool with_line = mode > 1;
        if (with_line && (area->values.line_mode <= 1 || line.size() < area->line.size())) return kOutsideBuffer;
        if (prefix.size() < area->prefix.size()) return kOutsideBuffer;
        if (with_line) copy_in(area->line, line);
        copy_in(area->prefix, prefix);
    }
    // Reached by every accepted call, with or without SKIP.
    area->current_line = line_number;
    return 0;
}

std::int32_t m0alinesetup(const std::int32_t& handle, LineSetup& setup, std::span<std::uint8_t> line,
                          std::span<std::uint8_t> prefix)
{
    const HeldArea* area = held_area(handle);
    if (area == nullptr) return kNotRegistered;
    // With line mode 1 or less nothing is copied, so the buffers are not checked.
    if (area->values.line_mode > 1 && (line.size() < area->line.size() || prefix.size() < area->prefix.size()))
        return kOutsideBuffer;
    setup.dir = area->dir;
    setup.values = area->values;
    setup.current_line = area->current_line;
    if (area->values.line_mode > 1) {
        copy_out(area->line, line);
        copy_out(area->prefix, prefix);
    }
    return 0;
}

}  // namespace ImHeldArea

// The deleter is defined here, where HeldStore is complete, so the process record can hold it
// through an incomplete type.
void ImProcess::HeldStoreRelease::operator()(ImHeldArea::HeldStore* store) const noexcept { delete store; }
