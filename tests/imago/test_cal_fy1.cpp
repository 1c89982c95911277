// "FY1 " calibration: the blackbody temperature from four thermometers (the mean, or the
// mean of three without an outlier), infrared slope and intercept from a line's counts,
// kept per band when a later line cannot be read, the visible bands' fixed calibration,
// the refused lines and a line read through the AREA layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/Fy1PrefixText.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1fy1.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// Band 4's thermometer polynomials and constants, transcribed here independently.
constexpr std::array<std::array<double, 6>, 4> kBand4Prt{{{265.505, 0.0510166, 3.22997e-5, -6.83564e-8, 3.6034e-11, 1.24959e-14},
                                                          {265.557, 0.0399622, 1.3742e-4, -4.16989e-7, 5.27191e-10, -2.3695e-13},
                                                          {265.466, 0.054722, 1.30363e-6, 2.56305e-8, -8.44851e-11, 6.82316e-14},
                                                          {265.645, 0.0519986, 2.85763e-5, -7.25802e-8, 6.47227e-11, -1.26533e-14}}};
struct IrConstants {
    double nu, space_radiance, a, b;
};
constexpr IrConstants kBand4{909.347961, 0.0359885916, -0.516129, 1.002899};

// Each thermometer's temperature is its own fifth-degree polynomial in its count, evaluated in
// Horner form, so a count of 0 yields the polynomial's constant term.
std::array<double, 4> thermometer_temperatures(const std::array<std::int32_t, 4>& counts)
{
    std::array<double, 4> t{};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& c = kBand4Prt[k];
        const double x = counts[k];
        t[k] = c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * (c[4] + x * c[5]))));
    }
    return t;
}

// The blackbody temperature: the thermometer farthest from the mean of the others is
// left out when it is 0.5 K or more from it.
double blackbody(const std::array<std::int32_t, 4>& counts, bool* outlier = nullptr)
{
    const auto t = thermometer_temperatures(counts);
    double sum = t[0] + t[1] + t[2] + t[3];
    // Starting below every possible distance makes the first thermometer the pick when all four
    // distances are equal, even if they are all 0.
    double worst = -1.0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        // Distance of thermometer k from the mean of the other three, (sum - t[k]) / 3.
        const double d = std::fabs(t[k] - (sum - t[k]) / 3.0);
        if (d > worst) {
            worst = d;
            at = k;
        }
    }
    if (outlier != nullptr) *outlier = worst >= 0.5;
    // With counts {200, 203, 196, 420} the fourth thermometer lies far from the rest, so the
    // result is the mean of the first three; without an outlier it is the plain mean of four.
    return worst < 0.5 ? sum / 4.0 : (sum - t[at]) / 3.0;
}

struct Line {
    double slope, intercept;
};
// Two-point line in count space: radiance equals space_radiance at the space count and the Planck
// radiance of tbb at the blackbody count; the intercept is solved from the space point.
Line calibration(const IrConstants& c, double tbb, double bb, double space)
{
    // Planck radiance at wavenumber nu, with 1.191044e-5 and 1.438769 as the two radiation
    // constants.
    const double b = 1.191044e-5 * c.nu * c.nu * c.nu / (std::exp(1.438769 * c.nu / tbb) - 1.0);
    // The blackbody count (380.25 in these tests) lies below the space count (980.5), so the slope
    // is negative and radiance falls as the count rises.
    const double slope = (b - c.space_radiance) / (bb - space);
    return {slope, c.space_radiance - space * slope};
}

// Expected infrared value of count n: RAD is radiance x 100, truncated; otherwise the inverted
// Planck temperature is corrected by a + b x T, given as TEMP (K x 10, truncated) or as grey
// through cal_line::infrared_grey.
std::int32_t infrared(const IrConstants& c, const Line& l, std::int32_t n, const std::string& unit)
{
    const double r = l.slope * n + l.intercept;
    if (unit == "RAD ") return static_cast<std::int32_t>(std::trunc(100.0 * r));
    // A radiance of 0 or below has no Planck inverse and is taken as 0 K.
    const double t = r > 0.0 ? c.a + c.b * (1.438769 * c.nu / std::log(1.191044e-5 * c.nu * c.nu * c.nu / r + 1.0)) : 0.0;
    return unit == "TEMP" ? static_cast<std::int32_t>(std::trunc(10.0 * t)) : cal_line::infrared_grey(static_cast<float>(t));
}

