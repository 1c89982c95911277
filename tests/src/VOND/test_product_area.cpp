// The AREA product: the three areas' directories word by word, the navigation block
// byte for byte, every line's level map and band bytes against the coding rules
// computed here, the areas read back through the AREA routines; the codes on the
// worked cases; the channels of bands 21 to 23; every refusal before anything is
// written; the three areas replacing an earlier run's as a set; a stop leaving the
// earlier run's areas and no temporary file; and a refused rename taking back only the
// areas of the set that are still this run's.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "common/HeskStop.hpp"
#include "imago/ImAreaAccess.hpp"
#include "test_product_area_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace fs = std::filesystem;
namespace prod = VOND_Product;
using area_product_test::word_at;
using area_writer::text_word;

constexpr float kMissing = -1.0E30f;

// ---- The coding rules, written out here from their definitions --------------------

// Nearest integer, halves away from zero, held to the int range.
int ref_nint(float x)
{
    const double r = std::round(static_cast<double>(x));
    return r > 1.0e9 ? 1000000000 : r < -1.0e9 ? -1000000000 : static_cast<int>(r);
}

int ref_class(int flags)
{
    if (flags & 2) return 5;
    if (flags & 4) return 4;
    if (flags & 8) return 3;
    if (flags & 1) return 2;
    if (flags & 128) return 0;
    return 255;
}

int ref_band1(int flags, float st)
{
    if (ref_class(flags) != 255) return ref_class(flags);
    const int v = ref_nint((st - 270.0f) * 6.6666665f);
    return v < 7 ? 7 : v > 255 ? 255 : v;
}

int ref_band2(float q)
{
    const float s = q == 0.0f || q == kMissing ? 5.0f : q;
    const int v = ref_nint(50.0f * s);
    return v > 250 ? 254 : v < 0 ? 255 : v;
}

int ref_prob(float p)
{
    if (p == kMissing) return 0;
    p = std::min(1.0f, std::max(0.0f, p));
    return ref_nint(std::log(1.0f - p + 0.002f) * -40.54612f + 2.0f);
}

int ref_scale(float v, float offset, float s1, float s2, int base, int max)
{
    if (v == kMissing) return 0;
    const float x = ((v + offset) * s1) * s2;
    const int i = std::max(0, static_cast<int>(std::trunc(x)));
    return std::min(i + base, max);
}

int ref_correction(float v)
{
    const int c = ref_nint(100.0f * v);
    return c < 1 ? 1 : c > 255 ? 255 : c;
}

// W17 and W18 of an instant: ccyyddd - 1900000 and hhmmss.
std::pair<int, int> creation_words(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {(tm.tm_year + 1900) * 1000 + tm.tm_yday + 1 - 1900000, tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec};
}

std::time_t instant(int year, int month, int day, int h, int m, int s)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return timegm(&tm);
}

class AreaProduct : public area_product_test::AreaProductTest {
protected:
    // An earlier run's three areas under the numbers of this run's (input area 42).
    void write_earlier_areas() const
    {
        for (std::int32_t n : {53, 1053, 2053}) hesk_test::write_text(area_path(n), "an earlier run's area");
    }
};

// ---- The files --------------------------------------------------------------------

