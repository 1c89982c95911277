// Format detection and the KLM data-set headers of the Level 1B reader.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskFreeFormat.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Routine name given to every message raised while detecting the format, and to the field readers
// it calls.
constexpr std::string_view kCheckHeader = "Check_Header";

// Archive header fields: (offset, width).
constexpr std::int32_t kArchiveMark = 21;
constexpr std::int32_t kBitsOffset = 117, kBitsWidth = 2;
constexpr std::int32_t kNameOffset = 161, kNameWidth = 15;
constexpr std::int32_t kVersionOffset = 176, kVersionWidth = 4;
constexpr std::int32_t kSizeOffset = 181, kSizeWidth = 6;
// Compared whole against the 15 bytes read at kNameOffset; the text is exactly 15 characters, so
// any other byte in that field fails the match.
constexpr std::string_view kFormatName = "VOND Level 1b v";

// Creation sites that write the KLM layout; a POD file carries no site code there.
constexpr std::array<std::string_view, 5> kKlmSites = {"CMS", "DSS", "NSS", "WLP", "UKM"};

// Cumulative days before each month, and the days of the year at position 13.
constexpr std::array<std::int32_t, 13> kDayNumber = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Leap-year table, one day larger from March on; parse_dayno picks it by the year's leap rule.
constexpr std::array<std::int32_t, 13> kDayNumberLeap = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// KLM header telemetry items feeding telemetryCoefs items 1 to 10.
constexpr std::array<std::int32_t, 10> kTelemetryItems = {0, 1, 3, 11, 12, 13, 14, 15, 0, 9};
// Version 3 telemetry coefficient k (0 to 5) is a 4-byte integer scaled by this factor; version 1
// and 2 coefficients are 2-byte words scaled by 0.01.
constexpr std::array<float, 6> kTelemetryScaleV3 = {1e-6f, 1e-6f, 1e-7f, 1e-8f, 1e-9f, 1e-10f};

// Maps the spacecraft id word at header offset 72 to the AVHRR number handed back and the line
// logged.
struct Spacecraft {
    std::int32_t id;
    std::int32_t avhrrNumber;
    std::string_view message;
};
// Metop-A gives an AVHRR number of -1; version 1 and 2 headers search only the first kSpacecraftV2
// entries, so ids 8 and 12 fail there.
constexpr std::array<Spacecraft, 6> kSpacecraft = {{{4, 15, "Dataset is from AVHRR-15"},
                                                    {2, 16, "Dataset is from AVHRR-16"},
                                                    {6, 17, "Dataset is from AVHRR-17"},
                                                    {7, 18, "Dataset is from AVHRR-18"},
                                                    {8, 19, "Dataset is from AVHRR-19"},
                                                    {12, -1, "Dataset is from Metop-A"}}};
// Version 1 and 2 headers know only the first four.
constexpr std::size_t kSpacecraftV2 = 4;

// Writes one line to the standard output unit.
void out_line(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// Bytes shown as text in a message: printable characters as they are, others as \xNN.
std::string shown_as_text(std::span<const std::uint8_t> bytes)
{
    // Each non-printable byte becomes four characters, e.g. 0x0A gives \x0A: high nibble first,
    // then low nibble.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string t;
    for (const std::uint8_t c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            t += static_cast<char>(c);
        } else {
            t += "\\x";
            t += kHex[c >> 4];
            t += kHex[c & 0xF];
        }
    }
    return t;
}

// An integer written as text in the width characters at offset, read in free format.
bool text_integer(ByteBuffer bytes, std::int32_t offset, std::int32_t width, std::int32_t& value)
{
    std::string text;
    // text starts empty, so it is grown to width and filled with the field's bytes.
    convert_int1_string(offset, width, bytes, text, kCheckHeader);
    std::int32_t v = 0;
    // On a parse failure value is left untouched and the caller raises its own error.
    if (hesk::freefmt::parse(text, {&v}) != hesk::freefmt::Status::Ok) return false;
    value = v;
    return true;
}

