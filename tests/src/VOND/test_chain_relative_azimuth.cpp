// The relative azimuth in the pixel loop. The loop works it out only for a pixel whose
// visible radiative-transfer model or 3.x um solar correction reads it; these readers
// must see exactly what navigate gives. Each run without a relative-azimuth array is held
// bit for bit against the same run with an array holding navigate's value at every
// pixel (which the loop reads instead of working the angle out), and against a run with
// other angles, to show that the reader's results depend on the angle at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HeskMod_Misc/HeskNavigation.hpp"
#include "src/HeskMod_RTM/visrtm_fixture.hpp"
#include "test_chain_scene.hpp"

namespace HESK_TEST_FILE {

namespace {

template <typename T, int N>
bool same_bits(const hesk::Array<T, N>& a, const hesk::Array<T, N>& b)
{
    if (a.allocated() != b.allocated()) return false;
    if (!a.allocated()) return true;
    for (int d = 1; d <= N; ++d)
        if (a.size(d) != b.size(d)) return false;
    return std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(T)) == 0;
}

// What a run leaves that the relative azimuth can reach: the product and the 3.x um
// correction terms of the image.
struct Results {
    VOND_Product::ProductData prd;
    hesk::Array<float, 2> dbt_glint, dbt_atm, bt_mod;

    bool operator==(const Results& o) const
    {
        const auto& a = prd;
        const auto& b = o.prd;
        return same_bits(a.ST, b.ST) && same_bits(a.Flags, b.Flags) && same_bits(a.SSTb, b.SSTb) &&
               same_bits(a.TCWVb, b.TCWVb) && same_bits(a.PClr, b.PClr) && same_bits(a.PClrSpec, b.PClrSpec) &&
               same_bits(a.PClrText, b.PClrText) && same_bits(a.ClrPDFSpec, b.ClrPDFSpec) &&
               same_bits(a.CldPDFSpec, b.CldPDFSpec) && same_bits(a.BTb, b.BTb) && same_bits(a.dBTdSST, b.dBTdSST) &&
               same_bits(a.dBTdTCWV, b.dBTdTCWV) && same_bits(a.Bias_Correction, b.Bias_Correction) &&
               same_bits(dbt_glint, o.dbt_glint) && same_bits(dbt_atm, o.dbt_atm) && same_bits(bt_mod, o.bt_mod);
    }
};

enum class Angles { Computed, Navigated, Other };

class ChainRelativeAzimuth : public chain_test::ChainScene {
protected:
    // A run of the scene with the given readers of the relative azimuth, its image
    // without a relative-azimuth array (Computed) or with one holding navigate's values
    // (Navigated) or navigate's values turned by 70 degrees (Other).
    Results run_with(bool three_micron, bool visible, Angles angles)
    {
        reset_modules();
        build(3, 4);
        sat.Name = "MSG";
        if (three_micron) {
            // Regression function 1 with the 3.x um channel: the day-time solar correction runs.
            retrieval = VOND_RetrieveST::Retrieval{};
            use_regression(1, {2.0f, 0.0f, 0.2f, 0.01f, 0.4f, 0.0f, 0.4f, 0.0f});
        }
        if (visible) visible_model(visrtm_test::coefficient_text());
        // Navigate's relative azimuth at every pixel, from the image without the array.
        img.RelAz.deallocate();
        hesk::Array<float, 2> navigated(img.Npts.elem, img.Npts.line);
        for (int l = 1; l <= img.Npts.line; ++l)
            for (int e = 1; e <= img.Npts.elem; ++e) {
                HeskPixel::PixelData px;
                px.Pos = {l, e};
                px.Offset = {img.Start.line - 1, img.Start.elem - 1};
                HeskNavigation::navigate(sat, img, px);
                navigated(e, l) = px.RelAz;
            }
        if (angles != Angles::Computed) {
            img.RelAz = navigated;
            if (angles == Angles::Other)
                for (int l = 1; l <= img.Npts.line; ++l)
                    for (int e = 1; e <= img.Npts.elem; ++e) img.RelAz(e, l) = navigated(e, l) + 70.0f;
        }
        run();
        return {prd, img.dBT_Glint, img.dBT_Atm, img.BT_MOD};
    }
};

}  // namespace

TEST_F(ChainRelativeAzimuth, ReadersSeeNavigatesValueBitForBit)
{
    struct Case {
        const char* name;
        bool three_micron, visible;
    };
    for (const Case& c : {Case{"3.x um correction", true, false}, Case{"visible model", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        const Results computed = run_with(c.three_micron, c.visible, Angles::Computed);
        if (c.three_micron) {
            ASSERT_TRUE(img.Solar_Corrected);
        }
        EXPECT_TRUE(computed == run_with(c.three_micron, c.visible, Angles::Navigated));
        EXPECT_FALSE(computed == run_with(c.three_micron, c.visible, Angles::Other))
            << "the reader's results do not depend on the relative azimuth";
    }
}

}  // namespace HESK_TEST_FILE
