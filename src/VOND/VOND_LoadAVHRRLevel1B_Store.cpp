// The scan-line store: allocation, growth, trim and release of the arrays of one
// AvhrrScanData, and the grow and trim of one array of each kind.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Values stored per line. Lines are the last extent, so a two-dimensional array holds its first
// extent (pixels per line) for each line and a per-line array holds one. In the contiguous storage
// each line's values sit together, and lines added at the end fall after the old ones.
template <typename T, int Rank>
std::int64_t values_per_line(const hesk::Array<T, Rank>& a)
{
    if constexpr (Rank == 2)
        return a.size(1);
    else
        return 1;
}

// Grow by `increment` lines: a new array of the longer extent takes the old lines in one
// copy and, when a fill value is given, the fill in the added lines; then it replaces
// the old array. Old and new contents are held together only for the call.
template <typename T, int Rank>
void grow_lines(hesk::Array<T, Rank>& inArray, std::int32_t increment, std::int32_t& newSize,
                const std::optional<T>& fillValue, std::string_view routine)
{
    // The memcpy and std::fill below copy elements byte for byte, which this assertion requires.
    static_assert(std::is_trivially_copyable_v<T>);
    // newSize stays zero until the longer array has replaced the old one.
    newSize = 0;
    if (!inArray.allocated()) out_error("Array not allocated", routine, kSource, 0, " ");
    if (increment < 0) out_error("Negative increment", routine, kSource, 0, " ");
    // The new extent is counted in 64 bits, so a sum past the 32-bit limit is caught before
    // newSize could wrap. For example, 2147483000 lines plus 1000 is refused.
    const std::int64_t p = values_per_line(inArray);
    const std::int64_t oldLines = inArray.size(Rank);
    const std::int64_t lines = oldLines + increment;
    if (lines > std::numeric_limits<std::int32_t>::max()) out_error("Too many lines", routine, kSource, 0, " ");

    hesk::Array<T, Rank> outArray;
    check_ios(allocate_lines(outArray, p, lines) ? 0 : 1, "Allocating outArray", routine, kSource, 0, " ");
    // With 409 values per line and 100 old lines, kept is 40900 values. They come from the front
    // of the old storage, and the added lines start right after them.
    const std::size_t kept = static_cast<std::size_t>(p * oldLines);
    if (kept > 0) std::memcpy(outArray.data(), inArray.data(), kept * sizeof(T));
    // With no fill value the added lines keep whatever the allocation left in them.
    if (fillValue && increment >= 1) std::fill(outArray.data() + kept, outArray.data() + p * lines, *fillValue);
    // The move replaces the old storage, so the caller's array now has the longer extent.
    inArray = std::move(outArray);
    newSize = static_cast<std::int32_t>(lines);
}

// Trim to lines 1 to nLines, or first to last moved to the front.
template <typename T, int Rank>
void trim_lines(hesk::Array<T, Rank>& inArray, std::int32_t nLines, const std::optional<LineRange>& lineRange,
                std::string_view routine)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (!inArray.allocated()) out_error("Array not allocated", routine, kSource, 0, " ");
    const std::int64_t p = values_per_line(inArray);
    const std::int64_t oldLines = inArray.size(Rank);
    std::int64_t first = 1;
    std::int64_t lines = nLines;
    if (lineRange) {
        first = lineRange->first;
        lines = static_cast<std::int64_t>(lineRange->last) - lineRange->first + 1;
        // An empty or reversed range (lines of zero or fewer) is not checked against the array's
        // bounds.
        if (lines > 0 && (first < 1 || lineRange->last > oldLines))
            out_error("Line range outside the array", routine, kSource, 1,
                      std::to_string(lineRange->first) + " to " + std::to_string(lineRange->last) + " of " +
                          std::to_string(oldLines) + " lines");
    } else if (lines > oldLines) {
        // Without a range, an nLines beyond the old extent is refused. An nLines of zero or less
        // keeps nothing.
        out_error("More lines to keep than the array holds", routine, kSource, 1,
                  std::to_string(nLines) + " of " + std::to_string(oldLines) + " lines");
    }
    // A reversed range or a negative nLines trims the array to zero lines.
    if (lines < 0) lines = 0;

    hesk::Array<T, Rank> outArray;
    check_ios(allocate_lines(outArray, p, lines) ? 0 : 1, "Allocating outArray", routine, kSource, 0, " ");
    // The kept lines are contiguous, so one copy from offset p*(first-1) moves them to the front.
    // With 409 values per line and first 11, the copy starts 4090 values in.
    const std::size_t kept = static_cast<std::size_t>(p * lines);
    if (kept > 0)
        std::memcpy(outArray.data(), inArray.data() + static_cast<std::size_t>(p * (first - 1)), kept * sizeof(T));
    inArray = std::move(outArray);
}

