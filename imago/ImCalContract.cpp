/*
 * Implements what the calibration modules share: scaling and clamping of delivered values,
 * bounds-checked storing and reading of 1-, 2- and 4-byte values, reading an area's calibration
 * block, refusing a line, unit answers for the option entry, and locating calibration words in a
 * line prefix. An area is identified by the AreaKey of its number and opening; note_refusal
 * compares that key with the one kept in the module's RefusalNotes, so only the first refusal for
 * an opened file writes a message. refuse_line zero-fills before noting, so a refused line carries
 * no earlier values.
 */
#include "imago/ImCalContract.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImMessages.hpp"

namespace ImCalContract {

std::int32_t scaled(double value, double scale) noexcept { return hesk::nint(value * scale); }

std::int32_t temperature_for_bytes(std::int32_t value, std::int32_t bytes) noexcept
{
    // Only 2-byte results are held in range: -5 becomes 0 and 70000 becomes 65535.
    if (bytes != 2) return value;
    return std::clamp<std::int32_t>(value, 0, 65535);
}

void put_value(std::span<std::uint8_t> buf, std::int64_t i, std::int32_t bytes, std::int32_t value) noexcept
{
    // A negative index, a value past the buffer's end or a size other than 1, 2 or 4 stores
    // nothing.
    const auto at = static_cast<std::size_t>(i) * static_cast<std::size_t>(bytes);
    if (i < 0 || at + static_cast<std::size_t>(bytes) > buf.size()) return;
    if (bytes == 1) {
        buf[at] = static_cast<std::uint8_t>(value);
    } else if (bytes == 2) {
        const auto h = static_cast<std::uint16_t>(value);
        std::memcpy(buf.data() + at, &h, 2);
    } else if (bytes == 4) {
        std::memcpy(buf.data() + at, &value, 4);
    }
}

std::uint32_t get_value(std::span<const std::uint8_t> buf, std::int64_t i, std::int32_t bytes) noexcept
{
    const auto at = static_cast<std::size_t>(i) * static_cast<std::size_t>(bytes);
    // An out-of-range read gives 0, the same as a stored zero.
    if (i < 0 || at + static_cast<std::size_t>(bytes) > buf.size()) return 0;
    if (bytes == 1) return buf[at];
    if (bytes == 2) {
        std::uint16_t h = 0;
        std::memcpy(&h, buf.data() + at, 2);
        return h;
    }
    if (bytes == 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, buf.data() + at, 4);
        return w;
    }
    return 0;
}

AreaKey area_key(const ImAreaFormat::AreaDirectory& idir)
{
    return AreaKey{idir(33), ImAreaAccess::opening(idir(33))};
}

void note_refusal(RefusalNotes& notes, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                  std::string_view reason)
{
    const AreaKey key = area_key(idir);
    // The key is kept before the message is built, so a failing name lookup does not repeat the
    // message; aranam failing gives the name "AREA n".
    if (notes.last_area_reported == key) return;
    notes.last_area_reported = key;
    const std::int32_t area = idir(33);
    std::string file;
    if (ImAreaAccess::aranam(area, file) != 0) file = "AREA " + std::to_string(area);
    std::string text(type);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += " calibration refused for ";
    text += file;
    text += ": ";
    text += reason;
    ImMessages::edest(text, 0);
}

std::int32_t refuse_line(RefusalNotes& notes, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                         std::string_view reason, const std::int32_t& nval, const std::int32_t& source_bytes,
                         const std::int32_t& dest_bytes, std::span<std::uint8_t> ibuf)
{
    // The fill covers the line in the larger of its two sizes: nval 100, source 2, dest 4 clears
    // 400 bytes, cut at the buffer's end; a negative nval clears nothing.
    const std::int64_t size = std::max<std::int64_t>({1, source_bytes, dest_bytes});
    const std::int64_t want = std::max<std::int64_t>(nval, 0) * size;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(want, static_cast<std::int64_t>(ibuf.size())));
    std::fill_n(ibuf.begin(), n, std::uint8_t{0});
    note_refusal(notes, type, idir, reason);
    return kRefused;
}

