// Hand-over of an orbit from the scan-line store to the imagery record the pixel chain
// reads: the run of lines from the first to the last good time.
#include <cmath>
#include <cstdint>
#include <string>

#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

using HeskDateTime::DateTime;
using HeskGlobals::ImageData;

constexpr std::string_view kHandOverRoutine = "Copy_to_IMG";
constexpr double kPi = 3.141592653589793;

void say_copy(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// Time of store line l: date fields as stored, the clock from the hour of day in single
// precision; the millisecond is rounded and may come out as 1000.
void fill_time(const AvhrrScanData& d, std::int32_t l, DateTime& t)
{
    // The date fields are copied as stored, and the clock is rebuilt from the fractional hour: H =
    // 13.5125 gives hour 13, then 0.5125 x 60 = 30.75 gives minute 30, then 0.75 x 60 = 45 gives
    // second 45 and 0 ms.
    t.year = d.year(l);
    t.month = d.month(l);
    t.day = d.day(l);
    t.daynum = d.dayNo(l);
    t.utc_msecs = d.UTC_msecs(l);
    const float H = d.hours(l);
    const auto hour = static_cast<std::int32_t>(H);
    float F = (H - static_cast<float>(hour)) * 60.0f;
    const auto minute = static_cast<std::int32_t>(F);
    F = (F - static_cast<float>(minute)) * 60.0f;
    const auto second = static_cast<std::int32_t>(F);
    t.hour = hour;
    t.minute = minute;
    t.seconds = second;
    t.sec1000 = static_cast<std::int32_t>(std::lround((F - static_cast<float>(second)) * 1000.0f));
}

// The time half-way between the image's start (store line s) and end (line e).
void middle_time(const AvhrrScanData& d, std::int32_t s, std::int32_t e, const DateTime& start, DateTime& mid)
{
    // The time difference times 500 is half the span in milliseconds: a difference of 6000 adds
    // 3000000 ms to the start's milliseconds of day, which the loops below then bring back into
    // one day.
    const std::int64_t half_ms = std::llround((d.time(e) - d.time(s)) * 500.0);
    std::int64_t ms = static_cast<std::int64_t>(start.utc_msecs) + half_ms;
    std::int32_t year = start.year;
    std::int32_t daynum = start.daynum;
    // A last line timed before the first (a damaged file) moves the middle backwards.
    while (ms < 0) {
        // Each borrowed day steps the day number back, and stepping past day 1 moves to the last
        // day (365 or 366) of the year before.
        ms += 86400000;
        if (--daynum < 1) {
            --year;
            daynum = HeskDateTime::is_leap_year(year) ? 366 : 365;
        }
    }
    // For example, a start at 86000000 ms plus 3000000 gives 89000000, so the middle lands at
    // 2600000 ms on the next day; passing the year's last day moves to day 1 of the next year.
    while (ms >= 86400000) {
        ms -= 86400000;
        ++daynum;
        if (daynum > (HeskDateTime::is_leap_year(year) ? 366 : 365)) {
            ++year;
            daynum = 1;
        }
    }
    // The middle keeps the start's other fields, and month and day are derived again from the
    // possibly changed year and day number.
    mid = start;
    mid.year = year;
    mid.daynum = daynum;
    AvhrrTime y;
    y.year = year;
    parse_dayno(y, daynum, mid.month, mid.day);
    mid.utc_msecs = static_cast<std::int32_t>(ms);
    // For 2600000 ms this gives hour 0, minute 43, second 20 and 0 ms.
    mid.hour = static_cast<std::int32_t>(ms / 3600000);
    mid.minute = static_cast<std::int32_t>(ms / 60000 % 60);
    mid.seconds = static_cast<std::int32_t>(ms / 1000 % 60);
    mid.sec1000 = static_cast<std::int32_t>(ms % 1000);
}

std::string platform_name(std::int32_t n)
{
    // Only -1, 1 and 6 to 19 have names; any other number gives "Unknown".
    if (n == -1) return "Metop-02";
    if (n == 1) return "TIROS-N";
    if (n >= 6 && n <= 19) return "VOND-" + std::to_string(n);
    return "Unknown";
}

// A fresh array of the given extents, replacing what the record held.
template <typename T, int Rank, typename... E>
void renew(hesk::Array<T, Rank>& a, std::string_view message, std::string_view routine, E... extents)
{
    // Anything the record held is dropped, and the new array is uninitialized, so the caller must
    // write every element.
    if (a.allocated()) a.deallocate();
    if (!hesk::try_allocate_uninitialized(a, extents...)) out_error(message, routine, kSource, 0, " ");
}

// Lines s to e of a per-pixel store array into an image array of n lines.
template <typename T>
void hand_over_plane(const hesk::Array<T, 2>& from, hesk::Array<T, 2>& to, std::int32_t P, std::int32_t s,
                     std::int32_t n, std::string_view message)
{
    renew(to, message, kHandOverRoutine, P, n);
    // This single block copy relies on lines s to s+n-1 being contiguous, with P pixels per line:
    // P = 2048 and n = 10 copy 20480 values starting at pixel 1 of line s.
    std::copy_n(&from(1, s), static_cast<std::size_t>(P) * static_cast<std::size_t>(n), to.data());
}

struct Slot {
    std::int32_t map;
    const char* name;
};
// Channel-map numbers 3, 4, 5, 6, 8 and 9 have names, used in messages; any other number requested
// is an error below.
constexpr Slot kSlots[] = {{3, "VIS_006"}, {4, "VIS_008"}, {5, "NIR_01"}, {6, "IR_03x"}, {8, "IR_10x"}, {9, "IR_12x"}};

const char* slot_name(std::int32_t m)
{
    for (const Slot& s : kSlots)
        if (s.map == m) return s.name;
    return nullptr;
}

}  // namespace

