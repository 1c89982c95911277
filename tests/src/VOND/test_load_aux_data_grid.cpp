// The GRID forecast loader on files written by the GRID writer: level fields, the
// pressure profile with its added top, the 1000 hPa height, ozone and the eight surface
// fields; the level-exponent offset, byte order, value scales, the level scan's rules
// and every stop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "aux_data_test_support.hpp"
#include "hesk_test_common.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace aux_test;
using GridWriter::ByteOrder;
using hesk_test::outcome_of;

// Fixture for the GRID loader: each test writes the forecast file GRID1000 and the surface file
// GRID1001 into fc_dir, then calls load and reads aux.Model, state and the log. expect_critical is
// used for every stop, and t_value gives the temperature a loaded level should hold.
class GridLoad : public AuxDataTest {
protected:
    // The load must stop with status 1 and this critical message.
    void expect_critical(const std::string& message, std::optional<std::int32_t> levels26 = std::nullopt)
    {
        // The status is read from the outcome that outcome_of returns, so a stopping load is
        // checked here rather than in the test body.
        const auto o = outcome_of([&] { load(levels26); });
        EXPECT_EQ(o.status, 1);
        // Callers pass only the message text; the "CRITICAL : " prefix is added here.
        EXPECT_NE(log().find("CRITICAL : " + message), std::string::npos) << log();
    }
    // Expected field values: stored / 10^s, formed as the test's own single-precision division.
    static float t_value(int l, int r, int c) { return static_cast<float>(t_stored(l, r, c)) / 10.0f; }
};

// With the standard files the loader adds a top level above the 18 file levels. File level l lands
// at index l + 1 of each 3-D field.
TEST_F(GridLoad, EighteenLevelsInRegistryOrderWithTheirUnitsAndValues)
{
    put_standard();
    EXPECT_EQ(load(), 0);
    const auto& m = aux.Model;
    const auto w = wanted18();

    // This is 19, not 18: the added top level is counted in the descriptor after the load.
    EXPECT_EQ(m.Grid.NLevels, 19);
    // The codes and units pair by position with the registration order, so slot i must hold
    // atm_codes[i - 1] with atm_units[i - 1].
    const int atm_codes[] = {2, 3, 4, 5}, atm_units[] = {7, 4, 19, 3};
    ASSERT_EQ(m.NAtm, 4);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(m.Atm_Code(i), atm_codes[i - 1]);
        EXPECT_EQ(m.Atm_Units(i), atm_units[i - 1]);
        const auto& a = m.Atm(atm_codes[i - 1]);
        ASSERT_TRUE(a.allocated());
        EXPECT_EQ(a.size(1), kCols);
        EXPECT_EQ(a.size(2), kRows);
        EXPECT_EQ(a.size(3), 19);
    }
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            // Index 1 is the added top level, the same at every point: pressure 0.005, temperature
            // 190 and humidity 0.
            EXPECT_EQ(m.Atm(2)(c, r, 1), 0.005f);
            EXPECT_EQ(m.Atm(3)(c, r, 1), 190.0f);
            EXPECT_EQ(m.Atm(4)(c, r, 1), 0.0f);
            for (int l = 1; l <= 18; ++l) {
                // The pressure at index l + 1 is the l-th wanted level, so index 2 holds w[0].
                EXPECT_EQ(m.Atm(2)(c, r, l + 1), static_cast<float>(w[static_cast<std::size_t>(l - 1)]));
                // The temperature is the stored integer divided by 10, the scale the header
                // reports in the log line checked below.
                EXPECT_EQ(m.Atm(3)(c, r, l + 1), t_value(l, r, c)) << l << " " << r << " " << c;
                EXPECT_EQ(m.Atm(4)(c, r, l + 1), static_cast<float>(rh_stored(l, r, c)));
            }
            // Ozone is checked only at the bottom level 19, where it must be positive.
            EXPECT_GT(m.Atm(5)(c, r, 19), 0.0f);  // ozone filled on every level
            // Code 18 is the 1000 hPa height, stored unscaled.
            EXPECT_EQ(m.Srf(18)(c, r), static_cast<float>(z_stored(r, c)));
        }
    // The surface part emptied the 2-D list: code 18 keeps its data and its map entry.
    EXPECT_NE(m.Srf_Index(18), 0);
    EXPECT_TRUE(state.found_z1000);
    EXPECT_TRUE(state.ozone_top.ozone_top_there);
    EXPECT_NE(log().find("    Loading AUX data from GRID1000\n"), std::string::npos);
    EXPECT_NE(log().find("       Read in 18 levels from GRID file\n"), std::string::npos);
    // The header word and the scale exponent of the level grids are echoed in the log.
    EXPECT_NE(log().find(" Grid header(8) 1\n Grid Scale 10\n"), std::string::npos);

    // The added top level now counts: a second load stops at the level check.
    log_.str("");
    // The descriptor now says 19 while the level set has 18, so a second load on the same state
    // stops at the level check. The log shows " 19 18".
    expect_critical("Model (AUX) Nlevels mismatch between AUX$Model%Grid and wanterLevels");
    EXPECT_NE(log().find(" 19 18\n"), std::string::npos);
}

