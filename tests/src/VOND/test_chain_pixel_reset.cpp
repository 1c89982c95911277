// The first pass resets the pixel record's channel lists only at the slots the run can
// write; the reset stops the run when it finds a value in any other slot at the start of
// a line. Runs over three lines with different channel sets, each of which does the work
// that writes the slots of its kind, must end without that stop.
#include <gtest/gtest.h>

#include "src/HeskMod_RTM/visrtm_fixture.hpp"
#include "test_chain_scene.hpp"

namespace HESK_TEST_FILE {

using chain_test::ChainScene;

TEST_F(ChainScene, RunsWriteOnlyTheRecordSlotsTheirResetClears)
{
    struct Case {
        const char* name;
        bool three_micron, visible_model, visible_channel, land;
    };
    const Case cases[] = {
        {"infrared channels", false, false, false, false},
        {"3.x um solar correction", true, false, false, false},
        {"visible model", false, true, false, false},
        {"visible image channel", false, false, true, false},
        {"land with its emissivities", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_modules();
        build(3, 4);
        sat.Name = "MSG";
        if (c.three_micron) {
            // Regression function 1 with the 3.x um channel: the day-time solar correction runs.
            retrieval = VOND_RetrieveST::Retrieval{};
            use_regression(1, {2.0f, 0.0f, 0.2f, 0.01f, 0.4f, 0.0f, 0.4f, 0.0f});
        }
        if (c.visible_model) visible_model(visrtm_test::coefficient_text());
        if (c.visible_channel) {
            // A fourth image channel, the 0.6 um reflectance.
            img.NChan = 4;
            img.ChanID(4) = 4;
            img.ChanMap(4) = HeskGlobals::kMapVis006;
            img.NEdT(4) = 0.02f;
            img.Chan_Data(HeskGlobals::kMapVis006).allocate(img.Npts.elem, img.Npts.line);
            img.Chan_Data(HeskGlobals::kMapVis006).fill(0.2f);
        }
        if (c.land) {
            img.LandSeaMask.fill(0);
            img.Land_Cover.allocate(img.Npts.elem, img.Npts.line);
            img.Land_Cover.fill(5);
        }
        EXPECT_NO_THROW(run());
        EXPECT_EQ(img.Solar_Corrected, c.three_micron);
        EXPECT_GT(prd.ST(2, 3), 0.0f) << "a pixel of the last line was retrieved";
    }
}

}  // namespace HESK_TEST_FILE
