/*
 * Reads, writes and inquires the binary file form of an ODPS coefficient set as a sequence of
 * big-endian records numbered 2 to 13. read_block_head supplies release, version and the seven
 * counts. The reader then checks that each later record the counts imply fits in the file,
 * allocates, and reads the group index, sensor information, id arrays, reference profiles,
 * predictor counts and positions, coefficients and, when n_OCoeffs is positive, the OPTRAN record.
 * Each read failure goes through one helper that is given a callback that destroys the set. The
 * writer builds all records in memory before writing any of them.
 */
#include "srt/ODPS_Binary_IO.hpp"

#include <vector>

#include "srt/Message_Handler.hpp"

namespace ODPS_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace pd = ODPS_Define;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Fixed length of the sensor id text in record 6.
constexpr std::size_t kIdLength = pd::SENSOR_ID_LENGTH;

// The failure texts of records 2 to 13, completed by the file name and the status.
constexpr std::string_view kReadWhat[12] = {
    "Error reading Release/Version values from ",    "Error reading Algorithm ID from ",
    "Error reading dimension values from ",          "Error reading Group ID from ",
    "Error reading sensor information from ",        "Error reading sensor channel data from ",
    "Error reading tansmittance component ID from ", "Error reading absorber ID from ",
    "Error reading reference profiles from ",        "Error reading n_Predictors and Pos_Index data from ",
    "Error reading regression coefficients from ",   "Error reading ODPS OPTRAN data to "};
// Entry i belongs to builder r[i] in write_odps_data, which holds record i+2.
constexpr std::string_view kWriteWhat[12] = {"Error writing Release/Version values to ",
                                             "Error writing Algorithm ID to ",
                                             "Error writing dimension values to ",
                                             "Error writing Group ID to ",
                                             "Error writing sensor information to ",
                                             "Error writing sensor channel data to ",
                                             "Error writing component ID to ",
                                             "Error writing absorber ID to ",
                                             "Error writing reference profile data to ",
                                             "Error writing n_Predictors and Pos_Index data to ",
                                             "Error writing regression coefficients to ",
                                             "Error writing ODPS OPTRAN data to "};

using bfu::whole;

// Completes a record's read text (record 2 to 13) with the file name, the status code and any
// detail.
std::string io_text(int record, const std::string& name, std::int32_t io, const std::string& detail = {})
{
    return bfu::iostat_text(std::string(kReadWhat[record - 2]) + name, io, detail);
}

// Payload sizes of records 7 to 13 that the counts of record 4 imply; false when one
// overflows.
struct BlockSizes {
    std::uint64_t r[14] = {};
};
// n holds the record-4 counts in file order: layers, components, absorbers, channels,
// coefficients, OP index count and OPTRAN coefficients. Record 10 is 3nL+1 doubles plus three
// nL-by-nA double arrays; e.g. nL = 100 and nA = 2 give 2408 + 4800 = 7208 bytes. Record 11 is two
// 4-byte integers per component and channel, and record 12 is 4 bytes per coefficient.
bool block_sizes(const std::int32_t n[7], BlockSizes& s)
{
    const std::int64_t nL = n[0], nC = n[1], nA = n[2], nCh = n[3], nCo = n[4], nOC = n[6];
    std::uint64_t a = 0, b = 0, c = 0;
    bool ok = bfu::array_bytes(4, {nCh}, s.r[7]) && bfu::array_bytes(4, {nC}, s.r[8]) &&
              bfu::array_bytes(4, {nA}, s.r[9]) && bfu::array_bytes(8, {3 * nL + 1}, a) &&
              bfu::array_bytes(24, {nL, nA}, b) && bfu::add_bytes(a, b, s.r[10]) &&
              bfu::array_bytes(8, {nC, nCh}, s.r[11]) && bfu::array_bytes(4, {nCo > 0 ? nCo : 0}, s.r[12]);
    // Per channel the OPTRAN record holds 3 + N_OPINDEX + 1 integers, plus 8 bytes per OPTRAN
    // coefficient, three doubles and one integer; with no OPTRAN coefficients r[13] stays zero.
    if (ok && nOC > 0)
        ok = bfu::array_bytes(4 * (3 + pd::N_OPINDEX + 1), {nCh}, a) && bfu::array_bytes(8, {nOC}, c) &&
             bfu::add_bytes(a, c, b) && bfu::add_bytes(b, 3 * 8 + 4, s.r[13]);
    return ok;
}

}  // namespace

