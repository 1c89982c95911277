// The aerosol optical-property table of the radiative-transfer model
// (AerosolCoeff_Binary_IO::aerosolcoeff_binary_readfile).
// The reader returns a status; a FAILURE is a refusal, a normal end.
#include "srt/AerosolCoeff_Binary_IO.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("AerosolCoeff.bin");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    AerosolCoeff_Define::AerosolCoeff rec;
    hesk_fuzz::run_reader([&] { static_cast<void>(AerosolCoeff_Binary_IO::aerosolcoeff_binary_readfile(path, rec)); });
    return 0;
}
