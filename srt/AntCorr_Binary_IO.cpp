/*
 * Moves an antenna-correction block between an AntCorr record and a binary file of framed records.
 * Reading finds the file's unit in the table or opens it, then reads and checks the release and
 * reads the dimensions. It then either checks them against a record the caller allocated, or
 * checks the data size against the file and allocates, before decoding the sensor and data
 * records. Writing builds all four records in memory, writes them in one call and closes the file
 * unless told not to. Each routine keeps one message string that its local fail lambda reports, so
 * every error path after the file is involved ends the same way.
 */
#include "srt/AntCorr_Binary_IO.hpp"

#include <vector>

#include "srt/Message_Handler.hpp"

namespace AntCorr_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
using AntCorr_Define::AntCorr;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Fixed width of the sensor-id text, so the sensor record holds kIdLength + 8 bytes once the two
// 4-byte WMO ids follow it.
constexpr std::size_t kIdLength = AntCorr_Define::SENSOR_ID_LENGTH;

std::string iostat_text(std::string_view name, std::int32_t io, const std::string& detail)
{
    return bfu::iostat_text(name, io, detail);
}

// Payload of record 4 for the given dimensions, or false when it cannot exist.
bool data_bytes(std::int64_t n_FOVs, std::int64_t n_Channels, std::uint64_t& bytes)
{
    // Four bytes per Sensor_Channel entry plus three 8-byte doubles (A_earth, A_space, A_platform)
    // per field of view and channel. For 30 fields of view and 2 channels that is 8 + 24 x 60 =
    // 1448 bytes. Returns false when the utility refuses either product or their sum.
    std::uint64_t ch = 0, coef = 0;
    return bfu::array_bytes(4, {n_Channels}, ch) && bfu::array_bytes(3 * 8, {n_FOVs, n_Channels}, coef) &&
           bfu::add_bytes(ch, coef, bytes);
}

}  // namespace

