// "WARI" calibration: radiance, albedo, grey brightness and brightness temperature by
// the Planck law and the record's correction, the counts without radiance, the refused
// lines and units, and the tables kept per area, band and unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "area_writer/WariCalBlock.hpp"
#include "cal_area_support.hpp"
#include "cal_line_support.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1wari.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

// The radiation constants the module states.
constexpr double kC = 299792448.0;
constexpr double kH = 6.626075688705515e-34;
constexpr double kK = 1.380658045430573e-23;

// Planck radiance (W m-2 sr-1 um-1) at wavelength LAMBDA (um) and temperature T (K).
double planck(double lambda_um, double t)
{
    // The wavelength is converted from micrometres to metres, and the final factor of 1e-6 turns
    // the per-metre spectral radiance back into per-micrometre units, so values match the module's
    // radiances in W m-2 sr-1 um-1.
    const double l = lambda_um * 1e-6;
    // This is Planck's law: 2 h c^2 / lambda^5 divided by (exp(h c / (k lambda T)) - 1).
    return 2.0 * kH * kC * kC / std::pow(l, 5) / (std::exp(kH * kC / (kK * l * t)) - 1.0) * 1e-6;
}

// The temperature whose Planck radiance is R, by bisection.
double planck_temperature(double lambda_um, double r)
{
    // The bracket runs from 1 K to 5000 K. The search relies on radiance rising with temperature,
    // so a radiance outside the bracket's range returns a temperature pinned near one of its ends.
    double lo = 1.0;
    double hi = 5000.0;
    // Two hundred halvings of a 4999 K interval shrink it far below double resolution, so the
    // result is as close as the doubles allow.
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (planck(lambda_um, mid) < r ? lo : hi) = mid;
    }
    // The answer is the midpoint of the final bracket.
    return 0.5 * (lo + hi);
}

// This gives the expected infrared grey level. At or above 242 K it is 660 - 2T, and below that it
// is 418 - T; both give 176 at 242 K. The temperature is taken as a float and truncated, then
// clamped to 0..255. For example, 300 K gives 60, 170 K gives 248, and 100 K gives 318, which
// clamps to 255.
std::int32_t ir_grey(double t)
{
    const auto tf = static_cast<float>(t);
    const std::int32_t g = tf >= 242.0f ? 660 - static_cast<std::int32_t>(2.0f * tf) : 418 - static_cast<std::int32_t>(tf);
    return std::clamp(g, 0, 255);
}

// The error and outside counts are the top two 16-bit counts. With gain 0.002 and offset -1,
// radiance is positive only above count 500: count 500 gives 0 and count 501 gives 0.002. The
// values c0, c1 and c2 form the quadratic correction applied to the Planck temperature.
area_writer::WariRecord infrared_record(double wavelength)
{
    area_writer::WariRecord r;
    r.error_count = 65535;
    r.outside_count = 65534;
    r.missing = -5;
    r.wavelength = wavelength;
    r.gain = 0.002;
    r.offset = -1.0;
    r.c0 = 0.5;
    r.c1 = 0.998;
    r.c2 = 1e-5;
    return r;
}
// The error and outside counts are the top two 12-bit counts. With gain 0.001 and offset -0.5,
// radiance is positive only above count 500. Albedo is 0.1 times radiance, so count 3000 gives
// radiance 2.5 and albedo 0.25.
area_writer::WariRecord visible_record()
{
    area_writer::WariRecord r;
    r.error_count = 4095;
    r.outside_count = 4094;
    r.missing = -3;
    r.wavelength = 0.64;
    r.gain = 0.001;
    r.offset = -0.5;
    r.albedo = 0.1;
    return r;
}

