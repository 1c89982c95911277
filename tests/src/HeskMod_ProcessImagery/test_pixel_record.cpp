#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"

#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"

namespace HESK_TEST_FILE {

using namespace HeskPixelLoaders;
using HeskGlobals::ImageData;
using HeskPixel::PixelData;

namespace {

// Planck's law with band correction, in double precision, written from the physics.
constexpr double kC1 = 1.1910659e-5;
constexpr double kC2 = 1.438833;
double planck(double t, double nu, double a, double b) { return kC1 * nu * nu * nu / (std::exp(kC2 * nu / (a + b * t)) - 1.0); }
double inv_planck(double l, double nu, double a, double b)
{
    return (kC2 * nu / std::log(kC1 * nu * nu * nu / l + 1.0) - a) / b;
}

// The NEdT carried as a radiance noise from tref to bt.
double scaled_error(double nedt, double bt, double tref, double nu, double a, double b)
{
    const double l0 = planck(tref, nu, a, b);
    const double dl = 0.5 * (std::fabs(planck(tref - nedt, nu, a, b) - l0) + std::fabs(planck(tref + nedt, nu, a, b) - l0));
    const double l = planck(bt, nu, a, b);
    return 0.5 * (std::fabs(bt - inv_planck(l + dl, nu, a, b)) + std::fabs(bt - inv_planck(l - dl, nu, a, b)));
}

double n(double z) { return std::exp(-z * z / 2.0); }

}  // namespace

TEST(PixelRecordOps, AllocateShapesAndRelease)
{
    PixelData p;
    EXPECT_EQ(release_pixel(p), 0);  // nothing allocated yet
    p.NState = 2;
    p.NChan = 3;
    p.NClass = 2;
    ASSERT_EQ(allocate_pixel(p), 0);
    EXPECT_EQ(p.H.size(1), 2);
    EXPECT_EQ(p.H.size(2), 3);
    EXPECT_EQ(p.B.size(1), 2);
    EXPECT_EQ(p.B.size(2), 2);
    EXPECT_EQ(p.R.size(1), 3);
    EXPECT_EQ(p.S.size(2), 3);
    for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) EXPECT_EQ(v->size(1), 2);
    EXPECT_EQ(release_pixel(p), 0);
    for (auto* m : {&p.H, &p.B, &p.R, &p.S}) EXPECT_FALSE(m->allocated());
    for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) EXPECT_FALSE(v->allocated());
}

TEST(PixelRecordOps, AllocationFailureIsCritical)
{
    PixelData p;
    p.NState = 1 << 30;  // an H of 2^60 elements cannot exist
    p.NChan = 1 << 30;
    p.NClass = 2;
    hesk_test::StdoutCapture cap;
    EXPECT_THROW(allocate_pixel(p), hesk::RunStop);
    const std::string log = cap.out.str();
    EXPECT_NE(log.find("CRITICAL : Unable to allocate space for pixel H/B/R/S matricies"), std::string::npos);
    EXPECT_NE(log.find("Allocate_Pixel"), std::string::npos);
    EXPECT_NE(log.find("HeskMod_ProcessImagery/HeskPixelLoaders"), std::string::npos);
}

