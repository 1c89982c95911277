// The surface-type map of the radiative-transfer model's reflectance table
// (SRT_surface_ir_emissivity::read_topography and the emissivity lookup by position).
// A file shorter than the map is refused; a whole one may hold any byte in any cell.
#include "srt/SRT_surface_ir_emissivity.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("topography.bin.Big_Endian");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    hesk_fuzz::run_reader([&] {
        SRT_surface_ir_emissivity::Topography map;
        double e = 0.0;
        for (const double lat : {90.0, 0.0, -90.0})
            static_cast<void>(SRT_surface_ir_emissivity::surface_ir_emissivity_bylo(map, 10.0, e, lat, 10.0, path));
    });
    return 0;
}
