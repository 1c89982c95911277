/*
 * Reads and writes the ODAS coefficient body as big-endian framed records and inquires a file's
 * header, leaving file-level handling to the shared Binary_File_Utility routines. The read checks
 * release and algorithm, then sizes each remaining record from the five counts and confirms it
 * fits the file before allocate_odas runs. It then reads records 5 to 9 into the new arrays and
 * checks the index tables last. The write builds all eight records in memory from an allocated,
 * valid record and hands them over together. Field order within each record is the same on both
 * paths, so a change to one must be made to the other.
 */
#include "srt/ODAS_Binary_IO.hpp"

#include <vector>

#include "srt/Message_Handler.hpp"

namespace ODAS_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace od = ODAS_Define;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Fixed width of the sensor id in record 5, shared by the read, the write and the inquiry.
constexpr std::size_t kIdLength = od::SENSOR_ID_LENGTH;

// What each body record holds, as the failure texts name it (records 2 to 9).
constexpr std::string_view kWhat[8] = {"Release/Version values", "Algorithm ID",           "dimension values",
                                       "sensor information",     "sensor channel data",    "absorber information",
                                       "order and index arrays", "regression coefficients"};

using bfu::whole;

// The record number maps into kWhat by subtracting 2; for example, record 5 gives "sensor
// information".
std::string io_text(int record, const std::string& name, std::int32_t io, const std::string& detail = {})
{
    return bfu::iostat_text("Error reading " + std::string(kWhat[record - 2]) + " from " + name, io, detail);
}

}  // namespace

