/*
 * Turns lines of raw AVHRR counts into albedo, radiance, temperature or grey values through a
 * lookup table built from each line's own slope and intercept words, and holds the parts that QTIR
 * reuses. Init (count_setup) fixes the table kind from the unit pair and copies the option words.
 * Each line then passes count_line_start, which either resizes already calibrated values or
 * refuses the line, before kb1caltiro reads the coefficients and blackbody word from the prefix.
 * count_slot picks one of five cached tables, build_count_table refills it only on request, and
 * mavhtb maps the values through it.
 */
#include "imago/kb1tiro.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTables.hpp"

namespace kb1tiro {

namespace {

using ImCalContract::kAlb;
using ImCalContract::kBrit;
using ImCalContract::kModb;
using ImCalContract::kRad;
using ImCalContract::kRaw;
using ImCalContract::kTemp;

constexpr std::string_view kTiroType = "TIRO";
// 40 is five bands of kBandBytes each. With any other part size, only the line's own band is read,
// at the start of the part.
constexpr std::int32_t kAllBandsPart = 40;  // a calibration part holding all five bands
constexpr std::int32_t kBandBytes = 8;
// Byte 28 starts the eighth 4-byte word (7 x 4). kb1caltiro adds 4 to it when directory word 36 is
// not 0.
constexpr std::int64_t kBlackbodyByte = 28;  // the eighth word after the validity code

}  // namespace

std::int32_t count_setup(Setup& setup, const std::int32_t& cin, const std::int32_t& cout,
                         std::span<const std::int32_t, 5> iopt)
{
    // A stored unit other than RAW means the values are only resized, but the delivered unit must
    // still select a kind for init to succeed.
    const bool raw = cin == kRaw;
    if (!raw && cin != kRad && cin != kTemp && cin != kBrit) return -1;
    std::int32_t kind = 0;
    // TEMP is accepted only when the delivered size (the kOptSpac word) is at least 2, and MODB
    // gets the same grey table as BRIT. Example: RAW to ALB gives the radiance kind, while RAW to
    // TEMP with a 1-byte output returns -1.
    if (cout == kRad || cout == kAlb) kind = kb1avhr::kKindRadiance;
    else if (cout == kTemp && iopt[ImCalContract::kOptSpac] >= 2) kind = kb1avhr::kKindTemp;
    else if (cout == kBrit || cout == kModb) kind = kb1avhr::kKindGrey;
    if (kind == 0) return -1;
    // SETUP is written only after every check has passed, so a rejected pair leaves any earlier
    // set-up in force.
    setup.kind = kind;
    setup.stored_calibrated = !raw;
    std::copy(iopt.begin(), iopt.end(), setup.iopt.begin());
    return 0;
}

std::int32_t spacecraft_index(std::int32_t id) noexcept
{
    // Examples: id 41 gives 1, id 59 gives 19, id 60 gives 6, ids 63 and 64 both give 9, and id 70
    // gives 15.
    if (id < 41) return 0;
    if (id <= 59) return id - 40;
    if (id <= 63) return id - 54;
    return id - 55;
}

void build_count_table(std::span<std::int32_t, kb1avhr::kCounts> table, std::int32_t slope_word,
                       std::int32_t intercept_word, std::int32_t band, std::int32_t kind, std::int32_t index,
                       double blackbody, std::int32_t scal)
{
    // The words are fixed-point, so a slope word of 2^30 means 1.0 per count and an intercept word
    // of 2^22 means 1.0.
    const double slope = std::ldexp(static_cast<double>(slope_word), -30);
    const double intercept = std::ldexp(static_cast<double>(intercept_word), -22);
    const bool visible = band <= 2;
    const double scale = visible ? 10.0 : band == 3 ? 10000.0 : 100.0;
    for (std::int32_t n = 0; n < kb1avhr::kCounts; ++n) {
        const double r = slope * n + intercept;
        std::int32_t entry = 0;
        if (visible) {
            // Visible entries are truncated and infrared ones rounded. Example: in the grey kind
            // with SCAL 1, albedo 25 gives trunc(25.5 x 5) = 127, and albedo 100 or above gives
            // 255.
            const double albedo = std::clamp(r, 0.0, 100.0);
            if (kind == kb1avhr::kKindRadiance) entry = hesk::trunc_int(scale * albedo);
            else if (kind == kb1avhr::kKindGrey) entry = hesk::trunc_int(25.5 * std::sqrt(albedo) * scal);
            else entry = hesk::trunc_int(static_cast<double>(n) * scal);
        } else {
            double v = 0.0;
            if (kind == kb1avhr::kKindRadiance) {
                v = scale * r;
            } else {
                // band - 2 maps bands 3, 4 and 5 onto 1, 2 and 3 for avhtmp. Infrared radiance is
                // not clamped.
                const double temp = kb1avhr::avhtmp(kb1avhr::Family::Tiro, index, band - 2, r, blackbody);
                if (kind == kb1avhr::kKindTemp) {
                    v = 10.0 * temp;
                } else {
                    std::int32_t grey = 0;
                    ImCalSupport::gryscl(static_cast<float>(temp), grey);
                    v = grey;
                }
            }
            // Example: a band 4 temperature of 285.37 K in the temperature kind with SCAL 1 gives
            // 2853.7, rounded to 2854.
            entry = hesk::nint(v * scal);
        }
        table[static_cast<std::size_t>(n)] = entry;
    }
}

bool count_line_start(Setup& setup, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                      const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf,
                      std::int32_t& result)
{
    const std::int32_t src = setup.iopt[ImCalContract::kOptPrec];
    const std::int32_t dst = setup.iopt[ImCalContract::kOptSpac];
    // With band word ALL the line holds NVAL values per band, so VALUES counts every band (at
    // least one), capped at INT32_MAX through 64-bit arithmetic. Example: 500 values with
    // directory word 14 at 5 gives 2,500.
    const bool all = iband == ImCalContract::unit_word("ALL ");
    const auto values = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(nval) * (all ? std::max(idir(14), 1) : 1), INT32_MAX));
    result = 0;
    // An empty line is done with result 0 and no error line.
    if (nval < 1) return false;
    std::string reason;
    // The order matters. A missing init (kind 0) or a buffer that is too small is refused first,
    // and stored calibrated values are resized before the ALL, size, band and spacecraft checks,
    // so those checks apply only to raw counts.
    if (setup.kind == 0 || !ImCalContract::line_fits(values, src, dst, ibuf)) {
        reason = "buffer or set-up unusable";
    } else if (setup.stored_calibrated) {
        ImByteOrder::mpixel(values, src, dst, ibuf.data());
        return false;
    } else if (all) {
        reason = "the band word ALL is not converted";
    } else if (src == 1) {
        reason = "stored values of 1 byte hold no count";
    } else if (iband < 1 || iband > 5) {
        reason = "band " + std::to_string(iband) + " has no conversion";
    } else if (spacecraft_index(idir(3)) == 0) {
        reason = "spacecraft id " + std::to_string(idir(3)) + " has no constants";
    }
    if (reason.empty()) return true;
    // Refusals zero-fill VALUES, not NVAL, so an ALL line is cleared across every band.
    result = refuse_count_line(setup, type, idir, reason, values, ibuf);
    return false;
}

