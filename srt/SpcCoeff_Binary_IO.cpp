/*
 * Reads, writes and inquires the binary SpcCoeff file record by record, through
 * Binary_File_Utility on a unit table held either by the caller or by a local table. Reading
 * checks the release first, then checks the dimension counts against the file before allocating.
 * It then fills the sensor and channel arrays through a cursor and, when the structure has an
 * antenna correction, hands the still-open unit to AntCorr_Binary_IO. Every read failure goes
 * through one cleanup that closes the unit and destroys the structure if it is fully allocated.
 * Writing builds four records in memory, writes them in one call, appends the antenna block, and
 * discards the file by name on any failure after opening.
 */
#include "srt/SpcCoeff_Binary_IO.hpp"

#include <vector>

#include "srt/AntCorr_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"

namespace SpcCoeff_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SpcCoeff_Define::SpcCoeff;

constexpr std::size_t kIdLength = SpcCoeff_Define::SENSOR_ID_LENGTH;
// Three int32 arrays and eight real64 arrays per channel give 3*4 + 8*8 = 76 bytes, so 100
// channels make a 7600-byte record 5.
constexpr std::uint64_t kChannelBytes = 3 * 4 + 8 * 8;  // one channel's share of record 5

std::string iostat_text(const std::string& name, std::int32_t io, const std::string& detail)
{
    return bfu::iostat_text(name, io, detail);
}

using bfu::whole;

}  // namespace