// The value cut to its low 16 bits and read back unsigned: -1 becomes 65535, 3000 stays 3000.
std::int64_t u16(std::int32_t v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); }

// Only the middle entry of the blackbody and space triples varies; the other two stay fixed in
// every line the tests build.
area_writer::Fy1Counts counts_of(std::array<std::int32_t, 4> prt, double bb4, double space4)
{
    area_writer::Fy1Counts c;
    c.thermometers = prt;
    c.blackbody = {390.75, bb4, 402.5};
    c.space = {985.25, space4, 978.0};
    return c;
}

class Fy1Cal : public area_test::AreaTest {
protected:
    // Defaults give two-byte source and two-byte destination; the input unit is always RAW.
    std::int32_t init(const char* unit, std::int32_t src = 2, std::int32_t dst = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(unit), 1, unit_word("FY1 ")};
        return kb1fy1::kb1inify1(s, unit_word("RAW "), unit_word(unit), iopt);
    }
    cal_line::Line run(std::int32_t band, const std::vector<std::int32_t>& counts, const std::vector<std::uint8_t>& prefix,
                       std::int32_t dst = 2)
    {
        // Two-byte source size to match signed_counts; every line uses the same directory, so only
        // the band and the prefix bytes change between calls.
        return cal_line::run(&kb1fy1::kb1calfy1, s, prefix, cal_line::directory(7, 0), band, cal_line::signed_counts(counts), 2, dst);
    }
    kb1fy1::State s;
};

TEST_F(Fy1Cal, BlackbodyTemperatureFromFourThermometers)
{
    struct Case {
        std::array<std::int32_t, 4> counts;
        bool outlier;
    };
    // No outlier, the last thermometer outlying, the first thermometer outlying.
    const Case cases[] = {{{200, 203, 196, 199}, false}, {{200, 203, 196, 420}, true}, {{520, 203, 196, 199}, true}};
    for (const Case& k : cases) {
        bool outlier = false;
        const double want = blackbody(k.counts, &outlier);
        ASSERT_EQ(outlier, k.outlier) << k.counts[0];  // the case is what it claims
        EXPECT_NEAR(kb1fy1::prtfy1kb1(k.counts, 4), want, 1e-9) << k.counts[0];
    }
    // The polynomial of thermometer 1 of band 4 at 0 is its constant.
    EXPECT_DOUBLE_EQ(kb1fy1::polyfy1kb1(kb1fy1::kThermometers[1][0], 0.0), 265.505);
}

TEST_F(Fy1Cal, PlanckConstantsAgreeWithTheRadiationConstants)
{
    for (const kb1fy1::InfraredBand& b : kb1fy1::kInfrared) {
        const double nu = b.wavenumber;
        EXPECT_NEAR(cal_line::planck_ratio(kb1fy1::kC1 * nu * nu * nu, kb1fy1::kC2 * nu), 1.0, 0.002) << nu;
    }
}

TEST_F(Fy1Cal, InfraredFromTheLineCounts)
{
    const std::array<std::int32_t, 4> prt{200, 203, 196, 199};
    const auto text = area_writer::fy1_line_text(counts_of(prt, 380.25, 980.5));
    const Line l4 = calibration(kBand4, blackbody(prt), 380.25, 980.5);
    // Past the space count the radiance is negative: 0 K, grey 255.
    const std::vector<std::int32_t> counts{380, 500, 700, 990, 1023};
    for (const char* unit : {"RAD ", "TEMP", "BRIT"}) {
        SCOPED_TRACE(unit);
        ASSERT_EQ(init(unit, 2, 4), 0);
        const auto got = run(4, counts, text, 4);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ(got.values[i], u16(infrared(kBand4, l4, counts[i], unit))) << counts[i];
    }
    EXPECT_LT(l4.slope * 1023 + l4.intercept, 0.0);
    ASSERT_EQ(init("TEMP"), 0);
    // With the default two-byte destination, count 1023 gives a negative radiance and so a TEMP of
    // 0.
    EXPECT_EQ(run(4, {1023}, text).values[0], 0);
}

