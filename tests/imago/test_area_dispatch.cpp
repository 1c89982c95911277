// Slot dispatch: the built tables (names, indexes, every type's module landed),
// binding, forwarding to the bound row with the slot's own state, the first row serving
// unbound slots, and nvset loading navigation slot 1 with "LL  " (on test rows).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "area_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImSlotDispatch;
using area_test::word;

class DispatchTest : public area_test::AreaTest {
protected:
    static std::array<std::int32_t, 5> options(std::int32_t prec, std::int32_t spac, std::int32_t scal)
    {
        return {prec, spac, word("TEMP"), scal, word("GVAR")};
    }
    static const WordState& cal_state(int slot) { return *calibration_state<WordState>(slot); }
    static const WordState& nav_state(int slot) { return *navigation_state<WordState>(slot); }
    // An area of 2 x 4 one-byte values with the navigation block `nav`.
    void nav_area(std::int32_t area, const std::vector<std::int32_t>& nav,
                  area_writer::ByteOrder order = area_writer::ByteOrder::Native)
    {
        area_writer::AreaImage im = area_test::small_area(area, 2, 4, 1, 1);
        im.nav = nav;
        im.order = order;
        write(area, im);
    }
};

TEST_F(DispatchTest, BuiltTablesNameEveryTypeWithItsModule)
{
    ASSERT_EQ(calibration_table().size(), 51u);
    ASSERT_EQ(navigation_table().size(), 23u);
    EXPECT_EQ(kbprep(1, word("GVAR")), 0);
    EXPECT_EQ(calibration_binding(1), 16);
    EXPECT_EQ(kbprep(2, word("MSG ")), 0);
    EXPECT_EQ(calibration_binding(2), 33);
    for (const std::int32_t bad : {word("gvar"), word("ZZZZ"), word("MSG.")}) EXPECT_EQ(kbprep(1, bad), -2);
    EXPECT_EQ(calibration_binding(1), 16);  // unchanged
    EXPECT_EQ(kbprep(4, word("GVAR")), -2);
    EXPECT_EQ(kbprep(0, word("GVAR")), -2);

    for (std::size_t i = 0; i < calibration_table().size(); ++i) {
        const std::int32_t type = word(std::string(calibration_table()[i].name).c_str());
        ASSERT_EQ(kbprep(3, type), 0);
        EXPECT_EQ(calibration_binding(3), static_cast<std::int32_t>(i + 1));
        // Every type's module has landed (DMSP navigation last): no row stands in, and
        // the contract test holds each to the contract.
        EXPECT_FALSE(ImSlotRow::stands_in(calibration_table()[i])) << calibration_table()[i].name;
    }
    for (std::size_t i = 0; i < navigation_table().size(); ++i) {
        const std::array<std::int32_t, 1> block{word(std::string(navigation_table()[i].name).c_str())};
        nvprep(2, block);
        EXPECT_EQ(navigation_binding(2), static_cast<std::int32_t>(i + 1));
        EXPECT_FALSE(ImSlotRow::stands_in(navigation_table()[i])) << navigation_table()[i].name;
    }
    EXPECT_EQ(navigation_table()[15].name, "MSGT");
    nav_area(12, {word("GVAR"), 1, 2, 3, 4});
    EXPECT_EQ(nvset("AREA", 12), -2);
}

