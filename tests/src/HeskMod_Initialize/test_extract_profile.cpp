// Profile extraction at a forecast grid point, on a small model built here: 3 columns,
// 2 rows, 4 levels. The test counts every allocation of this program (the counting
// case is the last one), so this is its one file that includes the counter.
#include <gtest/gtest.h>

#include "hesk_allocation_counter.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Profiles/HeskProfileGenerator.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using HeskGlobals::ForecastModelData;
using HeskGlobals::NwpProfile;
namespace FM = HeskForecastModel;

using Col = std::array<float, 4>;
using ExtractProfile = hesk_test::LogTest;

constexpr int kCols = 3, kRows = 2, kLevels = 4;

// Level columns of the model (top first) and the units they are registered with.
constexpr Col kP = {100, 300, 700, 1000};      // hPa
constexpr Col kT = {210, 230, 260, 290};       // K
constexpr Col kZ = {16000, 9000, 3000, 100};   // m
constexpr Col kRH = {1, 10, 40, 80};           // code 4: relative humidity, %, unit 19
constexpr Col kO3 = {8, 4, 0.5f, 0.25f};       // code 5: ppmv, unit 3
constexpr Col kAbs3 = {380, 381, 382, 383};    // code 6: unit 20

void set_atm(ForecastModelData& fcm, int code, const Col& col)
{
    auto& a = fcm.Atm(code);
    a.allocate(kCols, kRows, kLevels);
    for (int c = 1; c <= kCols; ++c)
        for (int r = 1; r <= kRows; ++r)
            for (int l = 1; l <= kLevels; ++l) a(c, r, l) = col[static_cast<std::size_t>(l - 1)];
}

void set_srf(ForecastModelData& fcm, int code, float v)
{
    fcm.Srf(code).allocate(kCols, kRows);
    fcm.Srf(code).fill(v);
}

// Every field the extraction reads, the same at every point; absorbers 1, 2, 3; no
// aerosols; geometry grids whose value names the point (satellite zenith 10c + r).
ForecastModelData small_model()
{
    ForecastModelData m;
    m.Grid.NCols = kCols;
    m.Grid.NRows = kRows;
    m.Grid.NLevels = kLevels;
    set_atm(m, 1, kZ);
    set_atm(m, 2, kP);
    set_atm(m, 3, kT);
    set_atm(m, 4, kRH);
    set_atm(m, 5, kO3);
    set_atm(m, 6, kAbs3);
    FM::register_3d_field(m, 4, 19);
    FM::register_3d_field(m, 5, 3);
    FM::register_3d_field(m, 6, 20);
    set_srf(m, 1, 0.0f);      // surface height
    set_srf(m, 2, 1013.0f);   // surface pressure
    set_srf(m, 4, 289.0f);
    set_srf(m, 5, 293.0f);
    set_srf(m, 6, 288.0f);    // 2 m temperature
    set_srf(m, 7, 291.0f);    // SST
    set_srf(m, 8, 295.0f);    // LST
    set_srf(m, 9, 12.0f);     // 2 m water vapour, g/kg
    FM::register_2d_field(m, 9, 20);
    set_srf(m, 10, 25.0f);
    set_srf(m, 11, 3.0f);
    set_srf(m, 12, -4.0f);
    set_srf(m, 13, 5.0f);
    m.NAbs = 3;
    m.Abs_ID(1) = 1, m.Abs_ID(2) = 2, m.Abs_ID(3) = 3;
    m.Abs_Units(1) = 2, m.Abs_Units(2) = 3, m.Abs_Units(3) = 3;
    for (auto* g : {&m.Lat, &m.Lon, &m.SatZA, &m.SolZA, &m.RelAz}) g->allocate(kCols, kRows);
    m.Surface_Type.allocate(kCols, kRows);
    m.Land_Class.allocate(kCols, kRows);
    for (int c = 1; c <= kCols; ++c)
        for (int r = 1; r <= kRows; ++r) {
            m.SatZA(c, r) = static_cast<float>(10 * c + r);
            m.SolZA(c, r) = static_cast<float>(100 + 10 * c + r);
            m.RelAz(c, r) = static_cast<float>(200 + 10 * c + r);
            m.Lat(c, r) = static_cast<float>(-30 + 10 * c + r);
            m.Lon(c, r) = static_cast<float>(-150 + 10 * c + r);
            m.Surface_Type(c, r) = r == 1 ? 1 : 0;
            m.Land_Class(c, r) = 4 + c;
        }
    return m;
}

