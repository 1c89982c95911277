/*
 * Converts raw AVHRR counts the way TIRO does, reusing kb1tiro's set-up, line checks, table build
 * and option answers, but takes each band's slope and intercept words and the blackbody
 * temperature from the area's calibration block. The block is read into State once per new area,
 * and at that point every cached table is marked unused. Lines that count_line_start refuses or
 * only resizes never trigger a read.
 */
#include "imago/kb1qtir.hpp"

#include <cstring>
#include <string>

#include "imago/ImCalTables.hpp"

namespace kb1qtir {

namespace {

constexpr std::string_view kQtirType = "QTIR";
constexpr std::size_t kBlackbodyWord = 11;

}  // namespace

std::int32_t kb1iniqtir(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    return kb1tiro::count_setup(s.setup, cin, cout, iopt);
}

std::int32_t kb1calqtir(State& s, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    std::int32_t result = 0;
    if (!kb1tiro::count_line_start(s.setup, kQtirType, idir, nval, iband, ibuf, result)) return result;

    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // A new area key clears the cache before the read, so tables built from the previous area's
    // block are not reused. A failed read leaves block_read false, and each line of that area is
    // then refused.
    if (area != s.area) {
        s.area = area;
        for (kb1avhr::CountTable& t : s.tables) t.used = false;
        std::array<std::uint8_t, 4 * kBlockWords> bytes{};
        s.block_read = ImCalContract::read_cal_block(idir, 4 * kBlockWords, bytes);
        std::memcpy(s.block.data(), bytes.data(), bytes.size());
    }
    if (!s.block_read) return kb1tiro::refuse_count_line(s.setup, kQtirType, idir, "no calibration block", nval, ibuf);
    const bool one_band = idir(14) == 1 && idir(50) == 8;
    // Example: band 4 of a multi-band area takes block indexes 6 and 7, which are the block's
    // words 7 and 8. A one-band area with directory word 50 at 8 takes indexes 0 and 1.
    const auto first = static_cast<std::size_t>(one_band ? 0 : 2 * (iband - 1));
    const std::array<std::int32_t, 2> coefficients{s.block[first], s.block[first + 1]};
    const double blackbody = s.block[kBlackbodyWord - 1] / 100.0;
    bool rebuild = false;
    // TIRO passes 2 where this passes 0, so the coefficients stay out of this key. Tables change
    // with the area instead, through the reset above.
    kb1avhr::CountTable& t = kb1avhr::count_slot(s.tables, s.builds, idir(3), iband, s.setup.kind, coefficients, 0, rebuild);
    if (rebuild)
        kb1tiro::build_count_table(t.values, coefficients[0], coefficients[1], iband, s.setup.kind,
                                   kb1tiro::spacecraft_index(idir(3)), blackbody, s.setup.iopt[ImCalContract::kOptScal]);
    ImCalTables::mavhtb(nval, s.setup.iopt[ImCalContract::kOptPrec], s.setup.iopt[ImCalContract::kOptSpac], ibuf.data(),
                        t.values);
    return 0;
}

std::int32_t kb1optqtir(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    return kb1tiro::count_options(cfunc, iin, iout);
}

}  // namespace kb1qtir