// The grow and trim member of an array's kind, as the store calls them.
template <typename T, int Rank>
void grow_member(hesk::Array<T, Rank>& a, IntKind kind, std::int32_t increment, std::int32_t& newSize,
                 const std::optional<T>& fill)
{
    // The branch is chosen at compile time from element type and rank, so each visited array
    // reaches the public grow member of its own kind.
    if constexpr (std::is_same_v<T, float> && Rank == 2) {
        reallocate_arrays_real2d(a, increment, newSize, fill);
    } else if constexpr (std::is_same_v<T, std::int32_t> && Rank == 2) {
        reallocate_arrays_int_2d(a, increment, newSize, fill);
    } else if constexpr (std::is_same_v<T, std::int16_t> && Rank == 2) {
        reallocate_arrays_int2_2d(a, increment, newSize, fill);
    } else if constexpr (std::is_same_v<T, float> && Rank == 1) {
        reallocate_arrays_real1d(a, increment, newSize, fill);
    } else if constexpr (std::is_same_v<T, std::int32_t> && Rank == 1) {
        // Integer arrays of the logical kind go through the logical member, whose fill is a bool.
        // Any fill other than kFalse becomes true, and that member turns it back into kTrue.
        if (kind == IntKind::Logical) {
            std::optional<bool> flag;
            if (fill) flag = *fill != kFalse;
            reallocate_arrays_logical1d(a, increment, newSize, flag);
        } else
            reallocate_arrays_int1d(a, increment, newSize, fill);
    } else {
        // Any other element type or rank fails to compile here.
        static_assert(std::is_same_v<T, double> && Rank == 1);
        reallocate_arrays_double1d(a, increment, newSize, fill);
    }
}