TEST(PixelRecordOps, ScaledErrorFromNedt)
{
    const float nu = 2700.0f, a = 0.5f, b = 0.998f;
    struct Case {
        int map;
        float nedt, bt;
        double expected;
    };
    const Case cases[] = {
        {3, 0.05f, 0.3f, 0.05},                                 // reflectance: quoted NEdT
        {5, 0.05f, 250.0f, 0.05},                               // map 5 whatever the value
        {8, 0.1f, 200.0f, 0.1},                                 // exactly 200 K keeps it
        {8, 0.1f, 220.0f, scaled_error(0.1, 220.0, 300.0, nu, a, b)},
        {8, 0.1f, 300.0f, scaled_error(0.1, 300.0, 300.0, nu, a, b)},
        {6, 0.2f, 260.0f, scaled_error(0.2, 260.0, 300.0, nu, a, b)},
        {6, 60.0f, 200.5f, 60.0},                               // radiance window reaches zero
    };
    for (const Case& c : cases) {
        const float got = get_scaled_error_from_nedt(c.map, c.nedt, c.bt, 300.0f, nu, a, b);
        EXPECT_NEAR(got, c.expected, 2e-3 * c.expected) << "map " << c.map << " bt " << c.bt;
    }
    // The radiance noise is constant, the temperature slope is not: colder means larger.
    EXPECT_GT(get_scaled_error_from_nedt(8, 0.1f, 220.0f, 300.0f, 930.0f, 0.0f, 1.0f),
              get_scaled_error_from_nedt(8, 0.1f, 300.0f, 300.0f, 930.0f, 0.0f, 1.0f));
    EXPECT_GT(scaled_error(0.1, 220.0, 300.0, nu, a, b), 0.5);  // the case above is not trivial
}

TEST(PixelRecordOps, InitializeTakesObservationsAndResets)
{
    ImageData img;
    img.NChan = 2;
    img.ChanID(1) = 1;  // channel id 1 -> map 3 (reflectance)
    img.ChanMap(1) = 3;
    img.ChanID(2) = 4;  // channel id 4 -> map 8
    img.ChanMap(2) = 8;
    img.NEdT(1) = 0.02f;
    img.NEdT(4) = 0.15f;
    img.NEdT(2) = 9.0f;  // indexed by position, this would be the wrong entry
    img.CWN(8) = 930.0f;
    img.Planck_Slope(8) = 1.0f;
    img.CWN(2) = 5000.0f;  // wrong-index trap
    img.Chan_Data(3).allocate(3, 2);
    img.Chan_Data(8).allocate(3, 2);
    img.Chan_Data(3)(2, 2) = 0.12f;
    img.Chan_Data(8)(2, 2) = 250.0f;

    PixelData p;
    p.NState = 2;
    p.NChan = 2;
    p.NClass = 2;
    allocate_pixel(p);
    // What the previous pixel left.
    p.Flags = 96;
    p.Obs(9) = 5.0f;
    p.Noise(9) = 5.0f;
    p.LSD(8) = 1.0f;
    p.LSD_Count(8) = 9;
    p.BTb(8) = 290.0f;
    p.RTM_Error(8) = 0.3f;
    p.ObsMinusBkg(1) = 2.0;
    p.SSTb = 290.0f;
    p.TCWVb = 30.0f;
    p.SSTb_Error = 1.0f;
    p.TCWVb_Error = 2.0f;
    p.SurfaceType = 1;
    p.DayNight = 0;
    p.ST = 291.0f;
    p.Emissivity(8) = 0.98f;
    p.S.fill(3.0);
    p.BTb_NoBias(8) = 289.0f;
    p.LSD_Error(8) = 0.5f;
    p.Cov_Band = 4;
    p.B.fill(7.0);
    p.Bias_Correction(8) = 0.2f;

    p.Pos = {2, 2};
    ASSERT_EQ(initialize_pixel(p, img), 0);
    EXPECT_EQ(p.Flags, 0);
    EXPECT_FLOAT_EQ(p.Obs(3), 0.12f);
    EXPECT_FLOAT_EQ(p.Obs(8), 250.0f);
    EXPECT_EQ(p.Obs(9), 0.0f);
    EXPECT_EQ(p.Noise(9), 0.0f);
    EXPECT_FLOAT_EQ(p.Noise(3), 0.02f);
    EXPECT_NEAR(p.Noise(8), scaled_error(0.15, 250.0, 300.0, 930.0, 0.0, 1.0), 1e-4);
    EXPECT_EQ(p.Noise_Init(8), p.Noise(8));
    EXPECT_EQ(p.Noise_Init(3), p.Noise(3));
    EXPECT_EQ(p.LSD(8), 0.0f);
    EXPECT_EQ(p.LSD_Count(8), 0);
    EXPECT_EQ(p.BTb(8), 0.0f);
    EXPECT_EQ(p.RTM_Error(8), 0.0f);
    EXPECT_EQ(p.ObsMinusBkg(1), 0.0);
    EXPECT_EQ(p.SSTb, 0.0f);
    EXPECT_EQ(p.TCWVb, 0.0f);
    EXPECT_EQ(p.SSTb_Error, 0.0f);
    EXPECT_EQ(p.TCWVb_Error, 0.0f);
    EXPECT_EQ(p.SurfaceType, -1);
    EXPECT_EQ(p.DayNight, -1);
    for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text})
        for (double x : *v) EXPECT_EQ(x, -1.0);
    EXPECT_EQ(p.ST, 0.0f);
    EXPECT_EQ(p.Emissivity(8), 0.0f);
    for (double x : p.S) EXPECT_EQ(x, 0.0);
    // Kept from the previous pixel.
    EXPECT_EQ(p.BTb_NoBias(8), 289.0f);
    EXPECT_EQ(p.LSD_Error(8), 0.5f);
    EXPECT_EQ(p.Cov_Band, 4);
    EXPECT_EQ(p.B(2, 2), 7.0);
    EXPECT_EQ(p.Bias_Correction(8), 0.2f);

    // An image without channels copies nothing.
    ImageData empty;
    p.Obs(8) = 1.0f;
    p.Noise(8) = 1.0f;
    initialize_pixel(p, empty);
    EXPECT_EQ(p.Obs(8), 0.0f);
    EXPECT_EQ(p.Noise(8), 0.0f);
}