TEST_F(AreaProduct, ThreeAreasWordByWordLineByLine)
{
    // Input area 42: 5 lines of 7 elements (product areas of 8); segment of 6 x 4.
    constexpr int kN = 42, kLines = 5, kElems = 7, kNe = 6, kNl = 4;
    const std::time_t now = instant(2026, 3, 5, 12, 34, 56);
    const auto [w17, w18] = creation_words(now);
    ASSERT_EQ(w17, 126064);  // day 64 of 2026
    ASSERT_EQ(w18, 123456);

    for (auto order : {area_writer::ByteOrder::Native, area_writer::ByteOrder::Swapped}) {
        SCOPED_TRACE(order == area_writer::ByteOrder::Native ? "native input" : "swapped input");
        const area_writer::AreaImage im = input_area(kN, kLines, kElems, order);
        save(kN, im);
        const area_writer::Directory in = area_writer::layout(im);
        make_records(kN, kNe, kNl, {6, 8, 9});  // 3.x, 11 and 12 um
        clear_log();
        prod::L2PData l2p;
        ASSERT_EQ(prod::output_imago(prd, img, &l2p, now), 0);
        EXPECT_NE(log().find("  Writing SST\n   Output Image size =  8 5\n   Writing Bayesian probability fields\n"
                             "   Writing extra analysis fields\n"),
                  std::string::npos)
            << log();

        struct Form {
            int number, bands, map, first;
        };
        for (const Form f : {Form{53, 2, 3, 1}, Form{1053, 4, 60, 3}, Form{2053, 17, 67108352, 10}}) {
            SCOPED_TRACE(f.number);
            const std::vector<std::uint8_t> bytes = file_bytes(f.number);
            const int line_bytes = 20 + f.bands * 8;
            ASSERT_EQ(bytes.size(), static_cast<std::size_t>(in(34) + kNl * line_bytes));
            // Directory: the input's words but these.
            area_writer::Directory want = in;
            want(10) = 8;
            want(11) = 1;
            want(14) = f.bands;
            want(15) = 20;
            want(16) = 0;
            want(17) = w17;
            want(18) = w18;
            want(19) = f.map;
            const char memo[] = "GOES SST, Bayesian cloudscreen  ";
            for (int w = 0; w < 8; ++w) want(25 + w) = text_word(std::string_view(memo + 4 * w, 4));
            want(36) = 0;
            want(49) = 0;
            want(50) = 0;
            want(51) = 20;
            want(52) = text_word("PRD ");
            want(53) = text_word("BRIT");
            want(64) = 0;
            for (int w = 1; w <= 64; ++w) EXPECT_EQ(word_at(bytes, 4 * (w - 1)), want(w)) << "W" << w;
            // Navigation block: the input's 12 words, up to the calibration block.
            ASSERT_EQ(in(63) - in(35), 48);
            for (std::size_t i = 0; i < im.nav.size(); ++i)
                EXPECT_EQ(word_at(bytes, static_cast<std::size_t>(in(35)) + 4 * i), im.nav[i]) << "nav word " << i;
            // Lines: the level map, then the bands of each element together.
            for (int L = 1; L <= kNl; ++L) {
                const std::size_t at = static_cast<std::size_t>(in(34) + (L - 1) * line_bytes);
                for (int b = 0; b < 20; ++b)
                    EXPECT_EQ(bytes[at + b], b < f.bands ? f.first + b : 0) << "prefix byte " << b;
                for (int e = 1; e <= 8; ++e) {
                    std::vector<int> want_px(static_cast<std::size_t>(f.bands), 0);
                    if (e <= kNe) {
                        const int flags = prd.Flags(e, L);
                        if (f.number == 53) {
                            want_px = {ref_band1(flags, prd.ST(e, L)), ref_band2(prd.MTLS_Quality(e, L))};
                        } else if (f.number == 1053) {
                            if (!(flags & 8))
                                want_px = {ref_prob(prd.PClr(e, L)), ref_prob(prd.PClr(e, L)),
                                           ref_prob(prd.PClrSpec(e, L)), ref_prob(prd.PClrText(e, L))};
                        } else {
                            // Positions: 1 = 3.x, 2 = 11, 3 = 12 um.
                            auto sst = [&](int k) { return prd.dBTdSST(e, L, k); };
                            auto wv = [&](int k) { return prd.dBTdTCWV(e, L, k); };
                            auto bt = [&](int k) { return prd.BTb(e, L, k); };
                            const float d = 20.0f / 3.0f;
                            want_px = {0,
                                       ref_correction(img.dBT_Atm(e, L)),
                                       ref_correction(img.dBT_Glint(e, L)),
                                       ref_scale(sst(1), -0.6f, 3.0f, 247.0f, 7, 254),
                                       ref_scale(wv(1), 1.5f, 0.5f, 247.0f, 7, 254),
                                       ref_scale(sst(2), -0.1f, 1.25f, 247.0f, 7, 254),
                                       ref_scale(wv(2), 14.0f, 0.05f, 247.0f, 7, 254),
                                       1,
                                       1,
                                       ref_scale(bt(1), -270.0f, d, 1.0f, 0, 254),
                                       ref_scale(bt(2), -270.0f, d, 1.0f, 0, 254),
                                       ref_scale(bt(3), -270.0f, d, 1.0f, 0, 254),
                                       ref_scale(sst(3), -0.1f, 1.24f, 247.0f, 7, 254),
                                       ref_scale(wv(3), 14.0f, 0.05f, 247.0f, 7, 254),
                                       0,
                                       0,
                                       0};
                        }
                    }
                    for (int b = 0; b < f.bands; ++b)
                        EXPECT_EQ(bytes[at + 20 + static_cast<std::size_t>((e - 1) * f.bands + b)],
                                  want_px[static_cast<std::size_t>(b)])
                            << "line " << L << " element " << e << " band " << f.first + b;
                }
            }
        }

        // The codes handed to the L2P files, over the whole input area.
        ASSERT_EQ(l2p.nelem, kElems);
        ASSERT_EQ(l2p.nline, kLines);
        for (int L = 1; L <= kLines; ++L)
            for (int e = 1; e <= kElems; ++e) {
                SCOPED_TRACE(std::to_string(e) + "," + std::to_string(L));
                if (e > kNe || L > kNl) {
                    EXPECT_EQ(l2p.SST_Code(e, L), 0);
                    EXPECT_EQ(l2p.PClr_Code(e, L), 0);
                    continue;
                }
                const int cls = ref_class(prd.Flags(e, L));
                const int t = static_cast<int>(std::trunc((prd.ST(e, L) - 271.35f) * 100.0f));
                EXPECT_EQ(l2p.SST_Code(e, L), cls != 255 ? cls : t > 0 ? t + 7 : 0);
                EXPECT_EQ(l2p.PClr_Code(e, L), prd.Flags(e, L) & 8 ? 0 : ref_prob(prd.PClr(e, L)));
                EXPECT_EQ(l2p.dBTdSST11_Code(e, L), ref_scale(prd.dBTdSST(e, L, 2), -0.1f, 1.25f, 247.0f, 7, 254));
                EXPECT_EQ(l2p.BT039_Code(e, L), ref_scale(prd.BTb(e, L, 1), -270.0f, 20.0f / 3.0f, 1.0f, 0, 254));
                EXPECT_EQ(l2p.BT11_Code(e, L), ref_scale(prd.BTb(e, L, 2), -270.0f, 20.0f / 3.0f, 1.0f, 0, 254));
            }

        // Read back through the AREA routines: band 2 of line 2 and band 6 of line 4.
        ImAreaFormat::AreaDirectory back;
        ImAreaAccess::readd(53, back);
        EXPECT_EQ(back(14), 2);
        ImAreaAccess::opnara(53);
        ImAreaAccess::opnara(1053);
        std::array<std::uint8_t, 8> values{};
        ASSERT_EQ(ImAreaAccess::redara(53, 1, 0, 8, 2, values), ImAreaAccess::kLineDelivered);
        for (int e = 1; e <= kNe; ++e) EXPECT_EQ(values[e - 1], ref_band2(prd.MTLS_Quality(e, 2)));
        ASSERT_EQ(ImAreaAccess::redara(1053, 3, 0, 8, 6, values), ImAreaAccess::kLineDelivered);
        for (int e = 1; e <= kNe; ++e)
            EXPECT_EQ(values[e - 1], prd.Flags(e, 4) & 8 ? 0 : ref_prob(prd.PClrText(e, 4)));
        ImAreaAccess::clsara(53);
        ImAreaAccess::clsara(1053);
        restart();
    }
}