// The record as the block holds it (words scaled back as the format says).
struct Expect {
    // These are the coefficients as the block rounds them, so expected values use the same
    // precision the module reads rather than the record's exact doubles.
    double gain, offset, missing, lambda, c0, c1, c2, albedo;
    std::int32_t error_count, outside_count;
    // The constructor reads words 4 to 12 and word 16, so the block must hold at least 17 words.
    // Every coefficient is scaled by 1e-7 except c2, which is scaled by 1e-12.
    explicit Expect(const std::vector<std::int32_t>& w)
        : gain(w[8] * 1e-7), offset(w[9] * 1e-7), missing(w[6]), lambda(w[7] * 1e-7), c0(w[10] * 1e-7),
          c1(w[11] * 1e-7), c2(w[12] * 1e-12), albedo(w[16] * 1e-7), error_count(w[4]), outside_count(w[5])
    {
    }
    // A count has no radiance when it is 0 or equals the block's error or outside count. Such
    // counts are treated differently from counts whose radiance merely comes out non-positive.
    bool no_radiance(std::uint32_t c) const
    {
        return c == 0 || static_cast<std::int32_t>(c) == error_count || static_cast<std::int32_t>(c) == outside_count;
    }
    double radiance(std::uint32_t c) const { return c * gain + offset; }
    // The temperature is found by inverting the Planck law at the block's wavelength and then
    // applying c0 + c1 T + c2 T^2.
    double temperature(double r) const
    {
        const double te = planck_temperature(lambda, r);
        return c0 + c1 * te + c2 * te * te;
    }
};

// The counts cover 0, the zero-radiance edge of the infrared record (499, 500, 501), values above
// 32767 that must be read unsigned, and the outside and error counts 65534 and 65535.
const std::vector<std::uint32_t> kCounts{0, 1, 499, 500, 501, 1000, 3000, 5000, 9000, 20000, 32768, 40000, 65534, 65535};

// The fixture shares State s across init and run, so each run uses the tables built from the
// latest init.
class WariCal : public cal_area::CalAreaTest {
protected:
    // The option words are the source size in bytes, the destination size in bytes, the output
    // unit, the value 1, and the "WARI" word. A return of 0 accepts the pair and -1 refuses it.
    std::int32_t init(const char* cout, std::int32_t src = 2, std::int32_t dst = 4, const char* cin = "RAW ")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(cout), 1, unit_word("WARI")};
        return kb1wari::kb1iniwari(s, unit_word(cin), unit_word(cout), iopt);
    }
    // This stores a one-band WARI area under number n whose calibration block is the given words;
    // an empty block means the area has none.
    ImAreaFormat::AreaDirectory area(std::int32_t n, std::int32_t band, const std::vector<std::int32_t>& block)
    {
        auto im = cal_area::one_band(n, "WARI", band, {1, 2, 3, 4});
        im.cal = block;
        return put(n, im);
    }
    // The counts are always fed as 2-byte source values.
    cal_line::Line run(const ImAreaFormat::AreaDirectory& d, std::int32_t band, const std::vector<std::uint32_t>& v,
                       std::int32_t dst = 4)
    {
        return cal_line::run(&kb1wari::kb1calwari, s, {}, d, band, v, 2, dst);
    }
    kb1wari::State s;
};

TEST_F(WariCal, InfraredRadianceTemperatureAndGrey)
{
    const auto block = area_writer::wari_cal_block(infrared_record(10.4));
    const Expect e(block);
    const auto d = area(31, 13, block);
    for (const char* unit : {"RAD ", "TEMP", "BRIT"}) {
        SCOPED_TRACE(unit);
        ASSERT_EQ(init(unit), 0);
        const auto got = run(d, 13, kCounts);
        ASSERT_EQ(got.status, 0);
        const std::string u = unit;
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const std::uint32_t c = kCounts[i];
            const double r = e.radiance(c);
            // "Missing" covers both the counts without radiance and the counts whose radiance is
            // at most 0.
            const bool missing = e.no_radiance(c) || r <= 0.0;
            std::int64_t want = 0;
            // RAD gives 0 only for counts without radiance. A non-positive radiance gives 1000
            // times the missing value: count 499 has radiance -0.002 and gives -5000. TEMP gives
            // 100 times missing, which is -500, and BRIT gives 255.
            if (u == "RAD ") want = e.no_radiance(c) ? 0 : hesk::trunc_int(1000.0 * (missing ? e.missing : r));
            else if (u == "TEMP") want = missing ? hesk::trunc_int(100.0 * e.missing) : hesk::trunc_int(100.0 * e.temperature(r));
            else want = missing ? 255 : ir_grey(e.temperature(r));
            EXPECT_EQ(got.values[i], want) << "count " << c;
        }
    }
    // Count 0 gives 100 x the missing value as temperature.
    ASSERT_EQ(init("TEMP"), 0);
    // Count 0 gives RAD 0 but still gives -500 under TEMP.
    EXPECT_EQ(run(d, 13, {0}).values[0], -500);
}