// The class vectors and S are reset whole at every size the record can have: the sizes
// written element by element (two classes, two or three channels) and the others.
TEST(PixelRecordOps, InitializeResetsClassVectorsAndSOfEverySize)
{
    ImageData img;  // no channels: only the reset
    for (int nchan : {1, 2, 3, 4})
        for (int nclass : {1, 2, 3, 4}) {
            PixelData p;
            p.NState = 2;
            p.NChan = nchan;
            p.NClass = nclass;
            allocate_pixel(p);
            for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) v->fill(0.5);
            p.S.fill(std::numeric_limits<double>::quiet_NaN());
            p.R.fill(3.0);
            initialize_pixel(p, img);
            for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) {
                ASSERT_EQ(v->size(), nclass);
                for (double x : *v) EXPECT_EQ(x, -1.0) << nchan << " channels, " << nclass << " classes";
            }
            ASSERT_EQ(p.S.size(), nchan * nchan);
            for (double x : p.S) EXPECT_EQ(std::bit_cast<std::uint64_t>(x), 0u) << nchan << " channels";
            for (double x : p.R) EXPECT_EQ(x, 3.0) << "R is not the pixel's to reset";
        }
}

// Every slot of a list is cleared, whatever its length in 16-byte blocks, and nothing
// beside it.
TEST(PixelRecordOps, ZeroSlotsClearsTheWholeListOnly)
{
    auto check = [](auto list) {
        struct {
            float before = 7.0f;
            decltype(list) l;
            float after = 7.0f;
        } s;
        for (int k = 1; k <= s.l.size(); ++k) s.l(k) = static_cast<decltype(s.l.v[0] + 0)>(-3 - k);
        zero_slots(s.l);
        for (int k = 1; k <= s.l.size(); ++k) EXPECT_EQ(s.l(k), 0) << "slot " << k << " of " << s.l.size();
        EXPECT_EQ(s.before, 7.0f);
        EXPECT_EQ(s.after, 7.0f);
    };
    check(hesk::List<float, 30>{});
    check(hesk::List<std::int32_t, 30>{});
    check(hesk::List<double, 30>{});
    check(hesk::List<float, 4>{});
    check(hesk::List<double, 3>{});
    check(hesk::List<std::int32_t, 1>{});
}

