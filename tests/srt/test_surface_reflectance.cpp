// The surface reflectance table and the land, snow, ice and visible water optics built
// on it; the surface-type map read from a file the test writes. Expected reflectances
// are the table's published values (water, snow, ice) or the land anchors stated in
// the table's source (sand 0.68 at 2 um, 0.44 at 0.65 um).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sfcoptics_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_IR_Ice_SfcOptics.hpp"
#include "srt/SRT_IR_Land_SfcOptics.hpp"
#include "srt/SRT_IR_Snow_SfcOptics.hpp"
#include "srt/SRT_VIS_Water_SfcOptics.hpp"
#include "srt/SRT_surface_ir_emissivity.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace emis = SRT_surface_ir_emissivity;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;

// Widens a float literal, because the table stores single-precision values: f(0.033f) is not the
// double 0.033, and the expected values must match the stored ones.
double f(float x) { return static_cast<double>(x); }

// Wavelengths at or beyond either end of the axis clamp to the end value, and between grid points
// the lookup interpolates linearly. For type 3 at 1.53, between 1.5 (0.145) and 1.55 (0.115), the
// fraction is about 0.6, giving about 0.127. Emissivity by type is 1 − reflectance.
TEST(SurfaceReflectanceTable, LookupAtGridPointsBetweenThemAndBeyondTheEnds)
{
    struct Case {
        std::int32_t type;
        double wavelength, expected;
    };
    const Case cases[] = {
        {1, 0.0, f(0.033f)},    {1, 0.1, f(0.033f)},   {1, 0.2, f(0.033f)},  // at or below the first column
        {1, 15.0, f(0.03f)},    {1, 40.0, f(0.03f)},                         // at or above the last
        {1, 1.0, f(0.024f)},    {24, 10.0, f(0.01f)},  {3, f(0.55f), f(0.977f)}, // on grid points
        {6, 2.0, f(0.68f)},     {6, f(0.65f), f(0.44f)},                         // sand anchors
        {1, (f(0.6f) + f(0.625f)) / 2.0, (f(0.024f) + f(0.005f)) / 2.0},   // halfway 0.6 .. 0.625
        {3, 1.53, f(0.145f) + (f(0.115f) - f(0.145f)) * (1.53 - f(1.5f)) / (f(1.55f) - f(1.5f))},
    };
    for (const Case& c : cases) {
        double r = -1.0;
        ASSERT_EQ(emis::irvis_surface_model(c.type, c.wavelength, r), SUCCESS);
        EXPECT_NEAR(r, c.expected, 1e-12) << "type " << c.type << " at " << c.wavelength;
        double e = -1.0;
        ASSERT_EQ(emis::surface_ir_emissivity_bytype(c.wavelength, e, c.type), SUCCESS);
        EXPECT_NEAR(e, 1.0 - c.expected, 1e-12);
    }
    // Types outside 1..24 fail and leave the output untouched.
    for (const std::int32_t bad : {0, 25, -3}) {
        double r = 7.0;
        EXPECT_EQ(emis::irvis_surface_model(bad, 1.0, r), FAILURE);
        EXPECT_EQ(r, 7.0);
    }
}

// Rows 4..23 together span exactly 0.01..0.68. The axis runs from 0.2 at index 1 through 2.0 at 53
// to 15.0 at 74.
TEST(SurfaceReflectanceTable, PlaceholderLandRowsStayWithinTheirStatedRange)
{
    double lo = 1.0, hi = 0.0;
    for (std::int32_t t = 4; t <= 23; ++t)
        for (std::int32_t k = 1; k <= emis::N_WAVELENGTHS; ++k) {
            lo = std::min(lo, emis::surref(t, k));
            hi = std::max(hi, emis::surref(t, k));
        }
    EXPECT_EQ(lo, f(0.01f));
    EXPECT_EQ(hi, f(0.68f));
    EXPECT_EQ(emis::wavelength(1), f(0.2f));
    EXPECT_EQ(emis::wavelength(53), 2.0);
    EXPECT_EQ(emis::wavelength(74), 15.0);
}

