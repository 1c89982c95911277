// A density table in netCDF form, loaded as the run loads it
// (HeskPDFLookup::load_pdf, variable "data").
#include "HeskMod_Bayesian/HeskPDFLookup.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string path = dir.file("table.nc");
    hesk_fuzz::write_file(path, hesk_fuzz::as_text(data, size));
    HeskGlobals::NcPdfTable table;
    hesk_fuzz::run_reader([&] {
        if (HeskPDFLookup::load_pdf(path, table) == 0) HeskPDFLookup::free_pdf(table);
    });
    return 0;
}