std::int32_t read_spccoeff_binary(fu::Unit_Table& Units, std::string_view Filename, SpcCoeff& Sc,
                                  const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Read_SpcCoeff_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    // The trimmed name is used both for opening and in every message.
    const std::string name = bfu::rtrim(Filename);
    const bool noisy = bfu::announces(Options);
    // Appended to every failure message when a process ID is given, and empty otherwise.
    const std::string tag = Options.Process_ID ? ";  MPI Prcess ID: " + std::to_string(*Options.Process_ID) : "";
    std::string msg;

    // Shared failure path: closes the unit, destroys Sc only when all its arrays are allocated,
    // appends any cleanup error to msg, reports it and returns FAILURE.
    auto fail = [&]() {
        msg += bfu::close_after_failure(Units, name);
        if (SpcCoeff_Define::associated_spccoeff(Sc) &&
            SpcCoeff_Define::destroy_spccoeff(Sc, std::nullopt, nullptr, log) != SUCCESS)
            msg += "; Error destroying SpcCoeff structure during error cleanup.";
        Message_Handler::display_message(routine, msg, FAILURE, log);
        return FAILURE;
    };

    std::int32_t fid = -1;
    if (bfu::open_binary_file(Units, name, fid, std::nullopt, std::nullopt, log) != SUCCESS) {
        msg = "Error opening " + name + tag;
        return fail();
    }

    std::vector<std::uint8_t> p;
    std::string detail;
    // Release and Version are read and checked before any size from the file is used.
    std::int32_t io = bfu::read_release_version(Units, fid, Sc.Release, Sc.Version, detail);
    if (io != 0) {
        msg = "Error reading SpcCoeff file Release/Version values from " + iostat_text(name, io, detail) + tag;
        return fail();
    }
    if (SpcCoeff_Define::checkrelease_spccoeff(Sc, nullptr, log) != SUCCESS) {
        msg = "SpcCoeff Release check failed for " + name + tag;
        return fail();
    }

    // Exactly 8 bytes, holding the two int32 counts.
    io = bfu::read_exact_record(Units, fid, p, 8, detail);
    if (io != 0) {
        msg = "Error reading SpcCoeff dimensions from " + iostat_text(name, io, detail) + tag;
        return fail();
    }
    std::int32_t n_Channels = 0, n_FOVs = 0;
    {
        hesk::bin::BeCursor c(p);
        c.get(n_Channels);
        c.get(n_FOVs);
    }
    // Counts are checked against what the file can hold before anything is allocated.
    if (n_FOVs < 0) {
        msg = bfu::count_message(name, 3, "n_FOVs", n_FOVs, "is negative") + tag;
        return fail();
    }
    std::uint64_t channel_bytes = 0, ac_bytes = 0;
    // A channel count below 1 skips these size checks and is left to allocate_spccoeff, which
    // rejects it.
    if (n_Channels >= 1) {
        if (!bfu::array_bytes(kChannelBytes, {n_Channels}, channel_bytes) ||
            !bfu::record_fits(Units, fid, channel_bytes)) {
            msg = bfu::count_message(name, 3, "n_Channels", n_Channels, "implies more data than the file holds") + tag;
            return fail();
        }
        // The antenna block is sized at 3 reals per FOV and channel, so 2 FOVs and 10 channels
        // give 3*8*2*10 = 480 bytes; zero FOVs means there is no block.
        if (n_FOVs > 0 && (!bfu::array_bytes(3 * 8, {n_FOVs, n_Channels}, ac_bytes) ||
                           !bfu::record_fits(Units, fid, ac_bytes))) {
            msg = bfu::count_message(name, 3, "n_FOVs", n_FOVs, "implies more data than the file holds") + tag;
            return fail();
        }
    }
    // A positive n_FOVs also allocates the AC part and sets AC_Present, and that flag later
    // decides whether the block is read.
    if (SpcCoeff_Define::allocate_spccoeff(n_Channels, Sc, n_FOVs, nullptr, log) != SUCCESS) {
        msg = "Error occurred allocating SpcCoeff structure." + tag;
        return fail();
    }

    // Record 4 is the fixed-width sensor id followed by three int32 values.
    io = bfu::read_exact_record(Units, fid, p, kIdLength + 12, detail);
    if (io != 0) {
        msg = "Error reading SpcCoeff sensor information from " + iostat_text(name, io, detail) + tag;
        return fail();
    }
    {
        hesk::bin::BeCursor c(p);
        Sc.Sensor_Id = bfu::get_sensor_id(c, kIdLength);
        c.get(Sc.Sensor_Type);
        c.get(Sc.WMO_Satellite_ID);
        c.get(Sc.WMO_Sensor_ID);
    }

    io = bfu::read_exact_record(Units, fid, p, channel_bytes, detail);
    if (io != 0) {
        msg = "Error reading SpcCoeff channel data from " + iostat_text(name, io, detail) + tag;
        return fail();
    }
    {
        hesk::bin::BeCursor c(p);
        // The order of the arrays must match the order in which write_spccoeff_binary puts them
        // into record 5.
        c.get_array(whole(Sc.Sensor_Channel));
        c.get_array(whole(Sc.Polarization));
        c.get_array(whole(Sc.Channel_Flag));
        for (auto* a : {&Sc.Frequency, &Sc.Wavenumber, &Sc.Planck_C1, &Sc.Planck_C2, &Sc.Band_C1, &Sc.Band_C2,
                        &Sc.Cosmic_Background_Radiance, &Sc.Solar_Irradiance})
            c.get_array(whole(*a));
    }

    if (Sc.AC_Present) {
        // The block follows record 5 in this file, which stays open on its unit.
        bfu::IO_Options ac;
        // The nested read leaves the shared unit open, so the close further down still applies to
        // it.
        ac.No_Close = 1;
        ac.No_Allocate = 1;
        ac.Quiet = 1;
        ac.Message_Log = log;
        if (AntCorr_Binary_IO::read_antcorr_binary(Units, name, Sc.AC, ac) != SUCCESS) {
            msg = "Error reading SpcCoeff antenna correction data from " + name + ". IOSTAT = 0" + tag;
            return fail();
        }
        // The antenna block must name the same sensor and the same channel numbers; channels are
        // checked in order until the first mismatch.
        bool same = Sc.AC.Sensor_Id == Sc.Sensor_Id && Sc.AC.WMO_Satellite_Id == Sc.WMO_Satellite_ID &&
                    Sc.AC.WMO_Sensor_Id == Sc.WMO_Sensor_ID;
        for (std::int32_t l = 1; same && l <= Sc.n_Channels; ++l) same = Sc.AC.Sensor_Channel(l) == Sc.Sensor_Channel(l);
        if (!same) {
            msg = "Antenna correction sensor information is inconsistent with SpcCoeff" + tag;
            return fail();
        }
    }

    // The unit is closed only after every record, including the antenna block, has been read.
    io = bfu::close_binary_file(Units, fid);
    if (io != 0) {
        msg = iostat_text("Error closing " + name, io, {}) + tag;
        return fail();
    }
    // The summary is built by info_spccoeff from the filled structure.
    if (noisy) {
        std::string info;
        SpcCoeff_Define::info_spccoeff(Sc, info);
        bfu::file_information(routine, name, info, log);
    }
    return SUCCESS;
}

// Uses a unit table of its own for this single call.
std::int32_t read_spccoeff_binary(std::string_view Filename, SpcCoeff& Sc, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return read_spccoeff_binary(units, Filename, Sc, Options);
}

