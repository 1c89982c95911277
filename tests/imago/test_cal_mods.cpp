// "MODS" calibration: every unit against the formulas evaluated here on the coefficients
// the test wrote (temperatures and radiances by Planck's law in double precision), the
// band classes, positions in the band list and platforms, the refused lines, the cache
// per band, source and area, and the central-wavenumber tables held against the law.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/ModsCalBlock.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1mods.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::ModsBandCoefficients;
using ImCalContract::unit_word;

// Radiation constants for radiance in mW/(m2 sr cm-1): c1 in mW/(m2 sr cm-4), c2 in cm K.
constexpr double kC1 = 1.191042e-5;
constexpr double kC2 = 1.4387752;

// The area's bands in ascending order, and the coefficients of each position.
const std::vector<std::int32_t> kBands{1, 20, 26, 31, 36, 37};
ModsBandCoefficients position_coefficients(std::size_t p, float shift = 0.0f)
{
    const auto k = static_cast<float>(p);
    return {0.0004f + 0.0001f * k + shift, 1000.0f + 50.0f * k, 0.00005f + 0.00001f * k, 300.0f + 10.0f * k,
            0.25f + 0.125f * k, 200.0f + 20.0f * k};
}

const std::vector<std::uint32_t> kStored{0, 1, 299, 300, 1000, 1001, 4000, 20000, 32767, 32768, 65534, 65535};

struct Band {
    std::int32_t number;
    std::int32_t position;  // 1-based, in kBands
};

// Band central wavenumber and corrections of the two platforms, as the type's tables give
// them (band 31 and 36).
struct Emissive {
    double cwn, tcs, tci;
};
Emissive constants(std::int32_t band, std::int32_t source)
{
    if (band == 31) return source == 101 ? Emissive{908.0884, 0.9995608, 0.1302699} : Emissive{907.6813, 0.999527, 0.1343433};
    return source == 101 ? Emissive{704.5367, 0.9999281, 0.01583042} : Emissive{703.5007, 0.9999233, 0.01683156};
}

// Brightness temperature of a band from its radiance L (W m-2 sr-1 um-1), -1 unless L > 0.
double temperature(double l_wavelength, const Emissive& e)
{
    if (!(l_wavelength > 0.0)) return -1.0;
    // To wavenumber units: L_nu (mW/(m2 sr cm-1)) = L_lambda x 1e4 / nu^2 x 1e3.
    const double l_nu = l_wavelength * 1.0e7 / (e.cwn * e.cwn);
    const double te = kC2 * e.cwn / std::log(kC1 * e.cwn * e.cwn * e.cwn / l_nu + 1.0);
    return (te - e.tci) / e.tcs;
}
double radiance_nu(double t, const Emissive& e)
{
    const double te = t * e.tcs + e.tci;
    return kC1 * e.cwn * e.cwn * e.cwn / (std::exp(kC2 * e.cwn / te) - 1.0);
}
std::int32_t gryscl(double t)
{
    const auto tf = static_cast<float>(t);
    return tf >= 242.0f ? std::max(0, 660 - static_cast<std::int32_t>(2.0f * tf))
                        : std::min(255, 418 - static_cast<std::int32_t>(tf));
}

// What entry i delivers for UNIT, evaluated from the description's formulas; ALLOW the
// difference accepted for values through Planck's law (the module works in single
// precision).
std::int64_t expected(const std::string& unit, const Band& b, std::uint32_t stored, std::int32_t source,
                      std::int64_t& allow)
{
    allow = 0;
    const ModsBandCoefficients c = position_coefficients(static_cast<std::size_t>(b.position - 1));
    const std::uint32_t i = stored >= 32768 ? 65534 : stored;
    const auto x = static_cast<float>(i);
    const float l = (x - c.rad_offset) * c.rad_scale;
    if (unit == "CNTS") return std::llround(static_cast<double>((x - c.cnt_offset) * c.cnt_scale));
    if (unit == "RERA" || unit == "RADN") return static_cast<std::int64_t>(1000.0 * l);
    if (unit == "REF ") return static_cast<std::int64_t>(1000.0 * static_cast<double>((x - c.ref_offset) * c.ref_scale));
    const bool emissive = b.number >= 20 && b.number <= 36 && b.number != 26;
    if (unit == "BRIT" && !emissive) {
        const float r = std::max(0.0f, x - c.ref_offset) * c.ref_scale;
        // Taken in double precision, rounded to single, then truncated.
        const auto g = static_cast<float>(255.0 * std::sqrt(static_cast<double>(r)));
        return std::min<std::int64_t>(255, static_cast<std::int64_t>(g));
    }
    const Emissive e = constants(b.number, source);
    const double t = temperature(l, e);
    allow = 1;
    if (unit == "TEMP") return static_cast<std::int64_t>(100.0 * t);
    if (unit == "BRIT") return gryscl(t);
    // "RAD ": the temperature's radiance in wavenumber units, x1000.
    if (t < 0.0) return -1000;
    const double rad = 1000.0 * radiance_nu(t, e);
    allow = std::max<std::int64_t>(2, static_cast<std::int64_t>(2e-5 * rad));
    return static_cast<std::int64_t>(rad);
}