// The remembered errors are the errors worked out afresh, bit for bit: on first sight,
// on a repeat, after a slot was taken by another temperature, for the cases that keep
// the NEdT and for values that are not numbers.
TEST(PixelRecordOps, ScaledErrorMemoGivesTheDirectBits)
{
    ImageData img;
    img.NChan = 3;
    const std::int32_t maps[3] = {3, 8, 9};
    for (int j = 1; j <= 3; ++j) {
        img.ChanID(j) = j;
        img.ChanMap(j) = maps[j - 1];
        img.NEdT(j) = 0.05f * static_cast<float>(j);
    }
    img.CWN(8) = 930.0f;
    img.Planck_Slope(8) = 1.0f;
    img.CWN(9) = 836.0f;
    img.Planck_Offset(9) = 0.2f;
    img.Planck_Slope(9) = 0.998f;

    // Temperatures as a calibration from counts gives them, many more than a channel has
    // slots, seen forwards and then backwards, and the special values.
    std::vector<float> bts;
    for (int k = 0; k < 6000; ++k) bts.push_back(180.0f + 0.025f * static_cast<float>(k));
    for (int k = 5999; k >= 0; k -= 3) bts.push_back(bts[static_cast<std::size_t>(k)]);
    for (float v : {0.0f, -0.0f, 200.0f, std::nextafter(200.0f, 300.0f), 1.0e-30f, -1.0e30f, 1.0e30f,
                    std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        bts.insert(bts.end(), 2, v);

    const ScaledErrorChannels direct = scaled_error_channels(img);
    ScaledErrorMemo memo = scaled_error_memo(img);
    for (std::int32_t m : maps)
        for (float bt : bts)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(scaled_error(memo, m, bt)),
                      std::bit_cast<std::uint32_t>(scaled_error(direct(m), bt)))
                << "map " << m << " bt " << bt;

    // initialize_pixel gives the same record from either form.
    img.Chan_Data(3).allocate(2, 1);
    img.Chan_Data(8).allocate(2, 1);
    img.Chan_Data(9).allocate(2, 1);
    img.Chan_Data(3)(2, 1) = 0.3f;
    img.Chan_Data(8)(2, 1) = 271.125f;
    img.Chan_Data(9)(2, 1) = 265.5f;
    PixelData a, b;
    a.Pos = b.Pos = {1, 2};
    initialize_pixel(a, img, direct);
    initialize_pixel(b, img, memo);
    for (int m = 1; m <= 30; ++m) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.Noise(m)), std::bit_cast<std::uint32_t>(b.Noise(m))) << m;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.Noise_Init(m)), std::bit_cast<std::uint32_t>(b.Noise_Init(m))) << m;
    }
}

namespace {

// The shape of a run as its pixel record's writers see it: the image's channels by
// position, the radiative-transfer channels, the textural channel positions of the
// day, twilight and night lists and whether the image has land-cover classes (with
// which the pixel's emissivities are written).
struct RunShape {
    const char* name;
    std::vector<std::int32_t> image_maps, rtm_maps;
    std::vector<std::int32_t> text_positions;
    bool land_cover;
    bool full;  // whether a writer's slot cannot be told, so that the reset stays full
};

template <typename T, int N>
bool same_bits(const hesk::List<T, N>& a, const hesk::List<T, N>& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(a.v)) == 0;
}

template <typename T>
bool same_bits(const hesk::Array<T, 1>& a, const hesk::Array<T, 1>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(T)) == 0;
}

}  // namespace

