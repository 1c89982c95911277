// A density table in text form: "DEFAULT_PDF_LUT_SD.ASC", loaded as the run loads the
// spectral day table of a satellite family without header files (7)
// (HeskPDFLoaders::load_pdf_lut, kind 0, class 0). The satellite's channels 1 to 10
// have map indices 3, 4, 5, 6, 7, 10, 11, 12, 8, 9.
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "fuzz_support.hpp"
#include "pdf_satellite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("DEFAULT_PDF_LUT_SD.ASC"), hesk_fuzz::as_text(data, size));
    HeskGlobals::SatelliteInfo sat;
    HeskGlobals::AuxData aux;
    hesk_fuzz::pdf_satellite(7, dir.slash(), sat, aux);
    hesk_fuzz::run_reader([&] { HeskPDFLoaders::load_pdf_lut(sat, aux, 0, 0, aux.PDF(1)); });
    return 0;
}