// Reads the whole record into buf, stopping the run naming the file when it cannot.
void read_record(hesk::bin::HostStreamReader& unit, std::vector<std::uint8_t>& buf, std::string_view routine)
{
    // The whole buffer must be filled; check_ios stops the run on any short or failed read.
    const bool ok = unit.read_bytes(buf.data(), buf.size());
    check_ios(ok ? 0 : 1, "Reading Header", routine, kSource, 1, unit.path());
}

// What the two KLM readers differ in.
struct KlmVariant {
    // True selects unsigned words, 4-byte telemetry coefficients, the FRAC type and skipping the
    // extra header records.
    bool v3;
    std::string_view ioRoutine;  // allocation and read checks
    std::string_view routine;    // the other messages
};

// Reads the first KLM header record and fills header, the data kind (1 GAC, 2 full resolution),
// AVHRR number, header line count and the start and end times in state.
void read_klm_header(const KlmVariant& var, hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header,
                     std::int32_t& dataKind, std::int32_t recordSize, std::int32_t& avhrrNumber,
                     std::int32_t& headerLineCount, ReaderState& state)
{
    dataKind = 0;
    avhrrNumber = 0;
    headerLineCount = 0;
    const std::string& path = unit.path();
    // Byte-order flag from the reader state; 1 reverses each field into host order.
    const std::int32_t le = state.little_endian;
    const std::string_view r = var.routine;

    // The record size comes from detection; one outside the format's bounds would read
    // fields beyond the record or allocate without limit.
    if (recordSize < kMinRecordSize || recordSize > kMaxRecordSize)
        out_error("Allocating Header", var.ioRoutine, kSource, 1,
                  path + " (record size " + std::to_string(recordSize) + ")");
    // Sized by the record size from check_header, and reused for any further header records
    // skipped at the end.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(recordSize));
    read_record(unit, buf, var.ioRoutine);
    const ByteBuffer b(buf);

    // Version 1 and 2 headers hold version, data type and spacecraft as signed words.
    auto word = [&](std::int32_t off) {
        // A word of 0xFFFF reads as 65535 in version 3 and as -1 in versions 1 and 2.
        return var.v3 ? header2ushort(off, b, le, r) : static_cast<std::int32_t>(header2short(off, b, le, r));
    };

    const std::int32_t version = word(4);
    // Version 3 takes any version above 2; versions 1 and 2 take only 1 or 2.
    if (var.v3 ? version <= 2 : (version != 1 && version != 2))
        out_error("Version Number incorrect", r, kSource, 1, path);

    // dataKind 1 marks GAC and 2 the full-resolution types; check_record_size relies on this
    // split.
    const std::int32_t dataType = word(76);
    if (var.v3) {
        switch (dataType) {
            case 1:
                hesk::write_log_line(hesk::units::kStdout, "Data is in LAC format");
                dataKind = 2;
                break;
            case 2:
                hesk::write_log_line(hesk::units::kStdout, "Data is in GAC format");
                dataKind = 1;
                break;
            case 13:
                hesk::write_log_line(hesk::units::kStdout, "Data is in FRAC format");
                dataKind = 2;
                break;
            default:
                // The unknown type value is logged before the error line so that it is visible.
                hesk::write_log_line(hesk::units::kStdout, dataType);
                out_error("Data not GAC/LAC/FRAC", r, kSource, 1, path);
        }
    } else {
        // Without FRAC, the version 1 and 2 reader accepts only types 1 and 2.
        if (dataType == 1)
            dataKind = 2;
        else if (dataType == 2)
            dataKind = 1;
        else
            out_error("Data not GAC/LAC/HRPT", r, kSource, 1, path);
    }

    // Unsigned word at offset 128.
    headerLineCount = header2ushort(128, b, le, r);

    // Each time is 12 bytes: year, day of year, then milliseconds of day at +4; month and day come
    // from the day of year.
    auto read_time = [&](std::int32_t off, AvhrrTime& t) {
        t.year = header2ushort(off, b, le, r);
        t.dayNo = header2ushort(off + 2, b, le, r);
        t.msecs = header2int(off + 4, b, le, r);
        parse_dayno(t, t.dayNo, t.month, t.day);
    };
    read_time(84, state.start_time);
    read_time(96, state.end_time);
    out_line(time_line("Start Time ", state.start_time));
    out_line(time_line("  End Time ", state.end_time));

    // PRT p, power k: scaled by 10^-(2+3k), each factor the single-precision value of its decimal.
    constexpr std::array<float, 6> kPrtScale = {1e-2f, 1e-5f, 1e-8f, 1e-11f, 1e-14f, 1e-17f};
    // Coefficient k of PRT p lies at 200 + 12(p-1) + 2k; e.g. p 2, k 3 reads offset 218 and scales
    // it by 1e-11.
    for (int p = 1; p <= 4; ++p)
        for (int k = 0; k < 6; ++k)
            header.prtCoefs(p, k + 1) =
                static_cast<float>(header2short(200 + 12 * (p - 1) + 2 * k, b, le, r)) * kPrtScale[static_cast<std::size_t>(k)];

    constexpr std::array<float, 3> kWavenumberScale = {0.01f, 0.001f, 0.001f};
    for (int c = 0; c < 3; ++c) {
        // Channel c takes three integers at 280 + 12c; only the first value of the first channel
        // is scaled by 0.01, the others by 0.001.
        header.irConstants(c + 1, 1) =
            static_cast<float>(header2int(280 + 12 * c, b, le, r)) * kWavenumberScale[static_cast<std::size_t>(c)];
        header.irConstants(c + 1, 2) = static_cast<float>(header2int(284 + 12 * c, b, le, r)) * 1e-5f;
        header.irConstants(c + 1, 3) = static_cast<float>(header2int(288 + 12 * c, b, le, r)) * 1e-6f;
    }

    for (int item = 1; item <= 10; ++item) {
        // Items 1 and 9 both map to header item 0 and so get the same coefficients.
        const std::int32_t t = kTelemetryItems[static_cast<std::size_t>(item - 1)];
        for (int k = 0; k < 6; ++k) {
            float v = 0.0f;
            // Version 3 coefficient k of item t lies at 424 + 24t + 4k, e.g. t 11, k 0 gives 688;
            // versions 1 and 2 use 424 + 12t + 2k and leave the sixth coefficient 0.
            if (var.v3)
                v = static_cast<float>(header2int(424 + 24 * t + 4 * k, b, le, r)) *
                    kTelemetryScaleV3[static_cast<std::size_t>(k)];
            else if (k < 5)
                v = static_cast<float>(header2short(424 + 12 * t + 2 * k, b, le, r)) * 0.01f;
            // Indexed by power first, then by telemetry item.
            header.telemetryCoefs(k + 1, item) = v;
        }
    }

    // Read after the calibration values, so an unknown id is reported only once those fields have
    // been read.
    const std::int32_t id = word(72);
    const std::size_t known = var.v3 ? kSpacecraft.size() : kSpacecraftV2;
    bool found = false;
    for (std::size_t i = 0; i < known; ++i) {
        if (kSpacecraft[i].id == id) {
            avhrrNumber = kSpacecraft[i].avhrrNumber;
            hesk::write_log_line(hesk::units::kStdout, kSpacecraft[i].message);
            found = true;
            break;
        }
    }
    if (!found) out_error("Invalid Satellite ID", r, kSource, 1, path);

    for (int i = 0; i < 3; ++i) {
        // Three channels, 8 bytes apart: irradiance at 256 + 8i scaled by 0.1, equivalent width at
        // 260 + 8i scaled by 0.001.
        header.solarIrradiance(i + 1) = static_cast<float>(header2int(256 + 8 * i, b, le, r)) * 0.1f;
        header.equivalentWidth(i + 1) = static_cast<float>(header2int(260 + 8 * i, b, le, r)) * 0.001f;
    }

    if (var.v3) {
        // The count includes the record already read, so nHeaders 3 reads two more; 0 or 1 reads
        // none.
        const std::int32_t nHeaders = header2ushort(14, b, le, r);
        // These reads only move the stream past the header; the contents are not parsed.
        for (std::int32_t i = 2; i <= nHeaders; ++i) read_record(unit, buf, var.ioRoutine);
    }
}

}  // namespace

