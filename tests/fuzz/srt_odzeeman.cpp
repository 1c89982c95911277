// A Zeeman coefficient set of the radiative-transfer model as the Zeeman store loads it
// (ODZeeman_TauCoeff::load_taucoeff: the pressure-space reader, then the check of the
// Zeeman layout), released again. A FAILURE is a refusal, a normal end.
#include "srt/ODZeeman_TauCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("zfuzz.TauCoeff.bin"), hesk_fuzz::as_text(data, size));
    SRT_CoeffStore::SRT_Coefficients coeffs;
    const std::string names[1] = {"zfuzz.TauCoeff.bin"};
    hesk_fuzz::run_reader([&] {
        static_cast<void>(ODZeeman_TauCoeff::load_taucoeff(coeffs, names, dir.file(""), {.Quiet = 1}));
        static_cast<void>(ODZeeman_TauCoeff::destroy_taucoeff(coeffs));
    });
    return 0;
}