// Picks the trim member in the same way grow_member picks the grow member. Logical and plain
// integer arrays are trimmed alike and differ only in the routine name reported on error.
template <typename T, int Rank>
void trim_member(hesk::Array<T, Rank>& a, IntKind kind, std::int32_t nLines, const std::optional<LineRange>& range)
{
    if constexpr (std::is_same_v<T, float> && Rank == 2) {
        reallocate_final_arrays_real2d(a, nLines, range);
    } else if constexpr (std::is_same_v<T, std::int32_t> && Rank == 2) {
        reallocate_final_arrays_int_2d(a, nLines, range);
    } else if constexpr (std::is_same_v<T, std::int16_t> && Rank == 2) {
        reallocate_final_arrays_int2_2d(a, nLines, range);
    } else if constexpr (std::is_same_v<T, float> && Rank == 1) {
        reallocate_final_arrays_real1d(a, nLines, range);
    } else if constexpr (std::is_same_v<T, std::int32_t> && Rank == 1) {
        if (kind == IntKind::Logical)
            reallocate_final_arrays_logical1d(a, nLines, range);
        else
            reallocate_final_arrays_int1d(a, nLines, range);
    } else {
        static_assert(std::is_same_v<T, double> && Rank == 1);
        reallocate_final_arrays_double1d(a, nLines, range);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------
// The fourteen members

void reallocate_arrays_real2d(hesk::Array<float, 2>& inArray, std::int32_t increment, std::int32_t& newSize,
                              std::optional<float> fillValue)
{
    // Each public member passes its own routine name, so an error names the kind of array that
    // failed.
    grow_lines(inArray, increment, newSize, fillValue, "Reallocate_Arrays_Real2D");
}
void reallocate_final_arrays_real2d(hesk::Array<float, 2>& inArray, std::int32_t nLines,
                                    std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Real2D");
}
void reallocate_arrays_int_2d(hesk::Array<std::int32_t, 2>& inArray, std::int32_t increment, std::int32_t& newSize,
                              std::optional<std::int32_t> fillValue)
{
    grow_lines(inArray, increment, newSize, fillValue, "Reallocate_Arrays_Int_2D");
}
void reallocate_final_arrays_int_2d(hesk::Array<std::int32_t, 2>& inArray, std::int32_t nLines,
                                    std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Int_2D");
}
void reallocate_arrays_int2_2d(hesk::Array<std::int16_t, 2>& inArray, std::int32_t increment, std::int32_t& newSize,
                               std::optional<std::int16_t> fillValue)
{
    grow_lines(inArray, increment, newSize, fillValue, "Reallocate_Arrays_Int2_2D");
}
void reallocate_final_arrays_int2_2d(hesk::Array<std::int16_t, 2>& inArray, std::int32_t nLines,
                                     std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Int2_2D");
}
void reallocate_arrays_real1d(hesk::Array<float, 1>& inArray, std::int32_t increment, std::int32_t& newSize,
                              std::optional<float> fillValue)
{
    grow_lines(inArray, increment, newSize, fillValue, "Reallocate_Arrays_Real1D");
}
void reallocate_final_arrays_real1d(hesk::Array<float, 1>& inArray, std::int32_t nLines,
                                    std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Real1D");
}
void reallocate_arrays_int1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t increment, std::int32_t& newSize,
                             std::optional<std::int32_t> fillValue)
{
    grow_lines(inArray, increment, newSize, fillValue, "Reallocate_Arrays_Int1D");
}
void reallocate_final_arrays_int1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t nLines,
                                   std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Int1D");
}
void reallocate_arrays_logical1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t increment,
                                 std::int32_t& newSize, std::optional<bool> fillValue)
{
    std::optional<std::int32_t> fill;
    // The bool fill is stored as kTrue or kFalse. With no fill given, the added lines are left
    // unset.
    if (fillValue) fill = *fillValue ? kTrue : kFalse;
    grow_lines(inArray, increment, newSize, fill, "Reallocate_Arrays_Logical1D");
}
void reallocate_final_arrays_logical1d(hesk::Array<std::int32_t, 1>& inArray, std::int32_t nLines,
                                       std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Logical1D");
}
void reallocate_arrays_double1d(hesk::Array<double, 1>& inArray, std::int32_t increment, std::int32_t& newSize,
                                std::optional<double> fillValue)
{
    grow_lines(inArray, increment, newSize, fillValue, "Reallocate_Arrays_Double1D");
}
void reallocate_final_arrays_double1d(hesk::Array<double, 1>& inArray, std::int32_t nLines,
                                      std::optional<LineRange> lineRange)
{
    trim_lines(inArray, nLines, lineRange, "Reallocate_Final_Arrays_Double1D");
}

// ---------------------------------------------------------------------------------
// The store

void allocate_outdata(std::int32_t nelem, AvhrrScanData& outData, std::int32_t lines)
{
    // The line count and values per line are recorded on the record before any array is allocated.
    outData.arraySize = lines;
    outData.nelem = nelem;

    // Only the first array found allocated is named: the run ends there.
    visit_base_arrays(outData, [](auto& a, const char* name, LineShape, IntKind, const auto&, const auto&) {
        if (a.allocated()) {
            hesk::units::write_line(hesk::units::kStdout, std::string(" ") + name);
            out_error("Array should not be allocated", "Allocate_OutData", kSource, 0, " ");
        }
    });

    // Per-pixel arrays are reserved, not written; per-line arrays get their missing values.
    std::int32_t status = 0;
    // The first failed allocation sets status, and every array after it is skipped. check_ios then
    // reports the failure once.
    visit_base_arrays(outData, [&](auto& a, const char*, LineShape shape, IntKind, const auto& fill, const auto&) {
        if (status != 0) return;
        // values_of_shape turns the array's line shape and nelem into the number of values per
        // line.
        if (!allocate_lines(a, values_of_shape(shape, nelem), lines)) {
            status = 1;
            return;
        }
        if (fill) a.fill(*fill);
    });
    check_ios(status, "Allocating outData", "Allocate_OutData", kSource, 0, " ");
}

