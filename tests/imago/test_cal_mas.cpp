// "MASE" and "MASR" calibration: the flight day's record of "MASTBL50", reflective slopes
// and grey factors, the two-blackbody thermal calibration against the Planck law computed
// here, the prefix groups (byte order, housing temperature), the refused lines and lines
// longer than the Part's work buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "area_writer/MasTableFile.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1mase.hpp"
#include "imago/kb1masr.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_writer::MasBlackbody;
using area_writer::MasChannel;
using ImCalContract::unit_word;
using Values = std::vector<std::int64_t>;

constexpr double kPlanck1 = 1.1910661e-5;  // the types' radiation constants
constexpr double kPlanck2 = 1.43883;
constexpr std::int32_t kDay = 26001;       // directory word 4 of the test areas: 126001

struct Channel {
    double v, a, b;
};

double planck(const Channel& c, double t) { return kPlanck1 * c.v * c.v * c.v / (std::exp(kPlanck2 * c.v / ((t - c.a) / c.b)) - 1.0); }
double temperature(const Channel& c, double r)
{
    return r > 0.0 ? c.b * kPlanck2 * c.v / std::log(kPlanck1 * c.v * c.v * c.v / r + 1.0) + c.a : 0.0;
}
std::int64_t round_half_away(double x) { return static_cast<std::int64_t>(x < 0 ? x - 0.5 : x + 0.5); }
std::int64_t grey(double t)
{
    if (t > 242.0) return std::max<std::int64_t>(round_half_away(660.0 - 2.0 * t), 0);
    return std::min<std::int64_t>(round_half_away(418.0 - t), 255);
}

// Channels of the record of the test day.
constexpr Channel kThermal27{900.0, 0.5, 1.002};  // "MASE" band 2, emissivity factor 0.95
constexpr Channel kThermal30{2500.0, 0.2, 1.001};  // "MASR" band 30

area_writer::MasRecord day_record(std::int32_t date)
{
    area_writer::MasRecord r;
    r.date = date;
    r.channels[0] = MasChannel{100, 0.5f, 8.0f, 0, 0, 1};   // "MASR" band 1
    r.channels[25] = MasChannel{50, 0.25f, 10.0f, 0, 0, 1};  // "MASE" band 1
    r.channels[26] = MasChannel{-1, 0.95f, 0.0f, static_cast<float>(kThermal27.v), static_cast<float>(kThermal27.a),
                                static_cast<float>(kThermal27.b)};
    r.channels[29] = MasChannel{-1, 0.5f, 0.0f, static_cast<float>(kThermal30.v), static_cast<float>(kThermal30.a),
                                static_cast<float>(kThermal30.b)};
    return r;
}

const std::vector<std::uint32_t> kCounts{0, 40, 150, 200, 500, 800, 1000};

class MasCal : public area_test::AreaTest {
protected:
    void SetUp() override
    {
        area_test::AreaTest::SetUp();
        // A record of another day first: the image's day is searched for.
        area_writer::MasRecord other = day_record(26002);
        other.channels[25].s = 9.0f;
        other.channels[0].s = 9.0f;
        table({other, day_record(kDay)});
    }
    void table(const std::vector<area_writer::MasRecord>& records) const
    {
        ASSERT_TRUE(area_writer::write_file((dir() / "MASTBL50").string(), area_writer::mas_table_file(records)));
    }
    // Area N of TYPE holding BANDS (word 19), every band with COUNTS, the prefix's
    // calibration part PREFIX after DOC bytes of documentation.
    void area(std::int32_t n, const char* type, std::uint32_t bands, const std::vector<std::uint8_t>& prefix,
              std::size_t doc = 0, const std::vector<std::uint32_t>& counts = kCounts, const char* stored = "RAW ")
    {
        const auto nbands = static_cast<std::int32_t>(std::popcount(bands));
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, static_cast<std::int32_t>(counts.size()), 2, nbands);
        im.dir(3) = 80;
        im.dir(19) = static_cast<std::int32_t>(bands);
        im.dir(52) = area_writer::text_word(type);
        im.dir(53) = area_writer::text_word(stored);
        im.doc_bytes = doc;
        im.cal_bytes = prefix.size();
        im.prefix_cal_value_bytes = 0;
        im.line_cal = {prefix};
        // Lines of several bands name them in the level map, one byte per band.
        for (std::uint8_t b = 1; nbands > 1 && b <= 32; ++b)
            if ((bands >> (b - 1)) & 1u) im.level_map.push_back(b);
        for (const std::uint32_t c : counts)
            for (std::int32_t b = 0; b < nbands; ++b) im.values.push_back(c);
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    static Values line(std::int32_t n, const char* unit, std::int32_t band, std::int32_t expected_status,
                       std::size_t count = kCounts.size())
    {
        std::int32_t status = 99;
        Values v = cal_line::read_area_line(n, unit, band, count, status);
        EXPECT_EQ(status, expected_status) << "area " << n << " " << unit;
        return v;
    }
    static void expect_near(const Values& got, const Values& expected, const std::string& what)
    {
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1) << what << " value " << i;
    }
};

