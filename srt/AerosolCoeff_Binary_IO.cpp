/*
 * Reads, writes and inquires the binary aerosol optical-property table by matching each record of
 * the file with the AerosolCoeff fields it fills. Reading passes a body callback to the shared
 * table reader, along with a clean-up that resets the record on failure and an info builder for
 * the success message. Writing builds every record in memory first and hands the list, with one
 * error text per record, to the shared writer. Inquiry asks the shared helper only for the
 * release, version and six counts.
 */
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
using Message_Handler::SUCCESS;

// Fixed width in bytes of every text field, both the data source and each type name; the length
// records in the file must hold this same value.
constexpr std::size_t kText = ad::TEXT_LENGTH;

using bfu::iostat_text;
using bfu::whole;

}  // namespace

std::int32_t aerosolcoeff_binary_readfile(std::string_view Filename, ad::AerosolCoeff& A, std::optional<bool> Quiet,
                                          std::optional<bool> Debug)
{
    constexpr std::string_view routine = "AerosolCoeff_ReadFile(Binary)";
    // The success line is sent unless Quiet is true, and Debug true overrides Quiet; both default
    // to false.
    const bool noisy = !Quiet.value_or(false) || Debug.value_or(false);
    auto read_body = [&](fu::Unit_Table& units, std::int32_t fid, const std::string& name) -> std::string {
        std::vector<std::uint8_t> p;
        std::string detail;
        ad::AerosolCoeff scratch;
        // Release and Version go into a scratch record so the check runs before A is touched; only
        // Version is copied across, after every record has been read.
        std::int32_t io = bfu::read_release_version(units, fid, scratch.Release, scratch.Version, detail);
        if (io != 0) return iostat_text("Error reading Release/Version", io, detail);
        if (!ad::aerosolcoeff_validrelease(scratch)) return "AerosolCoeff Release check failed.";

        // The dimension record must be exactly 24 bytes: six big-endian 32-bit counts in the order
        // wavelengths, radii, types, RH, Legendre terms, phase elements.
        io = bfu::read_exact_record(units, fid, p, 24, detail);
        if (io != 0) return iostat_text("Error reading data dimensions", io, detail);
        std::int32_t n[6] = {};
        hesk::bin::BeCursor(p).get_array(std::span<std::int32_t>(n));
        const std::int64_t nw = n[0], nr = n[1], nt = n[2], nrh = n[3], nl = n[4], np = n[5];
        // The table the counts describe must fit the file before anything is allocated.
        std::uint64_t b6 = 0, b8 = 0, b9 = 0, b10 = 0;
        // Only counts that aerosolcoeff_create would accept are sized here; otherwise the byte
        // totals stay zero and creation below leaves A unallocated, which ends the read with the
        // allocation message.
        if (nw >= 1 && nr >= 1 && nt >= 1 && nrh >= 1 && nl >= 0 && np >= 1) {
            std::uint64_t reff = 0, per_point = 0;
            // Byte totals of records 6, 8, 9 and 10 in checked arithmetic; each wavelength, radius
            // and type point holds 8-byte ke, w, g and (nl+1) x np pcoeff values, hence (nl+1)*np
            // + 3 per point. Example: nw=2, nr=3, nt=4, nrh=5, nl=6, np=1 give per_point 10, b10 =
            // 8*2*3*4*10 = 1920 and b9 = 8*(2+5) + 8*3*4 = 152.
            bool fits = bfu::array_bytes(4, {nt}, b6) && bfu::array_bytes(kText, {nt}, b8) &&
                        bfu::array_bytes(8, {nr, nt}, reff) && bfu::array_bytes(8, {nw + nrh}, b9) &&
                        bfu::add_bytes(b9, reff, b9) && bfu::array_bytes(1, {nl + 1, np}, per_point) &&
                        bfu::add_bytes(per_point, 3, per_point) &&
                        bfu::array_bytes(8, {nw, nr, nt, static_cast<std::int64_t>(per_point)}, b10);
            // Each record must also fit in the file, so a corrupt count is turned down before a
            // large allocation.
            for (const std::uint64_t b : {b6, b8, b9, b10}) fits = fits && bfu::record_fits(units, fid, b);
            if (!fits)
                return bfu::count_message(name, 3,
                                          "n_Wavelengths x n_Radii x n_Types x n_RH x n_Legendre_Terms x "
                                          "n_Phase_Elements",
                                          {nw, nr, nt, nrh, nl, np}, "implies more data than the file holds");
        }
        ad::aerosolcoeff_create(A, n[0], n[1], n[2], n[3], n[4], n[5]);
        if (!ad::aerosolcoeff_associated(A)) return "AerosolCoeff object allocation failed.";

        std::int32_t len[1] = {};
        io = bfu::read_exact_record(units, fid, p, 4, detail);
        if (io != 0) return iostat_text("Error reading data source string length", io, detail);
        hesk::bin::BeCursor(p).get(len[0]);
        // The stored length must equal the fixed text width, or the next record could not be split
        // into fields.
        if (len[0] != ad::TEXT_LENGTH) return "Data source string length does not match structure definition";
        io = bfu::read_exact_record(units, fid, p, kText, detail);
        if (io != 0) return iostat_text("Error reading data source string", io, detail);
        {
            std::string s;
            hesk::bin::BeCursor(p).get_text(s, kText);
            A.Data_Source = bfu::rtrim(s);
        }
        io = bfu::read_exact_record(units, fid, p, b6, detail);
        if (io != 0) return iostat_text("Error reading type vector data", io, detail);
        hesk::bin::BeCursor(p).get_array(whole(A.Type));
        io = bfu::read_exact_record(units, fid, p, 4, detail);
        if (io != 0) return iostat_text("Error reading type name string length", io, detail);
        hesk::bin::BeCursor(p).get(len[0]);
        if (len[0] != ad::TEXT_LENGTH) return "Type name string length does not match structure definition";
        io = bfu::read_exact_record(units, fid, p, b8, detail);
        if (io != 0) return iostat_text("Error reading type names", io, detail);
        {
            // The names sit back to back, each padded to the fixed width, and trailing blanks are
            // trimmed.
            hesk::bin::BeCursor c(p);
            for (std::int32_t i = 1; i <= A.n_Types; ++i) {
                std::string s;
                c.get_text(s, kText);
                A.Type_Name(i) = bfu::rtrim(s);
            }
        }
        io = bfu::read_exact_record(units, fid, p, b9, detail);
        if (io != 0) return iostat_text("Error reading dimension vector data", io, detail);
        {
            // Wavelength, then Reff (radii by type), then RH, the same split as b9.
            hesk::bin::BeCursor c(p);
            c.get_array(whole(A.Wavelength));
            c.get_array(whole(A.Reff));
            c.get_array(whole(A.RH));
        }
        io = bfu::read_exact_record(units, fid, p, b10, detail);
        if (io != 0) return iostat_text("Error reading coefficient data", io, detail);
        {
            hesk::bin::BeCursor c(p);
            for (auto* a : {&A.ke, &A.w, &A.g}) c.get_array(whole(*a));
            c.get_array(whole(A.pcoeff));
        }
        A.Version = scratch.Version;
        // Frequency is not stored in the file; it is rebuilt from the wavelengths just read.
        ad::aerosolcoeff_frequency(A);
        return {};
    };
    // When the body returns a message the reader calls the destroy callback, so A goes back to its
    // default state instead of staying half filled.
    return bfu::read_table_file(
        Filename, routine, noisy, read_body, [&] { ad::aerosolcoeff_destroy(A); },
        [&](std::string& info) { ad::aerosolcoeff_info(A, info); });
}