TEST_F(AreaProduct, WithoutL2PAndWithoutSolarCorrection)
{
    // No L2P record, no 3.x um correction (bands 11 and 12 are 0), no quality array
    // (band 2 codes 5.0 as 250); an existing product area is replaced.
    save(42, input_area(42, 3, 4));
    make_records(42, 4, 3, {8, 6});
    img.dBT_Atm.deallocate();
    img.dBT_Glint.deallocate();
    prd.MTLS_Quality.deallocate();
    ASSERT_TRUE(area_writer::write_file(area_path(53), std::vector<std::uint8_t>(5000, 0xEE)));
    ASSERT_EQ(prod::output_imago(prd, img, nullptr), 0);
    const auto sst = file_bytes(53);
    const auto extra = file_bytes(2053);
    const auto w34 = static_cast<std::size_t>(word_at(sst, 4 * 33));
    EXPECT_EQ(sst.size(), w34 + 3 * (20 + 2 * 4));
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(sst[w34 + 20 + 2 * e + 1], 250);
        EXPECT_EQ(extra[w34 + 20 + 17 * e + 1], 0);
        EXPECT_EQ(extra[w34 + 20 + 17 * e + 2], 0);
    }
}

// ---- The codes on the worked cases -----------------------------------------------

TEST(AreaProductCodes, WorkedCases)
{
    struct FlagCase {
        std::int16_t flags;
        int code;
    };
    for (const FlagCase c : {FlagCase{0, 255}, FlagCase{128, 0}, FlagCase{2 | 128, 5}, FlagCase{1 | 8, 3},
                             FlagCase{1, 2}, FlagCase{4 | 8 | 1 | 128, 4}, FlagCase{2 | 4 | 8, 5}, FlagCase{16, 255}})
        EXPECT_EQ(prod::imago_class_code(c.flags), c.code) << c.flags;

    struct RealCase {
        float value;
        int code;
    };
    // Band 1: 0.15 K steps above 270 K, 7 to 255.
    for (const RealCase c : {RealCase{271.0f, 7}, RealCase{300.0f, 200}, RealCase{320.0f, 255}, RealCase{250.0f, 7},
                             RealCase{kMissing, 7}, RealCase{1.0E30f, 255}})
        EXPECT_EQ(prod::imago_sst_code(c.value), c.code) << c.value;
    // Band 2: quality in 0.02 steps; 0 and -1.0E30 stand for 5.0.
    for (const RealCase c : {RealCase{0.0f, 250}, RealCase{1.0E30f, 254}, RealCase{5.02f, 254}, RealCase{0.5f, 25},
                             RealCase{kMissing, 250}, RealCase{-0.1f, 255}, RealCase{5.0f, 250}})
        EXPECT_EQ(prod::imago_quality_code(c.value), c.code) << c.value;
    // Probabilities: missing and not-a-number code 0, others held to 0..1.
    for (const RealCase c : {RealCase{0.0f, 2}, RealCase{0.5f, 30}, RealCase{0.9f, 95}, RealCase{0.99f, 181},
                             RealCase{1.0f, 254}, RealCase{kMissing, 0}, RealCase{std::nanf(""), 0},
                             RealCase{1.5f, 254}, RealCase{-0.5f, 2}})
        EXPECT_EQ(prod::imago_probability_code(c.value), c.code) << c.value;
    // SST_Code: 7 + hundredths of a kelvin above 271.35 K (272.35 and 300.35 lie exactly
    // 1 and 29 K above it in single precision); 0 (not set) at or below.
    for (const RealCase c : {RealCase{272.35f, 107}, RealCase{300.35f, 2907}, RealCase{271.35f, 0},
                             RealCase{271.0f, 0}, RealCase{kMissing, 0}, RealCase{1.0E30f, 32767}})
        EXPECT_EQ(prod::imago_l2p_sst_code(c.value), c.code) << c.value;

    // Scaling: band 15 (offset -0.1, 1.25, 247, 7, 254).
    EXPECT_EQ(prod::imago_scale_tln(0.5f, -0.1f, 1.25f, 247.0f, 7, 254), 130);  // trunc(0.4 x 1.25 x 247) + 7
    EXPECT_EQ(prod::imago_scale_tln(kMissing, -0.1f, 1.25f, 247.0f, 7, 254), 0);
    EXPECT_EQ(prod::imago_scale_tln(std::nanf(""), -0.1f, 1.25f, 247.0f, 7, 254), 0);
    EXPECT_EQ(prod::imago_scale_tln(0.0f, -0.1f, 1.25f, 247.0f, 7, 254), 7);    // below the range: the base
    EXPECT_EQ(prod::imago_scale_tln(5.0f, -0.1f, 1.25f, 247.0f, 7, 254), 254);  // above: the maximum
    EXPECT_EQ(prod::imago_scale_tln(1.0E30f, -0.1f, 1.25f, 247.0f, 7, 254), 254);
    // 30 x 6.6666665 rounds to 200 in single precision.
    EXPECT_EQ(prod::imago_scale_tln(300.0f, -270.0f, 20.0f / 3.0f, 1.0f, 0, 254), 200);
}