std::int32_t read_odps_data(fu::Unit_Table& Units, std::string_view Filename, std::int32_t FileID, pd::ODPS& O,
                            std::string_view Message_Suffix, std::optional<std::string_view> Message_Log)
{
    const std::string name = bfu::rtrim(Filename);
    // Every failure passes through here, with a cleanup callback that destroys O and the text to
    // append if that destroy fails.
    auto fail = [&](std::string msg) {
        return bfu::fail_block_read(
            Units, name, "Read_ODPS_Data", std::move(msg),
            [&] { return pd::destroy_odps(O, std::nullopt, nullptr, Message_Log) == SUCCESS; },
            "; Error destroying ODPS structure during error cleanup.", Message_Suffix, Message_Log);
    };

    std::int32_t version = 0;
    std::int32_t n[7] = {};
    const std::string head = bfu::read_block_head(
        Units, FileID, name, "ODPS", O.Release, version,
        [&] { return pd::checkrelease_odps(O, nullptr, Message_Log) == SUCCESS; },
        [&] { return pd::checkalgorithm_odps(O, nullptr, Message_Log) == SUCCESS; }, n);
    // A non-empty text from the head read is itself the failure message.
    if (!head.empty()) return fail(head);
    const std::int32_t n_coef = n[4], n_ocoef = n[6];
    std::vector<std::uint8_t> p;
    std::string detail;
    std::int32_t io = 0;

    // Each record the counts imply must fit the file before anything is allocated.
    BlockSizes sz;
    // The fit check runs only when the first four counts are at least 1 and n_Coeffs is at least
    // 0.
    if (n[0] >= 1 && n[1] >= 1 && n[2] >= 1 && n[3] >= 1 && n_coef >= 0) {
        constexpr std::string_view names[7] = {"n_Layers", "n_Components", "n_Absorbers", "n_Channels",
                                               "n_Coeffs", "n_OPIndex",    "n_OCoeffs"};
        // The count that sizes each of records 7 to 13 (record 11 also grows with n_Channels).
        constexpr int count_of[14] = {0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 0, 1, 4, 6};
        const bool sized = block_sizes(n, sz);
        // An overflowing size blames n_Layers (index 0). Otherwise the records are tried in order,
        // and the first that does not fit names its count.
        int bad = sized ? -1 : 0;
        for (int r = 7; sized && bad < 0 && r <= 13; ++r)
            if (!bfu::record_fits(Units, FileID, sz.r[r])) bad = count_of[r];
        if (bad >= 0)
            return fail(bfu::count_message(name, 4, names[bad], n[bad], "implies more data than the file holds"));
    }
    if (pd::allocate_odps(n[0], n[1], n[2], n[3], n_coef, O, nullptr, Message_Log) != SUCCESS)
        return fail("ODPS allocation failed");
    O.Version = version;

    io = bfu::read_exact_record(Units, FileID, p, 4, detail);
    if (io != 0) return fail(io_text(5, name, io, detail));
    // Record 5 is a single big-endian 32-bit group index.
    hesk::bin::BeCursor(p).get(O.Group_Index);
    // Record 6 is the sensor id text followed by three 32-bit integers, hence the extra 12 bytes.
    io = bfu::read_exact_record(Units, FileID, p, kIdLength + 12, detail);
    if (io != 0) return fail(io_text(6, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        O.Sensor_Id = bfu::get_sensor_id(c, kIdLength);
        c.get(O.WMO_Satellite_ID);
        c.get(O.WMO_Sensor_ID);
        c.get(O.Sensor_Type);
    }
    // Records 7 to 9 each carry one integer array, read with the sizes block_sizes computed.
    const struct {
        int record;
        std::span<std::int32_t> dest;
    } ids[] = {{7, whole(O.Sensor_Channel)}, {8, whole(O.Component_ID)}, {9, whole(O.Absorber_ID)}};
    for (const auto& d : ids) {
        io = bfu::read_exact_record(Units, FileID, p, sz.r[d.record], detail);
        if (io != 0) return fail(io_text(d.record, name, io, detail));
        hesk::bin::BeCursor(p).get_array(d.dest);
    }
    // Record 10 holds six reference arrays back to back, in the same order the writer puts them.
    io = bfu::read_exact_record(Units, FileID, p, sz.r[10], detail);
    if (io != 0) return fail(io_text(10, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.Ref_Level_Pressure));
        c.get_array(whole(O.Ref_Pressure));
        c.get_array(whole(O.Ref_Temperature));
        c.get_array(whole(O.Ref_Absorber));
        c.get_array(whole(O.Min_Absorber));
        c.get_array(whole(O.Max_Absorber));
    }
    io = bfu::read_exact_record(Units, FileID, p, sz.r[11], detail);
    if (io != 0) return fail(io_text(11, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.n_Predictors));
        c.get_array(whole(O.Pos_Index));
    }
    // Record 12 exists only when there are coefficients, matching the writer, which skips it for
    // zero.
    if (n_coef >= 1) {
        io = bfu::read_exact_record(Units, FileID, p, sz.r[12], detail);
        if (io != 0) return fail(io_text(12, name, io, detail));
        hesk::bin::BeCursor(p).get_array(whole(O.C));
    }
    // The OPTRAN arrays are allocated only here, once n_OCoeffs is positive, and filled from
    // record 13 in the writer's order.
    if (n_ocoef >= 1) {
        if (pd::allocate_odps_optran(n_ocoef, O, nullptr, Message_Log) != SUCCESS)
            return fail("ODPS OPTRAN array allocation failed");
        io = bfu::read_exact_record(Units, FileID, p, sz.r[13], detail);
        if (io != 0) return fail(io_text(13, name, io, detail));
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.OSignificance));
        c.get_array(whole(O.Order));
        c.get_array(whole(O.OP_Index));
        c.get_array(whole(O.OPos_Index));
        c.get_array(whole(O.OC));
        c.get(O.Alpha);
        c.get(O.Alpha_C1);
        c.get(O.Alpha_C2);
        c.get(O.OComponent_Index);
    }
    // A non-empty description from odps_index_fault fails the read after all records are in.
    const std::string fault = pd::odps_index_fault(O);
    if (!fault.empty()) return fail("Invalid ODPS data in " + name + ": " + fault);
    return SUCCESS;
}

