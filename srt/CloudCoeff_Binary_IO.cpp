/*
 * Reads, writes and inquires the cloud optical-property table file through the whole-table helpers
 * of Binary_File_Utility, which open, close, announce and clean up. The reader checks
 * Release/Version in a scratch record, reads the eight counts, checks the sizes they imply against
 * the file, and only then allocates C and fills it record by record. The writer checks C, builds
 * all six payloads in memory and hands them over together. The inquiry reads records 2 and 3 only.
 */
#include "srt/CloudCoeff_Binary_IO.hpp"

#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/File_Utility.hpp"
#include "srt/Message_Handler.hpp"

namespace CloudCoeff_Binary_IO {
namespace {

namespace bfu = Binary_File_Utility;
namespace fu = File_Utility;
namespace cd = CloudCoeff_Define;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

using bfu::iostat_text;
using bfu::whole;

// Payload sizes of records 4 to 7 for the counts of record 3; false on overflow.
bool table_sizes(const std::int32_t n[8], std::uint64_t r[8])
{
    // Counts are widened to int64 so the sums and products below cannot overflow int32; for
    // example n = {2,3,1,1,4,5,6,2} gives per_point 17 and r[4..7] = 128, 3264, 4080 and 480
    // bytes.
    const std::int64_t nmf = n[0], nmr = n[1], nif = n[2], nir = n[3], nt = n[4], nd = n[5], nl = n[6], np = n[7];
    const std::int64_t per_point = 3 + (nl + 1) * np;  // ke, w, g and the phase coefficients
    // The first two tests keep (nl + 1) * np below INT32_MAX before the products that use
    // per_point; array_bytes multiplies 8 by the listed extents and returns false on overflow,
    // leaving r[0..3] unused.
    return nl < INT32_MAX && np < INT32_MAX / (nl + 1) &&
           bfu::array_bytes(8, {nmf + nif + nmr + nir + nt + nd}, r[4]) &&
           bfu::array_bytes(8, {nmf, nmr, nt, per_point}, r[5]) &&
           bfu::array_bytes(8, {nmf, nmr, nd, per_point}, r[6]) &&
           bfu::array_bytes(8, {nif, nir, nd + 1, nl + 4}, r[7]);
}

}  // namespace

std::int32_t cloudcoeff_binary_readfile(std::string_view Filename, cd::CloudCoeff& C, std::optional<bool> Quiet,
                                        std::optional<bool> Debug)
{
    constexpr std::string_view routine = "CloudCoeff_ReadFile(Binary)";
    // Debug forces the information line even when Quiet is true.
    const bool noisy = !Quiet.value_or(false) || Debug.value_or(false);
    auto read_body = [&](fu::Unit_Table& units, std::int32_t fid, const std::string& name) -> std::string {
        std::vector<std::uint8_t> p;
        std::string detail;
        cd::CloudCoeff scratch;
        // Release and Version go into a scratch record, so the release check runs before C is
        // touched.
        std::int32_t io = bfu::read_release_version(units, fid, scratch.Release, scratch.Version, detail);
        if (io != 0) return iostat_text("Error reading Release/Version", io, detail);
        if (!cd::cloudcoeff_validrelease(scratch)) return "CloudCoeff Release check failed.";

        // Record 3 must be exactly eight int32, 32 bytes.
        io = bfu::read_exact_record(units, fid, p, 32, detail);
        if (io != 0) return iostat_text("Error reading data dimensions", io, detail);
        std::int32_t n[8] = {};
        hesk::bin::BeCursor(p).get_array(std::span<std::int32_t>(n));
        // The table the counts describe must fit the file before anything is allocated.
        std::uint64_t r[8] = {};
        if (n[0] >= 1 && n[1] >= 1 && n[2] >= 1 && n[3] >= 1 && n[4] >= 1 && n[5] >= 1 && n[6] >= 0 && n[7] >= 1) {
            bool fits = table_sizes(n, r);
            // Each of records 4 to 7 must on its own fit a length marker and the file; the loop
            // stops at the first that does not.
            for (int k = 4; fits && k <= 7; ++k) fits = bfu::record_fits(units, fid, r[k]);
            if (!fits)
                return bfu::count_message(name, 3,
                                          "n_MW_Frequencies x n_MW_Radii x n_IR_Frequencies x n_IR_Radii x "
                                          "n_Temperatures x n_Densities x n_Legendre_Terms x n_Phase_Elements",
                                          {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]},
                                          "implies more data than the file holds");
        }
        // Creation replaces whatever C held; read_table_file has already emptied it and empties it
        // again on any failure.
        cd::cloudcoeff_create(C, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        if (!cd::cloudcoeff_associated(C)) return "CloudCoeff object allocation failed.";

        const struct {
            std::string_view what;
            std::vector<std::span<double>> dest;
        } recs[] = {
            {"Error reading dimension vector data",
             {whole(C.Frequency_MW), whole(C.Frequency_IR), whole(C.Reff_MW), whole(C.Reff_IR), whole(C.Temperature),
              whole(C.Density)}},
            {"Error reading microwave liquid phase data",
             {whole(C.ke_L_MW), whole(C.w_L_MW), whole(C.g_L_MW), whole(C.pcoeff_L_MW)}},
            {"Error reading microwave solid phase data",
             {whole(C.ke_S_MW), whole(C.w_S_MW), whole(C.g_S_MW), whole(C.pcoeff_S_MW)}},
            {"Error reading infrared data", {whole(C.ke_IR), whole(C.w_IR), whole(C.g_IR), whole(C.pcoeff_IR)}}};
        for (int k = 0; k < 4; ++k) {
            // Each record must hold exactly the bytes computed in table_sizes, so the cursor fills
            // every destination array in the listed order without running short or leaving bytes
            // over.
            io = bfu::read_exact_record(units, fid, p, r[k + 4], detail);
            if (io != 0) return iostat_text(recs[k].what, io, detail);
            hesk::bin::BeCursor c(p);
            for (const auto& d : recs[k].dest) c.get_array(d);
        }
        // Only Version is taken from scratch, and only after every record has loaded.
        C.Version = scratch.Version;
        return {};
    };
    return bfu::read_table_file(
        Filename, routine, noisy, read_body, [&] { cd::cloudcoeff_destroy(C); },
        [&](std::string& info) { cd::cloudcoeff_info(C, info); });
}

std::int32_t cloudcoeff_binary_writefile(std::string_view Filename, const cd::CloudCoeff& C, std::optional<bool> Quiet,
                                         std::optional<bool> Debug)
{
    constexpr std::string_view routine = "CloudCoeff_WriteFile(Binary)";
    const bool noisy = !Quiet.value_or(false) || Debug.value_or(false);
    // A record that cannot be written is refused before any file is opened.
    auto fail = [&](const std::string& msg) {
        Message_Handler::display_message(routine, msg, FAILURE);
        return FAILURE;
    };
    // Both checks run before any file is opened, so a refused record creates nothing on disk.
    if (!cd::cloudcoeff_associated(C)) return fail("Input CloudCoeff object is not allocated.");
    if (!cd::cloudcoeff_validrelease(C)) return fail("CloudCoeff Release check failed.");

    // r[0] to r[5] become records 2 to 7, and what[k] names r[k] in a failure message.
    hesk::bin::BeRecordBuilder r[6];
    r[0].put<std::int32_t>(C.Release).put<std::int32_t>(C.Version);
    for (const std::int32_t v : {C.n_MW_Frequencies, C.n_MW_Radii, C.n_IR_Frequencies, C.n_IR_Radii, C.n_Temperatures,
                                 C.n_Densities, C.n_Legendre_Terms, C.n_Phase_Elements})
        r[1].put<std::int32_t>(v);
    for (const auto* a : {&C.Frequency_MW, &C.Frequency_IR, &C.Reff_MW, &C.Reff_IR, &C.Temperature, &C.Density})
        r[2].put_array(whole(*a));
    r[3].put_array(whole(C.ke_L_MW)).put_array(whole(C.w_L_MW)).put_array(whole(C.g_L_MW));
    r[3].put_array(whole(C.pcoeff_L_MW));
    r[4].put_array(whole(C.ke_S_MW)).put_array(whole(C.w_S_MW)).put_array(whole(C.g_S_MW));
    r[4].put_array(whole(C.pcoeff_S_MW));
    r[5].put_array(whole(C.ke_IR)).put_array(whole(C.w_IR)).put_array(whole(C.g_IR)).put_array(whole(C.pcoeff_IR));
    constexpr std::string_view what[6] = {"Error writing Release/Version",
                                          "Error writing data dimensions",
                                          "Error writing dimension vector data",
                                          "Error writing microwave liquid phase data",
                                          "Error writing microwave solid phase data",
                                          "Error writing infrared data"};
    return bfu::write_table_file(Filename, routine, noisy, r, what,
                                 [&](std::string& info) { cd::cloudcoeff_info(C, info); });
}

std::int32_t cloudcoeff_binary_inquirefile(std::string_view Filename, CloudCoeff_Inquiry& Out)
{
    constexpr std::string_view routine = "CloudCoeff_Binary_InquireFile";
    std::int32_t rv[2], n[8];
    // rv takes Release and Version and n the eight counts; Out is assigned only on SUCCESS, with
    // no release check.
    if (bfu::inquire_table_file(Filename, routine, rv, n) != SUCCESS) return FAILURE;
    Out = CloudCoeff_Inquiry{n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], rv[0], rv[1]};
    return SUCCESS;
}

// Id receives the module version text.
void cloudcoeff_binary_ioversion(std::string& Id) { Id = MODULE_VERSION_ID; }

}  // namespace CloudCoeff_Binary_IO
