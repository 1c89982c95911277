// The DUMP, standard and rebinned binary products, compared byte for byte with the
// layouts they must have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/HeskLogLine.hpp"
#include "test_product_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace prod = VOND_Product;
using vond_test::val;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected file, built block by block from the layout tables.
class Layout {
public:
    // Expected files are built by appending each value's raw bytes in host order, so they match
    // only when the product writer also writes in host order.
    Layout(int ne, int nl) : ne_(ne), nl_(nl) {}
    template <typename T>
    void put(T v)
    {
        // Grows the buffer by sizeof(T) and copies the value in; a float adds four bytes and an
        // int16 adds two.
        const auto n = b.size();
        b.resize(n + sizeof(T));
        std::memcpy(b.data() + n, &v, sizeof(T));
    }
    void i32(std::int32_t v) { put(v); }
    // A 2-D block of the fixtures' values: lines in order, elements fastest.
    void plane(float base, int k = 0)
    {
        // The outer loop runs over lines, so for ne = 3 and nl = 2 the order is (1,1), (2,1),
        // (3,1), (1,2), and so on; val is given the channel index k, which stays 0 for 2-D fields.
        for (int l = 1; l <= nl_; ++l)
            for (int e = 1; e <= ne_; ++e) put(val(base, e, l, k));
    }
    void planes(float base, int nc)
    {
        for (int k = 1; k <= nc; ++k) plane(base, k);
    }
    // One byte per pixel holding e + 2l, so pixel (3,2) holds 7; the standard file's mask must
    // carry these values.
    void mask()
    {
        for (int l = 1; l <= nl_; ++l)
            for (int e = 1; e <= ne_; ++e) put(static_cast<std::int8_t>(e + 2 * l));
    }
    // Two bytes per pixel holding e + 50l, so pixel (2,1) holds 52.
    void flags()
    {
        for (int l = 1; l <= nl_; ++l)
            for (int e = 1; e <= ne_; ++e) put(static_cast<std::int16_t>(e + 50 * l));
    }
    // The bytes appended so far, compared whole with the file that was read back.
    Bytes b;

private:
    int ne_, nl_;
};

// The base of a channel plane depends on the map index, not on its position in maps; map 8 gives
// 240.
float chan_base(int map) { return 200.0f + 5.0f * static_cast<float>(map); }

// Four header words, seven 2-D fields, 5 x nc channel-indexed planes and three presence words; the
// solar flag decides whether dBT_Atm, dBT_Glint and BT_MOD are present.
Bytes dump_layout(int satid, int ne, int nl, const std::vector<int>& maps, bool solar)
{
    const int nc = static_cast<int>(maps.size());
    Layout f(ne, nl);
    f.i32(satid);
    f.i32(ne);
    f.i32(nl);
    f.i32(nc);
    for (int m : maps) f.plane(chan_base(m));
    f.planes(30000, nc);  // BTb
    f.planes(31000, nc);  // dBTdSST
    f.planes(32000, nc);  // dBTdTCWV
    f.plane(15000);       // PClr
    f.plane(16000);       // PClrSpec
    f.plane(17000);       // PClrText
    f.plane(3000);        // SatZA
    f.plane(4000);        // SolZA
    f.plane(11000);       // SSTb
    // The first presence word stands before the optional dBT_Atm and dBT_Glint planes; a non-solar
    // file keeps the word as 0 and drops the planes.
    f.i32(solar ? 1 : 0);
    if (solar) {
        f.plane(6000);  // dBT_Atm
        f.plane(7000);  // dBT_Glint
    }
    f.plane(2000);        // Lon
    f.plane(1000);        // Lat
    f.plane(12000);       // TCWVb
    f.plane(10000);       // ST
    f.planes(34000, nc);  // Bias_Correction
    // A second presence word guards BT_MOD on its own, so solar files carry two 1 words here.
    f.i32(solar ? 1 : 0);
    if (solar) f.plane(5000);  // BT_MOD
    // MTLS_Quality is always present in the layout, so its word is a constant 1.
    f.i32(1);
    f.plane(22000);  // MTLS_Quality
    return f.b;
}

