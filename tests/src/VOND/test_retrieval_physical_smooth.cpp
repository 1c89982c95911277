// Smoothing of the retrieved SST field after the pixel loop: the clear-sky-weighted mean
// of SST minus the 10.x um brightness temperature over three elements by four lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/HeskLogLine.hpp"
#include "test_retrieval_physical_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace rst = VOND_RetrieveST;

namespace {

class FieldSmoothing : public vond_test::ModuleTest {
protected:
    void TearDown() override
    {
        rst::release_physical_matrices(retrieval_.work);
        ModuleTest::TearDown();
    }
    void init(const std::string& method)
    {
        vond_test::init_physical(retrieval_, dir_.string(), method, {1, 3, 4}, {4, 2, 3});
    }
};

// A segment of ne x nl pixels with a 10.x um channel, SSTs that differ from it by
// varying amounts, clear-sky probabilities from 0 to 1, and flags 0, 1 (kept) and
// 2, 4, 8, 128 (left out) spread over the field.
struct Field {
    HeskGlobals::ImageData img;
    VOND_Product::ProductData prd;
};

Field make_field(int ne, int nl)
{
    Field f;
    f.img = vond_test::make_image(ne, nl, {6, 8, 9}, false);
    f.prd = vond_test::make_product(f.img);
    const std::int16_t flags[] = {0, 1, 0, 4, 0, 0, 128, 1, 0, 2, 0, 8, 0};
    int n = 0;
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e, ++n) {
            f.img.Chan_Data(8)(e, l) = 285.0f + 0.25f * static_cast<float>(e) - 0.5f * static_cast<float>(l);
            f.prd.ST(e, l) = f.img.Chan_Data(8)(e, l) + 1.0f + 0.37f * static_cast<float>((n * 7) % 5);
            f.prd.PClr(e, l) = static_cast<float>((n * 3) % 11) / 10.0f;
            f.prd.Flags(e, l) = flags[n % 13];
        }
    return f;
}

// The smoothed field as described: for every usable pixel, over the usable pixels of
// elements i-1..i+1 and lines j-2..j+1 inside the segment, w = 0.01 / (1.01 - PClr),
// ST = sum(w (ST - T11)) / sum(w) + T11 at the pixel, in single precision.
hesk::Array<float, 2> expected_smooth(const Field& f)
{
    const int ne = f.img.Npts.elem, nl = f.img.Npts.line;
    const auto& st = f.prd.ST;
    const auto& t11 = f.img.Chan_Data(8);
    auto usable = [&](int i, int j) {
        const int fl = f.prd.Flags(i, j);
        return (fl & 2) == 0 && (fl & 4) == 0 && (fl & 8) == 0 && (fl & 128) == 0;
    };
    hesk::Array<float, 2> out(ne, nl);
    for (int j = 1; j <= nl; ++j)
        for (int i = 1; i <= ne; ++i) {
            out(i, j) = st(i, j);
            if (!usable(i, j)) continue;
            float W = 0.0f, A = 0.0f;
            for (int q = std::max(j - 2, 1); q <= std::min(j + 1, nl); ++q)
                for (int p = std::max(i - 1, 1); p <= std::min(i + 1, ne); ++p) {
                    if (!usable(p, q)) continue;
                    const float w = (1.0f / (1.01f - f.prd.PClr(p, q))) * 0.01f;
                    W = W + w;
                    A = A + (st(p, q) - t11(p, q)) * w;
                }
            if (W > 0.0f) out(i, j) = (1.0f / W) * A + t11(i, j);
        }
    return out;
}

TEST_F(FieldSmoothing, SmoothMethodSmoothsUsablePixelsFromTheOriginalField)
{
    const struct {
        int ne, nl;
    } shapes[] = {{5, 6}, {3, 1}, {1, 4}};  // edges of every kind, a one-line segment
    init("PHYSICAL-SMOOTH");
    ASSERT_TRUE(retrieval_.rtv.smooth_st);
    for (const auto& s : shapes) {
        SCOPED_TRACE(std::to_string(s.ne) + " x " + std::to_string(s.nl));
        Field f = make_field(s.ne, s.nl);
        const auto want = expected_smooth(f);
        const auto before = f.prd.ST;
        clear_log();
        rst::st_smooth(retrieval_.rtv, f.img, f.prd);
        // A progress line of its own: a leading blank, then the text.
        EXPECT_EQ(log(), hesk::log_line("     Smoothing ST field ") + "\n");
        int changed = 0;
        for (int j = 1; j <= s.nl; ++j)
            for (int i = 1; i <= s.ne; ++i) {
                EXPECT_EQ(f.prd.ST(i, j), want(i, j)) << i << "," << j;
                const int fl = f.prd.Flags(i, j);
                if ((fl & (2 | 4 | 8 | 128)) != 0) {
                    EXPECT_EQ(f.prd.ST(i, j), before(i, j)) << i << "," << j;
                }
                if (f.prd.ST(i, j) != before(i, j)) ++changed;
            }
        if (s.ne * s.nl > 3) {
            EXPECT_GT(changed, 0);
        }
    }
}

TEST_F(FieldSmoothing, IsolatedPixelKeepsItsValue)
{
    init("PHYSICAL-SMOOTH");
    Field f = make_field(3, 4);
    for (int l = 1; l <= 4; ++l)
        for (int e = 1; e <= 3; ++e) f.prd.Flags(e, l) = 4;
    f.prd.Flags(2, 3) = 1;
    const float st = f.prd.ST(2, 3);
    rst::st_smooth(retrieval_.rtv, f.img, f.prd);
    EXPECT_NEAR(f.prd.ST(2, 3), st, 1e-4f);
}

TEST_F(FieldSmoothing, WithoutSmoothTheFieldIsUntouched)
{
    init("PHYSICAL");
    ASSERT_FALSE(retrieval_.rtv.smooth_st);
    Field f = make_field(4, 4);
    const auto before = f.prd.ST;
    rst::st_smooth(retrieval_.rtv, f.img, f.prd);
    for (int l = 1; l <= 4; ++l)
        for (int e = 1; e <= 4; ++e) EXPECT_EQ(f.prd.ST(e, l), before(e, l));
    EXPECT_EQ(log().find("Smoothing"), std::string::npos);
}

TEST_F(FieldSmoothing, WithoutThe10umChannelTheFieldIsLeftWithAWarning)
{
    init("PHYSICAL-SMOOTH");
    Field f = make_field(4, 4);
    f.img.Chan_Data(8).deallocate();
    const auto before = f.prd.ST;
    rst::st_smooth(retrieval_.rtv, f.img, f.prd);
    for (int l = 1; l <= 4; ++l)
        for (int e = 1; e <= 4; ++e) EXPECT_EQ(f.prd.ST(e, l), before(e, l));
    EXPECT_NE(log().find("WARNING  : No 10.x um channel: the SST field is not smoothed"), std::string::npos) << log();
}

}  // namespace

}  // namespace HESK_TEST_FILE
