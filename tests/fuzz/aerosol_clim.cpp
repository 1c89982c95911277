// The aerosol climatology as the auxiliary-data sequence reads it
// (VOND_LoadAuxData::get_aerosol_from_clim) for a January image, onto a forecast grid of
// 3 x 2 points and 4 pressure levels.
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("aero_1.9x2.5_L26_1990-1999.nc"), hesk_fuzz::as_text(data, size));

    HeskGlobals::ForecastModelData model;
    auto& g = model.Grid;
    g.LatLon_Grid = true;
    g.NCols = 3;
    g.NRows = 2;
    g.NLevels = 4;
    g.Lon0 = -5.0f;
    g.DLon = 5.0f;
    g.Lat0 = -89.0f;
    g.DLat = 2.0f;
    model.Atm(2).allocate(3, 2, 4);
    const float levels[4] = {100.0f, 300.0f, 700.0f, 1000.0f};
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i)
            for (int l = 1; l <= 4; ++l) model.Atm(2)(i, j, l) = levels[l - 1];
    HeskGlobals::DateTime january;
    january.year = 2010;
    january.month = 1;
    january.day = 15;

    hesk_fuzz::run_reader([&] { VOND_LoadAuxData::get_aerosol_from_clim(dir.path().string(), january, model); });
    return 0;
}
