// The netCDF product, read back through the netCDF library and its command-line dump.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_product_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace prod = VOND_Product;

namespace {

namespace fs = std::filesystem;

// Fixture for the netCDF product: set_up opens the product for an image, fill stands in for the
// pixel loop, and each test then drives output_product and close_output_file and reads the file
// back with the netCDF library.
class NetcdfProduct : public vond_test::ModuleTest {
protected:
    // A job on an image of ne x nl pixels whose format asks for netCDF.
    void set_up(int ne, int nl, const std::vector<int>& maps)
    {
        img_ = vond_test::make_image(ne, nl, maps);
        HeskGlobals::JobDescriptor job;
        job.OutputPath = dir_slash();
        job.OutFormat = "NETCDF";
        job.ImgDataFile = "scene.img";
        // Opens the product file at once: a test's directory holds one entry straight after
        // set_up, under a temporary name ending in ".nc.tmp" until close_output_file renames it.
        prod::initialize_product(job, img_, prd_, out_);
    }
    // The pixel loop's part: reset, then every array gets values of its own.
    void fill()
    {
        // Resets before the arrays are replaced, so resetproduct runs on the record as
        // initialize_product left it.
        prod::resetproduct(prd_, img_);
        auto values = vond_test::make_product(img_);
        // make_product supplies only the arrays; the size and output naming that
        // initialize_product set are copied over so that output_product still writes to the opened
        // file at its defined size.
        values.NElems = prd_.NElems;
        values.NLines = prd_.NLines;
        values.OutputPath = prd_.OutputPath;
        values.OutputFile = prd_.OutputFile;
        values.OutputFormat = prd_.OutputFormat;
        prd_ = std::move(values);
    }
    // The product is named after the job's image data file plus ".BAYES_PRD.nc", inside the
    // fixture directory.
    std::string product() const { return path("scene.img.BAYES_PRD.nc"); }

