/*
 * Checks that free_forecast_model releases the model's grids and field arrays but keeps the
 * registration count and code-to-slot indices, and that a second call on an already emptied model
 * still returns 0.
 */
#include <gtest/gtest.h>

#include "HeskMod_Initialize/HeskForecastModel.hpp"

namespace HESK_TEST_FILE {

using HeskGlobals::ForecastModelData;

TEST(FreeForecastModel, ReleasesGridsAndFieldsKeepsRegistry)
{
    ForecastModelData f;
    f.Lat.allocate(3, 2);
    f.RelAz.allocate(3, 2);
    f.Surface_Type.allocate(3, 2);
    f.NSrf = 1;
    f.Srf_Code(1) = 13;
    f.Srf_Index(13) = 1;
    f.Srf(13).allocate(3, 2);
    f.NAtm = 1;
    f.Atm_Index(31) = 1;
    f.Atm(31).allocate(4, 3, 2);

    EXPECT_EQ(HeskForecastModel::free_forecast_model(f), 0);
    EXPECT_FALSE(f.Lat.allocated());
    EXPECT_FALSE(f.RelAz.allocated());
    EXPECT_FALSE(f.Surface_Type.allocated());
    EXPECT_FALSE(f.Srf(13).allocated());
    EXPECT_FALSE(f.Atm(31).allocated());
    EXPECT_EQ(f.NSrf, 1);
    EXPECT_EQ(f.Srf_Index(13), 1);
    EXPECT_EQ(f.Atm_Index(31), 1);

    // Nothing present: nothing to do, still 0.
    EXPECT_EQ(HeskForecastModel::free_forecast_model(f), 0);
}

}  // namespace HESK_TEST_FILE
