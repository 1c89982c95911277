// GOES (GVAR) calibration: infrared and visible conversions against the formulas
// evaluated here on the block the test wrote, the trust test and 0.1 % rule, detector
// sides, the Planck constants, table caching, refused lines and the AREA layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/GvarCalBlock.hpp"
#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1gvar.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;

constexpr double kC1 = 1.191042e-5;  // first radiation constant, mW/(m2 sr cm-4)
constexpr double kC2 = 1.4387752;    // second radiation constant, cm K

struct Planck {
    double tc1, tc2, fk1, fk2;
};
// Rows used for expected values, transcribed here independently of the module.
constexpr Planck kSet5Band4{0.37554, 0.99872, 9685.9, 1343};
constexpr Planck kSet5Band5{0.09537, 0.9996, 5047.1, 1080.7};
constexpr Planck kSet2Band2{0.5864, 0.9992, 198807.8, 3677.02};
constexpr Planck kSet2Band4{0.3622, 0.9988, 9717.21, 1344.41};
constexpr Planck kSet1Band5{0.2217, 0.9992, 6944.64, 1201.99};
constexpr Planck kSet9Band5{0.422077, 0.998831, 6985.63, 1204.39};
constexpr Planck kSet17Band5{0.466368, 0.998745, 6984.128, 1204.303};
constexpr Planck kSet2Sounder1{0.0099, 1.0, 3765.12, 980.12};

constexpr std::array<double, 8> kVisBias{-15.4116, -15.3044, -15.3890, -15.2684, -15.3111, -15.2730, -15.3534, -15.3300};
constexpr std::array<double, 8> kVisGain{0.552808, 0.550187, 0.553975, 0.550833, 0.550946, 0.552190, 0.550459, 0.550728};
constexpr double kAlbedo = 0.00192979;
constexpr std::array<double, 4> kImagerIrBias{68.2167, 29.1287, 15.6854, 15.3332};  // bands 2-5
constexpr std::array<double, 4> kImagerIrGain{227.389, 38.8383, 5.2285, 5.02714};

double temperature(const Planck& p, double r) { return r > 0.0 ? (p.fk2 / std::log(p.fk1 / r + 1.0) - p.tc1) / p.tc2 : 0.0; }
double radiance(const Planck& p, double t) { return p.fk1 / (std::exp(p.fk2 / (p.tc1 + p.tc2 * t)) - 1.0); }
double mean(const std::array<double, 8>& a)
{
    double s = 0.0;
    for (double v : a) s += v;
    return s / 8.0;
}
// The real a block word holds, as the module reads it (IBM patterns fit a float exactly).
double stored(double v) { return GvarCalBlock::ibm_value(GvarCalBlock::ibm_word(v)); }

// Counts of a line: 10-bit imager counts as stored (x32) and a few odd values.
std::vector<std::uint16_t> sample_counts()
{
    std::vector<std::uint16_t> v;
    for (int c : {0, 1, 5, 17, 60, 200, 333, 400, 512, 600, 777, 800, 900, 1000, 1023}) v.push_back(static_cast<std::uint16_t>(c * 32));
    for (int c : {3, 12345, 31999, 65535}) v.push_back(static_cast<std::uint16_t>(c));
    while (v.size() < 120) v.push_back(static_cast<std::uint16_t>(v.size() * 517 % 65536));
    return v;
}

ImAreaFormat::AreaDirectory gvar_dir(std::int32_t area, std::int32_t source)
{
    ImAreaFormat::AreaDirectory d;
    for (int i = 1; i <= 64; ++i) d(i) = 0;
    d(3) = source;
    d(33) = area;
    return d;
}

std::int32_t init(kb1gvar::State& s, std::string_view unit, std::int32_t spac)
{
    const std::array<std::int32_t, 5> iopt{2, spac, unit_word(unit), 1, unit_word("GVAR")};
    return kb1gvar::kb1inigvar(s, unit_word("RAW "), unit_word(unit), iopt);
}

