// An input area "AREA0060" (the whole input) turned into the AREA product and the L2P
// files as the run writes them (VOND_Product::output_imago, then output_l2p) for a
// segment of 2 x 2 pixels with channels of map indices 6 and 8: the directory's sizes
// and offsets, its navigation block and its length decide what is made.
#include <cstdlib>
#include <filesystem>

#include "VOND/VOND_Product.hpp"
#include "fuzz_support.hpp"
#include "imago/ImProcess.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("AREA0060"), hesk_fuzz::as_text(data, size));
    std::filesystem::create_directory(dir.path() / "netcdf_input");
    ImProcess::reset_process_state();
    ::setenv("L2P_DIR", dir.path().c_str(), 1);

    HeskGlobals::ImageData img;
    img.Format = "IMAGO";
    img.Dir = dir.slash();
    img.File = "AREA0060";
    img.Npts.elem = 2;
    img.Npts.line = 2;
    img.NChan = 2;
    img.ChanMap(1) = 6;
    img.ChanMap(2) = 8;
    for (auto* a : {&img.Lat, &img.Lon, &img.SatZA, &img.SolZA}) a->allocate(2, 2);
    VOND_Product::ProductData prd;
    prd.OutputFile = "AREA0060";
    prd.NElems = 2;
    prd.NLines = 2;
    if (VOND_Product::allocate_product(prd, img.NChan) != 0) return 0;
    VOND_Product::resetproduct(prd, img);  // the arrays' start values, as before the pixel loop
    VOND_Product::L2PData l2p;
    hesk_fuzz::run_reader([&] {
        VOND_Product::output_imago(prd, img, &l2p, 1000000000);
        VOND_Product::output_l2p(prd, img, l2p);
    });
    return 0;
}
