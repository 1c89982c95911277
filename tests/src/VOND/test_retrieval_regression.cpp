// The ten regression functions, each on a case computed by hand from its formula,
// with the land/sea-mask rules and the validity tests. Every pixel is seen at 60
// degrees, so the secant term S = 1/cos - 1 is 1.
#include <gtest/gtest.h>

#include "test_retrieval_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace rst = VOND_RetrieveST;

namespace {

struct RegressionCase {
    const char* note;
    const char* method;
    int mask;
    float solza;
    float t6, t7, t8, t9;
    float sstb;
    float st;       // expected SST
    bool rejected;  // flag bit 4 added
};

constexpr float kMissing = -1.0e30f;

// Brightness temperatures in degrees Celsius plus 273.15 where the formula works in Celsius.
const RegressionCase kCases[] = {
    // 1, day column: c = 1 2 0.5 0.25 0.3 0.1 0.2 0.05 -> 3 + 0.75 T6 + 0.4 T8 + 0.25 T9
    {"1 sea day", "GOES-12", 1, 89.99f, 300, 0, 290, 280, 0, 414.0f, false},
    // night column at exactly 90: c = 10 1 0 0 0.5 0.5 0.2 0.1; T6 = 0 is not tested (c3 = 0)
    {"1 sea night", "GOES-12", 1, 90.0f, 0, 0, 290, 280, 0, 385.0f, false},
    {"1 sea cold 11um", "GOES-12", 1, 30.0f, 300, 0, 150, 280, 0, 0.0f, true},
    {"1 land no test", "GOES-12", 0, 30.0f, 300, 0, 150, 280, 0, 358.0f, false},
    {"1 no mask", "GOES-12", 127, 30.0f, 300, 0, 290, 280, 0, 0.0f, true},
    // 2, day: t8 = 20, t9 = 18, sb = 10: 20 x 1.01 + (0.6 + 0.2) x 2 + 0.6 = 22.4
    {"2 sea day", "MSG_NLS", 1, 30.0f, 0, 0, 293.15f, 291.15f, 283.15f, 295.55f, false},
    // night: 20 x 0.9 + 1 x 2 = 20
    {"2 sea night", "MSG_NLS", 1, 120.0f, 0, 0, 293.15f, 291.15f, 283.15f, 293.15f, false},
    {"2 no mask", "MSG_NLS", 127, 30.0f, 0, 0, 293.15f, 291.15f, 283.15f, kMissing, false},
    // 3, day: 30 x 0.3 + 10 x 0.4 + 20 x 1.0 + 18 x (-0.25) + 6 = 34.5
    {"3 sea day", "MSG_AEROSOL", 1, 30.0f, 303.15f, 283.15f, 293.15f, 291.15f, 0, 307.65f, false},
    {"3 land as sea", "MSG_AEROSOL", 0, 30.0f, 303.15f, 283.15f, 293.15f, 291.15f, 0, 307.65f, false},
    {"3 sea night", "MSG_AEROSOL", 1, 95.0f, 303.15f, 283.15f, 293.15f, 291.15f, 0, 303.15f, false},
    {"3 no mask", "MSG_AEROSOL", 127, 30.0f, 303.15f, 283.15f, 293.15f, 291.15f, 0, kMissing, false},
    // A: c2 T9 + c1 + c3 T8 + c4 T6 with c2..c4 = 0.5 0.25 0.125 -> 250 + c1
    {"4 sea", "ATSR", 1, 30.0f, 300, 0, 290, 280, 0, 251.0f, false},
    {"4 night", "ATSR", 1, 120.0f, 300, 0, 290, 280, 0, 251.0f, false},
    {"4 no mask", "ATSR", 127, 30.0f, 300, 0, 290, 280, 0, 0.0f, false},
    {"5 sea", "ATSR2_NADIR_2C", 1, 30.0f, 300, 0, 290, 280, 0, 252.0f, false},
    {"6 sea night", "ATSR2_NADIR_3C", 1, 120.0f, 300, 0, 290, 280, 0, 253.0f, false},
    {"6 land day: column 2 gives T9", "ATSR2_NADIR_3C", 0, 30.0f, 300, 0, 290, 280, 0, 280.0f, false},
    // F: c5 T9 + c1 + c6 T8 + c7 T6 (rows 2 to 4 hold 99 and are not used)
    {"7 sea", "ATSR2_FWARD_2C", 1, 30.0f, 300, 0, 290, 280, 0, 251.0f, false},
    {"8 land", "ATSR2_FWARD_3C", 0, 30.0f, 300, 0, 290, 280, 0, 254.0f, false},
    {"9 sea", "AATSR", 1, 30.0f, 300, 0, 290, 280, 0, 255.0f, false},
    // 10, column 2 = 1 0.9 0.1 2 0.5 3. Day: 261 + 1 + 0.1 x 291 x 2 + 2 x 2 + 0.5; T6 not tested
    {"10 sea day", "NLSST_A", 1, 30.0f, 100, 0, 290, 288, 291, 324.7f, false},
    {"10 sea night, no 3.x", "NLSST_A", 1, 90.0f, 100, 0, 290, 288, 291, 0.0f, true},
    // night: 0.9 x 295 + 1 + 0.1 x 295 + 2 x 2 + 0.5 x 2 + 3
    {"10 sea night", "NLSST_A", 1, 90.0f, 295, 0, 290, 288, 291, 304.0f, false},
    {"10 sea day, cold 12um", "NLSST_A", 1, 30.0f, 295, 0, 290, 150, 291, 0.0f, true},
    {"10 land", "NLSST_A", 0, 30.0f, 295, 0, 290, 288, 291, 0.0f, true},
    {"10 no mask", "NLSST_A", 127, 30.0f, 295, 0, 290, 288, 291, 0.0f, true},
};

class RegressionRetrieval : public vond_test::ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        write_text("SST_REG_COEFF.ASC", vond_test::kCoeffFile);
    }
};

