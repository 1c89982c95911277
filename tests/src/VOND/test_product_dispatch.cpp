// The product writing dispatcher: format words, file names, the bias summary and the
// order in which the forms are written.
#include <gtest/gtest.h>

#include <string>

#include "test_product_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace prod = VOND_Product;
using vond_test::stop_status;

namespace {

class ProductDispatch : public vond_test::ModuleTest {
protected:
    // A record of 3 x 2 pixels whose product file name is <dir>/scene.
    void set_up(const std::string& format, const std::vector<int>& maps = {8, 9})
    {
        img_ = vond_test::make_image(3, 2, maps);
        prd_ = vond_test::make_product(img_);
        prd_.OutputPath = dir_slash();
        prd_.OutputFile = "scene";
        prd_.OutputFormat = format;
    }
    HeskGlobals::SatelliteInfo sat() const
    {
        HeskGlobals::SatelliteInfo s;
        s.Platform_ID = 4;
        s.Sensor_ID = 22;
        s.Number = 12;
        return s;
    }
    HeskGlobals::ImageData img_;
    prod::ProductData prd_;
};

TEST_F(ProductDispatch, FormatWordsChooseTheForms)
{
    struct Case {
        const char* format;
        bool netcdf, dump, standard, rebin;
        int factor;
    };
    const Case cases[] = {
        {"", false, false, true, false, 15},
        {"NOBIAS", false, false, true, false, 15},
        {"PROFILE", false, false, true, false, 15},  // holds FILE
        {"DUMP FILE", false, true, true, false, 15},
        {"DUMP", false, true, false, false, 15},
        {"NETCDF DUMP", true, true, false, false, 15},
        {"FILE REBIN=5", false, false, true, true, 5},
        {"REBIN", false, false, false, true, 15},
        {"REBINX", false, false, false, true, 15},
        {"REBIN=8X", false, false, false, true, 8},
        {"REBIN=007", false, false, false, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto f = prod::read_output_format(c.format);
        EXPECT_EQ(f.netcdf, c.netcdf);
        EXPECT_EQ(f.use_standard_dump, c.dump);
        EXPECT_EQ(f.standard, c.standard);
        EXPECT_EQ(f.dorebin, c.rebin);
        EXPECT_EQ(f.rebin, c.factor);
    }
    for (const char* bad : {"REBIN=", "REBIN=X", "REBIN= 5", "REBIN=99999999999"}) {
        SCOPED_TRACE(bad);
        clear_log();
        EXPECT_EQ(stop_status([&] { prod::read_output_format(bad); }), hesk::kExitCritical);
        EXPECT_NE(log().find("CRITICAL : Cannot get REBIN value from output format string"), std::string::npos);
        EXPECT_NE(log().find(" ROUTINE - Output_Product"), std::string::npos);
    }
    clear_log();
    EXPECT_EQ(stop_status([] { prod::read_output_format("REBIN=0"); }), hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : REBIN value in output format string must be at least 1"), std::string::npos);
}

// One form never destroys another: a later form on a taken name gets its format word
// after it. DUMP and FILE share the name, the standard file covering the DUMP content.
TEST_F(ProductDispatch, FormsShareAFileOnlyWhereTheLaterHoldsTheEarlier)
{
    prd_.OutputPath = "out/";
    prd_.OutputFile = "scene";
    auto names = [&](const char* format) { return prod::product_file_names(prd_, prod::read_output_format(format)); };
    EXPECT_EQ(names("").standard, "out/scene");
    EXPECT_EQ(names("DUMP FILE").dump, "out/scene");
    EXPECT_EQ(names("DUMP FILE").standard, "out/scene");
    EXPECT_EQ(names("NETCDF DUMP").netcdf, "out/scene");
    EXPECT_EQ(names("NETCDF DUMP").dump, "out/scene.DUMP");
    EXPECT_EQ(names("NETCDF DUMP FILE").dump, "out/scene.DUMP");
    EXPECT_EQ(names("NETCDF DUMP FILE").standard, "out/scene.FILE");
    EXPECT_EQ(names("NETCDF FILE").standard, "out/scene.FILE");
    EXPECT_EQ(names("DUMP REBIN").rebin, "out/scene.REBIN");
    EXPECT_EQ(names("DUMP FILE REBIN").rebin, "out/scene.REBIN");
    EXPECT_EQ(names("DUMP FILE REBIN").standard, "");  // REBIN never writes the standard file
    EXPECT_EQ(names("FILE REBIN").rebin, "out/scene");  // REBIN replaces the standard file
    prd_.OutputPath = "";
    EXPECT_EQ(prod::product_file_name(prd_), "scene");
}

TEST_F(ProductDispatch, BiasSummaryThenTheFormsInOrder)
{
    set_up("DUMP FILE");
    ASSERT_EQ(prod::output_product(sat(), img_, prd_, out_), 0);
    // Bias_Correction of position k holds 34000 + e + 10 l + 100 k over 3 x 2 pixels.
    const std::string text = log();
    const auto head = text.find(" Min/Mean/Max Radiance bias values : \n");
    const auto ch1 = text.find("  10.N/11.N um Bias :  34111 34123\n");
    const auto ch2 = text.find("  12.N um Bias :  34211 34223\n");
    const auto dump = text.find("      Outputting BINARY format (DUMP) file to " + path("scene") + "\n");
    const auto stdf = text.find("      Outputting BINARY format file to " + path("scene") + "\n");
    ASSERT_NE(head, std::string::npos) << text;
    ASSERT_NE(ch1, std::string::npos) << text;
    ASSERT_NE(ch2, std::string::npos);
    ASSERT_NE(dump, std::string::npos);
    ASSERT_NE(stdf, std::string::npos);
    EXPECT_LT(head, ch1);
    EXPECT_LT(ch1, ch2);
    EXPECT_LT(ch2, dump);
    EXPECT_LT(dump, stdf);
    // Both files complete under their temporary names, nothing renamed yet: 28 + 4 x 6 x
    // (5 x 2 + 14) and 28 + 3 x 6 + 4 x 6 x (5 x 2 + 18) bytes.
    ASSERT_EQ(out_.finished.size(), 2u);
    EXPECT_EQ(entries(), 2u);
    const auto pending = [](const hesk::bin::FinishedFile& f) { return hesk_test::read_bytes(f.temp_path()); };
    EXPECT_EQ(pending(out_.finished[0]).size(), 604u);
    EXPECT_EQ(vond_test::at<std::int32_t>(pending(out_.finished[0]), 0), 78);  // GOES-12
    EXPECT_EQ(pending(out_.finished[1]).size(), 718u);
    EXPECT_TRUE(out_.standard);
    EXPECT_FALSE(out_.netcdf);
    // Renamed together: the standard file takes the name, the DUMP file it covers goes.
    std::vector<std::string> renamed;
    out_.renamed = [&](std::string_view name) { renamed.emplace_back(name); };
    EXPECT_EQ(prod::close_output_file(out_), 0);
    EXPECT_EQ(renamed, std::vector<std::string>{path("scene")});
    EXPECT_EQ(read_bytes("scene").size(), 718u);
    EXPECT_EQ(vond_test::at<std::int32_t>(read_bytes("scene"), 0), 3);  // E, the standard file's first word
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ProductDispatch, RebinReplacesTheStandardFile)
{
    set_up("FILE REBIN=2");
    prod::output_product(sat(), img_, prd_, out_);
    EXPECT_NE(log().find("      Outputting REBINNED BINARY format file to " + path("scene")), std::string::npos);
    EXPECT_EQ(log().find("Outputting BINARY format file"), std::string::npos);
    // 1 x 1 cell of 2 channels: 24 + 4 x (6 + 3 x 2).
    EXPECT_EQ(prod::close_output_file(out_), 0);
    EXPECT_EQ(read_bytes("scene").size(), 72u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ProductDispatch, StopsBeforeAnyProduct)
{
    // A map index that is not a filter type: the channels before it are summarised.
    set_up("FILE", {8, 9, 14});
    EXPECT_EQ(stop_status([&] { prod::output_product(sat(), img_, prd_, out_); }), hesk::kExitCritical);
    EXPECT_NE(log().find("12.N um Bias"), std::string::npos);
    EXPECT_NE(log().find("CRITICAL : Cannot match HESK Filter Type"), std::string::npos);
    EXPECT_EQ(entries(), 0u);

    struct Case {
        const char* format;
        const char* message;
    };
    const Case cases[] = {
        {"L2P", "CRITICAL : Output form L2P needs the IMAGO form in the same output format"},
        {"L2P NETCDF", "CRITICAL : Output form L2P needs the IMAGO form in the same output format"},
        {"REBIN=", "CRITICAL : Cannot get REBIN value from output format string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        set_up(c.format);
        clear_log();
        EXPECT_EQ(stop_status([&] { prod::output_product(sat(), img_, prd_, out_); }), hesk::kExitCritical);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        EXPECT_EQ(entries(), 0u);
    }
}

TEST_F(ProductDispatch, EmptyBiasPlanePrintsTheExtremes)
{
    set_up("FILE");
    prd_.Bias_Correction.deallocate();
    prd_.Bias_Correction.allocate(0, 0, 2);
    img_.Npts.elem = 0;
    img_.Npts.line = 0;
    prod::output_product(sat(), img_, prd_, out_);
    EXPECT_NE(log().find("  10.N/11.N um Bias :  3.4028235e+38 -3.4028235e+38\n"), std::string::npos) << log();
}

}  // namespace

}  // namespace HESK_TEST_FILE