std::int32_t aerosolcoeff_binary_writefile(std::string_view Filename, const ad::AerosolCoeff& A,
                                           std::optional<bool> Quiet, std::optional<bool> Debug)
{
    constexpr std::string_view routine = "AerosolCoeff_WriteFile(Binary)";
    const bool noisy = !Quiet.value_or(false) || Debug.value_or(false);
    // A record that cannot be written is refused before any file is opened.
    auto fail = [&](const std::string& msg) {
        Message_Handler::display_message(routine, msg, FAILURE);
        return FAILURE;
    };
    // Both checks come before any file is opened, so a refused record leaves no file.
    if (!ad::aerosolcoeff_associated(A)) return fail("Input AerosolCoeff object is not allocated.");
    if (!ad::aerosolcoeff_validrelease(A)) return fail("AerosolCoeff Release check failed.");

    // r[k] is record k+2 in the header's numbering, and the what list must keep the same order.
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
    return bfu::write_table_file(Filename, routine, noisy, r, what,
                                 [&](std::string& info) { ad::aerosolcoeff_info(A, info); });
}

std::int32_t aerosolcoeff_binary_inquirefile(std::string_view Filename, AerosolCoeff_Inquiry& Out)
{
    constexpr std::string_view routine = "AerosolCoeff_Binary_InquireFile";
    std::int32_t rv[2], n[6];
    // No release check is made, so a file of another release still reports its counts; Out is left
    // untouched on failure.
    if (bfu::inquire_table_file(Filename, routine, rv, n) != SUCCESS) return FAILURE;
    Out = AerosolCoeff_Inquiry{n[0], n[1], n[2], n[3], n[4], n[5], rv[0], rv[1]};
    return SUCCESS;
}

void aerosolcoeff_binary_ioversion(std::string& Id) { Id = MODULE_VERSION_ID; }

}  // namespace AerosolCoeff_Binary_IO