constexpr std::int32_t kDelivered = ImAreaAccess::kLineDelivered;
constexpr std::int32_t kRefused = ImAreaAccess::kLineCalibrationRefused;

// The thermal line of a blackbody group, per unit, by the formulas of the type.
struct ThermalLine {
    Values rad, temp, brit;
};
ThermalLine expected_thermal(const Channel& c, double zero, const MasBlackbody& bb, double e, double housing,
                             const std::vector<std::uint32_t>& counts)
{
    const double r1 = planck(c, bb.t1 / 100.0 + zero);
    const double r2 = planck(c, bb.t2 / 100.0 + zero);
    double slope = (r2 - r1) / (bb.c2 - bb.c1);
    double intercept = r1 - slope * bb.c1;
    if (housing > 0.0) {
        const double ra = planck(c, housing);
        slope *= e;
        intercept = r1 + (ra - r1) * (1.0 - e) - slope * bb.c1;
    }
    ThermalLine out;
    for (const std::uint32_t x : counts) {
        const double r = x * slope + intercept;
        const double t = temperature(c, r);
        out.rad.push_back(round_half_away(100.0 * r));
        out.temp.push_back(round_half_away(100.0 * t));
        out.brit.push_back(grey(t));
    }
    return out;
}

// "MASE" band 2 (table channel 27) from its group: slope and intercept with the
// emissivity factor and the housing temperature; the group found after the first band's.
TEST_F(MasCal, MaseThermalTwoBlackbodies)
{
    const MasBlackbody first{100, 200, 26, 10, 20, 2950};
    struct Case {
        const char* what;
        MasBlackbody bb;
        bool swapped;
        std::size_t doc;
        double housing;  // K
    };
    const Case cases[] = {
        {"housing as given", {1500, 4000, 2, 200, 800, 2981}, false, 0, 298.1},
        {"housing out of range", {1500, 4000, 2, 200, 800, 1000}, false, 0, 300.7},  // (1500 + 4000) / 20 + 2732
        {"group byte-swapped", {1500, 4000, 3, 200, 800, 2981}, true, 0, 298.1},
        {"after documentation", {-500, 3000, 50, 300, 900, 3000}, false, 8, 300.0},
    };
    std::int32_t n = 1;
    for (const Case& k : cases) {
        area(n, "MASE", 0b11, area_writer::mas_prefix_groups({first, k.bb}, k.swapped), k.doc);
        const ThermalLine t = expected_thermal(kThermal27, 273.15, k.bb, 0.95, k.housing, kCounts);
        expect_near(line(n, "RAD ", 2, kDelivered), t.rad, std::string(k.what) + " RAD");
        expect_near(line(n, "TEMP", 2, kDelivered), t.temp, std::string(k.what) + " TEMP");
        expect_near(line(n, "BRIT", 2, kDelivered), t.brit, std::string(k.what) + " BRIT");
        ImAreaAccess::clsara(n++);
    }
}

// "MASR" band 30 (channel 30): no emissivity term, 0 degC = 273.16 K, no byte-order test.
TEST_F(MasCal, MasrThermal)
{
    const MasBlackbody bb{-1000, 2500, 999, 150, 900, 0};
    area(1, "MASR", 1u << 29, area_writer::mas_prefix_groups({bb}));
    const ThermalLine t = expected_thermal(kThermal30, 273.16, bb, 1.0, 0.0, kCounts);
    expect_near(line(1, "RAD ", 30, kDelivered), t.rad, "RAD");
    expect_near(line(1, "TEMP", 30, kDelivered), t.temp, "TEMP");
    expect_near(line(1, "MODB", 30, kDelivered), t.brit, "MODB");
    ImAreaAccess::clsara(1);
}