void supply_block(kb1gvar::State& s, const std::vector<std::int32_t>& block)
{
    std::array<std::int32_t, 1> out{};
    ASSERT_EQ(kb1gvar::kb1optgvar(s, unit_word("CALB"), block, out), 0);
}

struct Delivered {
    std::int32_t status = 0;
    std::vector<std::int64_t> values;
    std::vector<std::uint8_t> bytes;
};

// Calibrates one line of 2-byte counts into SPAC-byte values (2 bytes read unsigned).
Delivered run(kb1gvar::State& s, const ImAreaFormat::AreaDirectory& d, std::int32_t band,
              const std::vector<std::uint16_t>& counts, std::int32_t spac, std::vector<std::uint8_t> prefix = {})
{
    Delivered out;
    const auto n = static_cast<std::int32_t>(counts.size());
    out.bytes.assign(counts.size() * static_cast<std::size_t>(std::max(2, spac)), 0xAB);
    std::memcpy(out.bytes.data(), counts.data(), counts.size() * 2);
    out.status = kb1gvar::kb1calgvar(s, prefix, d, n, band, out.bytes);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t v = ImCalContract::get_value(out.bytes, i, spac);
        out.values.push_back(spac == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(v)) : static_cast<std::int64_t>(v));
    }
    return out;
}

double count_of(std::uint16_t v, double scale) { return static_cast<double>(v / 2) / scale; }

GvarCalBlock::ImagerCoefficients test_imager_block()
{
    GvarCalBlock::ImagerCoefficients c;
    c.vis_bias = kVisBias;
    c.vis_gain = kVisGain;
    c.albedo = kAlbedo;
    c.ir_bias = {61.5, 27.25, 14.75, 16.5};  // slots 1-4
    c.ir_gain = {220.0, 36.5, 5.5, 4.75};
    return c;
}

class GvarCal : public area_test::AreaTest {};

// Infrared radiance and temperature of imager bands through the block's slots.
TEST_F(GvarCal, InfraredRadianceAndTemperatureFollowTheBlock)
{
    struct Case {
        std::int32_t source, band, slot;
        Planck planck;
    };
    const std::array<Case, 4> cases{{
        {78, 4, 3, kSet5Band4},  // source above 77: bands 2..5 use slots 1..4
        {78, 6, 4, kSet5Band5},  // band 6 is band 5
        {72, 4, 1, kSet2Band4},  // source at or below 77: bands 2..5 use slots 3, 4, 1, 2
        {72, 2, 3, kSet2Band2},
    }};
    const auto block = test_imager_block();
    const auto counts = sample_counts();
    for (const Case& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source) + " band " + std::to_string(c.band));
        const double bias = stored(block.ir_bias[static_cast<std::size_t>(c.slot - 1)]);
        const double gain = stored(block.ir_gain[static_cast<std::size_t>(c.slot - 1)]);
        for (const auto& [unit, spac] : {std::pair{"TEMP", 2}, std::pair{"RAD ", 4}, std::pair{"TEMP", 4}}) {
            kb1gvar::State s;
            ASSERT_EQ(init(s, unit, spac), 0);
            supply_block(s, GvarCalBlock::imager_block(block));
            const Delivered got = run(s, gvar_dir(7, c.source), c.band, counts, spac);
            ASSERT_EQ(got.status, 0);
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const double r = (count_of(counts[i], 16.0) - bias) / gain;
                const std::int64_t want = std::string_view(unit) == "RAD " ? hesk::nint(r * 1000.0)
                                                                            : hesk::nint(temperature(c.planck, r) * 10.0);
                EXPECT_EQ(got.values[i], want) << unit << " count " << counts[i];
            }
        }
    }
}