// With 26 descriptor levels and the switch passed to load, the 26-level set is used and one top
// level is added, giving 27.
TEST_F(GridLoad, TwentySixLevelsWithTheSwitch)
{
    aux.Model.Grid.NLevels = 26;
    put_standard(wanted26());
    EXPECT_EQ(load(1), 0);
    const auto& m = aux.Model;
    EXPECT_EQ(m.Grid.NLevels, 27);
    ASSERT_EQ(m.Atm(3).size(3), 27);
    // At column 2, row 1: index 1 is the added top, index 2 the first set level (10 hPa), and
    // index 25 the 950 hPa level.
    EXPECT_EQ(m.Atm(2)(2, 1, 1), 0.005f);
    EXPECT_EQ(m.Atm(2)(2, 1, 2), 10.0f);
    EXPECT_EQ(m.Atm(2)(2, 1, 25), 950.0f);
    // Index 27 holds file level 26, the bottom of the set.
    EXPECT_EQ(m.Atm(3)(2, 1, 27), t_value(26, 1, 2));
    EXPECT_NE(log().find("       Read in 26 levels from GRID file\n"), std::string::npos);
}

// Two stops. First, the switch asks for the 26-level set while the descriptor says 18. Then a
// single column fails the size check, and " 18 1 2" is the descriptor's level count, its one
// column and its two rows.
TEST_F(GridLoad, LevelCountOfTheDescriptorMustMatchTheLevelSet)
{
    put_standard();
    expect_critical("Model (AUX) Nlevels mismatch between AUX$Model%Grid and wanterLevels", 1);
    EXPECT_NE(log().find(" 18 26\n"), std::string::npos);
    aux.Model.Grid.NCols = 1;
    expect_critical("Model (AUX) Nlevels/Nelems/Nlines not sensible");
    EXPECT_NE(log().find(" 18 1 2\n"), std::string::npos);
}

// The level exponent is used as stored or less one, whichever finds 950 hPa; both byte
// orders read the same.
struct LevelCase {
    // Gives the test name and is what PrintTo shows.
    const char* name;
    // How the writer encodes the level and its exponent in each grid header.
    LevelForm form;
    // Byte order the file is written in; both orders must load the same values.
    ByteOrder order;
};
// gtest uses this hook to print the parameter, so failures show the case name.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class GridLevels : public GridLoad, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(GridLevels, EveryLevelFound)
{
    // Only the forecast file takes the case's level form; both files take its byte order.
    put("GRID1000", forecast_grids(wanted18(), GetParam().form), GetParam().order);
    put("GRID1001", surface_grids(), GetParam().order);
    EXPECT_EQ(load(), 0);
    const auto& m = aux.Model;
    for (int l = 1; l <= 18; ++l) EXPECT_EQ(m.Atm(3)(3, 2, l + 1), t_value(l, 2, 3)) << l;
    EXPECT_EQ(m.Srf(18)(3, 2), static_cast<float>(z_stored(2, 3)));
    // At r = 2, c = 3 the stored 28023 over 100 gives 280.23, the same formula as the surface
    // test.
    EXPECT_EQ(m.Srf(5)(3, 2), static_cast<float>(28000 + 20 + 3) / 100.0f);
}

// Offset 1 is tried in both byte orders, and so is the Tens form of offset 0.
INSTANTIATE_TEST_SUITE_P(
    GridLoad, GridLevels,
    ::testing::Values(LevelCase{"Offset0", LevelForm::Plain, ByteOrder::Native},
                      LevelCase{"Offset0Tens", LevelForm::Tens, ByteOrder::Native},
                      LevelCase{"Offset1", LevelForm::PlainExp1, ByteOrder::Native},
                      LevelCase{"Offset1Swapped", LevelForm::PlainExp1, ByteOrder::Swapped},
                      LevelCase{"Offset0Swapped", LevelForm::Tens, ByteOrder::Swapped}),
    [](const ::testing::TestParamInfo<LevelCase>& p) { return std::string(p.param.name); });

