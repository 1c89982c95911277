/*
 * Reads, writes and inquires the spectral emissivity coefficient file. The file is nine big-endian
 * records: the type, release and version, three dimensions, the item count, four item types, then
 * the angle, frequency, wind speed and emissivity arrays. Reading checks each header record
 * against the definitions before anything is allocated, then fills the arrays in file order; every
 * failure goes through one lambda that closes the file and destroys the record. Writing builds all
 * nine records in memory before writing any of them. Inquiry reads only the first three records
 * and never allocates.
 */
#include "srt/EmisCoeff_Binary_IO.hpp"

#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace EmisCoeff_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace ed = EmisCoeff_Define;
using Message_Handler::FAILURE;
using Message_Handler::INFORMATION;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;

// Strips trailing blanks only; an all-blank or empty name becomes an empty string.
std::string rtrim(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// Builds the common message tail of file name, IOSTAT and any detail text from the record reader.
std::string io_tail(const std::string& name, std::int32_t io, const std::string& detail = {})
{
    std::string t = name + ". IOSTAT = " + hesk::fmt::I(io, 5);
    if (!detail.empty()) t += "; " + detail;
    return t;
}

// Views an array's whole flat storage as one span, so an array is read or written as a single
// record.
std::span<double> whole(hesk::Array<double, 1>& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }
std::span<double> whole(hesk::Array<double, 3>& a) { return {a.data(), static_cast<std::size_t>(a.size())}; }
std::span<const double> whole(const hesk::Array<double, 1>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}
std::span<const double> whole(const hesk::Array<double, 3>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}

}  // namespace