// The reset of the slots a run can write gives the record of the full reset, bit for
// bit but for S, when every other slot still holds its zero: for runs with and without the
// visible and 3.x um channels, with slots at both ends of the lists and every channel
// count, over pixels of two lines (the rows of the image are found again for each).
// A writer whose slot cannot be told keeps the reset full.
TEST(PixelRecordOps, ResetOfTheRunsSlotsGivesTheFullReset)
{
    std::vector<std::int32_t> all30, positions30;
    for (int k = 1; k <= 30; ++k) all30.push_back(k), positions30.push_back(k);
    const RunShape shapes[] = {
        {"infrared", {6, 8, 9}, {6, 8, 9}, {2, 3}, false, false},
        {"infrared with land-cover classes", {6, 8, 9}, {6, 8, 9}, {2, 3}, true, false},
        {"visible image channels", {3, 4, 5, 8, 9}, {8, 9}, {4, 5}, false, false},
        {"without 3.x um, more model channels", {8, 9}, {7, 8, 9, 10}, {1}, true, false},
        {"both ends of the lists", {1, 30}, {29}, {1, 2}, true, false},
        {"one channel beyond the fixed slots", {12}, {12}, {}, false, false},
        {"thirty channels", all30, all30, positions30, true, false},
        {"image map outside the lists", {8, 0}, {8}, {1}, false, true},
        {"model map outside the lists", {8, 9}, {8, 31}, {1}, false, true},
        {"textural position outside the list", {8, 9}, {8, 9}, {31}, false, true},
        {"textural position of no image channel", {8, 9}, {8, 9}, {3}, false, true},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const RunShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ImageData img;
        img.NChan = static_cast<std::int32_t>(shape.image_maps.size());
        img.ChanMap.fill(-32768);
        if (shape.land_cover) img.Land_Cover.allocate(2, 2);
        HeskGlobals::RtmData rtm;
        rtm.NChan = static_cast<std::int32_t>(shape.rtm_maps.size());
        HeskGlobals::AuxData aux;
        for (int c = 1; c <= 3; ++c) {
            aux.NSel(2, c) = static_cast<std::int32_t>(shape.text_positions.size());
            for (std::size_t k = 0; k < shape.text_positions.size(); ++k)
                aux.Text_List(static_cast<int>(k) + 1, c) = shape.text_positions[k];
        }
        // What the run's writers can write: their map indices, and positions 1 to NChan.
        std::vector<bool> written(31, false);
        for (std::int32_t m : {3, 4, 5, 6}) written[static_cast<std::size_t>(m)] = true;
        for (int j = 1; j <= rtm.NChan; ++j) {
            const std::int32_t m = shape.rtm_maps[static_cast<std::size_t>(j - 1)];
            rtm.ChanMap(j) = m;
            if (m >= 1 && m <= 30) written[static_cast<std::size_t>(m)] = true;
        }
        for (std::size_t j = 0; j < shape.image_maps.size(); ++j) {
            const std::int32_t m = shape.image_maps[j];
            img.ChanMap(static_cast<int>(j) + 1) = m;
            if (m < 1 || m > 30) continue;
            written[static_cast<std::size_t>(m)] = true;
            img.ChanID(static_cast<int>(j) + 1) = static_cast<int>(j) + 1;
            img.NEdT(static_cast<int>(j) + 1) = 0.1f;
            img.CWN(m) = 900.0f;
            img.Planck_Slope(m) = 1.0f;
            img.Chan_Data(m).allocate(2, 2);
            for (int l = 1; l <= 2; ++l)
                for (int e = 1; e <= 2; ++e) img.Chan_Data(m)(e, l) = 250.0f + static_cast<float>(m + 3 * e + 7 * l);
        }

        const ResetSlots slots = reset_slots(img, rtm, aux);
        ASSERT_EQ(slots.full, shape.full);
        if (shape.full) continue;

        // Two classes, whose vectors the reset sets in one store each, and three.
        for (const int classes : {2, 3}) {
            SCOPED_TRACE(std::to_string(classes) + " classes");
            // A record as the run leaves it between pixels: the writers' slots hold values
            // (not numbers, negative zeros, others), every other slot of the reset's lists
            // its zero (all of Emissivity without land-cover classes); the lists the reset
            // leaves alone hold values everywhere.
            auto left_by_a_pixel = [&](PixelData& p) {
                p.NState = 2;
                p.NChan = img.NChan;
                p.NClass = classes;
                allocate_pixel(p);
                for (int m = 1; m <= 30; ++m) {
                    const float v = m % 3 == 0 ? nan : (m % 3 == 1 ? -0.0f : 1.5f * static_cast<float>(m));
                    if (written[static_cast<std::size_t>(m)]) {
                        for (auto* list : {&p.Obs, &p.Noise, &p.LSD, &p.BTb, &p.RTM_Error}) (*list)(m) = v;
                        p.LSD_Count(m) = m;
                        if (shape.land_cover) p.Emissivity(m) = v;
                    }
                    if (m <= img.NChan) p.ObsMinusBkg(m) = static_cast<double>(v);
                    for (auto* list : {&p.Noise_Init, &p.BTb_NoBias, &p.LSD_Error, &p.OpticalDepth, &p.Bias_Correction})
                        (*list)(m) = 0.25f * static_cast<float>(m);
                }
                for (auto* v : {&p.Prior, &p.PDF_Spec, &p.PDF_Text, &p.Prob, &p.Prob_Spec, &p.Prob_Text}) v->fill(0.5);
                p.S.fill(2.0);
            };
            ScaledErrorMemo memo = scaled_error_memo(img);
            PixelReset reset;
            reset.slots = slots;
            for (const HeskGlobals::ImagePoint pos : {HeskGlobals::ImagePoint{1, 1}, HeskGlobals::ImagePoint{1, 2},
                                                      HeskGlobals::ImagePoint{2, 1}, HeskGlobals::ImagePoint{2, 2},
                                                      HeskGlobals::ImagePoint{1, 1}}) {
                PixelData full, kept;
                left_by_a_pixel(full);
                left_by_a_pixel(kept);
                full.Pos = kept.Pos = pos;
                initialize_pixel(full, img, memo);
                initialize_pixel(kept, img, memo, reset);
                const std::string at = "line " + std::to_string(pos.line) + " element " + std::to_string(pos.elem);
                EXPECT_TRUE(same_bits(full.Obs, kept.Obs)) << at;
                EXPECT_TRUE(same_bits(full.Noise, kept.Noise)) << at;
                EXPECT_TRUE(same_bits(full.Noise_Init, kept.Noise_Init)) << at;
                EXPECT_TRUE(same_bits(full.LSD, kept.LSD)) << at;
                EXPECT_TRUE(same_bits(full.LSD_Count, kept.LSD_Count)) << at;
                EXPECT_TRUE(same_bits(full.BTb, kept.BTb)) << at;
                EXPECT_TRUE(same_bits(full.RTM_Error, kept.RTM_Error)) << at;
                EXPECT_TRUE(same_bits(full.ObsMinusBkg, kept.ObsMinusBkg)) << at;
                EXPECT_TRUE(same_bits(full.Emissivity, kept.Emissivity)) << at;
                EXPECT_TRUE(same_bits(full.BTb_NoBias, kept.BTb_NoBias)) << at;
                EXPECT_TRUE(same_bits(full.LSD_Error, kept.LSD_Error)) << at;
                EXPECT_TRUE(same_bits(full.OpticalDepth, kept.OpticalDepth)) << at;
                EXPECT_TRUE(same_bits(full.Bias_Correction, kept.Bias_Correction)) << at;
                for (auto member : {&PixelData::Prior, &PixelData::PDF_Spec, &PixelData::PDF_Text, &PixelData::Prob,
                                    &PixelData::Prob_Spec, &PixelData::Prob_Text})
                    EXPECT_TRUE(same_bits(full.*member, kept.*member)) << at;
                EXPECT_EQ(kept.Flags, 0);
                EXPECT_EQ(kept.SurfaceType, -1);
                EXPECT_EQ(kept.DayNight, -1);
                // The observation of the pixel's own line and element.
                const std::int32_t m = shape.image_maps.back();
                EXPECT_EQ(kept.Obs(m), img.Chan_Data(m)(pos.elem, pos.line)) << at;
            }
        }
    }
}

