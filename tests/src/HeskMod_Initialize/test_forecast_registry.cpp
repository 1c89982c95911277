// The forecast-field registry: registration by slot, look-up by code, the choice of
// the surface-temperature field and the single-field reads.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using HeskGlobals::ForecastModelData;
namespace FM = HeskForecastModel;

using ForecastRegistry = hesk_test::LogTest;

// Counts the matches of what in text, overlaps included, because each search restarts one
// character past the last match's start: "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST_F(ForecastRegistry, ThirtyOneFieldsOfEachKindThenRefusal)
{
    // Pairs the routine name that the error text must carry with its registration function and a
    // pointer to the count it raises (NSrf or NAtm), so one loop checks both registries.
    struct Kind {
        const char* routine;
        std::int32_t (*reg)(ForecastModelData&, std::int32_t, std::int32_t, std::optional<std::int32_t>,
                            std::optional<std::string_view>);
        std::int32_t ForecastModelData::*count;
    };
    const std::vector<Kind> kinds = {{"Register_2D_Field", &FM::register_2d_field, &ForecastModelData::NSrf},
                                     {"Register_3D_Field", &FM::register_3d_field, &ForecastModelData::NAtm}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.routine);
        clear_log();
        ForecastModelData fcm;
        // Codes go from 31 down to 1, yet each call returns k, so slots are handed out in call
        // order and not by code; the 32nd call fails with -1 and leaves the count at 31.
        for (int k = 1; k <= 31; ++k) EXPECT_EQ(kind.reg(fcm, 32 - k, 4, std::nullopt, std::nullopt), k);
        EXPECT_EQ(kind.reg(fcm, 7, 4, std::nullopt, std::nullopt), -1);
        EXPECT_EQ(fcm.*kind.count, 31);
        // The whole log must be this one message; clear_log at the top of each pass keeps the 2D
        // message out of the 3D check.
        EXPECT_EQ(log(), std::string(" ERROR    : Too many forecast fields\n  ROUTINE - ") + kind.routine +
                             "\n   MODULE - HeskMod_RTM/HeskForecastModel\n");
    }
}

TEST_F(ForecastRegistry, SlotsKeepWhatWasRegisteredAndCodesMapToTheLastSlot)
{
    ForecastModelData fcm;
    EXPECT_EQ(FM::register_2d_field(fcm, 7, 4, 1, "SST"), 1);
    EXPECT_EQ(FM::register_2d_field(fcm, 10, 18), 2);
    // Code 7 registered again takes a new slot (3) rather than reusing slot 1, and its
    // 72-character name is stored as its first 64 characters.
    EXPECT_EQ(FM::register_2d_field(fcm, 7, 5, 3, std::string(70, 'x') + "  "), 3);
    EXPECT_EQ(fcm.NSrf, 3);
    EXPECT_EQ(fcm.Srf_Code(1), 7);
    EXPECT_EQ(fcm.Srf_Code(3), 7);
    EXPECT_EQ(fcm.Srf_Units(2), 18);
    EXPECT_EQ(fcm.Srf_Units(3), 5);
    EXPECT_EQ(fcm.Srf_Levels(1), 1);
    // Levels default to 0 and the name to empty when they are not passed.
    EXPECT_EQ(fcm.Srf_Levels(2), 0);
    EXPECT_EQ(fcm.Srf_Levels(3), 3);
    EXPECT_EQ(fcm.Srf_Name(1), "SST");
    EXPECT_EQ(fcm.Srf_Name(2), "");
    EXPECT_EQ(fcm.Srf_Name(3), std::string(64, 'x'));
    // Look-up by code returns the last slot given that code, and 0 for a code never registered.
    EXPECT_EQ(fcm.Srf_Index(7), 3);
    EXPECT_EQ(fcm.Srf_Index(10), 2);
    EXPECT_EQ(fcm.Srf_Index(1), 0);
    EXPECT_TRUE(FM::field2d_registered(fcm, 10));
    EXPECT_FALSE(FM::field2d_registered(fcm, 1));
    // Code 40 lies outside 1 to 31, but the query only answers false: the empty log at the end
    // shows it logs nothing.
    EXPECT_FALSE(FM::field2d_registered(fcm, 40));
    // Registration creates no grid.
    EXPECT_FALSE(fcm.Srf(7).allocated());

    // The 3D registry numbers its own slots from 1 and leaves NSrf unchanged.
    EXPECT_EQ(FM::register_3d_field(fcm, 3, 4, 18, "T"), 1);
    EXPECT_EQ(fcm.Atm_Index(3), 1);
    EXPECT_EQ(fcm.Atm_Levels(1), 18);
    EXPECT_EQ(fcm.NSrf, 3);
    EXPECT_TRUE(log().empty());
}