// The axis holds single-precision wavelengths: a channel at 0.55 um lies a hair beside
// the grid point, so channel values are compared to 1e-7.

// Runs one of the three specular optics on a record whose reflectivity and direct
// reflectivity hold stale values from an earlier channel.
using Specular = std::function<std::int32_t(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Surface&,
                                            std::int32_t, std::int32_t, SRT_SfcOptics&)>;

// For each case, emissivity is 1 − reflectance on the three angles in use, and reflectivity sits
// only on the diagonal entry (i,1,i,1), so the two sum to 1. Every other entry, including the
// stale 0.7, becomes 0. The direct beam is written on all five rows only for solar channels.
TEST(SurfaceReflectanceOptics, SpecularLandSnowAndIce)
{
    SRT_CoeffStore::SRT_Coefficients C;
    sfc_test::make_coefficients(C);
    const SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    // Each wrapper binds the shared geometry and discards the extra output v, so all three
    // routines fit one Specular signature.
    const Specular land = [&](const auto& c, const auto& s, std::int32_t n, std::int32_t l, SRT_SfcOptics& o) {
        std::int32_t v = 0;
        return SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics(c, s, geo, n, l, o, v);
    };
    const Specular snow = [&](const auto& c, const auto& s, std::int32_t n, std::int32_t l, SRT_SfcOptics& o) {
        std::int32_t v = 0;
        return SRT_IR_Snow_SfcOptics::compute_ir_snow_sfcoptics(c, s, geo, n, l, o, v);
    };
    const Specular ice = [&](const auto& c, const auto& s, std::int32_t n, std::int32_t l, SRT_SfcOptics& o) {
        std::int32_t v = 0;
        return SRT_IR_Ice_SfcOptics::compute_ir_ice_sfcoptics(c, s, geo, n, l, o, v);
    };
    struct Case {
        const char* name;
        const Specular* op;
        std::int32_t land_type, snow_type, ice_type, sensor, channel;
        double reflectance;
        bool solar;
    };
    const Case cases[] = {
        {"sand, red", &land, 3, 1, 1, sfc_test::kVisible, 2, f(0.44f), false},
        {"wet snow, green", &snow, 1, 1, 1, sfc_test::kVisible, 1, f(0.93f), true},
        {"powder snow, green", &snow, 1, 4, 1, sfc_test::kVisible, 1, f(0.977f), true},
        {"fresh ice, 10 um", &ice, 1, 1, 1, sfc_test::kInfrared, 1, f(0.01f), false},
        {"ice ridge, 10 um", &ice, 1, 1, 5, sfc_test::kInfrared, 1, f(0.01f), false},
        {"ice, 4 um", &ice, 1, 1, 1, sfc_test::kInfrared, 2, f(0.02f), true},
    };
    for (const Case& c : cases) {
        SRT_SfcOptics o;
        sfc_test::make_record(o, 3);
        o.Reflectivity.fill(0.7);
        o.Direct_Reflectivity.fill(0.7);
        SRT_Surface s;
        s.Land_Type = c.land_type;
        s.Snow_Type = c.snow_type;
        s.Ice_Type = c.ice_type;
        ASSERT_EQ((*c.op)(C, s, c.sensor, c.channel, o), SUCCESS) << c.name;
        for (std::int32_t i = 1; i <= 3; ++i) {
            EXPECT_NEAR(o.Emissivity(i, 1), 1.0 - c.reflectance, 1e-7) << c.name;
            EXPECT_DOUBLE_EQ(o.Emissivity(i, 1) + o.Reflectivity(i, 1, i, 1), 1.0) << c.name;
        }
        // Every reflectivity entry besides the diagonal of the angles in use is 0.
        double off = 0.0;
        // The loops run over 5 angles and 4 Stokes, the full array, so leftovers beyond the three
        // angles in use are caught as well.
        for (std::int32_t i = 1; i <= 5; ++i)
            for (std::int32_t l = 1; l <= 4; ++l)
                for (std::int32_t j = 1; j <= 5; ++j)
                    for (std::int32_t k = 1; k <= 4; ++k)
                        if (!(i == j && l == 1 && k == 1 && i <= 3)) off += std::fabs(o.Reflectivity(i, l, j, k));
        EXPECT_EQ(off, 0.0) << c.name;
        // The direct beam: every row for a solar channel, otherwise left as it was.
        for (std::int32_t j = 1; j <= 5; ++j)
            EXPECT_NEAR(o.Direct_Reflectivity(j, 1), c.solar ? c.reflectance : 0.7, 1e-7) << c.name;
    }
}