std::int32_t read_antcorr_binary(fu::Unit_Table& Units, std::string_view Filename, AntCorr& AC,
                                 const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Read_AntCorr_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = bfu::rtrim(Filename);
    std::string msg;
    std::int32_t fid = -1;

    // Shared error exit. It closes the unit held under this name, even one the caller opened
    // before the call. It destroys the record if any of its arrays exist, adding a note to the
    // message when that destroy fails, so a failed read does not leave arrays behind.
    auto fail = [&]() {
        if (fu::file_open_by_name(Units, name)) bfu::close_binary_file(Units, fu::file_unit_of_name(Units, name));
        if (AntCorr_Define::associated_antcorr(AC, 1) &&
            AntCorr_Define::destroy_antcorr(AC, std::nullopt, nullptr, log) != SUCCESS)
            msg += "; Error destroying AntCorr structure during error cleanup.";
        Message_Handler::display_message(routine, msg, FAILURE, log);
        return FAILURE;
    };

    // A file already open in the table is read from its current position, which lets the block sit
    // inside a larger file; its unit must have a reader.
    if (fu::file_open_by_name(Units, name)) {
        fid = fu::file_unit_of_name(Units, name);
        if (fid < 0 || !fu::unit_reader(Units, fid)) {
            msg = "Error inquiring " + name + " for its FileID";
            return fail();
        }
    } else {
        if (!fu::file_name_exists(name)) {
            msg = "File " + name + " not found.";
            return fail();
        }
        if (bfu::open_binary_file(Units, name, fid, std::nullopt, std::nullopt, log) != SUCCESS) {
            msg = "Error opening " + name;
            return fail();
        }
    }
    const bool no_allocate = Options.No_Allocate.value_or(0) == 1;

    std::vector<std::uint8_t> p;
    std::string detail;
    // Release and Version go straight into AC, so the release check that follows tests the values
    // just read from the file.
    std::int32_t io = bfu::read_release_version(Units, fid, AC.Release, AC.Version, detail);
    if (io != 0) {
        msg = "Error reading AntCorr Release/Version values from " + iostat_text(name, io, detail);
        return fail();
    }
    if (AntCorr_Define::checkrelease_antcorr(AC, nullptr, log) != SUCCESS) {
        msg = "AntCorr Release check failed for " + name;
        return fail();
    }

    // The dimension record must hold exactly two 4-byte integers, n_FOVs then n_Channels.
    io = bfu::read_exact_record(Units, fid, p, 8, detail);
    if (io != 0) {
        msg = "Error reading AntCorr dimension values from " + iostat_text(name, io, detail);
        return fail();
    }
    std::int32_t n_FOVs = 0, n_Channels = 0;
    {
        hesk::bin::BeCursor c(p);
        c.get(n_FOVs);
        c.get(n_Channels);
    }
    // Number of the dimension record, used only to locate a bad count in the error message.
    const int dim_record = fu::unit_reader(Units, fid)->next_record() - 1;
    std::uint64_t data_size = 0;
    if (no_allocate) {
        // The block must fit the arrays the caller sized.
        if (!AntCorr_Define::associated_antcorr(AC) || n_FOVs != AC.n_FOVs || n_Channels != AC.n_Channels) {
            msg = "AntCorr dimensions in " + name + " (n_FOVs = " + std::to_string(n_FOVs) + ", n_Channels = " +
                  std::to_string(n_Channels) + ") differ from those of the record (" + std::to_string(AC.n_FOVs) +
                  ", " + std::to_string(AC.n_Channels) + ")";
            return fail();
        }
        data_bytes(n_FOVs, n_Channels, data_size);
    } else {
        // The size check runs before allocate_antcorr, so a count implying more bytes than the
        // file holds is refused without a large allocation. Counts below 1 skip the check and are
        // then refused by allocate_antcorr, which reports its own message first.
        if (n_FOVs >= 1 && n_Channels >= 1 &&
            (!data_bytes(n_FOVs, n_Channels, data_size) || !bfu::record_fits(Units, fid, data_size))) {
            // The product is formed in 64 bits so two large int32 counts cannot overflow in the
            // message.
            msg = bfu::count_message(name, dim_record, "n_FOVs x n_Channels",
                                     static_cast<std::int64_t>(n_FOVs) * n_Channels,
                                     "implies more data than the file holds");
            return fail();
        }
        if (AntCorr_Define::allocate_antcorr(n_FOVs, n_Channels, AC, nullptr, log) != SUCCESS) {
            msg = "AntCorr allocation failed";
            return fail();
        }
    }

    // The sensor record is kIdLength characters of id followed by the satellite and sensor WMO
    // ids, 28 bytes in all.
    io = bfu::read_exact_record(Units, fid, p, kIdLength + 8, detail);
    if (io != 0) {
        msg = "Error reading AntCorr sensor information from " + iostat_text(name, io, detail);
        return fail();
    }
    {
        hesk::bin::BeCursor c(p);
        AC.Sensor_Id = bfu::get_sensor_id(c, kIdLength);
        c.get(AC.WMO_Satellite_Id);
        c.get(AC.WMO_Sensor_Id);
    }

    // The data record must be exactly data_size bytes long, the size derived from the dimensions
    // just read.
    io = bfu::read_exact_record(Units, fid, p, data_size, detail);
    if (io != 0) {
        msg = "Error reading AntCorr data from " + iostat_text(name, io, detail);
        return fail();
    }
    {
        hesk::bin::BeCursor c(p);
        // Decoding order must match write_antcorr_binary: Sensor_Channel, then A_earth, A_space
        // and A_platform, each whole array in storage order.
        c.get_array(std::span<std::int32_t>(AC.Sensor_Channel.data(), static_cast<std::size_t>(AC.n_Channels)));
        for (auto* a : {&AC.A_earth, &AC.A_space, &AC.A_platform}) c.get_array(bfu::whole(*a));
    }

    // With No_Close = 1 the unit stays open just after this block, so a caller can keep reading
    // the same file.
    if (Options.No_Close.value_or(0) != 1) {
        io = bfu::close_binary_file(Units, fid);
        if (io != 0) {
            msg = iostat_text("Error closing " + name, io, {});
            return fail();
        }
    }
    bfu::file_information_unless_quiet(Options, routine, name,
                                       [&](std::string& info) { AntCorr_Define::info_antcorr(AC, info); });
    return SUCCESS;
}

// A fresh table holds no open units, so this overload always opens the named file from disk.
std::int32_t read_antcorr_binary(std::string_view Filename, AntCorr& AC, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return read_antcorr_binary(units, Filename, AC, Options);
}