TEST_F(RegressionRetrieval, FormulasAndMaskRules)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.note);
        vond_test::init_regression(retrieval_, dir_.string(), c.method);
        auto pixel = vond_test::make_pixel();
        pixel.SurfaceType = c.mask;
        pixel.SolZA = c.solza;
        pixel.Obs(6) = c.t6;
        pixel.Obs(7) = c.t7;
        pixel.Obs(8) = c.t8;
        pixel.Obs(9) = c.t9;
        pixel.SSTb = c.sstb;
        pixel.ST = 77.0f;
        rst::st_retrieval_func(retrieval_, pixel, 0, true);
        if (c.st == kMissing)
            EXPECT_EQ(pixel.ST, kMissing);
        else
            EXPECT_NEAR(pixel.ST, c.st, 2e-3f);
        EXPECT_EQ(pixel.Flags, c.rejected ? 6 : 2);
    }
}

TEST_F(RegressionRetrieval, LandSurfaceTemperatureFormula)
{
    // Function 2 over land ignores the table: m = 0.5, e = 0.985, d = 0.01, w = 3,
    // x = 2: 20 + 5.7 + 1.056 + 0.735 - 0.072 - 1.32 + 0.39 - 0.6 = 25.889 C.
    vond_test::init_regression(retrieval_, dir_.string(), "MSG_NLS");
    auto pixel = vond_test::make_pixel();
    pixel.SurfaceType = 0;
    pixel.Obs(8) = 293.15f;
    pixel.Obs(9) = 291.15f;
    pixel.Emissivity(8) = 0.99f;
    pixel.Emissivity(9) = 0.98f;
    pixel.TCWVb = 30.0f;
    rst::st_retrieval_func(retrieval_, pixel, 0, true);
    EXPECT_NEAR(pixel.ST, 299.039f, 2e-3f);
    EXPECT_EQ(pixel.Flags, 2);
}

TEST_F(RegressionRetrieval, MissingNightColumnIsReportedNotRead)
{
    // A one-column table for function 1 cannot serve a night pixel.
    write_text("SST_REG_COEFF.ASC", "MSG2\n8\n1\n1 2 0.5 0.25 0.3 0.1 0.2 0.05\n");
    vond_test::init_regression(retrieval_, dir_.string(), "MSG2");
    auto pixel = vond_test::make_pixel();
    pixel.Obs(6) = 300.0f;
    pixel.Obs(8) = 290.0f;
    pixel.Obs(9) = 280.0f;
    rst::st_retrieval_func(retrieval_, pixel, 0, true);
    EXPECT_NEAR(pixel.ST, 414.0f, 2e-3f);
    pixel.SolZA = 100.0f;
    EXPECT_EQ(vond_test::stop_status([&] { rst::st_retrieval_func(retrieval_, pixel, 0, true); }), hesk::kExitCritical);
    EXPECT_NE(log().find("has no column 2"), std::string::npos) << log();
}

}  // namespace

}  // namespace HESK_TEST_FILE