TEST_F(AreaProduct, Bands21To23FromThe13Or12OrNoChannel)
{
    save(42, input_area(42, 2, 4));
    struct Case {
        std::vector<int> maps;
        int pos;       // position of the channel read, 0 for none
        float offset;  // band 21
    };
    // The last of several 3.x or 11 um channels is the one read.
    const Case cases[] = {{{6, 8, 9, 10}, 4, -247.0f}, {{6, 8, 9}, 3, -270.0f}, {{6, 8}, 0, 0.0f},
                          {{9, 8, 6, 10, 6, 8}, 4, -247.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.maps));
        make_records(42, 4, 2, c.maps);
        ASSERT_EQ(prod::output_imago(prd, img, nullptr), 0);
        const auto bytes = file_bytes(2053);
        const auto w34 = static_cast<std::size_t>(word_at(bytes, 4 * 33));
        const int e = 2, L = 2;
        const std::size_t px = w34 + (20 + 17 * 4) + 20 + 17 * (e - 1);
        const int p39 = c.maps.size() == 6 ? 5 : 1;
        const int p11 = c.maps.size() == 6 ? 6 : 2;
        EXPECT_EQ(bytes[px + 9], ref_scale(prd.BTb(e, L, p39), -270.0f, 20.0f / 3.0f, 1.0f, 0, 254));
        EXPECT_EQ(bytes[px + 10], ref_scale(prd.BTb(e, L, p11), -270.0f, 20.0f / 3.0f, 1.0f, 0, 254));
        if (c.pos == 0) {
            EXPECT_EQ(bytes[px + 11], 0);
            EXPECT_EQ(bytes[px + 12], 0);
            EXPECT_EQ(bytes[px + 13], 0);
        } else {
            EXPECT_EQ(bytes[px + 11], ref_scale(prd.BTb(e, L, c.pos), c.offset, 20.0f / 3.0f, 1.0f, 0, 254));
            EXPECT_EQ(bytes[px + 12], ref_scale(prd.dBTdSST(e, L, c.pos), -0.1f, 1.24f, 247.0f, 7, 254));
            EXPECT_EQ(bytes[px + 13], ref_scale(prd.dBTdTCWV(e, L, c.pos), 14.0f, 0.05f, 247.0f, 7, 254));
        }
        // Bands 24 to 26: no 6.x um channel.
        EXPECT_EQ(bytes[px + 14], 0);
        EXPECT_EQ(bytes[px + 16], 0);
    }
    // With a 6.x um channel (position 3), bands 24 to 26 read it.
    make_records(42, 4, 2, {6, 8, 11});
    ASSERT_EQ(prod::output_imago(prd, img, nullptr), 0);
    const auto bytes = file_bytes(2053);
    const std::size_t px = static_cast<std::size_t>(word_at(bytes, 4 * 33)) + 20;
    EXPECT_EQ(bytes[px + 14], ref_scale(prd.BTb(1, 1, 3), -230.0f, 20.0f / 3.0f, 1.0f, 0, 254));
    EXPECT_EQ(bytes[px + 15], ref_scale(prd.dBTdSST(1, 1, 3), 0.01f, 10.0f, 247.0f, 7, 254));
    EXPECT_EQ(bytes[px + 16], ref_scale(prd.dBTdTCWV(1, 1, 3), 15.0f, 0.077f, 247.0f, 7, 254));
}