bool read_cal_block(const ImAreaFormat::AreaDirectory& idir, const std::int32_t& nbytes,
                    std::span<std::uint8_t> block)
{
    // Cleared first so that every false return leaves BLOCK all zeros.
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    if (nbytes <= 0 || static_cast<std::size_t>(nbytes) > block.size()) return false;
    const std::int32_t offset = idir(63);
    if (offset <= 0) return false;
    // Cleared again because a failed read may already have written part of BLOCK.
    if (ImAreaAccess::araget(idir(33), offset, nbytes, block.data()) != 0) {
        std::fill(block.begin(), block.end(), std::uint8_t{0});
        return false;
    }
    return true;
}

std::int32_t visible_grey(double percent) noexcept
{
    // The negated test also sends NaN to 0; 25 % gives 25.5 * 5 = 127.5, rounded to 128, and 100 %
    // gives 255.
    if (!(percent > 0.0)) return 0;
    return hesk::nint(25.5 * std::sqrt(percent));
}

bool line_fits(const std::int32_t& nval, const std::int32_t& source_bytes, const std::int32_t& dest_bytes,
               std::span<const std::uint8_t> ibuf) noexcept
{
    const auto size_ok = [](std::int32_t b) { return b == 1 || b == 2 || b == 4; };
    if (!size_ok(source_bytes) || !size_ok(dest_bytes)) return false;
    // The product is taken in 64 bits so a large nval cannot overflow.
    return static_cast<std::int64_t>(nval) * std::max(source_bytes, dest_bytes) <= static_cast<std::int64_t>(ibuf.size());
}

void answer_units(std::span<std::int32_t> iout, std::span<const UnitAnswer> units, bool info) noexcept
{
    const auto put = [&iout](std::size_t i, std::int32_t v) {
        if (i < iout.size()) iout[i] = v;
    };
    // Layout: word 0 holds N, words 1..N the codes, N+1..2N the labels, 2N+1..3N the scales; with
    // N = 2 the scales land in words 5 and 6.
    const std::size_t n = units.size();
    put(0, static_cast<std::int32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        put(1 + i, unit_word(units[i].unit));
        if (!info) continue;
        put(1 + n + i, unit_word(units[i].label));
        put(1 + 2 * n + i, units[i].scale);
    }
}

void supply_block(std::span<const std::int32_t> iin, std::span<std::int32_t> block, bool& supplied) noexcept
{
    std::fill(block.begin(), block.end(), 0);
    std::copy_n(iin.begin(), std::min(iin.size(), block.size()), block.begin());
    supplied = true;
}

std::int32_t answer_fixed_units(const std::int32_t& cfunc, std::span<std::int32_t> iout,
                                std::span<const UnitAnswer> units) noexcept
{
    const bool info = cfunc == unit_word("INFO");
    if (info || cfunc == unit_word("KEYS")) {
        answer_units(iout, units, info);
        return 0;
    }
    return cfunc == unit_word("BRKP") ? -3 : -1;
}

std::int64_t prefix_cal_start(const ImAreaFormat::AreaDirectory& idir) noexcept
{
    // With word 36 not 0 and word 49 = 8, the calibration part starts at byte 12.
    if (idir(49) < 0 || idir(50) < 0) return -1;
    return static_cast<std::int64_t>(idir(36) != 0 ? 4 : 0) + idir(49);
}

bool prefix_words(std::span<const std::uint8_t> prefix, std::int64_t at, std::span<std::int32_t> words) noexcept
{
    const auto bytes = static_cast<std::int64_t>(4 * words.size());
    // Raw bytes are copied with no byte swapping.
    if (at < 0 || at + bytes > static_cast<std::int64_t>(prefix.size())) return false;
    std::memcpy(words.data(), prefix.data() + at, static_cast<std::size_t>(bytes));
    return true;
}

}  // namespace ImCalContract