// Visible albedo (percent x 10) with the second-order term negligible and with x^0.5.
TEST_F(GvarCal, VisibleAlbedoWithAndWithoutSecondOrderTerm)
{
    const auto counts = sample_counts();
    for (const double second : {0.0, 0.5}) {
        SCOPED_TRACE("second-order " + std::to_string(second));
        kb1gvar::State s;
        ASSERT_EQ(init(s, "ALB ", 2), 0);
        auto block = test_imager_block();
        block.vis_second.fill(second);
        if (second != 0.0) supply_block(s, GvarCalBlock::imager_block(block));  // else no block: defaults
        const Delivered got = run(s, gvar_dir(8, 78), 1, counts, 2);
        ASSERT_EQ(got.status, 0);
        const double vg2 = second != 0.0 ? stored(second) : 0.0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double x = count_of(counts[i], 16.0);
            const double g2 = second != 0.0 ? std::pow(x, vg2) : 1.0;
            const double a = std::max(0.0, (mean(kVisGain) * x + g2 + mean(kVisBias)) * kAlbedo);
            EXPECT_EQ(got.values[i], hesk::nint(a * 1000.0)) << "count " << counts[i];
        }
    }
}

// More than 10 small integers among the first 20 words make the block untrusted; a value
// within 0.1 % of its default leaves the default in force.
TEST_F(GvarCal, TrustTestAndTenthPercentRule)
{
    struct Case {
        const char* what;
        int small_words;
        double bias_factor;
        bool block_bias;  // the block's bias is in force
        bool block_gain;
    };
    const std::array<Case, 4> cases{{
        {"ten small words: trusted", 10, 1.5, true, true},
        {"eleven small words: ignored", 11, 1.5, false, false},
        {"bias 0.09 % off its default", 0, 1.0009, false, true},
        {"bias 0.11 % off its default", 0, 1.0011, true, true},
    }};
    const auto counts = sample_counts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto coef = test_imager_block();
        coef.ir_bias[2] = kImagerIrBias[2] * c.bias_factor;  // slot 3: band 4 of source 78
        coef.ir_gain[2] = 6.0;
        auto words = GvarCalBlock::imager_block(coef);
        for (int i = 0; i < c.small_words; ++i) words[static_cast<std::size_t>(i)] = 1 + i * 3000;
        kb1gvar::State s;
        ASSERT_EQ(init(s, "RAD ", 4), 0);
        supply_block(s, words);
        const Delivered got = run(s, gvar_dir(9, 78), 4, counts, 4);
        const double bias = c.block_bias ? stored(coef.ir_bias[2]) : kImagerIrBias[2];
        const double gain = c.block_gain ? stored(6.0) : kImagerIrGain[2];
        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ(got.values[i], hesk::nint((count_of(counts[i], 16.0) - bias) / gain * 1000.0)) << counts[i];
    }
}

// The detector side picks the Planck set; 3, or a prefix too short for the word, is 0.
TEST_F(GvarCal, DetectorSideChoosesThePlanckSet)
{
    struct Case {
        const char* what;
        std::int32_t validity;  // directory word 36
        std::size_t prefix_bytes;
        std::size_t at;
        std::uint16_t detector;
        Planck planck;
    };
    const std::array<Case, 6> cases{{
        {"detector 0", 0, 120, 112, 0, kSet1Band5},
        {"detector 1", 0, 120, 112, 1, kSet9Band5},
        {"detector 2 behind a validity code", 1, 124, 116, 2, kSet17Band5},
        {"detector 3 counts as 0", 0, 120, 112, 3, kSet1Band5},
        {"prefix too short for byte 112", 0, 113, 111, 1, kSet1Band5},
        {"prefix too short for byte 116", 1, 117, 115, 2, kSet1Band5},
    }};
    const auto counts = sample_counts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kb1gvar::State s;
        ASSERT_EQ(init(s, "TEMP", 2), 0);
        auto d = gvar_dir(10, 70);  // GOES-8 imager, no block
        d(36) = c.validity;
        d(49) = 116;
        std::vector<std::uint8_t> prefix(c.prefix_bytes, 0);
        prefix[c.at] = static_cast<std::uint8_t>(c.detector >> 8);
        prefix[c.at + 1] = static_cast<std::uint8_t>(c.detector & 0xFF);
        const Delivered got = run(s, d, 5, counts, 2, prefix);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double r = (count_of(counts[i], 16.0) - kImagerIrBias[3]) / kImagerIrGain[3];
            EXPECT_EQ(got.values[i], hesk::nint(temperature(c.planck, r) * 10.0)) << counts[i];
        }
    }
}