// Wraps read_odps_data in the shared open, header and close handling, with info_odps supplying the
// informational text.
std::int32_t read_odps_binary(fu::Unit_Table& Units, std::string_view Filename, pd::ODPS& O,
                              const bfu::IO_Options& Options)
{
    return bfu::read_block_file(
        Units, Filename, Options, "Read_ODPS_Binary", MODULE_VERSION_ID,
        [&](fu::Unit_Table& u, std::string_view name, std::int32_t fid, std::string_view suffix,
            std::optional<std::string_view> log) { return read_odps_data(u, name, fid, O, suffix, log); },
        [&](std::string& info) { pd::info_odps(O, info); });
}

// Overload that supplies its own unit table for a single call.
std::int32_t read_odps_binary(std::string_view Filename, pd::ODPS& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return read_odps_binary(units, Filename, O, Options);
}

// Refuses an unassociated set, a failed release or algorithm check, or bad dimension counts.
// Otherwise it builds records 2 to 13 and writes them in order, stopping at the first failed
// write.
std::int32_t write_odps_data(fu::Unit_Table& Units, std::string_view Filename, std::int32_t FileID, const pd::ODPS& O,
                             std::optional<std::string_view> Message_Log)
{
    const std::string name = bfu::rtrim(Filename);
    const std::string refusal = bfu::block_write_refusal(
        "ODPS", pd::associated_odps(O), [&] { return pd::checkrelease_odps(O, nullptr, Message_Log) == SUCCESS; },
        [&] { return pd::checkalgorithm_odps(O, nullptr, Message_Log) == SUCCESS; },
        O.n_Layers >= 1 && O.n_Components >= 1 && O.n_Absorbers >= 1 && O.n_Channels >= 1 && O.n_OPIndex >= 1 &&
            O.n_Coeffs >= 0 && O.n_OCoeffs >= 0,
        "One or more ODPS dimension variables have incorrect values");
    if (!refusal.empty()) return bfu::fail_block_write(Units, name, "Write_ODPS_Data", refusal, Message_Log);

    // r[i] holds record i+2, matching kWriteWhat[i].
    hesk::bin::BeRecordBuilder r[12];
    r[0].put<std::int32_t>(O.Release).put<std::int32_t>(O.Version);
    r[1].put<std::int32_t>(O.Algorithm);
    for (const std::int32_t v :
         {O.n_Layers, O.n_Components, O.n_Absorbers, O.n_Channels, O.n_Coeffs, O.n_OPIndex, O.n_OCoeffs})
        r[2].put<std::int32_t>(v);
    r[3].put<std::int32_t>(O.Group_Index);
    r[4].put_text(O.Sensor_Id, kIdLength)
        .put<std::int32_t>(O.WMO_Satellite_ID)
        .put<std::int32_t>(O.WMO_Sensor_ID)
        .put<std::int32_t>(O.Sensor_Type);
    r[5].put_array(whole(O.Sensor_Channel));
    r[6].put_array(whole(O.Component_ID));
    r[7].put_array(whole(O.Absorber_ID));
    r[8].put_array(whole(O.Ref_Level_Pressure))
        .put_array(whole(O.Ref_Pressure))
        .put_array(whole(O.Ref_Temperature))
        .put_array(whole(O.Ref_Absorber))
        .put_array(whole(O.Min_Absorber))
        .put_array(whole(O.Max_Absorber));
    r[9].put_array(whole(O.n_Predictors)).put_array(whole(O.Pos_Index));
    // The OPTRAN record is built before the coefficient record, but the loop below writes r[10]
    // before r[11], so the file order is unchanged.
    if (O.n_OCoeffs > 0) {
        r[11]
            .put_array(whole(O.OSignificance))
            .put_array(whole(O.Order))
            .put_array(whole(O.OP_Index))
            .put_array(whole(O.OPos_Index))
            .put_array(whole(O.OC))
            .put<double>(O.Alpha)
            .put<double>(O.Alpha_C1)
            .put<double>(O.Alpha_C2)
            .put<std::int32_t>(O.OComponent_Index);
    }
    if (O.n_Coeffs > 0) r[10].put_array(whole(O.C));
    for (int i = 0; i < 12; ++i) {
        // Records 12 and 13 exist only with coefficients and an OPTRAN part.
        if ((i == 10 && O.n_Coeffs <= 0) || (i == 11 && O.n_OCoeffs <= 0)) continue;
        const std::int32_t io = bfu::write_record(Units, FileID, r[i]);
        if (io != 0)
            return bfu::fail_block_write(Units, name, "Write_ODPS_Data",
                                         bfu::iostat_text(std::string(kWriteWhat[i]) + name, io), Message_Log);
    }
    return SUCCESS;
}

