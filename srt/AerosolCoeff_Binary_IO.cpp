#include "srt/AerosolCoeff_Binary_IO.hpp"

#include <vector>

#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace AerosolCoeff_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace ad = AerosolCoeff_Define;
using Message_Handler::FAILURE;
using Message_Handler::INFORMATION;
using Message_Handler::SUCCESS;

constexpr std::size_t kText = ad::TEXT_LENGTH;

std::string rtrim(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string io_text(std::string_view what, std::int32_t io, const std::string& detail = {})
{
    std::string t = std::string(what) + ". IOSTAT = " + std::to_string(io);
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

std::int32_t aerosolcoeff_binary_readfile(std::string_view Filename, ad::AerosolCoeff& A, std::optional<bool> Quiet,
                                          std::optional<bool> Debug)
{
    constexpr std::string_view routine = "AerosolCoeff_ReadFile(Binary)";
    ad::aerosolcoeff_destroy(A);
    const bool noisy = !Quiet.value_or(false) || Debug.value_or(false);
    const std::string name = rtrim(Filename);
    fu::Unit_Table units;
    std::int32_t fid = -1;
    auto fail = [&](std::string msg) {
        if (fu::file_open_by_name(units, name) && bfu::close_binary_file(units, fid) != 0)
            msg += "; Error closing input file during error cleanup.";
        ad::aerosolcoeff_destroy(A);
        Message_Handler::display_message(routine, msg, FAILURE);
        return FAILURE;
    };
    if (bfu::open_binary_file(units, name, fid) != SUCCESS) return fail("Error opening " + name);

    std::vector<std::uint8_t> p;
    std::string detail;
    std::int32_t io = bfu::read_exact_record(units, fid, p, 8, detail);
    if (io != 0) return fail(io_text("Error reading Release/Version", io, detail));
    ad::AerosolCoeff scratch;
    {
        hesk::bin::BeCursor c(p);
        c.get(scratch.Release);
        c.get(scratch.Version);
    }
    if (!ad::aerosolcoeff_validrelease(scratch)) return fail("AerosolCoeff Release check failed.");

    io = bfu::read_exact_record(units, fid, p, 24, detail);
    if (io != 0) return fail(io_text("Error reading data dimensions", io, detail));
    std::int32_t n[6] = {};
    hesk::bin::BeCursor(p).get_array(std::span<std::int32_t>(n));
    const std::int64_t nw = n[0], nr = n[1], nt = n[2], nrh = n[3], nl = n[4], np = n[5];
    // The table the counts describe must fit the file before anything is allocated.
    std::uint64_t b6 = 0, b8 = 0, b9 = 0, b10 = 0;
    if (nw >= 1 && nr >= 1 && nt >= 1 && nrh >= 1 && nl >= 0 && np >= 1) {
        std::uint64_t reff = 0, per_point = 0;
        bool fits = bfu::array_bytes(4, {nt}, b6) && bfu::array_bytes(kText, {nt}, b8) &&
                    bfu::array_bytes(8, {nr, nt}, reff) && bfu::array_bytes(8, {nw + nrh}, b9) &&
                    bfu::add_bytes(b9, reff, b9) && bfu::array_bytes(1, {nl + 1, np}, per_point) &&
                    bfu::add_bytes(per_point, 3, per_point) &&
                    bfu::array_bytes(8, {nw, nr, nt, static_cast<std::int64_t>(per_point)}, b10);
        for (const std::uint64_t b : {b6, b8, b9, b10}) fits = fits && bfu::record_fits(units, fid, b);
        if (!fits)
            return fail(bfu::count_message(name, 3, "n_Wavelengths x n_Radii x n_Types", nw * nr * nt,
                                           "implies more data than the file holds"));
    }
    ad::aerosolcoeff_create(A, n[0], n[1], n[2], n[3], n[4], n[5]);
    if (!ad::aerosolcoeff_associated(A)) return fail("AerosolCoeff object allocation failed.");

    std::int32_t len[1] = {};
    io = bfu::read_exact_record(units, fid, p, 4, detail);
    if (io != 0) return fail(io_text("Error reading data source string length", io, detail));
    hesk::bin::BeCursor(p).get(len[0]);
    if (len[0] != ad::TEXT_LENGTH) return fail("Data source string length does not match structure definition");
    io = bfu::read_exact_record(units, fid, p, kText, detail);
    if (io != 0) return fail(io_text("Error reading data source string", io, detail));
    {
        std::string s;
        hesk::bin::BeCursor(p).get_text(s, kText);
        A.Data_Source = rtrim(s);
    }
    io = bfu::read_exact_record(units, fid, p, b6, detail);
    if (io != 0) return fail(io_text("Error reading type vector data", io, detail));
    hesk::bin::BeCursor(p).get_array(whole(A.Type));
    io = bfu::read_exact_record(units, fid, p, 4, detail);
    if (io != 0) return fail(io_text("Error reading type name string length", io, detail));
    hesk::bin::BeCursor(p).get(len[0]);
    if (len[0] != ad::TEXT_LENGTH) return fail("Type name string length does not match structure definition");
    io = bfu::read_exact_record(units, fid, p, b8, detail);
    if (io != 0) return fail(io_text("Error reading type names", io, detail));
    {
        hesk::bin::BeCursor c(p);
        for (std::int32_t i = 1; i <= A.n_Types; ++i) {
            std::string s;
            c.get_text(s, kText);
            A.Type_Name(i) = rtrim(s);
        }
    }
    io = bfu::read_exact_record(units, fid, p, b9, detail);
    if (io != 0) return fail(io_text("Error reading dimension vector data", io, detail));
    {
        hesk::bin::BeCursor c(p);
        c.get_array(whole(A.Wavelength));
        c.get_array(whole(A.Reff));
        c.get_array(whole(A.RH));
    }
    io = bfu::read_exact_record(units, fid, p, b10, detail);
    if (io != 0) return fail(io_text("Error reading coefficient data", io, detail));
    {
        hesk::bin::BeCursor c(p);
        for (auto* a : {&A.ke, &A.w, &A.g}) c.get_array(whole(*a));
        c.get_array(whole(A.pcoeff));
    }
    A.Version = scratch.Version;
    ad::aerosolcoeff_frequency(A);
    io = bfu::close_binary_file(units, fid);
    if (io != 0) return fail("Error closing " + name + ". IOSTAT = " + std::to_string(io));
    if (noisy) {
        std::string info;
        ad::aerosolcoeff_info(A, info);
        Message_Handler::display_message(routine, ("FILE: " + name + "; " + info).substr(0, 256), INFORMATION);
    }
    return SUCCESS;
}

std::int32_t aerosolcoeff_binary_writefile(std::string_view Filename, const ad::AerosolCoeff& A,
                                           std::optional<bool> Quiet, std::optional<bool> Debug)
{
    constexpr std::string_view routine = "AerosolCoeff_WriteFile(Binary)";
    const bool noisy = !Quiet.value_or(false) || Debug.value_or(false);
    const std::string name = rtrim(Filename);
    fu::Unit_Table units;
    std::int32_t fid = -1;
    auto fail = [&](std::string msg) {
        // Nothing of a failed write reaches the file's name.
        if (fu::file_open_by_name(units, name)) bfu::discard_binary_file(units, fid);
        Message_Handler::display_message(routine, msg, FAILURE);
        return FAILURE;
    };
    if (!ad::aerosolcoeff_associated(A)) return fail("Input AerosolCoeff object is not allocated.");
    if (!ad::aerosolcoeff_validrelease(A)) return fail("AerosolCoeff Release check failed.");
    if (bfu::open_binary_file(units, name, fid, 1) != SUCCESS) return fail("Error opening " + name);

    hesk::bin::BeRecordBuilder r[9];
    r[0].put<std::int32_t>(A.Release).put<std::int32_t>(A.Version);
    for (const std::int32_t v : {A.n_Wavelengths, A.n_Radii, A.n_Types, A.n_RH, A.n_Legendre_Terms, A.n_Phase_Elements})
        r[1].put<std::int32_t>(v);
    r[2].put<std::int32_t>(ad::TEXT_LENGTH);
    r[3].put_text(A.Data_Source, kText);
    r[4].put_array(whole(A.Type));
    r[5].put<std::int32_t>(ad::TEXT_LENGTH);
    for (std::int32_t i = 1; i <= A.n_Types; ++i) r[6].put_text(A.Type_Name(i), kText);
    r[7].put_array(whole(A.Wavelength)).put_array(whole(A.Reff)).put_array(whole(A.RH));
    r[8].put_array(whole(A.ke)).put_array(whole(A.w)).put_array(whole(A.g)).put_array(whole(A.pcoeff));
    constexpr std::string_view what[9] = {"Error writing Release/Version",
                                          "Error writing data dimensions",
                                          "Error writing data source string length",
                                          "Error writing data source string",
                                          "Error writing type vector data",
                                          "Error writing type name string length",
                                          "Error writing type names",
                                          "Error writing dimension vector data",
                                          "Error writing coefficient data"};
    for (int k = 0; k < 9; ++k) {
        const std::int32_t io = bfu::write_record(units, fid, r[k]);
        if (io != 0) return fail(io_text(what[k], io));
    }
    // The file takes its name only at the close; a close that fails leaves none.
    const std::int32_t io = bfu::close_binary_file(units, fid);
    if (io != 0) {
        Message_Handler::display_message(routine, "Error closing " + name + ". IOSTAT = " + std::to_string(io),
                                         FAILURE);
        return FAILURE;
    }
    if (noisy) {
        std::string info;
        ad::aerosolcoeff_info(A, info);
        Message_Handler::display_message(routine, ("FILE: " + name + "; " + info).substr(0, 256), INFORMATION);
    }
    return SUCCESS;
}

std::int32_t aerosolcoeff_binary_inquirefile(std::string_view Filename, AerosolCoeff_Inquiry& Out)
{
    constexpr std::string_view routine = "AerosolCoeff_Binary_InquireFile";
    const std::string name = rtrim(Filename);
    if (!fu::file_name_exists(name)) {
        Message_Handler::display_message(routine, "File " + name + " not found.", FAILURE);
        return FAILURE;
    }
    fu::Unit_Table units;
    std::int32_t fid = -1;
    if (bfu::open_binary_file(units, name, fid) != SUCCESS) {
        Message_Handler::display_message(routine, "Error opening " + name, FAILURE);
        return FAILURE;
    }
    auto fail = [&](std::string msg) {
        if (bfu::close_binary_file(units, fid) != 0) msg += "; Error closing input file during error cleanup";
        Message_Handler::display_message(routine, msg, FAILURE);
        return FAILURE;
    };
    std::int32_t rv[2], n[6];
    std::int32_t io = bfu::read_int32_record(units, fid, rv);
    if (io != 0) return fail(io_text("Error reading Release/Version", io));
    io = bfu::read_int32_record(units, fid, n);
    if (io != 0) return fail("Error reading dimensions from " + name + ". IOSTAT = " + std::to_string(io));
    io = bfu::close_binary_file(units, fid);
    if (io != 0) {
        Message_Handler::display_message(routine, "Error closing " + name + ". IOSTAT = " + std::to_string(io),
                                         FAILURE);
        return FAILURE;
    }
    Out = AerosolCoeff_Inquiry{n[0], n[1], n[2], n[3], n[4], n[5], rv[0], rv[1]};
    return SUCCESS;
}

void aerosolcoeff_binary_ioversion(std::string& Id) { Id = MODULE_VERSION_ID; }

}  // namespace AerosolCoeff_Binary_IO