std::int32_t read_emiscoeff_binary(std::string_view Filename, ed::EmisCoeff& E, const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Read_EmisCoeff_Binary";
    // The identifier is set before anything can fail.
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = rtrim(Filename);
    // Informational output is on unless Quiet is 1. When both process IDs are given, only the
    // process whose ID equals Output_Process_ID reports.
    bool noisy = Options.Quiet.value_or(0) != 1;
    if (noisy && Options.Process_ID && Options.Output_Process_ID)
        noisy = *Options.Process_ID == *Options.Output_Process_ID;
    const std::string suffix =
        Options.Process_ID ? ";  MPI Prcess ID: " + hesk::fmt::I(*Options.Process_ID, 5) : std::string(" ");

    fu::Unit_Table units;
    // A value of -1 means no file is open; the cleanup lambda uses it to decide whether to close.
    std::int32_t fid = -1;
    // Every failure leaves the record empty and cleared: no arrays of an earlier table
    // under the release of this file.
    auto fail = [&](std::string msg, std::int32_t status) {
        if (fid >= 0) bfu::close_binary_file(units, fid);
        // The record is destroyed even in early failures, so release and version values already
        // read into it do not survive.
        if (ed::destroy_emiscoeff(E, std::nullopt, nullptr, log) != SUCCESS)
            msg += "; Error destroying EmisCoeff during error cleanup.";
        Message_Handler::display_message(routine, msg, status, log);
        return status;
    };

    const std::int32_t ost = bfu::open_binary_file(units, name, fid, std::nullopt, std::nullopt, log);
    if (ost != SUCCESS) {
        // Cleared so that the cleanup does not close a file the failed open left unopened.
        fid = -1;
        return fail("Error opening " + name + suffix, ost);
    }

    std::vector<std::uint8_t> p;
    std::string detail;
    // Each header record is requested with its expected byte length: 4 for one int32, 8 for two,
    // 12 for three and 16 for the four item types.
    std::int32_t io = bfu::read_exact_record(units, fid, p, 4, detail);
    if (io != 0) return fail("Error reading EmisCoeff file data type from " + io_tail(name, io, detail), FAILURE);
    std::int32_t data_type = 0;
    hesk::bin::BeCursor(p).get(data_type);
    if (data_type != ed::SPECTRAL_EMISCOEFF_TYPE) return fail("EmisCoeff file " + name + " not a Spectral file.", FAILURE);

    io = bfu::read_exact_record(units, fid, p, 8, detail);
    if (io != 0)
        return fail("Error reading EmisCoeff file Release/Version values from " + io_tail(name, io, detail), FAILURE);
    {
        hesk::bin::BeCursor c(p);
        c.get(E.Release);
        c.get(E.Version);
    }
    // The release is checked as soon as it is read, so a file of another release stops before its
    // dimensions are used.
    if (ed::check_emiscoeff_release(E, nullptr, log) != SUCCESS)
        return fail("EmisCoeff Release check failed for " + name, FAILURE);

    io = bfu::read_exact_record(units, fid, p, 12, detail);
    if (io != 0) return fail("Error reading data dimensions from " + io_tail(name, io, detail), FAILURE);
    std::int32_t n_ang = 0, n_frq = 0, n_ws = 0;
    {
        hesk::bin::BeCursor c(p);
        c.get(n_ang);
        c.get(n_frq);
        c.get(n_ws);
    }

    io = bfu::read_exact_record(units, fid, p, 4, detail);
    if (io != 0) return fail("Error reading the number of data items from " + io_tail(name, io, detail), FAILURE);
    std::int32_t n_items = 0;
    hesk::bin::BeCursor(p).get(n_items);
    // The expected item count in the message is written as a literal 4.
    if (n_items != ed::N_EMISCOEFF_ITEMS)
        return fail("Number of data items in " + name + " (" + hesk::fmt::I(n_items, 2) +
                        ") is inconsistent with definition ( 4).",
                    FAILURE);

    io = bfu::read_exact_record(units, fid, p, 16, detail);
    if (io != 0) return fail("Error reading the data items types from " + io_tail(name, io, detail), FAILURE);
    {
        hesk::bin::BeCursor c(p);
        // The four item types must match EMISCOEFF_DATA_TYPE in order; the first mismatch names
        // the item and fails.
        for (std::size_t i = 0; i < 4; ++i) {
            std::int32_t t = 0;
            c.get(t);
            if (t != ed::EMISCOEFF_DATA_TYPE[i])
                return fail("Invalid type for data item #" + hesk::fmt::I(static_cast<std::int64_t>(i) + 1, 2) + ", " +
                                rtrim(ed::EMISCOEFF_ITEM_NAME[i]) + ", in " + name,
                            FAILURE);
        }
    }

    // The counts must describe records that the file can hold before anything is allocated.
    std::uint64_t b_ang = 0, b_frq = 0, b_ws = 0, b_emis = 0;
    // With all counts positive, the byte sizes must be computable and the largest record must fit
    // in the file. For 2 angles, 3 frequencies and 4 wind speeds, the emissivity record is 8 * 24
    // = 192 bytes. Counts below 1 skip this test and are left to allocate_emiscoeff.
    if (n_ang >= 1 && n_frq >= 1 && n_ws >= 1 &&
        (!bfu::array_bytes(8, {n_ang}, b_ang) || !bfu::array_bytes(8, {n_frq}, b_frq) ||
         !bfu::array_bytes(8, {n_ws}, b_ws) || !bfu::array_bytes(8, {n_ang, n_frq, n_ws}, b_emis) ||
         !bfu::record_fits(units, fid, b_emis)))
        return fail(bfu::count_message(name, 4, "n_Angles x n_Frequencies x n_Wind_Speeds", {n_ang, n_frq, n_ws},
                                       "implies more data than the file holds"),
                    FAILURE);
    if (ed::allocate_emiscoeff(n_ang, n_frq, n_ws, E, nullptr, log) != SUCCESS)
        return fail("Error occurred allocating EmisCoeff structure." + suffix, FAILURE);

    const struct {
        std::string_view what;
        std::span<double> dest;
    } data[] = {{"Error reading angle data from ", whole(E.Angle)},
                {"Error reading frequency data from ", whole(E.Frequency)},
                {"Error reading wind speed data from ", whole(E.Wind_Speed)},
                {"Error reading emissivity data from ", whole(E.Emissivity)}};
    for (const auto& d : data) {
        // The record length follows from the allocated extents, 192 bytes for the emissivity array
        // in the example above.
        io = bfu::read_exact_record(units, fid, p, d.dest.size() * 8, detail);
        if (io != 0) return fail(std::string(d.what) + io_tail(name, io, detail), FAILURE);
        // Decodes big-endian doubles straight into the array storage in memory order.
        hesk::bin::BeCursor(p).get_array(d.dest);
    }

    // After a complete read, a failed close is only a warning and the data is kept.
    io = bfu::close_binary_file(units, fid);
    if (io != 0)
        Message_Handler::display_message(routine, "Error closing " + name + ". IOSTAT = " + hesk::fmt::I(io, 5) + suffix,
                                         WARNING, log);
    if (noisy) {
        std::string info;
        ed::info_emiscoeff(E, info);
        Message_Handler::display_message(routine, "FILE: " + name + "; " + info, INFORMATION, log);
    }
    return SUCCESS;
}