std::int32_t write_spccoeff_binary(fu::Unit_Table& Units, std::string_view Filename, const SpcCoeff& Sc,
                                   const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Write_SpcCoeff_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = bfu::rtrim(Filename);

    // These checks run before the file is opened, so a rejected record touches no file.
    if (!SpcCoeff_Define::associated_spccoeff(Sc)) {
        Message_Handler::display_message(routine, "Some or all INPUT SpcCoeff pointer members are NOT associated.",
                                         FAILURE, log);
        return FAILURE;
    }
    if (SpcCoeff_Define::checkrelease_spccoeff(Sc, nullptr, log) != SUCCESS) {
        Message_Handler::display_message(routine, "SpcCoeff Release check failed.", FAILURE, log);
        return FAILURE;
    }
    if (Sc.n_Channels < 1) {
        Message_Handler::display_message(routine, "Channel dimension of SpcCoeff structure is < or = 0.", FAILURE,
                                         log);
        return FAILURE;
    }
    std::int32_t fid = -1;
    if (bfu::open_binary_file(Units, name, fid, 1, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    // Defined after the open, so only failures of an opened file discard it.
    auto fail = [&](const std::string& msg) {
        // Nothing of a failed write reaches the file's name.
        bfu::discard_by_name(Units, name);
        Message_Handler::display_message(routine, msg, FAILURE, log);
        return FAILURE;
    };

    hesk::bin::BeRecordBuilder r[4];
    r[0].put<std::int32_t>(Sc.Release).put<std::int32_t>(Sc.Version);
    // The FOV count written is 0 when there is no antenna correction, which makes the reader skip
    // the block.
    r[1].put<std::int32_t>(Sc.n_Channels).put<std::int32_t>(Sc.AC_Present ? Sc.AC.n_FOVs : 0);
    r[2].put_text(Sc.Sensor_Id, kIdLength)
        .put<std::int32_t>(Sc.Sensor_Type)
        .put<std::int32_t>(Sc.WMO_Satellite_ID)
        .put<std::int32_t>(Sc.WMO_Sensor_ID);
    // Same array order that read_spccoeff_binary decodes.
    r[3].put_array(whole(Sc.Sensor_Channel)).put_array(whole(Sc.Polarization)).put_array(whole(Sc.Channel_Flag));
    for (const auto* a : {&Sc.Frequency, &Sc.Wavenumber, &Sc.Planck_C1, &Sc.Planck_C2, &Sc.Band_C1, &Sc.Band_C2,
                          &Sc.Cosmic_Background_Radiance, &Sc.Solar_Irradiance})
        r[3].put_array(whole(*a));
    constexpr std::string_view what[4] = {
        "Error writing SpcCoeff file Release/Version values to ", "Error writing SpcCoeff dimensions to ",
        "Error writing SpcCoeff sensor information to ", "Error writing SpcCoeff channel data to "};
    std::size_t failed = 0;
    // failed indexes what to pick the message for the record that could not be written.
    const std::int32_t io = bfu::write_records(Units, fid, r, failed);
    if (io != 0) return fail(bfu::iostat_text(std::string(what[failed]) + name, io));

    if (Sc.AC_Present) {
        bfu::IO_Options ac;
        // The antenna block is appended on the same unit, which stays open for the close below.
        ac.No_Close = 1;
        ac.Quiet = 1;
        ac.Message_Log = log;
        if (AntCorr_Binary_IO::write_antcorr_binary(Units, name, Sc.AC, ac) != SUCCESS)
            return fail("Error writing SpcCoeff antenna correction data to " + name + ". IOSTAT = 0");
    }

    // close_after_success reports its own error, so only the status is passed on here.
    if (bfu::close_after_success(Units, fid, routine, "Error closing " + name, FAILURE, log) != 0) return FAILURE;
    bfu::file_information_unless_quiet(Options, routine, name,
                                       [&](std::string& info) { SpcCoeff_Define::info_spccoeff(Sc, info); });
    return SUCCESS;
}

std::int32_t write_spccoeff_binary(std::string_view Filename, const SpcCoeff& Sc, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return write_spccoeff_binary(units, Filename, Sc, Options);
}

std::int32_t inquire_spccoeff_binary(std::string_view Filename, SpcCoeff_Inquiry& Out, std::string* RCS_Id,
                                     std::optional<std::string_view> Message_Log)
{
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    constexpr std::string_view what[3] = {"Error reading SpcCoeff file Release/Version values from ",
                                          "Error reading SpcCoeff dimension values from ",
                                          "Error reading SpcCoeff sensor information from "};
    std::int32_t rv[2], dims[2];
    SpcCoeff_Inquiry got;
    // Decodes record 4 in the same field order as the full reader.
    auto take_sensor = [&](hesk::bin::BeCursor& c) {
        got.Sensor_Id = bfu::get_sensor_id(c, kIdLength);
        std::int32_t type = 0;  // the sensor type is not part of the inquiry
        c.get(type);
        c.get(got.WMO_Satellite_ID);
        c.get(got.WMO_Sensor_ID);
    };
    if (bfu::inquire_sensor_file(Filename, "Inquire_SpcCoeff_Binary", "Error opening SpcCoeff Binary file ", what, rv,
                                 dims, kIdLength + 12, take_sensor, Message_Log) != SUCCESS)
        return FAILURE;
    // Out is assigned in a single step only after all three records were read, so a failed inquiry
    // leaves it unchanged.
    Out = SpcCoeff_Inquiry{dims[0], dims[1], rv[0], rv[1], got.Sensor_Id, got.WMO_Satellite_ID, got.WMO_Sensor_ID};
    return SUCCESS;
}

}  // namespace SpcCoeff_Binary_IO