TEST_F(ForecastRegistry, CodesOutsideTheMapAreRefused)
{
    for (int code : {0, -1, 32}) {
        ForecastModelData fcm;
        EXPECT_EQ(FM::register_2d_field(fcm, code, 4), -1);
        EXPECT_EQ(FM::register_3d_field(fcm, code, 4), -1);
        EXPECT_EQ(fcm.NSrf, 0);
        EXPECT_EQ(fcm.NAtm, 0);
    }
    // The log is never cleared in the loop, so three codes times two routines give six messages.
    EXPECT_EQ(count(log(), "ERROR    : Forecast field code outside 1 to 31"), 6u);
}

TEST_F(ForecastRegistry, SurfaceTemperatureChoiceLooksAtPresentFields)
{
    struct Case {
        std::vector<int> present;
        int type;
        int expected;
    };
    // Type 1 takes 7 over 4, 5 and 8, takes 5 over 8, and finds nothing with 8 alone; types 0 and
    // 2 take 8 first and 4 without 8, and find nothing with 7 alone.
    const std::vector<Case> cases = {
        {{4, 5, 7, 8}, 1, 7}, {{4, 5, 7, 8}, 0, 8}, {{4, 5, 7, 8}, 2, 8}, {{5, 8}, 1, 5},
        {{4, 7}, 0, 4},       {{4}, 1, 4},          {{7}, 0, -1},         {{8}, 1, -1},
        {{}, 1, -1},
    };
    for (const auto& c : cases) {
        ForecastModelData fcm;
        // A field counts as present only once its grid is allocated.
        for (int code : c.present) fcm.Srf(code).allocate(2, 2);
        EXPECT_EQ(FM::get_surftemp_index(fcm, c.type), c.expected) << "type " << c.type;
    }
    // A registered field whose grid was never created does not count.
    ForecastModelData fcm;
    FM::register_2d_field(fcm, 7, 4);
    EXPECT_EQ(FM::get_surftemp_index(fcm, 1), -1);
}

TEST_F(ForecastRegistry, SingleFieldReads)
{
    ForecastModelData fcm;
    fcm.Grid.NLevels = 4;
    fcm.Srf(6).allocate(2, 3);
    fcm.Srf(6)(2, 3) = 285.5f;
    // Three-dimensional grids are (column, row, level).
    fcm.Atm(3).allocate(2, 3, 4);
    for (int c = 1; c <= 2; ++c)
        for (int r = 1; r <= 3; ++r)
            for (int l = 1; l <= 4; ++l) fcm.Atm(3)(c, r, l) = static_cast<float>(100 * c + 10 * r + l);

    float v = -7.0f;
    EXPECT_TRUE(FM::extract_srf(fcm, 6, 2, 3, v));
    EXPECT_EQ(v, 285.5f);
    v = -7.0f;
    // Code 13 is in range but has no grid: the read fails and zeroes the output.
    EXPECT_FALSE(FM::extract_srf(fcm, 13, 2, 3, v));
    EXPECT_EQ(v, 0.0f);
    v = -7.0f;
    // Code 0 is out of range: the read fails and leaves the output as it was.
    EXPECT_FALSE(FM::extract_srf(fcm, 0, 2, 3, v));
    EXPECT_EQ(v, -7.0f);

    std::array<float, 5> levels{};
    levels.fill(-7.0f);
    // Only Grid.NLevels (4) values are written: column 2, row 3 gives 231 to 234, and the fifth
    // element keeps -7.
    EXPECT_TRUE(FM::extract_atm(fcm, 3, 2, 3, levels));
    EXPECT_EQ(levels, (std::array<float, 5>{231.0f, 232.0f, 233.0f, 234.0f, -7.0f}));
    EXPECT_TRUE(FM::extract_atm(fcm, 3, 1, 2, levels));
    EXPECT_EQ(levels[0], 121.0f);
    levels.fill(-7.0f);
    // A missing grid zeroes the first NLevels values only.
    EXPECT_FALSE(FM::extract_atm(fcm, 4, 1, 1, levels));
    EXPECT_EQ(levels, (std::array<float, 5>{0.0f, 0.0f, 0.0f, 0.0f, -7.0f}));
    levels.fill(-7.0f);
    EXPECT_FALSE(FM::extract_atm(fcm, -2, 1, 1, levels));
    EXPECT_EQ(levels[0], -7.0f);

    std::array<float, 3> short_levels{};
    // An output shorter than NLevels (3 < 4) stops the run instead of being partly filled.
    EXPECT_THROW(FM::extract_atm(fcm, 3, 1, 1, short_levels), hesk::RunStop);
}

}  // namespace

}  // namespace HESK_TEST_FILE