// ---- Refusals and stops ----------------------------------------------------------

TEST_F(AreaProduct, RefusedBeforeAnyAreaIsMade)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"area number", [&] { img.File = "AREAx042"; }, "Cannot get Area Number (file = AREAx042)"},
        {"room for n + 2011", [&] { img.File = "AREA7989"; },
         "Input area number 7989 leaves the product areas n + 11, n + 1011 and n + 2011 outside 1 to 9999"},
        {"area 0", [&] { img.File = "AREA   "; }, "Input area number 0 leaves"},
        {"missing area", [&] { img.File = "AREA0043"; }, "Cannot find the input area " + area_path(43)},
        {"segment wider", [&] { img.Npts.elem = 6; }, "hd(10)/=nelems or hd(9)/=nlines"},
        {"segment longer", [&] { img.Npts.line = 4; }, "hd(10)/=nelems or hd(9)/=nlines"},
        {"no 3.x um", [&] { img.ChanMap(1) = 9; }, "cannot find 3.9/11 micron channels"},
        {"no 11 um", [&] { img.ChanMap(2) = 10; }, "cannot find 3.9/11 micron channels"},
        {"no navigation", [&] {
             auto im = input_area(42, 3, 5);
             im.nav.clear();
             save(42, im);
         },
         "No navigation block in the input area " + area_path(42) + " (W35 = 0"},
        {"navigation inside the directory", [&] {
             auto im = input_area(42, 3, 5);
             im.dir = area_writer::layout(im);
             im.keep_layout = true;
             im.nav.clear();
             im.cal.clear();
             im.dir(63) = 0;
             im.dir(35) = 200;
             save(42, im);
         },
         "No navigation block in the input area " + area_path(42) + " (W35 = 200"},
        {"input shorter than its lines", [&] {
             auto bytes = area_writer::build_area(input_area(42, 3, 5));
             bytes.pop_back();
             ASSERT_TRUE(area_writer::write_file(area_path(42), bytes));
         },
         "The input area " + area_path(42) + " does not hold the lines its directory describes"},
        {"segment arrays", [&] { prd.PClrText.deallocate(); }, "PRD%PClrText does not cover the processed segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save(42, input_area(42, 3, 5));
        make_records(42, 5, 3, {6, 8});
        c.spoil();
        prod::L2PData l2p;
        expect_critical([&] { prod::output_imago(prd, img, &l2p); }, c.message);
        EXPECT_NE(log().find(" ROUTINE - Output_IMAGO"), std::string::npos);
        EXPECT_EQ(areas(), std::vector<std::string>{"AREA0042"});
        restart();
    }
}

