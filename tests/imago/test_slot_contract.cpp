// Every row of the built slot tables held to the module contracts: each type's name at
// its index, every entry present, the refusing stand-ins of the types not built, and for
// each type built the answers the contract asks of it: navigation ini(1) with its own
// and a foreign block, ini(2, "LL  "), sae and eas, the option queries; calibration ini
// with an offered and a refused unit pair, cal with and without a calibration block, the
// option query, and a second file opened under the first file's area number calibrated
// with its own block. Which rows are built comes from the tables themselves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "area_test_support.hpp"
#include "area_writer/AaaCalBlock.hpp"
#include "area_writer/AbisCalBlock.hpp"
#include "area_writer/AircNavBlock.hpp"
#include "area_writer/Avh3CalText.hpp"
#include "area_writer/DmspNavBlocks.hpp"
#include "area_writer/AvhrTiroQtirCal.hpp"
#include "area_writer/FixedGridNavBlocks.hpp"
#include "area_writer/GmsxNavBlock.hpp"
#include "area_writer/GoesNavBlock.hpp"
#include "area_writer/GrafNavBlock.hpp"
#include "area_writer/GvarCalBlock.hpp"
#include "area_writer/GvarNavBlock.hpp"
#include "area_writer/KalpCalBlock.hpp"
#include "area_writer/LambNavBlock.hpp"
#include "area_writer/LutCalBlock.hpp"
#include "area_writer/MercNavBlock.hpp"
#include "area_writer/ModisProductCalBlock.hpp"
#include "area_writer/ModsCalBlock.hpp"
#include "area_writer/MollNavBlock.hpp"
#include "area_writer/MsgTableCalBlocks.hpp"
#include "area_writer/PsNavBlock.hpp"
#include "area_writer/RadrNavBlock.hpp"
#include "area_writer/RectNavBlock.hpp"
#include "area_writer/ScanAngleNavBlocks.hpp"
#include "area_writer/SinNavBlock.hpp"
#include "area_writer/TancNavBlock.hpp"
#include "area_writer/TiroNavBlock.hpp"
#include "area_writer/WariCalBlock.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImSlotDispatch;
using area_test::word;

// The type tables in index order.
constexpr std::array<const char*, 51> kCalibrationNames = {
    "AAA ", "ABIS", "AIRS", "AMRR", "AMSR", "AMSU", "ASHX", "AVH3", "AVHR", "CLDX", "COMS", "EAS ", "FY1 ",
    "FY2 ", "GMS ", "GVAR", "HIR3", "HIRS", "KALP", "LUT ", "MASE", "MASR", "MI  ", "MOD4", "MOD8", "MODI",
    "MODL", "MODR", "MODS", "MODV", "MODX", "MSAT", "MSG ", "MSU ", "MTST", "NEXR", "NIDS", "OBSX", "OLS ",
    "PRD ", "PRD2", "PRDX", "QTIR", "SSMI", "SSTX", "TIRO", "TMI ", "VAS ", "VISR", "WARI", "WSI ",
};
constexpr std::array<const char*, 23> kNavigationNames = {
    "ABIS", "AIRC", "DMSP", "GEOS", "GMSX", "GOES", "GRAF", "GVAR", "KALP", "LALO", "LAMB", "MERC",
    "MOLL", "MSAT", "MSG ", "MSGT", "MTST", "PS  ", "RADR", "RECT", "SIN ", "TANC", "TIRO",
};

TEST(SlotTables, EveryTypeAtItsIndexWithAllItsEntries)
{
    ASSERT_EQ(calibration_table().size(), kCalibrationNames.size());
    ASSERT_EQ(navigation_table().size(), kNavigationNames.size());
    for (std::size_t i = 0; i < kCalibrationNames.size(); ++i) {
        const CalRow& row = calibration_table()[i];
        EXPECT_EQ(row.name, kCalibrationNames[i]) << "calibration index " << i + 1;
        EXPECT_TRUE(row.ini != nullptr && row.cal != nullptr && row.opt != nullptr) << row.name;
        // A built type keeps a state per slot; a stand-in keeps none.
        EXPECT_EQ(row.make == nullptr, ImSlotRow::stands_in(row)) << row.name;
    }
    for (std::size_t i = 0; i < kNavigationNames.size(); ++i) {
        const NavRow& row = navigation_table()[i];
        EXPECT_EQ(row.name, kNavigationNames[i]) << "navigation index " << i + 1;
        EXPECT_TRUE(row.ini != nullptr && row.sae != nullptr && row.eas != nullptr && row.opt != nullptr) << row.name;
        EXPECT_EQ(row.make == nullptr, ImSlotRow::stands_in(row)) << row.name;
        EXPECT_TRUE(row.make_shared == nullptr || row.make != nullptr) << row.name;
    }
}

