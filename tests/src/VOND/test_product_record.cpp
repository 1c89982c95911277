// The product record: set-up from the job, file-name rules, reset, per-pixel store
// and release.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "test_product_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace prod = VOND_Product;
using vond_test::stop_status;

namespace {

class ProductRecord : public vond_test::ModuleTest {
protected:
    HeskGlobals::JobDescriptor job(const std::string& format, const std::string& file) const
    {
        HeskGlobals::JobDescriptor j;
        j.OutputPath = dir_slash();
        j.OutFormat = format;
        j.ImgDataFile = file;
        return j;
    }
};

TEST_F(ProductRecord, Upcase)
{
    EXPECT_EQ(prod::upcase(""), "");
    EXPECT_EQ(prod::upcase("dump netcdf"), "DUMP NETCDF");
    EXPECT_EQ(prod::upcase("aZz09 ,/{}`\xE9"), "AZZ09 ,/{}`\xE9");
}

TEST_F(ProductRecord, FileNameRules)
{
    struct Case {
        const char* format;
        const char* img_format;
        const char* img_file;
        const char* output_file;
    };
    const Case cases[] = {
        {"", "RAW", "img.raw", "img.raw"},
        {"NOBIAS", "RAW", "img.raw", "img.raw"},
        {"12345678901234567890NETCDF", "RAW", "img.raw", "img.raw"},  // beyond the 20th character
        {"file", "RAW", "img.raw", "img.raw.dat"},
        {"DUMP", "IMAGO", "AREA0123", "AREA0134.dat"},
        {"dump", "IMAGO", "AREA9995", "AREA****.dat"},
        {"FILE", "IMAGO", "AREA", "AREA0011.dat"},      // blank area field reads as 0
        {"FILE", "IMAGO", "AREA-005", "AREA0006.dat"},
        {"FILE", "imago", "img.raw", "img.raw.dat"},    // the image's format word is compared as given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + std::string(" / ") + c.img_file);
        auto img = vond_test::make_image(3, 2, {8, 9});
        img.Format = c.img_format;
        img.File = c.img_file;
        prod::ProductData prd;
        prod::initialize_product(job(c.format, c.img_file), img, prd, out_);
        EXPECT_EQ(prd.OutputFile, c.output_file);
        EXPECT_EQ(entries(), 0u);  // no netCDF product
    }
}

// The format field keeps the first 20 characters of the job's format word: a form named
// after them is not written, and the log says what was not seen, naming the job file.
// A word of 20 characters or fewer is read whole without a warning.
TEST_F(ProductRecord, FormatPastItsTwentyCharactersIsCutAndSaidSo)
{
    auto img = vond_test::make_image(3, 2, {8, 9});
    //                     12345678901234567890
    auto j = job("netcdf_sst_products+dump", "img.raw");
    j.File = "./runs/a.job";
    prod::ProductData prd;
    prod::initialize_product(j, img, prd, out_);
    EXPECT_EQ(prd.OutputFormat, "NETCDF_SST_PRODUCTS+");
    EXPECT_EQ(prd.OutputFile, "img.raw.BAYES_PRD.nc");
    EXPECT_NE(log().find("WARNING  : Output format of job file ./runs/a.job: only its first 20 characters are "
                         "read; not seen: dump\n  ROUTINE - Initialize_Product\n"),
              std::string::npos)
        << log();
    prod::abandon_output_file(out_);

    clear_log();
    j.OutFormat = "netcdf_sst_products+";
    prod::initialize_product(j, img, prd, out_);
    EXPECT_EQ(log().find("only its first"), std::string::npos) << log();
    prod::abandon_output_file(out_);
    EXPECT_EQ(prod::release_product(prd), 0);
}

// Every letter and digit of the 20-character field that no occurrence of a form's word
// covers is named in a warning, each run of adjacent ones as a word; the field is read
// as before (a misspelt form is simply not written).
TEST_F(ProductRecord, CharactersThatNameNoFormAreSaidSo)
{
    const struct {
        const char* format;
        const char* unread;  // "" when no warning is due
    } cases[] = {
        {"NETCDF+DUMP", ""},
        {"netcdf,dump", ""},                   // upper-cased first; separators are no letters
        {"DUMPNETCDFREBIN=3", ""},
        {"NETCDFILE", ""},                     // NETCDF and FILE share the F
        {"REBIN=12+NOBIAS", ""},
        {"", ""},
        {"NETCFD", "NETCFD"},
        {"NETCDF+DUMB", "DUMB"},
        {"REBIN=8X", "X"},                     // the digits go with REBIN=, the X does not
        {"REBIN2", "2"},                       // digits without "=" belong to no form
        {"PROFILE", "PRO"},                    // FILE covers its own four letters only
        {"NETCDF_SST_PRODUCTS+", "SST PRODUCTS"},
        {"NETCDF+DUMP+FILE+REBIN", "REB"},     // the field ends after REB
        {"L2 P+NETCDF", "L2 P"},
    };
    auto img = vond_test::make_image(3, 2, {8, 9});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        clear_log();
        auto j = job(c.format, "img.raw");
        j.File = "./b.job";
        prod::ProductData prd;
        prod::initialize_product(j, img, prd, out_);
        const std::string warning = "WARNING  : Output format of job file ./b.job: these characters are part of no "
                                    "form and are not read: ";
        if (*c.unread == '\0') {
            EXPECT_EQ(log().find(warning), std::string::npos) << log();
        } else {
            EXPECT_NE(log().find(warning + c.unread + "\n  ROUTINE - Initialize_Product\n"), std::string::npos)
                << log();
        }
        prod::abandon_output_file(out_);
        EXPECT_EQ(prod::release_product(prd), 0);
    }
}