// The three complete areas wait under their temporary names, the earlier run's three
// still in place, until the products are renamed; then the earlier three go, all of
// them before the first of this run's takes its name, and this run's replace them.
TEST_F(AreaProduct, CompleteAreasReplaceAnEarlierRunsAsASet)
{
    save(42, input_area(42, 3, 5));
    make_records(42, 5, 3, {6, 8});
    write_earlier_areas();
    prod::ProductOutput out;
    ASSERT_EQ(prod::output_imago(prd, img, nullptr, {}, {}, &out), 0);
    ASSERT_EQ(out.finished.size(), 3u);
    for (std::int32_t n : {53, 1053, 2053}) {
        EXPECT_EQ(hesk_test::read_text(area_path(n)), "an earlier run's area") << n;
        const std::string temp = out.finished[n / 1000].temp_path();
        EXPECT_EQ(temp.rfind(area_path(n) + ".tmp", 0), 0u) << temp;
        EXPECT_TRUE(hesk::partial::temporary_owner(fs::path(temp).filename().string())) << temp;
    }
    EXPECT_EQ(areas().size(), 7u);  // the input, the earlier three, this run's three temporaries

    std::vector<std::vector<std::string>> seen;  // the areas at each rename
    out.renamed = [&](std::string_view) { seen.push_back(areas()); };
    clear_log();
    prod::rename_products(out);
    for (std::int32_t n : {53, 1053, 2053})
        EXPECT_NE(log().find("  Removed " + area_path(n) + ", the product of an earlier run under this run's name\n"),
                  std::string::npos)
            << log();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].size(), 4u);  // AREA0042, AREA0053 and the two temporaries still to go
    EXPECT_EQ(areas(), (std::vector<std::string>{"AREA0042", "AREA0053", "AREA1053", "AREA2053"}));
    EXPECT_EQ(word_at(file_bytes(53), 4 * 13), 2);  // W14: this run's bands
    EXPECT_EQ(word_at(file_bytes(2053), 4 * 13), 17);
}