// ---- navigation ----

// A polar-orbiter scene of two elements a line, one line a second, so that the first
// pixel of the scan (line 1, element 1) lies next to nadir and a line is long beside the
// stop of the type's search (its swath edges and its own line period are held by its own
// tests), and whose search window opens a little before line 1.
std::vector<std::int32_t> tiro_block()
{
    TiroNavBlock::Tiro t = TiroNavBlock::sample_scene();
    t.elements_per_line = 2;
    t.elements = 2;
    t.line_period_us = 1.0e6;
    t.window_lines = -20;
    t.lines = 1020;
    return TiroNavBlock::tiro_block(t);
}

// What the contract table says a built navigation type answers.
struct NavCase {
    std::function<std::vector<std::int32_t>()> block;
    std::int32_t foreign_load;  // ini(1) of a block of another type
    std::int32_t height;        // "HGT "
    std::int32_t angles;        // "ANG "
    std::int32_t unknown;       // a code no type offers
    std::int32_t spos = 0;      // "SPOS"
};

area_writer::GmsxNav gmsx_nav()
{
    constexpr double kStep = 1.4e-4;
    constexpr double kT0 = 58000.5;
    constexpr double kLon = 140.0;
    constexpr double kSun = 30.0;
    const double rad = std::acos(-1.0) / 180.0;
    area_writer::GmsxNav n;
    n.start_time = kT0;
    n.line_step_vis = n.line_step_ir = n.sampling_vis = n.sampling_ir = kStep;
    n.centre_line.fill(1100.5);
    n.centre_element.fill(1100.5);
    n.detectors_vis = n.detectors_ir = 1;
    n.lines_vis = n.lines_ir = n.elements_vis = n.elements_ir = 2200;
    n.sub_longitude = kLon;
    n.spin_rate = 100.0;
    // Spin axis towards the south pole, the spin frame's X axis towards the earth's centre.
    const double beta = std::fmod(kSun - kLon - 180.0 + 720.0, 360.0) * rad;
    for (std::size_t i = 0; i < n.attitude.size(); ++i)
        n.attitude[i] = {kT0 - 0.02 + 0.01 * static_cast<double>(i), std::acos(-1.0), 0.0, beta, 0.0};
    for (std::size_t i = 0; i < n.orbit.size(); ++i) {
        auto& o = n.orbit[i];
        o.time = kT0 - 0.02 + 0.01 * static_cast<double>(i);
        o.position = {42164170.0 * std::cos(kLon * rad), 42164170.0 * std::sin(kLon * rad), 0.0};
        o.sidereal = 100.0;
        o.sun_longitude = kSun;
    }
    return n;
}

std::vector<std::int32_t> gvar_block()
{
    area_writer::GvarNav nav;
    nav.series = false;
    nav.longitude = -75.0 * std::acos(-1.0) / 180.0;
    nav.image_date = 98249;
    nav.image_time = 123000000;
    nav.epoch = {1998, 249, 0, 0, 0, 0};
    return area_writer::gvar_nav_block(nav);
}

// A track due north at 720 km/h scanned two elements wide: element 1 of line 1 looks
// straight down at the reference position.
std::vector<std::int32_t> airc_contract_block()
{
    AircNavBlock::Airc a;
    a.elements = 2;
    a.lat = 30.0;
    a.lon = 100.0;
    a.lat_rate = 6.48;
    return AircNavBlock::airc_block(a);
}

// A Lambert conic map on 30N and 60N drawn on a 640 x 480 screen.
GrafNavBlock::Graf graf_nav()
{
    GrafNavBlock::Graf g;
    g.lat1 = 25.0;
    g.lat2 = 55.0;
    g.lon1 = 50.0;
    g.lon2 = 130.0;
    g.line2 = 479;
    g.elem2 = 639;
    g.std1 = 30.0;
    g.std2 = 60.0;
    g.central = 90.0;
    return g;
}