// Every Planck row of the module: fk1 = c1 nu^3 with nu = fk2 / c2 (within the tables'
// rounding), and radiance to temperature and back.
TEST_F(GvarCal, PlanckConstantsAreConsistent)
{
    int imager = 0;
    int sounder = 0;
    for (std::int32_t set = 1; set <= 24; ++set) {
        for (std::int32_t channel = 1; channel <= 25; ++channel) {
            kb1gvar::PlanckRow row;
            if (!kb1gvar::planck_constants(set, channel, row)) continue;
            (channel >= 22 ? imager : sounder) += 1;
            SCOPED_TRACE("set " + std::to_string(set) + " channel " + std::to_string(channel));
            const double nu = row.fk2 / kC2;
            EXPECT_NEAR(row.fk1 / (kC1 * nu * nu * nu), 1.0, 0.002);
            const Planck p{row.tc1, row.tc2, row.fk1, row.fk2};
            for (double t : {200.0, 250.0, 300.0, 330.0}) EXPECT_NEAR(temperature(p, radiance(p, t)), t, 1e-9);
        }
    }
    EXPECT_EQ(imager, 96);
    EXPECT_EQ(sounder, 15);  // five rows, the same in the three detector groups
}

// A short first call builds its range only; the next builds table 1 whole; two keys
// alternate without rebuilding; a third key replaces table 1, never table 2.
TEST_F(GvarCal, TableCaching)
{
    kb1gvar::State s;
    ASSERT_EQ(init(s, "TEMP", 2), 0);
    const auto d = gvar_dir(11, 78);
    const std::vector<std::uint16_t> probe{3200, 3232, 3264};
    ASSERT_EQ(run(s, d, 4, probe, 2).status, 0);
    ASSERT_EQ(s.tables[0].size(), 32768u);
    EXPECT_NE(s.tables[0][1600], 0);
    EXPECT_NE(s.tables[0][1632], 0);
    EXPECT_EQ(s.tables[0][1599], 0);
    EXPECT_EQ(s.tables[0][1633], 0);
    EXPECT_FALSE(s.keys[0].used);

    const auto counts = sample_counts();
    ASSERT_EQ(run(s, d, 4, probe, 2).status, 0);  // the call after the probe: full table 1
    EXPECT_EQ(s.keys[0], (kb1gvar::TableKey{true, 11, kb1gvar::kCodeTemp, 4, 0}));
    EXPECT_NE(s.tables[0][16000], 0);
    ASSERT_EQ(run(s, d, 5, counts, 2).status, 0);
    EXPECT_EQ(s.keys[1], (kb1gvar::TableKey{true, 11, kb1gvar::kCodeTemp, 5, 0}));

    // Marks in both tables: served as they stand while the keys match.
    s.tables[0][1600] = 4444;
    s.tables[1][1600] = 5555;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run(s, d, 4, probe, 2).values[0], 4444);
        EXPECT_EQ(run(s, d, 5, probe, 2).values[0], 5555);
    }
    ASSERT_EQ(run(s, d, 3, counts, 2).status, 0);
    EXPECT_EQ(s.keys[0].band, 3);
    EXPECT_EQ(s.keys[1].band, 5);
    EXPECT_EQ(run(s, d, 5, probe, 2).values[0], 5555);
    EXPECT_NE(run(s, d, 4, probe, 2).values[0], 4444);  // band 4 rebuilt into table 1
    EXPECT_EQ(s.keys[0].band, 4);
}

