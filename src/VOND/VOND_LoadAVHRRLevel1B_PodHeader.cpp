// The data-set header of the older POD layout: data kind, orbit times, line count and
// the satellite, whose calibration constants are built in (none is read from the file).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr std::string_view kIoRoutine = "Read_Data_Headerv1";
constexpr std::string_view kHeaderRoutine = "Read_Data_HeaderV1";

// Bytes of the header the reader takes: id, data type, start time, line count, end time.
constexpr std::int32_t kHeaderBytes = 16;

struct PodSpacecraft {
    std::int32_t avhrrNumber;
    std::string_view message;
    std::int32_t fiveChannel;
};

// By spacecraft id 1 to 8; ids 1 and 2 name a later satellite from 1991 on.
constexpr std::array<PodSpacecraft, 8> kEarly = {{{1, "Dataset is from TIROS-N", 0},
                                                  {6, "Dataset is from VOND-6", 0},
                                                  {14, "Dataset is from VOND-14", 1},
                                                  {7, "Dataset is from VOND-7", 1},
                                                  {12, "Dataset is from VOND-12", 1},
                                                  {8, "Dataset is from VOND-8", 0},
                                                  {9, "Dataset is from VOND-9", 1},
                                                  {10, "Dataset is from VOND-10", 0}}};
constexpr std::array<PodSpacecraft, 2> kLater = {{{11, "Dataset is from VOND-11", 1},
                                                  {13, "Dataset is from VOND-13", 1}}};
constexpr std::int32_t kFirstLaterYear = 1991;

void read_time(ByteBuffer b, std::int32_t position, std::int32_t le, AvhrrTime& t)
{
    float hours = 0.0f;
    parse_date_time(b, position, t.year, t.dayNo, hours, t.msecs, le, kHeaderRoutine);
    parse_dayno(t, t.dayNo, t.month, t.day);
}

}  // namespace

void read_data_headerv1(hesk::bin::HostStreamReader& unit, AvhrrHeaderData& header, std::int32_t& dataKind,
                        std::int32_t recordSize, std::int32_t& avhrrNumber, std::int32_t& fiveChannel,
                        std::int32_t& headerLineCount, ReaderState& state)
{
    dataKind = 0;
    avhrrNumber = 0;
    fiveChannel = 0;
    headerLineCount = 0;
    const std::string& path = unit.path();
    const std::int32_t le = state.little_endian;

    if (recordSize < kHeaderBytes || recordSize > kMaxRecordSize)
        out_error("Allocating Header", kIoRoutine, kSource, 1,
                  path + " (record size " + std::to_string(recordSize) + ")");
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(recordSize));
    check_ios(unit.read_bytes(buf.data(), buf.size()) ? 0 : 1, "Reading Header", kIoRoutine, kSource, 1, path);
    const ByteBuffer b(buf);

    const std::int32_t dataType = parse_data_type(buf[1]);
    if (dataType == 1 || dataType == 3)
        dataKind = 2;
    else if (dataType == 2)
        dataKind = 1;
    else
        out_error("Data not GAC/LAC/HRPT", kHeaderRoutine, kSource, 1, path);

    headerLineCount = header2ushort(8, b, le, kHeaderRoutine);
    read_time(b, 3, le, state.start_time);
    read_time(b, 11, le, state.end_time);
    hesk::units::write_line(hesk::units::kStdout, time_line("Start Time ", state.start_time));
    hesk::units::write_line(hesk::units::kStdout, time_line("  End Time ", state.end_time));

    // The id is a signed byte: 128 and above read as negative and are refused.
    const auto id = static_cast<std::int32_t>(static_cast<std::int8_t>(buf[0]));
    if (id < 1 || id > 8) out_error("Invalid Satellite ID", kHeaderRoutine, kSource, 1, path);
    const bool later = id <= 2 && state.start_time.year >= kFirstLaterYear;
    const PodSpacecraft& sc =
        later ? kLater[static_cast<std::size_t>(id - 1)] : kEarly[static_cast<std::size_t>(id - 1)];
    avhrrNumber = sc.avhrrNumber;
    hesk::write_log_line(hesk::units::kStdout, sc.message);
    copy_pod_calibration_set(avhrrNumber, header);
    fiveChannel = sc.fiveChannel;

    // The second record carries nothing the reader uses.
    check_ios(unit.read_bytes(buf.data(), buf.size()) ? 0 : 1, "Reading Header", kIoRoutine, kSource, 1, path);
}

}  // namespace VOND_LoadAVHRRLevel1B