void copy_to_img(const AvhrrHeaderData& header, AvhrrScanData& outData, ImageData& IMG, bool recalibrate,
                 bool noRecal3B, std::int32_t& startLine, std::int32_t& endLine, bool makeLSD, bool trimRecord,
                 IMAGO_LoadImagery::LandSeaMaskGrid& grid)
{
    // 1.
    startLine = 0;
    endLine = 0;
    // Recalibrated arrays are used only when recalibration is asked for and the store says it was
    // done.
    const bool useRecal = recalibrate && outData.recalibrated;
    say_copy(useRecal ? "  Copying recalibrated radiances/BTs to IMG" : "  Copying VOND Level1B radiances/BTs to IMG");

    // 2.
    if (!outData.filled) {
        // An unfilled store gives an empty image with -1 as its valid range, while startLine and
        // endLine stay 0.
        out_warning("outData/IMG not filled with data", "Copy_To_IMG", kSource, 0, " ");
        IMG.Size.line = 0;
        IMG.Size.elem = 0;
        IMG.Npts.line = 0;
        IMG.Npts.elem = 0;
        outData.start_valid = -1;
        outData.end_valid = -1;
        return;
    }

    // 3. First and last line with a good time.
    const std::int32_t L = outData.arraySize;
    const std::int32_t P = outData.nelem;
    startLine = -1;
    // The search runs inward from each end, so lines between start and end may still have a bad
    // time; they are handed over and flagged in Bad_Data.
    for (std::int32_t l = 1; l <= L; ++l)
        if (outData.badTime(l) == kFalse) {
            fill_time(outData, l, IMG.Start_Time);
            startLine = l;
            break;
        }
    endLine = -1;
    for (std::int32_t l = L; l >= 1; --l)
        if (outData.badTime(l) == kFalse) {
            fill_time(outData, l, IMG.End_Time);
            endLine = l;
            break;
        }

    // 4-5.
    outData.start_valid = startLine;
    outData.end_valid = endLine;
    IMG.Size.elem = P;
    IMG.Npts.elem = P;
    // Either both ends are found or neither, so checking startLine alone is enough.
    if (startLine == -1) {
        IMG.Size.line = 0;
        IMG.Npts.line = 0;
        out_warning("No valid data for IMG structure", kHandOverRoutine, kSource, 0, " ");
        return;
    }

    // 6. Image size, segment and name; the middle time, which the monthly and daily
    // look-ups of the run read.
    const std::int32_t s = startLine;
    const std::int32_t e = endLine;
    const std::int32_t n = e - s + 1;
    IMG.Size.line = n;
    IMG.Npts.line = n;
    IMG.Start.line = 1;
    IMG.Start.elem = 1;
    IMG.Scan_Times_Valid = true;
    IMG.Platform_Name = platform_name(outData.AVHRR_No);
    middle_time(outData, s, e, IMG.Start_Time, IMG.Image_Time);

    // 7. Per-line values.
    renew(IMG.ICT_temp, "Cannot ALLOCATE IMG%ICT_temp", "Copy_To_IMG", n);
    renew(IMG.scanLineNumber, "Cannot ALLOCATE IMG%scanLineNumber", kHandOverRoutine, n);
    renew(IMG.badTime, "Cannot ALLOCATE IMG%badTime", kHandOverRoutine, n);
    renew(IMG.badNavigation, "Cannot ALLOCATE IMG%badNavigation", kHandOverRoutine, n);
    renew(IMG.badCalibration, "Cannot ALLOCATE IMG%badCalibration", kHandOverRoutine, n);
    if (IMG.scanline_time.allocated()) IMG.scanline_time.deallocate();
    // Unlike renew, this allocation is initialized, because each entry below sets only the year,
    // day number and milliseconds.
    if (!hesk::try_allocate(IMG.scanline_time, n))
        out_error("Cannot ALLOCATE IMG%scanline_time", kHandOverRoutine, kSource, 0, " ");
    renew(IMG.scanline_dtime, "Cannot ALLOCATE IMG%scanline_dtime", kHandOverRoutine, n);
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int32_t l = s + j - 1;
        const float p1 = outData.prt1(l), p2 = outData.prt2(l), p3 = outData.prt3(l), p4 = outData.prt4(l);
        // The mean of the four readings becomes the line's temperature, for example 290, 291, 292
        // and 293 give 291.5; a fill value in any reading makes the whole line fill.
        IMG.ICT_temp(j) = (p1 == kFillReal || p2 == kFillReal || p3 == kFillReal || p4 == kFillReal)
                              ? kFillReal
                              : (((p1 + p2) + p3) + p4) * 0.25f;
        IMG.scanLineNumber(j) = outData.scanLineNumber(l);
        IMG.badTime(j) = outData.badTime(l);
        IMG.badNavigation(j) = outData.badNavigation(l);
        IMG.badCalibration(j) = outData.badCalibration(l);
        DateTime& t = IMG.scanline_time(j);
        t.year = outData.year(l);
        t.daynum = outData.dayNo(l);
        t.utc_msecs = outData.UTC_msecs(l);
        // Times are counted from the image's first line, whose time is good, so entry 1 is 0;
        // lines with a bad time get fill.
        IMG.scanline_dtime(j) =
            outData.badTime(l) != kFalse ? kFillReal : static_cast<float>(outData.time(l) - outData.time(s));
    }

    // 8. Positions and angles, then the land/sea mask from the positions (the image
    // loader's mask step, with the satellite's cache file).
    hand_over_plane(outData.Lat, IMG.Lat, P, s, n, "Cannot ALLOCATE IMG%Lat");
    hand_over_plane(outData.Lon, IMG.Lon, P, s, n, "Cannot ALLOCATE IMG%Lon");
    hand_over_plane(outData.satZA, IMG.SatZA, P, s, n, "Cannot ALLOCATE IMG%satZA");
    hand_over_plane(outData.solZA, IMG.SolZA, P, s, n, "Cannot ALLOCATE IMG%solZA");
    hand_over_plane(outData.relAz, IMG.RelAz, P, s, n, "Cannot ALLOCATE IMG%relAz");
    // The mask is built only after Lat and Lon have been handed over, because it is taken from
    // those positions.
    IMAGO_LoadImagery::load_landsea_mask(IMG, grid, IMG.DataPath, IMG.LandSeaMaskFile);

    // 9. Channels of the job's list, each with its local standard deviation.
    for (std::int32_t k = 1; k <= IMG.NChan; ++k) {
        const std::int32_t m = IMG.ChanMap(k);
        const char* name = slot_name(m);
        // A map number with no slot name stops here, before the switch.
        if (name == nullptr) out_error("Cannot get requested filter from AVHRR file", kHandOverRoutine, kSource, 0, " ");
        const hesk::Array<float, 2>* from = nullptr;
        switch (m) {
            case 3:
            case 4:
            case 5: {
                // c = m - 2 turns map numbers 3, 4 and 5 into header channels 1, 2 and 3; the
                // scale is solar irradiance over equivalent width times 100 pi, worked out in
                // double precision.
                const auto c = m - 2;
                IMG.Vis_Scale(c) = static_cast<float>(static_cast<double>(header.solarIrradiance(c)) /
                                                      (static_cast<double>(header.equivalentWidth(c)) * (100.0 * kPi)));
                from = m == 3 ? &outData.array1 : m == 4 ? &outData.array2 : &outData.array3A;
                break;
            }
            case 6:
                // With noRecal3B set, 3.7 um keeps the original values even when the other thermal
                // channels are recalibrated.
                from = (useRecal && !noRecal3B) ? &outData.new_array3B : &outData.array3B;
                break;
            case 8:
                from = useRecal ? &outData.new_array4 : &outData.array4;
                break;
            // Among the named map numbers, only 9 reaches this case.
            default:
                from = useRecal ? &outData.new_array5 : &outData.array5;
                break;
        }
        hand_over_plane(*from, IMG.Chan_Data(m), P, s, n, std::string("Cannot ALLOCATE IMG%Chan_data(") + name + ")%d");
        if (makeLSD) {
            // Npts was set to P by n above, so avhrr_image_calculate_lsd visits every element of
            // this uninitialized array.
            renew(IMG.Chan_LSD(m), std::string("Cannot ALLOCATE IMG%Chan_LSD(") + name + ")%d", kHandOverRoutine, P, n);
            avhrr_image_calculate_lsd(IMG, m);
        }
    }

    // 10. Cloud mask.
    if (outData.clavr_present != 0) {
        hand_over_plane(outData.clavr_mask, IMG.CloudMask, P, s, n, "Cannot ALLOCATE IMG%CloudMask");
    } else {
        renew(IMG.CloudMask, "Cannot ALLOCATE IMG%CloudMask", kHandOverRoutine, P, n);
        // Without a cloud mask in the store, every pixel gets the same value 3.
        IMG.CloudMask.fill(3);
    }

    // 11. Bad-data mask by line.
    renew(IMG.Bad_Data, "Cannot ALLOCATE IMG%Bad_Data", kHandOverRoutine, P, n);
    for (std::int32_t j = 1; j <= n; ++j) {
        // A line is bad when any of its time, navigation or calibration flags is set, and all P
        // pixels of that line take the result.
        const bool bad = IMG.badTime(j) != kFalse || IMG.badNavigation(j) != kFalse || IMG.badCalibration(j) != kFalse;
        std::fill_n(&IMG.Bad_Data(1, j), P, static_cast<std::int8_t>(bad ? 1 : 0));
    }

    // 12. The store cut to the handed-over lines.
    if (trimRecord) {
        // Once the store holds only the handed-over lines, its valid range becomes 1 to n.
        reallocate_final_outdata(outData, n, LineRange{s, e});
        outData.start_valid = 1;
        outData.end_valid = n;
    }
}

void avhrr_image_calculate_lsd(ImageData& IMG, std::int32_t channel)
{
    const std::int32_t nl = IMG.Npts.line;
    const std::int32_t ne = IMG.Npts.elem;
    // An image with no lines or no pixels is left untouched.
    if (nl <= 0 || ne <= 0) return;
    hesk::Array<float, 2>& lsd = IMG.Chan_LSD(channel);
    // The count is passed to calculate_lsd by reference and carries over from one pixel to the
    // next, in line order, pixel by pixel.
    std::int32_t count = 0;
    for (std::int32_t l = 1; l <= nl; ++l)
        for (std::int32_t e = 1; e <= ne; ++e) lsd(e, l) = HeskPixelLoaders::calculate_lsd(IMG, channel, e, l, count);
}

}  // namespace VOND_LoadAVHRRLevel1B