// Same header as the dump but without the satellite word; the mask and flags blocks make each
// pixel 3 bytes longer than in the dump.
Bytes standard_layout(int ne, int nl, const std::vector<int>& maps, bool solar)
{
    const int nc = static_cast<int>(maps.size());
    Layout f(ne, nl);
    f.i32(ne);
    f.i32(nl);
    f.i32(nc);
    // The fourth header word is always 0; the test checks it at byte offset 12.
    f.i32(0);
    f.plane(1000);  // Lat
    f.plane(2000);  // Lon
    f.mask();
    f.flags();
    // Eleven 2-D fields in the order the standard writer uses; the bases must follow the writer's
    // order, not the alphabet.
    for (float base : {15000, 16000, 17000, 18000, 20000, 10000, 11000, 12000, 13000, 3000, 4000}) f.plane(base);
    for (int m : maps) f.plane(chan_base(m));
    f.planes(30000, nc);
    f.planes(31000, nc);
    f.planes(32000, nc);
    f.planes(34000, nc);
    f.i32(solar ? 1 : 0);
    if (solar) {
        f.plane(5000);  // BT_MOD
        f.plane(6000);  // dBT_Atm
        f.plane(7000);  // dBT_Glint
    }
    // The 0 word stands before Wind_Speed, yet the plane still follows.
    f.i32(0);
    f.plane(14000);  // Wind_Speed
    f.i32(1);
    f.plane(22000);  // MTLS_Quality
    return f.b;
}

class BinaryProduct : public vond_test::ModuleTest {};

// In LayoutsByteForByte the dump's first word for this satellite is expected to be 52.
HeskGlobals::SatelliteInfo msg2()
{
    HeskGlobals::SatelliteInfo sat;
    sat.Platform_ID = 12;
    sat.Sensor_ID = 21;
    sat.Number = 2;
    return sat;
}

// Uses the default solar image: one channel gives 5 + 14 planes in the dump and 5 + 18 in the
// standard file, each 2 pixels x 4 bytes.
TEST_F(BinaryProduct, SizesOfTheSmallestImage)
{
    auto img = vond_test::make_image(2, 1, {8});
    auto prd = vond_test::make_product(img);
    prod::write_dump_file(msg2(), img, prd, path("d"));
    prod::write_standard_file(img, prd, path("s"));
    EXPECT_EQ(read_bytes("d").size(), 180u);  // 28 + 8 x 19
    EXPECT_EQ(read_bytes("s").size(), 218u);  // 28 + 6 + 8 x 23
}

TEST_F(BinaryProduct, LayoutsByteForByte)
{
    struct Case {
        int ne, nl;
        std::vector<int> maps;
        bool solar;
        int segment_elems;  // the processed segment may be narrower than the arrays
    };
    // The cases cover several channels, a non-solar image, an empty channel list (nc = 0) and a
    // segment narrower than its 4-element arrays.
    const Case cases[] = {
        {3, 2, {8, 6}, true, 3},
        {3, 2, {9}, false, 3},
        {2, 3, {}, true, 2},
        {4, 2, {8, 9, 3}, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ne << "x" << c.nl << " channels " << c.maps.size() << " solar "
                                          << c.solar << " segment " << c.segment_elems);
        auto img = vond_test::make_image(c.ne, c.nl, c.maps, c.solar);
        auto prd = vond_test::make_product(img);
        // The segment width is set after the product is made, so only the first segment_elems
        // elements of each line reach the file.
        img.Npts.elem = c.segment_elems;
        clear_log();
        prod::write_dump_file(msg2(), img, prd, path("dump"));
        prod::write_standard_file(img, prd, path("std"));
        const Bytes dump = read_bytes("dump");
        const Bytes std_file = read_bytes("std");
        // The expected layouts are built with the segment width, not the array width.
        EXPECT_TRUE(dump == dump_layout(52, c.segment_elems, c.nl, c.maps, c.solar));
        EXPECT_TRUE(std_file == standard_layout(c.segment_elems, c.nl, c.maps, c.solar));
        const std::size_t el = static_cast<std::size_t>(c.segment_elems * c.nl);
        const std::size_t n = c.maps.size();
        // Counting 28 bytes for the seven words, the first case (3 x 2, two channels, solar, el =
        // 6) gives 28 + 24 x (10 + 14) = 604 bytes; the standard file gives 28 + 18 + 24 x 28 =
        // 718.
        EXPECT_EQ(dump.size(), 28 + 4 * el * (5 * n + (c.solar ? 14 : 11)));
        EXPECT_EQ(std_file.size(), 28 + 3 * el + 4 * el * (5 * n + (c.solar ? 18 : 15)));
        EXPECT_EQ(vond_test::at<std::int32_t>(dump, 0), 52);
        EXPECT_EQ(vond_test::at<std::int32_t>(std_file, 12), 0);
    }
}

