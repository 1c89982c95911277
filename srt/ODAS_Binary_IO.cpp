#include "srt/ODAS_Binary_IO.hpp"

#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace ODAS_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace od = ODAS_Define;
using Message_Handler::FAILURE;
using Message_Handler::INFORMATION;
using Message_Handler::SUCCESS;
using Message_Handler::WARNING;

constexpr std::size_t kIdLength = od::SENSOR_ID_LENGTH;

// What each body record holds, as the failure texts name it (records 2 to 9).
constexpr std::string_view kWhat[8] = {"Release/Version values", "Algorithm ID",           "dimension values",
                                       "sensor information",     "sensor channel data",    "absorber information",
                                       "order and index arrays", "regression coefficients"};

std::string rtrim(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string I0(std::int64_t v) { return hesk::fmt::I(v, 0); }

std::string io_text(int record, const std::string& name, std::int32_t io, const std::string& detail = {})
{
    std::string t = "Error reading " + std::string(kWhat[record - 2]) + " from " + name + ". IOSTAT = " + I0(io);
    if (!detail.empty()) t += "; " + detail;
    return t;
}

template <typename T, int R>
std::span<T> whole(hesk::Array<T, R>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}
template <typename T, int R>
std::span<const T> whole(const hesk::Array<T, R>& a)
{
    return {a.data(), static_cast<std::size_t>(a.size())};
}

}  // namespace

