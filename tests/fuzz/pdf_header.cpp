// A density table in header form: the header "MSG_SPEC_PDF_00771.HDR" (the input up to
// its first NUL byte) and the data file "d.dat" it may name (the rest; none without a
// NUL), loaded as the run loads the spectral day table of satellite family 12
// (HeskPDFLoaders::load_pdf_lut, kind 0, class 0). The satellite's channels 1 to 10
// have map indices 3, 4, 5, 6, 7, 10, 11, 12, 8, 9.
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "fuzz_support.hpp"
#include "pdf_satellite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const auto parts = hesk_fuzz::split_at_nul(hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("MSG_SPEC_PDF_00771.HDR"), parts.first);
    if (parts.second) hesk_fuzz::write_file(dir.file("d.dat"), *parts.second);
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::AuxData aux;
    hesk_fuzz::pdf_satellite(12, dir.slash(), sat, aux);
    hesk_fuzz::run_reader([&] { HeskPDFLoaders::load_pdf_lut(sat, aux, 0, 0, aux.PDF(1)); });
    return 0;
}
