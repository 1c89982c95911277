// Shared helpers of the retrieval and product tests: a temporary directory per test,
// capture of what the run writes to standard output (the log), and small records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "hesk_test_support.hpp"

namespace vond_test {

namespace fs = std::filesystem;
using hesk_test::at;
using hesk_test::stop_status;

// Every test gets an empty directory of its own, the log captured, a fresh retrieval
// record and a product output of its own, whose netCDF file, when still open at the
// end, is abandoned as a stopped run would.
class ModuleTest : public hesk_test::DirLogTest {
protected:
    void TearDown() override
    {
        VOND_Product::abandon_output_file(out_);
        hesk_test::DirLogTest::TearDown();
    }

    VOND_Product::ProductOutput out_;

    std::vector<std::uint8_t> read_bytes(const std::string& name) const { return hesk_test::read_bytes(dir_ / name); }

    VOND_RetrieveST::Retrieval retrieval_;  // the run's retrieval record
};

// An image of ne x nl pixels with the given map indices as its channels. Every array
// holds a value that tells it apart: base + element + 10 x line (+ 100 x channel).
inline HeskGlobals::ImageData make_image(int ne, int nl, const std::vector<int>& maps, bool solar = true)
{
    HeskGlobals::ImageData img;
    img.Format = "RAW";
    img.File = "image.raw";
    img.Npts.elem = ne;
    img.Npts.line = nl;
    img.Start.elem = 1;
    img.Start.line = 1;
    img.NChan = static_cast<int>(maps.size());
    for (int k = 1; k <= img.NChan; ++k) img.ChanMap(k) = maps[static_cast<std::size_t>(k - 1)];
    auto fill = [&](hesk::Array<float, 2>& a, float base) {
        a.allocate(ne, nl);
        for (int l = 1; l <= nl; ++l)
            for (int e = 1; e <= ne; ++e) a(e, l) = base + static_cast<float>(e) + 10.0f * static_cast<float>(l);
    };
    for (int m : maps) fill(img.Chan_Data(m), 200.0f + static_cast<float>(m) * 5.0f);
    fill(img.Lat, 1000.0f);
    fill(img.Lon, 2000.0f);
    fill(img.SatZA, 3000.0f);
    fill(img.SolZA, 4000.0f);
    img.LandSeaMask.allocate(ne, nl);
    img.CloudMask.allocate(ne, nl);
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) {
            img.LandSeaMask(e, l) = static_cast<std::int8_t>(e + 2 * l);
            img.CloudMask(e, l) = static_cast<std::int16_t>(-(e + 100 * l));
        }
    if (solar) {
        fill(img.BT_MOD, 5000.0f);
        fill(img.dBT_Atm, 6000.0f);
        fill(img.dBT_Glint, 7000.0f);
        img.Solar_Corrected = true;
    }
    return img;
}

// A product record sized like the image, each array with its own values.
inline VOND_Product::ProductData make_product(const HeskGlobals::ImageData& img)
{
    VOND_Product::ProductData prd;
    prd.NElems = img.Npts.elem;
    prd.NLines = img.Npts.line;
    EXPECT_EQ(VOND_Product::allocate_product(prd, img.NChan), 0);
    const int ne = img.Npts.elem, nl = img.Npts.line, nc = img.NChan;
    auto fill = [&](hesk::Array<float, 2>& a, float base) {
        for (int l = 1; l <= nl; ++l)
            for (int e = 1; e <= ne; ++e) a(e, l) = base + static_cast<float>(e) + 10.0f * static_cast<float>(l);
    };
    auto fill3 = [&](hesk::Array<float, 3>& a, float base) {
        for (int k = 1; k <= nc; ++k)
            for (int l = 1; l <= nl; ++l)
                for (int e = 1; e <= ne; ++e)
                    a(e, l, k) = base + static_cast<float>(e) + 10.0f * static_cast<float>(l) +
                                 100.0f * static_cast<float>(k);
    };
    fill(prd.ST, 10000.0f);
    fill(prd.SSTb, 11000.0f);
    fill(prd.TCWVb, 12000.0f);
    fill(prd.two_m_temp, 13000.0f);
    fill(prd.Wind_Speed, 14000.0f);
    fill(prd.PClr, 15000.0f);
    fill(prd.PClrSpec, 16000.0f);
    fill(prd.PClrText, 17000.0f);
    fill(prd.ClrPDFSpec, 18000.0f);
    fill(prd.ClrPDFText, 19000.0f);
    fill(prd.CldPDFSpec, 20000.0f);
    fill(prd.CldPDFText, 21000.0f);
    fill(prd.MTLS_Quality, 22000.0f);
    fill3(prd.BTb, 30000.0f);
    fill3(prd.dBTdSST, 31000.0f);
    fill3(prd.dBTdTCWV, 32000.0f);
    fill3(prd.OpticalDepths, 33000.0f);
    fill3(prd.Bias_Correction, 34000.0f);
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) prd.Flags(e, l) = static_cast<std::int16_t>(e + 50 * l);
    return prd;
}

// The value make_image / make_product put at (e, l[, k]) of an array with that base.
inline float val(float base, int e, int l, int k = 0)
{
    return base + static_cast<float>(e) + 10.0f * static_cast<float>(l) + (k ? 100.0f * static_cast<float>(k) : 0.0f);
}

}  // namespace vond_test
