// An ODPS transmittance coefficient set of the radiative-transfer model
// (ODPS_Binary_IO::read_odps_binary, path form).
// The reader returns a status; a FAILURE is a refusal, a normal end.
#include "srt/ODPS_Binary_IO.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("fuzz.TauCoeff.bin");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    ODPS_Define::ODPS rec;
    hesk_fuzz::run_reader([&] { static_cast<void>(ODPS_Binary_IO::read_odps_binary(path, rec)); });
    return 0;
}