    HeskGlobals::ImageData img_;
    prod::ProductData prd_;
};

std::string text_att(int nc, int var, const char* name)
{
    size_t len = 0;
    if (nc_inq_attlen(nc, var, name, &len) != NC_NOERR) return "<none>";
    // Sized from the attribute's stored length, because netCDF text attributes carry no
    // terminating NUL.
    std::string s(len, '\0');
    EXPECT_EQ(nc_get_att_text(nc, var, name, s.data()), NC_NOERR);
    return s;
}

// No-value markers: none, or the value and how the header dump prints it.
struct Marker {
    // False means the attribute must not exist at all.
    bool declared;
    float value;
    // The exact text that the header dump prints for the value, type suffix included.
    const char* cdl;
};
constexpr Marker kNone = {false, 0, nullptr};
constexpr Marker kLibraryFill = {true, NC_FILL_FLOAT, "9.96921e+36f"};
constexpr Marker kBigNegative = {true, -1.0e30f, "-1.e+30f"};
constexpr Marker kZero = {true, 0, "0.f"};
constexpr Marker kNoNavigation = {true, -1073741824.0f, "-1.073742e+09f"};  // -2^30

// One row of the product's expected header: the type, rank and attributes each variable must have.
struct VarSpec {
    const char* name;
    nc_type type;
    int ndims;
    const char* long_name;
    const char* units;  // nullptr: none
    // When set, a two-float valid_range attribute of lo and hi is expected.
    bool range;
    float lo, hi;
    Marker fill, missing;
};

// Listed in the file's definition order, so a row's index is the variable's id; index 15 is
// mo_cmask, the only short variable.
const VarSpec kVars[] = {
    {"pdf_spec", NC_FLOAT, 3, "spectral PDF value for each class", "probability", true, 0, 1, kLibraryFill, kNone},
    {"pdf_text", NC_FLOAT, 3, "textural PDF value for each class", "probability", true, 0, 1, kLibraryFill, kNone},
    {"latitude", NC_FLOAT, 2, "image pixel latitude", "degrees", true, -90, 90, {true, -999, "-999.f"}, kBigNegative},
    {"longitude", NC_FLOAT, 2, "image pixel longitude", "degrees", true, 0, 360, {true, 999, "999.f"}, kBigNegative},
    {"retrv_sst", NC_FLOAT, 2, "retrieved sst", "K", false, 0, 0, kZero, kBigNegative},
    {"bt_037", NC_FLOAT, 2, "3.7um brightness temperature", "K", true, 210, 340, kBigNegative, kNoNavigation},
    {"bt_108", NC_FLOAT, 2, "10.8um brightness temperature", "K", true, 210, 340, kBigNegative, kNoNavigation},
    {"bt_120", NC_FLOAT, 2, "12.0um brightness temperature", "K", true, 210, 340, kBigNegative, kNoNavigation},
    {"refl_006", NC_FLOAT, 2, "0.6um reflectance", "fraction", true, 0, 1, kBigNegative, kNoNavigation},
    {"refl_008", NC_FLOAT, 2, "0.8um reflectance", "fraction", true, 0, 1, kBigNegative, kNoNavigation},
    {"refl_016", NC_FLOAT, 2, "1.6um reflectance", "fraction", true, 0, 1, kBigNegative, kNoNavigation},
    {"pclr", NC_FLOAT, 2, "probability of clear given observations", "probability", true, 0, 1, kBigNegative, kNone},
    {"btb_037", NC_FLOAT, 2, "Background 3.7um brightness temperature", "K", true, 210, 340, kLibraryFill, kNone},
    {"btb_108", NC_FLOAT, 2, "Background 10.8um brightness temperature", "K", true, 210, 340, kLibraryFill, kNone},
    {"btb_120", NC_FLOAT, 2, "Background 12.0um brightness temperature", "K", true, 210, 340, kLibraryFill, kNone},
    {"mo_cmask", NC_SHORT, 2, "Met Office cloud mask", nullptr, false, 0, 0, {true, NC_FILL_SHORT, "-32767s"}, kNone},
    {"prior_sst", NC_FLOAT, 2, "prior sst", "K", false, 0, 0, kZero, kNone},
    {"prior_tcwv", NC_FLOAT, 2, "prior tcwv", "kg/m^2", false, 0, 0, kZero, kNone},
    {"pclrspec", NC_FLOAT, 2, "probability of clear given observations - spectral only", "probability", true, 0, 1,
     kBigNegative, kNone},
    {"reflb_006", NC_FLOAT, 2, "Background 0.6um reflectance", "fraction", true, 0, 1, kLibraryFill, kNone},
    {"reflb_008", NC_FLOAT, 2, "Background 0.8um reflectance", "fraction", true, 0, 1, kLibraryFill, kNone},
    {"reflb_016", NC_FLOAT, 2, "Background 1.6um reflectance", "fraction", true, 0, 1, kLibraryFill, kNone},
    {"sol_za", NC_FLOAT, 2, "Solar zenith angle", "degrees", true, -180, 180, {true, -999, "-999.f"}, kBigNegative},
};

// The whole float variable, line by line, elements fastest.
std::vector<float> get_float(int nc, const char* name)
{
    // Reads the variable at whatever size the file defines, so a product redefined for another
    // image is read at its own size.
    int var = -1;
    EXPECT_EQ(nc_inq_varid(nc, name, &var), NC_NOERR) << name;
    int ndims = 0;
    // Holds up to three dimension ids, enough for every variable in kVars.
    int dims[3];
    nc_inq_varndims(nc, var, &ndims);
    nc_inq_vardimid(nc, var, dims);
    // Element count is the product of the dimension lengths, e.g. 2 x 3 x 2 = 12 for pdf_spec in a
    // 3 x 2 image.
    size_t n = 1;
    for (int d = 0; d < ndims; ++d) {
        size_t len = 0;
        nc_inq_dimlen(nc, dims[d], &len);
        n *= len;
    }
    std::vector<float> v(n);
    EXPECT_EQ(nc_get_var_float(nc, var, v.data()), NC_NOERR) << name;
    return v;
}

// The same array as the record holds it, in the file's order.
std::vector<float> expected(float base, int ne, int nl)
{
    // Outer loop over lines and inner over elements with 1-based indices, matching the (scan_line,
    // scan_elem) order that nc_get_var_float returns.
    std::vector<float> v;
    for (int l = 1; l <= nl; ++l)
        for (int e = 1; e <= ne; ++e) v.push_back(vond_test::val(base, e, l));
    return v;
}

TEST_F(NetcdfProduct, LayoutAndValuesReadBack)
{
    // A 3 x 2 image; the map list is the image's channels, which every variable of the product
    // needs here.
    set_up(3, 2, {3, 4, 5, 6, 8, 9});
    EXPECT_NE(log().find("  Output Path: " + dir_slash()), std::string::npos);
    EXPECT_NE(log().find("  Output File: scene.img.BAYES_PRD.nc"), std::string::npos);
    fill();
    ASSERT_EQ(prod::output_product(HeskGlobals::SatelliteInfo{}, img_, prd_, out_), 0);
    EXPECT_NE(log().find("      Outputting NETCDF format file to " + product()), std::string::npos);
    // Before closing, the file exists only under its temporary name.
    EXPECT_FALSE(vond_test::fs::exists(product()));  // complete only once closed
    ASSERT_EQ(prod::close_output_file(out_), NC_NOERR);
    ASSERT_TRUE(vond_test::fs::exists(product()));
    // After closing, only the finished product is left: no temporary file beside it.
    EXPECT_EQ(entries(), 1u);

    int nc = -1;
    ASSERT_EQ(nc_open(product().c_str(), NC_NOWRITE, &nc), NC_NOERR);
    int format = 0;
    nc_inq_format(nc, &format);
    EXPECT_EQ(format, NC_FORMAT_CLASSIC);
    EXPECT_EQ(text_att(nc, NC_GLOBAL, "title"), "MSG-01 SEVIRI Bayesian Cloud Screen");
    EXPECT_EQ(text_att(nc, NC_GLOBAL, "source"), "Version 1.0 of HESK cloud screening code, KORV, Tolvane, 2007");

    int ndims = 0, nvars = 0, natts = 0, unlim = 0;
    nc_inq(nc, &ndims, &nvars, &natts, &unlim);
    // scan_elem, scan_line and classes; 23 variables; the global attributes title and source.
    EXPECT_EQ(ndims, 3);
    EXPECT_EQ(nvars, 23);
    EXPECT_EQ(natts, 2);
    const char* dim_names[3] = {"scan_elem", "scan_line", "classes"};
    // classes is fixed at 2, independent of the image size.
    const size_t dim_lens[3] = {3, 2, 2};
    for (int d = 0; d < 3; ++d) {
        char name[NC_MAX_NAME + 1];
        size_t len = 0;
        nc_inq_dim(nc, d, name, &len);
        EXPECT_STREQ(name, dim_names[d]);
        EXPECT_EQ(len, dim_lens[d]);
    }

    for (int i = 0; i < 23; ++i) {
        const VarSpec& s = kVars[i];
        SCOPED_TRACE(s.name);
        char name[NC_MAX_NAME + 1];
        nc_type type;
        int nd = 0, dims[3] = {-1, -1, -1}, na = 0;
        // Looked up by id i rather than by name, which also checks the definition order against
        // kVars.
        nc_inq_var(nc, i, name, &type, &nd, dims, &na);  // defined in this order
        EXPECT_STREQ(name, s.name);
        EXPECT_EQ(type, s.type);
        ASSERT_EQ(nd, s.ndims);
        // Dimension id 1 is scan_line and id 0 is scan_elem, so lines are the slower index.
        EXPECT_EQ(dims[0], 1);  // scan_line slowest
        EXPECT_EQ(dims[1], 0);
        if (nd == 3) {
            EXPECT_EQ(dims[2], 2);
        }
        // long_name always, plus one for each optional attribute; latitude has all five, mo_cmask
        // only long_name and _FillValue.
        EXPECT_EQ(na, 1 + (s.units ? 1 : 0) + (s.range ? 1 : 0) + (s.fill.declared ? 1 : 0) +
                          (s.missing.declared ? 1 : 0));
        char att0[NC_MAX_NAME + 1];
        nc_inq_attname(nc, i, 0, att0);
        EXPECT_STREQ(att0, "long_name");
        EXPECT_EQ(text_att(nc, i, "long_name"), s.long_name);
        EXPECT_EQ(text_att(nc, i, "units"), s.units ? s.units : "<none>");
        if (s.range) {
            nc_type at;
            size_t len = 0;
            nc_inq_att(nc, i, "valid_range", &at, &len);
            EXPECT_EQ(at, NC_FLOAT);
            ASSERT_EQ(len, 2u);
            float r[2];
            nc_get_att_float(nc, i, "valid_range", r);
            EXPECT_EQ(r[0], s.lo);
            EXPECT_EQ(r[1], s.hi);
        }
        // The no-value markers come last, one value each of the variable's own type.
        int place = na - (s.fill.declared ? 1 : 0) - (s.missing.declared ? 1 : 0);
        for (const auto& [att, m] : {std::pair{"_FillValue", s.fill}, std::pair{"missing_value", s.missing}}) {
            nc_type at = NC_NAT;
            size_t len = 0;
            if (!m.declared) {
                // An undeclared marker must be absent, not merely of some other value.
                EXPECT_EQ(nc_inq_att(nc, i, att, &at, &len), NC_ENOTATT) << att;
                continue;
            }
            char attname[NC_MAX_NAME + 1];
            nc_inq_attname(nc, i, place++, attname);
            EXPECT_STREQ(attname, att);
            ASSERT_EQ(nc_inq_att(nc, i, att, &at, &len), NC_NOERR) << att;
            EXPECT_EQ(at, s.type) << att;
            EXPECT_EQ(len, 1u) << att;
            float value = 0;
            // Read as float even for the short mo_cmask, since the library converts; -32767
            // compares exactly with the marker's value.
            nc_get_att_float(nc, i, att, &value);
            EXPECT_EQ(value, m.value) << att;
        }
    }

    // Written variables hold the records' values, element fastest.
    struct Written {
        const char* name;
        float base;
    };
    // Bases that make_product used for each array, so every array's values differ from every
    // other's.
    const Written written[] = {
        {"latitude", 1000}, {"longitude", 2000}, {"sol_za", 4000},    {"bt_037", 230},     {"bt_108", 240},
        {"bt_120", 245},    {"refl_006", 215},   {"refl_008", 220},   {"refl_016", 225},   {"prior_sst", 11000},
        {"prior_tcwv", 12000}, {"retrv_sst", 10000}, {"pclr", 15000}, {"pclrspec", 16000},
    };
    for (const auto& w : written) EXPECT_EQ(get_float(nc, w.name), expected(w.base, 3, 2)) << w.name;
    std::vector<short> mask(6);
    nc_get_var_short(nc, 15, mask.data());
    EXPECT_EQ(mask, (std::vector<short>{-101, -102, -103, -201, -202, -203}));
    // The others keep the library's fill value.
    for (const char* name : {"pdf_spec", "pdf_text", "btb_037", "btb_108", "btb_120", "reflb_006", "reflb_008",
                             "reflb_016"})
        for (float v : get_float(nc, name)) EXPECT_EQ(v, NC_FILL_FLOAT) << name;
    // Closes the file opened for reading.
    nc_close(nc);
}

// What the command-line dump of the header shows, from the tables of dimensions,
// variables and attributes the product must have.
std::string expected_cdl(const std::string& name, int ne, int nl)
{
    // Built from kVars and the same global attributes, so this header and the library-level checks
    // cannot drift apart.
    std::string t = "netcdf " + name + " {\ndimensions:\n";
    t += "\tscan_elem = " + std::to_string(ne) + " ;\n\tscan_line = " + std::to_string(nl) + " ;\n\tclasses = 2 ;\n";
    t += "variables:\n";
    for (const VarSpec& v : kVars) {
        const std::string n = v.name;
        t += std::string("\t") + (v.type == NC_SHORT ? "short " : "float ") + n +
             (v.ndims == 3 ? "(scan_line, scan_elem, classes) ;\n" : "(scan_line, scan_elem) ;\n");
        t += "\t\t" + n + ":long_name = \"" + v.long_name + "\" ;\n";
        if (v.units) t += "\t\t" + n + ":units = \"" + v.units + "\" ;\n";
        if (v.range)
            t += "\t\t" + n + ":valid_range = " + std::to_string(static_cast<int>(v.lo)) + ".f, " +
                 std::to_string(static_cast<int>(v.hi)) + ".f ;\n";
        if (v.fill.declared) t += "\t\t" + n + ":_FillValue = " + v.fill.cdl + " ;\n";
        if (v.missing.declared) t += "\t\t" + n + ":missing_value = " + v.missing.cdl + " ;\n";
    }
    // The dump puts a blank line between the variables and the global attributes.
    t += "\n// global attributes:\n";
    t += "\t\t:title = \"MSG-01 SEVIRI Bayesian Cloud Screen\" ;\n";
    t += "\t\t:source = \"Version 1.0 of HESK cloud screening code, KORV, Tolvane, 2007\" ;\n}\n";
    return t;
}

TEST_F(NetcdfProduct, CommandLineDumpShowsTheHeader)
{
    // A shell that cannot find the command exits with 127, which std::system reports as 127 * 256
    // on POSIX, so the test is skipped instead of failing.
    if (std::system("ncdump >/dev/null 2>&1") == 127 * 256) GTEST_SKIP() << "ncdump is not installed";
    set_up(3, 2, {3, 4, 5, 6, 8, 9});
    fill();
    prod::output_product(HeskGlobals::SatelliteInfo{}, img_, prd_, out_);
    prod::close_output_file(out_);
    const std::string out = path("header.cdl");
    // "-h" dumps the header only; the paths are quoted because the directory name may contain
    // blanks.
    ASSERT_EQ(std::system(("ncdump -h '" + product() + "' > '" + out + "'").c_str()), 0);
    EXPECT_EQ(hesk_test::read_text(out), expected_cdl("scene.img.BAYES_PRD", 3, 2));
}

TEST_F(NetcdfProduct, SizeFixedByTheImageAndMissingChannel)
{
    // Defined for 3 x 2 at start-up; the image as loaded has 4 x 1 pixels and no 1.6 um channel.
    set_up(3, 2, {3, 4, 6, 8, 9});
    // The image is replaced after initialize_product defined the product for 3 x 2, and it has no
    // channel of map index 5.
    img_ = vond_test::make_image(4, 1, {3, 4, 6, 8, 9});
    fill();
    // fill copies the size from the record, so the record still says 3 while the file must come
    // out at 4 x 1.
    EXPECT_EQ(prd_.NElems, 3);
    prod::output_product(HeskGlobals::SatelliteInfo{}, img_, prd_, out_);
    prod::close_output_file(out_);
    // A missing channel is logged at INFO level rather than stopping the run.
    EXPECT_NE(log().find("INFO     : No channel of map index 5"), std::string::npos) << log();

    int nc = -1;
    ASSERT_EQ(nc_open(product().c_str(), NC_NOWRITE, &nc), NC_NOERR);
    size_t ne = 0, nl = 0;
    nc_inq_dimlen(nc, 0, &ne);
    nc_inq_dimlen(nc, 1, &nl);
    EXPECT_EQ(ne, 4u);
    EXPECT_EQ(nl, 1u);
    EXPECT_EQ(get_float(nc, "retrv_sst"), expected(10000, 4, 1));
    EXPECT_EQ(get_float(nc, "latitude"), expected(1000, 4, 1));
    // The missing channel's variable keeps its own declared _FillValue of -1.0e30, not the library
    // fill.
    for (float v : get_float(nc, "refl_016")) EXPECT_EQ(v, -1.0e30f);  // its declared fill value
    nc_close(nc);
}

TEST_F(NetcdfProduct, ImageWithoutCloudMaskLeavesItsVariableAtTheFillValue)
{
    set_up(3, 2, {3, 4, 5, 6, 8, 9});
    // An image without a cloud mask is written all the same, with only a log line.
    img_.CloudMask.deallocate();  // as the raw binary reader leaves it
    fill();
    prod::output_product(HeskGlobals::SatelliteInfo{}, img_, prd_, out_);
    ASSERT_EQ(prod::close_output_file(out_), NC_NOERR);
    EXPECT_NE(log().find("INFO     : No cloud mask in the image: netCDF variable mo_cmask keeps its fill value"),
              std::string::npos)
        << log();
    int nc = -1;
    ASSERT_EQ(nc_open(product().c_str(), NC_NOWRITE, &nc), NC_NOERR);
    std::vector<short> mask(6);
    nc_get_var_short(nc, 15, mask.data());
    // Every element of mo_cmask reads back as the library's short fill, which is also its declared
    // _FillValue.
    EXPECT_EQ(mask, std::vector<short>(6, NC_FILL_SHORT));
    EXPECT_EQ(get_float(nc, "retrv_sst"), expected(10000, 3, 2));  // the rest is written as ever
    nc_close(nc);
}

TEST_F(NetcdfProduct, MissingOrMisshapenArrayStopsNamingIt)
{
    // Each case damages one array after fill; the stop must name that array in the record style
    // "IMG%" or "PRD%".
    const struct {
        const char* what;
        void (*damage)(HeskGlobals::ImageData&, prod::ProductData&);
        const char* message;
    } cases[] = {
        {"latitude missing", [](HeskGlobals::ImageData& i, prod::ProductData&) { i.Lat.deallocate(); },
         "CRITICAL : IMG%Lat is missing: nothing to write to the netCDF product"},
        {"prior SST missing", [](HeskGlobals::ImageData&, prod::ProductData& p) { p.SSTb.deallocate(); },
         "CRITICAL : PRD%SSTb is missing: nothing to write to the netCDF product"},
        {"cloud mask of another size", [](HeskGlobals::ImageData& i, prod::ProductData&) {
             i.CloudMask.deallocate();
             // 2 x 2 against the product's 3 x 2, so the size check, not the presence check, is
             // hit.
             i.CloudMask.allocate(2, 2);
         },
         "CRITICAL : IMG%CloudMask does not match the netCDF product size 3 x 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that each message search sees only its own case's log.
        clear_log();
        set_up(3, 2, {3, 4, 5, 6, 8, 9});
        fill();
        c.damage(img_, prd_);
        // stop_status catches the run stop and returns its exit status.
        EXPECT_EQ(vond_test::stop_status([&] { prod::write_output_product_netcdf(img_, prd_, out_); }),
                  hesk::kExitCritical);
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
        // Discards the open temporary file so that the next case's set_up starts in an empty
        // directory.
        prod::abandon_output_file(out_);
    }
}

// An earlier run's file of the product's name goes at set-up, before the image is
// loaded, so that it can never stand beside this run's other products; this run's file
// takes the name once it is complete.
TEST_F(NetcdfProduct, OlderFileIsRemovedAtSetUpAndReplacedByACompleteOne)
{
    {
        // A stale file of the product's name, 100000 bytes and not netCDF at all.
        std::ofstream old(product());
        old << std::string(100000, 'x');
    }
    set_up(2, 2, {3, 4, 5, 6, 8, 9});
    // initialize_product removed the stale file, so only this run's temporary file exists.
    EXPECT_FALSE(vond_test::fs::exists(product()));
    EXPECT_NE(log().find("  Removed " + product() + ", the product of an earlier run under this run's name\n"),
              std::string::npos)
        << log();
    fill();
    prod::output_product(HeskGlobals::SatelliteInfo{}, img_, prd_, out_);
    prod::close_output_file(out_);
    int nc = -1;
    ASSERT_EQ(nc_open(product().c_str(), NC_NOWRITE, &nc), NC_NOERR);
    EXPECT_EQ(get_float(nc, "pclr"), expected(15000, 2, 2));
    nc_close(nc);
    // One entry only: the new product, with no leftover of the old file or of the temporary.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(NetcdfProduct, NothingWithoutTheFormatWord)
{
    auto img = vond_test::make_image(2, 2, {8});
    HeskGlobals::JobDescriptor job;
    job.OutputPath = dir_slash();
    // Any format word other than NETCDF creates no file and logs no output path.
    job.OutFormat = "DUMP";
    job.ImgDataFile = "scene.img";
    prod::ProductData prd;
    prod::initialize_product(job, img, prd, out_);
    EXPECT_EQ(entries(), 0u);
    // Closing with no netCDF output open returns 0.
    EXPECT_EQ(prod::close_output_file(out_), 0);
    EXPECT_EQ(log().find("Output Path"), std::string::npos);
}

TEST_F(NetcdfProduct, StoppedRunLeavesNoPartialFile)
{
    set_up(2, 2, {3, 4, 5, 6, 8, 9});
    EXPECT_EQ(entries(), 1u);
    // Abandoning deletes the temporary file, so a stopped run leaves nothing behind.
    prod::abandon_output_file(out_);
    EXPECT_EQ(entries(), 0u);
    // The flag is set again so that close_output_file sees netCDF requested with no file left
    // open, and must still return 0.
    out_.netcdf = true;
    EXPECT_EQ(prod::close_output_file(out_), 0);  // nothing left to close
}

TEST_F(NetcdfProduct, MissingOutputDirectoryIsCreated)
{
    img_ = vond_test::make_image(2, 2, {3, 4, 5, 6, 8, 9});
    HeskGlobals::JobDescriptor job;
    // Both levels are created, and the blank in "day 1" is kept in the directory name.
    job.OutputPath = path("out/day 1/");  // two levels, a blank in a name
    job.OutFormat = "NETCDF";
    job.ImgDataFile = "scene.img";
    prod::initialize_product(job, img_, prd_, out_);
    EXPECT_TRUE(fs::is_directory(path("out/day 1")));
    EXPECT_NE(log().find("  Created output directory " + path("out/day 1/")), std::string::npos) << log();
    // Creating the directory lets the product file be opened in it.
    EXPECT_TRUE(out_.nc_is_open);
    prod::abandon_output_file(out_);
    // An existing directory is used as it is, silently; a blank name is the current one.
    clear_log();
    prod::ensure_output_directory(path("out/day 1/"));
    // A blank name means the current directory, which needs no creating and so logs nothing.
    prod::ensure_output_directory("   ");
    EXPECT_EQ(log(), "");
}

TEST_F(NetcdfProduct, OutputDirectoryThatCannotBeCreatedIsCriticalAndNamed)
{
    // A plain file where a directory is wanted, used by both cases below.
    write_text("plain", "a file, not a directory\n");
    const struct {
        std::string dir, message;
    } cases[] = {
        {path("plain/sub/"), "Cannot create output directory " + path("plain/sub/")},
        {path("plain"), "Output directory " + path("plain") + " exists but is not a directory"},
    };
    for (const auto& c : cases) {
        clear_log();
        EXPECT_EQ(vond_test::stop_status([&] { prod::ensure_output_directory(c.dir); }), hesk::kExitCritical) << c.dir;
        EXPECT_NE(log().find("CRITICAL : " + c.message), std::string::npos) << log();
        // The stop also names Initialize_Product as the routine, even though
        // ensure_output_directory was called directly.
        EXPECT_NE(log().find(" ROUTINE - Initialize_Product"), std::string::npos) << log();
    }
}

TEST_F(NetcdfProduct, FailedWritesStop)
{
    set_up(2, 2, {3, 4, 5, 6, 8, 9});
    fill();
    // A float variable that is not in the file: critical, exit status 1.
    EXPECT_EQ(vond_test::stop_status([&] { prod::output_var(999, prd_.ST, prd_, out_); }), hesk::kExitCritical);
    EXPECT_NE(log().find(" ROUTINE - Output_Var"), std::string::npos);
    // A creation that fails: the netCDF stop.
    prd_.OutputPath = path("missing/");
    int status = 0;
    // A failed create throws RunStop rather than returning a status; status stays 0 if nothing is
    // thrown, which fails the check below.
    try {
        prod::initialize_output_file_netcdf(prd_, out_);
    } catch (const hesk::RunStop& s) {
        status = s.status();
        EXPECT_EQ(s.stop_text(), "STOPPED");
    }
    // The netCDF stop has its own exit status, distinct from kExitCritical above.
    EXPECT_EQ(status, hesk::kExitAbandoned);
    EXPECT_NE(log().find("Stopped in NF90_CREATE"), std::string::npos);
    // The failure names the file it could not create, so the user sees which directory is missing.
    EXPECT_NE(log().find(": " + path("missing/") + "scene.img.BAYES_PRD.nc.tmp"), std::string::npos) << log();
}

}  // namespace

}  // namespace HESK_TEST_FILE
