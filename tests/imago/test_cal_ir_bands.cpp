// Infrared band test: both ends of every sensor-source range with a band (and where
// it matters a calibration type) that shows the range's rule, the family routines
// directly, and the listed cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imago/ImIrBands.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImIrBands;

// ss is the sensor source, type is a 4-character calibration type (blanks where the rule ignores
// it), and ir is the expected isir answer, 1 for an infrared band.
struct Case {
    std::int32_t ss;
    const char* type;
    std::int32_t band;
    std::int32_t ir;
};

TEST(IrBands, EveryRangeBoundary)
{
    // Each group checks the first and last source of a range. Sources 5 and 6 always say band 1 is
    // infrared, while 4 and 7 do not. From 13 to 33, odd sources answer 1 and even ones 0 for low
    // bands, but band 14 gives 0 even at odd 21 and 33. The "XXXX" types check that an unknown
    // type falls outside the type-dependent rules.
    const Case cases[] = {
        // never / always / parity ranges
        {-5, "    ", 5, 0}, {0, "    ", 5, 0}, {3, "    ", 5, 0}, {4, "    ", 5, 0},
        {5, "    ", 1, 1}, {6, "    ", 1, 1},
        {7, "    ", 5, 0}, {11, "    ", 5, 0},
        {12, "    ", 5, 0}, {13, "    ", 5, 1}, {18, "    ", 1, 0}, {19, "    ", 1, 1},
        {20, "    ", 1, 0}, {21, "    ", 1, 1}, {21, "    ", 14, 0}, {33, "    ", 2, 1}, {33, "    ", 14, 0},
        // irfy2
        {34, "    ", 1, 0}, {34, "    ", 2, 1}, {39, "    ", 1, 0}, {39, "    ", 2, 1},
        {40, "TIRO", 4, 0},
        // irtiro
        {41, "TIRO", 4, 1}, {41, "TIRO", 6, 0}, {41, "TIRO", 2, 0}, {41, "QTIR", 3, 1},
        {45, "HIRS", 19, 1}, {45, "HIRS", 20, 0}, {45, "XXXX", 4, 0},
        {46, "TIRO", 4, 0}, {50, "TIRO", 4, 0},
        // irmsg
        {51, "    ", 4, 1}, {51, "    ", 3, 0}, {53, "    ", 12, 0}, {53, "    ", 11, 1},
        {353, "    ", 4, 0}, {354, "    ", 3, 0}, {354, "    ", 4, 1}, {355, "    ", 4, 0},
        // irmet
        {54, "    ", 1, 0}, {54, "    ", 2, 1}, {58, "    ", 1, 0}, {58, "    ", 2, 1},
        {59, "AVHR", 4, 0},
        {60, "AVHR", 3, 1}, {60, "AVHR", 6, 0}, {69, "MSU ", 1, 1}, {69, "AMSU", 1, 1}, {69, "AVH3", 4, 1},
        {69, "XXXX", 4, 0},
        // irgvar
        {70, "    ", 1, 0}, {70, "    ", 19, 1}, {71, "    ", 19, 0}, {71, "    ", 1, 1},
        {79, "    ", 1, 1}, {79, "    ", 19, 0},
        {80, "    ", 4, 0}, {81, "    ", 4, 0},
        {82, "    ", 1, 0}, {82, "    ", 2, 1}, {85, "    ", 1, 0}, {85, "    ", 2, 1},
        {86, "    ", 6, 0}, {86, "    ", 7, 1},
        {87, "OLS ", 2, 0}, {87, "OLS ", 1, 1}, {87, "XXXX", 2, 1}, {94, "OLS ", 2, 0}, {94, "    ", 2, 1},
        {95, "    ", 2, 0}, {95, "    ", 3, 1}, {97, "    ", 5, 1}, {97, "    ", 6, 0},
        // ireos
        {98, "MODS", 20, 1}, {98, "MODS", 19, 0}, {98, "MODS", 25, 1}, {98, "MODS", 26, 0},
        {98, "MODS", 27, 1}, {98, "MODS", 36, 1}, {98, "MODS", 37, 0}, {171, "MODS", 31, 1}, {171, "MODR", 31, 0},
        {101, "MODS", 31, 1}, {102, "MODS", 31, 0}, {103, "MODS", 31, 1}, {105, "MODS", 31, 1},
        {106, "MODS", 31, 0}, {109, "MODS", 31, 0}, {110, "MODS", 31, 1}, {111, "MODS", 31, 1},
        {112, "MODS", 31, 0}, {113, "MODS", 31, 1}, {115, "MODS", 31, 1}, {116, "MODS", 31, 0},
        {119, "MODS", 31, 0}, {120, "MODS", 31, 1},
        // irgvar, irabi, always
        {172, "    ", 1, 0}, {172, "    ", 19, 1}, {173, "    ", 19, 0}, {185, "    ", 19, 0}, {185, "    ", 1, 1},
        {186, "    ", 6, 0}, {186, "    ", 7, 1},
        {187, "    ", 1, 1}, {194, "OLS ", 2, 1}, {195, "OLS ", 2, 0}, {195, "OLS ", 1, 1}, {196, "OLS ", 2, 0},
        {197, "OLS ", 2, 1}, {200, "    ", 1, 1}, {201, "    ", 1, 1}, {210, "    ", 1, 1},
        {211, "    ", 4, 0},
        {212, "    ", 1, 0}, {212, "    ", 2, 1}, {230, "    ", 3, 1}, {230, "    ", 4, 0},
        // irtiro again (not irinsat3d)
        {231, "HIRS", 1, 1}, {231, "HIRS", 20, 0}, {232, "    ", 1, 0}, {242, "AVH3", 3, 1}, {242, "AVH3", 6, 0},
        {243, "    ", 4, 0}, {249, "    ", 4, 0},
        {250, "    ", 1, 0}, {250, "    ", 2, 1}, {250, "    ", 5, 1}, {250, "    ", 6, 0},
        {251, "    ", 3, 0}, {260, "    ", 5, 0},
        // irlandsat
        {261, "    ", 7, 0}, {261, "    ", 1, 1}, {263, "    ", 7, 0}, {263, "    ", 8, 1},
        {264, "LSMS", 3, 1}, {264, "LSMS", 2, 0}, {264, "XXXX", 3, 0}, {264, "XXXX", 4, 1}, {265, "LSMS", 3, 1},
        {265, "XXXX", 3, 0}, {266, "    ", 5, 1}, {266, "    ", 8, 0}, {266, "    ", 4, 0},
        {267, "    ", 4, 1}, {267, "    ", 3, 0}, {268, "    ", 9, 1}, {268, "    ", 8, 0}, {268, "    ", 4, 0},
        {269, "    ", 9, 0}, {299, "    ", 3, 0},
        {300, "    ", 3, 1}, {300, "    ", 5, 1}, {300, "    ", 16, 1}, {300, "    ", 21, 1}, {300, "    ", 32, 1},
        {300, "    ", 2, 0}, {300, "    ", 6, 0}, {300, "    ", 15, 0}, {300, "    ", 22, 0}, {300, "    ", 31, 0},
        {301, "    ", 3, 0}, {399, "    ", 3, 0},
        {400, "    ", 1, 0}, {400, "    ", 2, 1}, {400, "    ", 6, 1}, {400, "    ", 7, 0}, {401, "    ", 2, 1},
        {402, "    ", 3, 0},
        {409, "    ", 3, 0}, {410, "SRB ", 1, 0}, {410, "SRBX", 1, 0}, {410, "SRB ", 2, 1}, {410, "RAW ", 1, 1},
        {411, "    ", 3, 0}, {500, "    ", 5, 0},
    };
    // The message shows source, quoted type and band, so a failing row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(isir(c.ss, c.type, c.band), c.ir) << c.ss << " '" << c.type << "' " << c.band;
}

