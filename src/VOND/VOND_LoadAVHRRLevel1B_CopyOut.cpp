// The scan-line record handed to the reader's caller, and the tie-point grid of a GAC
// orbit.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr std::string_view kCopyRoutine = "Copy_OutData";

// Lines first .. first + n - 1 of `from` into lines 1 .. n of `to`. A source line with
// fewer values than the destination's leaves the rest of that line zero; a source
// without those lines stops the run naming the array.
template <typename T, int Rank>
void copy_lines(const hesk::Array<T, Rank>& from, hesk::Array<T, Rank>& to, std::int32_t first, std::int32_t n,
                const char* name)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (n <= 0) return;
    const std::int64_t lastNeeded = static_cast<std::int64_t>(first) + n - 1;
    if (!from.allocated() || from.size(Rank) < lastNeeded)
        out_error("Source array does not hold the lines to copy", kCopyRoutine, kSource, 1, name);
    const std::int64_t perTo = Rank == 2 ? to.size(1) : 1;
    const std::int64_t perFrom = Rank == 2 ? from.size(1) : 1;
    const std::int64_t kept = std::min(perTo, perFrom);
    for (std::int32_t j = 1; j <= n; ++j) {
        T* dst = to.data() + static_cast<std::size_t>(perTo * (j - 1));
        const T* src = from.data() + static_cast<std::size_t>(perFrom * (first + j - 2));
        std::memcpy(dst, src, static_cast<std::size_t>(kept) * sizeof(T));
        if (perTo > kept) std::fill(dst + kept, dst + perTo, T{});
    }
}

}  // namespace

void copy_outdata(const AvhrrScanData& outData, AvhrrScanData& outputData, std::int32_t startLine,
                  std::int32_t endLine, std::int32_t ndata)
{
    // 1. The destination starts empty: every array released, every field 0 or false.
    outputData = AvhrrScanData{};

    // 2. Nothing to copy: a source without data, or no line range (the hand-over found
    // no good line, or did not run).
    if (!outData.filled || startLine < 1) {
        out_warning("outData not filled with data", kCopyRoutine, kSource, 0, " ");
        outputData.arraySize = 0;
        return;
    }
    if (endLine < startLine - 1 || endLine > outData.arraySize)
        out_error("Line range outside the record", kCopyRoutine, kSource, 1,
                  std::to_string(startLine) + " to " + std::to_string(endLine) + " of " +
                      std::to_string(outData.arraySize) + " lines");

    // 3-4.
    const std::int32_t n = endLine - startLine + 1;
    outputData.arraySize = n;
    outputData.nelem = outData.nelem;
    outputData.clavr_present = outData.clavr_present;
    outputData.clavrx_present = outData.clavrx_present;
    outputData.start_valid = outData.start_valid;
    outputData.end_valid = outData.end_valid;

    // 5. The base arrays, as one allocation.
    std::int32_t status = 0;
    visit_base_arrays(outputData, [&](auto& a, const char*, LineShape shape, IntKind, const auto&, const auto&) {
        if (status == 0 && !allocate_lines(a, values_of_shape(shape, ndata), n)) status = 1;
    });
    check_ios(status, "Allocating outData", kCopyRoutine, kSource, 0, " ");

    // 6. The recalibration arrays when the source has them.
    if (outData.recalibrated) {
        hesk::units::write_line(hesk::units::kStdout, " Allocate new_calib3");
        visit_recal_arrays(outputData, [&](auto& a, const char* name, IntKind, bool) {
            if (status != 0) return;
            if (!allocate_lines(a, recal_values_per_line(name, ndata), n)) status = 1;
        });
        check_ios(status, "Allocating outputData (recal)", kCopyRoutine, kSource, 0, " ");
    }

    // 7-8. Lines startLine .. endLine, array by array. Both visits walk the arrays in
    // the same order, so the k-th array of the source pairs with the k-th of the
    // destination (of the same type).
    std::vector<void*> targets;
    targets.reserve(96);
    const auto collect = [&](auto& a) { targets.push_back(static_cast<void*>(&a)); };
    visit_base_arrays(outputData, [&](auto& a, const char*, LineShape, IntKind, const auto&, const auto&) { collect(a); });
    visit_recal_arrays(outputData, [&](auto& a, const char*, IntKind, bool) { collect(a); });
    std::size_t next = 0;
    const auto copy_member = [&](const auto& from, const char* name) {
        using A = std::remove_cvref_t<decltype(from)>;
        copy_lines(from, *static_cast<A*>(targets[next++]), startLine, n, name);
    };
    visit_base_arrays(outData, [&](const auto& a, const char* name, LineShape, IntKind, const auto&, const auto&) {
        copy_member(a, name);
    });
    if (outData.recalibrated) {
        outputData.recalibrated = true;
        visit_recal_arrays(outData, [&](const auto& a, const char* name, IntKind, bool) { copy_member(a, name); });
    }

    // 9.
    outputData.filled = true;
}

