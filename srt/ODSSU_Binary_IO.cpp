/*
 * Reads and writes the SSU coefficient record as one framed file: four small header records, one
 * record of the cell-pressure and time tables, then one coefficient body per cell pressure,
 * handled by the absorber-space or pressure-space body reader or writer according to subAlgorithm.
 * The reader checks each count against the bytes left in the file before allocating. It validates
 * the tables and then each set as soon as it is read, and copies the sensor identity from set 1 at
 * the end. Every read failure after the open goes through one lambda, and the writer builds the
 * five header records in memory before the bodies.
 */
#include "srt/ODSSU_Binary_IO.hpp"

#include <array>
#include <string>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/ODPS_Binary_IO.hpp"

namespace ODSSU_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace sd = ODSSU_Define;
using bfu::whole;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

constexpr std::string_view kReadRoutine = "Read_ODSSU_Binary";
constexpr std::string_view kWriteRoutine = "Write_ODSSU_Binary";

// What records 2 to 6 hold, as the failure texts name them.
constexpr std::string_view kReadWhat[5] = {"Release/Version values", "Algorithm ID", "subAlgorithm ID",
                                           "dimension values", "cell pressure and time data"};
// Indexed from 0 by the position write_records reports for the failed record, so entry 0 names
// record 2.
constexpr std::string_view kWriteWhat[5] = {"Release/Version values", "Algorithm ID", "Algorithm ID",
                                            "dimension values for ODSSU", "cell pressure and time data"};

// Maps a record number onto kReadWhat[record - 2]; callers pass only 2 to 6, e.g. record 5 gives
// "dimension values".
std::string read_text(int record, const std::string& name, std::int32_t io, const std::string& detail = {})
{
    return bfu::iostat_text("Error reading " + std::string(kReadWhat[record - 2]) + " from " + name, io, detail);
}

// Reals in the fault texts are written as ES13.6, so a table value is reported to seven
// significant digits.
std::string real_text(double v) { return hesk::fmt::ES(v, 13, 6); }

// Releases everything a read allocated, whatever was complete: the sets read so far, the
// arrays and the set array; the identity is cleared and the counts other than
// n_Absorbers return to 0, as destroy_odssu leaves a record.
void release_after_failure(sd::ODSSU& O)
{
    // Both set arrays are walked because only the one of the record's subAlgorithm was allocated;
    // each set is destroyed before the array holding it is freed.
    for (std::int64_t i = 1; i <= O.ODAS_Sets.size(); ++i) ODAS_Define::destroy_odas(O.ODAS_Sets(i));
    for (std::int64_t i = 1; i <= O.ODPS_Sets.size(); ++i) ODPS_Define::destroy_odps(O.ODPS_Sets(i));
    O.ODAS_Sets.deallocate();
    O.ODPS_Sets.deallocate();
    O.Sensor_Channel.deallocate();
    O.Absorber_ID.deallocate();
    O.TC_CellPressure.deallocate();
    O.Ref_Time.deallocate();
    O.Ref_CellPressure.deallocate();
    // clear_odssu resets Release, Version, Algorithm, subAlgorithm and the sensor fields but
    // leaves the counts, which are zeroed by hand below.
    sd::clear_odssu(O);
    O.n_Channels = 0;
    O.n_TC_CellPressures = 0;
    O.n_Ref_CellPressures = 0;
    // n_Allocates is set to 0 rather than counted down.
    O.n_Allocates = 0;
}

// Why the interpolation tables of record 6 cannot be used, or nothing.
std::string table_fault(const sd::ODSSU& O, const std::string& name)
{
    const std::string where = "Record 6 of " + name + ": ";
    // Ref_Time must rise strictly; the negated comparison also refuses a NaN, since every
    // comparison with NaN is false. With one reference time the loop does not run.
    for (std::int32_t t = 2; t <= O.n_Ref_CellPressures; ++t)
        if (!(O.Ref_Time(t) > O.Ref_Time(t - 1)))
            return where + "Ref_Time(" + std::to_string(t) + ") = " + real_text(O.Ref_Time(t)) +
                   " is not above Ref_Time(" + std::to_string(t - 1) + ") = " + real_text(O.Ref_Time(t - 1)) + ".";
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) {
        // The direction of a channel is fixed by sets 1 and 2 (n_TC_CellPressures is at least 2 by
        // now); equal first values give rising = false and then fail at i = 2. E.g. 800, 600, 650
        // is refused at set 3.
        const bool rising = O.TC_CellPressure(2, l) > O.TC_CellPressure(1, l);
        for (std::int32_t i = 2; i <= O.n_TC_CellPressures; ++i) {
            const double a = O.TC_CellPressure(i - 1, l), b = O.TC_CellPressure(i, l);
            // A NaN pressure fails either comparison, so it is refused whichever direction the
            // channel has.
            if (!(rising ? b > a : b < a))
                return where + "TC_CellPressure of channel " + std::to_string(l) + " is not strictly monotonic: set " +
                       std::to_string(i - 1) + " has " + real_text(a) + ", set " + std::to_string(i) + " has " +
                       real_text(b) + ".";
        }
    }
    return {};
}

