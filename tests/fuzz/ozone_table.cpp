// The ozone climatology table "Orvane_PP_extended_table.txt" (the whole input), read as
// the run reads it (VOND_OzoneClimatology::get_ozone_climatology) for a forecast grid of
// two columns and three levels.
#include "VOND/VOND_OzoneClimatology.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("Orvane_PP_extended_table.txt"), hesk_fuzz::as_text(data, size));
    HeskGlobals::AuxData aux;
    aux.DataPath = dir.slash();
    auto& fcm = aux.Model;
    fcm.Grid.NCols = 2;
    fcm.Grid.NRows = 1;
    fcm.Grid.NLevels = 3;
    fcm.Lat.allocate(2, 1);
    fcm.Lat(1, 1) = -45.0f;
    fcm.Lat(2, 1) = 90.0f;
    const float p[3] = {0.005f, 100.0f, 1000.0f}, t[3] = {220.0f, 230.0f, 290.0f}, rh[3] = {0.0f, 20.0f, 80.0f};
    for (int code : {2, 3, 4}) fcm.Atm(code).allocate(2, 1, 3);
    for (int x = 1; x <= 2; ++x) {
        for (int k = 1; k <= 3; ++k) {
            fcm.Atm(2)(x, 1, k) = p[k - 1];
            fcm.Atm(3)(x, 1, k) = t[k - 1];
            fcm.Atm(4)(x, 1, k) = rh[k - 1];
        }
    }
    VOND_OzoneClimatology::OzoneTop top;
    hesk_fuzz::run_reader([&] { VOND_OzoneClimatology::get_ozone_climatology(7, aux, top); });
    return 0;
}
