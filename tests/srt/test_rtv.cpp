// The solution's work record: defaults, creation of the matrix members with their
// bounds, refusal of empty sizes, re-creation and destruction.
#include <gtest/gtest.h>

#include <tuple>

#include "srt/RTV_Define.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace RTV_Define;

// Every fixed member at its default: 0, except Diffuse_Flag at 1.
void expect_defaults(const RTV& r)
{
    EXPECT_EQ(r.n_Layers, 0);
    EXPECT_EQ(r.n_Added_Layers, 0);
    EXPECT_EQ(r.n_Angles, 0);
    EXPECT_EQ(r.Cos_Solar_Zenith, 0.0);
    EXPECT_EQ(r.Scaled_Solar_Irradiance, 0.0);
    EXPECT_EQ(r.Up_Radiance, 0.0);
    EXPECT_EQ(r.Down_Solar_Radiance, 0.0);
    EXPECT_EQ(r.Down_Secant, 0.0);
    EXPECT_EQ(r.Total_Optical_Depth, 0.0);
    EXPECT_EQ(r.Surface_Planck_Radiance, 0.0);
    // Layer arrays are checked from index 1 and level arrays from index 0, both up to
    // MAX_N_LAYERS; Layer_Planck_Radiance is checked on the level range, 0 through MAX_N_LAYERS.
    for (int k = 1; k <= MAX_N_LAYERS; ++k) {
        EXPECT_EQ(r.Layer_Transmittance_Up(k), 0.0);
        EXPECT_EQ(r.Layer_Transmittance_Down(k), 0.0);
    }
    for (int k = 0; k <= MAX_N_LAYERS; ++k) {
        EXPECT_EQ(r.Level_Radiance_Up(k), 0.0);
        EXPECT_EQ(r.Level_Radiance_Down(k), 0.0);
        EXPECT_EQ(r.Layer_Planck_Radiance(k), 0.0);
    }
    for (int i = 1; i <= MAX_N_ANGLES; ++i) {
        EXPECT_EQ(r.Stream_Cosine(i), 0.0);
        EXPECT_EQ(r.Stream_Weight(i), 0.0);
    }
    EXPECT_EQ(r.Diffuse_Flag, 1);
    EXPECT_EQ(r.n_Streams, 0);
    EXPECT_EQ(r.Azimuth_Order, 0);
    EXPECT_EQ(r.Max_Azimuth_Order, 0);
    EXPECT_EQ(r.Solar_Flag, 0);
    EXPECT_EQ(r.Visible_Flag, 0);
    EXPECT_EQ(r.Scattering_Flag, 0);
    EXPECT_EQ(r.Is_Allocated, 0);
    // Only these three allocatable members are probed; they stand in for the unallocated state of
    // the record's sized arrays.
    EXPECT_FALSE(r.Phase_Forward.allocated());
    EXPECT_FALSE(r.Level_Radiance.allocated());
    EXPECT_FALSE(r.Gm_A5_Inverse.allocated());
}

// Scribble on every kind of fixed member.
void scribble(RTV& r)
{
    // Each value differs from its default, so a later reset can be told apart from a member that
    // was never touched.
    r.n_Layers = 7;
    r.n_Angles = 3;
    r.Down_Secant = 2.0;
    r.Layer_Transmittance_Up(200) = 0.5;
    r.Level_Radiance_Down(0) = 1.0;
    r.Layer_Planck_Radiance(17) = 3.0;
    r.Stream_Weight(5) = 0.25;
    r.Diffuse_Flag = 0;
    r.Solar_Flag = 1;
}

// A value-initialised record already holds the defaults without any call to rtv_create.
TEST(RtvRecord, StartsAtItsDefaults) { expect_defaults(RTV{}); }