// Sounder infrared: count scale 0.5 and the sounder's own coefficients. Radiance needs no
// Planck constants, so it comes for every band, those whose constants are not known
// included: GOES-13 (source 181) band 1 at stored value 0 is x = 0, (0 - 1745.63) /
// 528.977 x 1000 = -3300.01 -> -3300; at 7000, x = 3500 / 0.5 = 7000 and (7000 -
// 1745.63) / 528.977 x 1000 = 9933.08 -> 9933. These lines used to be refused and zeroed
// because the constants were looked up before the unit.
TEST_F(GvarCal, SounderInfraredBands)
{
    struct Case {
        std::int32_t source, band;
        const char* unit;
        double bias, gain;
        const Planck* planck;  // TEMP only
    };
    const std::array<Case, 5> cases{{
        {73, 1, "TEMP", 1745.63, 528.977, &kSet2Sounder1},  // GOES-9, constants known
        {73, 1, "RAD ", 1745.63, 528.977, nullptr},
        {181, 1, "RAD ", 1745.63, 528.977, nullptr},  // GOES-13: no constants for band 1
        {73, 4, "RAD ", 887.794, 394.575, nullptr},    // GOES-9 band 4: none
        {185, 18, "RAD ", 348.446, 19358.1, nullptr},  // GOES-15 band 18: none
    }};
    const std::vector<std::uint16_t> counts{0, 7000, 9000, 12000, 20000, 40000, 65535};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " source " + std::to_string(c.source) + " band " + std::to_string(c.band));
        kb1gvar::State s;
        ASSERT_EQ(init(s, c.unit, 4), 0);
        const Delivered got = run(s, gvar_dir(12, c.source), c.band, counts, 4);
        ASSERT_EQ(got.status, 0);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double r = (count_of(counts[i], 0.5) - c.bias) / c.gain;
            const std::int64_t want = c.planck != nullptr ? hesk::nint(temperature(*c.planck, r) * 10.0) : hesk::nint(r * 1000.0);
            EXPECT_EQ(got.values[i], want) << counts[i];
        }
    }
}

// Visible grey is not limited to 255 near saturation ("BRIT" with a second-order term,
// "MODB" always): in two and four bytes it is delivered as it is, in one byte held to
// 255. Imager counts c (stored 32 c, x = c), grey = 25.5 sqrt(100 A) rounded with
// A = (vgavg x + g2 + vbavg) valb, vgavg 0.55151575, vbavg -15.3301125, valb 0.00192979:
// "MODB" without a block (g2 = 1) gives 260, 261, 263 at c = 1000, 1010, 1023 (A =
// 1.03666, 1.04730, 1.06113); "BRIT" with a second-order coefficient 0.5 (g2 = sqrt(x))
// gives 267, 268, 270. Their low byte alone, delivered before, was 4, 5, 7 and 11, 12,
// 14. The stored table keeps the unlimited values: it is found again by its key for the
// calls after the one-byte one.
TEST_F(GvarCal, VisibleGreyAboveSaturation)
{
    struct Case {
        const char* unit;
        double second;
    };
    const std::vector<std::uint16_t> counts{0, 500 * 32, 1000 * 32, 1010 * 32, 1023 * 32};
    for (const Case& c : {Case{"MODB", 0.0}, Case{"BRIT", 0.5}}) {
        SCOPED_TRACE(c.unit);
        kb1gvar::State s;
        auto block = test_imager_block();
        block.vis_second.fill(c.second);
        std::vector<std::int64_t> grey;
        for (const std::uint16_t v : counts) {
            const double x = count_of(v, 16.0);
            const double g2 = c.second != 0.0 ? std::pow(x, stored(c.second)) : 1.0;
            const double a = std::max(0.0, (mean(kVisGain) * x + g2 + mean(kVisBias)) * kAlbedo);
            grey.push_back(hesk::nint(25.5 * std::sqrt(100.0 * a)));
        }
        ASSERT_GT(grey.back(), 255);
        // The first call builds the range of its values, the second the whole table under
        // its key, the later ones find it by the key.
        for (const std::int32_t spac : {4, 1, 4, 2, 1}) {
            SCOPED_TRACE(spac);
            ASSERT_EQ(init(s, c.unit, spac), 0);
            if (c.second != 0.0) supply_block(s, GvarCalBlock::imager_block(block));
            const Delivered got = run(s, gvar_dir(9, 78), 1, counts, spac);
            ASSERT_EQ(got.status, 0);
            for (std::size_t i = 0; i < counts.size(); ++i)
                EXPECT_EQ(got.values[i], spac == 1 ? std::min<std::int64_t>(grey[i], 255) : grey[i]) << counts[i];
        }
    }
}