std::int32_t read_odas_data(fu::Unit_Table& Units, std::string_view Filename, std::int32_t FileID, od::ODAS& O,
                            std::string_view Message_Suffix, std::optional<std::string_view> Message_Log)
{
    // Trailing blanks of Filename are dropped before it appears in any message.
    const std::string name = bfu::rtrim(Filename);
    // Every failure goes through fail. It passes fail_block_read a step that destroys O and the
    // text to add if that step reports failure, so no partly read record is kept.
    auto fail = [&](std::string msg) {
        return bfu::fail_block_read(
            Units, name, "Read_ODAS_Data", std::move(msg),
            [&] { return od::destroy_odas(O, std::nullopt, nullptr, Message_Log) == SUCCESS; },
            "; Error destroying ODAS structure during error cleanup.", Message_Suffix, Message_Log);
    };

    // The version is held aside and stored in O only once allocation has succeeded.
    std::int32_t version = 0;
    std::int32_t n[5] = {};
    // Reads records 2 to 4, running the release and algorithm checks on O along the way. A
    // non-empty result is the failure text.
    const std::string head = bfu::read_block_head(
        Units, FileID, name, "ODAS", O.Release, version,
        [&] { return od::checkrelease_odas(O, nullptr, Message_Log) == SUCCESS; },
        [&] { return od::checkalgorithm_odas(O, nullptr, Message_Log) == SUCCESS; }, n);
    if (!head.empty()) return fail(head);
    // The counts arrive in file order: n_Predictors, n_Absorbers, n_Channels, n_Alphas, n_Coeffs.
    const auto [n_pred, n_abs, n_chan, n_alph, n_coef] = n;
    std::vector<std::uint8_t> p;
    std::string detail;
    std::int32_t io = 0;

    // Each record the counts imply must fit the file before anything is allocated.
    std::uint64_t b6 = 0, b7 = 0, b7a = 0, b8 = 0, b9 = 0;
    std::string msg;
    // Sizing is skipped when any count is below 1; allocate_odas then refuses those dimensions and
    // the read fails before any further record.
    if (n_pred >= 1 && n_abs >= 1 && n_chan >= 1 && n_alph >= 1 && n_coef >= 1) {
        // Record 6 holds n_Channels 4-byte channels. Record 7 holds 8 bytes per absorber for
        // Absorber_ID and Max_Order, plus n_Alphas x n_Absorbers doubles. Record 9 holds n_Coeffs
        // doubles.
        const bool ok6 = bfu::array_bytes(4, {n_chan}, b6) && bfu::record_fits(Units, FileID, b6);
        const bool ok7 = bfu::array_bytes(8, {n_abs}, b7) && bfu::array_bytes(8, {n_alph, n_abs}, b7a) &&
                         bfu::add_bytes(b7, b7a, b7) && bfu::record_fits(Units, FileID, b7);
        // Record 8 has n_Predictors + 3 four-byte values per absorber and channel: one Order,
        // n_Predictors + 1 Pre_Index entries and one Pos_Index. With 6 predictors, 3 absorbers and
        // 2 channels that is 4 x 3 x 2 x 9 = 216 bytes.
        const bool ok8 = bfu::array_bytes(4, {n_abs, n_chan, static_cast<std::int64_t>(n_pred) + 3}, b8) &&
                         bfu::record_fits(Units, FileID, b8);
        const bool ok9 = bfu::array_bytes(8, {n_coef}, b9) && bfu::record_fits(Units, FileID, b9);
        // Only the first record that does not fit is reported, naming the count that drives its
        // size. Record 5 has a fixed size and is not checked here.
        if (!ok6)
            msg = bfu::count_message(name, 4, "n_Channels", n_chan, "implies more data than the file holds");
        else if (!ok7)
            msg = bfu::count_message(name, 4, "n_Alphas", n_alph, "implies more data than the file holds");
        else if (!ok8)
            msg = bfu::count_message(name, 4, "n_Predictors", n_pred, "implies more data than the file holds");
        else if (!ok9)
            msg = bfu::count_message(name, 4, "n_Coeffs", n_coef, "implies more data than the file holds");
        if (!msg.empty()) return fail(msg);
    }
    // allocate_odas releases any earlier arrays of O first, and it rejects non-positive counts
    // that skipped the sizing above.
    if (od::allocate_odas(n_pred, n_abs, n_chan, n_alph, n_coef, O, nullptr, Message_Log) != SUCCESS)
        return fail("ODAS allocation failed");
    O.Version = version;

    // Record 5 is the fixed-width id followed by three 4-byte integers, read in the order assigned
    // below.
    io = bfu::read_exact_record(Units, FileID, p, kIdLength + 12, detail);
    if (io != 0) return fail(io_text(5, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        O.Sensor_Id = bfu::get_sensor_id(c, kIdLength);
        c.get(O.WMO_Satellite_ID);
        c.get(O.WMO_Sensor_ID);
        c.get(O.Sensor_Type);
    }
    // The sizes computed before allocation serve here as the exact lengths the records must have.
    io = bfu::read_exact_record(Units, FileID, p, b6, detail);
    if (io != 0) return fail(io_text(6, name, io, detail));
    hesk::bin::BeCursor(p).get_array(whole(O.Sensor_Channel));
    io = bfu::read_exact_record(Units, FileID, p, b7, detail);
    if (io != 0) return fail(io_text(7, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.Absorber_ID));
        c.get_array(whole(O.Max_Order));
        // Within record 7 all Absorber_IDs come before all Max_Orders, then Alpha; write_odas_data
        // keeps the same order.
        c.get_array(whole(O.Alpha));
    }
    io = bfu::read_exact_record(Units, FileID, p, b8, detail);
    if (io != 0) return fail(io_text(8, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.Order));
        c.get_array(whole(O.Pre_Index));
        c.get_array(whole(O.Pos_Index));
    }
    io = bfu::read_exact_record(Units, FileID, p, b9, detail);
    if (io != 0) return fail(io_text(9, name, io, detail));
    hesk::bin::BeCursor(p).get_array(whole(O.C));

    // Checked last because it needs the complete arrays. A fault still destroys O through fail, so
    // no record whose indices leave C or Pre_Index is returned.
    const std::string fault = od::odas_index_fault(O);
    if (!fault.empty()) return fail("Invalid ODAS index data in " + name + ": " + fault);
    return SUCCESS;
}

std::int32_t read_odas_binary(fu::Unit_Table& Units, std::string_view Filename, od::ODAS& O,
                              const bfu::IO_Options& Options)
{
    // The body lambda and the info_odas text callback are what read_block_file receives; it
    // applies Options itself.
    return bfu::read_block_file(
        Units, Filename, Options, "Read_ODAS_Binary", MODULE_VERSION_ID,
        [&](fu::Unit_Table& u, std::string_view name, std::int32_t fid, std::string_view suffix,
            std::optional<std::string_view> log) { return read_odas_data(u, name, fid, O, suffix, log); },
        [&](std::string& info) { od::info_odas(O, info); });
}

std::int32_t read_odas_binary(std::string_view Filename, od::ODAS& O, const bfu::IO_Options& Options)
{
    // A fresh unit table lives for this one call, for callers that keep none.
    fu::Unit_Table units;
    return read_odas_binary(units, Filename, O, Options);
}

