// The cloud prior files: "lat_cldprior_land.dat" (the input up to its first NUL byte)
// and "lat_cldprior_sea.dat" (the rest; without a NUL the sea file is the land file),
// read as the run reads them (VOND_LoadCldPrior::load_cld_prior).
#include "VOND/VOND_LoadCldPrior.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const auto parts = hesk_fuzz::split_at_nul(hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("lat_cldprior_land.dat"), parts.first);
    hesk_fuzz::write_file(dir.file("lat_cldprior_sea.dat"), parts.second.value_or(parts.first));
    HeskGlobals::AuxData aux;
    aux.DataPath = dir.slash();
    hesk_fuzz::run_reader([&] { VOND_LoadCldPrior::load_cld_prior(aux); });
    return 0;
}