// Land types 0 and 21 and snow types 0 and 17 each fail with one line giving the routine and the
// type, and leave the emissivity at its prior 0.5.
TEST(SurfaceReflectanceOptics, LandOrSnowTypeOutsideTheTableFails)
{
    SRT_CoeffStore::SRT_Coefficients C;
    sfc_test::make_coefficients(C);
    const SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    struct Case {
        std::int32_t land_type, snow_type;
        bool land;
        const char* line;
    };
    const Case cases[] = {
        {0, 1, true, " Compute_IR_Land_SfcOptics(FAILURE) : Invalid land surface type 0"},
        {21, 1, true, " Compute_IR_Land_SfcOptics(FAILURE) : Invalid land surface type 21"},
        {1, 0, false, " Compute_IR_Snow_SfcOptics(FAILURE) : Invalid snow surface type 0"},
        {1, 17, false, " Compute_IR_Snow_SfcOptics(FAILURE) : Invalid snow surface type 17"},
    };
    for (const Case& c : cases) {
        SRT_SfcOptics o;
        sfc_test::make_record(o, 3);
        o.Emissivity.fill(0.5);
        SRT_Surface s;
        s.Land_Type = c.land_type;
        s.Snow_Type = c.snow_type;
        std::int32_t v = 0;
        srt_test::StdoutCapture out;
        const std::int32_t status =
            c.land ? SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics(C, s, geo, sfc_test::kInfrared, 1, o, v)
                   : SRT_IR_Snow_SfcOptics::compute_ir_snow_sfcoptics(C, s, geo, sfc_test::kInfrared, 1, o, v);
        EXPECT_EQ(status, FAILURE);
        EXPECT_EQ(out.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(o.Emissivity(1, 1), 0.5);
    }
}

// Visible water spreads 1 − emissivity across angles in proportion to the quadrature weights 0.2,
// 0.3, 0.5: a row sums to r·1.0 and the middle entry is r·0.3. The direct beam is r on all five
// rows for both channels.
TEST(SurfaceReflectanceOptics, VisibleWaterIsLambertian)
{
    SRT_CoeffStore::SRT_Coefficients C;
    sfc_test::make_coefficients(C);
    const SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    // 0.55 um with the solar flag, 0.65 um without: the direct beam is written either way.
    for (const auto& [channel, r] : {std::pair{1, f(0.024f)}, std::pair{2, f(0.005f)}}) {
        SRT_SfcOptics o;
        sfc_test::make_record(o, 3);
        o.Direct_Reflectivity.fill(0.7);
        ASSERT_EQ(SRT_VIS_Water_SfcOptics::compute_vis_water_sfcoptics(C, SRT_Surface{}, geo, sfc_test::kVisible,
                                                                       channel, o),
                  SUCCESS);
        const double weights = 0.2 + 0.3 + 0.5;
        for (std::int32_t j = 1; j <= 3; ++j) {
            EXPECT_NEAR(o.Emissivity(j, 1), 1.0 - r, 1e-7);
            double row = 0.0;
            for (std::int32_t i = 1; i <= 3; ++i) row += o.Reflectivity(j, 1, i, 1);
            EXPECT_NEAR(row, (1.0 - o.Emissivity(j, 1)) * weights, 1e-15);
            EXPECT_NEAR(o.Reflectivity(j, 1, 2, 1), r * 0.3, 1e-7);
        }
        for (std::int32_t j = 1; j <= 5; ++j) EXPECT_NEAR(o.Direct_Reflectivity(j, 1), r, 1e-7);
    }
}

// Each tangent-linear or adjoint form zeroes every array of its perturbation record and leaves
// that record's Surface_Temperature and the surface's Wind_Speed as they were.
TEST(SurfaceReflectanceOptics, LinearFormsOnlyClearTheirRecord)
{
    const SRT_GeometryInfo_Define::SRT_GeometryInfo geo;
    using Clear = std::function<std::int32_t(SRT_SfcOptics&, SRT_Surface&)>;
    const SRT_SfcOptics fwd;
    const SRT_Surface sfc;
    std::int32_t v = 0;
    const Clear forms[] = {
        [&](SRT_SfcOptics& x, SRT_Surface& s) {
            return SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics_tl(sfc, fwd, s, geo, 1, 1, x, v);
        },
        [&](SRT_SfcOptics& x, SRT_Surface& s) {
            return SRT_IR_Snow_SfcOptics::compute_ir_snow_sfcoptics_ad(sfc, fwd, x, geo, 1, 1, s, v);
        },
        [&](SRT_SfcOptics& x, SRT_Surface& s) {
            return SRT_IR_Ice_SfcOptics::compute_ir_ice_sfcoptics_ad(sfc, fwd, x, geo, 1, 1, s, v);
        },
        [&](SRT_SfcOptics& x, SRT_Surface& s) {
            return SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics_ad(sfc, fwd, x, geo, 1, 1, s, v);
        },
        [&](SRT_SfcOptics& x, SRT_Surface& s) {
            return SRT_VIS_Water_SfcOptics::compute_vis_water_sfcoptics_tl(sfc, fwd, s, geo, 1, 1, x);
        },
        [&](SRT_SfcOptics& x, SRT_Surface& s) {
            return SRT_VIS_Water_SfcOptics::compute_vis_water_sfcoptics_ad(sfc, fwd, x, geo, 1, 1, s);
        },
    };
    for (const Clear& form : forms) {
        SRT_SfcOptics x;
        sfc_test::make_record(x, 3);
        x.Emissivity.fill(1.0);
        x.Reflectivity.fill(1.0);
        x.Direct_Reflectivity.fill(1.0);
        x.Surface_Temperature = 2.0;
        SRT_Surface s;
        s.Wind_Speed = 3.0;
        ASSERT_EQ(form(x, s), SUCCESS);
        for (const double e : x.Emissivity) EXPECT_EQ(e, 0.0);
        for (const double e : x.Reflectivity) EXPECT_EQ(e, 0.0);
        for (const double e : x.Direct_Reflectivity) EXPECT_EQ(e, 0.0);
        EXPECT_EQ(x.Surface_Temperature, 2.0);
        EXPECT_EQ(s.Wind_Speed, 3.0);
    }
}

// A map whose cell (i, j) holds type 1 + (7 i + 3 j) mod 24, with other bytes in the
// unused part of each record; n_bytes cuts the file short.
std::string write_map(const srt_test::TempDir& dir, std::size_t n_bytes = 2160u * 1080u * 4u)
{
    // 2160·1080 four-byte records, row-major with i fastest. Only byte 0 carries the type, and
    // bytes 1 and 3 get other values so a reader that used them would fail the checks. resize then
    // truncates the file for the short-file test.
    std::string bytes(2160u * 1080u * 4u, '\0');
    for (std::size_t j = 1; j <= 1080; ++j)
        for (std::size_t i = 1; i <= 2160; ++i) {
            const std::size_t r = (i - 1) + (j - 1) * 2160;
            bytes[4 * r] = static_cast<char>(1 + (7 * i + 3 * j) % 24);
            bytes[4 * r + 1] = static_cast<char>(99);
            bytes[4 * r + 3] = static_cast<char>(-1);
        }
    bytes.resize(n_bytes);
    return dir.write("topography.bin.Big_Endian", bytes);
}

// Recomputes the type write_map stored at cell (i, j), to give the expected lookups.
std::int32_t cell(std::int32_t i, std::int32_t j) { return 1 + (7 * i + 3 * j) % 24; }

// Latitude 90 → row 1 and longitude −180 → column 1, at six cells per degree, so (0,0) lands in
// (1081, 541). Values beyond the grid clamp to the edge cells, and a NaN latitude gives row 1. The
// single header line shows the map is read once and then held in map.
TEST(SurfaceTypeMap, CellsEdgesAndALongitudeWestOfGreenwich)
{
    srt_test::TempDir dir;
    const std::string path = write_map(dir);
    emis::Topography map;
    struct Case {
        double lat, lon;
        std::int32_t i, j;
    };
    const Case cases[] = {
        {90.0, -180.0, 1, 1},   {-90.0, 180.0, 2160, 1080}, {0.0, 0.0, 1081, 541},
        {45.05, 190.0, 61, 270}, // 190 E is 170 W: column (10 x 6) + 1, row (44.95 x 6) + 1
        {95.0, -200.0, 1, 1},   {-120.0, 540.0, 2160, 1080},  // beyond the grid: the edge cells
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 1081, 1},
    };
    srt_test::StdoutCapture out;
    for (const Case& c : cases) {
        std::int32_t t = -1;
        ASSERT_EQ(emis::read_topography(map, c.lat, c.lon, t, path), SUCCESS);
        EXPECT_EQ(t, cell(c.i, c.j)) << c.lat << " " << c.lon;
    }
    EXPECT_EQ(out.lines(), std::vector<std::string>{" READ TOPOGRAPHY DATA "});  // read once

    double e = 0.0;
    // The location lookup gives the same emissivity as the type lookup for that cell's type.
    ASSERT_EQ(emis::surface_ir_emissivity_bylo(map, 10.0, e, 90.0, -180.0, path), SUCCESS);
    double expected = 0.0;
    emis::surface_ir_emissivity_bytype(10.0, expected, cell(1, 1));
    EXPECT_EQ(e, expected);
}