std::int32_t write_odas_data(fu::Unit_Table& Units, std::string_view Filename, std::int32_t FileID, const od::ODAS& O,
                             std::optional<std::string_view> Message_Log)
{
    const std::string name = bfu::rtrim(Filename);
    auto fail = [&](const std::string& msg) {
        return bfu::fail_block_write(Units, name, "Write_ODAS_Data", msg, Message_Log);
    };
    // Nothing is written unless every array is allocated, release and algorithm pass, and every
    // count is at least 1; the refusal text then goes to fail.
    const std::string refusal = bfu::block_write_refusal(
        "ODAS", od::associated_odas(O), [&] { return od::checkrelease_odas(O, nullptr, Message_Log) == SUCCESS; },
        [&] { return od::checkalgorithm_odas(O, nullptr, Message_Log) == SUCCESS; },
        O.n_Predictors >= 1 && O.n_Absorbers >= 1 && O.n_Channels >= 1 && O.n_Alphas >= 1 && O.n_Coeffs >= 1,
        "One or more dimensions of ODAS structure are < or = 0.");
    if (!refusal.empty()) return fail(refusal);

    // r[i] is record i + 2, so the failed index from write_records maps straight into kWhat; for
    // example, r[3] is record 5, "sensor information".
    hesk::bin::BeRecordBuilder r[8];
    r[0].put<std::int32_t>(O.Release).put<std::int32_t>(O.Version);
    r[1].put<std::int32_t>(O.Algorithm);
    r[2].put<std::int32_t>(O.n_Predictors)
        .put<std::int32_t>(O.n_Absorbers)
        .put<std::int32_t>(O.n_Channels)
        .put<std::int32_t>(O.n_Alphas)
        .put<std::int32_t>(O.n_Coeffs);
    // The id goes out at the fixed width kIdLength, matching the kIdLength + 12 bytes the reader
    // requires for this record.
    r[3].put_text(O.Sensor_Id, kIdLength)
        .put<std::int32_t>(O.WMO_Satellite_ID)
        .put<std::int32_t>(O.WMO_Sensor_ID)
        .put<std::int32_t>(O.Sensor_Type);
    r[4].put_array(whole(O.Sensor_Channel));
    r[5].put_array(whole(O.Absorber_ID)).put_array(whole(O.Max_Order)).put_array(whole(O.Alpha));
    r[6].put_array(whole(O.Order)).put_array(whole(O.Pre_Index)).put_array(whole(O.Pos_Index));
    r[7].put_array(whole(O.C));
    std::size_t failed = 0;
    const std::int32_t io = bfu::write_records(Units, FileID, r, failed);
    if (io != 0) return fail(bfu::iostat_text("Error writing " + std::string(kWhat[failed]) + " to " + name, io));
    return SUCCESS;
}

std::int32_t write_odas_binary(fu::Unit_Table& Units, std::string_view Filename, const od::ODAS& O,
                               const bfu::IO_Options& Options)
{
    return bfu::write_block_file(
        Units, Filename, Options, "Write_ODAS_Binary", MODULE_VERSION_ID,
        [&](fu::Unit_Table& u, std::string_view name, std::int32_t fid, std::optional<std::string_view> log) {
            return write_odas_data(u, name, fid, O, log);
        },
        [&](std::string& info) { od::info_odas(O, info); });
}

std::int32_t write_odas_binary(std::string_view Filename, const od::ODAS& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return write_odas_binary(units, Filename, O, Options);
}

std::int32_t inquire_odas_binary(std::string_view Filename, ODAS_Inquiry& Out, std::string* RCS_Id,
                                 std::optional<std::string_view> Message_Log)
{
    // RCS_Id is set even when the inquiry then fails.
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    std::int32_t dims[5];
    bfu::Block_Inquiry got;
    // dims receives the counts in file order and is unpacked below in that order. Out is assigned
    // only after success, so a failed inquiry leaves it as it was.
    if (bfu::inquire_block_file(Filename, "Inquire_ODAS_Binary", "ODAS", dims, {}, kIdLength, got, Message_Log) !=
        SUCCESS)
        return FAILURE;
    Out = ODAS_Inquiry{dims[0],          dims[1],       dims[2],
                       dims[3],          dims[4],       got.Release,
                       got.Version,      got.Sensor_Id, got.WMO_Satellite_ID,
                       got.WMO_Sensor_ID};
    return SUCCESS;
}

}  // namespace ODAS_Binary_IO