// A band keeps the slope and intercept of its own last readable line; before any, its
// lines are refused.
TEST_F(Fy1Cal, UnreadableCountsKeepTheBandsLastCalibration)
{
    const std::array<std::int32_t, 4> prt{200, 203, 196, 199};
    const auto good = area_writer::fy1_line_text(counts_of(prt, 380.25, 980.5));
    std::vector<std::uint8_t> bad = good;
    // Overwrites bytes 5 to 9 with a field that holds a non-digit.
    std::copy_n("12a45", 5, bad.begin() + 5);  // thermometer 2
    // Only the first 67 bytes kept, so the final field is incomplete.
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 67);  // the last field cut
    // Equal blackbody and space counts leave the slope's denominator at zero.
    const auto equal = area_writer::fy1_line_text(counts_of(prt, 500.0, 500.0));
    const std::array<const std::vector<std::uint8_t>*, 3> unusable{&bad, &cut, &equal};

    ASSERT_EQ(init("TEMP"), 0);
    // Band 4 has no readable line yet, so each unusable prefix refuses the whole line and zeroes
    // both values.
    for (const auto* prefix : unusable) {
        const auto got = run(4, {500, 600}, *prefix);
        EXPECT_EQ(got.status, -1);
        EXPECT_TRUE(cal_line::zeroed(got, 2));
    }
    // A good band-3 line succeeds, but the next bad band-4 line is still refused, so band 3's
    // calibration is never lent to band 4.
    EXPECT_EQ(run(3, {500}, good).status, 0);  // band 3's line does not serve band 4
    EXPECT_EQ(run(4, {500}, bad).status, -1);

    const Line l4 = calibration(kBand4, blackbody(prt), 380.25, 980.5);
    EXPECT_EQ(run(4, {500}, good).values[0], infrared(kBand4, l4, 500, "TEMP"));
    // A band-3 line between: band 4 keeps its own line and its own wavenumber.
    ASSERT_EQ(run(3, {500}, good).status, 0);
    // Once band 4 has had a good line, each unusable prefix is served with that line's slope and
    // intercept.
    for (const auto* prefix : unusable) {
        const auto got = run(4, {500, 600}, *prefix);
        ASSERT_EQ(got.status, 0);
        EXPECT_EQ(got.values, (std::vector<std::int64_t>{infrared(kBand4, l4, 500, "TEMP"), infrared(kBand4, l4, 600, "TEMP")}));
    }
}

TEST_F(Fy1Cal, VisibleBandsFixedCalibration)
{
    struct Band {
        std::int32_t band;
        double slope, intercept;
    };
    const Band bands[] = {{1, 0.0918233, -3.614955}, {2, 0.0922635, -4.358072}, {6, 0.0840113, -3.320856},
                          {10, 0.0951921, -4.153023}};
    const std::vector<std::int32_t> counts{-20, 0, 100, 600, 2000};
    for (const char* unit : {"REFL", "BRIT", "TEMP"})
        for (const Band& b : bands) {
            SCOPED_TRACE(std::string(unit) + " band " + std::to_string(b.band));
            ASSERT_EQ(init(unit), 0);
            const auto got = run(b.band, counts, {});
            ASSERT_EQ(got.status, 0);
            for (std::size_t i = 0; i < counts.size(); ++i) {
                // Negative albedo is clipped to 0 (count -20 here); there is no upper clip, so
                // band 1 at count 2000 gives about 180.
                const double a = std::max(b.slope * counts[i] + b.intercept, 0.0);  // no upper limit
                // BRIT is trunc(25.5 x sqrt(albedo) + 0.5): albedo 100 gives 255, albedo 180 gives
                // 342, with no clamp to 255; TEMP of a visible band is 0.
                const std::int32_t want = std::string(unit) == "TEMP" ? 0
                                          : std::string(unit) == "REFL"
                                              ? static_cast<std::int32_t>(std::trunc(100.0 * a))
                                              : static_cast<std::int32_t>(std::trunc(25.5 * std::sqrt(a) + 0.5));
                EXPECT_EQ(got.values[i], want) << counts[i];
            }
        }
}

