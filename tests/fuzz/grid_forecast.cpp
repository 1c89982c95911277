// The forecast and surface GRID files of a forecast model, read as the run reads them
// (VOND_LoadAuxData::imago_load_aux_data, 18 levels, a forecast grid of 2 lines x 3
// elements, grid geometry from a 2 x 2 image): the input is both "GRID1000" and
// "GRID1001", so one file can carry the level grids and, at grid numbers 1 to 8, the
// surface grids. The ozone table and the model land mask are written by the target.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "VOND/VOND_LoadAuxData.hpp"
#include "fuzz_support.hpp"
#include "imago/ImProcess.hpp"

namespace {

std::string ozone_table()
{
    std::ostringstream t;
    t << "h\nh\nh\n";
    for (int b = 1; b <= 18; ++b) {
        t << "b\nb\nb\n";
        for (int k = 1; k <= 91; ++k) t << (k == 1 ? 0.005 : 10.0 * (k - 1)) << " 0 1 1 1 1 1 1 1 1 1 1 1 1\n";
    }
    return t.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string ozone = ozone_table();
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("GRID1000"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("GRID1001"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("Orvane_PP_extended_table.txt"), ozone);
    hesk_fuzz::write_file(dir.file("MODEL_LANDSEA.DAT"), std::string(6, '\0'));
    ImProcess::reset_process_state();

    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::ImageData image;
    HeskGlobals::AuxData aux;
    VOND_LoadAuxData::AuxLoadState state;
    aux.DataPath = dir.slash();
    auto& m = aux.Model;
    m.FCMDataDir = dir.slash();
    m.FCMDataFile = "GRID1000";
    m.LandMask_File = "MODEL_LANDSEA.DAT";
    m.Grid.LatLon_Grid = true;
    m.Grid.NRows = 2;
    m.Grid.NCols = 3;
    m.Grid.NLevels = 18;
    m.Grid.Lat0 = -10.0f;
    m.Grid.DLat = 10.0f;
    m.Grid.Lon0 = 100.0f;
    m.Grid.DLon = 10.0f;
    image.Format = "BINARY";
    image.Npts.line = 2;
    image.Npts.elem = 2;
    for (auto* a : {&image.Lat, &image.Lon, &image.SatZA, &image.SolZA}) a->allocate(2, 2);
    image.Lat.fill(-5.0f);
    image.Lon.fill(105.0f);
    image.SatZA.fill(20.0f);
    image.SolZA.fill(60.0f);
    image.Image_Time.month = 1;
    sat.Platform_ID = 1;

    hesk_fuzz::run_reader([&] { VOND_LoadAuxData::imago_load_aux_data(sat, image, aux, state); });
    ImProcess::reset_process_state();
    return 0;
}