void reallocate_outdata(AvhrrScanData& outData, std::int32_t increment)
{
    std::int32_t newSize = 0;
    // Each base array grows by the same increment and writes newSize. The last visited value
    // becomes arraySize, and it stays zero when nothing is visited. The fill for added lines is
    // the visitor's sixth value, while allocation filled from the fifth.
    visit_base_arrays(outData, [&](auto& a, const char*, LineShape, IntKind kind, const auto&, const auto& fill) {
        grow_member(a, kind, increment, newSize, fill);
    });
    outData.arraySize = newSize;
}

void reallocate_final_outdata(AvhrrScanData& outData, std::int32_t nLines, std::optional<LineRange> lineRange)
{
    visit_base_arrays(outData, [&](auto& a, const char*, LineShape, IntKind kind, const auto&, const auto&) {
        // satelliteAltitude follows the altitude flag below.
        if (static_cast<const void*>(&a) == static_cast<const void*>(&outData.satelliteAltitude)) return;
        trim_member(a, kind, nLines, lineRange);
    });
    if (outData.recalibrated) {
        // Every recalibration array that exists is trimmed, the solar four too: the
        // recalibration makes all 25 whether or not it corrects for the sun, and an
        // untrimmed one would no longer match the record's lines.
        visit_recal_arrays(outData, [&](auto& a, const char*, IntKind kind, bool) {
            // Recalibration arrays that were never allocated are passed over rather than reported.
            if (!a.allocated()) return;
            trim_member(a, kind, nLines, lineRange);
        });
    }
    // satelliteAltitude is trimmed only when the altitude flag is 1; otherwise it keeps its old
    // extent.
    if (outData.altitude_present == 1) reallocate_final_arrays_real1d(outData.satelliteAltitude, nLines, lineRange);
    outData.arraySize = nLines;
}

void deallocate_outdata_pntr(AvhrrScanData& outData)
{
    // The filled flag and size are cleared whether or not any array is then released.
    outData.filled = false;
    outData.arraySize = 0;

    // scanLineNumber stands for the whole base set. When it is allocated, each base array is
    // expected to be allocated too. Any that is not sets status, yet every one is still released
    // before check_ios reports.
    if (outData.scanLineNumber.allocated()) {
        std::int32_t status = 0;
        visit_base_arrays(outData, [&](auto& a, const char*, LineShape, IntKind, const auto&, const auto&) {
            if (!a.allocated()) status = 1;
            a.deallocate();
        });
        check_ios(status, "DeAllocating outData", "DeAllocate_OutData", kSource, 0, " ");
    }

    if (outData.recalibrated) {
        // new_calib3 stands for the recalibration set in the same way. A missing member sets
        // status, but all members are still released.
        if (outData.new_calib3.allocated()) {
            hesk::units::write_line(hesk::units::kStdout, " Deallocate(2) new_calib3");
            std::int32_t status = 0;
            visit_recal_arrays(outData, [&](auto& a, const char*, IntKind, bool) {
                if (!a.allocated()) status = 1;
                a.deallocate();
            });
            // Cleared before a failed release stops the run, so the record stays consistent.
            outData.recalibrated = false;
            check_ios(status, "DeAllocating outData (recal)", "Deallocate_OutData", kSource, 0, " ");
        }
        // recalibrated is cleared even when new_calib3 was not allocated and nothing was released.
        outData.recalibrated = false;
    }
}

// Forwards to deallocate_outdata_pntr, so both names release the same arrays and clear the same
// flags.
void deallocate_outdata(AvhrrScanData& outData) { deallocate_outdata_pntr(outData); }

}  // namespace VOND_LoadAVHRRLevel1B