TEST_F(ProductRecord, SetUpFromJobAndImage)
{
    auto img = vond_test::make_image(3, 2, {8, 9});
    prod::ProductData prd;
    prd.FirstLine = 9;
    prod::initialize_product(job("dump netcdf rebin=3", "img.raw"), img, prd, out_);
    EXPECT_NE(log().find("    Initialise Product Structures"), std::string::npos);
    EXPECT_EQ(prd.OutputPath, dir_slash());
    EXPECT_EQ(prd.OutputFormat, "DUMP NETCDF REBIN=3");
    EXPECT_EQ(prd.OutputFile, "img.raw.BAYES_PRD.nc");  // NETCDF comes before DUMP
    EXPECT_EQ(prd.FirstLine, 0);
    EXPECT_EQ(prd.NElems, 3);
    EXPECT_EQ(prd.NLines, 2);
    EXPECT_EQ(prd.BTb.size(3), 2);
    EXPECT_EQ(prd.ST.size(1), 3);
    EXPECT_EQ(prd.Flags.size(2), 2);
    // The arrays are allocated unwritten; the reset before the pixel loop gives them
    // their start values.
    EXPECT_EQ(prod::resetproduct(prd, img), 0);
    EXPECT_EQ(prd.MTLS_Quality(3, 2), 1.0e30f);
    EXPECT_EQ(prd.Wind_Speed(1, 1), -1.0e30f);
    EXPECT_EQ(entries(), 1u);  // the netCDF product, still under its temporary name

    // A long image name is cut with its suffix to 100 characters.
    const std::string long_name(90, 'x');
    prod::initialize_product(job("NETCDF", long_name), img, prd, out_);
    EXPECT_EQ(prd.OutputFile, (long_name + ".BAYES_PRD.nc").substr(0, 100));

    // No channels: the per-channel arrays have no planes.
    auto none = vond_test::make_image(3, 2, {});
    prod::initialize_product(job("FILE", "img.raw"), none, prd, out_);
    EXPECT_TRUE(prd.BTb.allocated());
    EXPECT_EQ(prd.BTb.size(3), 0);
    EXPECT_EQ(prod::release_product(prd), 0);
    EXPECT_FALSE(prd.ST.allocated());
    EXPECT_FALSE(prd.Bias_Correction.allocated());
    EXPECT_EQ(prod::release_product(prd), 0);
}