// A profile created for the small model, every value a marker that no extraction gives.
NwpProfile created_profile(int levels = kLevels, int absorbers = 3)
{
    NwpProfile p;
    EXPECT_EQ(HeskProfileGenerator::create_profile(levels, absorbers, p), 0);
    for (int k = 1; k <= absorbers; ++k) p.A(k).fill(-1.0f);
    p.absorber_units.fill(99);
    p.absorber_sfc.fill(-5.0f);
    p.absorber_sfc_units.fill(98);
    p.sat_zenith = p.sol_zenith = p.rel_azimuth = p.latitude = p.longitude = -77.0f;
    p.surface_temp = -77.0f;
    p.land_class = 77;
    return p;
}

Col column(const hesk::Array<float, 1>& a) { return {a(1), a(2), a(3), a(4)}; }

// The surface level s chooses the 2 m temperature and the surface amounts of absorbers
// without a surface field: the level just above the last level whose pressure does not
// exceed the surface pressure; level 1 when only level 1 does; the last level when none.
TEST_F(ExtractProfile, SurfaceLevelCases)
{
    struct Case {
        const char* what;
        Col P;
        float sp;       // surface pressure; negative: no surface-pressure field (0)
        float t2m;      // T(s)
        float rh_sfc;   // RH(s)
        float o3_sfc;   // O3(s)
        float abs3_sfc; // absorber 3 at s
    };
    const std::vector<Case> cases = {
        {"every level above the surface: s = 3", kP, 1013.0f, 260, 40, 0.5f, 382},
        {"last level above is 3: s = 2", kP, 850.0f, 230, 10, 4, 381},
        {"a level at the surface pressure counts", kP, 700.0f, 230, 10, 4, 381},
        {"just below a level's pressure", kP, 699.9f, 210, 1, 8, 380},
        {"only level 1 above: level 1", kP, 200.0f, 210, 1, 8, 380},
        {"no level above: the last level", kP, 50.0f, 290, 80, 0.25f, 383},
        {"all levels are scanned, not only the first run", {100, 900, 500, 1000}, 600.0f, 230, 10, 4, 381},
        {"no surface-pressure field: pressure 0, the last level", kP, -1.0f, 290, 80, 0.25f, 383},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForecastModelData m = small_model();
        set_atm(m, 2, c.P);
        if (c.sp < 0.0f)
            m.Srf(2).deallocate();
        else
            m.Srf(2)(2, 1) = c.sp;
        m.Srf(6).deallocate();
        m.Srf(9).deallocate();
        NwpProfile p = created_profile();
        FM::extract_profile(m, 2, 1, p);
        EXPECT_EQ(p.surface_pressure, c.sp < 0.0f ? 0.0f : c.sp);
        EXPECT_EQ(p.temp_2m, c.t2m);
        EXPECT_EQ(p.absorber_sfc(1), c.rh_sfc);
        EXPECT_EQ(p.absorber_sfc(2), c.o3_sfc);
        EXPECT_EQ(p.absorber_sfc(3), c.abs3_sfc);
        EXPECT_EQ(p.absorber_sfc_units(1), 19);
        EXPECT_EQ(p.absorber_sfc_units(2), 3);
        EXPECT_EQ(p.absorber_sfc_units(3), 20);
    }
    // A 2 m temperature field wins over level s.
    ForecastModelData m = small_model();
    NwpProfile p = created_profile();
    FM::extract_profile(m, 2, 1, p);
    EXPECT_EQ(p.temp_2m, 288.0f);
    EXPECT_TRUE(log().empty());
}

