// Messages, big-endian fields, packed times and dates of the Level 1B reader.
#include <cmath>
#include <cstring>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskBinaryIO.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

std::string_view trim_trailing_blanks(std::string_view s)
{
    // An all-blank or empty string gives an empty view.
    const auto end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

void write_message(std::string_view kind, std::string_view message, std::string_view routine,
                   std::string_view source, std::int32_t withDetail, std::string_view detail)
{
    // kind carries its own leading space, so the first line starts with two spaces, e.g. "  ERROR:
    // msg detail".
    std::string first = " ";
    first += kind;
    first += trim_trailing_blanks(message);
    if (withDetail != 0) {
        first += ' ';
        first += trim_trailing_blanks(detail);
    }
    hesk::units::write_line(hesk::units::kStdout, first);
    hesk::units::write_line(hesk::units::kStdout,
                            std::string(" ") + "         SUBROUTINE " + std::string(trim_trailing_blanks(routine)));
    hesk::units::write_line(hesk::units::kStdout,
                            std::string(" ") + "         CODE - " + std::string(trim_trailing_blanks(source)));
}

// Stops the run unless the len bytes at offset lie wholly inside the buffer.
void require_field(ByteBuffer bytes, std::int64_t offset, std::int64_t len, std::string_view routine)
{
    // Written as size minus offset to avoid overflow: for a 512-byte record, offset 510 with 4
    // bytes leaves 2 and fails.
    if (offset < 0 || offset > static_cast<std::int64_t>(bytes.size()) ||
        static_cast<std::int64_t>(bytes.size()) - offset < len) {
        out_error("Field beyond the end of the record", routine, kSource, 1,
                  "offset " + std::to_string(offset) + ", " + std::to_string(len) + " bytes, record of " +
                      std::to_string(bytes.size()) + " bytes");
    }
}

// The bytes at offset as an integer of type T: reversed into the host integer when
// little_endian is 1, copied in file order when it is 0.
template <typename T>
T field(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian, std::string_view routine)
{
    require_field(bytes, offset, static_cast<std::int64_t>(sizeof(T)), routine);
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    // set_big_little_endian sets 1 on a host that is not big-endian, so the big-endian file words
    // are reversed there.
    return little_endian == 1 ? hesk::bin::byteswap(v) : v;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Messages

void out_error(std::string_view message, std::string_view routine, std::string_view source,
               std::int32_t withDetail, std::string_view detail)
{
    // Writes the three message lines, then stops the run with the critical exit code.
    write_message(" ERROR: ", message, routine, source, withDetail, detail);
    hesk::stop_run(hesk::kExitCritical);
}

void out_warning(std::string_view message, std::string_view routine, std::string_view source,
                 std::int32_t withDetail, std::string_view detail)
{
    write_message(" WARNING: ", message, routine, source, withDetail, detail);
}

// Any nonzero status is treated as failure and raised through out_error.
void check_ios(std::int32_t status, std::string_view message, std::string_view routine, std::string_view source,
               std::int32_t withDetail, std::string_view detail)
{
    if (status != 0) out_error(message, routine, source, withDetail, detail);
}

// ---------------------------------------------------------------------------------
// Byte order and fields

void set_big_little_endian(ReaderState& state) { state.little_endian = big_endian() ? 0 : 1; }

std::int16_t header2short(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian, std::string_view routine)
{
    return field<std::int16_t>(offset, bytes, little_endian, routine);
}

std::int32_t header2ushort(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian,
                           std::string_view routine)
{
    // Bytes FF FE read as -2 and become 65534.
    std::int32_t v = field<std::int16_t>(offset, bytes, little_endian, routine);
    if (v < 0) v += 65536;
    return v;
}

std::int32_t header2int(std::int32_t offset, ByteBuffer bytes, std::int32_t little_endian, std::string_view routine)
{
    return field<std::int32_t>(offset, bytes, little_endian, routine);
}

void convert_int1_string(std::int32_t offset, std::int32_t count, ByteBuffer bytes, std::string& text,
                         std::string_view routine)
{
    // A non-positive count leaves text unchanged.
    if (count <= 0) return;
    require_field(bytes, offset, count, routine);
    // text is only grown; characters past count in a longer string keep their old values.
    if (text.size() < static_cast<std::size_t>(count)) text.resize(static_cast<std::size_t>(count), ' ');
    for (std::int32_t k = 0; k < count; ++k)
        text[static_cast<std::size_t>(k)] = static_cast<char>(bytes[static_cast<std::size_t>(offset + k)]);
}

// ---------------------------------------------------------------------------------
// Packed times and codes

std::int32_t parse_data_type(std::uint8_t code) { return (code >> 4) & 7; }

void parse_date_time(ByteBuffer bytes, std::int32_t position, std::int32_t& year, std::int32_t& dayNo, float& hours,
                     std::int32_t& msecs, std::int32_t little_endian, std::string_view routine)
{
    year = 0;
    dayNo = 0;
    hours = 0.0f;
    msecs = 0;
    // Position is 1-based, so position 3 reads from byte offset 2.
    const std::int32_t off = position - 1;  // the position counts from 1
    require_field(bytes, off, 6, routine);

    // Top 7 bits of the first byte: e.g. 0xB4 gives 90, year 1990, while 0x0A gives 5, year 2005.
    const std::int32_t y = bytes[static_cast<std::size_t>(off)] >> 1;
    year = y > 69 ? 1900 + y : 2000 + y;
    // The day of year is in the low 9 bits of the first 16-bit word.
    dayNo = header2short(off, bytes, little_endian, routine) & 0x1FF;
    msecs = header2int(off + 2, bytes, little_endian, routine);
    hours = static_cast<float>(msecs) * kMsecToHours;
}

void parse_hrpt_day_time(const std::array<std::int16_t, 4>& words, std::int32_t& dayNo, std::int32_t& msecs)
{
    dayNo = 0;
    msecs = 0;
    dayNo = (words[0] >> 1) & 511;
    // Milliseconds come from 7 + 10 + 10 bits across words 1 to 3; the day of year comes from bits
    // 1 to 9 of word 0.
    msecs = ((words[1] & 127) << 20) + ((words[2] & 1023) << 10) + (words[3] & 1023);
}

// Seconds since 1 January of baseYear: year 2001, base 2000, day 1, 12 hours gives (366 + 0.5) *
// 86400 = 31665600; if year is not above baseYear, no whole years are counted.
double get_date_time(std::int32_t year, std::int32_t dayNo, float hours, std::int32_t baseYear)
{
    std::int64_t days = 0;
    for (std::int32_t y = baseYear; y < year; ++y) {
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        days += leap ? 366 : 365;
    }
    return (static_cast<double>(days) + dayNo - 1 + static_cast<double>(hours) * (1.0 / 24.0)) * 86400.0;
}

void greatcircledistance(float lon1, float lat1, float lon2, float lat2, float& distance)
{
    distance = 0.0f;
    constexpr double kDegToRad = 0.017453292519943295;
    constexpr double kRadiusKm = 6400.0;
    const double p1 = lat1 * kDegToRad;
    const double p2 = lat2 * kDegToRad;
    const double dl = (static_cast<double>(lon2) - static_cast<double>(lon1)) * kDegToRad;
    // Spherical law of cosines on a sphere of radius 6400 km.
    double c = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
    // Rounding can push c just outside [-1, 1], where acos would give NaN.
    if (c < -1.0) c = -1.0;
    if (c > 1.0) c = 1.0;
    distance = static_cast<float>(std::acos(c) * kRadiusKm);
}

}  // namespace VOND_LoadAVHRRLevel1B
