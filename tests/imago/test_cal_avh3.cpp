// "AVH3" calibration: visible sets with their break count, infrared radiance from the
// line's text coefficients, temperatures by the header's constants or, for the older
// spacecraft, by the wavenumber table, the text read field by field (values read stand,
// a short prefix reads as unreadable text), the refused lines and the byte sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/Avh3CalText.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1avh3.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using area_writer::Avh3HeaderBand;
using area_writer::Avh3Radiance;
using area_writer::Avh3VisibleSet;

constexpr std::array<Avh3VisibleSet, 3> kVisible{{{0.05, -2.0, 0.15, -52.0}, {0.06, -2.5, 0.18, -62.5}, {0.04, -1.0, 0.12, -41.0}}};
constexpr std::array<Avh3Radiance, 3> kInfrared{{{1.2, -0.002, 0.0000005}, {-3.0, 0.18, -0.00002}, {-4.0, 0.2, -0.00002}}};
constexpr std::array<Avh3HeaderBand, 3> kHeader{{{226700.0, 3841.5, 1.6, 0.9986}, {9420.0, 1330.9, 0.5, 0.998}, {6500.0, 1200.5, 0.3, 0.9989}}};

// The visible value of count N by set S for UNIT, an older spacecraft using the first line only.
std::int32_t visible(const Avh3VisibleSet& s, std::int32_t n, const std::string& unit, bool older)
{
    if (unit == "TEMP") return 0;
    const auto brk = static_cast<std::int32_t>(std::trunc((s.intercept1 - s.intercept2) / (s.slope2 - s.slope1)));
    double a = older || n < brk ? s.intercept1 + s.slope1 * n : s.intercept2 + s.slope2 * n;
    a = std::min(std::max(a, 0.0), 100.0);
    if (unit == "BRIT") return static_cast<std::int32_t>(std::trunc(25.5 * std::sqrt(a) + 0.5));
    return static_cast<std::int32_t>(std::trunc(100.0 * a));
}

double radiance(const Avh3Radiance& c, std::int32_t n) { return c.constant + c.linear * n + c.quadratic * (n * n); }

// Infrared value of a temperature T for UNIT.
std::int32_t infrared(double t, const std::string& unit)
{
    return unit == "TEMP" ? static_cast<std::int32_t>(std::trunc(10.0 * t)) : cal_line::infrared_grey(static_cast<float>(t));
}

// Newer spacecraft: the header's constants with the band correction.
double newer_temperature(const Avh3HeaderBand& h, double r)
{
    const double te = r > 0.0 ? h.r2 / std::log(1.0 + h.r1 / r) : r;
    return h.r3 + h.r4 * te;
}

// A signed 16-bit result as delivered in 2 bytes.
std::int64_t u16(std::int32_t v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); }

class Avh3Cal : public area_test::AreaTest {
protected:
    std::int32_t init(const char* unit, std::int32_t src = 2, std::int32_t dst = 2, const char* in = "RAW ")
    {
        const std::array<std::int32_t, 5> iopt{src, dst, unit_word(unit), 1, unit_word("AVH3")};
        return kb1avh3::kb1iniavh3(s, unit_word(in), unit_word(unit), iopt);
    }
    // Supplies the header through "CALB" (as the next line's header).
    void supply(const std::vector<std::int32_t>& header)
    {
        std::array<std::int32_t, 1> out{};
        ASSERT_EQ(kb1avh3::kb1optavh3(s, unit_word("CALB"), header, out), 0);
    }
    cal_line::Line run(std::int32_t source, std::int32_t band, const std::vector<std::int32_t>& counts,
                       std::int32_t dst = 2, const std::vector<std::uint8_t>& prefix = line_text(), std::int32_t area = 5)
    {
        return cal_line::run(&kb1avh3::kb1calavh3, s, prefix, cal_line::directory(area, source), band, cal_line::signed_counts(counts), 2, dst);
    }
    static std::vector<std::uint8_t> line_text() { return area_writer::avh3_line_text(kVisible, kInfrared); }
    kb1avh3::State s;
};