// These single points use type words the boundary table leaves blank (RAW, MSG, GVAR) and some
// sources between its boundaries.
TEST(IrBands, ListedCases)
{
    EXPECT_EQ(isir(72, "RAW ", 1), 0);
    EXPECT_EQ(isir(72, "RAW ", 2), 1);
    EXPECT_EQ(isir(73, "RAW ", 19), 0);
    EXPECT_EQ(isir(73, "RAW ", 18), 1);
    EXPECT_EQ(isir(51, "MSG ", 4), 1);
    EXPECT_EQ(isir(51, "MSG ", 12), 0);
    EXPECT_EQ(isir(354, "MSG ", 3), 0);
    EXPECT_EQ(isir(180, "GVAR", 1), 0);
    EXPECT_EQ(isir(181, "GVAR", 1), 1);
    EXPECT_EQ(isir(90, "OLS ", 2), 0);
    EXPECT_EQ(isir(90, "OLS ", 1), 1);
    // "OLS" without a trailing blank gives the same 0 as "OLS " at 90.
    EXPECT_EQ(isir(90, "OLS", 2), 0);  // a short type is blank-padded
    EXPECT_EQ(isir(110, "MODS", 31), 1);
    EXPECT_EQ(isir(110, "MODR", 31), 0);
    EXPECT_EQ(isir(107, "MODS", 31), 0);
    // At 410, SRBA gives 0 like SRB and SRBX in the table, while VISR gives 1 like RAW.
    EXPECT_EQ(isir(410, "SRBA", 1), 0);
    EXPECT_EQ(isir(410, "VISR", 1), 1);
    EXPECT_EQ(isir(500, "RAW ", 5), 0);
}

// Calls the family routines directly with their own arguments, bypassing isir's choice of routine
// by source.
TEST(IrBands, FamilyRoutines)
{
    // irinsat3d swaps its answer with source parity: band 19 is infrared at 231 and band 1 at 232.
    EXPECT_EQ(irinsat3d(231, 1), 0);
    EXPECT_EQ(irinsat3d(231, 19), 1);
    EXPECT_EQ(irinsat3d(232, 19), 0);
    EXPECT_EQ(irinsat3d(232, 1), 1);
    EXPECT_EQ(irabi(186, 7), 1);
    EXPECT_EQ(irabi(186, 6), 0);
    EXPECT_EQ(irfy1(2), 0);
    EXPECT_EQ(irfy1(3), 1);
    EXPECT_EQ(irfy1(5), 1);
    EXPECT_EQ(irfy1(6), 0);
    // "HIRX" gives the same band 19 and band 20 answers as HIRS at source 45.
    EXPECT_EQ(irtiro("HIRX", 20), 0);
    EXPECT_EQ(irtiro("HIRX", 19), 1);
    // A 3-character "MSU" is accepted here, as "MSU " is at 69.
    EXPECT_EQ(irtiro("MSU", 1), 1);
    EXPECT_EQ(irmeghatropics("SR", 1), 1);
    EXPECT_EQ(ireos(110, "MODS", 26), 0);
    EXPECT_EQ(irlandsat(262, "    ", 7), 0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