TEST_F(DispatchTest, SlotsForwardToTheirRowWithTheirOwnState)
{
    area_test::use_test_rows();
    // A slot never bound is served by the first row ("AAA " here).
    std::array<std::int32_t, 1> count{};
    EXPECT_EQ(calibration_binding(2), 0);
    EXPECT_EQ(kb2ini(word("RAW "), word("TEMP"), options(1, 2, 3)), 0);
    EXPECT_EQ(calibration_binding(2), 1);
    EXPECT_EQ(kb2opt(word("INFO"), {}, count), 0);
    EXPECT_EQ(count[0], 1);

    ASSERT_EQ(kbprep(1, word("GVAR")), 0);
    ASSERT_EQ(kbprep(3, word("GVAR")), 0);  // the same type in two slots
    EXPECT_EQ(kb1ini(word("RAW "), word("TEMP"), options(1, 2, 10)), 0);
    EXPECT_EQ(kb3ini(word("RAW "), word("TEMP"), options(2, 4, 500)), 0);
    ImAreaFormat::AreaDirectory dir;
    dir(33) = 44;
    std::vector<std::uint8_t> one{1, 2, 250, 0, 0, 0};
    EXPECT_EQ(kb1cal({}, dir, 3, 1, one), 0);
    EXPECT_EQ(one, (std::vector<std::uint8_t>{11, 0, 12, 0, 4, 1}));  // + 10, 1 to 2 bytes
    std::vector<std::uint8_t> two{1, 0, 2, 0, 0, 0, 0, 0};
    EXPECT_EQ(kb3cal({}, dir, 2, 1, two), 0);
    EXPECT_EQ(area_test::load(two.data(), 4), 501u);  // + 500, 2 to 4 bytes
    EXPECT_EQ(area_test::load(two.data() + 4, 4), 502u);
    EXPECT_EQ(cal_state(1).words[2], 10);
    EXPECT_EQ(cal_state(3).words[2], 500);
    EXPECT_EQ(cal_state(1).words[4], 44);
    EXPECT_EQ(cal_state(2).words[4], 0);  // slot 2 was not called

    // Binding the same type again keeps the state; another type starts its own, and the
    // first type bound again finds its state as it left it.
    ASSERT_EQ(kbprep(1, word("GVAR")), 0);
    EXPECT_EQ(cal_state(1).words[2], 10);
    ASSERT_EQ(kbprep(1, word("MSG ")), 0);
    EXPECT_EQ(calibration_binding(1), 3);
    EXPECT_EQ(cal_state(1).words[2], 0);
    EXPECT_EQ(kb1ini(word("RAW "), word("TEMP"), options(1, 2, 77)), 0);
    ASSERT_EQ(kbprep(1, word("GVAR")), 0);
    EXPECT_EQ(cal_state(1).words[2], 10);
    EXPECT_EQ(cal_state(1).words[4], 44);
    ASSERT_EQ(kbprep(1, word("MSG ")), 0);
    EXPECT_EQ(cal_state(1).words[2], 77);

    // Navigation: unbound slot 3 goes to the first row, "RECT".
    float lat = -1.0f, lon = -1.0f, z = 0.0f;
    EXPECT_EQ(nv3sae(2.0f, 3.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(navigation_binding(3), 1);
    const std::array<std::int32_t, 5> rect{word("RECT"), 10, 2, 20, 3};
    const std::array<std::int32_t, 5> merc{word("MERC"), -5, 1, 1, 1};
    EXPECT_EQ(nvprep(2, rect), 0);
    EXPECT_EQ(nvprep(3, merc), 0);
    EXPECT_EQ(navigation_binding(3), 2);
    EXPECT_EQ(nv2sae(5.0f, 7.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 20.0f);
    EXPECT_EQ(lon, 41.0f);
    EXPECT_EQ(nv3sae(5.0f, 7.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 0.0f);
    const std::array<std::int32_t, 5> other{word("ZZZZ"), 0, 0, 0, 0};
    EXPECT_EQ(nvprep(2, other), -2);
    EXPECT_EQ(navigation_binding(2), 1);
    EXPECT_EQ(nvprep(4, rect), -2);
    float e1 = 0.0f, e2 = 0.0f, e3 = 0.0f;
    EXPECT_EQ(nv2eas(1.0f, 1.0f, 0.0f, e1, e2, e3), -1);
}

TEST_F(DispatchTest, NvsetLoadsSlotOneWithLatitudeLongitude)
{
    area_test::use_test_rows();
    nav_area(12, {word("RECT"), 10, 2, 20, 3});
    debug();
    EXPECT_EQ(nvset("AREA", 12), 0);
    EXPECT_EQ(navigation_binding(1), 1);
    EXPECT_EQ(nav_state(1).words[0], 1);  // "LL  "
    const std::string lines = debug();
    for (const char* text : {"AREA TYPE", "GOTO NVPREP: TYPE=RECT", "GOTO NVINI", "BACK FROM NVINI"})
        EXPECT_NE(lines.find(text), std::string::npos) << text;
    float lat = 0.0f, lon = 0.0f, z = 0.0f;
    EXPECT_EQ(nv1sae(1.0f, 1.0f, 0.0f, lat, lon, z), 0);
    EXPECT_EQ(lat, 12.0f);
    EXPECT_EQ(lon, 23.0f);
    std::array<float, 2> spos{};
    EXPECT_EQ(nv1opt(word("SPOS"), {}, spos), 0);
    EXPECT_EQ(spos[1], 20.0f);

    // The last nvset decides; one whose output is refused gives -3, a foreign type -2.
    nav_area(13, {word("MERC"), 1, 1, 1, 1});
    EXPECT_EQ(nvset("AREA", 13), -3);
    nav_area(14, {word("ZZZZ"), 1, 1, 1, 1});
    EXPECT_EQ(nvset("AREA", 14), -2);
    EXPECT_EQ(navigation_binding(1), 2);

    // W1 not 0: -1 and slot 1 untouched.
    area_writer::AreaImage bad = area_test::small_area(15, 2, 4, 1, 1);
    bad.nav = {word("RECT"), 1, 1, 1, 1};
    bad.dir(1) = 1;
    write(15, bad);
    EXPECT_EQ(nvset("AREA", 15), -1);
    EXPECT_EQ(navigation_binding(1), 2);
    EXPECT_EQ(nvset("XYZ", 12), -3);
    EXPECT_EQ(nvset("FRAME", -1), -1);
}

TEST_F(DispatchTest, NvsetFormsOfTheBlock)
{
    area_test::use_test_rows();
    // A GMSX block is a byte stream: it reaches the module as stored, also from a swapped file.
    nav_area(16, {word("GMSX"), 0x11223344, 2, 3, 4}, area_writer::ByteOrder::Swapped);
    EXPECT_EQ(nvset("AREA", 16), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(nav_state(1).words[1]), 0x44332211u);
    nav_area(17, {word("GMSX"), 0x11223344, 2, 3, 4});
    EXPECT_EQ(nvset("AREA", 17), 0);
    EXPECT_EQ(nav_state(1).words[1], 0x11223344);
    EXPECT_EQ(navigation_binding(1), 3);

    // "LALOAREA": the area number, the file name's length and its characters.
    nav_area(18, {word("LALO"), word("AREA"), 0, 0, 0, 0});
    EXPECT_EQ(nvset("AREA", 18), 0);
    EXPECT_EQ(navigation_binding(1), 4);
    EXPECT_EQ(nav_state(1).words[2], 18);
    EXPECT_EQ(nav_state(1).words[3], 8);  // "AREA0018"
    EXPECT_EQ(nav_state(1).words[4], word("AREA"));
    // A name over 244 characters does not fit the block.
    const std::filesystem::path deep = dir() / std::string(240, 'p');
    std::filesystem::create_directory(deep);
    area_writer::AreaImage im = area_test::small_area(18, 2, 4, 1, 1);
    im.nav = {word("LALO"), word("AREA"), 0, 0, 0, 0};
    ASSERT_TRUE(area_writer::write_file((deep / "AREA0018").string(), area_writer::build_area(im)));
    ImAreaAccess::fullpathname(deep.string() + "/");
    debug();
    EXPECT_EQ(nvset("AREA", 18), -1);
    EXPECT_NE(debug().find("File name too long for LALO nav"), std::string::npos);
}

}  // namespace

}  // namespace HESK_TEST_FILE