std::int32_t write_odps_binary(fu::Unit_Table& Units, std::string_view Filename, const pd::ODPS& O,
                               const bfu::IO_Options& Options)
{
    return bfu::write_block_file(
        Units, Filename, Options, "Write_ODPS_Binary", MODULE_VERSION_ID,
        [&](fu::Unit_Table& u, std::string_view name, std::int32_t fid, std::optional<std::string_view> log) {
            return write_odps_data(u, name, fid, O, log);
        },
        [&](std::string& info) { pd::info_odps(O, info); });
}

std::int32_t write_odps_binary(std::string_view Filename, const pd::ODPS& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return write_odps_binary(units, Filename, O, Options);
}

// Reports counts, release, version and sensor identifiers from the file's leading records without
// allocating a coefficient set.
std::int32_t inquire_odps_binary(std::string_view Filename, ODPS_Inquiry& Out, std::string* RCS_Id,
                                 std::optional<std::string_view> Message_Log)
{
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    // Record 5, the group id, is passed over on the way to the sensor information.
    constexpr std::string_view skipped[1] = {"Error reading Group ID"};
    std::int32_t dims[7];
    bfu::Block_Inquiry got;
    if (bfu::inquire_block_file(Filename, "Inquire_ODPS_Binary", "ODPS", dims, skipped, kIdLength, got, Message_Log) !=
        SUCCESS)
        return FAILURE;
    // Filled by position: layers, components, absorbers, channels, coefficients, OPTRAN
    // coefficients, then release, version, sensor id and the two WMO ids.
    Out = ODPS_Inquiry{dims[0],          dims[1],     dims[2],     dims[3],       dims[4],
                       dims[6],          got.Release, got.Version, got.Sensor_Id, got.WMO_Satellite_ID,
                       got.WMO_Sensor_ID};
    return SUCCESS;
}

}  // namespace ODPS_Binary_IO