// Lines the module cannot calibrate: zero-filled in the delivered size, -1, one error
// line per area naming the file and the reason.
TEST_F(GvarCal, RefusedLinesAreZeroFilledAndReportedOncePerArea)
{
    struct Case {
        std::int32_t source, band;
        const char* unit;
        const char* reason;
    };
    const std::array<Case, 6> cases{{
        {190, 4, "TEMP", "sensor source 190"},
        {78, 1, "TEMP", "visible band 1"},
        {73, 4, "TEMP", "GOES-9 sounder band 4"},
        {181, 1, "BRIT", "GOES-13 sounder band 1"},
        {185, 18, "MODB", "GOES-15 sounder band 18"},
        {78, 7, "RAD ", "band 7"},
    }};
    errors();
    std::int32_t area = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        kb1gvar::State s;
        ASSERT_EQ(init(s, c.unit, 4), 0);
        const auto d = gvar_dir(++area, c.source);
        for (int line = 0; line < 2; ++line) {
            const Delivered got = run(s, d, c.band, sample_counts(), 4);
            EXPECT_EQ(got.status, -1);
            for (std::uint8_t b : got.bytes) ASSERT_EQ(b, 0);
        }
        const std::string text = errors();
        EXPECT_NE(text.find("GVAR calibration refused for"), std::string::npos) << text;
        EXPECT_NE(text.find("AREA00" + std::to_string(area)), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find("refused", text.find("refused") + 1), std::string::npos) << "one line per area: " << text;
    }
}

// Writer-made GOES areas read through araopt and redara.
class GvarArea : public area_test::AreaTest {
protected:
    static constexpr std::int32_t kElements = 40;
    static area_writer::AreaImage goes_area(std::int32_t area, std::int32_t source, const std::vector<std::int32_t>& cal)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(area, 3, kElements, 2, 4);  // bands 1-4
        im.dir(3) = source;
        im.level_map = {1, 2, 3, 4};
        im.dir(52) = area_writer::text_word("GVAR");
        im.cal = cal;
        im.doc_bytes = 120;
        for (int l = 0; l < 3; ++l) im.line_doc.push_back(GvarCalBlock::detector_doc(120, 0));
        for (int l = 0; l < 3; ++l)
            for (int e = 0; e < kElements; ++e)
                for (int b = 0; b < 4; ++b) im.values.push_back(static_cast<std::uint32_t>((e * 26 + l * 7 + b) * 32));
        return im;
    }
    static std::uint32_t count(int l, int e, int b) { return static_cast<std::uint32_t>((e * 26 + l * 7 + b) * 32); }
    void set_unit(std::int32_t area, std::int32_t spac, const char* unit)
    {
        const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
        const std::array<std::int32_t, 2> values{spac, unit_word(unit)};
        ImAreaAccess::araopt(area, 2, names, values);
    }
    static std::vector<std::int64_t> line(std::int32_t area, std::int32_t l, std::int32_t band, std::int32_t spac,
                                          std::int32_t& status)
    {
        std::vector<std::uint8_t> buf(kElements * 4, 0xCD);
        status = ImAreaAccess::redara(area, l, 0, kElements, band, buf);
        std::vector<std::int64_t> v;
        for (int i = 0; i < kElements; ++i) {
            const std::uint32_t x = ImCalContract::get_value(buf, i, spac);
            v.push_back(spac == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(x)) : static_cast<std::int64_t>(x));
        }
        return v;
    }
};