// A geostationary spin-scan image at 75 degrees west.
std::vector<std::int32_t> goes_block() { return GoesNavBlock::goes_nav_block(GoesNavBlock::sample_goes_nav()); }

const std::map<std::string, NavCase>& nav_cases()
{
    namespace grid = FixedGridNavBlocks;
    static const std::map<std::string, NavCase> cases = {
        {"ABIS", {[] { return ScanAngleNavBlocks::abis_block(ScanAngleNavBlocks::Abis{0, 0, 2768, 75.0}); }, -1, 0, 0, 1}},
        {"AIRC", {airc_contract_block, -1, 1, 1, 1}},
        {"DMSP", {[] { return DmspNavBlocks::dmsp_block(DmspNavBlocks::dmsp_scene("MT2 ")); }, -4, -2, -2, -2}},
        {"GEOS", {[] { return ScanAngleNavBlocks::geos_block({1856, 1856, 13642337, 13642337, 0.0, 3}); }, -1, 0, 0, -1}},
        {"GMSX",
         {[] { return area_writer::gmsx_nav_words(area_writer::gmsx_block_bytes(area_writer::gmsx_oa_bytes(gmsx_nav())),
                                                  area_writer::ByteOrder::Native); },
          0, 0, 1, 1}},
        {"GOES", {goes_block, -1, 0, 0, 1}},
        {"GRAF", {[] { return GrafNavBlock::graf_block(graf_nav()); }, -1, 1, 1, 1}},
        {"GVAR", {gvar_block, -1, 0, 0, -1}},
        {"KALP", {[] { return ScanAngleNavBlocks::kalp_block({-74.0, 0.0, 42164.0, 2.2355e-4, 0.0, 0.0}); }, -1, 0, 1, 1}},
        {"LAMB", {[] { return LambNavBlock::lamb_block({-500, 400, 33.0, 45.0, 20.0, 95.0}); }, -1, 1, 1, 1}},
        {"MERC", {[] { return MercNavBlock::merc_block({1, 1, 0.0, 20.0, 75.0}); }, -1, 1, 1, 1}},
        {"MOLL", {[] { return MollNavBlock::moll_block({1, 1, 400, 0}); }, -1, 1, 1, 1}},
        {"MSAT", {[] { return ScanAngleNavBlocks::msat_block({0, 0, 1250, 0.0}); }, -1, 0, 1, 1}},
        {"MSG ", {[] { return grid::msg_block(0.0); }, -1, -1, -1, -1}},
        {"MSGT", {[] { return grid::msgt_block(grid::msg_grid(), 0.0); }, -1, 0, 0, -1}},
        {"MTST", {[] { return grid::mtst_block(grid::mtst_grid()); }, -1, 0, 0, -1}},
        {"PS  ", {[] { return PsNavBlock::ps_block({100, 100, 60.0, 25.0, 105.0}); }, -1, 1, 1, 1}},
        {"RADR", {[] { return RadrNavBlock::radr_block({1, 1, 35.0, 97.0, 2.0}); }, -1, 1, 1, 1}},
        {"RECT", {[] { return RectNavBlock::rect_block({1, 1, 80.0, 170.0, 0.1, 0.1}); }, -1, 1, 1, 1, -1}},
        {"SIN ", {[] { return SinNavBlock::sin_block({1, 1, 0.0, 0.0, 10.0}); }, -1, 1, 1, 1}},
        {"TANC", {[] { return TancNavBlock::tanc_block({-100.0, 1.0, 10.0, 45.0, 90.0}); }, -4, -5, -5, -5}},
        {"TIRO", {tiro_block, -1, 1, 1, 1}},
    };
    return cases;
}

class NavigationContract : public area_test::AreaTest {};