std::int32_t write_emiscoeff_binary(std::string_view Filename, const ed::EmisCoeff& E, const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Write_EmisCoeff_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = rtrim(Filename);
    // An unallocated, wrong-release or empty record fails before any file is opened.
    if (!ed::associated_emiscoeff(E)) {
        Message_Handler::display_message(routine, "Some or all INPUT EmisCoeff pointer members are NOT associated.",
                                         FAILURE, log);
        return FAILURE;
    }
    if (ed::check_emiscoeff_release(E, nullptr, log) != SUCCESS) {
        Message_Handler::display_message(routine, "EmisCoeff Release check failed.", FAILURE, log);
        return FAILURE;
    }
    if (E.n_Angles < 1 || E.n_Frequencies < 1 || E.n_Wind_Speeds < 1) {
        Message_Handler::display_message(routine, "One or more dimensions of EmisCoeff structure are < or = 0.",
                                         FAILURE, log);
        return FAILURE;
    }
    fu::Unit_Table units;
    std::int32_t fid = -1;
    if (bfu::open_binary_file(units, name, fid, 1, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    // All nine records are built before the first write, in the same order the reader expects
    // them.
    hesk::bin::BeRecordBuilder r[9];
    r[0].put<std::int32_t>(ed::SPECTRAL_EMISCOEFF_TYPE);
    r[1].put<std::int32_t>(E.Release).put<std::int32_t>(E.Version);
    r[2].put<std::int32_t>(E.n_Angles).put<std::int32_t>(E.n_Frequencies).put<std::int32_t>(E.n_Wind_Speeds);
    r[3].put<std::int32_t>(ed::N_EMISCOEFF_ITEMS);
    // The item types come from the definitions, so a written file passes the reader's type check.
    r[4].put_array(std::span<const std::int32_t>(ed::EMISCOEFF_DATA_TYPE));
    r[5].put_array(whole(E.Angle));
    r[6].put_array(whole(E.Frequency));
    r[7].put_array(whole(E.Wind_Speed));
    r[8].put_array(whole(E.Emissivity));
    constexpr std::string_view what[9] = {"Error writing EmisCoeff structure type to ",
                                          "Error writing EmisCoeff file Release/Version values to ",
                                          "Error writing data dimensions to ",
                                          "Error writing the number of data items to ",
                                          "Error writing the data item types to ",
                                          "Error writing angle data to ",
                                          "Error writing frequency data to ",
                                          "Error writing wind speed data to ",
                                          "Error writing emissivity data to "};
    for (int i = 0; i < 9; ++i) {
        const std::int32_t io = bfu::write_record(units, fid, r[i]);
        if (io != 0) {
            // On a write error the file is discarded rather than closed, so no partial file takes
            // the name.
            bfu::discard_binary_file(units, fid);
            Message_Handler::display_message(routine, std::string(what[i]) + io_tail(name, io), FAILURE, log);
            return FAILURE;
        }
    }
    // The file takes its name only at the close: a close that fails leaves no file.
    const std::int32_t io = bfu::close_binary_file(units, fid);
    if (io != 0) {
        Message_Handler::display_message(routine, "Error closing " + name + ". IOSTAT = " + hesk::fmt::I(io, 5),
                                         FAILURE, log);
        return FAILURE;
    }
    // Unlike the reader, the writer's informational message depends only on Quiet, not on process
    // IDs.
    if (Options.Quiet.value_or(0) != 1) {
        std::string info;
        ed::info_emiscoeff(E, info);
        Message_Handler::display_message(routine, "FILE: " + name + "; " + info, INFORMATION, log);
    }
    return SUCCESS;
}

// Opens the file, checks its type and returns its release, version and three dimensions. The item
// count, the item types and the release are not checked here.
std::int32_t inquire_emiscoeff_binary(std::string_view Filename, EmisCoeff_Inquiry& Out, std::string* RCS_Id,
                                      std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Inquire_EmisCoeff_Binary";
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    const std::string name = rtrim(Filename);
    fu::Unit_Table units;
    std::int32_t fid = -1;
    if (bfu::open_binary_file(units, name, fid, std::nullopt, std::nullopt, Message_Log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening EmisCoeff file " + name, FAILURE, Message_Log);
        return FAILURE;
    }
    auto fail = [&](const std::string& msg) {
        bfu::close_binary_file(units, fid);
        Message_Handler::display_message(routine, msg, FAILURE, Message_Log);
        return FAILURE;
    };
    // The inquiry takes what it needs from each record and skips the rest.
    std::int32_t type[1], rv[2], dims[3];
    // Each call fills the fixed array it is given: one value for the type, two for release and
    // version, three for the dimensions.
    std::int32_t io = bfu::read_int32_record(units, fid, type);
    if (io != 0) return fail("Error reading EmisCoeff file data type from " + io_tail(name, io));
    if (type[0] != ed::SPECTRAL_EMISCOEFF_TYPE) return fail("EmisCoeff file " + name + " not a Spectral file.");
    io = bfu::read_int32_record(units, fid, rv);
    if (io != 0) return fail("Error reading EmisCoeff file Release/Version values from " + io_tail(name, io));
    io = bfu::read_int32_record(units, fid, dims);
    if (io != 0) return fail("Error reading data dimensions from " + io_tail(name, io));
    io = bfu::close_binary_file(units, fid);
    if (io != 0)
        Message_Handler::display_message(routine, "Error closing " + name + ". IOSTAT = " + hesk::fmt::I(io, 5),
                                         WARNING, Message_Log);
    // Out is written only after every read has succeeded; on failure it keeps its previous
    // contents.
    Out.Release = rv[0];
    Out.Version = rv[1];
    Out.n_Angles = dims[0];
    Out.n_Frequencies = dims[1];
    Out.n_Wind_Speeds = dims[2];
    return SUCCESS;
}

}  // namespace EmisCoeff_Binary_IO