// Builds the label, then date as year-month-day and the milliseconds of day as hours in a field of
// width 8 with 5 decimals.
std::string time_line(std::string_view label, const AvhrrTime& t)
{
    return std::string(label) + hesk::fmt::I(t.year, 4, 4) + "-" + hesk::fmt::I(t.month, 2, 2) + "-" +
           hesk::fmt::I(t.day, 2, 2) + ":" + hesk::fmt::F(static_cast<float>(t.msecs) * kMsecToHours, 8, 5);
}

// ---------------------------------------------------------------------------------
// Format detection

void check_header(hesk::bin::HostStreamReader& unit, std::int32_t& formatVersion, std::int32_t& recordSize,
                  std::int32_t little_endian)
{
    // Both outputs start at 0; each branch sets them or raises an error.
    formatVersion = 0;
    recordSize = 0;
    const std::string& path = unit.path();

    std::array<std::uint8_t, kArchiveHeaderSize> head{};
    check_ios(unit.read_bytes(head.data(), head.size()) ? 0 : 1, "Reading ARCHIVE Header", kCheckHeader, kSource, 1,
              path);
    const ByteBuffer b(head);

    // An archive header carries one of these marks at byte 21; its fields are read from text
    // rather than binary words.
    const char mark = static_cast<char>(head[kArchiveMark]);
    if (mark == 'A' || mark == 'S' || mark == 'N') {
        std::int32_t bits = 0;
        if (!text_integer(b, kBitsOffset, kBitsWidth, bits))
            out_error("Cannot parse format bit no", kCheckHeader, kSource, 1, path);
        if (bits != 10) out_error("Data file not in 10 bit format", kCheckHeader, kSource, 1, path);

        std::string name;
        convert_int1_string(kNameOffset, kNameWidth, b, name, kCheckHeader);
        if (name != kFormatName) out_error("Not VOND Level 1b data", kCheckHeader, kSource, 1, path);

        std::int32_t version = 0;
        if (!text_integer(b, kVersionOffset, kVersionWidth, version))
            out_error("Cannot parse version number", kCheckHeader, kSource, 1, path);
        // Versions 3 and 4 share format version 3.
        if (version == 2)
            formatVersion = 2;
        else if (version == 3 || version == 4)
            formatVersion = 3;
        else if (version == 5)
            formatVersion = 5;
        else
            out_error("Version Number out of range", kCheckHeader, kSource, 1, path);

        std::int32_t size = 0;
        if (!text_integer(b, kSizeOffset, kSizeWidth, size))
            out_error("Cannot parse size of records", kCheckHeader, kSource, 1, path);
        // Every later read takes whole records of this size: one too short for the
        // header fields, or beyond any record of the format, is refused.
        if (size < kMinRecordSize || size > kMaxRecordSize)
            out_error("Size of records out of range", kCheckHeader, kSource, 1,
                      path + " (" + std::to_string(size) + " bytes)");
        // This branch returns without seeking back, so the stream stays just past the archive
        // header.
        recordSize = size;
        return;
    }

    std::string site;
    convert_int1_string(0, 3, b, site, kCheckHeader);
    bool klm = false;
    // Exact match of the first three bytes against any listed site code.
    for (const auto code : kKlmSites) klm = klm || site == code;

    if (klm) {
        // Version word at byte 4; here versions 1 and 2 both map to format version 2.
        const std::int32_t version = header2ushort(4, b, little_endian, kCheckHeader);
        if (version == 1 || version == 2) {
            formatVersion = 2;
        } else if (version == 3 || version == 4) {
            formatVersion = 3;
        } else if (version == 5) {
            formatVersion = 5;
        } else {
            hesk::write_log_line(hesk::units::kStdout, "Version = ", version);
            out_error("Version Number out of range", kCheckHeader, kSource, 1, path);
        }
        const std::int32_t dataType = header2ushort(76, b, little_endian, kCheckHeader);
        // Types 1, 3 and 13 take the full-resolution record size and type 2 the GAC size.
        if (dataType == 1 || dataType == 3 || dataType == 13)
            recordSize = kKlmRecordFull;
        else if (dataType == 2)
            recordSize = kKlmRecordGac;
        else
            out_error("Data types out of range", kCheckHeader, kSource, 1, path);
    } else {
        // A POD file is version 1 unless byte 0 is 1 and the packed date at position 3 gives a
        // year before 1991, which makes it 0.
        formatVersion = 1;
        if (head[0] == 1) {
            std::int32_t year = 0, dayNo = 0, msecs = 0;
            float hours = 0.0f;
            parse_date_time(b, 3, year, dayNo, hours, msecs, little_endian, kCheckHeader);
            formatVersion = year >= 1991 ? 1 : 0;
        }
        // Type from bits 4 to 6 of byte 1, e.g. 0x25 gives 2, which is GAC.
        const std::int32_t dataType = parse_data_type(head[1]);
        if (dataType == 1 || dataType == 3)
            recordSize = kPodRecordFull;
        else if (dataType == 2)
            recordSize = kPodRecordGac;
        else  // a file of the KLM layout from a site not listed ends here too: show its code
            out_error("Data types out of range", kCheckHeader, kSource, 1,
                      path + " (bytes 0-2 \"" + shown_as_text(std::span(head).first(3)) + "\")");
    }

    // Rewinds so that the header readers start again from byte 0.
    check_ios(unit.seek(0) ? 0 : 1, "Reading ARCHIVE Header", kCheckHeader, kSource, 1, path);
}

