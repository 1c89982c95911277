// An SSU transmittance coefficient set of the radiative-transfer model
// (ODSSU_Binary_IO::read_odssu_binary, path form): a header with the cell-pressure
// tables followed by one absorber-space or pressure-space body per cell pressure.
// The reader returns a status; a FAILURE is a refusal, a normal end.
#include "srt/ODSSU_Binary_IO.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("fuzz.TauCoeff.bin");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    ODSSU_Define::ODSSU rec;
    hesk_fuzz::run_reader([&] { static_cast<void>(ODSSU_Binary_IO::read_odssu_binary(path, rec)); });
    return 0;
}
