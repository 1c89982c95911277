// AREA file format: the byte-order test, the directory reversal, block sizes, the level
// map's place, and writer-made files in both byte orders read alike (directory, every
// band of every line for 1-, 2- and 4-byte values, level-map and type-5 places,
// validity codes, prefix calibration parts).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "area_test_support.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaFormat.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImAreaFormat;
using area_test::word;
using area_writer::ByteOrder;

class AreaFormatTest : public area_test::AreaTest {};

std::uint32_t value_at(const std::vector<std::uint8_t>& buf, std::int32_t size, std::int32_t i)
{
    return area_test::load(buf.data() + static_cast<std::ptrdiff_t>(i) * size, size);
}

// A file's byte order is read from the raw W2 in bytes 4 to 7: W2 of 4 or 5, or kMissingWord,
// gives 0, the byte-reversed 4 or 5 gives -1, and so does a W2 of 3; an absent file or one too
// short to hold W2 gives 0.
TEST_F(AreaFormatTest, ByteOrderIsDecidedByTheRawW2)
{
    struct Case {
        std::int32_t w2;
        std::int32_t expected;
    };
    const Case cases[] = {{4, 0}, {5, 0}, {kMissingWord, 0}, {0x04000000, -1}, {0x05000000, -1}, {3, -1}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(256, 0);
        // The word is copied in this machine's order, so the file holds W2 exactly as this machine
        // would store it.
        std::memcpy(bytes.data() + 4, &c.w2, 4);
        write_bytes(20, bytes);
        EXPECT_EQ(ImAreaAccess::isafmt(20), c.expected) << std::hex << c.w2;
    }
    EXPECT_EQ(ImAreaAccess::isafmt(21), 0);  // absent
    write_bytes(22, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(ImAreaAccess::isafmt(22), 0);  // too short to hold W2
}

// fahed reverses the bytes of each directory word except the text words, and running it twice
// restores the directory.
TEST_F(AreaFormatTest, DirectoryReversalKeepsTextWordsAndIsItsOwnInverse)
{
    // A fixed seed keeps the random directory the same on every run.
    std::mt19937 rng(7);
    AreaDirectory d;
    for (int n = 1; n <= 64; ++n) d(n) = static_cast<std::int32_t>(rng());
    d(21) = 0x00000280;
    d(52) = word("GVAR");
    const AreaDirectory original = d;
    fahed(d);
    for (int n = 1; n <= 64; ++n) {
        // The text words are W25 to W32, W52, W53 and W57; all other words must come back fully
        // reversed.
        const bool text = (n >= 25 && n <= 32) || n == 52 || n == 53 || n == 57;
        const std::uint32_t o = static_cast<std::uint32_t>(original(n));
        // A full four-byte reversal, for example 0x00000280 becomes 0x80020000.
        const std::uint32_t r = (o >> 24) | ((o >> 8) & 0xFF00u) | ((o << 8) & 0xFF0000u) | (o << 24);
        EXPECT_EQ(static_cast<std::uint32_t>(d(n)), text ? o : r) << "W" << n;
    }
    EXPECT_EQ(d(21), static_cast<std::int32_t>(0x80020000u));
    fahed(d);
    EXPECT_EQ(d.v, original.v);
    // W21 holding text instead of a number passes through fahed unchanged.
    d(21) = word("ABCD");
    fahed(d);
    EXPECT_EQ(d(21), word("ABCD"));
}

// With block starts W35 = 256, W63 = 1024, W60 = 2048 and W34 = 4096, each size runs to the next
// start that is set: NAV 1024 - 256 = 768, CAL 2048 - 1024 = 1024, AUX 4096 - 2048 = 2048.
TEST_F(AreaFormatTest, BlockSizesAndLevelMapPlace)
{
    AreaDirectory d;
    d(34) = 4096;
    d(35) = 256;
    d(63) = 1024;
    d(60) = 2048;
    EXPECT_EQ(m0arasize("NAV", d), 768);
    EXPECT_EQ(m0arasize("CAL", d), 1024);
    EXPECT_EQ(m0arasize("AUX", d), 2048);
    EXPECT_EQ(m0arasize("DIRECTORY", d), 256);
    EXPECT_EQ(m0arasize("DAT", d), 0);
    d(63) = 0;
    // With W63 cleared, NAV reaches W60: 2048 - 256 = 1792, and CAL has no size.
    EXPECT_EQ(m0arasize("NAV", d), 1792);
    EXPECT_EQ(m0arasize("CAL", d), 0);
    d(60) = 0;
    EXPECT_EQ(m0arasize("NAV", d), 3840);
    EXPECT_EQ(m0arasize("AUX", d), 0);
    d(35) = 0;
    EXPECT_EQ(m0arasize("NAV", d), 0);
    // Sizes of a directory nobody checked stay in the 32-bit range.
    d(35) = INT32_MIN;
    // INT32_MAX minus INT32_MIN does not fit 32 bits, and the size comes back as INT32_MAX.
    d(34) = INT32_MAX;
    EXPECT_EQ(m0arasize("NAV", d), INT32_MAX);

    AreaDirectory p;
    p(49) = 6;
    p(50) = 8;
    p(51) = 2;
    // W49 6, W50 8 and W51 2 put the level map at 12; a W36 of 1234 adds 4 validity bytes, giving
    // 16.
    EXPECT_EQ(level_map_offset(p), 12);
    p(36) = 1234;
    EXPECT_EQ(level_map_offset(p), 16);
    p(36) = kMissingWord;  // reserves the validity bytes, but not for the look-up
    EXPECT_EQ(level_map_offset(p), 12);
    EXPECT_EQ(validity_bytes(p), 4);
}

// Every band of every line of writer-made areas, in both byte orders, reads as written.
TEST_F(AreaFormatTest, WriterMadeFilesReadAlikeInBothByteOrders)
{
    // Three band layouts: a single band, a level map naming the stored bands, and type 5 (W2 = 5),
    // whose stored bands run from W19 to W20.
    enum class Places { OneBand, LevelMap, Type5 };
    for (const ByteOrder order : {ByteOrder::Native, ByteOrder::Swapped}) {
        for (const std::int32_t bytes : {1, 2, 4}) {
            for (const Places places : {Places::OneBand, Places::LevelMap, Places::Type5}) {
                SCOPED_TRACE(testing::Message() << "order " << (order == ByteOrder::Swapped) << " W11 " << bytes
                                                << " places " << static_cast<int>(places));
                restart();
                area_test::use_test_rows();
                const std::int32_t bands = places == Places::OneBand ? 1 : 3;
                area_writer::AreaImage im = area_test::small_area(31, 4, 7, bytes, bands);
                im.order = order;
                im.dir(36) = 4321;
                im.doc_bytes = 4;
                im.line_validity = {4321, 4321, 99, 4321};  // line 2 is invalid
                im.nav = {word("RECT"), 1, 2, 3, 4};
                im.comments = {"first comment"};
                std::vector<std::int32_t> band_of_place;  // band number stored at each place
                if (places == Places::LevelMap) {
                    im.level_map = {7, 0, 2, 9};  // W14 = 3: bands 7 and 2 in places 0 and 1
                    band_of_place = {7, 2};
                } else if (places == Places::Type5) {
                    im.dir(2) = 5;
                    im.dir(19) = 2;
                    // W19 = 2 and W20 = 4 store bands 2, 3 and 4, so band 5 is absent below.
                    im.dir(20) = 4;
                    band_of_place = {2, 3, 4};
                } else {
                    band_of_place = {1};
                }
                write(31, im);

                // layout gives the directory the writer built; readd must return it in this
                // machine's order whatever the file's order.
                const area_writer::Directory want = area_writer::layout(im);
                AreaDirectory got;
                ImAreaAccess::readd(31, got);
                EXPECT_EQ(got.v, want.w);
                EXPECT_EQ(ImAreaAccess::isafmt(31), order == ByteOrder::Swapped ? -1 : 0);

                ASSERT_EQ(ImAreaAccess::opnara(31), 1);
                std::vector<std::uint8_t> buf(64, 0);
                for (std::int32_t line = 0; line < 4; ++line) {
                    for (std::size_t place = 0; place < band_of_place.size(); ++place) {
                        // Filling with 0xEE lets the check after the loop see any byte written
                        // past the seven requested elements.
                        std::fill(buf.begin(), buf.end(), 0xEE);
                        const std::int32_t status =
                            ImAreaAccess::redara(31, line, 0, 7, band_of_place[place], buf);
                        if (line == 2) {
                            EXPECT_EQ(status, ImAreaAccess::kLineBadValidity);
                            // A refused line still leaves every requested element zeroed.
                            for (std::int32_t e = 0; e < 7; ++e) EXPECT_EQ(value_at(buf, bytes, e), 0u);
                            continue;
                        }
                        ASSERT_EQ(status, ImAreaAccess::kLineDelivered);
                        for (std::int32_t e = 0; e < 7; ++e)
                            EXPECT_EQ(value_at(buf, bytes, e),
                                      area_test::expected_value(bytes, line, e, static_cast<std::int32_t>(place)))
                                << "line " << line << " element " << e << " place " << place;
                        EXPECT_EQ(buf[static_cast<std::size_t>(7 * bytes)], 0xEE);  // nothing beyond
                    }
                    if (places == Places::LevelMap && line != 2) {
                        // Bands 9 and 1 are not among the stored bands 7 and 2, so neither can be
                        // read.
                        EXPECT_EQ(ImAreaAccess::redara(31, line, 0, 7, 9, buf), ImAreaAccess::kLineNoBand);
                        EXPECT_EQ(ImAreaAccess::redara(31, line, 0, 7, 1, buf), ImAreaAccess::kLineNoBand);
                    }
                    if (places == Places::Type5 && line != 2) {
                        EXPECT_EQ(ImAreaAccess::redara(31, line, 0, 7, 5, buf), ImAreaAccess::kLineNoBand);
                    }
                }
                // All bands of line 3, element positions 2 to 4.
                ASSERT_EQ(ImAreaAccess::redara(31, 3, 2, 3, word("ALL "), buf), ImAreaAccess::kLineDelivered);
                for (std::int32_t e = 0; e < 3; ++e)
                    for (std::int32_t p = 0; p < bands; ++p)
                        EXPECT_EQ(value_at(buf, bytes, e * bands + p), area_test::expected_value(bytes, 3, e + 2, p));
                ImAreaAccess::clsara(31);
            }
        }
    }
}

// The calibration part of a swapped prefix comes back in this machine's order, reversed
// in the unit of the source type; the documentation part never is.
TEST_F(AreaFormatTest, PrefixCalibrationPartIsReversedBySourceType)
{
    struct Case {
        const char* type;
        int unit;
    };
    // The unit is the value size the source type reverses its calibration part in; for VISR it is
    // 0, so no value size is given.
    const Case cases[] = {{"TIRO", 4}, {"AVHR", 4}, {"AAA ", 2}, {"VAS ", 2}, {"VISR", 0}};
    for (const ByteOrder order : {ByteOrder::Native, ByteOrder::Swapped}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            restart();
            area_writer::AreaImage im = area_test::small_area(40, 2, 4, 2, 1);
            im.order = order;
            im.dir(52) = word(c.type);
            im.dir(36) = 77;
            im.doc_bytes = 4;
            im.cal_bytes = 8;
            im.prefix_cal_value_bytes = c.unit;
            const std::vector<std::uint8_t> doc{'D', 'O', 'C', '1'};
            const std::vector<std::uint8_t> cal{1, 2, 3, 4, 5, 6, 7, 8};
            im.line_doc = {doc, doc};
            im.line_cal = {cal, cal};
            write(40, im);
            ASSERT_EQ(ImAreaAccess::opnara(40), 1);
            // 16 bytes hold the 4-byte validity code, the 4 documentation bytes and the 8
            // calibration bytes.
            std::vector<std::uint8_t> prefix(16, 0);
            ASSERT_EQ(ImAreaAccess::redpfx(40, 1, prefix), 0);
            std::int32_t code = 0;
            std::memcpy(&code, prefix.data(), 4);
            // The validity code leads the prefix and equals W36.
            EXPECT_EQ(code, 77);
            // The documentation part reads back as stored in either byte order.
            EXPECT_EQ(std::vector<std::uint8_t>(prefix.begin() + 4, prefix.begin() + 8), doc);
            EXPECT_EQ(std::vector<std::uint8_t>(prefix.begin() + 8, prefix.begin() + 16), cal);
            std::vector<std::uint8_t> small(15, 0);
            // A buffer one byte short of the prefix is refused with -1.
            EXPECT_EQ(ImAreaAccess::redpfx(40, 1, small), -1);
        }
    }
}