TEST_F(BinaryProduct, ProgressLinesInFileOrder)
{
    auto img = vond_test::make_image(2, 2, {8, 9});
    auto prd = vond_test::make_product(img);
    prod::write_dump_file(msg2(), img, prd, path("dump"));
    const std::string dump_log = log();
    clear_log();
    prod::write_standard_file(img, prd, path("std"));
    const std::string std_log = log();
    // Whole lines in the log's layout; the channel lines carry the position as a number.
    auto in_order = [](const std::string& text, std::initializer_list<const char*> lines) {
        std::size_t pos = 0;
        for (const char* line : lines) {
            const std::string_view l(line);
            // Index 13 is the digit after "Writing Chan ", so only channel numbers 1 to 9 can be
            // written here; the number goes through log_line as a number so that its formatting
            // matches.
            const std::string want = l.starts_with("Writing Chan ")
                                         ? hesk::log_line("Writing Chan ", l[13] - '0', " data")
                                         : hesk::log_line(line);
            // Appending the newline matches whole lines only, and starting at pos enforces the
            // order.
            const std::size_t at = text.find(want + "\n", pos);
            if (at == std::string::npos) return ::testing::AssertionFailure() << line << " missing or out of order";
            // Moving one past the match start keeps a repeated line from matching twice.
            pos = at + 1;
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(in_order(dump_log, {"Writing Chan 1 data", "Writing Chan 2 data", "Writing background BT",
                                    "Writing Tangent Linears - dBTdSST", "Writing Tangent Linears - dBTdTCWV",
                                    "Writing PClear", "Writing PClrSpec", "Writing PClrText", "Writing sat ZA",
                                    "Writing sol ZA", "Writing SSTb", "Writing Longitude", "Writing Latitude",
                                    "Writing TCWV", "Writing SST", "Writing Bias correction fields",
                                    "Writing MTLS_Quality"}));
    EXPECT_TRUE(in_order(std_log, {"Writing Latitude", "Writing Longitude", "Writing Land Sea Mask", "Writing Flags",
                                   "Writing PClear", "Writing PClear Spec", "Writing PClrText",
                                   "Writing Clr PDF Spec", "Writing Cld PDF Spec", "Writing ST", "Writing SSTb",
                                   "Writing TCWV", "Writing Two_M_Temp", "Writing sat ZA", "Writing sol ZA",
                                   "Writing Chan 1 data", "Writing Chan 2 data", "Writing background BT",
                                   "Writing Tangent Linears - dBTdSST", "Writing Tangent Linears - dBTdTCWV",
                                   "Writing bias correction", "Writing modifield BT (3.x)"}));
}

// A 5000-byte file already at the name must be replaced whole: the size must be the fresh 218
// bytes, and exactly one entry must remain, so no temporary is left behind.
TEST_F(BinaryProduct, OlderLongerFileLeavesNothingBehind)
{
    auto img = vond_test::make_image(2, 1, {8});
    auto prd = vond_test::make_product(img);
    write_text("std", std::string(5000, 'x'));
    prod::write_standard_file(img, prd, path("std"));
    EXPECT_EQ(read_bytes("std").size(), 218u);
    EXPECT_EQ(entries(), 1u);
}

// Sensor 22 with platform 12 has no satellite number, and the dump then writes -1.
TEST_F(BinaryProduct, SatelliteIdOfUnknownSensorIsWrittenAsIs)
{
    auto img = vond_test::make_image(2, 1, {8});
    auto prd = vond_test::make_product(img);
    auto sat = msg2();
    sat.Sensor_ID = 22;
    prod::write_dump_file(sat, img, prd, path("dump"));
    EXPECT_EQ(vond_test::at<std::int32_t>(read_bytes("dump"), 0), -1);
}

// The segment asks for 3 lines while the arrays hold 2, so the write must stop with the critical
// status.
TEST_F(BinaryProduct, ArraySmallerThanTheSegmentStops)
{
    auto img = vond_test::make_image(2, 2, {8});
    auto prd = vond_test::make_product(img);
    img.Npts.line = 3;
    EXPECT_EQ(vond_test::stop_status([&] { prod::write_dump_file(msg2(), img, prd, path("dump")); }),
              hesk::kExitCritical);
    EXPECT_EQ(entries(), 0u);  // no half-written file
}

// Rebinning by 2 of a 5 x 3 segment: two cells; element 5 and line 3 enter nothing.
TEST_F(BinaryProduct, RebinnedMeansOfClearPixels)
{
    // Rebinning by 2 gives 5 / 2 = 2 cells across and 3 / 2 = 1 down, and the leftovers are
    // dropped.
    auto img = vond_test::make_image(5, 3, {8, 6});
    auto prd = vond_test::make_product(img);
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 5; ++e) {
            img.Lat(e, l) = static_cast<float>(e + 10 * l);
            img.Lon(e, l) = -static_cast<float>(e + 10 * l);
            img.SatZA(e, l) = 10.0f;
            prd.Flags(e, l) = 64;  // night
            prd.PClr(e, l) = 0.99f;
            prd.Wind_Speed(e, l) = 7.0f;
        }
    // Cell 1: (1,1) and (2,1) clear; (1,2) has wind exactly 6, (2,2) PClr exactly 0.98.
    prd.Wind_Speed(1, 2) = 6.0f;
    prd.PClr(2, 2) = 0.98f;
    prd.ST(1, 1) = 290.0f;
    prd.ST(2, 1) = 292.0f;
    prd.SSTb(1, 1) = 280.0f;
    prd.SSTb(2, 1) = 284.0f;
    prd.TCWVb(1, 1) = 10.0f;
    prd.TCWVb(2, 1) = 20.0f;
    img.SatZA(2, 1) = 30.0f;
    // Channel 1 (11 um): pixel (2,1) has no observation and counts for no channel 1 mean.
    img.Chan_Data(8)(1, 1) = 300.0f;
    img.Chan_Data(8)(2, 1) = 0.0f;
    prd.BTb(1, 1, 1) = 301.0f;
    prd.OpticalDepths(1, 1, 1) = 0.1f;
    // Channel 2 (3.x um): pixel (2,1) is twilight (64 + 32) and counts only in the others.
    prd.Flags(2, 1) = 96;
    img.Chan_Data(6)(1, 1) = 250.0f;
    prd.BTb(1, 1, 2) = 251.0f;
    prd.OpticalDepths(1, 1, 2) = 0.2f;
    // Cell 2: none clear (zenith exactly 40, flag 8, flag 1, zenith below 0).
    img.SatZA(3, 1) = 40.0f;
    prd.Flags(4, 1) = 8 + 64;
    prd.Flags(3, 2) = 1 + 64;
    img.SatZA(4, 2) = -1.0f;

    // Lat and Lon are averaged over all four pixels of a cell: (11 + 12 + 21 + 22) / 4 = 16.5. The
    // other means use only clear pixels, and a cell with none gets 0.
    prod::RebinnedData rb;
    // A return of 0 means the rebinning succeeded.
    ASSERT_EQ(prod::rebin_datafile(img, prd, 5, 3, 2, rb), 0);
    EXPECT_EQ(rb.nelem, 2);
    EXPECT_EQ(rb.nline, 1);
    EXPECT_EQ(rb.nchan, 2);
    prod::write_rebinned_file(rb, path("rebin"));
    EXPECT_EQ(prod::rebin_data_deallocate(rb), 0);
    EXPECT_FALSE(rb.Lat.allocated());
    EXPECT_EQ(rb.nelem, 0);

    // The expected file is 2 x 1 cells with header words nelem, nline, nchan and a 1.
    Layout f(2, 1);
    f.i32(2);
    f.i32(1);
    f.i32(2);
    f.i32(1);
    // Six 2-D fields, two cells each: Lat, Lon, ST, SSTb, TCWVb and SatZA. SatZA is (10 + 30) / 2
    // = 20, and ST is (290 + 292) / 2 = 291.
    for (float v : {16.5f, 18.5f, -16.5f, -18.5f, 291.0f, 0.0f, 282.0f, 0.0f, 15.0f, 0.0f, 20.0f, 0.0f,  // 2-D
                    300.0f, 0.0f, 250.0f, 0.0f,   // channel means
                    0.1f, 0.0f, 0.2f, 0.0f,       // optical depths
                    301.0f, 0.0f, 251.0f, 0.0f})  // background
        f.put(v);
    // The two trailing words are 0; with the four header words they make the 24 fixed bytes.
    f.i32(0);
    f.i32(0);
    const Bytes got = read_bytes("rebin");
    // The size is 24 + 4 x 2 cells x (6 fields + 3 per channel x 2 channels).
    EXPECT_EQ(got.size(), 24u + 4u * 2u * (6u + 3u * 2u));
    EXPECT_TRUE(got == f.b);
    // After the whole-buffer check, each float is compared again so that a failure reports the
    // offset that differs.
    for (std::size_t i = 0; i < std::min(got.size(), f.b.size()); i += 4)
        EXPECT_EQ(vond_test::at<float>(got, i), vond_test::at<float>(f.b, i)) << "offset " << i;
}

TEST_F(BinaryProduct, RebinnedSizes)
{
    auto img = vond_test::make_image(100, 100, {8});
    auto prd = vond_test::make_product(img);
    prod::RebinnedData rb;
    prod::rebin_datafile(img, prd, 100, 100, 15, rb);
    EXPECT_EQ(rb.nelem, 6);
    EXPECT_EQ(rb.nline, 6);
    EXPECT_EQ(rb.Lat.size(1), 6);
    // The mean latitude of cell (6, 6): elements and lines 76 to 90 (1000 + e + 10 l).
    EXPECT_NEAR(rb.Lat(6, 6), 1000.0f + 83.0f + 830.0f, 0.05f);

    // The same rb is reused; a factor wider than the segment gives zero cells.
    prod::rebin_datafile(img, prd, 100, 100, 101, rb);
    EXPECT_EQ(rb.nelem, 0);
    prod::write_rebinned_file(rb, path("rebin"));
    // With no cells the file holds only the six fixed words.
    EXPECT_EQ(read_bytes("rebin").size(), 24u);
}

}  // namespace

}  // namespace HESK_TEST_FILE