std::int32_t read_odas_data(fu::Unit_Table& Units, std::string_view Filename, std::int32_t FileID, od::ODAS& O,
                            std::string_view Message_Suffix, std::optional<std::string_view> Message_Log)
{
    const std::string name = rtrim(Filename);
    auto fail = [&](std::string msg) {
        if (fu::file_name_exists(name) && fu::file_open_by_name(Units, name)) {
            const std::int32_t io = bfu::close_binary_file(Units, fu::file_unit_of_name(Units, name));
            if (io != 0) msg += "; Error closing " + name + " during error cleanup. IOSTAT=" + I0(io);
        }
        if (od::destroy_odas(O, std::nullopt, nullptr, Message_Log) != SUCCESS)
            msg += "; Error destroying ODAS structure during error cleanup.";
        Message_Handler::display_message("Read_ODAS_Data", rtrim(msg) + rtrim(Message_Suffix), FAILURE, Message_Log);
        return FAILURE;
    };

    std::vector<std::uint8_t> p;
    std::string detail;
    std::int32_t io = bfu::read_exact_record(Units, FileID, p, 8, detail);
    if (io != 0) return fail(io_text(2, name, io, detail));
    std::int32_t version = 0;
    {
        hesk::bin::BeCursor c(p);
        c.get(O.Release);
        c.get(version);
    }
    if (od::checkrelease_odas(O, nullptr, Message_Log) != SUCCESS) return fail("ODAS Release check failed for " + name);

    // The algorithm id of the file is read past; choosing the reader is the caller's business.
    io = bfu::read_exact_record(Units, FileID, p, 4, detail);
    if (io != 0) return fail(io_text(3, name, io, detail));
    if (od::checkalgorithm_odas(O, nullptr, Message_Log) != SUCCESS)
        return fail("ODAS Algorithm check failed for " + name);

    io = bfu::read_exact_record(Units, FileID, p, 20, detail);
    if (io != 0) return fail(io_text(4, name, io, detail));
    std::int32_t n[5] = {};
    hesk::bin::BeCursor(p).get_array(std::span<std::int32_t>(n));
    const auto [n_pred, n_abs, n_chan, n_alph, n_coef] = n;

    // Each record the counts imply must fit the file before anything is allocated.
    std::uint64_t b6 = 0, b7 = 0, b7a = 0, b8 = 0, b9 = 0;
    std::string msg;
    if (n_pred >= 1 && n_abs >= 1 && n_chan >= 1 && n_alph >= 1 && n_coef >= 1) {
        const bool ok6 = bfu::array_bytes(4, {n_chan}, b6) && bfu::record_fits(Units, FileID, b6);
        const bool ok7 = bfu::array_bytes(8, {n_abs}, b7) && bfu::array_bytes(8, {n_alph, n_abs}, b7a) &&
                         bfu::add_bytes(b7, b7a, b7) && bfu::record_fits(Units, FileID, b7);
        const bool ok8 = bfu::array_bytes(4, {n_abs, n_chan, static_cast<std::int64_t>(n_pred) + 3}, b8) &&
                         bfu::record_fits(Units, FileID, b8);
        const bool ok9 = bfu::array_bytes(8, {n_coef}, b9) && bfu::record_fits(Units, FileID, b9);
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
    if (od::allocate_odas(n_pred, n_abs, n_chan, n_alph, n_coef, O, nullptr, Message_Log) != SUCCESS)
        return fail("ODAS allocation failed");
    O.Version = version;

    io = bfu::read_exact_record(Units, FileID, p, kIdLength + 12, detail);
    if (io != 0) return fail(io_text(5, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        std::string id;
        c.get_text(id, kIdLength);
        O.Sensor_Id = rtrim(id);
        c.get(O.WMO_Satellite_ID);
        c.get(O.WMO_Sensor_ID);
        c.get(O.Sensor_Type);
    }
    io = bfu::read_exact_record(Units, FileID, p, b6, detail);
    if (io != 0) return fail(io_text(6, name, io, detail));
    hesk::bin::BeCursor(p).get_array(whole(O.Sensor_Channel));
    io = bfu::read_exact_record(Units, FileID, p, b7, detail);
    if (io != 0) return fail(io_text(7, name, io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(O.Absorber_ID));
        c.get_array(whole(O.Max_Order));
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

    const std::string fault = od::odas_index_fault(O);
    if (!fault.empty()) return fail("Invalid ODAS index data in " + name + ": " + fault);
    return SUCCESS;
}

std::int32_t read_odas_binary(fu::Unit_Table& Units, std::string_view Filename, od::ODAS& O,
                              const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Read_ODAS_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = rtrim(Filename);
    if (!fu::file_name_exists(name)) {
        Message_Handler::display_message(routine, "File " + name + " not found.", FAILURE, log);
        return FAILURE;
    }
    bool noisy = Options.Quiet.value_or(0) != 1;
    if (noisy && Options.Process_ID && Options.Output_Process_ID)
        noisy = *Options.Process_ID == *Options.Output_Process_ID;
    const std::string suffix = Options.Process_ID ? ";  MPI Process ID: " + I0(*Options.Process_ID) : std::string(" ");

    std::int32_t fid = -1;
    if (bfu::open_binary_file(Units, name, fid, std::nullopt, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    if (read_odas_data(Units, name, fid, O, suffix, log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error reading data from " + name, FAILURE, log);
        return FAILURE;
    }
    const std::int32_t io = bfu::close_binary_file(Units, fid);
    if (io != 0)
        Message_Handler::display_message(routine, "Error closing " + name + " after read. IOSTAT = " + I0(io) + suffix,
                                         WARNING, log);
    if (noisy) {
        std::string info;
        od::info_odas(O, info);
        Message_Handler::display_message(routine, "FILE: " + name + "; " + info, INFORMATION, log);
    }
    return SUCCESS;
}

std::int32_t read_odas_binary(std::string_view Filename, od::ODAS& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return read_odas_binary(units, Filename, O, Options);
}

std::int32_t write_odas_data(fu::Unit_Table& Units, std::string_view Filename, std::int32_t FileID, const od::ODAS& O,
                             std::optional<std::string_view> Message_Log)
{
    const std::string name = rtrim(Filename);
    auto fail = [&](const std::string& msg) {
        // Nothing of a failed write reaches the file's name.
        if (fu::file_open_by_name(Units, name)) bfu::discard_binary_file(Units, fu::file_unit_of_name(Units, name));
        Message_Handler::display_message("Write_ODAS_Data", msg, FAILURE, Message_Log);
        return FAILURE;
    };
    if (!od::associated_odas(O)) return fail("Some or all INPUT ODAS pointer members are NOT associated.");
    if (od::checkrelease_odas(O, nullptr, Message_Log) != SUCCESS) return fail("ODAS structure Release check failed.");
    if (od::checkalgorithm_odas(O, nullptr, Message_Log) != SUCCESS) return fail("ODAS Algorithm check failed");
    if (O.n_Predictors < 1 || O.n_Absorbers < 1 || O.n_Channels < 1 || O.n_Alphas < 1 || O.n_Coeffs < 1)
        return fail("One or more dimensions of ODAS structure are < or = 0.");

    hesk::bin::BeRecordBuilder r[8];
    r[0].put<std::int32_t>(O.Release).put<std::int32_t>(O.Version);
    r[1].put<std::int32_t>(O.Algorithm);
    r[2].put<std::int32_t>(O.n_Predictors)
        .put<std::int32_t>(O.n_Absorbers)
        .put<std::int32_t>(O.n_Channels)
        .put<std::int32_t>(O.n_Alphas)
        .put<std::int32_t>(O.n_Coeffs);
    r[3].put_text(O.Sensor_Id, kIdLength)
        .put<std::int32_t>(O.WMO_Satellite_ID)
        .put<std::int32_t>(O.WMO_Sensor_ID)
        .put<std::int32_t>(O.Sensor_Type);
    r[4].put_array(whole(O.Sensor_Channel));
    r[5].put_array(whole(O.Absorber_ID)).put_array(whole(O.Max_Order)).put_array(whole(O.Alpha));
    r[6].put_array(whole(O.Order)).put_array(whole(O.Pre_Index)).put_array(whole(O.Pos_Index));
    r[7].put_array(whole(O.C));
    for (int i = 0; i < 8; ++i) {
        const std::int32_t io = bfu::write_record(Units, FileID, r[i]);
        if (io != 0) return fail("Error writing " + std::string(kWhat[i]) + " to " + name + ". IOSTAT = " + I0(io));
    }
    return SUCCESS;
}

std::int32_t write_odas_binary(fu::Unit_Table& Units, std::string_view Filename, const od::ODAS& O,
                               const bfu::IO_Options& Options)
{
    constexpr std::string_view routine = "Write_ODAS_Binary";
    if (Options.RCS_Id) *Options.RCS_Id = MODULE_VERSION_ID;
    const auto& log = Options.Message_Log;
    const std::string name = rtrim(Filename);
    std::int32_t fid = -1;
    if (bfu::open_binary_file(Units, name, fid, 1, std::nullopt, log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening " + name, FAILURE, log);
        return FAILURE;
    }
    if (write_odas_data(Units, name, fid, O, log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error writing data to " + name, FAILURE, log);
        return FAILURE;
    }
    // The file takes its name only at the close: a close that fails leaves no file, so
    // the write has failed.
    const std::int32_t io = bfu::close_binary_file(Units, fid);
    if (io != 0) {
        Message_Handler::display_message(routine, "Error closing " + name + " after write. IOSTAT = " + I0(io), FAILURE,
                                         log);
        return FAILURE;
    }
    if (Options.Quiet.value_or(0) != 1) {
        std::string info;
        od::info_odas(O, info);
        Message_Handler::display_message(routine, "FILE: " + name + "; " + info, INFORMATION, log);
    }
    return SUCCESS;
}

std::int32_t write_odas_binary(std::string_view Filename, const od::ODAS& O, const bfu::IO_Options& Options)
{
    fu::Unit_Table units;
    return write_odas_binary(units, Filename, O, Options);
}

std::int32_t inquire_odas_binary(std::string_view Filename, ODAS_Inquiry& Out, std::string* RCS_Id,
                                 std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view routine = "Inquire_ODAS_Binary";
    if (RCS_Id) *RCS_Id = MODULE_VERSION_ID;
    const std::string name = rtrim(Filename);
    if (!fu::file_name_exists(name)) {
        Message_Handler::display_message(routine, "File " + name + " not found.", FAILURE, Message_Log);
        return FAILURE;
    }
    fu::Unit_Table units;
    std::int32_t fid = -1;
    if (bfu::open_binary_file(units, name, fid, std::nullopt, std::nullopt, Message_Log) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening ODAS Binary file " + name, FAILURE, Message_Log);
        return FAILURE;
    }
    auto fail = [&](std::string msg) {
        const std::int32_t io = bfu::close_binary_file(units, fid);
        if (io != 0) msg += "; Error closing input file during error cleanup. IOSTAT=" + I0(io);
        Message_Handler::display_message(routine, msg, FAILURE, Message_Log);
        return FAILURE;
    };
    // The inquiry takes what it needs from each record and skips the rest.
    std::int32_t rv[2], alg[1], dims[5];
    std::int32_t io = bfu::read_int32_record(units, fid, rv);
    if (io != 0) return fail(io_text(2, name, io));
    io = bfu::read_int32_record(units, fid, alg);
    if (io != 0) return fail(io_text(3, name, io));
    io = bfu::read_int32_record(units, fid, dims);
    if (io != 0) return fail(io_text(4, name, io));
    std::vector<std::uint8_t> p;
    io = bfu::read_record(units, fid, p);
    if (io == 0 && p.size() < kIdLength + 8) io = bfu::IOSTAT_SHORT_RECORD;
    if (io != 0) return fail(io_text(5, name, io));
    ODAS_Inquiry got;
    {
        hesk::bin::BeCursor c(p);
        std::string id;
        c.get_text(id, kIdLength);
        got.Sensor_Id = rtrim(id);
        c.get(got.WMO_Satellite_ID);
        c.get(got.WMO_Sensor_ID);
    }
    got.Release = rv[0];
    got.Version = rv[1];
    got.n_Predictors = dims[0];
    got.n_Absorbers = dims[1];
    got.n_Channels = dims[2];
    got.n_Alphas = dims[3];
    got.n_Coeffs = dims[4];
    io = bfu::close_binary_file(units, fid);
    if (io != 0) {
        Message_Handler::display_message(routine, "Error closing " + name + ". IOSTAT = " + I0(io), FAILURE,
                                         Message_Log);
        return FAILURE;
    }
    Out = got;
    return SUCCESS;
}

}  // namespace ODAS_Binary_IO