// Reflective bands: y = count - offset times the slope; grey g log10(R + 10) - g.
TEST_F(MasCal, Reflective)
{
    // "MASE" band 1, channel 26: offset 50, slope 0.25, g 100. Counts below the offset give
    // negative radiances and greys; at or below -10 the grey is 0.
    area(1, "MASE", 0b1, area_writer::mas_prefix_groups({{0, 0, 7, 0, 0, 0}}));
    Values rad, brit;
    for (const std::uint32_t x : kCounts) {
        const double r = (static_cast<double>(x) - 50.0) * 0.25;
        rad.push_back(round_half_away(100.0 * r));
        brit.push_back(r <= -10.0 ? 0 : round_half_away(100.0 * std::log10(r + 10.0) - 100.0));
    }
    EXPECT_EQ(brit[0], 0);    // -12.5
    EXPECT_EQ(brit[1], -12);  // -2.5: 100 log10(7.5) - 100
    EXPECT_EQ(line(1, "RAD ", 1, kDelivered), rad);
    EXPECT_EQ(line(1, "TEMP", 1, kDelivered), rad);
    EXPECT_EQ(line(1, "BRIT", 1, kDelivered), brit);
    ImAreaAccess::clsara(1);

    // "MASR" band 1, channel 1: offset 100, slope 0.5, g 80; below the offset 0.
    area(2, "MASR", 0b1, {});
    rad.clear();
    brit.clear();
    for (const std::uint32_t x : kCounts) {
        const double r = std::max(static_cast<double>(x) - 100.0, 0.0) * 0.5;
        rad.push_back(round_half_away(100.0 * r));
        brit.push_back(round_half_away(80.0 * std::log10(r + 10.0) - 80.0));
    }
    EXPECT_EQ(brit[0], 0);
    EXPECT_EQ(line(2, "RAD ", 1, kDelivered), rad);
    EXPECT_EQ(line(2, "BRIT", 1, kDelivered), brit);
    ImAreaAccess::clsara(2);
}