// Fault text for a count of set i that differs from the header's value want.
std::string set_count_fault(const std::string& name, std::int64_t i, std::string_view what, std::int64_t got,
                            std::int64_t want)
{
    return "Set " + std::to_string(i) + " of " + name + ": " + std::string(what) + " = " + std::to_string(got) +
           " differs from the header's " + std::to_string(want) + ".";
}

// Why set i cannot serve with the record's header and set 1, or nothing.
std::string odas_set_fault(const sd::ODSSU& O, std::int64_t i, const std::string& name)
{
    // Absorber-space sets are evaluated with predictors from set 1, so besides the header counts
    // each absorber's Max_Order must not exceed SSU_ODAS_ORDER.
    const auto& s = O.ODAS_Sets(i);
    if (s.n_Channels != O.n_Channels) return set_count_fault(name, i, "n_Channels", s.n_Channels, O.n_Channels);
    if (s.n_Absorbers != O.n_Absorbers) return set_count_fault(name, i, "n_Absorbers", s.n_Absorbers, O.n_Absorbers);
    for (std::int32_t j = 1; j <= s.n_Absorbers; ++j)
        if (s.Max_Order(j) > sd::SSU_ODAS_ORDER)
            return "Set " + std::to_string(i) + " of " + name + ": Max_Order(" + std::to_string(j) + ") = " +
                   std::to_string(s.Max_Order(j)) + " is above " + std::to_string(sd::SSU_ODAS_ORDER) + ".";
    return {};
}

std::string odps_set_fault(const sd::ODSSU& O, std::int64_t i, const std::string& name)
{
    const auto& s = O.ODPS_Sets(i);
    const auto& first = O.ODPS_Sets(1);
    if (s.n_Channels != O.n_Channels) return set_count_fault(name, i, "n_Channels", s.n_Channels, O.n_Channels);
    if (s.n_Absorbers != O.n_Absorbers) return set_count_fault(name, i, "n_Absorbers", s.n_Absorbers, O.n_Absorbers);
    auto differs = [&](std::string_view what, std::int64_t got, std::int64_t want) {
        return "Set " + std::to_string(i) + " of " + name + ": " + std::string(what) + " = " + std::to_string(got) +
               " differs from set 1's " + std::to_string(want) + ".";
    };
    // For i = 1 these comparisons with set 1 hold trivially, so set 1 is checked against the
    // header counts only.
    if (s.n_Layers != first.n_Layers) return differs("n_Layers", s.n_Layers, first.n_Layers);
    if (s.Group_Index != first.Group_Index) return differs("Group_Index", s.Group_Index, first.Group_Index);
    // Only the presence of OPTRAN data must agree: two sets with different positive n_OCoeffs
    // pass.
    if ((s.n_OCoeffs > 0) != (first.n_OCoeffs > 0)) return differs("n_OCoeffs", s.n_OCoeffs, first.n_OCoeffs);
    return {};
}

// Serves either set type, as both carry the same sensor fields; the header has no sensor record,
// so the record's channel list, absorber ids and sensor identity come from set 1 alone.
template <typename Set>
void copy_sensor_fields(const Set& first, sd::ODSSU& O)
{
    for (std::int32_t l = 1; l <= O.n_Channels; ++l) O.Sensor_Channel(l) = first.Sensor_Channel(l);
    for (std::int32_t j = 1; j <= O.n_Absorbers; ++j) O.Absorber_ID(j) = first.Absorber_ID(j);
    O.Sensor_Id = first.Sensor_Id;
    O.WMO_Satellite_ID = first.WMO_Satellite_ID;
    O.WMO_Sensor_ID = first.WMO_Sensor_ID;
    O.Sensor_Type = first.Sensor_Type;
}

}  // namespace