TEST_F(AreaProduct, StopLeavesTheEarlierAreasAndNoTemporary)
{
    // Files may not grow beyond the size of area n + 1011: the second line of area
    // n + 2011 cannot be written.
    save(42, input_area(42, 5, 7));
    make_records(42, 6, 4, {6, 8});
    write_earlier_areas();
    const std::int32_t w34 = area_writer::layout(input_area(42, 5, 7))(34);
    const std::string text = stop_with_file_limit(static_cast<std::uint64_t>(w34 + 4 * (20 + 4 * 8)),
                                                  [&] { prod::output_imago(prd, img, nullptr); });
    const std::int32_t second_line_data = w34 + (20 + 17 * 8) + 20;  // its prefix still fits
    EXPECT_NE(text.find("CRITICAL : Cannot write the product area AREA2053 at byte " +
                        std::to_string(second_line_data)),
              std::string::npos)
        << text;
    EXPECT_EQ(areas(), (std::vector<std::string>{"AREA0042", "AREA0053", "AREA1053", "AREA2053"}));
    for (std::int32_t n : {53, 1053, 2053}) EXPECT_EQ(hesk_test::read_text(area_path(n)), "an earlier run's area");

    // A stop inside the first area, where the run's hook is called.
    clear_log();
    EXPECT_EQ(hesk_test::stop_status([&] {
                  prod::output_imago(prd, img, nullptr, {}, [](std::string_view) { hesk::stop_run(1, "stopped"); });
              }),
              1);
    EXPECT_EQ(areas(), (std::vector<std::string>{"AREA0042", "AREA0053", "AREA1053", "AREA2053"}));
    EXPECT_TRUE(hesk::partial::recorded().empty());

    // Nothing the stops left reaches this run's areas: they are written afresh.
    ASSERT_EQ(prod::output_imago(prd, img, nullptr), 0);
    EXPECT_EQ(word_at(file_bytes(53), 4 * 13), 2);
}

// A directory in the way of area n + 2011: its rename is refused, and the two areas of
// the set renamed before it go again.
TEST_F(AreaProduct, RefusedRenameLeavesNoAreaOfTheSet)
{
    save(42, input_area(42, 3, 5));
    make_records(42, 5, 3, {6, 8});
    fs::create_directory(images_ / "AREA2053");
    clear_log();
    EXPECT_EQ(hesk_test::stop_status([&] { prod::output_imago(prd, img, nullptr); }), 1);
    EXPECT_NE(log().find("CRITICAL : Cannot rename " + area_path(2053) + ".tmp"), std::string::npos) << log();
    EXPECT_NE(log().find(" to " + area_path(2053) + ": Is a directory"), std::string::npos) << log();
    EXPECT_EQ(areas(), (std::vector<std::string>{"AREA0042", "AREA2053"}));
    EXPECT_TRUE(fs::is_directory(images_ / "AREA2053"));
}

// Area n + 1011 finds a link at its name just after its rename (another process exchanged
// it with the temporary's name): the set cannot be completed, and area n + 11, renamed
// before it, is taken back only where its name still gives this run's file. Another run
// of the same image writing into the folder may have replaced it since; that file, of
// another user or of the run's own, and a link (to this run's file, not followed), stay,
// and the critical message names each.
TEST_F(AreaProduct, RefusedRenameTakesBackOnlyThisRunsAreas)
{
    using area_product_test::Planted;
    struct Case {
        const char* name;
        Planted plant;
        std::vector<std::string> left;  // the image folder afterwards
    };
    const Case cases[] = {
        {"this run's area", Planted::Nothing, {"AREA0042", "AREA1053", "put_aside"}},
        {"another user's file", Planted::OtherUsersFile, {"AREA0042", "AREA0053", "AREA1053", "put_aside"}},
        {"another file of the run's user", Planted::OwnUsersFile, {"AREA0042", "AREA0053", "AREA1053", "put_aside"}},
        {"a link to this run's area", Planted::LinkToThisRunsFile,
         {"AREA0042", "AREA0053", "AREA1053", "moved", "put_aside"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plant == Planted::OtherUsersFile && ::geteuid() != 0) continue;  // a file of another user needs root
        save(42, input_area(42, 3, 5));
        make_records(42, 5, 3, {6, 8});
        {
            const area_product_test::RefusedInASet refusal("AREA1053", "AREA0053", c.plant);
            expect_critical([&] { prod::output_imago(prd, img, nullptr); },
                            "Cannot rename " + area_path(1053) + ".tmp");
        }
        EXPECT_NE(log().find(area_path(1053) + " was taken by something else as it was renamed: a symbolic link stands "
                             "there, not the file written" +
                             area_product_test::left_text(area_path(53), c.plant) + "\n"),
                  std::string::npos)
            << log();
        EXPECT_EQ(areas(), c.left);
        area_product_test::expect_planted(images_ / "AREA0053", c.plant);
        EXPECT_TRUE(hesk::partial::recorded().empty());
        for (const std::string& f : areas())
            if (f != "AREA0042") fs::remove(images_ / f);
        restart();
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