// No grid of the descriptor's size is left at 950 hPa, so neither exponent reading finds the level
// and no scale can be chosen.
TEST_F(GridLoad, NoGridAt950UnderEitherOffset)
{
    auto grids = forecast_grids(wanted18());
    // header[9] holds the level, the same word that make_grid's level argument fills.
    for (auto& g : grids)
        if (g.header[9] == 950) g.header[9] = 940;
    // Two grids at 950 hPa, of other sizes than the descriptor's 2 x 3: they do not count.
    grids.push_back(make_grid(38, "T   ", 950, 0, 0, [](int, int) { return 1; }, 3, 2));
    grids.push_back(make_grid(39, "T   ", 950, 0, 0, [](int, int) { return 1; }, 2, 2));
    put("GRID1000", grids);
    put("GRID1001", surface_grids());
    // The descriptor path is set only so that the explanatory log line can name it.
    aux.Model.FCMDescriptorFile = "data/NWP_GLOBAL.INF";
    expect_critical("Cannot determine scale for 950 MB level");
    // The line before the stop says which descriptor and which GRID file were compared.
    const std::string before = "    Forecast model descriptor data/NWP_GLOBAL.INF: no grid of 2 x 3 points at 950 hPa "
                               "in GRID file " + (fc_dir / "GRID1000").string() + "; 2 grids of another size skipped\n";
    const std::size_t at = log().find(before);
    ASSERT_NE(at, std::string::npos) << log();
    // rfind with position 0 checks that the critical line immediately follows the explanatory
    // line.
    EXPECT_EQ(log().substr(at + before.size()).rfind(" CRITICAL : Cannot determine scale for 950 MB level", 0), 0u)
        << log();
}

// Value scale exponents: a negative one multiplies, and one past the limit of 20 stops the load.
TEST_F(GridLoad, ValueScaleExponents)
{
    // A negative exponent multiplies: -1 turns stored 29 into 290 K.
    auto grids = forecast_grids(wanted18());
    grids[0] = make_grid(1, "T   ", 150, 0, -1, [](int r, int c) { return 20 + r + c; });
    put("GRID1000", grids);
    put("GRID1001", surface_grids());
    EXPECT_EQ(load(), 0);
    // At r = 2, c = 3 the stored 20 + 2 + 3 = 25 times 10 gives 250 K. Index 2 is the first file
    // level, 150 hPa.
    EXPECT_EQ(aux.Model.Atm(3)(3, 2, 2), 250.0f);

    // One beyond 20 is refused, naming the file and the grid.
    fresh();
    // header[7] is the value scale exponent; 21 is the first value past the accepted range.
    grids[0].header[7] = 21;
    put("GRID1000", grids);
    put("GRID1001", surface_grids());
    expect_critical("GRID file " + (fc_dir / "GRID1000").string() +
                    ": grid 1 has the value scale exponent 21, outside -20 to 20");
}

// A level exponent that no level carries is refused, naming the file and the grid,
// whichever pass of the scan meets it first.
TEST_F(GridLoad, LevelExponentsOutsideTheirRangeAreRefused)
{
    // Both integer extremes and the first values just outside -20 to 20. fresh resets the state
    // before each case.
    for (const std::int32_t e : {std::numeric_limits<std::int32_t>::min(), -21, 21,
                                 std::numeric_limits<std::int32_t>::max()}) {
        fresh();
        auto grids = forecast_grids(wanted18());
        grids[2].header[10] = e;
        put("GRID1000", grids);
        put("GRID1001", surface_grids());
        expect_critical("GRID file " + (fc_dir / "GRID1000").string() + ": grid 3 has the level exponent " +
                        std::to_string(e) + ", outside -20 to 20");
    }
}

