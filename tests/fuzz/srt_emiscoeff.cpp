// The infrared sea-surface emissivity table of the radiative-transfer model
// (EmisCoeff_Binary_IO::read_emiscoeff_binary, path form).
// The reader returns a status; a FAILURE is a refusal, a normal end.
#include "srt/EmisCoeff_Binary_IO.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("EmisCoeff.bin");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    EmisCoeff_Define::EmisCoeff rec;
    hesk_fuzz::run_reader([&] { static_cast<void>(EmisCoeff_Binary_IO::read_emiscoeff_binary(path, rec)); });
    return 0;
}