std::int32_t read_odssu_binary(fu::Unit_Table& Units, std::string_view Filename, sd::ODSSU& O,
                               const bfu::IO_Options& Options)
{
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = bfu::rtrim(Filename);
    if (!fu::file_name_exists(name)) {
        Message_Handler::display_message(kReadRoutine, "File " + name + " not found.", FAILURE, log);
        return FAILURE;
    }
    const bool noisy = bfu::announces(Options);
    const std::string suffix = bfu::process_suffix(Options);
    std::int32_t fid = -1;
    if (bfu::open_binary_file(Units, name, fid, std::nullopt, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(kReadRoutine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }

    // Set only once allocate_odssu succeeds; before that a failure leaves Release and subAlgorithm
    // as read and touches nothing else in O.
    bool allocated = false;
    // The file is closed first (close_after_failure may add to the text), then the allocation is
    // released if there is one, then a single FAILURE message with the process suffix is shown.
    auto fail = [&](std::string msg) {
        msg += bfu::close_after_failure(Units, name);
        if (allocated) release_after_failure(O);
        Message_Handler::display_message(kReadRoutine, bfu::rtrim(msg) + bfu::rtrim(suffix), FAILURE, log);
        return FAILURE;
    };

    std::string detail;
    // Version is held here until the allocation has succeeded, so a failure before it does not
    // leave the file's Version in O.
    std::int32_t version = 0;
    std::int32_t io = bfu::read_release_version(Units, fid, O.Release, version, detail);
    if (io != 0) return fail(read_text(2, name, io, detail));
    if (sd::checkrelease_odssu(O, nullptr, log) != SUCCESS) return fail("ODSSU Release check failed for " + name);

    std::array<std::int32_t, 1> algorithm{};
    if ((io = bfu::read_int32_record(Units, fid, algorithm)) != 0) return fail(read_text(3, name, io));
    if (sd::checkalgorithm_odssu(O, nullptr, log) != SUCCESS) return fail("ODSSU Algorithm check failed for " + name);

    // subAlgorithm goes straight into O before the allocation, because allocate_odssu chooses from
    // it which set array to create.
    if ((io = bfu::read_int32_record(Units, fid, std::span<std::int32_t>(&O.subAlgorithm, 1))) != 0)
        return fail(read_text(4, name, io));
    if (O.subAlgorithm != sd::ODAS_SUBALGORITHM && O.subAlgorithm != sd::ODPS_SUBALGORITHM)
        return fail(bfu::count_message(name, 4, "subAlgorithm", O.subAlgorithm, "is neither 1 (ODAS) nor 2 (ODPS)"));

    std::array<std::int32_t, 4> n{};
    if ((io = bfu::read_int32_record(Units, fid, n)) != 0) return fail(read_text(5, name, io));
    const auto [n_chan, n_abs, n_tc, n_ref] = n;
    // n_Absorbers is not checked here; allocate_odssu refuses a count below 1.
    if (n_chan < 1 || n_tc < 1 || n_ref < 1)
        return fail("One or more dimensions of the cell pressure arrays are < or = 0.");
    // The absorption interpolates between two sets, so a single cell pressure is refused even
    // though it passed the check above.
    if (n_tc < 2)
        return fail(bfu::count_message(name, 5, "n_TC_CellPressures", n_tc,
                                       "is below 2: no two sets to interpolate between"));
    // Record 6 must fit the file before anything is allocated for it.
    std::uint64_t b6 = 0, a = 0, b = 0;
    // Record 6 holds n_tc x n_chan pressures, n_ref times and n_ref x n_chan reference pressures,
    // 8 bytes each: e.g. n_tc = 3, n_chan = 8, n_ref = 5 gives 8 x 24 + 8 x 5 x 9 = 552 bytes. A
    // false from the byte arithmetic refuses the counts just as a size the file cannot hold does.
    const bool sized = bfu::array_bytes(8, {n_tc, n_chan}, a) &&
                       bfu::array_bytes(8, {n_ref, static_cast<std::int64_t>(n_chan) + 1}, b) &&
                       bfu::add_bytes(a, b, b6);
    if (!sized || !bfu::record_fits(Units, fid, b6))
        return fail(bfu::count_message(name, 5, "n_TC_CellPressures", n_tc,
                                       "with n_Ref_CellPressures = " + std::to_string(n_ref) + " and n_Channels = " +
                                           std::to_string(n_chan) + " implies more data than the file holds"));
    // Every set that follows lists the absorbers again (at least 4 bytes each), so the
    // file bounds n_Absorbers before the absorber list is allocated for it.
    std::uint64_t lists = 0;
    // Continuing the example, n_abs = 2 adds 4 x 2 x 3 = 24 bytes, so at least 576 bytes must
    // remain for the counts to be accepted.
    if (n_abs > 0 && (!bfu::array_bytes(4, {n_abs, n_tc}, lists) || !bfu::add_bytes(lists, b6, lists) ||
                      !bfu::record_fits(Units, fid, lists)))
        return fail(bfu::count_message(name, 5, "n_Absorbers", n_abs,
                                       "with n_TC_CellPressures = " + std::to_string(n_tc) +
                                           " implies more data than the file holds"));
    // Sizes the five arrays and, by O.subAlgorithm, either ODAS_Sets or ODPS_Sets with n_tc
    // entries.
    if (sd::allocate_odssu(n_abs, n_chan, n_tc, n_ref, O, nullptr, log) != SUCCESS)
        return fail("Error allocating memory for the ODSSU structure");
    allocated = true;
    O.Version = version;

    std::vector<std::uint8_t> p;
    // Reads exactly b6 bytes; the three tables are then decoded in the same order the writer puts
    // them in record 6.
    if ((io = bfu::read_exact_record(Units, fid, p, b6, detail)) != 0) return fail(read_text(6, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.TC_CellPressure));
        c.get_array(whole(O.Ref_Time));
        c.get_array(whole(O.Ref_CellPressure));
    }
    // The tables are checked before any set is read, so a bad table fails without reading the
    // bodies.
    if (const std::string fault = table_fault(O, name); !fault.empty()) return fail(fault);

    // Each body is checked right after it is read, so a set of the wrong shape stops the read
    // before the next body.
    for (std::int64_t i = 1; i <= n_tc; ++i) {
        std::string fault;
        if (O.subAlgorithm == sd::ODAS_SUBALGORITHM) {
            if (ODAS_Binary_IO::read_odas_data(Units, name, fid, O.ODAS_Sets(i), suffix, log) != SUCCESS)
                return fail("Error reading data from " + name);
            fault = odas_set_fault(O, i, name);
        } else {
            if (ODPS_Binary_IO::read_odps_data(Units, name, fid, O.ODPS_Sets(i), suffix, log) != SUCCESS)
                return fail("Error reading data from " + name);
            fault = odps_set_fault(O, i, name);
        }
        if (!fault.empty()) return fail(fault);
    }
    // The sensor fields are taken from set 1 only after every set has been read and has passed its
    // check.
    if (O.subAlgorithm == sd::ODAS_SUBALGORITHM)
        copy_sensor_fields(O.ODAS_Sets(1), O);
    else
        copy_sensor_fields(O.ODPS_Sets(1), O);

    // The read returns SUCCESS whatever this close reports; a failed close is shown only as a
    // WARNING.
    bfu::close_after_success(Units, fid, kReadRoutine, "Error closing " + name + " after read",
                             Message_Handler::WARNING, log, suffix);
    if (noisy) {
        std::string info;
        sd::info_odssu(O, info);
        bfu::file_information(kReadRoutine, name, info, log);
    }
    return SUCCESS;
}

// Same read with a unit table that lives only for this call.
std::int32_t read_odssu_binary(std::string_view Filename, sd::ODSSU& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return read_odssu_binary(units, Filename, O, Options);
}

std::int32_t write_odssu_binary(fu::Unit_Table& Units, std::string_view Filename, const sd::ODSSU& O,
                                const bfu::IO_Options& Options)
{
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = bfu::rtrim(Filename);
    // Every refusal of the writer is reported through fail_block_write under kWriteRoutine.
    auto fail = [&](const std::string& msg) { return bfu::fail_block_write(Units, name, kWriteRoutine, msg, log); };

    // Unlike the reader, the writer also refuses n_Absorbers below 1, and all of these checks come
    // before any file is opened.
    if (O.n_TC_CellPressures < 1 || O.n_Ref_CellPressures < 1 || O.n_Channels < 1 || O.n_Absorbers < 1)
        return fail("One or more dimensions in ODSSU are < or = 0.");
    if (O.subAlgorithm != sd::ODAS_SUBALGORITHM && O.subAlgorithm != sd::ODPS_SUBALGORITHM)
        return fail("ODSSU subAlgorithm = " + std::to_string(O.subAlgorithm) + " is neither 1 (ODAS) nor 2 (ODPS).");
    // Records are written from the arrays as they are: they must exist with the counts.
    const bool shaped = sd::associated_odssu(O) && O.TC_CellPressure.size(1) == O.n_TC_CellPressures &&
                        O.TC_CellPressure.size(2) == O.n_Channels && O.Ref_Time.size() == O.n_Ref_CellPressures &&
                        O.Ref_CellPressure.size(1) == O.n_Ref_CellPressures &&
                        O.Ref_CellPressure.size(2) == O.n_Channels &&
                        (O.subAlgorithm == sd::ODAS_SUBALGORITHM ? O.ODAS_Sets.size() : O.ODPS_Sets.size()) ==
                            O.n_TC_CellPressures;
    // shaped needs all five arrays and each set of the record's sub-algorithm to exist
    // (associated_odssu in all-mode), with every table and the set array matching the counts.
    if (!shaped) return fail("Some or all INPUT ODSSU pointer members are NOT associated or not of its dimensions.");

    std::int32_t fid = -1;
    if (bfu::open_binary_file(Units, name, fid, 1, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(kWriteRoutine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    // r[0] to r[4] are records 2 to 6; write_records writes them in order and sets failed to the
    // index of the one that fails, which selects the text in kWriteWhat.
    hesk::bin::BeRecordBuilder r[5];
    r[0].put<std::int32_t>(O.Release).put<std::int32_t>(O.Version);
    r[1].put<std::int32_t>(O.Algorithm);
    r[2].put<std::int32_t>(O.subAlgorithm);
    r[3].put<std::int32_t>(O.n_Channels)
        .put<std::int32_t>(O.n_Absorbers)
        .put<std::int32_t>(O.n_TC_CellPressures)
        .put<std::int32_t>(O.n_Ref_CellPressures);
    // TC_CellPressure, Ref_Time, Ref_CellPressure: the order in which the reader decodes record 6.
    r[4].put_array(whole(O.TC_CellPressure)).put_array(whole(O.Ref_Time)).put_array(whole(O.Ref_CellPressure));
    std::size_t failed = 0;
    const std::int32_t io = bfu::write_records(Units, fid, r, failed);
    if (io != 0)
        return fail(bfu::iostat_text("Error writing " + std::string(kWriteWhat[failed]) + " to " + name, io));

    // Bodies follow in set order, set 1 first, each through the writer of the record's
    // sub-algorithm.
    for (std::int64_t i = 1; i <= O.n_TC_CellPressures; ++i) {
        const std::int32_t st = O.subAlgorithm == sd::ODAS_SUBALGORITHM
                                    ? ODAS_Binary_IO::write_odas_data(Units, name, fid, O.ODAS_Sets(i), log)
                                    : ODPS_Binary_IO::write_odps_data(Units, name, fid, O.ODPS_Sets(i), log);
        if (st != SUCCESS) {
            // The body writer has discarded what was written.
            Message_Handler::display_message(kWriteRoutine, "Error writing data to " + name, FAILURE, log);
            return FAILURE;
        }
    }
    // The file takes its name only at the close: a close that fails leaves none.
    if (bfu::close_after_success(Units, fid, kWriteRoutine, "Error closing " + name + " after write", FAILURE, log) !=
        0)
        return FAILURE;
    // The file information is reported unless Quiet is exactly 1.
    if (Options.Quiet.value_or(0) != 1) {
        std::string info;
        sd::info_odssu(O, info);
        bfu::file_information(kWriteRoutine, name, info, log);
    }
    return SUCCESS;
}

// Same write with a unit table that lives only for this call.
std::int32_t write_odssu_binary(std::string_view Filename, const sd::ODSSU& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return write_odssu_binary(units, Filename, O, Options);
}

}  // namespace ODSSU_Binary_IO