// Lines the types cannot calibrate are refused and zero-filled.
TEST_F(MasCal, RefusedLines)
{
    const auto group = [](const MasBlackbody& b) { return area_writer::mas_prefix_groups({b}); };
    struct Case {
        const char* why;
        const char* type;
        std::uint32_t bands;
        std::int32_t band;
        std::vector<std::uint8_t> prefix;
        const char* stored = "RAW ";
    };
    const Case cases[] = {
        {"stored grey values", "MASE", 0b10, 2, group({1500, 4000, 2, 200, 800, 2981}), "BRIT"},
        {"test word wrong both ways", "MASE", 0b10, 2, group({1500, 4000, 0x0101, 200, 800, 2981})},
        {"reflective test word wrong", "MASE", 0b1, 1, group({0, 0, 0, 0, 0, 0})},
        {"equal blackbody counts", "MASE", 0b10, 2, group({1500, 4000, 2, 500, 500, 2981})},
        {"equal blackbody counts", "MASR", 1u << 29, 30, group({1500, 4000, 0, 500, 500, 0})},
        {"no group for the second band", "MASE", 0b11, 2, group({1500, 4000, 2, 200, 800, 2981})},
        {"no table channel", "MASE", 1u << 25, 26, group({1500, 4000, 2, 200, 800, 2981})},
    };
    const Values zeros(kCounts.size(), 0);
    for (const Case& k : cases) {
        area(1, k.type, k.bands, k.prefix, 0, kCounts, k.stored);
        EXPECT_EQ(line(1, "TEMP", k.band, kRefused), zeros) << k.why;
        ImAreaAccess::clsara(1);
    }
    // No record for the image's day, then no table file at all (in fresh processes: a
    // type keeps the record of its day).
    table({day_record(26002)});
    restart();
    area(1, "MASR", 0b1, {});
    EXPECT_EQ(line(1, "RAD ", 1, kRefused), zeros);
    ImAreaAccess::clsara(1);
    std::filesystem::remove(dir() / "MASTBL50");
    restart();
    area(1, "MASE", 0b1, group({0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(line(1, "RAD ", 1, kRefused), zeros);
    ImAreaAccess::clsara(1);
    const std::string said = errors();
    EXPECT_NE(said.find("MASE calibration refused"), std::string::npos);
    EXPECT_NE(said.find("MASR calibration refused"), std::string::npos);
}

// A line of 1,500 values is calibrated whole, and a shorter one after it too.
TEST_F(MasCal, LinesLongerThanAThousandValues)
{
    std::vector<std::uint32_t> counts;
    for (std::uint32_t i = 0; i < 1500; ++i) counts.push_back(100 + i);
    area(1, "MASR", 0b1, {}, 0, counts);
    const Values got = line(1, "RAD ", 1, kDelivered, counts.size());
    ASSERT_EQ(got.size(), counts.size());
    for (std::size_t i = 0; i < counts.size(); i += 149) EXPECT_EQ(got[i], round_half_away(50.0 * i)) << i;
    EXPECT_EQ(got.back(), 50 * 1499);
    ImAreaAccess::clsara(1);
    area(2, "MASR", 0b1, {});
    EXPECT_EQ(line(2, "RAD ", 1, kDelivered)[6], 45000);  // (1000 - 100) x 0.5 x 100
    ImAreaAccess::clsara(2);
}

TEST_F(MasCal, PlanckRoundTripAndGreyScale)
{
    for (const Channel& c : {kThermal27, kThermal30, Channel{700.0, 0.0, 1.0}}) {
        const kb1mase::Thermal t{static_cast<float>(c.v), static_cast<float>(c.a), static_cast<float>(c.b)};
        for (const float temp : {200.0f, 250.0f, 288.15f, 320.0f}) {
            const float r = kb1mase::planckmasekb1(t, temp);
            EXPECT_NEAR(r, planck(Channel{t.v, t.a, t.b}, temp), 1e-4 * r) << c.v;
            EXPECT_NEAR(kb1mase::mamtmpmasekb1(t, r), temp, 0.01f) << c.v;
        }
        EXPECT_EQ(kb1mase::mamtmpmasekb1(t, 0.0f), 0.0f);
        EXPECT_EQ(kb1mase::mamtmpmasekb1(t, -1.0f), 0.0f);
    }
    // Rounded, strictly above 242 K for the warm branch.
    const std::pair<float, std::int32_t> greys[] = {{300.0f, 60}, {242.25f, 176}, {242.0f, 176}, {241.6f, 176},
                                                    {100.0f, 255}, {400.0f, 0},   {0.0f, 255}};
    for (const auto& [t, g] : greys) EXPECT_EQ(kb1mase::grysclmasekb1(t), g) << t;
}

TEST_F(MasCal, InitOptionsAndBandSlots)
{
    kb1mase::State s;
    struct Case {
        const char* cin;
        const char* cout;
        std::int32_t result;
    };
    const Case cases[] = {{"RAW ", "RAD ", 0},  {"RAW ", "TEMP", 0},  {"RAW ", "MODB", 0}, {"TEMP", "BRIT", 0},
                          {"RAW ", "RAW ", -1}, {"RAW ", "ALB ", -1}, {"RAWX", "RAD ", -1}};
    for (const Case& k : cases) {
        const std::array<std::int32_t, 5> iopt{2, 4, unit_word(k.cout), 1, unit_word("MASE")};
        EXPECT_EQ(kb1mase::kb1inimase(s, unit_word(k.cin), unit_word(k.cout), iopt), k.result) << k.cin << k.cout;
        EXPECT_EQ(kb1masr::kb1inimasr(s, unit_word(k.cin), unit_word(k.cout), iopt), k.result) << k.cin << k.cout;
    }
    std::array<std::int32_t, 13> out{};
    std::array<std::int32_t, 4> in{0, 0, 0, 1};  // KEYS reads the band from word 4
    EXPECT_EQ(kb1mase::kb1optmase(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(kb1masr::kb1optmasr(s, unit_word("KEYS"), in, out), 0);
    EXPECT_EQ(out[0], 3);
    in = {26, 0, 0, 0};  // INFO reads it from word 1
    EXPECT_EQ(kb1masr::kb1optmasr(s, unit_word("INFO"), in, out), 0);
    EXPECT_EQ(out, (std::array<std::int32_t, 13>{4, unit_word("RAW "), unit_word("RAD "), unit_word("TEMP"),
                                                  unit_word("BRIT"), unit_word("    "), unit_word("MW**"),
                                                  unit_word("K   "), unit_word("    "), 1, 100, 100, 1}));
    EXPECT_EQ(kb1mase::kb1optmase(s, unit_word("BRKP"), in, out), -3);
    EXPECT_EQ(kb1masr::kb1optmasr(s, unit_word("ZZZZ"), in, out), -1);

    ImAreaFormat::AreaDirectory d = cal_line::directory(1, 80);
    d(19) = 0b1011;
    d(20) = 0b100;  // band 35
    EXPECT_EQ(kb1mase::band_slot(d, 1), 1);
    EXPECT_EQ(kb1mase::band_slot(d, 2), 2);
    EXPECT_EQ(kb1mase::band_slot(d, 4), 3);
    EXPECT_EQ(kb1mase::band_slot(d, 35), 4);
}

}  // namespace

}  // namespace HESK_TEST_FILE