std::int32_t refuse_count_line(Setup& setup, std::string_view type, const ImAreaFormat::AreaDirectory& idir,
                               const std::string& reason, const std::int32_t& nval, std::span<std::uint8_t> ibuf)
{
    // The stored and delivered sizes are the kOptPrec and kOptSpac words kept at init.
    // setup.refusals is passed on each call, so the record of earlier refusals persists from line
    // to line.
    return ImCalContract::refuse_line(setup.refusals, type, idir, reason, nval, setup.iopt[ImCalContract::kOptPrec],
                                      setup.iopt[ImCalContract::kOptSpac], ibuf);
}

std::int32_t count_options(const std::int32_t& cfunc, std::span<const std::int32_t> iin, std::span<std::int32_t> iout)
{
    // Bands for which the lambda is true (1 and 2) answer from kVisible, with albedo in percent at
    // scale 10 as build_count_table stores it. The other bands use MW** with scale 10000.
    static constexpr std::array<ImCalContract::UnitAnswer, 3> kVisible{
        {{"RAW ", "    ", 1}, {"ALB ", " %  ", 10}, {"BRIT", "    ", 1}}};
    return kb1avhr::count_units(cfunc, iin, iout, [](std::int32_t band) { return band <= 2; }, kVisible, "MW**", 10000);
}

std::int32_t kb1initiro(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    return count_setup(s.setup, cin, cout, iopt);
}

std::int32_t kb1caltiro(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    std::int32_t result = 0;
    if (!count_line_start(s.setup, kTiroType, idir, nval, iband, ibuf, result)) return result;
    // NVAL is the whole line here, since ALL lines never get past count_line_start.
    const auto refuse = [&](const char* why) { return refuse_count_line(s.setup, kTiroType, idir, why, nval, ibuf); };

    const std::int64_t start = ImCalContract::prefix_cal_start(idir);
    // Example: with directory word 50 at 40, band 3 reads its two words at start + 16. Any other
    // part size reads at start and needs at least 8 bytes.
    const std::int64_t at = start + (idir(50) == kAllBandsPart ? static_cast<std::int64_t>(kBandBytes) * (iband - 1) : 0);
    std::array<std::int32_t, 2> coefficients{};
    if (start < 0 || (idir(50) != kAllBandsPart && idir(50) < kBandBytes) ||
        !ImCalContract::prefix_words(prefix, at, coefficients))
        return refuse("line prefix too short for its coefficients");
    double blackbody = 0.0;
    // With directory word 49 at 0, the blackbody stays 0. Otherwise the word is read from byte 28
    // of the prefix, or from byte 32 when directory word 36 is not 0.
    if (idir(49) != 0) {
        std::array<std::int32_t, 1> word{};
        if (!ImCalContract::prefix_words(prefix, (idir(36) != 0 ? 4 : 0) + kBlackbodyByte, word))
            return refuse("line prefix too short for its blackbody temperature");
        blackbody = word[0] / 100.0;
    }
    bool rebuild = false;
    // The 2 here, against QTIR's 0, goes with the coefficient words being part of the table key.
    // rebuild comes back true when the chosen slot must be refilled.
    kb1avhr::CountTable& t =
        kb1avhr::count_slot(s.tables, s.builds, idir(3), iband, s.setup.kind, coefficients, 2, rebuild);
    if (rebuild)
        build_count_table(t.values, coefficients[0], coefficients[1], iband, s.setup.kind,
                          spacecraft_index(idir(3)), blackbody, s.setup.iopt[ImCalContract::kOptScal]);
    // mavhtb maps the NVAL stored counts in IBUF through the table, going from the stored size to
    // the delivered size.
    ImCalTables::mavhtb(nval, s.setup.iopt[ImCalContract::kOptPrec], s.setup.iopt[ImCalContract::kOptSpac], ibuf.data(),
                        t.values);
    return 0;
}

std::int32_t kb1opttiro(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    return count_options(cfunc, iin, iout);
}

}  // namespace kb1tiro
