// Loading a geostationary AREA image: channels, navigation, angles, times and the mask.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <system_error>
#include <string>
#include <vector>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskPlatforms.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "VOND/IMAGO_LoadImagery.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskDateTime.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImSlotDispatch.hpp"

namespace IMAGO_LoadImagery {

namespace {

using HeskDateTime::DateTime;
using HeskErrorHandler::hesk_critical;
using HeskGlobals::ImageData;
using HeskGlobals::SatelliteInfo;

constexpr char kAreaModule[] = "VOND/IMAGO_LoadImagery";
constexpr char kRoutine[] = "Load_Imagery_IMAGO";
constexpr float kMissing = -1.0e30f;
constexpr float kUnnavigated = -1073741824.0f;
constexpr float kNoAngle = -999.0f;

std::string trim(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

void say(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

void stop_if(bool condition, const std::string& message, const char* routine = kRoutine)
{
    hesk_critical(condition, message, routine, kAreaModule);
}

bool is_goes(std::int32_t ss) { return (ss >= 70 && ss <= 78 && ss % 2 == 0) || ss == 180 || ss == 182 || ss == 184 || ss == 186; }
bool is_msg(std::int32_t ss) { return ss >= 51 && ss <= 53; }
bool is_mtsat(std::int32_t ss) { return ss == 84 || ss == 85; }

// Sources whose job band 5 is read from the area's band 6.
std::int32_t band_read(std::int32_t ss, std::int32_t channel)
{
    return (ss == 78 || ss > 179) && channel == 5 ? 6 : channel;
}

// Temperature and albedo/reflectance scale of a source; false for an unknown source.
bool scales(std::int32_t ss, float& temperature, float& albedo)
{
    if (is_goes(ss)) {
        temperature = 10.0f;
        albedo = 1000.0f;
        return true;
    }
    if (is_msg(ss) || is_mtsat(ss)) {
        temperature = 100.0f;
        albedo = 10000.0f;
        return true;
    }
    return false;
}

template <typename T>
void renew(hesk::Array<T, 2>& a, std::int32_t ne, std::int32_t nl, const std::string& name)
{
    if (a.allocated()) a.deallocate();
    stop_if(!hesk::try_allocate(a, ne, nl), "Error allocating memory for " + name);
}

// As renew, for an array the loader then writes whole: left unwritten until then.
template <typename T>
void renew_unwritten(hesk::Array<T, 2>& a, std::int32_t ne, std::int32_t nl, const std::string& name)
{
    if (a.allocated()) a.deallocate();
    stop_if(!HeskImageMemory::try_allocate_image(a, ne, nl), "Error allocating memory for " + name);
}

// One line of one band as 16-bit integers: values outside [minimum, maximum] and every
// value of a line the AREA layer could not deliver or calibrate become fill. The AREA
// layer's status of the line.
std::int32_t read_in_area_imago(std::int32_t area, std::int32_t line, std::int32_t count, std::int32_t band,
                                std::int16_t* out, std::vector<std::uint16_t>& buffer, std::int32_t minimum,
                                std::int32_t maximum, std::int16_t fill)
{
    buffer.assign(static_cast<std::size_t>(count), static_cast<std::uint16_t>(fill));
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size() * 2);
    const std::int32_t status = ImAreaAccess::redara(area, line, 0, count, band, bytes);
    for (std::int32_t i = 0; i < count; ++i) {
        // Delivered temperatures reach 65535: they are read unsigned.
        const std::int32_t v = buffer[static_cast<std::size_t>(i)];
        out[i] = status != ImAreaAccess::kLineDelivered || v < minimum || v > maximum ? fill
                                                                                         : static_cast<std::int16_t>(v);
    }
    return status;
}

// The header test: the file holds the whole directory, W1 is 0 and W2 is 4. The text
// of the check that failed; empty when the header passes.
std::string header_fault(const std::string& path, std::uintmax_t file_bytes, const ImAreaFormat::AreaDirectory& d)
{
    if (file_bytes < static_cast<std::uintmax_t>(ImAreaFormat::kDirectoryBytes))
        return path + " holds " + std::to_string(file_bytes) + " bytes, less than the " +
               std::to_string(ImAreaFormat::kDirectoryBytes) + " of its directory";
    if (d(1) != 0) return path + ": W1 = " + std::to_string(d(1)) + ", not 0";
    if (d(2) != 4) return path + ": W2 = " + std::to_string(d(2)) + ", not 4";
    return {};
}

// Words of the directory that the header test leaves and that would make every value of
// the image wrong: the bands stored against the bands named, the resolutions the pixels
// are placed with, the time of day. The text of the first that fails, naming the file,
// the word and its value; empty when all pass.
std::string directory_fault(const std::string& path, const ImAreaFormat::AreaDirectory& d)
{
    const auto word = [&](int n) { return path + ": W" + std::to_string(n) + " = " + std::to_string(d(n)); };
    // Without a level map a type-4 area (the only type the header test lets through) is
    // read as one band: each band from the first place of every element position.
    if (d(51) == 0 && d(14) > 1)
        return word(14) + " bands stored, but W51 = 0 (no level map): such an area holds one band";
    const int named = std::popcount(static_cast<std::uint32_t>(d(19))) + std::popcount(static_cast<std::uint32_t>(d(20)));
    if (d(14) != named)
        return word(14) + " bands stored, but the band maps W19 and W20 name " + std::to_string(named);
    for (int n : {12, 13})
        if (d(n) == 0) return word(n) + ", a resolution of 0";
    const std::int32_t t = d(5);
    if (t < 0 || t / 10000 > 23 || t / 100 % 100 > 59 || t % 100 > 59)
        return word(5) + ", not a time of day (hhmmss)";
    return {};
}

// The whole lines of the area's data block that a file of file_bytes bytes holds.
std::int64_t complete_lines(const ImAreaFormat::AreaDirectory& d, std::uintmax_t file_bytes)
{
    const std::int64_t line_bytes = d(15) + static_cast<std::int64_t>(d(10)) * std::max(d(11), 1) * d(14);
    const auto bytes = static_cast<std::int64_t>(std::min<std::uintmax_t>(file_bytes, INT64_MAX));
    if (line_bytes <= 0 || bytes <= d(34)) return 0;
    return std::min<std::int64_t>((bytes - d(34)) / line_bytes, d(9));
}

// The stop of an image file that ends inside the segment's nl lines.
std::string truncated_image_text(const std::string& path, const ImAreaFormat::AreaDirectory& d,
                                 std::uintmax_t file_bytes, std::int32_t nl)
{
    const std::int64_t whole = complete_lines(d, file_bytes);
    return "Image file " + path + " ends before the segment does: it holds " + std::to_string(whole) +
           (whole == 1 ? " complete line" : " complete lines") + " of the segment's " + std::to_string(nl);
}

}  // namespace

void add_to_image_start_time(const DateTime& start, DateTime& out, float offset)
{
    float t = static_cast<float>(3600 * start.hour + 60 * start.minute + start.seconds) +
              0.001f * static_cast<float>(start.sec1000) + offset;
    const std::int32_t days = hesk::trunc_int(t * 1.1574074e-5f);
    t = t - 86400.0f * static_cast<float>(days);
    const std::int32_t hours = hesk::trunc_int(t * 0.00027777778f);
    t = t - 3600.0f * static_cast<float>(hours);
    const std::int32_t minutes = hesk::trunc_int(t * 0.016666668f);
    t = t - 60.0f * static_cast<float>(minutes);
    out = start;
    stop_if(days > 1, "Days > 1", "add_image_time");
    if (days == 1) {
        const std::int32_t last = HeskDateTime::is_leap_year(start.year) ? 366 : 365;
        if (start.daynum == last) {
            out.year = start.year + 1;
            out.daynum = 1;
        } else {
            out.daynum = start.daynum + 1;
        }
    }
    day_number_to_date_imago(out.year, out.daynum, out.month, out.day);
    out.hour = hours;
    out.minute = minutes;
    out.seconds = hesk::trunc_int(t);
    out.sec1000 = hesk::trunc_int((t - static_cast<float>(hesk::trunc_int(t))) * 1000.0f);
}

void add_other_times_to_img(ImageData& img, std::int32_t ss)
{
    const std::int32_t nl = img.Npts.line;
    float duration = 0.0f;
    if (is_goes(ss))
        duration = 0.47f * static_cast<float>(nl);
    else if (is_msg(ss))
        duration = static_cast<float>(nl / 3) * 0.6f;
    else if (is_mtsat(ss))
        duration = 0.6f * static_cast<float>(nl);
    else
        stop_if(true, "Cannot match satellite with known satellites", "Add_Other_Times_to_IMG");
    add_to_image_start_time(img.Start_Time, img.End_Time, duration);
    add_to_image_start_time(img.Start_Time, img.Image_Time, 0.5f * duration);
    img.Scan_Times_Valid = true;
}

void check_sat_id(const SatelliteInfo& sat, std::int32_t ss)
{
    constexpr char r[] = "Check_Sat_ID";
    const HeskPlatforms::GeoFamily* f = HeskPlatforms::geo_family(sat.Platform_ID);
    stop_if(f == nullptr, "Cannot match platform ID", r);
    if (sat.Sensor_ID != f->sensor_id) return;
    const std::int32_t source = HeskPlatforms::geo_source(*f, sat.Number);
    stop_if(source < 0, "Cannot match platform number", r);
    if (source == ss) return;
    hesk::write_log_line(hesk::units::kStdout, std::string(f->instrument) + " No :", sat.Number);
    hesk::write_log_line(hesk::units::kStdout, "SatID : ", ss);
    stop_if(true, "Mismatch in .INP/.INF satellite ID and Imago header", r);
}

std::string nvset_error_text(std::int32_t area, const ImAreaFormat::AreaDirectory& dir, const std::string& path,
                             std::int32_t status)
{
    std::string type = "(no navigation block)";
    std::int32_t word = 0;
    if (dir(35) > 0 && ImAreaAccess::araget(area, dir(35), 4, &word) == 0) type = ImByteOrder::clit(word);
    return "Error in nvset: navigation type " + type + " of " + path + " (status " + std::to_string(status) + ")";
}

void load_imagery_imago(ImageData& img, SatelliteInfo& sat, ImageryState& state, std::int32_t check_size,
                        std::int32_t skip_mask)
{
    // 1-3. The file, its format word.
    say("  Load Thermal Imagery");
    bool print_error_angle = true;
    img.Platform_ID = sat.Platform_ID;
    img.Sensor_ID = sat.Sensor_ID;
    std::string dir = trim(img.Dir);
    if (dir.empty() || dir.back() != '/') dir += '/';
    const std::string file = trim(img.File);
    const std::string path = dir + file;
    stop_if(!HeskSystemTools::file_exists(path), " ERROR : File does not exist - " + path);
    stop_if(trim(img.Format) != "IMAGO", "File must be in Imago AREA format");

    // 4. The area number, from "AREAnnnn"; the AREA layer reads it from the image directory.
    std::int32_t area = -1;
    stop_if(file.size() < 5 || hesk::freefmt::parse(file.substr(4, 4), {&area}) != hesk::freefmt::Status::Ok,
            "No area number in the image file name " + file);
    ImAreaAccess::fullpathname(dir);
    std::string named;
    stop_if(ImAreaAccess::aranam(area, named) != 0 || named != path,
            "Image file name is not AREA and a number from 1 to 9999: " + file);
    say("  Opening AREA file AREA" + hesk::fmt::I(area, 4, 4));

    // 5. Directory checks and size.
    std::error_code size_error;
    const std::uintmax_t file_bytes = std::filesystem::file_size(path, size_error);
    ImAreaFormat::AreaDirectory d;
    ImAreaAccess::readd(area, d);
    // A FIFO, a device or a folder at the name has no size: the message says what it is.
    const std::string kind = hesk::bin::refusal_text(path);
    const std::string fault = size_error ? path + (kind.empty() ? ": " + size_error.message() : kind)
                                         : header_fault(path, file_bytes, d);
    stop_if(!fault.empty(), "Error in Imago file header: " + fault);
    const std::string words = directory_fault(path, d);
    stop_if(!words.empty(), "Error in Imago file header: " + words);
    stop_if(d(11) != 2, "Imago file does not contain 2 byte data");
    if (check_size == 1) {
        if (d(10) != img.Npts.elem || d(9) != img.Npts.line) {
            hesk::write_log_line(hesk::units::kStdout, "Header size : ", d(10), d(9), " Config size = ", img.Npts.elem,
                                 img.Npts.line);
            stop_if(true, "Inconsistency between Config files and AREA file header (size)");
        }
    } else {
        stop_if(d(10) < 1 || d(9) < 1, "Image size in the AREA file header is not positive: " + path);
        img.Npts.elem = d(10);
        img.Npts.line = d(9);
    }
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;
    const std::int32_t ss = d(3);

    // 6-7. Satellite and bands (the band tested is the band read).
    check_sat_id(sat, ss);
    stop_if(img.NChan < 0 || img.NChan > HeskGlobals::Hesk_Max_Chans,
            "Channel count outside 0 to 30: " + std::to_string(img.NChan));
    for (std::int32_t c = 1; c <= img.NChan; ++c) {
        const std::int32_t band = band_read(ss, img.ChanID(c));
        const bool present = band >= 1 && band <= 32 && ((static_cast<std::uint32_t>(d(19)) >> (band - 1)) & 1u) != 0;
        stop_if(!present, "  ERROR: Band " + hesk::fmt::I(band, 3) + " does not exist in IMAGO file");
    }

    // 8. The raw values of one line of one channel, converted before the next line is read.
    std::vector<std::int16_t> VarI(static_cast<std::size_t>(ne));

    // 9. Times.
    DateTime& start = img.Start_Time;
    start = DateTime{};
    start.year = d(4) / 1000 + 1900;
    start.daynum = d(4) % 1000;
    day_number_to_date_imago(start.year, start.daynum, start.month, start.day);
    start.hour = d(5) / 10000;
    start.minute = (d(5) % 10000) / 100;
    start.seconds = d(5) % 100;
    start.sec1000 = 0;
    add_other_times_to_img(img, ss);
    say("     Image Start Time : " + hesk::fmt::I(start.year, 4, 4) + "-" + hesk::fmt::I(start.month, 2, 2) + "-" +
        hesk::fmt::I(start.day, 2, 2) + ":" + hesk::fmt::I(start.hour, 2, 2) + ":" + hesk::fmt::I(start.minute, 2, 2) +
        ":" + hesk::fmt::I(start.seconds, 2, 2));

    // The segment's lines must all be in the file: a file cut short inside them stops
    // the run here, before its first line is read, rather than after the AREA layer has
    // warned that it zero-fills the missing lines (a warning that reads as if the run
    // went on).
    stop_if(complete_lines(d, file_bytes) < nl, truncated_image_text(path, d, file_bytes, nl));

    // 11. Channels.
    ImAreaAccess::opnara(area);
    {
        const std::array<std::string_view, 1> names{"SPAC"};
        const std::array<std::int32_t, 1> values{2};
        ImAreaAccess::araopt(area, 1, names, values);
    }
    float temperature_scale = 0.0f, albedo_scale = 0.0f;
    stop_if(!scales(ss, temperature_scale, albedo_scale), "Cannot match satellite with known satellites");
    std::vector<std::uint16_t> line_buffer;
    line_buffer.reserve(static_cast<std::size_t>(ne));
    // The largest value of each channel, for the validity test below.
    std::array<float, HeskGlobals::Hesk_Max_Chans + 1> largest{};
    for (std::int32_t c = 1; c <= img.NChan; ++c) {
        const std::int32_t m = img.ChanMap(c);
        stop_if(m < 1 || m > 13, "Channel map index outside 1 to 13: " + std::to_string(m));
        const bool reflective = m <= 5;
        const char* unit = reflective ? (is_msg(ss) ? "REFL" : "ALB ") : "TEMP";
        const float scale = reflective ? albedo_scale : temperature_scale;
        const std::int32_t minimum = reflective ? 0 : hesk::trunc_int(temperature_scale * 150.0f);
        const std::int32_t maximum =
            reflective ? hesk::trunc_int(albedo_scale * 0.9999f) : hesk::trunc_int(temperature_scale * 320.0f);
        {
            const std::array<std::string_view, 1> names{"UNIT"};
            const std::array<std::int32_t, 1> values{ImByteOrder::lit(unit)};
            ImAreaAccess::araopt(area, 1, names, values);
        }
        renew_unwritten(img.Chan_Data(m), ne, nl, "IR_Chan");
        const std::int32_t band = band_read(ss, img.ChanID(c));
        hesk::write_log_line(hesk::units::kStdout, "    Loading channel ", band);
        const float reciprocal = 1.0f / scale;
        float top = -std::numeric_limits<float>::max();
        for (std::int32_t i = 0; i < nl; ++i) {
            // A line of the segment past the end of the file all the same (the file was
            // cut while it was read): its missing lines must not pass for missing values.
            if (read_in_area_imago(area, i, ne, band, VarI.data(), line_buffer, minimum, maximum, -1) ==
                ImAreaAccess::kLinePastEnd) {
                ImAreaAccess::clsara(area);
                stop_if(true, truncated_image_text(path, d, file_bytes, nl));
            }
            float* values = &img.Chan_Data(m)(1, i + 1);
            for (std::int32_t k = 0; k < ne; ++k) {
                const std::int16_t raw = VarI[static_cast<std::size_t>(k)];
                values[k] = raw >= 0 ? reciprocal * static_cast<float>(raw) : kMissing;
                top = std::max(top, values[k]);
            }
        }
        // Two channels on one map entry: the later one's values stay, and so does its largest.
        largest[static_cast<std::size_t>(m)] = top;
    }

    // 12. Validity.
    std::string bad;
    for (std::int32_t c = 1; c <= img.NChan; ++c) {
        if (!(largest[static_cast<std::size_t>(img.ChanMap(c))] >= 0.0f)) {
            say("    ERROR : Channel " + hesk::fmt::I(img.ChanID(c), 2) + " does not contain valid data");
            bad += (bad.empty() ? "" : ", ") + std::to_string(img.ChanID(c));
        }
    }
    if (!bad.empty()) {
        ImAreaAccess::clsara(area);
        stop_if(true, "Bad data in input file " + path + ": no valid value in channel " + bad);
    }
    say("    Imagery Loaded");

    // 13-14. Navigation.
    if (const std::int32_t status = ImSlotDispatch::nvset("AREA", area); status != 0) {
        const std::string text = nvset_error_text(area, d, path, status);
        ImAreaAccess::clsara(area);
        stop_if(true, text);
    }
    say("  Loading Lat/Lon/Angles ");
    renew_unwritten(img.Lat, ne, nl, "IMG%Lat");
    renew_unwritten(img.Lon, ne, nl, "IMG%Lon");
    // Line by line, each line's elements in turn: the order the arrays are stored in.
    std::vector<float> elems(static_cast<std::size_t>(ne));
    for (std::int32_t e = 1; e <= ne; ++e)
        elems[static_cast<std::size_t>(e - 1)] = static_cast<float>((e - 1) * d(13) + d(7));
    std::vector<std::int32_t> navigated(static_cast<std::size_t>(ne));
    for (std::int32_t l = 1; l <= nl; ++l) {
        const float line = static_cast<float>((l - 1) * d(12) + d(6));
        const std::span<float> lat_row(&img.Lat(1, l), static_cast<std::size_t>(ne));
        const std::span<float> lon_row(&img.Lon(1, l), static_cast<std::size_t>(ne));
        ImSlotDispatch::nv1sae_line(line, elems, lat_row, lon_row, navigated);
        for (std::int32_t e = 1; e <= ne; ++e) {
            const auto k = static_cast<std::size_t>(e - 1);
            if (navigated[k] == 0) {
                lon_row[k] = -lon_row[k];
            } else {
                lat_row[k] = -999.0f;
                lon_row[k] = 999.0f;
                for (std::int32_t c = 1; c <= img.NChan; ++c) img.Chan_Data(img.ChanMap(c))(e, l) = kUnnavigated;
            }
        }
    }
    say("    Lat/Lon Loaded");

    // 15. Sub-satellite point.
    std::array<float, 2> spos{};
    if (ImSlotDispatch::nv1opt(ImByteOrder::lit("SPOS"), {}, spos) != 0) {
        ImAreaAccess::clsara(area);
        stop_if(true, "Error getting sub-satellite point");
    }
    if (is_mtsat(ss) && spos[0] == 0.0f && spos[1] == 0.0f) spos[1] = ss == 84 ? -140.0f : -145.0f;
    const float sub_lat = spos[0];
    const float sub_lon = -spos[1];  // east, -180 to 180
    sat.SubSat_Lat = sub_lat;
    sat.SubSat_Lon = sub_lon < 0.0f ? sub_lon + 360.0f : sub_lon;

    // 16-18. Angles.
    renew_unwritten(img.SatZA, ne, nl, "IMG%SatZA");
    renew_unwritten(img.SolZA, ne, nl, "IMG%SolZA");
    // Relative azimuths are kept only when every pixel has one: once the internal routine
    // stands in for a pixel (now or in an earlier image) the array is given up, so it is
    // neither made nor written from then on.
    if (state.no_rel_az) {
        if (img.RelAz.allocated()) img.RelAz.deallocate();
    } else {
        renew_unwritten(img.RelAz, ne, nl, "IMG%RelAz");
    }
    const float start_hour = static_cast<float>(start.hour) + static_cast<float>(start.minute) / 60.0f +
                             static_cast<float>(start.seconds) / 3600.0f;
    // The angle option's day is yyddd alone: the angle step reads it modulo 100000, and a
    // 32-bit real holds every yyddd exactly, where the sensor source times 100000 added to
    // it would round an odd day to an even one from source 168 on.
    std::array<float, 4> xin = {static_cast<float>(d(4) % 100000), start_hour, 0.0f, 0.0f};
    std::array<float, 3> xout{};
    const std::int32_t ang = ImByteOrder::lit("ANG ");
    const DateTime& mid = img.Image_Time;
    const float mid_hour = static_cast<float>(mid.hour) + static_cast<float>(mid.minute) * 0.016666668f +
                           static_cast<float>(mid.seconds) * 0.00027777778f;
    // The sun at the image's middle time and the satellite, for every pixel.
    const SunPosition sun = sun_position(mid.year, mid.month, mid.day, mid_hour);
    const SatellitePosition satellite = satellite_position(sub_lon);
    for (std::int32_t l = 1; l <= nl; ++l) {
        float* lat_row = &img.Lat(1, l);
        float* lon_row = &img.Lon(1, l);
        float* satza_row = &img.SatZA(1, l);
        float* solza_row = &img.SolZA(1, l);
        float* relaz_row = img.RelAz.allocated() ? &img.RelAz(1, l) : nullptr;
        for (std::int32_t k = 0; k < ne; ++k) {
            float satza = kNoAngle, solza = kNoAngle, relaz = kNoAngle;
            const float lat = lat_row[k];
            const float lon = lon_row[k];
            if (!(lat <= -998.0f || lon >= 998.0f)) {
                xin[2] = lat;
                xin[3] = lon;
                if (ImSlotDispatch::nv1opt(ang, xin, xout) == 0) {
                    satza = xout[0];
                    solza = xout[1];
                    relaz = xout[2];
                } else {
                    if (print_error_angle) {
                        say("     WARNING: Imago cannot calculate angles");
                        say("              Using internal routine");
                        print_error_angle = false;
                    }
                    const PlaceTrig place = place_trig(lon, lat);
                    satza = satellite_zenith_angle(satellite, place);
                    solza = sun_zenith_angle(sun, lon, place);
                    relaz = 0.0f;
                    state.no_rel_az = true;
                    if (relaz_row != nullptr) {
                        img.RelAz.deallocate();
                        relaz_row = nullptr;
                    }
                }
                if (std::isnan(satza)) hesk::write_log_line(hesk::units::kStdout, "ERROR: satZA is NaN");
                if (std::isnan(satza) || std::isnan(solza) || std::isnan(relaz)) {
                    lat_row[k] = -999.0f;
                    lon_row[k] = 999.0f;
                    satza = kNoAngle;
                    solza = kNoAngle;
                }
            }
            satza_row[k] = satza;
            solza_row[k] = solza;
            if (relaz_row != nullptr) relaz_row[k] = relaz;
        }
    }
    say("    Using IMAGO Relative Azimuth calculation");
    say("    Sat/Sol Zenith Angle Loaded");

    // 19-21. Mask, cloud mask, longitudes east 0 to 360.
    if (skip_mask == 0) load_landsea_mask(img, state.Grid, img.DataPath, img.LandSeaMaskFile);
    renew(img.CloudMask, ne, nl, "IMG%CloudMask");
    for (std::int64_t k = 0; k < img.Lon.size(); ++k)
        if (img.Lon.data()[k] < 0.0f) img.Lon.data()[k] += 360.0f;
    ImAreaAccess::clsara(area);
    ImFileCache::lwmop();
}

}  // namespace IMAGO_LoadImagery