void check_record_size(std::int32_t formatVersion, std::int32_t dataKind, std::int32_t recordSize,
                       const std::string& path)
{
    // Only the KLM format versions 2, 3 and 5 are checked; POD versions 0 and 1 return at once.
    if (formatVersion != 2 && formatVersion != 3 && formatVersion != 5) return;
    // dataKind 1 (GAC) needs the GAC line length; any other kind needs the full-resolution length.
    const std::int32_t needed = dataKind == 1 ? kKlmLineBytesGac : kKlmLineBytesFull;
    if (recordSize < needed)
        out_error("Size of records too small for the data", "Load_Imagery", kSource, 1,
                  path + " (" + std::to_string(recordSize) + " bytes, at least " + std::to_string(needed) +
                      " needed)");
}

// ---------------------------------------------------------------------------------
// Data-set headers

void parse_dayno(const AvhrrTime& time, std::int32_t dayNo, std::int32_t& month, std::int32_t& day)
{
    // A day of year past the end of the year matches no month and leaves both at 0.
    month = 0;
    day = 0;
    const std::int32_t y = time.year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const auto& table = leap ? kDayNumberLeap : kDayNumber;
    // Day 60 finds 60 at month 2 in a leap year, giving 29 February; otherwise month 3 (90), day
    // 60 - 59 = 1.
    for (std::size_t k = 1; k < table.size(); ++k) {
        if (table[k] >= dayNo) {
            // A day of year of 0 or below finds the first month and gives a day of 0 or below.
            month = static_cast<std::int32_t>(k);
            day = dayNo - table[k - 1];
            return;
        }
    }
}

void read_data_headerv3(hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header, std::int32_t& dataKind,
                        std::int32_t recordSize, std::int32_t& avhrrNumber, std::int32_t& headerLineCount,
                        ReaderState& state)
{
    // The first name is used for the allocation and read checks, the second for every other
    // message.
    read_klm_header({true, "Read_Data_Headerv3", "Read_Data_HeaderV3"}, unit, header, dataKind, recordSize,
                    avhrrNumber, headerLineCount, state);
}

void read_data_headerv2(hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header, std::int32_t& dataKind,
                        std::int32_t recordSize, std::int32_t& avhrrNumber, std::int32_t& headerLineCount,
                        ReaderState& state)
{
    // Same as the version 3 wrapper but with signed words and without FRAC.
    read_klm_header({false, "Read_Data_Headerv2", "Read_Data_HeaderV2"}, unit, header, dataKind, recordSize,
                    avhrrNumber, headerLineCount, state);
}

}  // namespace VOND_LoadAVHRRLevel1B