// A Q grid takes the place of humidity at 500 hPa, a second temperature grid is added at 300 hPa,
// and a temperature grid at 975 hPa, a level outside the set, is added as well.
TEST_F(GridLoad, LevelScanRules)
{
    // Humidity missing at 500 hPa stays 0; a second temperature grid at 300 hPa wins;
    // a grid of another parameter and one at another level are read and ignored.
    auto grids = forecast_grids(wanted18());
    // Humidity grids are numbered 19 to 36, so 18 + 8 is the one for the eighth level, 500 hPa.
    const int rh500 = 18 + 8;  // humidity grids follow the 18 temperature grids
    grids[static_cast<std::size_t>(rh500 - 1)] = make_grid(rh500, "Q   ", 500, 0, 0, [](int, int) { return 5; });
    grids.push_back(make_grid(38, "T   ", 300, 0, 0, [](int r, int c) { return 10 * r + c; }));
    grids.push_back(make_grid(39, "T   ", 975, 0, 0, [](int, int) { return 1; }));
    put("GRID1000", grids);
    put("GRID1001", surface_grids());
    EXPECT_EQ(load(), 0);
    const auto& m = aux.Model;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            // Index 9 is file level 8, 500 hPa, where no humidity grid exists, so the field keeps
            // 0.
            EXPECT_EQ(m.Atm(4)(c, r, 8 + 1), 0.0f);
            // Index 5 is the 300 hPa level; the values 10r + c come from the later grid 38.
            EXPECT_EQ(m.Atm(3)(c, r, 4 + 1), static_cast<float>(10 * r + c));
        }
    // Humidity keeps its third registration place because the gap is not at its first level.
    EXPECT_EQ(m.Atm_Index(4), 3);
}

// Replacing grid 19, the first humidity grid at 150 hPa, leaves humidity unregistered: ozone takes
// place 3 and Atm_Index(4) is 0, yet the field is still allocated and filled from the next level
// down.
TEST_F(GridLoad, HumidityMissingAtTheFirstLevelIsStoredButNotRegistered)
{
    auto grids = forecast_grids(wanted18());
    grids[18] = make_grid(19, "Q   ", 150, 0, 0, [](int, int) { return 5; });
    put("GRID1000", grids);
    put("GRID1001", surface_grids());
    EXPECT_EQ(load(), 0);
    const auto& m = aux.Model;
    ASSERT_EQ(m.NAtm, 3);
    EXPECT_EQ(m.Atm_Code(3), 5);
    EXPECT_EQ(m.Atm_Index(4), 0);
    ASSERT_TRUE(m.Atm(4).allocated());
    EXPECT_EQ(m.Atm(4)(1, 1, 3), static_cast<float>(rh_stored(2, 1, 1)));
}

// Each case changes the standard forecast grids, and the load must stop with its message.
TEST_F(GridLoad, IncompleteFilesStop)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<GridWriter::Grid>&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"temperature missing at 600 hPa",
         [](auto& g) { g[9] = make_grid(10, "Q   ", 600, 0, 0, [](int, int) { return 1; }); },
         "Missing levels in Imago GRID file"},
        {"no height at 1000 hPa",
         [](auto& g) { g.back() = make_grid(g.back().number, "Z   ", 925, 0, 0, z_stored); },
         "Cannot find Z (1000MB) in GRID file"},
        // An empty slot ends the scan: the height after it is never seen.
        {"gap before the height",
         [](auto& g) {
             // Raising the last grid's number leaves the number before it unused, which the scan
             // treats as the end of the file.
             g.back().number += 1;
         },
         "Cannot find Z (1000MB) in GRID file"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        auto grids = forecast_grids(wanted18());
        k.change(grids);
        put("GRID1000", grids);
        put("GRID1001", surface_grids());
        expect_critical(k.message);
    }
}

// The grid number comes from the file name: GRID12 is reported as GRID0012, and the surface file
// read is GRID0013.
TEST_F(GridLoad, GridNumberFromTheFileName)
{
    aux.Model.FCMDataFile = "GRID12";
    put("GRID12", forecast_grids(wanted18()));
    put("GRID0013", surface_grids());
    EXPECT_EQ(load(), 0);
    EXPECT_NE(log().find("    Loading AUX data from GRID0012\n"), std::string::npos);

    aux.Model.FCMDataFile = "GRIDxx";
    // The first load raised the level count to 19; setting it back to 18 keeps the level check
    // from stopping first.
    aux.Model.Grid.NLevels = 18;
    expect_critical(" ERROR: Cannot parse GRID number from GRIDxx");
}

// Without GRID1000 the load stops, and the log first names the forecast path it tried.
TEST_F(GridLoad, MissingForecastFile)
{
    put("GRID1001", surface_grids());
    expect_critical("Cannot read GRID%%%% file - no grids found");
    EXPECT_NE(log().find("    Grid file = " + (fc_dir / "GRID1000").string() + "\n"), std::string::npos);
}