TEST_F(NavigationContract, EveryRow)
{
    const std::array<std::int32_t, 1> ll{word("LL  ")};
    const std::array<float, 4> ang_in{98249.0f, 12.5f, 10.0f, 20.0f};
    const std::array<float, 1> no_height{0.0f};
    for (std::size_t i = 0; i < navigation_table().size(); ++i) {
        const NavRow& row = navigation_table()[i];
        const std::string name(row.name);
        SCOPED_TRACE("navigation type " + name);
        std::array<float, 3> out{-7.0f, -7.0f, -7.0f};
        float a = -7.0f, b = -7.0f, c = -7.0f;
        if (ImSlotRow::stands_in(row)) {
            std::vector<std::int32_t> block(640, 0);
            block[0] = word(name.c_str());
            EXPECT_EQ(nvprep(2, block), -1);
            EXPECT_EQ(navigation_binding(2), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(nvini(2, 2, ll), -1);
            EXPECT_EQ(nvsae(2, 100.0f, 100.0f, 0.0f, a, b, c), -1);
            EXPECT_EQ(nveas(2, 10.0f, 10.0f, 0.0f, a, b, c), -1);
            EXPECT_EQ(nvopt(2, word("SPOS"), {}, out), -1);
            EXPECT_EQ(a, -7.0f);
            EXPECT_EQ(out[0], -7.0f);
            continue;
        }
        const auto found = nav_cases().find(name);
        if (found == nav_cases().end()) continue;  // a built type without a case here: its own tests hold it
        const NavCase& k = found->second;
        ASSERT_EQ(nvprep(2, k.block()), 0);
        EXPECT_EQ(navigation_binding(2), static_cast<std::int32_t>(i + 1));
        ASSERT_EQ(nvini(2, 2, ll), 0);

        // The first pixel of a coarse scan that sees the earth, and back.
        bool seen = false;
        for (float line = 1.0f; line < 20000.0f && !seen; line += 997.0f)
            for (float elem = 1.0f; elem < 20000.0f && !seen; elem += 997.0f) {
                float lat = 0.0f, lon = 0.0f, z = 0.0f;
                if (nvsae(2, line, elem, 0.0f, lat, lon, z) != 0) continue;
                seen = true;
                EXPECT_LE(std::fabs(lat), 90.0f);
                EXPECT_LE(std::fabs(lon), 180.0f);
                float l = 0.0f, e = 0.0f, d = 0.0f;
                ASSERT_EQ(nveas(2, lat, lon, 0.0f, l, e, d), 0) << line << " " << elem;
                EXPECT_NEAR(l, line, 0.05) << elem;
                EXPECT_NEAR(e, elem, 0.05) << line;
            }
        EXPECT_TRUE(seen);

        std::array<float, 2> spos{};
        EXPECT_EQ(nvopt(2, word("SPOS"), {}, spos), k.spos);
        EXPECT_EQ(nvopt(2, word("ANG "), ang_in, out), k.angles);
        EXPECT_EQ(nvopt(2, word("HGT "), no_height, {}), k.height);
        EXPECT_EQ(nvopt(2, word("ZZZZ"), {}, out), k.unknown);

        // A block of another type: refused, except by a type that does not check.
        std::vector<std::int32_t> foreign(640, 0);
        foreign[0] = word(name == "ABIS" ? "RECT" : "ABIS");
        EXPECT_EQ(nvini(2, 1, foreign), k.foreign_load);
    }
}

// ---- calibration ----

// An area of a built calibration type and what the contract says of it.
struct CalCase {
    std::int32_t source;        // directory word 3
    std::int32_t bands;         // bands 1..BANDS on every line
    std::int32_t band;          // the infrared band asked for "TEMP"
    std::uint32_t count_scale;  // stored value = count x this
    std::vector<std::uint8_t> (*doc)();                        // a line's documentation bytes
    std::vector<std::int32_t> (*block)(int variant);           // two different calibration blocks
    std::int32_t without_block;  // redara status of a line of an area without a block
    std::int32_t unknown;        // option query that no type offers
    std::vector<std::uint8_t> (*prefix_cal)() = nullptr;  // a line's calibration part (16-bit values)
};

std::vector<std::uint8_t> no_doc() { return {}; }
std::vector<std::uint8_t> gvar_doc() { return GvarCalBlock::detector_doc(120, 0); }
std::vector<std::uint8_t> table_doc() { return area_writer::detector_doc(1); }

std::vector<std::int32_t> gvar_cal(int variant)
{
    GvarCalBlock::ImagerCoefficients c;
    c.albedo = 0.0019;
    c.vis_gain.fill(0.6);
    const double v = variant;
    c.ir_bias = {61.5 + 3.0 * v, 27.25 + 3.0 * v, 14.75 + 3.0 * v, 16.5 + 3.0 * v};
    c.ir_gain = {220.0 - 20.0 * v, 36.5 - 4.0 * v, 5.5 - 0.5 * v, 4.75 - 0.5 * v};
    return GvarCalBlock::imager_block(c);
}
std::vector<std::int32_t> msg_cal(int variant)
{
    std::vector<area_writer::MsgCoefficients> bands;
    for (int b = 1; b <= 12; ++b) bands.push_back({9580.3, 1338.06, 0.999, 0.3, 0.2 + 0.05 * variant, -2.0});
    return area_writer::msg_cal_block(bands, true);
}
area_writer::CountTable temps(int band, int shift)
{
    area_writer::CountTable t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = 170000 + (160 + 10 * band) * static_cast<std::int32_t>(c) + shift;
    return t;
}
std::vector<std::int32_t> mtst_cal(int variant)
{
    std::array<std::array<std::int32_t, 64>, 4> det{};
    for (auto& d : det)
        for (std::size_t k = 0; k < d.size(); ++k) d[k] = 1500 * static_cast<std::int32_t>(k);
    const int s = 5000 * variant;
    return area_writer::mtst_cal_block("MVSH", det, {temps(2, s), temps(3, s), temps(4, s), temps(5, s)});
}
std::vector<std::int32_t> coms_cal(int variant)
{
    const int s = 5000 * variant;
    return area_writer::coms_cal_block({temps(1, s), temps(2, s), temps(3, s), temps(4, s), temps(5, s)});
}

// Channels 1..8 (bands 1..8) named in the prefix, their coefficients in the block.
std::vector<std::uint8_t> aaa_prefix()
{
    std::vector<area_writer::VissrPrefixEntry> entries;
    for (std::int16_t c = 1; c <= 8; ++c) entries.push_back({c, 0, 0, 0});
    return area_writer::vissr_prefix_cal(entries);
}
std::vector<std::int32_t> aaa_cal(int variant)
{
    std::vector<area_writer::AaaChannel> channels;
    for (std::int32_t c = 1; c <= 8; ++c) channels.push_back({c, 100 + 200 * variant, 40, 10});
    return area_writer::aaa_cal_block(32, channels);
}

std::vector<std::int32_t> abis_cal(int variant)
{
    std::array<std::int32_t, 16> scales{};
    scales.fill(40 + 20 * variant);
    return area_writer::abis_cal_block(scales);
}
std::vector<std::int32_t> kalp_cal(int variant)
{
    std::vector<area_writer::KalpBand> bands;
    for (std::int32_t b = 1; b <= 3; ++b) bands.push_back({b, temps(b, 0), temps(b, 5000 * variant)});
    return area_writer::kalp_cal_block(bands);
}

// Bands 1..20 (band 20 emissive), radiance (i - 0) x scale.
std::vector<std::int32_t> mods_cal(int variant)
{
    const float scale = 0.004f + 0.002f * static_cast<float>(variant);
    const area_writer::ModsBandCoefficients c{scale, 0.0f, 1e-4f, 0.0f, 1.0f, 0.0f};
    return area_writer::mods_cal_block(std::vector<area_writer::ModsBandCoefficients>(20, c));
}

// Bands 1 and 2, kelvin x100 stored; the fill value hits another count in each block.
std::vector<std::int32_t> mod8_cal(int variant)
{
    const std::int32_t fill = 137 + 37 * variant;
    return area_writer::modis_product_cal_block({{1, 20000, 30000, 0, 0, fill}, {2, 20000, 30000, 0, 0, fill}});
}

std::vector<std::int32_t> lut_cal(int variant)
{
    area_writer::LutTable t{};
    for (std::size_t n = 0; n < t.size(); ++n) t[n] = 15000 + 1000 * variant + 20 * static_cast<std::int32_t>(n);
    return area_writer::lut_cal_block(t);
}
std::vector<std::int32_t> wari_cal(int variant)
{
    area_writer::WariRecord r;
    r.wavelength = 10.4;
    r.gain = 0.02 + 0.01 * variant;
    return area_writer::wari_cal_block(r);
}

std::vector<std::int32_t> qtir_cal(int variant)
{
    const area_writer::CountCoefficients ir{-0.15 - 0.01 * variant, 160.0};
    return area_writer::qtir_cal_block({{0.1, 0.0}, {0.1, 0.0}, ir, ir, ir}, 288.16);
}

// The line's text coefficients at the start of the documentation part; the header's
// band corrections differ by variant.
std::vector<std::uint8_t> avh3_doc()
{
    return area_writer::avh3_line_text({{{0.05, -2.0, 0.15, -52.0}, {0.06, -2.5, 0.18, -62.5}, {0.04, -1.0, 0.12, -41.0}}},
                                       {{{1.2, -0.002, 0.0000005}, {-3.0, 0.18, -0.00002}, {-4.0, 0.2, -0.00002}}});
}
std::vector<std::int32_t> avh3_cal(int variant)
{
    const double shift = 2.0 * variant;
    return area_writer::avh3_cal_header(
        {{{226700.0, 3841.5, 1.6 + shift, 0.9986}, {9420.0, 1330.9, 0.5 + shift, 0.998}, {6500.0, 1200.5, 0.3 + shift, 0.9989}}});
}

const std::map<std::string, CalCase>& cal_cases()
{
    using ImAreaAccess::kLineCalibrationRefused;
    using ImAreaAccess::kLineDelivered;
    static const std::map<std::string, CalCase> cases = {
        {"AAA ", {70, 8, 8, 8, &no_doc, &aaa_cal, kLineCalibrationRefused, -1, &aaa_prefix}},
        {"ABIS", {186, 8, 7, 1, &no_doc, &abis_cal, kLineCalibrationRefused, -1}},
        {"AVH3", {70, 6, 4, 1, &avh3_doc, &avh3_cal, kLineCalibrationRefused, -1}},
        {"GVAR", {78, 4, 4, 32, &gvar_doc, &gvar_cal, kLineDelivered, 0}},  // built-in coefficients
        {"KALP", {100, 3, 2, 1, &no_doc, &kalp_cal, kLineCalibrationRefused, -4}},
        {"MOD8", {113, 2, 1, 1, &no_doc, &mod8_cal, kLineCalibrationRefused, -4}},
        {"MODS", {101, 20, 20, 1, &no_doc, &mods_cal, kLineCalibrationRefused, -4}},
        {"MSG ", {52, 12, 9, 1, &no_doc, &msg_cal, kLineCalibrationRefused, -1}},
        {"MTST", {84, 5, 2, 1, &table_doc, &mtst_cal, kLineCalibrationRefused, -1}},
        {"FY2 ", {35, 5, 2, 1, &table_doc, &mtst_cal, kLineCalibrationRefused, -1}},
        {"COMS", {250, 5, 2, 1, &table_doc, &coms_cal, kLineCalibrationRefused, -1}},
        {"LUT ", {0, 2, 2, 1, &no_doc, &lut_cal, kLineCalibrationRefused, -1}},
        {"QTIR", {49, 5, 4, 32, &no_doc, &qtir_cal, kLineCalibrationRefused, -1}},
        {"WARI", {86, 13, 13, 1, &no_doc, &wari_cal, kLineCalibrationRefused, -1}},
    };
    return cases;
}

class CalibrationContract : public area_test::AreaTest {
protected:
    static constexpr std::int32_t kElements = 12;
    static constexpr std::int32_t kArea = 101;

    // Two lines of counts 100 + 37 e (+ 5 on line 1), stored as count x scale.
    static area_writer::AreaImage area(const std::string& type, const CalCase& k, std::vector<std::int32_t> cal)
    {
        area_writer::AreaImage im;
        im.dir = area_writer::basic_directory(kArea, 2, kElements, 2, k.bands);
        im.dir(3) = k.source;
        im.dir(52) = area_writer::text_word(type);
        im.cal = std::move(cal);
        for (std::int32_t b = 1; b <= k.bands; ++b) im.level_map.push_back(static_cast<std::uint8_t>(b));
        const std::vector<std::uint8_t> doc = k.doc();
        im.doc_bytes = doc.size();
        if (k.prefix_cal != nullptr) {
            const std::vector<std::uint8_t> cal_part = k.prefix_cal();
            im.cal_bytes = cal_part.size();
            im.prefix_cal_value_bytes = 2;
            im.line_cal = {cal_part, cal_part};
        }
        for (int l = 0; l < 2; ++l) {
            if (!doc.empty()) im.line_doc.push_back(doc);
            for (std::int32_t e = 0; e < kElements; ++e)
                for (std::int32_t b = 0; b < k.bands; ++b)
                    im.values.push_back(static_cast<std::uint32_t>(100 + 37 * e + 5 * l) * k.count_scale);
        }
        return im;
    }
    // Opens the area in FOLDER, asks for "TEMP" in 2 bytes and reads LINE of the case's band.
    std::vector<std::uint32_t> temperatures(const std::filesystem::path& folder, const CalCase& k,
                                            std::int32_t& status, std::int32_t line = 0)
    {
        ImAreaAccess::fullpathname(folder.string() + "/");
        ImAreaAccess::opnara(kArea);
        const std::array<std::string_view, 2> names{"SPAC", "UNIT"};
        const std::array<std::int32_t, 2> values{2, word("TEMP")};
        ImAreaAccess::araopt(kArea, 2, names, values);
        std::vector<std::uint8_t> buf(kElements * 2, 0xCD);
        status = ImAreaAccess::redara(kArea, line, 0, kElements, k.band, buf);
        ImAreaAccess::clsara(kArea);
        std::vector<std::uint32_t> v;
        for (std::int32_t e = 0; e < kElements; ++e) v.push_back(area_test::load(buf.data() + 2 * e, 2));
        return v;
    }
    std::filesystem::path folder(const std::string& name)
    {
        const std::filesystem::path p = dir() / name;
        std::filesystem::create_directories(p);
        return p;
    }
    void put(const std::filesystem::path& where, const area_writer::AreaImage& im)
    {
        ASSERT_TRUE(area_writer::write_file((where / "AREA0101").string(), area_writer::build_area(im)));
    }
};

TEST_F(CalibrationContract, EveryRow)
{
    const std::array<std::int32_t, 5> two_bytes{2, 2, word("TEMP"), 1, 0};
    std::vector<std::uint8_t> untouched(8, 3);
    const ImAreaFormat::AreaDirectory no_dir;
    for (const CalRow& row : calibration_table()) {
        const std::string name(row.name);
        SCOPED_TRACE("calibration type " + name);
        restart();
        ASSERT_EQ(kbprep(3, word(name.c_str())), 0);
        std::array<std::int32_t, 16> out{};
        // No type offers a unit it has never heard of ("PRDX" takes every other unit for
        // its product's own).
        if (name != "PRDX") {
            EXPECT_NE(kb3ini(word("RAW "), word("ZZZZ"), two_bytes), 0);
        }
        if (ImSlotRow::stands_in(row)) {
            EXPECT_EQ(kb3ini(word("RAW "), word("TEMP"), two_bytes), -1);
            EXPECT_EQ(kb3cal({}, no_dir, 4, 1, untouched), -1);
            EXPECT_EQ(kb3opt(word("INFO"), {}, out), -1);
            EXPECT_EQ(untouched, std::vector<std::uint8_t>(8, 3));
            continue;
        }
        const auto found = cal_cases().find(name);
        if (found == cal_cases().end()) continue;  // a built type without a case here: its own tests hold it
        const CalCase& k = found->second;
        EXPECT_EQ(kb3ini(word("RAW "), word("TEMP"), two_bytes), 0);
        EXPECT_EQ(kb3opt(word("ZZZZ"), {}, out), k.unknown);

        // With a calibration block: delivered, and not the stored counts.
        const auto a = folder("a_" + name.substr(0, name.find(' ')));
        const auto b = folder("b_" + name.substr(0, name.find(' ')));
        const auto none = folder("none_" + name.substr(0, name.find(' ')));
        put(a, area(name, k, k.block(0)));
        put(b, area(name, k, k.block(1)));
        put(none, area(name, k, {}));
        std::int32_t status = 99;
        const auto from_a = temperatures(a, k, status);
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
        EXPECT_NE(from_a[0], 0u);
        // Then a second file under the same area number: its own block, as a fresh process
        // calibrates it.
        const auto b_after_a = temperatures(b, k, status);
        EXPECT_EQ(status, ImAreaAccess::kLineDelivered);
        // Without a calibration block: the type's fall-back.
        temperatures(none, k, status);
        EXPECT_EQ(status, k.without_block);
        restart();
        const auto b_alone = temperatures(b, k, status);
        EXPECT_EQ(b_after_a, b_alone);
        EXPECT_NE(b_alone, from_a);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