TEST_F(ProductRecord, SetUpStops)
{
    auto img = vond_test::make_image(3, 2, {8});
    img.Format = "IMAGO";
    img.File = "AREAab12";
    prod::ProductData prd;
    EXPECT_EQ(stop_status([&] { prod::initialize_product(job("FILE", "AREAab12"), img, prd, out_); }),
              hesk::kExitCritical);
    EXPECT_NE(log().find(" AREAab12\n"), std::string::npos) << log();
    EXPECT_NE(log().find("CRITICAL : Cannot parse Area Number for AREA filename"), std::string::npos);

    // L2P without IMAGO and bad rebinning factors are refused before the image.
    for (const char* format : {"L2P", "netcdf l2p", "REBIN=0", "REBIN=x"}) {
        SCOPED_TRACE(format);
        clear_log();
        EXPECT_EQ(stop_status([&] { prod::initialize_product(job(format, "img.raw"), img, prd, out_); }),
                  hesk::kExitCritical);
        EXPECT_NE(log().find(" ROUTINE - Initialize_Product"), std::string::npos);
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(ProductRecord, ResetKeepsOrChangesTheShape)
{
    auto img = vond_test::make_image(3, 2, {8, 9});
    auto prd = vond_test::make_product(img);
    img.Start.line = 40;
    img.Start.elem = 7;
    EXPECT_EQ(prod::resetproduct(prd, img), 0);
    EXPECT_EQ(log().find("Resizing"), std::string::npos);
    EXPECT_EQ(prd.FirstLine, 40);
    EXPECT_EQ(prd.FirstElem, 7);
    for (int l = 1; l <= 2; ++l)
        for (int e = 1; e <= 3; ++e) {
            EXPECT_EQ(prd.Flags(e, l), 0);
            EXPECT_EQ(prd.ST(e, l), 0.0f);
            EXPECT_EQ(prd.PClr(e, l), 0.0f);
            EXPECT_EQ(prd.Wind_Speed(e, l), -1.0e30f);
            EXPECT_EQ(prd.MTLS_Quality(e, l), 1.0e30f);
            for (int k = 1; k <= 2; ++k) {
                EXPECT_EQ(prd.dBTdSST(e, l, k), -1.0e30f);
                EXPECT_EQ(prd.dBTdTCWV(e, l, k), -1.0e30f);
                EXPECT_EQ(prd.BTb(e, l, k), 0.0f);
                EXPECT_EQ(prd.OpticalDepths(e, l, k), 0.0f);
                EXPECT_EQ(prd.Bias_Correction(e, l, k), 0.0f);
            }
        }

    // An orbit fixes another size: every array follows, the start-up sizes stay.
    img.Npts.elem = 5;
    img.Npts.line = 4;
    prod::resetproduct(prd, img);
    EXPECT_NE(log().find(" Resizing Product arrays"), std::string::npos);
    EXPECT_EQ(prd.NElems, 3);
    EXPECT_EQ(prd.NLines, 2);
    for (auto* a : {&prd.ST, &prd.SSTb, &prd.Wind_Speed, &prd.PClrText, &prd.CldPDFText, &prd.MTLS_Quality}) {
        EXPECT_EQ(a->size(1), 5);
        EXPECT_EQ(a->size(2), 4);
    }
    EXPECT_EQ(prd.Flags.size(1), 5);
    EXPECT_EQ(prd.Bias_Correction.size(2), 4);
    EXPECT_EQ(prd.dBTdTCWV.size(3), 2);
    EXPECT_EQ(prd.Wind_Speed(5, 4), -1.0e30f);
}

// The store finds the pixel's place once and steps plane by plane: at every pixel of a
// segment of odd extents it must reach each array at that pixel's own element of each
// plane and leave every other element as it was, with and without the optional arrays
// and with one or two rows of H, for three channels (stored without a loop) and for
// fewer and more.
TEST_F(ProductRecord, StoreReachesOnlyThePixelsElements)
{
    using vond_test::val;
    struct Case {
        bool optical, surface;
        int hrows;
        int nc;
    };
    const Case cases[] = {{true, true, 2, 3},  {false, false, 2, 3}, {true, false, 1, 3},
                          {true, true, 2, 2},  {false, true, 2, 4},  {true, false, 1, 4}};
    const int ne = 5, nl = 3;
    const int maps[4] = {8, 6, 9, 7};
    for (const Case& c : cases)
        for (int pl = 1; pl <= nl; ++pl)
            for (int pe = 1; pe <= ne; ++pe) {
                SCOPED_TRACE(std::to_string(pe) + ", " + std::to_string(pl) + " optical " +
                             std::to_string(c.optical) + " surface " + std::to_string(c.surface) + " rows " +
                             std::to_string(c.hrows) + " channels " + std::to_string(c.nc));
                const int nc = c.nc;
                auto img = vond_test::make_image(ne, nl, std::vector<int>(maps, maps + nc));
                auto prd = vond_test::make_product(img);
                prd.keep_optical_depths = c.optical;
                prd.keep_surface_fields = c.surface;

                // Every stored value tells the field and the channel position it came from.
                HeskPixel::PixelData p;
                p.Pos = {pl, pe};
                p.Flags = 7;
                p.SSTb = 1.0f;
                p.TCWVb = 2.0f;
                p.two_m_temp = 3.0f;
                p.Wind_Speed = 4.0f;
                for (auto* v : {&p.Prob, &p.Prob_Spec, &p.Prob_Text, &p.PDF_Spec, &p.PDF_Text}) v->allocate(2);
                p.Prob(1) = 5.0;
                p.Prob_Spec(1) = 6.0;
                p.Prob_Text(1) = 7.0;
                p.PDF_Spec(1) = 8.0;
                p.PDF_Spec(2) = 9.0;
                p.PDF_Text(1) = 10.0;
                p.PDF_Text(2) = 11.0;
                p.NChan = nc;
                p.H.allocate(c.hrows, nc);
                for (int k = 1; k <= nc; ++k) {
                    const int m = maps[k - 1];
                    p.Chan(k) = m;
                    p.BTb_NoBias(m) = 100.0f + static_cast<float>(k);
                    p.Bias_Correction(m) = 200.0f + static_cast<float>(k);
                    p.OpticalDepth(m) = 300.0f + static_cast<float>(k);
                    p.H(1, k) = 400.0 + k;
                    if (c.hrows == 2) p.H(2, k) = 500.0 + k;
                }
                prod::storeproduct(p, prd);

                // Each array at the pixel: stored, plus the position for a per-channel one,
                // where written; everywhere else make_product's values.
                auto check = [&](const auto& a, float base, bool written, float stored, const char* name) {
                    SCOPED_TRACE(name);
                    constexpr bool per_channel = std::is_same_v<std::decay_t<decltype(a)>, hesk::Array<float, 3>>;
                    for (int k = 1; k <= (per_channel ? nc : 1); ++k)
                        for (int l = 1; l <= nl; ++l)
                            for (int e = 1; e <= ne; ++e) {
                                const bool here = written && e == pe && l == pl;
                                if constexpr (per_channel)
                                    EXPECT_EQ(a(e, l, k), here ? stored + static_cast<float>(k) : val(base, e, l, k));
                                else
                                    EXPECT_EQ(a(e, l), here ? stored : val(base, e, l));
                            }
                };
                for (int l = 1; l <= nl; ++l)
                    for (int e = 1; e <= ne; ++e)
                        EXPECT_EQ(prd.Flags(e, l), e == pe && l == pl ? 7 : e + 50 * l);
                check(prd.SSTb, 11000.0f, true, 1.0f, "SSTb");
                check(prd.TCWVb, 12000.0f, true, 2.0f, "TCWVb");
                check(prd.two_m_temp, 13000.0f, c.surface, 3.0f, "two_m_temp");
                check(prd.Wind_Speed, 14000.0f, c.surface, 4.0f, "Wind_Speed");
                check(prd.PClr, 15000.0f, true, 5.0f, "PClr");
                check(prd.PClrSpec, 16000.0f, true, 6.0f, "PClrSpec");
                check(prd.PClrText, 17000.0f, true, 7.0f, "PClrText");
                check(prd.ClrPDFSpec, 18000.0f, true, 8.0f, "ClrPDFSpec");
                check(prd.ClrPDFText, 19000.0f, true, 10.0f, "ClrPDFText");
                check(prd.CldPDFSpec, 20000.0f, true, 9.0f, "CldPDFSpec");
                check(prd.CldPDFText, 21000.0f, true, 11.0f, "CldPDFText");
                check(prd.ST, 10000.0f, false, 0.0f, "ST");
                check(prd.MTLS_Quality, 22000.0f, false, 0.0f, "MTLS_Quality");
                check(prd.BTb, 30000.0f, true, 100.0f, "BTb");
                check(prd.Bias_Correction, 34000.0f, true, 200.0f, "Bias_Correction");
                check(prd.OpticalDepths, 33000.0f, c.optical, 300.0f, "OpticalDepths");
                check(prd.dBTdSST, 31000.0f, true, 400.0f, "dBTdSST");
                check(prd.dBTdTCWV, 32000.0f, c.hrows == 2, 500.0f, "dBTdTCWV");
            }
}

TEST_F(ProductRecord, StoreCopiesOnePixel)
{
    auto img = vond_test::make_image(3, 2, {8, 6});
    auto prd = vond_test::make_product(img);
    prod::resetproduct(prd, img);

    HeskPixel::PixelData p;
    p.Pos.elem = 2;
    p.Pos.line = 1;
    p.Flags = 65536 + 128 + 32;
    p.SSTb = 290.5f;
    p.TCWVb = 25.0f;
    p.two_m_temp = 288.0f;
    p.Wind_Speed = 7.5f;
    p.NChan = 2;
    p.Chan(1) = 8;
    p.Chan(2) = 6;
    p.BTb_NoBias(8) = 285.0f;
    p.BTb_NoBias(6) = 295.0f;
    p.BTb(8) = 1.0f;  // the corrected value is not the product's
    p.OpticalDepth(8) = 0.25f;
    p.OpticalDepth(6) = 0.5f;
    p.Bias_Correction(8) = -0.3f;
    p.Bias_Correction(6) = 0.7f;
    p.H.allocate(2, 2);
    p.H(1, 1) = 0.8;
    p.H(2, 1) = -0.1;
    p.H(1, 2) = 0.9;
    p.H(2, 2) = -0.05;
    for (auto* v : {&p.Prob, &p.Prob_Spec, &p.Prob_Text, &p.PDF_Spec, &p.PDF_Text}) v->allocate(2);
    p.Prob(1) = 0.99999999;
    p.Prob_Spec(1) = 0.25;
    p.Prob_Text(1) = 0.75;
    p.PDF_Spec(1) = 1.5;
    p.PDF_Spec(2) = 2.5;
    p.PDF_Text(1) = 3.5;
    p.PDF_Text(2) = 4.5;

    prod::storeproduct(p, prd);
    EXPECT_EQ(prd.Flags(2, 1), 160);  // bits above the sixteenth dropped
    EXPECT_EQ(prd.SSTb(2, 1), 290.5f);
    EXPECT_EQ(prd.TCWVb(2, 1), 25.0f);
    EXPECT_EQ(prd.two_m_temp(2, 1), 288.0f);
    EXPECT_EQ(prd.Wind_Speed(2, 1), 7.5f);
    EXPECT_EQ(prd.PClr(2, 1), 1.0f);
    EXPECT_EQ(prd.PClrSpec(2, 1), 0.25f);
    EXPECT_EQ(prd.PClrText(2, 1), 0.75f);
    EXPECT_EQ(prd.ClrPDFSpec(2, 1), 1.5f);
    EXPECT_EQ(prd.CldPDFSpec(2, 1), 2.5f);
    EXPECT_EQ(prd.ClrPDFText(2, 1), 3.5f);
    EXPECT_EQ(prd.CldPDFText(2, 1), 4.5f);
    EXPECT_EQ(prd.dBTdSST(2, 1, 1), 0.8f);
    EXPECT_EQ(prd.dBTdTCWV(2, 1, 1), -0.1f);
    EXPECT_EQ(prd.dBTdSST(2, 1, 2), 0.9f);
    EXPECT_EQ(prd.dBTdTCWV(2, 1, 2), -0.05f);
    EXPECT_EQ(prd.BTb(2, 1, 1), 285.0f);  // position 1 is map index 8
    EXPECT_EQ(prd.BTb(2, 1, 2), 295.0f);
    EXPECT_EQ(prd.OpticalDepths(2, 1, 2), 0.5f);
    EXPECT_EQ(prd.Bias_Correction(2, 1, 1), -0.3f);
    EXPECT_EQ(prd.ST(2, 1), 0.0f);                 // written by the pixel loop, not here
    EXPECT_EQ(prd.MTLS_Quality(2, 1), 1.0e30f);
    EXPECT_EQ(prd.dBTdSST(1, 1, 1), -1.0e30f);     // the neighbours keep their reset values
    EXPECT_EQ(prd.Wind_Speed(3, 2), -1.0e30f);

    // Without rebinning in the output format the optical depths are neither kept nor
    // stored, and the reset does not take their absence for a change of shape.
    prod::initialize_product(job("FILE", "img.raw"), img, prd, out_);
    EXPECT_FALSE(prd.OpticalDepths.allocated());
    EXPECT_EQ(prod::resetproduct(prd, img), 0);
    EXPECT_EQ(log().find("Resizing"), std::string::npos);
    EXPECT_FALSE(prd.OpticalDepths.allocated());
    prod::storeproduct(p, prd);
    EXPECT_EQ(prd.BTb(2, 1, 2), 295.0f);
    EXPECT_EQ(prd.Bias_Correction(2, 1, 1), -0.3f);
    prod::initialize_product(job("FILE REBIN=2", "img.raw"), img, prd, out_);
    EXPECT_TRUE(prd.OpticalDepths.allocated());
    EXPECT_TRUE(prd.Wind_Speed.allocated());

    // Neither the DUMP file nor the netCDF product reads the 2 m temperature or the wind
    // speed: a format of those alone keeps, resets and stores neither.
    prod::initialize_product(job("DUMP", "img.raw"), img, prd, out_);
    EXPECT_FALSE(prd.two_m_temp.allocated());
    EXPECT_FALSE(prd.Wind_Speed.allocated());
    EXPECT_EQ(prod::resetproduct(prd, img), 0);
    EXPECT_EQ(log().find("Resizing"), std::string::npos);
    prod::storeproduct(p, prd);
    EXPECT_FALSE(prd.Wind_Speed.allocated());
    EXPECT_EQ(prd.SSTb(2, 1), 290.5f);
    EXPECT_EQ(prd.PClrSpec(2, 1), 0.25f);
    EXPECT_EQ(prod::release_product(prd), 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