// Absorber ids choose the fields; units come from the registrations. The surface level
// is 3 throughout (surface pressure 1013 hPa).
TEST_F(ExtractProfile, AbsorbersByIdWithTheirUnits)
{
    struct Absorber {
        Col levels;
        int unit;
        float sfc;
        int sfc_unit;
    };
    const Col kept = {-1, -1, -1, -1};
    const Col zero = {0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<int> ids;
        std::function<void(ForecastModelData&)> change;
        std::vector<Absorber> expected;
    };
    const std::vector<Case> cases = {
        {"ids 1, 2, 3 with every field",
         {1, 2, 3},
         [](ForecastModelData&) {},
         {{kRH, 19, 12, 20}, {kO3, 3, 0.5f, 3}, {kAbs3, 20, 382, 20}}},
        {"the model's order, not the id, gives the slot",
         {2, 1},
         [](ForecastModelData&) {},
         {{kO3, 3, 0.5f, 3}, {kRH, 19, 12, 20}}},
        {"other ids read no field: levels kept, surface from level s in the kept unit",
         {7, 0, 2},
         [](ForecastModelData&) {},
         {{kept, 99, -1, 99}, {kept, 99, -1, 99}, {kO3, 3, 0.5f, 3}}},
        {"no water-vapour levels: zeros, the unit kept; the surface field still read",
         {1},
         [](ForecastModelData& m) { m.Atm(4).deallocate(); },
         {{zero, 99, 12, 20}}},
        {"no water-vapour fields at all",
         {1},
         [](ForecastModelData& m) {
             m.Atm(4).deallocate();
             m.Srf(9).deallocate();
         },
         {{zero, 99, 0, 99}}},
        {"fields present but never registered: the model's absorber unit",
         {1},
         [](ForecastModelData& m) {
             m.Atm_Index(4) = 0;
             m.Srf_Index(9) = 0;
         },
         {{kRH, 2, 12, 2}}},
        {"no ozone field",
         {2},
         [](ForecastModelData& m) { m.Atm(5).deallocate(); },
         {{zero, 99, 0, 99}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForecastModelData m = small_model();
        m.NAbs = static_cast<int>(c.ids.size());
        m.Abs_ID.fill(0);
        for (std::size_t k = 0; k < c.ids.size(); ++k) m.Abs_ID(static_cast<int>(k + 1)) = c.ids[k];
        m.Abs_ID(10) = 42;   // all ten ids are copied
        c.change(m);
        NwpProfile p = created_profile();
        FM::extract_profile(m, 3, 2, p);
        EXPECT_EQ(p.n_absorbers, m.NAbs);
        EXPECT_EQ(p.absorber_id(10), 42);
        for (int k = 1; k <= m.NAbs; ++k) {
            SCOPED_TRACE("absorber " + std::to_string(k));
            const Absorber& e = c.expected[static_cast<std::size_t>(k - 1)];
            EXPECT_EQ(p.absorber_id(k), c.ids[static_cast<std::size_t>(k - 1)]);
            EXPECT_EQ(column(p.A(k)), e.levels);
            EXPECT_EQ(p.absorber_units(k), e.unit);
            EXPECT_EQ(p.absorber_sfc(k), e.sfc);
            EXPECT_EQ(p.absorber_sfc_units(k), e.sfc_unit);
        }
    }
}

// Surface type, class and temperature and the 10 m wind speed with their fall-backs.
TEST_F(ExtractProfile, SurfaceTypeTemperatureAndWind)
{
    struct Case {
        const char* what;
        int type_grid;               // value at the point; -1: no surface-type grid
        float height;
        std::vector<int> temps;      // surface-temperature fields present (4, 5, 7, 8)
        bool wind;                   // wind-speed field present
        bool classes;                // land-cover grid present (class 7 at column 3)
        int type;
        float temp;                  // -77: kept
        float wind_speed;
        int land_class;
    };
    const std::vector<Case> cases = {
        {"sea from the grid", 1, 50, {4, 5, 7, 8}, true, true, 1, 291, 5, 7},
        {"land from the grid", 0, 0, {4, 5, 7, 8}, true, true, 0, 295, 5, 7},
        {"other from the grid: the land choice", 2, 0, {4, 5, 7, 8}, false, false, 2, 295, 0, 0},
        {"height exactly 0 is sea; sea wind 8.63", -1, 0, {5, 8}, false, true, 1, 293, 8.63f, 7},
        {"height 0.5 is land; no wind", -1, 0.5f, {4, 7}, false, false, 0, 289, 0, 0},
        {"sea without a sea temperature: code 4", -1, 0, {4, 8}, true, false, 1, 289, 5, 0},
        {"no surface-temperature field: kept", 1, 0, {}, false, false, 1, -77, 8.63f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForecastModelData m = small_model();
        if (c.type_grid < 0)
            m.Surface_Type.deallocate();
        else
            m.Surface_Type(3, 2) = c.type_grid;
        m.Srf(1)(3, 2) = c.height;
        for (int code : {4, 5, 7, 8})
            if (std::find(c.temps.begin(), c.temps.end(), code) == c.temps.end()) m.Srf(code).deallocate();
        if (!c.wind) m.Srf(13).deallocate();
        if (!c.classes) m.Land_Class.deallocate();
        NwpProfile p = created_profile();
        FM::extract_profile(m, 3, 2, p);
        EXPECT_EQ(p.surface_height, c.height);
        EXPECT_EQ(p.surface_type, c.type);
        EXPECT_EQ(p.surface_temp, c.temp);
        EXPECT_EQ(p.wind_speed, c.wind_speed);
        EXPECT_EQ(p.land_class, c.land_class);
    }
}

TEST_F(ExtractProfile, PointValuesAndGeometry)
{
    ForecastModelData m = small_model();
    m.Srf(2)(2, 2) = 1001.0f;
    m.Atm(3)(2, 2, 4) = 301.0f;   // the point's own column, not another one's
    NwpProfile p = created_profile();
    FM::extract_profile(m, 2, 2, p);
    EXPECT_EQ(p.grid_x, 2);
    EXPECT_EQ(p.grid_y, 2);
    EXPECT_EQ(p.surface_pressure, 1001.0f);
    EXPECT_EQ(p.wind_u, 3.0f);
    EXPECT_EQ(p.wind_v, -4.0f);
    EXPECT_EQ(p.tcwv, 25.0f);
    EXPECT_EQ(column(p.P), kP);
    EXPECT_EQ(column(p.T), (Col{210, 230, 260, 301}));
    EXPECT_EQ(column(p.z), kZ);
    EXPECT_EQ(p.sat_zenith, 22.0f);
    EXPECT_EQ(p.sol_zenith, 122.0f);
    EXPECT_EQ(p.rel_azimuth, 222.0f);
    EXPECT_EQ(p.latitude, -8.0f);
    EXPECT_EQ(p.longitude, -128.0f);
    EXPECT_EQ(p.n_aerosols, 0);

    // Absent fields give 0; absent geometry grids leave the profile's values.
    ForecastModelData bare;
    bare.Grid = m.Grid;
    NwpProfile q = created_profile();
    FM::extract_profile(bare, 1, 1, q);
    EXPECT_EQ(q.surface_pressure, 0.0f);
    EXPECT_EQ(q.surface_height, 0.0f);
    EXPECT_EQ(q.tcwv, 0.0f);
    EXPECT_EQ(column(q.P), (Col{0, 0, 0, 0}));
    EXPECT_EQ(column(q.T), (Col{0, 0, 0, 0}));
    EXPECT_EQ(q.temp_2m, 0.0f);
    EXPECT_EQ(q.n_absorbers, 0);
    EXPECT_EQ(column(q.A(1)), (Col{-1, -1, -1, -1}));
    for (float v : {q.sat_zenith, q.sol_zenith, q.rel_azimuth, q.latitude, q.longitude}) EXPECT_EQ(v, -77.0f);
    EXPECT_EQ(q.surface_type, 1);
    EXPECT_EQ(q.wind_speed, 8.63f);
    EXPECT_EQ(q.surface_temp, -77.0f);
    EXPECT_EQ(q.land_class, 0);
}

TEST_F(ExtractProfile, Aerosols)
{
    ForecastModelData m = small_model();
    m.NAerosol = 2;
    m.Aerosol_ID(1) = 3, m.Aerosol_ID(2) = 8, m.Aerosol_ID(10) = 5;
    m.Aerosol_Units(1) = 1, m.Aerosol_Units(2) = 18;
    set_atm(m, 13, {0.1f, 0.2f, 0.3f, 0.4f});   // type 3
    set_atm(m, 18, {5, 6, 7, 8});               // type 8
    set_srf(m, 22, 0.7f);                       // surface value of type 3; none of type 8
    NwpProfile p = created_profile();
    FM::extract_profile(m, 1, 2, p);
    ASSERT_EQ(p.n_aerosols, 2);
    EXPECT_EQ(p.aerosol_id(1), 3);
    EXPECT_EQ(p.aerosol_id(2), 8);
    EXPECT_EQ(p.aerosol_id(10), 5);
    EXPECT_EQ(column(p.aerosol(1)), (Col{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(column(p.aerosol(2)), (Col{5, 6, 7, 8}));
    EXPECT_EQ(p.aerosol_sfc(1), 0.7f);
    EXPECT_EQ(p.aerosol_sfc(2), 0.0f);
    EXPECT_EQ(p.aerosol_units(1), 1);
    EXPECT_EQ(p.aerosol_units(2), 18);
    EXPECT_EQ(column(p.aerosol(3)), (Col{0, 0, 0, 0}));  // no third aerosol: left as created

    m.NAerosol = 0;
    FM::extract_profile(m, 1, 2, p);
    EXPECT_EQ(p.n_aerosols, 0);
    EXPECT_EQ(p.aerosol_id(1), 3);   // a model without aerosols copies no ids
    EXPECT_TRUE(log().empty());

    for (int bad : {0, 9, -3}) {
        SCOPED_TRACE(bad);
        clear_log();
        m.NAerosol = 2;
        m.Aerosol_ID(2) = bad;
        EXPECT_EQ(hesk_test::stop_status([&] { FM::extract_profile(m, 1, 2, p); }), 1);
        EXPECT_EQ(log(), " CRITICAL : Cannot match Aerosol_ID to type\n  ROUTINE - Extract_Profile\n"
                         "   MODULE - HeskForecastModel\n");
    }
}

// Extraction never reads outside the grid nor writes past the profile's arrays; a
// refusal ends the run before anything is written.
TEST_F(ExtractProfile, RefusesPointsAndCountsThatDoNotFit)
{
    struct Case {
        int column, row;
        int model_levels, model_absorbers, model_aerosols;
        int profile_levels, profile_absorbers;
        const char* message;   // empty: extracted
    };
    const std::vector<Case> cases = {
        {3, 2, 4, 3, 0, 4, 3, ""},
        {3, 2, 4, 3, 8, 4, 3, ""},
        {2, 1, 3, 2, 0, 4, 3, ""},   // a profile longer than the model is written in part
        {4, 1, 4, 3, 0, 4, 3, "Grid point (4, 1) outside the forecast grid of 3 columns and 2 rows"},
        {1, 0, 4, 3, 0, 4, 3, "Grid point (1, 0) outside the forecast grid of 3 columns and 2 rows"},
        {0, 2, 4, 3, 0, 4, 3, "Grid point (0, 2) outside the forecast grid of 3 columns and 2 rows"},
        {1, 3, 4, 3, 0, 4, 3, "Grid point (1, 3) outside the forecast grid of 3 columns and 2 rows"},
        {1, 1, 4, 3, 0, 3, 3, "Forecast model has 4 levels but the profile holds 3"},
        {1, 1, 4, 3, 0, 4, 2, "Forecast model has 3 absorbers but the profile holds 2"},
        {1, 1, 4, 11, 0, 4, 10, "Forecast model has 11 absorbers but the profile holds 10"},
        {1, 1, 4, 3, 9, 4, 3, "Forecast model has 9 aerosols but a profile holds 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.column << ", " << c.row << ") " << c.message);
        clear_log();
        ForecastModelData m = small_model();
        m.Grid.NLevels = c.model_levels;
        m.NAbs = c.model_absorbers;
        m.NAerosol = c.model_aerosols;
        for (int k = 1; k <= c.model_aerosols; ++k) m.Aerosol_ID(k) = k;
        NwpProfile p = created_profile(c.profile_levels, c.profile_absorbers);
        p.grid_x = -1;
        const int status = hesk_test::stop_status([&] { FM::extract_profile(m, c.column, c.row, p); }, 0);
        if (*c.message == '\0') {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(p.grid_x, c.column);
            EXPECT_EQ(p.T(c.model_levels), kT[static_cast<std::size_t>(c.model_levels - 1)]);
            EXPECT_TRUE(log().empty());
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(p.grid_x, -1);
            EXPECT_EQ(log(), std::string(" CRITICAL : ") + c.message +
                                 "\n  ROUTINE - Extract_Profile\n   MODULE - HeskForecastModel\n");
        }
    }
    // The counts are those of the arrays the profile holds: an earlier extraction with
    // fewer absorbers does not shrink what a later one may fill.
    ForecastModelData m = small_model();
    NwpProfile p = created_profile();
    m.NAbs = 1;
    FM::extract_profile(m, 1, 1, p);
    m.NAbs = 3;
    EXPECT_EQ(hesk_test::stop_status([&] { FM::extract_profile(m, 1, 1, p); }, 0), 0);
    EXPECT_EQ(column(p.A(3)), kAbs3);
}

TEST(DefaultProfilePressure, KeepsACopyAndReplacesIt)
{
    FM::ProfileDefaults d;
    std::vector<float> first = {0.1f, 1.0f, 10.0f};
    FM::set_default_profile_pressure(d, first);
    first[0] = 5.0f;
    ASSERT_EQ(d.default_pressure.size(), 3);
    EXPECT_EQ(d.default_pressure(1), 0.1f);
    EXPECT_EQ(d.default_pressure(3), 10.0f);
    FM::set_default_profile_pressure(d, std::vector<float>{500.0f, 1000.0f});
    ASSERT_EQ(d.default_pressure.size(), 2);
    EXPECT_EQ(d.default_pressure(2), 1000.0f);
}

// Once the working profile exists (and its aerosol arrays, sized by the first
// extraction), extracting a grid point touches no heap: 18 levels, 2 absorbers, one
// aerosol, every field present.
TEST(ExtractProfileHotPath, NoHeapAllocationPerCall)
{
    constexpr int nl = 18;
    ForecastModelData m;
    m.Grid.NCols = 4;
    m.Grid.NRows = 3;
    m.Grid.NLevels = nl;
    for (int code : {1, 2, 3, 4, 5, 11}) {
        m.Atm(code).allocate(4, 3, nl);
        m.Atm(code).fill(static_cast<float>(code));
        FM::register_3d_field(m, code, 3);
    }
    for (int code : {1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 20}) {
        m.Srf(code).allocate(4, 3);
        m.Srf(code).fill(static_cast<float>(code));
        FM::register_2d_field(m, code, 4);
    }
    for (auto* g : {&m.Lat, &m.Lon, &m.SatZA, &m.SolZA, &m.RelAz}) g->allocate(4, 3);
    m.Surface_Type.allocate(4, 3);
    m.NAbs = 2;
    m.Abs_ID(1) = 1, m.Abs_ID(2) = 2;
    m.NAerosol = 1;
    m.Aerosol_ID(1) = 1;
    NwpProfile p;
    ASSERT_EQ(HeskProfileGenerator::create_profile(nl, 2, p), 0);
    FM::extract_profile(m, 1, 1, p);

    const long before = hesk_test::allocations.load();
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 3; ++r) FM::extract_profile(m, c, r, p);
    const long after = hesk_test::allocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(p.A(2)(nl), 5.0f);
    EXPECT_EQ(p.aerosol(1)(1), 11.0f);
}

}  // namespace

}  // namespace HESK_TEST_FILE