class ModsCal : public area_test::AreaTest {
protected:
    static constexpr std::int32_t kArea = 7;

    // Area N of sensor source SOURCE with kBands, one line of kStored on every band.
    void make(std::int32_t n, std::int32_t source, float shift = 0.0f, bool with_block = true)
    {
        area_writer::AreaImage im;
        const auto ne = static_cast<std::int32_t>(kStored.size());
        im.dir = area_writer::basic_directory(n, 1, ne, 2, static_cast<std::int32_t>(kBands.size()));
        im.dir(3) = source;
        im.dir(19) = 0;
        for (const std::int32_t b : kBands) {
            if (b <= 32) im.dir(19) |= static_cast<std::int32_t>(1u << (b - 1));
            else im.dir(20) |= static_cast<std::int32_t>(1u << (b - 33));
        }
        im.dir(52) = area_writer::text_word("MODS");
        if (with_block) {
            std::vector<ModsBandCoefficients> coef;
            for (std::size_t p = 0; p < kBands.size(); ++p) coef.push_back(position_coefficients(p, shift));
            im.cal = area_writer::mods_cal_block(coef);
        }
        for (const std::uint32_t v : kStored)
            for (std::size_t b = 0; b < kBands.size(); ++b) im.values.push_back(v);
        write(n, im);
    }
    static ImAreaFormat::AreaDirectory dir(std::int32_t n)
    {
        ImAreaFormat::AreaDirectory d;
        ImAreaAccess::readd(n, d);
        return d;
    }
    static std::int32_t init(kb1mods::State& s, const char* out, std::int32_t dst, const char* in = "RAW ",
                             std::int32_t src = 2)
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(out), 1, unit_word("MODS")};
        return kb1mods::kb1inimods(s, unit_word(in), unit_word(out), iopt);
    }
    static cal_line::Line run(kb1mods::State& s, const ImAreaFormat::AreaDirectory& d, std::int32_t band,
                              std::int32_t dst, const std::vector<std::uint32_t>& values = kStored)
    {
        return cal_line::run(&kb1mods::kb1calmods, s, {}, d, band, values, 2, dst);
    }
};

