// The cloud optical-property table of the radiative-transfer model
// (CloudCoeff_Binary_IO::cloudcoeff_binary_readfile).
// The reader returns a status; a FAILURE is a refusal, a normal end.
#include "srt/CloudCoeff_Binary_IO.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("CloudCoeff.bin");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    CloudCoeff_Define::CloudCoeff rec;
    hesk_fuzz::run_reader([&] { static_cast<void>(CloudCoeff_Binary_IO::cloudcoeff_binary_readfile(path, rec)); });
    return 0;
}