TEST_F(Avh3Cal, VisibleSetsAndBreakCount)
{
    const std::vector<std::int32_t> counts{-50, 0, 100, 499, 501, 900, 2000};
    // Band 6 (channel 3A) uses set 3.
    const std::array<std::pair<std::int32_t, std::size_t>, 3> bands{{{1, 0}, {2, 1}, {6, 2}}};
    for (const char* unit : {"REFL", "RAD ", "BRIT", "TEMP"})
        for (const std::int32_t source : {70, 60}) {
            ASSERT_EQ(init(unit), 0);
            for (const auto& [band, set] : bands) {
                SCOPED_TRACE(std::string(unit) + " source " + std::to_string(source) + " band " + std::to_string(band));
                const auto got = run(source, band, counts);
                ASSERT_EQ(got.status, 0);
                for (std::size_t i = 0; i < counts.size(); ++i)
                    EXPECT_EQ(got.values[i], visible(kVisible[set], counts[i], unit, source <= 64)) << counts[i];
            }
        }
    // The break of set 1 lies at count 500: the second line takes over above it.
    ASSERT_EQ(init("REFL"), 0);
    EXPECT_EQ(run(70, 1, {900}).values[0], static_cast<std::int64_t>(std::trunc(100.0 * (-52.0 + 0.15 * 900))));
    EXPECT_EQ(run(60, 1, {900}).values[0], static_cast<std::int64_t>(std::trunc(100.0 * (-2.0 + 0.05 * 900))));  // older: the first line
    EXPECT_EQ(run(60, 1, {2100}).values[0], 10000);  // held at 100 %
}

TEST_F(Avh3Cal, InfraredByTheHeaderConstants)
{
    const std::vector<std::int32_t> counts{0, 100, 400, 700, 900};
    for (const std::int32_t band : {3, 4, 5}) {
        const auto b = static_cast<std::size_t>(band - 3);
        for (const char* unit : {"RAD ", "TEMP", "BRIT"}) {
            SCOPED_TRACE(std::string(unit) + " band " + std::to_string(band));
            ASSERT_EQ(init(unit, 2, 4), 0);
            supply(area_writer::avh3_cal_header(kHeader));
            const auto got = run(70, band, counts, 4, line_text(), 10 + band);
            ASSERT_EQ(got.status, 0);
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const double r = radiance(kInfrared[b], counts[i]);
                const std::int32_t want = std::string(unit) == "RAD "
                                              ? static_cast<std::int32_t>(std::trunc((band == 3 ? 1000.0 : 100.0) * r))
                                              : infrared(newer_temperature(kHeader[b], r), unit);
                // Results are signed 16-bit values widened without sign.
                EXPECT_EQ(got.values[i], u16(want)) << counts[i];
            }
        }
    }
}

TEST_F(Avh3Cal, OlderSpacecraftByWavenumber)
{
    // Source 60 is spacecraft 6, source 43 spacecraft 3, source 64 spacecraft 9.
    struct Case {
        std::int32_t source;
        std::int32_t band;
        double nu;
    };
    const Case cases[] = {{60, 4, 909.18}, {43, 5, 840.50}, {64, 3, 2645.899}, {55, 4, 911.54}};
    const std::vector<std::int32_t> counts{0, 100, 700};
    for (const Case& k : cases)
        for (const char* unit : {"TEMP", "BRIT"}) {
            SCOPED_TRACE(std::string(unit) + " source " + std::to_string(k.source));
            ASSERT_EQ(init(unit), 0);
            const auto got = run(k.source, k.band, counts);
            ASSERT_EQ(got.status, 0);
            for (std::size_t i = 0; i < counts.size(); ++i) {
                const double r = radiance(kInfrared[static_cast<std::size_t>(k.band - 3)], counts[i]);
                // No temperature for a radiance not above 0: 0 K, grey 255.
                const double t = r > 0.0 ? 1.438833 * k.nu / std::log(1.0 + 1.1910659e-5 * k.nu * k.nu * k.nu / r) : 0.0;
                EXPECT_EQ(got.values[i], infrared(t, unit)) << counts[i];
            }
        }
}

TEST_F(Avh3Cal, WavenumbersAgreeWithTheRadiationConstants)
{
    for (const auto& band : kb1avh3::kWavenumbers)
        for (const double nu : band)
            EXPECT_NEAR(cal_line::planck_ratio(kb1avh3::kC1 * nu * nu * nu, kb1avh3::kC2 * nu), 1.0, 0.002) << nu;
}