// A missing file fails with the path in the message. A file one byte short of 2160·1080·4 =
// 9331200 fails and leaves t, init_topo and surface_type unset, so the next call reads the map
// again.
TEST(SurfaceTypeMap, MissingShortOrBadFileFails)
{
    srt_test::TempDir dir;
    emis::Topography map;
    std::int32_t t = -1;
    srt_test::StdoutCapture out;
    EXPECT_EQ(emis::read_topography(map, 0.0, 0.0, t, dir.file("topography.bin.Big_Endian")), FAILURE);
    EXPECT_EQ(out.lines().back(),
              " Read_Topography(FAILURE) : Error opening topography file " + dir.file("topography.bin.Big_Endian"));

    const std::string path = write_map(dir, 2160u * 1080u * 4u - 1u);
    out.clear();
    EXPECT_EQ(emis::read_topography(map, 0.0, 0.0, t, path), FAILURE);
    EXPECT_EQ(out.lines().back(), " Read_Topography(FAILURE) : Topography file " + path +
                                      " is shorter than the 9331200 bytes of the map");
    EXPECT_EQ(t, -1);
    EXPECT_FALSE(map.init_topo);
    EXPECT_FALSE(map.surface_type.allocated());

    // The next call reads the map once it is whole; a cell outside 1..24 fails the
    // emissivity lookup.
    std::string bytes(2160u * 1080u * 4u, '\0');
    // Cell (1,1) holds −5 while (1081, 541) holds 0: the read itself succeeds, and only the
    // emissivity lookup at (90, −180) rejects the type and leaves e unchanged.
    bytes[0] = static_cast<char>(-5);
    dir.write("topography.bin.Big_Endian", bytes);
    out.clear();
    ASSERT_EQ(emis::read_topography(map, 0.0, 0.0, t, path), SUCCESS);
    EXPECT_EQ(t, 0);
    double e = 0.3;
    EXPECT_EQ(emis::surface_ir_emissivity_bylo(map, 10.0, e, 90.0, -180.0, path), FAILURE);
    EXPECT_EQ(e, 0.3);
    EXPECT_EQ(out.lines().back(), " Surface_IR_Emissivity_ByLo(FAILURE) : Map surface type -5 outside 1..24");
}

}  // namespace

}  // namespace HESK_TEST_FILE