TEST_F(GvarArea, TemperatureAndAlbedoDeliveredScaled)
{
    const auto coef = test_imager_block();
    write(31, goes_area(31, 78, GvarCalBlock::imager_block(coef)));
    ASSERT_EQ(ImAreaAccess::opnara(31), 1);
    std::vector<std::int64_t> temp2;
    for (const std::int32_t spac : {2, 4}) {
        set_unit(31, spac, "TEMP");
        for (std::int32_t l = 0; l < 3; ++l) {
            std::int32_t status = 99;
            const auto got = line(31, l, 4, spac, status);
            ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
            for (int e = 0; e < kElements; ++e) {
                const double r = (static_cast<double>(count(l, e, 3) / 2) / 16.0 - stored(coef.ir_bias[2])) /
                                 stored(coef.ir_gain[2]);
                EXPECT_EQ(got[static_cast<std::size_t>(e)], hesk::nint(temperature(kSet5Band4, r) * 10.0));
            }
            if (spac == 2) temp2.insert(temp2.end(), got.begin(), got.end());
            else EXPECT_TRUE(std::equal(got.begin(), got.end(), temp2.begin() + l * kElements));  // same in 2 and 4 bytes
        }
    }
    EXPECT_GT(*std::max_element(temp2.begin(), temp2.end()), 3300);  // hot pixels beyond 330 K
    set_unit(31, 2, "ALB ");
    std::int32_t status = 99;
    const auto alb = line(31, 1, 1, 2, status);
    ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
    for (int e = 0; e < kElements; ++e) {
        const double x = static_cast<double>(count(1, e, 0) / 2) / 16.0;
        const double a = std::max(0.0, (mean(kVisGain) * x + 1.0 + mean(kVisBias)) * kAlbedo);
        EXPECT_EQ(alb[static_cast<std::size_t>(e)], hesk::nint(a * 1000.0));
    }
    ImAreaAccess::clsara(31);
}

TEST_F(GvarArea, RefusedLineReachesTheCallerAsMissing)
{
    write(32, goes_area(32, 190, GvarCalBlock::imager_block(test_imager_block())));
    ASSERT_EQ(ImAreaAccess::opnara(32), 1);
    set_unit(32, 2, "TEMP");
    errors();
    std::int32_t status = 99;
    const auto got = line(32, 0, 4, 2, status);
    EXPECT_EQ(status, ImAreaAccess::kLineCalibrationRefused);
    for (std::int64_t v : got) EXPECT_EQ(v, 0);
    EXPECT_NE(errors().find("AREA0032"), std::string::npos);
    ImAreaAccess::clsara(32);
}

// A block that ends before its 512 bytes counts as missing: built-in coefficients.
TEST_F(GvarArea, BlockCutShortCountsAsMissing)
{
    auto im = goes_area(33, 78, GvarCalBlock::imager_block(test_imager_block()));
    im.cal.resize(38);  // the infrared words are there, the rest of the 512 bytes is not
    im.doc_bytes = 0;
    im.line_doc.clear();
    im.dir(9) = 1;
    im.values.resize(kElements * 4);
    write(33, im);
    ASSERT_EQ(ImAreaAccess::opnara(33), 1);
    set_unit(33, 4, "RAD ");
    std::int32_t status = 99;
    const auto got = line(33, 0, 4, 4, status);
    ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
    for (int e = 0; e < kElements; ++e) {
        const double x = static_cast<double>(count(0, e, 3) / 2) / 16.0;
        EXPECT_EQ(got[static_cast<std::size_t>(e)], hesk::nint((x - kImagerIrBias[2]) / kImagerIrGain[2] * 1000.0));
    }
    ImAreaAccess::clsara(33);
}