// Fields are read until one cannot be; the values read replace the last line's, the
// others stand.
TEST_F(Avh3Cal, PrefixTextReadFieldByField)
{
    ASSERT_EQ(init("RAD "), 0);
    ASSERT_EQ(run(70, 4, {100}).status, 0);  // the full text of kVisible and kInfrared
    std::array<Avh3VisibleSet, 3> vis = kVisible;
    std::array<Avh3Radiance, 3> ir = kInfrared;
    vis[0].slope1 = 0.07;
    ir[0].constant = 2.5;   // field 13
    ir[0].linear = -0.003;  // field 14, cut off below
    ir[1].constant = -1.0;  // field 16
    std::vector<std::uint8_t> text = area_writer::avh3_line_text(vis, ir);

    // Cut after field 13: set 1 and band 3's constant are new, band 3's linear stands.
    std::vector<std::uint8_t> cut(text.begin(), text.begin() + 135);
    const std::int32_t n = 333;
    auto got = run(70, 3, {n}, 2, cut);
    EXPECT_EQ(got.values[0], u16(static_cast<std::int32_t>(std::trunc(1000.0 * radiance({2.5, -0.002, 0.0000005}, n)))));
    got = run(70, 1, {100}, 2, cut);
    EXPECT_EQ(got.values[0], static_cast<std::int64_t>(std::trunc(100.0 * (-2.0 + 0.07 * 100))));
    got = run(70, 4, {n}, 2, cut);  // band 4 unread: the first line's
    EXPECT_EQ(got.values[0], static_cast<std::int64_t>(std::trunc(100.0 * radiance(kInfrared[1], n))));

    // A field that is not a number stops the reading there.
    std::copy_n("  12x45.0 ", 10, text.begin() + 150);  // field 16
    got = run(70, 4, {n}, 2, text);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.values[0], static_cast<std::int64_t>(std::trunc(100.0 * radiance(kInfrared[1], n))));
    got = run(70, 3, {n}, 2, text);  // fields 13 to 15 read
    EXPECT_EQ(got.values[0], u16(static_cast<std::int32_t>(std::trunc(1000.0 * radiance({2.5, -0.003, 0.0000005}, n)))));

    // After the validity code when directory word 36 is set; an empty prefix reads nothing.
    vis[0].slope1 = 0.09;
    text = area_writer::avh3_line_text(vis, ir);
    std::vector<std::uint8_t> with_code(4, 0);
    with_code.insert(with_code.end(), text.begin(), text.end());
    auto dir = cal_line::directory(5, 70);
    dir(36) = 1;
    EXPECT_EQ(cal_line::run(&kb1avh3::kb1calavh3, s, with_code, dir, 1, cal_line::signed_counts({100}), 2, 2).values[0],
              static_cast<std::int64_t>(std::trunc(100.0 * (-2.0 + 0.09 * 100))));
    EXPECT_EQ(run(70, 1, {100}, 2, {}).status, 0);
}

TEST_F(Avh3Cal, RefusedLines)
{
    std::vector<std::int32_t> unreadable_band5 = area_writer::avh3_cal_header(kHeader);
    std::memcpy(unreadable_band5.data() + 22, "ab", 2);  // field 9, band 5's r1
    struct Case {
        const char* what;
        std::int32_t source;
        std::int32_t band;
        const char* unit;
        const std::vector<std::int32_t>* header;  // supplied through "CALB"; none: no block
        bool refused;
    };
    const Case cases[] = {
        {"no wavenumber, source 50", 50, 4, "TEMP", nullptr, true},
        {"no wavenumber, source 40", 40, 5, "BRIT", nullptr, true},
        {"no wavenumber, radiance", 40, 5, "RAD ", nullptr, false},
        {"no block", 70, 4, "TEMP", nullptr, true},
        {"no block, radiance", 70, 4, "RAD ", nullptr, false},
        {"no block, visible", 70, 2, "BRIT", nullptr, false},
        {"band 5 unreadable", 70, 5, "BRIT", &unreadable_band5, true},
        {"band 4 read before it", 70, 4, "BRIT", &unreadable_band5, false},
        {"band 7", 70, 7, "RAD ", nullptr, true},
        {"band 0", 70, 0, "REFL", nullptr, true},
    };
    std::int32_t area = 30;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(init(k.unit, 2, 4), 0);
        if (k.header != nullptr) supply(*k.header);
        const auto got = run(k.source, k.band, {100, 200, 300}, 4, line_text(), ++area);
        EXPECT_EQ(got.status, k.refused ? -1 : 0);
        if (k.refused) {
            EXPECT_TRUE(cal_line::zeroed(got, 4));
        }
    }
    EXPECT_NE(errors().find("AVH3 calibration refused for "), std::string::npos);

    // A header supplied through "CALB" serves until the next init.
    ASSERT_EQ(init("TEMP"), 0);
    supply(area_writer::avh3_cal_header(kHeader));
    EXPECT_EQ(run(70, 4, {100}, 2, line_text(), 50).status, 0);
    ASSERT_EQ(init("TEMP"), 0);
    EXPECT_EQ(run(70, 4, {100}, 2, line_text(), 50).status, 0);  // the area's header is kept
    EXPECT_EQ(run(70, 4, {100}, 2, line_text(), 51).status, -1);  // another area: its own block, none
}