// Temperature to radiance by the Planck law and back through the module recovers it.
TEST_F(WariCal, PlanckInversionRecoversTheTemperature)
{
    kb1wari::Record rec;
    rec.c1 = 1.0;
    for (const double lambda : {3.9, 6.2, 10.4, 13.3}) {
        rec.wavelength = lambda;
        for (const double t : {190.0, 230.0, 273.15, 300.0, 330.0})
            EXPECT_NEAR(kb1wari::radtotempwarikb1(rec, planck(lambda, t)), t, 1e-6) << lambda << " um " << t << " K";
    }
    rec.wavelength = 10.4;
    rec.c0 = -0.2;
    rec.c1 = 1.001;
    rec.c2 = -2e-6;
    const double t = 290.0;
    // The correction acts on the inverted temperature: 290 K gives -0.2 + 290.29 - 0.1682 =
    // 289.9218.
    EXPECT_NEAR(kb1wari::radtotempwarikb1(rec, planck(10.4, t)), -0.2 + 1.001 * t - 2e-6 * t * t, 1e-6);
    // A zero or negative radiance has no temperature, and the module answers -9999.
    EXPECT_EQ(kb1wari::radtotempwarikb1(rec, 0.0), -9999.0);
    EXPECT_EQ(kb1wari::radtotempwarikb1(rec, -1.0), -9999.0);
}

TEST_F(WariCal, VisibleAlbedoAndGrey)
{
    const auto block = area_writer::wari_cal_block(visible_record());
    const Expect e(block);
    const auto d = area(32, 3, block);
    // Counts: none, the error and outside counts, radiance not positive, albedo 0.25 and
    // beyond 1.
    const std::vector<std::uint32_t> counts{0, 4095, 4094, 300, 500, 501, 1000, 3000, 10000, 30000, 65535};
    for (const char* unit : {"ALB ", "BRIT", "RAD "}) {
        SCOPED_TRACE(unit);
        ASSERT_EQ(init(unit), 0);
        const auto got = run(d, 3, counts);
        ASSERT_EQ(got.status, 0);
        const std::string u = unit;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const std::uint32_t c = counts[i];
            const double r = e.radiance(c);
            const bool missing = e.no_radiance(c) || r <= 0.0;
            // The module reports albedo as a fraction times 100 times 100: albedo 0.25 comes out
            // as 2500.
            const double alb = r * e.albedo;
            std::int64_t want = 0;
            // Under ALB and BRIT, both kinds of missing count give 0. The grey value is 255 times
            // the square root of the albedo (taken as a float), rounded and capped at 255. For
            // example, count 10000 gives radiance 9.5, albedo 0.95 and grey 249.
            if (u == "RAD ") want = e.no_radiance(c) ? 0 : hesk::trunc_int(1000.0 * (missing ? e.missing : r));
            else if (u == "ALB ") want = missing ? 0 : hesk::trunc_int(alb * 100.0 * 100.0);
            else want = missing ? 0 : std::min(255, hesk::nint(255.0 * std::sqrt(static_cast<float>(alb))));
            EXPECT_EQ(got.values[i], want) << "count " << c;
        }
    }
    ASSERT_EQ(init("BRIT"), 0);
    // Radiance 2.5 (count 3000) is albedo 0.25: grey 127.5, rounded up; beyond 1, 255.
    EXPECT_EQ(run(d, 3, {3000, 30000}).values, (std::vector<std::int64_t>{128, 255}));
}

