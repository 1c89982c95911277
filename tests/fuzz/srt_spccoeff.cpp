// A spectral coefficient file of the radiative-transfer model, with its optional
// antenna-correction block (SpcCoeff_Binary_IO::read_spccoeff_binary, path form).
// The reader returns a status; a FAILURE is a refusal, a normal end.
#include "srt/SpcCoeff_Binary_IO.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("fuzz.SpcCoeff.bin");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    SpcCoeff_Define::SpcCoeff rec;
    hesk_fuzz::run_reader([&] { static_cast<void>(SpcCoeff_Binary_IO::read_spccoeff_binary(path, rec)); });
    return 0;
}