TEST_F(Fy1Cal, RefusedBandsAndSizes)
{
    ASSERT_EQ(init("REFL", 2, 4), 0);
    // Bands 0 and 11 lie outside the bands this module calibrates, so both lines are refused and
    // zeroed.
    for (const std::int32_t band : {0, 11}) {
        const auto got = run(band, {100, 200}, {}, 4);
        EXPECT_EQ(got.status, -1) << band;
        EXPECT_TRUE(cal_line::zeroed(got, 4)) << band;
    }
    // TEMP is refused with a one-byte or four-byte source, MODB is refused outright, and RAD is
    // accepted with a one-byte destination.
    EXPECT_EQ(init("TEMP", 1, 2), -1);
    EXPECT_EQ(init("TEMP", 4, 4), -1);
    EXPECT_EQ(init("MODB"), -1);
    EXPECT_EQ(init("RAD ", 2, 1), 0);

    std::array<std::int32_t, 13> out{};
    const std::array<std::int32_t, 1> band5{5};
    ASSERT_EQ(kb1fy1::kb1optfy1(s, unit_word("INFO"), band5, out), 0);
    // For band 5: four units, their label words, then 1, 100, 10, 1, matching the x100 of RAD and
    // the x10 of TEMP in infrared().
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.end())),
              (std::vector<std::int32_t>{4, unit_word("RAW "), unit_word("RAD "), unit_word("TEMP"), unit_word("BRIT"),
                                         unit_word("    "), unit_word("MW**"), unit_word("K   "), unit_word("    "), 1,
                                         100, 10, 1}));
    const std::array<std::int32_t, 4> keys{0, 0, 0, 6};
    ASSERT_EQ(kb1fy1::kb1optfy1(s, unit_word("KEYS"), keys, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(kb1fy1::kb1optfy1(s, unit_word("CALB"), keys, out), -1);
}

TEST_F(Fy1Cal, LineThroughTheAreaLayer)
{
    // The fourth thermometer is an outlier here, so the blackbody through the AREA layer is the
    // mean of three.
    const std::array<std::int32_t, 4> prt{200, 203, 196, 420};
    area_writer::AreaImage im;
    im.dir = area_writer::basic_directory(61, 1, 3, 2, 5);
    im.dir(36) = 1;  // validity code ahead of the text
    im.dir(52) = area_writer::text_word("FY1 ");
    im.level_map = {1, 2, 3, 4, 5};
    const auto text = area_writer::fy1_line_text(counts_of(prt, 380.25, 980.5));
    im.doc_bytes = text.size();
    im.line_doc = {text};
    const std::vector<std::int32_t> counts{450, 600, 800};
    // Each count is repeated on all five bands, so band 4 of the line reads the same counts.
    for (const std::int32_t c : counts)
        for (std::int32_t b = 0; b < 5; ++b) im.values.push_back(static_cast<std::uint32_t>(c));
    write(61, im);
    ASSERT_GE(ImAreaAccess::opnara(61), 1);
    std::int32_t status = 0;
    // Band 4, three elements, of the single line written above.
    const auto got = cal_line::read_area_line(61, "TEMP", 4, 3, status);
    ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
    const Line l4 = calibration(kBand4, blackbody(prt), 380.25, 980.5);
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(got[i], infrared(kBand4, l4, counts[i], "TEMP"));
    ImAreaAccess::clsara(61);
}

}  // namespace

}  // namespace HESK_TEST_FILE