TEST_F(ModsCal, EveryUnitFollowsItsFormulaOnBothPlatforms)
{
    struct Case {
        const char* unit;
        std::vector<Band> bands;
    };
    const std::vector<Case> cases{
        {"CNTS", {{1, 1}, {26, 3}, {37, 6}}},
        {"REF ", {{1, 1}, {26, 3}, {37, 6}}},
        {"RERA", {{1, 1}, {37, 6}}},
        {"RADN", {{20, 2}, {31, 4}}},
        {"TEMP", {{31, 4}, {36, 5}}},
        {"RAD ", {{31, 4}, {36, 5}}},
        {"BRIT", {{1, 1}, {26, 3}, {31, 4}, {36, 5}, {37, 6}}},
    };
    for (const std::int32_t source : {101, 111}) {
        make(kArea, source);
        const auto d = dir(kArea);
        for (const Case& c : cases)
            for (const Band& b : c.bands) {
                kb1mods::State s;
                ASSERT_EQ(init(s, c.unit, 4), 0) << c.unit;
                const cal_line::Line line = run(s, d, b.number, 4);
                ASSERT_EQ(line.status, 0) << c.unit << " band " << b.number;
                for (std::size_t i = 0; i < kStored.size(); ++i) {
                    std::int64_t allow = 0;
                    const std::int64_t want = expected(c.unit, b, kStored[i], source, allow);
                    EXPECT_NEAR(line.values[i], want, allow)
                        << c.unit << " band " << b.number << " source " << source << " stored " << kStored[i];
                }
            }
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(ModsCal, EdgeCasesOfTheTable)
{
    make(kArea, 101);
    const auto d = dir(kArea);
    const ModsBandCoefficients c31 = position_coefficients(3);
    const auto at_offset = static_cast<std::uint32_t>(c31.rad_offset);  // L = 0
    struct Case {
        const char* unit;
        std::int32_t band;
        std::int64_t want;
    };
    // A radiance of 0 has no temperature: -1 K, scaled.
    for (const Case& c : {Case{"TEMP", 31, -100}, Case{"RAD ", 31, -1000}, Case{"BRIT", 31, 255}}) {
        kb1mods::State s;
        ASSERT_EQ(init(s, c.unit, 4), 0);
        const cal_line::Line line = run(s, d, c.band, 4, {at_offset, 0});
        EXPECT_EQ(line.values[0], c.want) << c.unit;
        EXPECT_EQ(line.values[1], c.want) << c.unit;
    }
    // Stored 32,768 and more deliver entry 65,534; "MODB" is "BRIT"; "REFL" is "REF ".
    for (const char* unit : {"REF ", "TEMP", "BRIT"}) {
        kb1mods::State s;
        ASSERT_EQ(init(s, unit, 4), 0);
        const cal_line::Line line = run(s, d, std::string(unit) == "REF " ? 1 : 31, 4, {65534, 32768, 40000, 65535});
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(line.values[i], line.values[0]) << unit;
    }
    struct Alias {
        const char* alias;
        const char* unit;
        std::int32_t band;
    };
    for (const Alias& c : {Alias{"MODB", "BRIT", 1}, Alias{"MODB", "BRIT", 31}, Alias{"REFL", "REF ", 1},
                           Alias{"RAD2", "RAD ", 31}, Alias{"RAWX", "RAW ", 31}}) {
        kb1mods::State a;
        kb1mods::State b;
        ASSERT_EQ(init(a, c.alias, 4), 0);
        ASSERT_EQ(init(b, c.unit, 4), 0);
        const cal_line::Line la = run(a, d, c.band, 4);
        EXPECT_EQ(la.status, 0);
        EXPECT_EQ(la.values, run(b, d, c.band, 4).values) << c.alias << c.band;
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(ModsCal, RefusedLinesAreZeroFilled)
{
    make(kArea, 101);
    make(kArea + 1, 102);            // a platform without emissive constants
    make(kArea + 2, 101, 0, false);  // no calibration block
    struct Case {
        std::int32_t area;
        const char* in;
        const char* unit;
        std::int32_t band;
        std::int32_t status;
    };
    const std::vector<Case> cases{
        {kArea, "RAW ", "TEMP", 1, -1},      // reflective band
        {kArea, "RAW ", "REF ", 31, -1},     // emissive band
        {kArea, "RAW ", "CNTS", 20, -1},
        {kArea, "RAW ", "RADN", 37, -1},     // 37 counts as 13
        {kArea, "RAW ", "RERA", 36, -1},
        {kArea, "RAW ", "TEMP", 2, -1},      // not in the band list
        {kArea, "TEMP", "BRIT", 31, -1},     // stored unit other than "RAW "
        {kArea + 1, "RAW ", "TEMP", 31, -1},
        {kArea + 1, "RAW ", "RAD ", 31, -1},
        {kArea + 1, "RAW ", "BRIT", 31, -1},
        {kArea + 2, "RAW ", "REF ", 1, -1},
        // Served: wavelength radiance and reflective units need no platform constant.
        {kArea + 1, "RAW ", "RADN", 31, 0},
        {kArea + 1, "RAW ", "BRIT", 1, 0},
        {kArea + 1, "RAW ", "REF ", 37, 0},
        {kArea, "TEMP", "TEMP", 31, 0},
    };
    for (const Case& c : cases) {
        kb1mods::State s;
        ASSERT_EQ(init(s, c.unit, 4, c.in), 0) << c.unit;
        const cal_line::Line line = run(s, dir(c.area), c.band, 4);
        EXPECT_EQ(line.status, c.status) << c.in << " to " << c.unit << " band " << c.band << " area " << c.area;
        if (c.status != 0) {
            EXPECT_TRUE(cal_line::zeroed(line, 4)) << c.unit << " band " << c.band;
        }
    }
    const std::string e = errors();
    EXPECT_NE(e.find("MODS calibration refused for"), std::string::npos) << e;
    EXPECT_NE(e.find("no emissive-band constants"), std::string::npos) << e;
    EXPECT_NE(e.find("not in the area's band list"), std::string::npos) << e;
}

TEST_F(ModsCal, InitOffersEachUnitInTheSizesItNeeds)
{
    struct Case {
        const char* in;
        const char* out;
        std::int32_t src, dst, want;
    };
    for (const Case& c : {Case{"RAW ", "BRIT", 2, 1, 0}, Case{"RAW ", "MODB", 2, 1, 0}, Case{"RAW ", "TEMP", 2, 2, 0},
                          Case{"RAW ", "TEMP", 2, 1, -1}, Case{"RAW ", "CNTS", 2, 1, -1}, Case{"RAW ", "RAD ", 2, 2, -1},
                          Case{"RAW ", "RADN", 2, 4, 0}, Case{"RAW ", "RADN", 2, 2, -1}, Case{"RAW ", "REF ", 1, 2, -1},
                          Case{"RAW ", "REF ", 4, 4, -1}, Case{"RAW ", "ALB ", 2, 4, -1}, Case{"MODB", "BRIT", 2, 4, -1},
                          Case{"CNTS", "RAW ", 2, 2, 0}}) {
        kb1mods::State s;
        EXPECT_EQ(init(s, c.out, c.dst, c.in, c.src), c.want) << c.in << " " << c.out << " " << c.src << c.dst;
    }
}

TEST_F(ModsCal, CoefficientsFollowTheBandTheSourceAndTheArea)
{
    make(kArea, 101);
    make(kArea + 1, 101, 0.0002f);  // same platform and bands, other radiance scales
    make(kArea + 2, 111);
    kb1mods::State s;
    ASSERT_EQ(init(s, "TEMP", 4), 0);
    const auto first = run(s, dir(kArea), 31, 4).values;
    const auto second = run(s, dir(kArea + 1), 31, 4).values;
    const auto aqua = run(s, dir(kArea + 2), 31, 4).values;
    kb1mods::State fresh;
    ASSERT_EQ(init(fresh, "TEMP", 4), 0);
    EXPECT_EQ(second, run(fresh, dir(kArea + 1), 31, 4).values);
    EXPECT_NE(second, first);
    EXPECT_NE(aqua, first);
    // Back to the first area, another band and the band again: its own values each time.
    EXPECT_EQ(run(s, dir(kArea), 31, 4).values, first);
    ASSERT_EQ(init(s, "RADN", 4), 0);
    const auto radn = run(s, dir(kArea), 31, 4).values;
    EXPECT_NE(radn, first);
    ASSERT_EQ(init(s, "TEMP", 4), 0);
    EXPECT_EQ(run(s, dir(kArea), 31, 4).values, first);
}

TEST_F(ModsCal, DeliveredSizesCarryTheLowBytes)
{
    make(kArea, 111);
    const auto d = dir(kArea);
    for (const char* unit : {"TEMP", "BRIT"}) {
        kb1mods::State wide;
        kb1mods::State narrow;
        ASSERT_EQ(init(wide, unit, 4), 0);
        ASSERT_EQ(init(narrow, unit, std::string(unit) == "BRIT" ? 1 : 2), 0);
        const auto w = run(wide, d, 36, 4).values;
        const std::int32_t nb = std::string(unit) == "BRIT" ? 1 : 2;
        const auto n = run(narrow, d, 36, nb).values;
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(n[i], w[i] & (nb == 1 ? 0xFF : 0xFFFF)) << unit << i;
    }
}

// Rows of the emissive-band tables as published with the type (band; Terra cwn, tcs,
// tci; Aqua cwn, tcs, tci), spread over the table so that a shifted or mistyped column
// shows: the check below holds the tables only against themselves.
TEST(ModsPlanck, EmissiveTablesHoldThePublishedRows)
{
    struct Row {
        std::int32_t band;
        float terra[3], aqua[3];
    } rows[] = {
        {20, {2641.775f, 0.9993411f, 0.4770532f}, {2647.409f, 0.9993363f, 0.4818401f}},
        {27, {1477.967f, 0.9994877f, 0.2204921f}, {1474.262f, 0.9995694f, 0.1848769f}},
        {31, {908.0884f, 0.9995608f, 0.1302699f}, {907.6813f, 0.999527f, 0.1343433f}},
        {36, {704.5367f, 0.9999281f, 0.01583042f}, {703.5007f, 0.9999233f, 0.01683156f}},
    };
    for (const Row& r : rows) {
        const auto k = static_cast<std::size_t>(r.band - 20);
        const kb1mods::PlatformConstants* platforms[2] = {&kb1mods::kTerraConstants, &kb1mods::kAquaConstants};
        const float* published[2] = {r.terra, r.aqua};
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(platforms[p]->cwn[k], published[p][0]) << r.band << " " << p;
            EXPECT_EQ(platforms[p]->tcs[k], published[p][1]) << r.band << " " << p;
            EXPECT_EQ(platforms[p]->tci[k], published[p][2]) << r.band << " " << p;
        }
    }
    EXPECT_EQ(kb1mods::kTerraConstants.cwn[6], 0.0f);  // band 26 has no constants
    EXPECT_EQ(kb1mods::kAquaConstants.cwn[6], 0.0f);
}

// The tables of central wavenumbers and corrections: radiance to temperature and back
// recovers the temperature in both unit systems, and the radiance is Planck's law at the
// band's wavenumber.
TEST(ModsPlanck, CentralWavenumbersHoldBothWays)
{
    for (const std::int32_t source : {101, 111}) {
        const kb1mods::PlatformConstants& pc = source == 101 ? kb1mods::kTerraConstants : kb1mods::kAquaConstants;
        for (std::int32_t band = 20; band <= 36; ++band) {
            if (band == 26) {
                EXPECT_EQ(kb1mods::modisbrightmodskb1(1.0f, band, 1, source), -1.0f);
                continue;
            }
            const auto k = static_cast<std::size_t>(band - 20);
            const Emissive e{pc.cwn[k], pc.tcs[k], pc.tci[k]};
            for (const float t : {200.0f, 250.0f, 300.0f, 330.0f}) {
                const float r_nu = kb1mods::modisplanckmodskb1(t, band, 0, source);
                const float r_lambda = kb1mods::modisplanckmodskb1(t, band, 1, source);
                EXPECT_NEAR(r_nu, radiance_nu(t, e), 2e-4 * radiance_nu(t, e)) << band << " " << t;
                // One radiance in the two unit systems: L_lambda = L_nu nu^2 / 1e7.
                EXPECT_NEAR(r_lambda, r_nu * e.cwn * e.cwn / 1.0e7, 2e-4 * r_lambda) << band << " " << t;
                EXPECT_NEAR(kb1mods::modisbrightmodskb1(r_nu, band, 0, source), t, 0.01) << band << " " << t;
                EXPECT_NEAR(kb1mods::modisbrightmodskb1(r_lambda, band, 1, source), t, 0.01) << band << " " << t;
            }
        }
    }
    // Refusals: radiance or temperature not above 0, bands without constants, other platforms.
    EXPECT_EQ(kb1mods::modisbrightmodskb1(0.0f, 31, 1, 101), -1.0f);
    EXPECT_EQ(kb1mods::modisbrightmodskb1(5.0f, 19, 1, 101), -1.0f);
    EXPECT_EQ(kb1mods::modisbrightmodskb1(5.0f, 31, 1, 102), -1.0f);
    EXPECT_EQ(kb1mods::modisplanckmodskb1(-1.0f, 31, 0, 111), -1.0f);
    EXPECT_EQ(kb1mods::plancmmodskb1(0.0f, 300.0f), -1.0f);
    EXPECT_EQ(kb1mods::brightmmodskb1(11.0f, -2.0f), -1.0f);
}

TEST(ModsOptions, UnitsOfEachBandClass)
{
    kb1mods::State s;
    std::array<std::int32_t, 40> in{};
    std::array<std::int32_t, 16> out{};
    in[3] = 31;
    ASSERT_EQ(kb1mods::kb1optmods(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[4], unit_word("TEMP"));
    EXPECT_EQ(out[14], 100);
    in[3] = 37;
    ASSERT_EQ(kb1mods::kb1optmods(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[2], unit_word("REF "));
    in[37] = unit_word("STRE");
    EXPECT_EQ(kb1mods::kb1optmods(s, unit_word("KEYS"), in, out), -4);
    EXPECT_EQ(kb1mods::kb1optmods(s, unit_word("BRKP"), in, out), -4);
    EXPECT_EQ(kb1mods::kb1optmods(s, unit_word("CALB"), in, out), -4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