// Size handling: in the level scan, grids of another size are skipped with a warning; in the
// surface file, such a grid is a read error.
TEST_F(GridLoad, GridsOfAnotherSize)
{
    // A smaller and a larger grid in the level scan are skipped with a warning.
    auto grids = forecast_grids(wanted18());
    grids.push_back(make_grid(38, "T   ", 300, 0, 0, [](int, int) { return 1; }, 3, 2));
    grids.push_back(make_grid(39, "T   ", 300, 0, 0, [](int, int) { return 1; }, 3, 3));
    put("GRID1000", grids);
    put("GRID1001", surface_grids());
    EXPECT_EQ(load(), 0);
    // Index 5 at 300 hPa still holds the original grid's value, since both added grids were
    // skipped.
    EXPECT_EQ(aux.Model.Atm(3)(1, 1, 5), t_value(4, 1, 1));
    EXPECT_NE(log().find("grid 38 is 3 x 2, not the forecast grid's 2 x 3 - skipped"), std::string::npos) << log();
    EXPECT_NE(log().find("grid 39 is 9 values in 3 rows, not the forecast grid's 2 x 3 - skipped"),
              std::string::npos);

    // In the surface file, a grid of another size is that field's read error.
    fresh();
    put("GRID1000", forecast_grids(wanted18()));
    // with_grid puts a 3 x 2 grid in the surface file in place of the U wind, which makes the read
    // return status -4.
    put("GRID1001", with_grid(surface_grids(), make_grid(4, "U   ", 10, 0, 0, [](int, int) { return 1; }, 3, 2)));
    expect_critical("IGGET (GRID1001): Wind U - Error status returned :    -4 - grid 4 of " +
                    (fc_dir / "GRID1001").string() + " is 3 x 2, not the forecast grid's 2 x 3");
}

// Truncation: the file image is built, cut short, then written, so the last grid's header claims
// more values than remain.
TEST_F(GridLoad, ValuesPastTheEndOfTheFileStop)
{
    // The last grid (the height) states the forecast grid's size but its file ends early.
    GridWriter::GridFile f;
    f.content = forecast_grids(wanted18());
    GridWriter::GridImage im;
    std::string error;
    ASSERT_TRUE(GridWriter::build(f, im, error));
    // Dropping two words leaves grid 37, the height and last of the 18 temperature, 18 humidity
    // and 1 height grids, short.
    im.words.resize(im.words.size() - 2);
    ASSERT_TRUE(GridWriter::write((fc_dir / "GRID1000").string(), im, error));
    put("GRID1001", surface_grids());
    expect_critical("GRID file " + (fc_dir / "GRID1000").string() +
                    ": the values of grid 37 run past the end of the file");
}

// ---------------------------------------------------------------------------------
// Surface fields.

TEST_F(GridLoad, SurfaceFieldsInOrderWithWindSpeedAndOrography)
{
    // Surface fields are registered in this code order with these units. Each field is the stored
    // value scaled as its formula shows, indexed by column then row.
    put_standard();
    EXPECT_EQ(load(), 0);
    const auto& m = aux.Model;
    const int codes[] = {1, 5, 10, 11, 12, 13, 2, 9}, units[] = {10, 4, 18, 17, 17, 17, 7, 19};
    ASSERT_EQ(m.NSrf, 8);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(m.Srf_Code(i), codes[i - 1]);
        EXPECT_EQ(m.Srf_Units(i), units[i - 1]);
    }
    // Wind speeds per point, indexed by point(r, c) like kU.
    const float speed[6] = {3.0f, 8.0f, 3.0f, -5.0f, std::sqrt(1609.0f), 5.0f};
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            EXPECT_EQ(m.Srf(1)(c, r), 0.0f);
            EXPECT_EQ(m.Srf(5)(c, r), static_cast<float>(28000 + 10 * r + c) / 100.0f);
            EXPECT_EQ(m.Srf(10)(c, r), static_cast<float>(300 + r + c) / 10.0f);
            EXPECT_EQ(m.Srf(11)(c, r), static_cast<float>(kU[static_cast<std::size_t>(point(r, c))]));
            EXPECT_EQ(m.Srf(13)(c, r), speed[point(r, c)]) << r << " " << c;
            EXPECT_EQ(m.Srf(2)(c, r), static_cast<float>(10132 + r + c) / 10.0f);
            EXPECT_EQ(m.Srf(9)(c, r), static_cast<float>(80 + r + c));
        }
    // Diagnostic lines of the surface grids.
    const std::string& out = log();
    EXPECT_NE(out.find(" Surface Temperature\n cvar=T    clu=MB   clev=...."), std::string::npos) << out;
    EXPECT_NE(out.find(" (1) .... 6\n (2) .... 2\n"), std::string::npos);
    // A list entry numbered 60 must not appear in the log.
    EXPECT_EQ(out.find(" (60) "), std::string::npos);
    EXPECT_NE(out.find(" (64) ....\n Grid 1001 header(8) 1\n Grid 1001 Scale 10\n PWAT \n cvar=PWAT clu=MB   clev=EATM\n"),
              std::string::npos);
    EXPECT_NE(out.find(" (29) ....\n U \n cvar=U    clu=MB   clev=....\n"), std::string::npos);
    EXPECT_NE(out.find(" Surface Preassure \n"), std::string::npos);
    EXPECT_NE(out.find(" Surface RH \n"), std::string::npos);
}