TEST_F(Avh3Cal, UnitPairsAndSizes)
{
    EXPECT_EQ(init("BRIT"), 0);
    EXPECT_EQ(init("REFL", 2, 1), 0);
    EXPECT_EQ(init("TEMP", 2, 4), 0);
    for (const char* unit : {"MODB", "ALB ", "RAW "}) EXPECT_EQ(init(unit), -1) << unit;
    EXPECT_EQ(init("TEMP", 2, 2, "BRIT"), -1);
    // Values are signed 16-bit counts: other stored sizes are refused.
    EXPECT_EQ(init("TEMP", 1, 2), -1);
    EXPECT_EQ(init("TEMP", 4, 4), -1);
    EXPECT_EQ(init("TEMP", 2, 3), -1);

    // One line into 1 byte keeps the low byte.
    ASSERT_EQ(init("BRIT", 2, 1), 0);
    const auto got = run(70, 1, {100, 900}, 1);
    EXPECT_EQ(got.values, (std::vector<std::int64_t>{visible(kVisible[0], 100, "BRIT", false),
                                                     visible(kVisible[0], 900, "BRIT", false)}));
}

TEST_F(Avh3Cal, Options)
{
    using ImCalContract::unit_word;
    std::array<std::int32_t, 13> out{};
    std::array<std::int32_t, 4> keys{0, 0, 0, 4};
    ASSERT_EQ(kb1avh3::kb1optavh3(s, unit_word("KEYS"), keys, out), 0);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[2], unit_word("RAD "));
    keys[3] = 6;
    ASSERT_EQ(kb1avh3::kb1optavh3(s, unit_word("KEYS"), keys, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], unit_word("REFL"));
    const std::array<std::int32_t, 1> band3{3};
    ASSERT_EQ(kb1avh3::kb1optavh3(s, unit_word("INFO"), band3, out), 0);
    EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.end())),
              (std::vector<std::int32_t>{4, unit_word("RAW "), unit_word("RAD "), unit_word("TEMP"), unit_word("BRIT"),
                                         unit_word("    "), unit_word("MW**"), unit_word("K   "), unit_word("    "), 1,
                                         1000, 10, 1}));
    const std::array<std::int32_t, 1> band2{2};
    ASSERT_EQ(kb1avh3::kb1optavh3(s, unit_word("INFO"), band2, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[5], unit_word("%   "));
    EXPECT_EQ(out[8], 100);
    EXPECT_EQ(kb1avh3::kb1optavh3(s, unit_word("BRKP"), band2, out), -1);
}

// Through the AREA layer: each area's header from its own calibration block.
TEST_F(Avh3Cal, HeaderReadPerArea)
{
    std::array<Avh3HeaderBand, 3> other = kHeader;
    other[1].r3 = 2.5;
    for (const std::int32_t n : {41, 42}) {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 3, 2, 6);
        im.dir(3) = 70;
        im.dir(52) = area_writer::text_word("AVH3");
        im.level_map = {1, 2, 3, 4, 5, 6};
        im.cal = area_writer::avh3_cal_header(n == 41 ? kHeader : other);
        const std::vector<std::uint8_t> text = line_text();
        im.doc_bytes = text.size();
        im.line_doc = {text};
        for (const std::int32_t c : {100, 400, 700})
            for (std::int32_t b = 0; b < 6; ++b) im.values.push_back(static_cast<std::uint32_t>(c));
        write(n, im);
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
    }
    for (const std::int32_t n : {41, 42, 41}) {
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(n, "TEMP", 4, 3, status);
        ASSERT_EQ(status, ImAreaAccess::kLineDelivered) << n;
        const std::vector<std::int32_t> counts{100, 400, 700};
        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ(got[i], infrared(newer_temperature(n == 41 ? kHeader[1] : other[1], radiance(kInfrared[1], counts[i])),
                                       "TEMP"))
                << n;
    }
    ImAreaAccess::clsara(41);
    ImAreaAccess::clsara(42);
}

}  // namespace

}  // namespace HESK_TEST_FILE