// A value in a slot the reset does not clear would pass from pixel to pixel: the reset
// stops the run when it finds one at the start of a line.
TEST(PixelRecordOps, ResetStopsOnAValueOutsideItsSlots)
{
    ImageData img;
    img.NChan = 1;
    img.ChanID(1) = 1;
    img.ChanMap(1) = 8;
    img.NEdT(1) = 0.1f;
    img.CWN(8) = 930.0f;
    img.Planck_Slope(8) = 1.0f;
    img.Chan_Data(8).allocate(1, 2);
    img.Chan_Data(8).fill(280.0f);
    HeskGlobals::RtmData rtm;
    HeskGlobals::AuxData aux;
    ScaledErrorMemo memo = scaled_error_memo(img);
    PixelReset reset;
    reset.slots = reset_slots(img, rtm, aux);
    ASSERT_FALSE(reset.slots.full);

    struct Case {
        const char* name;
        void (*write)(PixelData&);
    };
    const Case cases[] = {
        {"Obs beyond the last group", [](PixelData& p) { p.Obs(30) = 1.0f; }},
        {"Emissivity beyond the last group", [](PixelData& p) { p.Emissivity(20) = -0.0f; }},
        {"Emissivity of an image without land-cover classes", [](PixelData& p) { p.Emissivity(8) = 0.98f; }},
        {"LSD_Count beyond the last group", [](PixelData& p) { p.LSD_Count(13) = 9; }},
        {"ObsMinusBkg beyond the channels", [](PixelData& p) { p.ObsMinusBkg(3) = 0.5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelData p;
        p.NState = 2;
        p.NChan = 1;
        p.NClass = 2;
        allocate_pixel(p);
        p.Pos = {1, 1};
        reset.line = 0;
        ASSERT_NO_THROW(initialize_pixel(p, img, memo, reset));
        c.write(p);
        p.Pos = {2, 1};
        hesk_test::StdoutCapture cap;
        EXPECT_THROW(initialize_pixel(p, img, memo, reset), hesk::RunStop);
        EXPECT_NE(cap.out.str().find("Pixel record written outside the slots of its reset"), std::string::npos);
    }
}

TEST(PixelRecordOps, AnalyticCloudyVisibleDensity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto vis = [](double r) {
        const double x = std::log(r);
        return 0.39894228040143265 * n((x + 0.35) * 18.181818) + 1.662259538827032 * n((x + 1.3) * 3.3333333) +
               2.713893066156149 * n((x + 2.3) * 1.6666666) + 0.5540864785401268 * n((x + 0.63) * 6.6666665) +
               0.39894228040143265 * n((x + 1.77) * 5.0);
    };
    auto nir = [](double r) {
        const double x = std::sqrt(r);
        return 1.9947113722836476 * n((x - 0.21) * 20.0) + 1.3298075484963046 * n((x - 0.62) * 16.666668) +
               3.989422744567295 * n((x - 0.42) * 12.5);
    };
    auto other = [](double r) {
        return std::exp(-50.0 * (r - 0.35) * (r - 0.35)) +
               5.335 * std::exp(-166666.66 * std::pow(std::pow(r, -0.003) - 1.0075, 2));
    };
    struct Case {
        float r;
        int m;
        double expected;
    };
    const Case cases[] = {
        {-0.01f, 3, 100.0}, {static_cast<float>(nan), 5, 100.0}, {0.0f, 3, 0.0},
        {0.3f, 3, vis(0.3)}, {0.05f, 4, vis(0.05)},             {0.2f, 5, nir(0.2)},
        {0.0f, 5, nir(0.0)}, {0.36f, 1, other(0.36)},            {0.1f, 2, other(0.1)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(prob_visobs_cld_func1(c.r, c.m), c.expected, 1e-4 * std::max(1.0, c.expected))
            << "r " << c.r << " m " << c.m;
    EXPECT_GT(vis(0.3), 0.1);  // the table above compares non-trivial values
}

}  // namespace HESK_TEST_FILE