// Calibration slot 1 keeps GVAR's set-up while it serves another type: bound back to GVAR
// and set up again, the next line of the same area reads no calibration block and builds
// no table (marks put into the kept block and table are still there and delivered).
TEST_F(GvarArea, SlotBoundBackToGvarFindsItsBlockAndTables)
{
    const auto coef = test_imager_block();
    write(44, goes_area(44, 78, GvarCalBlock::imager_block(coef)));
    ASSERT_EQ(ImAreaAccess::opnara(44), 1);
    set_unit(44, 2, "TEMP");
    ASSERT_EQ(ImSlotDispatch::calibration_binding(1), 16);
    std::int32_t status = 99;
    for (std::int32_t l = 0; l < 2; ++l) line(44, l, 4, 2, status);  // the probe, then table 1 whole
    kb1gvar::State* kept = ImSlotDispatch::calibration_state<kb1gvar::State>(1);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->keys[0].used);
    kept->tables[0][count(2, 0, 3) / 2] = 4444;
    kept->block[kb1gvar::kBlockWords - 1] = 12345.0f;  // a word the imager does not use

    ASSERT_EQ(ImSlotDispatch::kbprep(1, unit_word("MSG ")), 0);
    const std::array<std::int32_t, 5> msg_options{2, 2, unit_word("TEMP"), 1, unit_word("MSG ")};
    ASSERT_EQ(ImSlotDispatch::kb1ini(unit_word("RAW "), unit_word("TEMP"), msg_options), 0);
    std::vector<std::uint8_t> counts(8, 0);
    EXPECT_EQ(ImSlotDispatch::kb1cal({}, gvar_dir(45, 52), 4, 9, counts), -1);  // no such area: refused
    EXPECT_EQ(ImSlotDispatch::calibration_state<kb1gvar::State>(1), nullptr);

    ASSERT_EQ(ImSlotDispatch::kbprep(1, unit_word("GVAR")), 0);
    set_unit(44, 2, "TEMP");
    EXPECT_EQ(ImSlotDispatch::calibration_state<kb1gvar::State>(1), kept);
    const auto got = line(44, 2, 4, 2, status);
    ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
    EXPECT_EQ(got[0], 4444);
    EXPECT_EQ(kept->block[kb1gvar::kBlockWords - 1], 12345.0f);
    const double r = (static_cast<double>(count(2, 1, 3) / 2) / 16.0 - stored(coef.ir_bias[2])) / stored(coef.ir_gain[2]);
    EXPECT_EQ(got[1], hesk::nint(temperature(kSet5Band4, r) * 10.0));
    ImAreaAccess::clsara(44);
}

// Two files named AREA0101 in two folders, opened one after the other in one process:
// each is calibrated with its own block.
TEST_F(GvarArea, SecondFileUnderOneNumberUsesItsOwnBlock)
{
    auto second = test_imager_block();
    second.ir_bias[2] = 12.0;
    second.ir_gain[2] = 5.0;
    const std::array<GvarCalBlock::ImagerCoefficients, 2> coefs{test_imager_block(), second};
    for (std::size_t f = 0; f < 2; ++f) {
        const std::filesystem::path folder = dir() / ("folder" + std::to_string(f));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(area_writer::write_file((folder / "AREA0101").string(),
                                            area_writer::build_area(goes_area(101, 78, GvarCalBlock::imager_block(coefs[f])))));
    }
    for (std::size_t f = 0; f < 2; ++f) {
        ImAreaAccess::fullpathname((dir() / ("folder" + std::to_string(f))).string() + "/");
        ASSERT_EQ(ImAreaAccess::opnara(101), 1);
        set_unit(101, 2, "TEMP");
        std::int32_t status = 99;
        const auto got = line(101, 1, 4, 2, status);
        ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
        for (int e = 0; e < kElements; ++e) {
            const double r = (static_cast<double>(count(1, e, 3) / 2) / 16.0 - stored(coefs[f].ir_bias[2])) /
                             stored(coefs[f].ir_gain[2]);
            EXPECT_EQ(got[static_cast<std::size_t>(e)], hesk::nint(temperature(kSet5Band4, r) * 10.0)) << f << " " << e;
        }
        ImAreaAccess::clsara(101);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
