// The land-surface emissivity table "MSG_LSE_LUT.TXT" (the whole input), read as its
// loader reads it (HeskLSEModel::initialize_lse_model), then looked up for a profile of
// classes 1 and 2 when it loaded.
#include "HeskMod_Emissivity/HeskLSEModel.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("MSG_LSE_LUT.TXT"), hesk_fuzz::as_text(data, size));
    HeskLSEModel::LseLut lut;
    hesk_fuzz::run_reader([&] {
        if (HeskLSEModel::initialize_lse_model(lut, HeskGlobals::SatelliteInfo{}, dir.slash()) != 0) return;
        HeskGlobals::NwpProfile p;
        p.sat_zenith = 35.0f;
        for (std::int32_t c : {1, 2}) {
            p.land_class = c;
            HeskLSEModel::get_profile_lse(lut, p);
        }
    });
    return 0;
}
