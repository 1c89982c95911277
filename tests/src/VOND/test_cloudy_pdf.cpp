/*
 * Tests check the cloudy spectral and textural densities a pixel gets from its class's tables, and
 * check that one combined call matches the separate steps. Small one-bin and ramp tables are put
 * into an AuxData, and a four-channel PixelData is filled. The old look-up runs with and without
 * the prepared run tables, and the new one runs on the netCDF-form tables. Each then writes class
 * 2 of PDF_Spec and PDF_Text, plus the LUT and visible factors, which the cases compare exactly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "HeskMod_Bayesian/HeskBayesian.hpp"
#include "VOND/VOND_LoadCldPrior.hpp"
#include "VOND/VOND_PixelLoaders.hpp"

namespace HESK_TEST_FILE {

using HeskGlobals::AuxData;
using HeskGlobals::NcPdfTable;
using HeskGlobals::PdfTable;
using HeskPixel::PixelData;
using namespace VOND_PixelLoaders;

namespace {

// The float 1e-10 widened to double, so it compares exactly with the floor the code stores from a
// float.
constexpr double kFloor = static_cast<double>(1e-10f);
// The old look-up's textural floor, the float 3e-5 widened the same way.
constexpr double kTextFloor = static_cast<double>(3e-5f);

// A one-bin table over channel 8 holding one value.
PdfTable constant_table(float value, int spectral)
{
    PdfTable t;
    t.Spectral = spectral;
    t.NDims = 1;
    t.NBins(1) = 1;
    // Channel 8 is image position 1 in make_pixel, whose Obs(8) of 0.5 lies in this one bin
    // starting at 0 and 1 wide.
    t.Chan_Index(1) = 8;
    t.Min_Val(1) = 0.0f;
    t.Bin_Width(1) = 1.0f;
    t.Densities.allocate(1);
    t.Densities(1) = value;
    return t;
}

// The netCDF-form twin of constant_table: one bin over channel 8 from 0 to 1, holding value.
NcPdfTable constant_nc_table(float value)
{
    NcPdfTable t;
    t.NDims = 1;
    t.Dim_Kind(1) = 1;
    t.Dim_Chan(1) = 8;
    t.lower_bound(1) = 0.0f;
    t.upper_bound(1) = 1.0f;
    t.bin_width(1) = 1.0f;
    t.num_bins(1) = 1;
    t.Stride(1) = 1;
    t.Dim_Len(1) = 1;
    t.Data.allocate(1);
    t.Data(1) = value;
    return t;
}

// Cloudy tables: spectral day 0.2, twilight 0.3, night 0; textural by class as given.
AuxData make_aux(float text_day, float text_twi, float text_night)
{
    AuxData aux;
    aux.PDF(HeskGlobals::PDF_Spec_Day) = constant_table(0.2f, 1);
    aux.PDF(HeskGlobals::PDF_Spec_Twi) = constant_table(0.3f, 1);
    aux.PDF(HeskGlobals::PDF_Spec_Night) = constant_table(0.0f, 1);
    aux.PDF(HeskGlobals::PDF_Text_Day) = constant_table(text_day, 0);
    aux.PDF(HeskGlobals::PDF_Text_Twi) = constant_table(text_twi, 0);
    aux.PDF(HeskGlobals::PDF_Text_Night) = constant_table(text_night, 0);
    return aux;
}

// Image channels at positions 1..4: map indices 8, 3, 4, 9 (3 and 4 are reflectances).
PixelData make_pixel(int day_night, std::initializer_list<int> spectral_positions)
{
    PixelData p;
    p.NChan = 4;
    const int maps[4] = {8, 3, 4, 9};
    for (int j = 1; j <= 4; ++j) p.Chan(j) = maps[j - 1];
    p.DayNight = day_night;
    p.NSpec = 0;
    for (int j : spectral_positions) p.Spec_Chan(++p.NSpec) = j;
    p.NText = 1;
    p.Obs(8) = 0.5f;
    p.Obs(3) = 0.2f;
    p.Obs(4) = 0.3f;
    // Two slots, so class 2, where the cloudy densities go, exists.
    p.PDF_Spec.allocate(2);
    p.PDF_Text.allocate(2);
    // Preset to 7 so a test can tell whether a call wrote these fields.
    p.CldPDFSpec_LUT = 7.0f;
    p.CldPDFSpec_Vis = 7.0f;
    return p;
}

}  // namespace

TEST(CloudyPdfFromTables, SpectralDensityByClassWithTheVisibleFactorByDay)
{
    // Visible factors of the two reflectances at their default observations; the last case expects
    // their product times the day table's 0.2.
    const float g3 = HeskPixelLoaders::prob_visobs_cld_func1(0.2f, 3);
    const float g4 = HeskPixelLoaders::prob_visobs_cld_func1(0.3f, 4);
    // lut is the table value expected, vis the visible factor, and spectral their product or the
    // floor. Day with positions 1 and 4 maps to channels 8 and 9, so there is no reflectance and
    // the factor is 1.
    struct Case {
        int day_night;
        std::vector<int> spectral_chans;
        float obs3, obs4;
        float lut, vis;
        double spectral;
    } cases[] = {
        {2, {1, 2}, 0.2f, 0.3f, 0.0f, -999.9f, kFloor},           // night table 0: the floor
        {1, {1, 2}, 0.2f, 0.3f, 0.3f, -999.9f, 0.3f},             // twilight: no visible factor
        {0, {1, 4}, 0.2f, 0.3f, 0.2f, 1.0f, 0.2f},                // day, infrared only: factor 1
        {0, {1, 2, 3}, -0.01f, -0.5f, 0.2f, 1.0e4f, 1.0e4f * 0.2f},  // two reflectances of density 100
        {0, {2, 1, 3}, 0.2f, 0.3f, 0.2f, g4 * g3, g4 * g3 * 0.2f},
    };
    // Through the tables themselves and through the run's forms of them.
    for (bool through_run : {false, true})
        for (const auto& c : cases) {
            // Textural tables of 0.5 make PDF_Text(2) 0.5 in every case.
            AuxData aux = make_aux(0.5f, 0.5f, 0.5f);
            // Made without spectral channels so NSpec counts only the case's own.
            PixelData p = make_pixel(c.day_night, {});
            for (int j : c.spectral_chans) p.Spec_Chan(++p.NSpec) = j;
            p.Obs(3) = c.obs3;
            p.Obs(4) = c.obs4;
            EXPECT_EQ(through_run
                          ? vond_get_cloudy_pdf_from_lut_old(aux, p, HeskPDFLoaders::prepare_run_tables(aux))
                          : vond_get_cloudy_pdf_from_lut_old(aux, p),
                      0);
            EXPECT_EQ(p.CldPDFSpec_LUT, c.lut);
            EXPECT_EQ(p.CldPDFSpec_Vis, c.vis);
            EXPECT_EQ(p.PDF_Spec(2), c.spectral) << c.day_night << " " << through_run;
            EXPECT_EQ(p.PDF_Text(2), static_cast<double>(0.5f));
        }
}

TEST(CloudyPdfFromTables, TexturalFloorAndPixelsWithoutSpectralChannels)
{
    // Classes 0, 1 and 2 pick the day, twilight and night tables.
    for (int cls = 0; cls <= 2; ++cls) {
        // Textural densities of 1e-5 lie under the old path's 3e-5 floor.
        AuxData aux = make_aux(1e-5f, 1e-5f, 1e-5f);
        PixelData p = make_pixel(cls, {1});
        vond_get_cloudy_pdf_from_lut_old(aux, p);
        EXPECT_EQ(p.PDF_Text(2), kTextFloor) << cls;
        // Cleared so the call with run tables must write it again.
        p.PDF_Text(2) = 0.0;
        vond_get_cloudy_pdf_from_lut_old(aux, p, HeskPDFLoaders::prepare_run_tables(aux));
        EXPECT_EQ(p.PDF_Text(2), kTextFloor) << cls;

        // Without spectral channels the spectral density takes the floor, and the LUT and visible
        // fields keep their preset 7.
        PixelData q = make_pixel(cls, {});
        vond_get_cloudy_pdf_from_lut_old(aux, q);
        EXPECT_EQ(q.PDF_Spec(2), kFloor);
        EXPECT_EQ(q.PDF_Text(2), kTextFloor);
        EXPECT_EQ(q.CldPDFSpec_LUT, 7.0f);  // not written
        EXPECT_EQ(q.CldPDFSpec_Vis, 7.0f);

        // The new path reads the netCDF-form tables, which make_aux leaves unloaded, so both
        // densities fall to the 1e-10 floor, not 3e-5.
        get_cloudy_pdf_from_lut_new(aux, q);
        EXPECT_EQ(q.PDF_Spec(2), kFloor);
        EXPECT_EQ(q.PDF_Text(2), kFloor);
    }
}

TEST(CloudyPdfFromNetCDFTables, TablesByClassAndUnloadedTables)
{
    // Nothing loaded: every look-up gives -1, the products fall to the floor.
    AuxData none;
    // Position 2 is reflectance channel 3 at 0.2, so the visible factor is computed even with no
    // table loaded.
    PixelData p = make_pixel(0, {1, 2});
    get_cloudy_pdf_from_lut_new(none, p);
    EXPECT_EQ(p.CldPDFSpec_LUT, -1.0f);
    EXPECT_EQ(p.CldPDFSpec_Vis, HeskPixelLoaders::prob_visobs_cld_func1(0.2f, 3));
    EXPECT_EQ(p.PDF_Spec(2), kFloor);
    EXPECT_EQ(p.PDF_Text(2), kFloor);
    // With no textural test the textural density is set to 1.
    p.NText = 0;
    get_cloudy_pdf_from_lut_new(none, p);
    EXPECT_EQ(p.PDF_Text(2), 1.0);

    AuxData aux;
    aux.NcPDF(HeskGlobals::NcPDF_Spec_DayTwi) = constant_nc_table(0.25f);
    aux.NcPDF(HeskGlobals::NcPDF_Spec_Night) = constant_nc_table(0.125f);
    aux.NcPDF(HeskGlobals::NcPDF_Vis) = constant_nc_table(4.0f);
    aux.NcPDF(HeskGlobals::NcPDF_Text) = constant_nc_table(1e-5f);
    // By day the visible table's 4 scales the day/twilight table's 0.25 to 1. Twilight and night
    // take 0.25 and 0.125 with the visible field set to -999.9.
    struct Case {
        int day_night;
        float vis;
        double spectral;
    } cases[] = {{0, 4.0f, 1.0}, {1, -999.9f, 0.25}, {2, -999.9f, 0.125}};
    for (const auto& c : cases) {
        PixelData q = make_pixel(c.day_night, {1, 2});
        get_cloudy_pdf_from_lut_new(aux, q);
        EXPECT_EQ(q.CldPDFSpec_Vis, c.vis);
        EXPECT_EQ(q.PDF_Spec(2), c.spectral);
        EXPECT_EQ(q.PDF_Text(2), static_cast<double>(1e-5f));  // no textural floor above 1e-10
    }
}

namespace {

// A table over channel 8 of bins 0.5 wide from 0 whose values rise from 0 by step.
PdfTable ramp_table(int spectral, float step)
{
    // Eight bins 0.5 wide cover 0 to 4, and bin b holds (b-1)*step; step 0.25 gives 0, 0.25, up to
    // 1.75.
    PdfTable t = constant_table(0.0f, spectral);
    t.NBins(1) = 8;
    t.Bin_Width(1) = 0.5f;
    t.Densities.allocate(8);
    for (int b = 1; b <= 8; ++b) t.Densities(b) = static_cast<float>(b - 1) * step;
    return t;
}

// Bit patterns let NaN match NaN and tell -0 from 0, which EXPECT_EQ on values would not.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

}  // namespace

TEST(DensitiesAndPrior, SameAsTheCloudyClearTexturalAndPriorStepsInTurn)
{
    AuxData aux = make_aux(0.5f, 0.5f, 0.5f);
    aux.PDF(HeskGlobals::PDF_Spec_Day) = ramp_table(1, 0.25f);
    aux.PDF(HeskGlobals::PDF_Text_Twi) = ramp_table(0, 1e-5f);  // under the cloudy floor in the first bins
    // Clear textural tables for the three classes, with steps 0, 0.5 and 1.
    for (int c = 0; c < 3; ++c)
        aux.PDF(HeskGlobals::PDF_Clr_Text_Day + c) = ramp_table(0, 0.5f * static_cast<float>(c));
    // Each prior entry is distinct so a wrong index shows: surface 2, season 3, bin 5 gives
    // (20+3+5)/2 = 14.
    for (int s = 1; s <= 2; ++s)
        for (int season = 1; season <= 4; ++season)
            for (int b = 1; b <= 72; ++b) aux.Cld_Prior(s, season, b) = static_cast<float>(10 * s + season + b) * 0.5f;
    // Prepared once and given to both paths.
    const HeskPDFLoaders::RunTables tables = HeskPDFLoaders::prepare_run_tables(aux);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();

    struct Case {
        int day_night;
        std::vector<int> spectral;
        int ntext;
        float obs8, lsd;
        bool constant, loaded;
        int surface, month;
        float lat;
    } cases[] = {
        {0, {1, 4}, 1, 1.3f, 0.7f, true, true, 1, 7, 12.0f},         // day, infrared only
        {0, {1, 2, 3}, 1, 2.2f, 3.9f, false, true, 0, 1, -89.9f},   // reflectances, land, table prior
        {1, {1, 2}, 1, -0.1f, 0.2f, false, true, 1, 11, 90.0f},     // twilight, first bins, north edge
        {2, {1}, 1, 9.0f, kNaN, false, false, 1, 4, 0.0f},          // night, no texture value, no table
        {3, {1, 4}, 1, kInf, kInf, false, true, 1, 6, kNaN},        // another class takes the night tables
        {0, {1}, 0, 0.4f, 0.4f, false, true, 1, 3, 45.0f},          // no textural test
        {1, {}, 1, 0.4f, 0.4f, true, false, 1, 3, 45.0f},           // no spectral channels
        {2, {}, 0, 0.4f, 0.4f, false, true, 0, 9, -30.0f},
    };
    // Two or three classes, from 1 as the pixel record allocates them: the steps write
    // classes 1 and 2, which a vector from another lower bound need not hold.
    enum Shape { Two, Three };
    for (const Shape shape : {Two, Three})
        for (const auto& c : cases) {
            aux.Cld_Prior_Loaded = c.loaded;
            // Builds identical pixels for both paths; every vector slot starts at -7, so a slot
            // one path leaves unwritten matches only if the other leaves it too.
            const auto make = [&] {
                PixelData p = make_pixel(c.day_night, {});
                for (int j : c.spectral) p.Spec_Chan(++p.NSpec) = j;
                p.NText = c.ntext;
                p.Obs(8) = c.obs8;
                p.LSD(8) = c.lsd;
                p.SurfaceType = c.surface;
                p.Time.month = c.month;
                p.Loc.lat = c.lat;
                for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) {
                    v->allocate(shape == Three ? 3 : 2);
                    for (auto k = v->lbound(1); k <= v->ubound(1); ++k) (*v)(k) = -7.0;
                }
                return p;
            };
            // The separate steps in turn: cloudy densities, clear textural densities, then the
            // cloud prior.
            PixelData steps = make();
            vond_get_cloudy_pdf_from_lut_old(aux, steps, tables);
            HeskPDFLoaders::ClearTextPdfWork work;
            HeskPixelLoaders::get_clear_txt_pdf_from_lut(aux, steps, work, tables);
            VOND_LoadCldPrior::get_cloud_prior(aux, steps, c.constant);

            PixelData one = make();
            // The same work object and tables go to the combined call.
            densities_and_prior(aux, one, tables, work, c.constant, HeskBayesian::class_vectors(one));
            const std::string what = std::to_string(shape) + " " + std::to_string(c.day_night) + " " +
                                     std::to_string(c.spectral.size()) + " " + std::to_string(c.ntext);
            // Every class slot of Prior, PDF_Spec and PDF_Text, plus both factors, must match bit
            // for bit, including the NaN inputs' results.
            EXPECT_EQ(bits(one.CldPDFSpec_LUT), bits(steps.CldPDFSpec_LUT)) << what;
            EXPECT_EQ(bits(one.CldPDFSpec_Vis), bits(steps.CldPDFSpec_Vis)) << what;
            for (auto v : {&PixelData::Prior, &PixelData::PDF_Spec, &PixelData::PDF_Text})
                for (auto k = (one.*v).lbound(1); k <= (one.*v).ubound(1); ++k)
                    EXPECT_EQ(bits((one.*v)(k)), bits((steps.*v)(k))) << what << " " << k;
        }
}

}  // namespace HESK_TEST_FILE