// Destination of 1 byte, 2 bytes and "RAW ": every value of a line whose length is no
// multiple of 4; counts from 32,768 on looked up as unsigned.
TEST_F(WariCal, DeliveredSizesAndUnsignedCounts)
{
    const auto block = area_writer::wari_cal_block(visible_record());
    const auto d = area(33, 2, block);
    // Count 3000 is repeated so the line holds seven values, a length that is no multiple of 4.
    const std::vector<std::uint32_t> counts{3000, 30000, 0, 1000, 3000, 501, 3000};
    const Expect e(block);
    const auto grey_of = [&](std::uint32_t c) {
        const double r = e.radiance(c);
        if (e.no_radiance(c) || r <= 0.0) return std::int64_t{0};
        return std::int64_t{std::min(255, hesk::nint(255.0 * std::sqrt(static_cast<float>(r * e.albedo))))};
    };
    // The destination is one byte per value, and run is told the same size.
    ASSERT_EQ(init("BRIT", 2, 1), 0);
    const auto grey = run(d, 2, counts, 1);
    ASSERT_EQ(grey.status, 0);
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(grey.values[i], grey_of(counts[i])) << counts[i];
    // Count 3000 comes first so the first byte holds a known grey of 128.
    EXPECT_EQ(grey.values[0], 128);
    ASSERT_EQ(init("RAW ", 2, 4, "RAW "), 0);
    // RAW to RAW passes each count through unchanged; 32768 and 65535 stay positive because the
    // counts are read unsigned.
    EXPECT_EQ(run(d, 2, {0, 32767, 32768, 65535}).values, (std::vector<std::int64_t>{0, 32767, 32768, 65535}));
    ASSERT_EQ(init("ALB ", 2, 2), 0);
    // Count 40000 gives radiance 39.5 and albedo 3.95, about 39500 after scaling; this fits two
    // bytes only when they are read as unsigned.
    EXPECT_EQ(run(d, 2, {40000}, 2).values[0], hesk::trunc_int(e.radiance(40000) * e.albedo * 100.0 * 100.0));
}

