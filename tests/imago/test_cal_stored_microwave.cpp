// "AMSR", "SSMI" and "TMI " calibration: stored brightness temperatures delivered as they
// are ("TEMP", "MODB") or on the microwave grey scale of each type's kelvin ("BRIT"),
// negative values widened without sign, the stored sizes refused, and the option answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AreaWriter.hpp"
#include "cal_line_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImCalContract.hpp"
#include "imago/kb1amsr.hpp"
#include "imago/kb1ssmi.hpp"
#include "imago/kb1tmi.hpp"

namespace HESK_TEST_FILE {

namespace {

using ImCalContract::unit_word;
using State = ImCalMicrowave::State;

// One type: its entries and how its stored value v becomes kelvin.
struct Type {
    const char* name;
    std::int32_t (*ini)(State&, const std::int32_t&, const std::int32_t&, std::span<const std::int32_t, 5>);
    std::int32_t (*cal)(State&, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory&, const std::int32_t&,
                        const std::int32_t&, std::span<std::uint8_t>);
    std::int32_t (*opt)(State&, const std::int32_t&, std::span<const std::int32_t>, std::span<std::int32_t>);
    // Each type stores its temperature differently: AMSR in tenths of a kelvin, SSMI in
    // hundredths, TMI in hundredths above 100 K. For example, 2505 becomes 250.5 K for AMSR, 25.05
    // K for SSMI and 125.05 K for TMI.
    double kelvin(std::int32_t v) const
    {
        const std::string n = name;
        return n == "AMSR" ? v / 10.0 : n == "SSMI" ? v / 100.0 : v / 100.0 + 100.0;
    }
    // This is the scale expected in the "INFO" answer for "TEMP". It is 10 for AMSR and 100 for
    // the others, matching the divisors in kelvin.
    std::int32_t temp_scale() const { return std::string(name) == "AMSR" ? 10 : 100; }
};

const std::array<Type, 3> kTypes{{
    {"AMSR", &kb1amsr::kb1iniamsr, &kb1amsr::kb1calamsr, &kb1amsr::kb1optamsr},
    {"SSMI", &kb1ssmi::kb1inissmi, &kb1ssmi::kb1calssmi, &kb1ssmi::kb1optssmi},
    {"TMI ", &kb1tmi::kb1initmi, &kb1tmi::kb1caltmi, &kb1tmi::kb1opttmi},
}};

// The input unit is always "RAW ". The five option words are the source size, the destination
// size, the output unit, 1 and the type's name. Both sizes default to 2 bytes.
std::int32_t init(const Type& t, State& s, const char* unit, std::int32_t src = 2, std::int32_t dst = 2)
{
    const std::array<std::int32_t, 5> iopt{src, dst, unit_word(unit), 1, unit_word(t.name)};
    return t.ini(s, unit_word("RAW "), unit_word(unit), iopt);
}

// The fixture adds nothing to AreaTest; the area-layer test uses its write.
class StoredMicrowaveCal : public area_test::AreaTest {};

TEST_F(StoredMicrowaveCal, TemperaturesAsStoredAndGreyScale)
{
    // 2505 straddles the grey scale's split for AMSR (250.5 K), 25050 for SSMI, 15050 for TMI.
    const std::vector<std::int32_t> values{-5, 0, 1500, 2495, 2505, 3100, 15050, 20000, 25050, 32767};
    for (const Type& t : kTypes)
        for (const char* unit : {"TEMP", "MODB", "BRIT"})
            for (const std::int32_t dst : {2, 4}) {
                SCOPED_TRACE(std::string(t.name) + " " + unit + " into " + std::to_string(dst));
                // A fresh State for each case, so that one init cannot carry over into the next.
                State s;
                ASSERT_EQ(init(t, s, unit, 2, dst), 0);
                // The values are packed as signed two-byte counts, band 1, and written into
                // results dst bytes wide.
                const auto got = cal_line::run(t.cal, s, {}, cal_line::directory(9, 0), 1, cal_line::signed_counts(values), 2, dst);
                ASSERT_EQ(got.status, 0);
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // "BRIT" passes through the type's kelvin and then the microwave grey scale;
                    // "TEMP" and "MODB" must come back unchanged.
                    const std::int32_t want = std::string(unit) == "BRIT" ? cal_line::microwave_grey(static_cast<float>(t.kelvin(values[i])))
                                                                          : values[i];
                    // Signed 16-bit results widened without sign: -5 arrives as 65531.
                    EXPECT_EQ(got.values[i], static_cast<std::uint16_t>(want)) << values[i];
                }
            }
    // TMI's 15050 is 250.5 K: grey value 615 - 501.
    for (const Type& t : kTypes) {
        // Only TMI is checked here, because its 100 K offset is what puts 15050 at 250.5 K.
        if (std::string(t.name) != "TMI ") continue;
        State s;
        ASSERT_EQ(init(t, s, "BRIT"), 0);
        EXPECT_EQ(cal_line::run(t.cal, s, {}, cal_line::directory(9, 0), 1, cal_line::signed_counts({15050}), 2, 2).values[0], 114);
    }
}

TEST_F(StoredMicrowaveCal, UnitPairsSizesAndOptions)
{
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        State s;
        // Two-byte values into one-byte results are accepted for "TEMP". "RAD ", "ALB " and "RAW "
        // as output units are refused, and so are source sizes of 1 and 4.
        EXPECT_EQ(init(t, s, "TEMP", 2, 1), 0);
        for (const char* unit : {"RAD ", "ALB ", "RAW "}) EXPECT_EQ(init(t, s, unit), -1) << unit;
        EXPECT_EQ(init(t, s, "TEMP", 1, 2), -1);
        EXPECT_EQ(init(t, s, "TEMP", 4, 4), -1);
        std::array<std::int32_t, 10> out{};
        const std::array<std::int32_t, 1> band{12};
        // For band 12 the answer is the count 3, then the three units, then a label for each unit
        // (blank, "degK", blank), then a scale for each unit (1, temp_scale, 1).
        ASSERT_EQ(t.opt(s, unit_word("INFO"), band, out), 0);
        EXPECT_EQ((std::vector<std::int32_t>(out.begin(), out.end())),
                  (std::vector<std::int32_t>{3, unit_word("RAW "), unit_word("TEMP"), unit_word("BRIT"), unit_word("    "),
                                             unit_word("degK"), unit_word("    "), 1, t.temp_scale(), 1}));
        // A "BRKP" request answers -3, and an unknown key such as "CALB" answers -1.
        EXPECT_EQ(t.opt(s, unit_word("BRKP"), band, out), -3);
        EXPECT_EQ(t.opt(s, unit_word("CALB"), band, out), -1);
    }
}

// Through the AREA layer and the type's row.
TEST_F(StoredMicrowaveCal, LineThroughTheAreaLayer)
{
    // Area numbers run from 91 to 93, one for each type.
    std::int32_t n = 90;
    for (const Type& t : kTypes) {
        ++n;
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(n, 1, 3, 2, 1);
        // Word 52 carries the type's name; the expected greys below follow that type's kelvin, so
        // each area must be calibrated as its own type.
        im.dir(52) = area_writer::text_word(t.name);
        im.values = {2000, 2600, 15000};
        write(n, im);
        // The area must open with a result of at least 1 before its line is read. It is closed at
        // the end of each pass.
        ASSERT_GE(ImAreaAccess::opnara(n), 1);
        std::int32_t status = 0;
        const auto got = cal_line::read_area_line(n, "BRIT", 1, 3, status);
        ASSERT_EQ(status, ImAreaAccess::kLineDelivered) << t.name;
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], cal_line::microwave_grey(static_cast<float>(t.kelvin(static_cast<std::int32_t>(im.values[i]))))) << t.name;
        ImAreaAccess::clsara(n);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