// Each case puts one variant of a surface grid into the surface file. A nullptr stop means the
// variant must be accepted by its name, its level or its clev word.
TEST_F(GridLoad, SurfaceGridAcceptedByNameOrLevel)
{
    struct Case {
        const char* name;
        GridWriter::Grid grid;
        const char* stop;  // nullptr: accepted
    };
    // One constant value at every point; only the name and level matter to these cases.
    const auto one = [](int, int) { return 1; };
    const std::vector<Case> cases = {
        {"skin T by level", make_grid(2, "SKT ", 1001, 0, 0, one), nullptr},
        {"skin T by name", make_grid(2, "T   ", 5, 0, 0, one), nullptr},
        {"skin T neither", make_grid(2, "SKT ", 5, 0, 0, one), "IGGET (GRID1000): Cannot find T (SURF)"},
        {"TCWV by clev", make_grid(1, "TCWV", GridWriter::text_word("EATM"), 0, 0, one), nullptr},
        {"TCWV neither", make_grid(1, "TCWV", 1001, 0, 0, one), "IGGET (GRID1000): Cannot find TCWV (SURF)"},
        {"U neither", make_grid(4, "UGRD", 1001, 0, 0, one), "IGGET (GRID1001): Cannot find U (10M)"},
        {"V neither", make_grid(5, "VGRD", 1001, 0, 0, one), "IGGET (GRID1000): Cannot find V (10M)"},
        {"P neither", make_grid(8, "PRES", 10, 0, 0, one), "IGGET (GRID1000): Cannot find Surface Pressure"},
        {"RH neither", make_grid(3, "Q   ", 10, 0, 0, one), "IGGET (GRID1000): Cannot find 2m WV"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        put("GRID1000", forecast_grids(wanted18()));
        put("GRID1001", with_grid(surface_grids(), k.grid));
        // Accepted cases check status 0 and print the log on failure.
        if (k.stop == nullptr)
            EXPECT_EQ(load(), 0) << log();
        else
            expect_critical(k.stop);
    }
}

// Each case leaves one grid out of the surface file, or leaves out the whole file, and checks the
// field and status the stop reports.
TEST_F(GridLoad, SurfaceReadErrorsWithTheirStatus)
{
    struct Case {
        // 0 writes no surface file, which gives status -2; a missing grid gives -1.
        int absent;  // grid left out of the surface file; 0: no surface file
        const char* message;
    };
    const std::vector<Case> cases = {
        {0, "IGGET (GRID1001): T Skin - Error status returned :    -2"},
        {2, "IGGET (GRID1001): T Skin - Error status returned :    -1"},
        {1, "IGGET (GRID1001): TCWV - Error status returned :    -1"},
        {4, "IGGET (GRID1001): Wind U - Error status returned :    -1"},
        {5, "IGGET (GRID1001): Wind V - Error status returned :    -1"},
        {8, "IGGET (GRID1001): Surface Pressure - Error status returned :    -1"},
        {3, "IGGET (GRID1001): 2m WV - Error status returned :    -1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        fresh();
        put("GRID1000", forecast_grids(wanted18()));
        // Without a surface file the load stops at the first surface field, skin temperature.
        if (k.absent != 0) {
            std::vector<GridWriter::Grid> grids;
            for (const auto& g : surface_grids())
                if (g.number != k.absent) grids.push_back(g);
            put("GRID1001", grids);
        }
        expect_critical(k.message);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