TEST_F(AreaFormatTest, MiPrefixValuesFromByteFourStayInsideThePrefix)
{
    area_writer::AreaImage im = area_test::small_area(41, 1, 4, 2, 1);
    im.dir(52) = word("MI  ");
    im.doc_bytes = 2;
    im.cal_bytes = 6;  // W15 = 8: (2 + 6) / 2 = 4 values from byte 4 would reach byte 12
    write(41, im);
    ASSERT_EQ(ImAreaAccess::opnara(41), 1);
    // With no validity bytes the prefix is 8 bytes, so only the two 2-byte values at bytes 4 to 7
    // are swapped, and bytes 8 to 11 stay as they are.
    std::vector<std::uint8_t> prefix{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ImAreaAccess::flppfx(41, prefix);
    EXPECT_EQ(prefix, (std::vector<std::uint8_t>{0, 1, 2, 3, 5, 4, 7, 6, 8, 9, 10, 11}));
    // An area never opened stops the run, and stop_text captures the abort text so it can be
    // checked.
    EXPECT_NE(stop_text([] {
                  std::vector<std::uint8_t> p(8, 0);
                  ImAreaAccess::flppfx(77, p);
              }).find("REDPFX imABORT---REFERENCE TO UNOPENED AREA= 77"),
              std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