TEST_F(WariCal, RefusedUnitsAndLines)
{
    // The refused cases are REFL and MODB as outputs, BRIT as input, and source sizes of 1 and 4
    // bytes for RAW to TEMP.
    for (const auto& [cin, cout, src] : std::vector<std::tuple<const char*, const char*, std::int32_t>>{
             {"RAW ", "REFL", 2}, {"RAW ", "MODB", 2}, {"BRIT", "TEMP", 2}, {"RAW ", "TEMP", 1}, {"RAW ", "TEMP", 4}})
        EXPECT_EQ(init(cout, src, 4, cin), -1) << cin << " " << cout << " " << src;
    // "RADX" is accepted by init.
    EXPECT_EQ(init("RADX"), 0);

    const auto ir = area(34, 13, area_writer::wari_cal_block(infrared_record(10.4)));
    const auto vis = area(35, 3, area_writer::wari_cal_block(visible_record()));
    // This area has band 13 but an empty calibration block.
    const auto none = area(36, 13, {});
    struct Case {
        const char* name;
        const char* unit;
        const ImAreaFormat::AreaDirectory* dir;
        std::int32_t band;
    };
    const Case cases[] = {{"temperature of a visible band", "TEMP", &vis, 3},
                          {"albedo of an infrared band", "ALB ", &ir, 13},
                          {"no calibration block", "TEMP", &none, 13},
                          {"no calibration block, radiance", "RAD ", &none, 13}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(init(k.unit), 0);
        // Each refused case is run on two lines. Both lines must fail and come back zeroed, so a
        // refusal is not limited to the first line.
        for (int line = 0; line < 2; ++line) {
            const auto got = run(*k.dir, k.band, {1000, 2000, 3000});
            EXPECT_EQ(got.status, -1);
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    // Refusals are reported on the error stream.
    EXPECT_NE(errors().find("WARI calibration refused"), std::string::npos);
}

// A new unit on the same area and band builds its own table; so does another area of
// another band, with its own wavelength; a record supplied through "CALB" serves an area
// without a block until the next init.
TEST_F(WariCal, TablesKeyedByAreaBandAndUnit)
{
    const auto b13 = area_writer::wari_cal_block(infrared_record(10.4));
    // These blocks differ only in wavelength.
    const auto b8 = area_writer::wari_cal_block(infrared_record(6.2));
    const auto d13 = area(37, 13, b13);
    const auto d8 = area(38, 8, b8);
    const std::vector<std::uint32_t> counts{5000};
    // Both blocks share gain and offset, so count 5000 has the same radiance, 9.0, in each, and
    // only the Planck inversion differs.
    const double r = Expect(b13).radiance(5000);
    const auto temp = [&](const std::vector<std::int32_t>& b) { return hesk::trunc_int(100.0 * Expect(b).temperature(r)); };
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(run(d13, 13, counts).values[0], temp(b13));
    // Switching to RAD and then back to TEMP on the same area and band must not reuse the RAD
    // table.
    ASSERT_EQ(init("RAD "), 0);
    EXPECT_EQ(run(d13, 13, counts).values[0], hesk::trunc_int(1000.0 * r));
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(run(d13, 13, counts).values[0], temp(b13));
    // Alternating between areas 37 and 38 checks that each area and band keeps its own table.
    EXPECT_EQ(run(d8, 8, counts).values[0], temp(b8));
    // This proves the two wavelengths give different temperatures, so a shared table would be
    // caught.
    EXPECT_NE(temp(b8), temp(b13));
    EXPECT_EQ(run(d13, 13, counts).values[0], temp(b13));

    const auto none = area(39, 13, {});
    std::array<std::int32_t, 1> out{};
    // The "CALB" option hands the module b8 as its record. The blockless area 39 then calibrates
    // with b8's 6.2 um wavelength even though its band is 13.
    ASSERT_EQ(kb1wari::kb1optwari(s, unit_word("CALB"), b8, out), 0);
    EXPECT_EQ(run(none, 13, counts).values[0], temp(b8));
    // A fresh init drops the supplied record, so the blockless area is refused again.
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(run(none, 8, counts).status, -1);
}

TEST_F(WariCal, OptionAnswers)
{
    std::array<std::int32_t, 16> out{};
    const std::array<std::int32_t, 4> band3{0, 0, 0, 3};
    const std::array<std::int32_t, 4> band13{0, 0, 0, 13};
    // The band number goes in the fourth word of the option input.
    ASSERT_EQ(kb1wari::kb1optwari(s, unit_word("INFO"), band13, out), 0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[3], unit_word("TEMP"));
    EXPECT_EQ(out[7], unit_word("K   "));
    // These words match the scaling seen above: RAD values are 1000 times the radiance and TEMP
    // values are 100 times the temperature.
    EXPECT_EQ((std::vector<std::int32_t>(out.begin() + 9, out.begin() + 13)), (std::vector<std::int32_t>{1, 1000, 100, 1}));
    // For visible band 3, the KEYS option lists ALB in the place INFO gives TEMP for band 13.
    ASSERT_EQ(kb1wari::kb1optwari(s, unit_word("KEYS"), band3, out), 0);
    EXPECT_EQ(out[3], unit_word("ALB "));
    // BRKP is answered with -3 and an unknown option with -1.
    EXPECT_EQ(kb1wari::kb1optwari(s, unit_word("BRKP"), band3, out), -3);
    EXPECT_EQ(kb1wari::kb1optwari(s, unit_word("ZZZZ"), band3, out), -1);
}

}  // namespace

}  // namespace HESK_TEST_FILE