TEST(RtvRecord, CreateAllocatesEveryMemberWithItsBounds)
{
    RTV r;
    scribble(r);
    // The sizes 5, 6 and 54 reappear below as upper bounds, so the argument order can be read off
    // those bounds.
    rtv_create(r, 5, 6, 54);
    ASSERT_TRUE(rtv_associated(r));
    EXPECT_EQ(r.Is_Allocated, 1);
    // Creation starts from the defaults: what the record held before is gone.
    EXPECT_EQ(r.n_Layers, 0);
    EXPECT_EQ(r.Down_Secant, 0.0);
    EXPECT_EQ(r.Layer_Planck_Radiance(17), 0.0);
    EXPECT_EQ(r.Stream_Weight(5), 0.0);
    EXPECT_EQ(r.Diffuse_Flag, 1);
    EXPECT_EQ(r.Solar_Flag, 0);

    // Packing every lbound and ubound into one tuple lets each array's whole shape be compared in
    // a single assertion.
    auto bounds3 = [](const hesk::Array<double, 3>& a) {
        return std::tuple{a.lbound(1), a.ubound(1), a.lbound(2), a.ubound(2), a.lbound(3), a.ubound(3)};
    };
    auto bounds2 = [](const hesk::Array<double, 2>& a) {
        return std::tuple{a.lbound(1), a.ubound(1), a.lbound(2), a.ubound(2)};
    };
    using T3 = std::tuple<long, long, long, long, long, long>;
    using T2 = std::tuple<long, long, long, long>;
    EXPECT_EQ(bounds3(r.Phase_Forward), (T3{1, 5, 1, 6, 1, 54}));
    EXPECT_EQ(bounds3(r.Phase_Backward_Raw), (T3{1, 5, 1, 6, 1, 54}));
    // Here the first dimension starts at 0, so size 6 gives bounds 0..6, seven entries; the level
    // arrays below likewise start their last dimension at 0.
    EXPECT_EQ(bounds2(r.Legendre_Function), (T2{0, 6, 1, 6}));
    EXPECT_EQ(bounds2(r.Phase_Norm), (T2{1, 5, 1, 54}));
    EXPECT_EQ(bounds2(r.Phase_Partial_Sum), (T2{0, 5, 1, 54}));
    EXPECT_EQ(bounds3(r.Adding_Inverse), (T3{1, 5, 1, 5, 1, 54}));
    EXPECT_EQ(bounds3(r.Level_Reflection), (T3{1, 5, 1, 5, 0, 54}));
    EXPECT_EQ(bounds2(r.Level_Radiance), (T2{1, 5, 0, 54}));
    EXPECT_EQ(bounds2(r.Eigenvalue), (T2{1, 5, 1, 54}));
    EXPECT_EQ(bounds3(r.Gm_A5_Inverse), (T3{1, 5, 1, 5, 1, 54}));
    // Reading the far corner shows that storage reaches every upper bound and starts at zero.
    EXPECT_EQ(r.Gm_A5_Inverse(5, 5, 54), 0.0);
}

TEST(RtvRecord, EmptySizesAllocateNothing)
{
    // Each case has one size zero or negative. Because the record was created and scribbled first,
    // an empty create must release the old arrays and also reset every fixed member.
    for (auto [na, nleg, nl] : {std::tuple{0, 6, 54}, std::tuple{5, 0, 54}, std::tuple{5, 6, 0}, std::tuple{-1, 6, 54}}) {
        RTV r;
        rtv_create(r, 5, 6, 10);
        scribble(r);
        rtv_create(r, na, nleg, nl);
        EXPECT_FALSE(rtv_associated(r));
        expect_defaults(r);
    }
}

TEST(RtvRecord, CreatingTwiceKeepsOnlyTheSecondSizes)
{
    RTV r;
    rtv_create(r, 5, 6, 100);
    rtv_create(r, 3, 4, 20);
    ASSERT_TRUE(rtv_associated(r));
    // 3 * 4 * 20 = 240 elements, not the earlier 5 * 6 * 100 = 3000, so re-creation replaces the
    // first storage rather than keeping it.
    EXPECT_EQ(r.Phase_Forward.size(), 3 * 4 * 20);
    EXPECT_EQ(r.Level_Reflection.ubound(3), 20);
    EXPECT_EQ(r.Legendre_Function.ubound(1), 4);
}

TEST(RtvRecord, DestroyReturnsToTheDefaults)
{
    RTV r;
    rtv_create(r, 5, 6, 30);
    scribble(r);
    rtv_destroy(r);
    EXPECT_FALSE(rtv_associated(r));
    // Destroy resets the scribbled fixed members as well as freeing the arrays.
    expect_defaults(r);
    rtv_destroy(r);  // a second destroy is harmless
    expect_defaults(r);
}

}  // namespace

}  // namespace HESK_TEST_FILE