void get_tie_points(AvhrrScanData& outdata, AvhrrScanData& tiepointdata)
{
    constexpr std::int32_t kTiePixels = 137;
    constexpr std::int32_t kLineStep = 20;
    constexpr std::int32_t kPixelStep = 3;

    // 1-2.
    if (outdata.nelem != kPixelsGac) out_error("Data not GAC", "Get_Tie_Points", kSource, 0, " ");
    const std::int32_t n = std::max(outdata.arraySize, 0);

    // 3. Tie lines with a bad time take the time of the orbit's first good-time line.
    double fillTime = 0.0;
    for (std::int32_t i = 1; i <= n; ++i)
        if (outdata.badTime(i) == kFalse) {
            fillTime = outdata.time(i);
            break;
        }

    // 4.
    const std::int32_t nTie = n >= 2 ? (n - 2) / kLineStep + 1 : 0;
    const std::int32_t last = nTie >= 1 ? 2 + kLineStep * (nTie - 1) : n;
    const auto tie_line = [](std::int32_t k) { return 2 + kLineStep * (k - 1); };

    // 5.
    allocate_outdata(kTiePixels, tiepointdata);
    while (tiepointdata.arraySize < nTie) reallocate_outdata(tiepointdata, kStoreLines);
    reallocate_final_outdata(tiepointdata, nTie);

    // 6-7.
    for (std::int32_t k = 1; k <= nTie; ++k) {
        const std::int32_t L = tie_line(k);
        tiepointdata.badTime(k) = outdata.badTime(L);
        tiepointdata.badNavigation(k) = outdata.badNavigation(L);
        tiepointdata.time(k) = tiepointdata.badTime(k) != kFalse ? fillTime : outdata.time(L);
        const bool badNav = tiepointdata.badNavigation(k) != kFalse;
        for (std::int32_t p = 1; p <= kTiePixels; ++p) {
            const std::int32_t P = 1 + kPixelStep * (p - 1);
            tiepointdata.Lon(p, k) = badNav ? 0.0f : outdata.Lon(P, L);
            tiepointdata.Lat(p, k) = badNav ? 0.0f : outdata.Lat(P, L);
            tiepointdata.satZA(p, k) = badNav ? 0.0f : outdata.satZA(P, L);
            tiepointdata.solZA(p, k) = badNav ? 0.0f : outdata.solZA(P, L);
            tiepointdata.relAz(p, k) = badNav ? 0.0f : outdata.relAz(P, L);
        }
    }

    // 8-9. Lines whose position cannot be interpolated between two good tie lines.
    if (nTie < 2) {
        for (std::int32_t i = 1; i <= n; ++i) outdata.badNavigation(i) = kTrue;
        return;
    }
    outdata.badNavigation(1) = kTrue;
    for (std::int32_t i = last + 1; i <= n; ++i) outdata.badNavigation(i) = kTrue;
    for (std::int32_t i = 1; i <= nTie - 1; ++i) {
        const std::int32_t lo = 3 + kLineStep * (i - 1);
        const std::int32_t hi = lo + 18;
        bool bad = tiepointdata.badNavigation(i) != kFalse || tiepointdata.badNavigation(i + 1) != kFalse;
        for (std::int32_t j = lo; j <= hi && !bad; ++j) bad = outdata.badNavigation(j) != kFalse;
        if (bad)
            for (std::int32_t j = lo; j <= hi; ++j) outdata.badNavigation(j) = kTrue;
    }
    if (outdata.badNavigation(3) != kFalse) outdata.badNavigation(2) = kTrue;
    if (outdata.badNavigation(last - 1) != kFalse) outdata.badNavigation(last) = kTrue;
    for (std::int32_t k = 2; k <= nTie - 1; ++k) {
        const std::int32_t L = tie_line(k);
        if (outdata.badNavigation(L - 1) != kFalse && outdata.badNavigation(L + 1) != kFalse)
            outdata.badNavigation(L) = kTrue;
    }
}

}  // namespace VOND_LoadAVHRRLevel1B
