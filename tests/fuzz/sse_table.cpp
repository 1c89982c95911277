// The sea-surface emissivity table of a satellite (the whole input), read as its loader
// reads it (HeskSSEModel::initialize_sse_model for MSG 2, "sse_msg_2_seviri.dat"), then
// looked up for a profile when it loaded.
#include "HeskMod_Emissivity/HeskSSEModel.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("sse_msg_2_seviri.dat"), hesk_fuzz::as_text(data, size));
    HeskGlobals::SatelliteInfo sat;
    sat.Platform_ID = 12;
    sat.Number = 2;
    sat.Sensor_ID = 21;
    HeskSSEModel::SseCoef table;
    hesk_fuzz::run_reader([&] {
        if (HeskSSEModel::initialize_sse_model(table, sat, dir.slash()) != 0) return;
        HeskGlobals::NwpProfile p;
        p.sat_zenith = 40.0f;
        p.wind_speed = 7.0f;
        p.surface_temp = 290.0f;
        p.sse_input = 0.5f;
        HeskSSEModel::get_profile_sse(table, p);
    });
    return 0;
}