std::int32_t write_antcorr_binary(fu::Unit_Table& Units, std::string_view Filename, const AntCorr& AC,
                                  const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Write_AntCorr_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = bfu::rtrim(Filename);
    std::string msg;

    auto fail = [&]() {
        // Whatever was written goes: the file keeps its old contents, or does not appear.
        bfu::discard_by_name(Units, name);
        Message_Handler::display_message(routine, msg, FAILURE, log);
        return FAILURE;
    };

    // These checks come before any file is opened, so they report directly instead of through
    // fail, and an existing file is left untouched.
    if (!AntCorr_Define::associated_antcorr(AC)) {
        msg = "Some or all INPUT AntCorr pointer members are NOT associated.";
        Message_Handler::display_message(routine, msg, FAILURE, log);
        return FAILURE;
    }
    if (AntCorr_Define::checkrelease_antcorr(AC, nullptr, log) != SUCCESS) {
        Message_Handler::display_message(routine, "AntCorr structure Release check failed.", FAILURE, log);
        return FAILURE;
    }
    if (AC.n_FOVs < 1 || AC.n_Channels < 1) {
        Message_Handler::display_message(routine, "Dimensions of AntCorr structure are < or = 0.", FAILURE, log);
        return FAILURE;
    }

    std::int32_t fid = -1;
    // A unit the table already holds receives the block at its current position; that unit must
    // have a writer.
    if (fu::file_open_by_name(Units, name)) {
        fid = fu::file_unit_of_name(Units, name);
        if (fid < 0 || !fu::unit_writer(Units, fid)) {
            msg = "Error inquiring " + name + " for its FileID";
            return fail();
        }
    } else if (bfu::open_binary_file(Units, name, fid, 1, std::nullopt, log) != SUCCESS) {
        msg = "Error opening " + name;
        Message_Handler::display_message(routine, msg, FAILURE, log);
        return FAILURE;
    }

    // All four records are built before anything is written, in the layout the reader decodes.
    hesk::bin::BeRecordBuilder r[4];
    r[0].put<std::int32_t>(AC.Release).put<std::int32_t>(AC.Version);
    r[1].put<std::int32_t>(AC.n_FOVs).put<std::int32_t>(AC.n_Channels);
    r[2].put_text(AC.Sensor_Id, kIdLength).put<std::int32_t>(AC.WMO_Satellite_Id).put<std::int32_t>(AC.WMO_Sensor_Id);
    r[3].put_array(std::span<const std::int32_t>(AC.Sensor_Channel.data(), static_cast<std::size_t>(AC.n_Channels)));
    for (const auto* a : {&AC.A_earth, &AC.A_space, &AC.A_platform}) r[3].put_array(bfu::whole(*a));
    // Message prefix for each record, indexed by the position write_records reports in failed.
    constexpr std::string_view what[4] = {
        "Error writing AntCorr Release/Version values to ", "Error writing AntCorr dimension values to ",
        "Error writing AntCorr sensor information to ", "Error writing AntCorr data to "};
    std::size_t failed = 0;
    std::int32_t io = bfu::write_records(Units, fid, r, failed);
    if (io != 0) {
        msg = bfu::iostat_text(std::string(what[failed]) + name, io);
        return fail();
    }

    // The file takes its name only at the close: a close that fails leaves no file, so
    // it is a failure, not a warning.
    if (Options.No_Close.value_or(0) != 1 &&
        bfu::close_after_success(Units, fid, routine, "Error closing " + name, FAILURE, log) != 0)
        return FAILURE;
    bfu::file_information_unless_quiet(Options, routine, name,
                                       [&](std::string& info) { AntCorr_Define::info_antcorr(AC, info); });
    return SUCCESS;
}

std::int32_t write_antcorr_binary(std::string_view Filename, const AntCorr& AC, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return write_antcorr_binary(units, Filename, AC, Options);
}

// Opening, the release, dimension and sensor reads and closing are left to inquire_sensor_file;
// take_sensor decodes the sensor record the same way the reader does.
std::int32_t inquire_antcorr_binary(std::string_view Filename, AntCorr_Inquiry& Out, std::string* RCS_Id,
                                    std::optional<std::string_view> Message_Log)
{
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    constexpr std::string_view what[3] = {"Error reading AntCorr Release/Version values from ",
                                          "Error reading AntCorr dimension values from ",
                                          "Error reading AntCorr sensor information from "};
    std::int32_t rv[2], dims[2];
    AntCorr_Inquiry got;
    auto take_sensor = [&](hesk::bin::BeCursor& c) {
        got.Sensor_Id = bfu::get_sensor_id(c, kIdLength);
        c.get(got.WMO_Satellite_Id);
        c.get(got.WMO_Sensor_Id);
    };
    if (bfu::inquire_sensor_file(Filename, "Inquire_AntCorr_Binary", "Error opening AntCorr Binary file ", what, rv,
                                 dims, kIdLength + 8, take_sensor, Message_Log) != SUCCESS)
        return FAILURE;
    got.Release = rv[0];
    got.Version = rv[1];
    got.n_FOVs = dims[0];
    got.n_Channels = dims[1];
    // Out is assigned only here, after every read succeeded, so a failure leaves the caller's
    // values as they were.
    Out = got;
    return SUCCESS;
}

}  // namespace AntCorr_Binary_IO
