// MSG calibration: values against the formulas evaluated here on the coefficients the
// test wrote, the per band and area cache, the refused lines, and delivery through
// araopt and redara.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "imago/kb1msg.hpp"

namespace HESK_TEST_FILE {

namespace {

using area_test::word;
using area_writer::MsgCoefficients;

// C1 and C2 turn a wavenumber nu into the record's first two fields, C1 nu^3 and C2 nu, which
// expected() feeds to the inverse Planck function.
constexpr double kC1 = 1.191042e-5;  // mW/(m2 sr cm-4)
constexpr double kC2 = 1.4387752;    // cm K

// Coefficients of band b: an infrared band at wavenumber 700 + 30 b (alpha, beta a
// small band correction), gain and offset per band.
MsgCoefficients coefficients(int band)
{
    // Band 1 gets 730 and band 12 gets 1060 per cm; for band 4 the record is 820 per cm, alpha
    // 0.9999, beta 0.29, gain 0.204 and offset -2.4.
    const double nu = 700.0 + 30.0 * band;
    // The field order is the order expected() reads: [0] C1 nu^3, [1] C2 nu, [2] alpha, [3] beta,
    // [4] gain, [5] offset.
    return {kC1 * nu * nu * nu, kC2 * nu, 0.9995 + 0.0001 * band, 0.25 + 0.01 * band, 0.2 + 0.001 * band,
            -2.0 - 0.1 * band};
}

std::vector<MsgCoefficients> all_bands()
{
    std::vector<MsgCoefficients> v;
    // Entry b - 1 holds band b; the tests index other[band - 1] on this layout.
    for (int b = 1; b <= 12; ++b) v.push_back(coefficients(b));
    return v;
}

// For band 1 (gain 0.201, offset -2.1), counts 10 and 11 give radiances of -0.09 and 0.111, on
// either side of zero. Count -5 is stored as the unsigned 16-bit 65531, and 1023 is the top of a
// 10-bit count.
const std::vector<std::int16_t> kCounts = {0, 1, 9, 10, 11, 60, 200, 512, 855, 1023, -5};

// An MSG area of one line per count sample, 12 bands, 2-byte values.
area_writer::AreaImage msg_area(std::int32_t area, std::int32_t source, std::vector<std::int32_t> cal)
{
    area_writer::AreaImage im;
    const auto n = static_cast<std::int32_t>(kCounts.size());
    // Forty lines of kCounts.size() elements and 12 bands at 2 bytes each.
    im.dir = area_writer::basic_directory(area, 40, n, 2, 12);
    // The source word selects the solar irradiance row: the tests use 51 and 52, and expect 53
    // with other values and 55 with none.
    im.dir(3) = source;
    im.dir(52) = area_writer::text_word("MSG ");
    im.cal = std::move(cal);
    im.level_map = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // where each band lies
    // Bands are interleaved per element, and every band of an element carries the same count, so
    // any band read back yields kCounts in order.
    for (int l = 0; l < 40; ++l)
        for (std::int32_t e = 0; e < n; ++e)
            for (int b = 0; b < 12; ++b)
                im.values.push_back(static_cast<std::uint16_t>(kCounts[static_cast<std::size_t>(e)]));
    return im;
}

// The value delivered for a count, evaluated from the formulas.
std::uint32_t expected(const MsgCoefficients& c, std::int16_t n, int band, const char* unit, double irradiance)
{
    // Bands 1 to 3 and 12 follow the visible path (radiance and reflectance); all others follow
    // the infrared path (radiance and temperature).
    const bool visible = band <= 3 || band == 12;
    double r = n * c[4] + c[5];
    // Rounds half up: 127.5 becomes 128.
    const auto round = [](double x) { return static_cast<std::uint32_t>(std::floor(x + 0.5)); };
    const std::string u = unit;
    if (visible) {
        // A negative visible radiance counts as 0 before scaling or dividing.
        if (r <= 0) r = 0;
        if (u == "RAD ") return round(100 * r);
        // A visible band has no temperature, so TEMP delivers 0.
        if (u == "TEMP") return 0;
        // Reflectance in percent, clamped to 0 to 100; a radiance above the irradiance gives 100.
        const double refl = std::min(100.0, std::max(0.0, r / irradiance * 100));
        // REFL is hundredths of a percent; BRIT is 25.5 times the square root, so 25 % gives
        // 127.5, rounded to 128, and 100 % gives 255.
        return u == "REFL" ? round(100 * refl) : round(25.5 * std::sqrt(refl));
    }
    if (r < 0) r = 0;
    if (u == "RAD ") return round(100 * r);
    // An infrared band has no reflectance, so REFL delivers 0.
    if (u == "REFL") return 0;
    // Zero radiance would put a zero inside the logarithm's argument, so it is handled first:
    // temperature 0 and the coldest grey, 255.
    if (r == 0) return u == "TEMP" ? 0 : 255;
    // Inverse Planck with the band correction, T = (C2 nu / ln(C1 nu^3 / r + 1) - beta) / alpha,
    // in float precision.
    const float t = static_cast<float>((c[1] / std::log(c[0] / r + 1) - c[3]) / c[2]);
    // Hundredths of a kelvin: 300 K becomes 30000.
    if (u == "TEMP") return round(static_cast<float>(t * 100.0f));
    // The grey ramp has two slopes: 250 K gives 160 and 200 K gives 218. Below about 163 K the
    // value passes 255 and is clamped.
    const int grey = t >= 242 ? 660 - static_cast<int>(2 * t) : 418 - static_cast<int>(t);
    return static_cast<std::uint32_t>(std::clamp(grey, 0, 255));
}

std::uint32_t value_at(const std::vector<std::uint8_t>& buf, std::size_t i, int size)
{
    // Element i of a buffer of size-byte values, as the module wrote them.
    return area_test::load(buf.data() + i * static_cast<std::size_t>(size), size);
}

class CalMsg : public area_test::AreaTest {
protected:
    ImAreaFormat::AreaDirectory dir(std::int32_t area)
    {
        ImAreaFormat::AreaDirectory d;
        // Reads back the directory of an area written earlier by write().
        ImAreaAccess::readd(area, d);
        return d;
    }
    // Calibrates the counts directly with the module; the status.
    std::int32_t run(kb1msg::State& s, const ImAreaFormat::AreaDirectory& d, int band, std::vector<std::uint8_t>& buf,
                     int dst = 2)
    {
        // Four bytes per count are reserved for the widest output. The 0xEE fill shows any byte
        // the module leaves unwritten.
        buf.assign(kCounts.size() * 4, 0xEE);
        // The counts go in as 2-byte values at the front; the module converts them in place into
        // the output size set by init().
        std::memcpy(buf.data(), kCounts.data(), kCounts.size() * 2);
        (void)dst;
        // The empty prefix makes the module take its coefficients from the area's calibration
        // block.
        return kb1msg::kb1calmsg(s, {}, d, static_cast<std::int32_t>(kCounts.size()), band, buf);
    }
    static std::int32_t init(kb1msg::State& s, const char* unit, int src = 2, int dst = 2)
    {
        // The option words are input bytes, output bytes, output unit, 1 and the calibration type
        // "MSG ".
        const std::array<std::int32_t, 5> iopt{src, dst, word(unit), 1, word("MSG ")};
        return kb1msg::kb1inimsg(s, word("RAW "), word(unit), iopt);
    }
};

TEST_F(CalMsg, ValuesFollowTheFormulasForEveryUnitBandAndSize)
{
    // Area 1 has source 52 and a tagged block holding all twelve bands.
    write(1, msg_area(1, 52, area_writer::msg_cal_block(all_bands(), true)));
    const auto d = dir(1);
    for (const char* unit : {"RAD ", "TEMP", "REFL", "BRIT"}) {
        for (int band : {1, 3, 4, 9, 12}) {
            for (int dst : {1, 2, 4}) {
                kb1msg::State s;
                ASSERT_EQ(init(s, unit, 2, dst), 0);
                std::vector<std::uint8_t> buf;
                ASSERT_EQ(run(s, d, band, buf), 0) << unit << band;
                // Only bands 1, 3 and 12 need an irradiance here; for the infrared bands the value
                // is unused.
                const double irr = band == 1 ? 20.76 : band == 3 ? 19.73 : 25.17;  // MSG-2
                for (std::size_t i = 0; i < kCounts.size(); ++i) {
                    std::uint32_t want = expected(coefficients(band), kCounts[i], band, unit, irr);
                    // With one-byte output only the low byte of the full value survives.
                    if (dst == 1) want &= 0xFF;
                    EXPECT_EQ(value_at(buf, i, dst), want) << unit << " band " << band << " count " << kCounts[i];
                }
            }
        }
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(CalMsg, UntaggedBlockServesEveryBandWithItsOneRecord)
{
    // An untagged block with a single record, band 7's.
    write(1, msg_area(1, 51, area_writer::msg_cal_block({coefficients(7)}, false)));
    kb1msg::State s;
    ASSERT_EQ(init(s, "TEMP"), 0);
    std::vector<std::uint8_t> buf;
    ASSERT_EQ(run(s, dir(1), 10, buf), 0);
    // Band 10 uses band 7's coefficients but stays on the infrared path.
    EXPECT_EQ(value_at(buf, 8, 2), expected(coefficients(7), kCounts[8], 10, "TEMP", 0));
    ASSERT_EQ(init(s, "REFL"), 0);
    ASSERT_EQ(run(s, dir(1), 12, buf), 0);  // band 12 is visible: MSG-1 irradiance 25.07
    EXPECT_EQ(value_at(buf, 8, 2), expected(coefficients(7), kCounts[8], 12, "REFL", 25.07));
}

TEST_F(CalMsg, RecordIsReadOncePerBandAndArea)
{
    auto other = all_bands();
    // A 1.5 times larger gain makes any mix-up between the two areas' records visible in the
    // radiances.
    for (auto& c : other) c[4] *= 1.5;
    write(1, msg_area(1, 52, area_writer::msg_cal_block(all_bands(), true)));
    write(2, msg_area(2, 52, area_writer::msg_cal_block(other, true)));
    kb1msg::State s;
    ASSERT_EQ(init(s, "RAD "), 0);
    std::vector<std::uint8_t> buf;
    auto d1 = dir(1);
    ASSERT_EQ(run(s, d1, 5, buf), 0);
    // Same band and area: the block is not read again (a directory without one still serves).
    d1(63) = 0;
    // This succeeds only if the record cached for band 5 of area 1 is reused.
    ASSERT_EQ(run(s, d1, 5, buf), 0);
    // Element 7 holds count 512.
    EXPECT_EQ(value_at(buf, 7, 2), expected(coefficients(5), kCounts[7], 5, "RAD ", 0));
    // Another area with the same band reads its own record.
    ASSERT_EQ(run(s, dir(2), 5, buf), 0);
    // The second area's gain appears, so the cache also keys on the area.
    EXPECT_EQ(value_at(buf, 7, 2), expected(other[4], kCounts[7], 5, "RAD ", 0));
    // Another band of the first area reads again: now there is no block.
    EXPECT_EQ(run(s, d1, 6, buf), -1);
}

// One state serving lines one after another: each line follows the formulas of the
// unit, band, area and satellite in force, never the values of an earlier line.
TEST_F(CalMsg, OneStateFollowsEachChangeOfUnitBandAndArea)
{
    auto other = all_bands();
    for (auto& c : other) c[4] *= 1.5;
    write(1, msg_area(1, 52, area_writer::msg_cal_block(all_bands(), true)));
    // Area 2 has source 53, so its irradiances differ from area 1's.
    write(2, msg_area(2, 53, area_writer::msg_cal_block(other, true)));
    struct Step {
        const char* unit;
        int band;
        std::int32_t area;
    };
    // The steps repeat a line, then change unit, band and area one at a time, and come back to
    // earlier combinations.
    const Step steps[] = {{"TEMP", 9, 1}, {"TEMP", 9, 1}, {"BRIT", 9, 1}, {"RAD ", 9, 1}, {"TEMP", 10, 1},
                          {"TEMP", 10, 2}, {"REFL", 1, 2}, {"REFL", 2, 2}, {"REFL", 2, 1}, {"BRIT", 2, 1}};
    kb1msg::State s;
    const char* unit = "";
    for (const Step& st : steps) {
        // init() runs only when the unit changes, so the same state, and its cache, carries across
        // band and area changes.
        if (std::strcmp(unit, st.unit) != 0) {
            ASSERT_EQ(init(s, st.unit), 0);
        }
        unit = st.unit;
        std::vector<std::uint8_t> buf;
        ASSERT_EQ(run(s, dir(st.area), st.band, buf), 0);
        const MsgCoefficients c = st.area == 1 ? coefficients(st.band) : other[static_cast<std::size_t>(st.band - 1)];
        // Area 1 (source 52) and area 2 (source 53) have different irradiances for bands 1 and 2.
        const double irr = st.area == 1 ? (st.band == 1 ? 20.76 : 23.30) : (st.band == 1 ? 20.85 : 23.29);
        for (std::size_t i = 0; i < kCounts.size(); ++i)
            EXPECT_EQ(value_at(buf, i, 2), expected(c, kCounts[i], st.band, st.unit, irr))
                << st.unit << " band " << st.band << " area " << st.area << " count " << kCounts[i];
    }
    EXPECT_EQ(errors(), "");
}

// A refused line: -1, zeros in the delivered size, one error line per area naming the file.
TEST_F(CalMsg, RefusedLinesAreZeroFilledWithOneErrorLinePerArea)
{
    std::string text = area_writer::msg_record(coefficients(1));
    auto blocks = all_bands();
    std::string tagged = "MSGT";
    // Band 5's record is replaced by X characters, leaving the other bands readable.
    for (int b = 1; b <= 12; ++b) tagged += b == 5 ? std::string(104, 'X') : area_writer::msg_record(coefficients(b));
    // Band 9 with its offset written as 0.1E-2147483648.
    std::string long_exponent = "MSGT";
    for (int b = 1; b <= 12; ++b) {
        std::string r = area_writer::msg_record(coefficients(b));
        // Offset 5 * 17 is the sixth 17-character field, the offset.
        if (b == 9) r.replace(5 * 17, 17, "  0.1E-2147483648");
        long_exponent += r;
    }
    // Band 9 with a gain of 0: every count would be the offset's radiance.
    auto zero_gain = blocks;
    // Entry 8 is band 9, and field 4 is its gain.
    zero_gain[8][4] = 0.0;
    struct Case {
        const char* name;
        std::vector<std::int32_t> cal;
        std::int32_t source;
        const char* unit;
        int band;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"unreadable record", area_writer::text_block(tagged), 51, "TEMP", 5, "record unreadable"},
        {"exponent of ten digits", area_writer::text_block(long_exponent), 51, "TEMP", 9, "record unreadable"},
        {"record beyond the block", area_writer::msg_cal_block({blocks[0], blocks[1], blocks[2]}, true), 51, "TEMP", 4,
         "beyond"},
        {"no block", {}, 51, "RAD ", 4, "no calibration block"},
        {"gain of 0", area_writer::msg_cal_block(zero_gain, true), 51, "TEMP", 9, "band 9: gain is 0"},
        {"no irradiance row", area_writer::msg_cal_block(blocks, true), 55, "REFL", 1, "no solar irradiance"},
        {"no irradiance row, grey", area_writer::msg_cal_block(blocks, true), 55, "BRIT", 2, "no solar irradiance"},
    };
    for (const Case& c : cases) {
        write(1, msg_area(1, c.source, c.cal));
        kb1msg::State s;
        // Four-byte output, so the zero fill is checked over the full width.
        ASSERT_EQ(init(s, c.unit, 2, 4), 0);
        std::vector<std::uint8_t> buf;
        // A second line must also be refused with zeros, but it must not add a second error line.
        for (int line = 0; line < 2; ++line) {
            EXPECT_EQ(run(s, dir(1), c.band, buf), -1) << c.name;
            for (std::size_t i = 0; i < kCounts.size(); ++i) EXPECT_EQ(value_at(buf, i, 4), 0u) << c.name;
        }
        const std::string e = errors();
        // The error names the area's file, AREA0001.
        EXPECT_NE(e.find("AREA0001"), std::string::npos) << c.name << e;
        EXPECT_NE(e.find(c.reason), std::string::npos) << c.name << e;
        // The first and last newlines coincide, so the text holds at most one line.
        EXPECT_EQ(e.find('\n'), e.rfind('\n')) << c.name << ": one line per area\n" << e;
    }
    // The unreadable record refuses its band only; the source without an irradiance
    // row is still served radiance and temperature.
    write(1, msg_area(1, 51, area_writer::text_block(tagged)));
    kb1msg::State s;
    ASSERT_EQ(init(s, "TEMP"), 0);
    std::vector<std::uint8_t> buf;
    // Band 5 is refused before and after band 4 is served from the same block.
    EXPECT_EQ(run(s, dir(1), 5, buf), -1);
    EXPECT_EQ(run(s, dir(1), 4, buf), 0);
    EXPECT_EQ(run(s, dir(1), 5, buf), -1);
    write(2, msg_area(2, 55, area_writer::msg_cal_block(blocks, true)));
    // Source 55 lacks only the irradiance row; the infrared temperature is still served.
    ASSERT_EQ(run(s, dir(2), 4, buf), 0);
    EXPECT_EQ(value_at(buf, 8, 2), expected(coefficients(4), kCounts[8], 4, "TEMP", 0));
    errors();
}

TEST_F(CalMsg, OnlyTwoByteCountsAndOfferedUnitsAreAccepted)
{
    kb1msg::State s;
    // Only 2-byte input counts are accepted: a source size of 1 or 4 is refused.
    EXPECT_EQ(init(s, "TEMP", 1, 2), -1);
    EXPECT_EQ(init(s, "TEMP", 4, 4), -1);
    EXPECT_EQ(init(s, "ALB "), -1);
    // Four-byte output is accepted.
    EXPECT_EQ(init(s, "TEMP", 2, 4), 0);
    const std::array<std::int32_t, 5> iopt{2, 2, word("TEMP"), 1, word("MSG ")};
    // The input unit must be RAW.
    EXPECT_EQ(kb1msg::kb1inimsg(s, word("RAD "), word("TEMP"), iopt), -1);
}

TEST_F(CalMsg, ReadsRecordsInAnyExponentForm)
{
    std::string rec;
    // Six right-aligned 17-character fields test the number forms: E exponent, D exponent, a sign
    // with no exponent letter, a bare integer, a lowercase e, and a blank field.
    for (const char* f : {"1.0000000000E+04", "1.3000000000D+03", " 1.000000000-1", "12345678901", "-2.500000000e0",
                          ""})
        rec += std::string(17 - std::strlen(f), ' ') + f;
    kb1msg::MsgCalRecord r;
    ASSERT_TRUE(kb1msg::read_record(rec, r));
    EXPECT_DOUBLE_EQ(r.c1nu3, 1.0e4);
    EXPECT_DOUBLE_EQ(r.c2nu, 1.3e3);
    EXPECT_DOUBLE_EQ(r.alpha, 0.1);
    EXPECT_DOUBLE_EQ(r.beta, 1.2345678901);  // ten implied decimals
    EXPECT_DOUBLE_EQ(r.gain, -2.5);
    EXPECT_DOUBLE_EQ(r.offset, 0.0);          // blank field
    // 102 X characters fill six fields, none of which is a number.
    EXPECT_FALSE(kb1msg::read_record(std::string(102, 'X'), r));
    // An exponent letter with no digits makes the record unreadable.
    EXPECT_FALSE(kb1msg::read_record("  1.0E+", r));

    // Exponents of up to three digits read; a longer one makes the field, and so the
    // record, unreadable.
    const struct {
        const char* field;
        bool readable;
        double value;
    } exponents[] = {{"0.5E-100", true, 0.5e-100},     {"2.5E+099", true, 2.5e99},   {"1.0E-1000", false, 0.0},
                     {"1.0E+0001", false, 0.0},        {"0.1E-2147483648", false, 0.0}, {"7.5-123", true, 7.5e-123},
                     {"0.1E2147483647", false, 0.0}};
    for (const auto& e : exponents) {
        std::string one = std::string(17 - std::strlen(e.field), ' ') + e.field;
        // The other five fields are "1", so only the first field decides whether the record is
        // readable.
        for (int k = 1; k < 6; ++k) one += std::string(16, ' ') + "1";
        kb1msg::MsgCalRecord got;
        EXPECT_EQ(kb1msg::read_record(one, got), e.readable) << e.field;
        if (e.readable) {
            EXPECT_DOUBLE_EQ(got.c1nu3, e.value) << e.field;
        }
    }
}

// Through the AREA layer: araopt binds "MSG " and redara delivers the scaled integers,
// 330 K as 33000 in 2 and in 4 bytes.
TEST_F(CalMsg, AreaLayerDeliversScaledTemperaturesAndReflectances)
{
    write(1, msg_area(1, 53, area_writer::msg_cal_block(all_bands(), true)));
    // Count 855 on band 9, in hundredths of a kelvin.
    const double t855 = static_cast<double>(expected(coefficients(9), 855, 9, "TEMP", 0));
    ASSERT_GT(t855, 32767.0);  // above 327.67 K: needs the unsigned 16-bit field
    for (int spac : {2, 4}) {
        ASSERT_EQ(ImAreaAccess::opnara(1), 1);
        const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
        // Sets the output width (SPAC) and unit, which puts the MSG calibration behind redara.
        ImAreaAccess::araopt(1, 2, names, std::array<std::int32_t, 2>{spac, word("TEMP")});
        const auto n = static_cast<std::int32_t>(kCounts.size());
        std::vector<std::uint8_t> buf(kCounts.size() * 4);
        ASSERT_EQ(ImAreaAccess::redara(1, 1, 0, n, 9, buf), ImAreaAccess::kLineDelivered);
        // Element 8 is count 855; the 2-byte output holds it only if it is read as unsigned.
        EXPECT_EQ(value_at(buf, 8, spac), static_cast<std::uint32_t>(t855));
        ImAreaAccess::araopt(1, 2, names, std::array<std::int32_t, 2>{spac, word("REFL")});
        // Band 2 is visible, and source 53 gives it irradiance 23.29.
        ASSERT_EQ(ImAreaAccess::redara(1, 0, 0, n, 2, buf), ImAreaAccess::kLineDelivered);
        for (std::size_t i = 0; i < kCounts.size(); ++i)
            EXPECT_EQ(value_at(buf, i, spac), expected(coefficients(2), kCounts[i], 2, "REFL", 23.29));
        ImAreaAccess::clsara(1);
    }
}

TEST_F(CalMsg, AreaLayerStopsForAOneByteArea)
{
    // A one-byte area: the set-up refuses and the run stops.
    auto im = msg_area(2, 53, area_writer::msg_cal_block(all_bands(), true));
    // Word 11 set to 1 makes a one-byte area. The MSG calibration accepts only 2-byte counts, so
    // araopt stops the run.
    im.dir(11) = 1;
    // Values are masked to the low byte to match the one-byte area.
    for (auto& v : im.values) v &= 0xFF;
    write(2, im);
    ASSERT_EQ(ImAreaAccess::opnara(2), 1);
    // stop_text captures the message of the stop that araopt raises.
    const std::string e = stop_text([] {
        const std::array<std::string_view, 1> names{"UNIT"};
        ImAreaAccess::araopt(2, 1, names, std::array<std::int32_t, 1>{word("TEMP")});
    });
    EXPECT_NE(e.find("Specified calibration is not available=TEMP"), std::string::npos) << e;
}

TEST_F(CalMsg, AreaLayerPassesARefusedLineOn)
{
    // No calibration block, so every infrared line is refused.
    write(1, msg_area(1, 53, {}));
    ASSERT_EQ(ImAreaAccess::opnara(1), 1);
    const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
    ImAreaAccess::araopt(1, 2, names, std::array<std::int32_t, 2>{4, word("TEMP")});
    // The 0xEE fill shows that redara overwrites the whole 4-byte line with zeros.
    std::vector<std::uint8_t> buf(kCounts.size() * 4, 0xEE);
    EXPECT_EQ(ImAreaAccess::redara(1, 0, 0, static_cast<std::int32_t>(kCounts.size()), 9, buf),
              ImAreaAccess::kLineCalibrationRefused);
    for (std::size_t i = 0; i < kCounts.size(); ++i) EXPECT_EQ(value_at(buf, i, 4), 0u);
    errors();
}

}  // namespace

}  // namespace HESK_TEST_FILE
