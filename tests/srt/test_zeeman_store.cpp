// The Zeeman coefficient store: layouts the Zeeman model cannot use are refused with a
// message naming the value, the file path rule, a load that stops at a missing file
// and its release.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODZeeman_TauCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt_test_support.hpp"
#include "zeeman_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
namespace zt = ODZeeman_TauCoeff;

// Every set built in this file has three internal layers, so each SSMIS predictor covers three
// values and each AMSU-A block covers (nP + 1) * 3 values.
constexpr std::int32_t L = 3;

// Builds four identical channels, each with the default three-point grid and two predictors, so
// each channel takes 1 + 3 + 3 * 2 * 3 = 22 values and C holds 88. The expected messages below
// rely on these counts.
ODPS_Define::ODPS good_ssmis()
{
    zeeman_test::SsmisChannel c;
    c.nP = 2;
    // Gives each grid point, predictor and layer its own value, so a misplaced coefficient would
    // not go unnoticed.
    c.Coef = [](std::int32_t i, std::int32_t k, std::int32_t l) { return 0.01 * i + 0.001 * k + 1e-4 * l; };
    return zeeman_test::ssmis_set(L, {c, c, c, c});
}

ODPS_Define::ODPS good_amsua()
{
    // With seven predictors, C holds 2 * (7 + 1) * 3 = 48 values from Pos_Index 1. Moving
    // Pos_Index to 2 leaves only 47 values.
    return zeeman_test::amsua_set(L, 7, [](std::int32_t b, std::int32_t k, std::int32_t l) { return 0.1 * b + k + l; });
}

// An empty fault string means the layout is accepted; any other value must match the refusal
// message word for word.
TEST(ZeemanStore, LayoutFaults)
{
    struct Case {
        const char* what;
        std::function<ODPS_Define::ODPS()> make;
        std::string fault;
    };
    // C(block + 1) is channel 2's grid count, C(block + 2) is its first grid point, and C(3 *
    // block + 1) = C(67) is channel 4's count. Four blocks of 2 * 3 values after a four-point grid
    // need 1 + 4 + 24 values, but only 22 are left.
    const std::int32_t block = 1 + 3 + 3 * 2 * L;  // one SSMIS channel's values
    const Case cases[] = {
        {"sound SSMIS set", good_ssmis, ""},
        {"sound AMSU-A set", good_amsua, ""},
        {"neither group", [] { auto o = good_ssmis(); o.Group_Index = 6; o.C(1) = 0.0f; return o; }, ""},
        {"one grid point",
         [] { auto o = good_ssmis(); o.C(1) = 1.9f; return o; },
         "Zeeman channel 1 has a Doppler grid count of 1.900000 (at least 2 and inside C needed)"},
        {"huge grid count",
         [] { auto o = good_ssmis(); o.C(1) = 1.0e30f; return o; },
         "Zeeman channel 1 has a Doppler grid count of 1000000015047466219876688855040.000000 (at least 2 and inside "
         "C needed)"},
        {"grid count not a number",
         [] { auto o = good_ssmis(); o.C(1) = std::nanf(""); return o; },
         "Zeeman channel 1 has a Doppler grid count of nan (at least 2 and inside C needed)"},
        {"equal grid points",
         [] { auto o = good_ssmis(); o.C(block + 3) = o.C(block + 2); return o; },
         "Zeeman channel 2 Doppler grid point 2 = -100.000000 is not finite or not above the one before"},
        {"too many predictors",
         [] { auto o = good_ssmis(); o.n_Predictors(1, 3) = 19; return o; },
         "n_Predictors(1,3) = 19 is above the 18 of group 4"},
        {"blocks beyond C",
         [] { auto o = good_ssmis(); o.C(3 * block + 1) = 4.0f; return o; },
         "Zeeman channel 4 needs 4 Doppler blocks of 6 values after its grid from Pos_Index 67 but C holds 22"},
        {"position outside C",
         [] { auto o = good_ssmis(); o.Pos_Index(1, 4) = 0; return o; },
         "Pos_Index(1,4) = 0 is outside C (1..88)"},
        {"three SSMIS channels",
         [] {
             zeeman_test::SsmisChannel c;
             return zeeman_test::ssmis_set(L, {c, c, c});
         },
         "n_Channels = 3 is below the 4 Zeeman channels of group 4"},
        {"AMSU-A predictors",
         [] { auto o = good_amsua(); o.n_Predictors(1, 1) = 8; return o; },
         "n_Predictors(1,1) = 8 is above the 7 of group 5"},
        {"AMSU-A blocks beyond C",
         [] { auto o = good_amsua(); o.Pos_Index(1, 1) = 2; return o; },
         "Zeeman channel 1 needs 48 values from Pos_Index 2 but C holds 47"},
        {"one internal layer",
         [] { auto o = zeeman_test::grid_set(5, 1, 1, 4); o.n_Predictors(1, 1) = 1; o.Pos_Index(1, 1) = 1; return o; },
         "n_Layers = 1 is below 2"},
    };
    for (const auto& c : cases) {
        // Names the failing case in the test output, since the loop runs all cases in one test.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zt::zeeman_layout_fault(c.make()), c.fault);
    }
}

struct Dir {
    srt_test::TempDir dir;
    // Used as a prefix: file names are appended to it directly, as the expected messages show.
    std::string path = dir.file("");
    void write(const std::string& name, const ODPS_Define::ODPS& o)
    {
        ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(path + name, o, {.Quiet = 1}), SUCCESS);
    }
};

TEST(ZeemanStore, LoadStopsAtTheFirstBadFile)
{
    Dir d;
    d.write("za.bin", good_ssmis());
    d.write("zc.bin", good_amsua());
    auto bad = good_ssmis();
    // A grid count of 1 is below the minimum of two, so this file is read but refused.
    bad.C(1) = 1.0f;
    d.write("zbad.bin", bad);
    SRT_CoeffStore::SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    // The path is trimmed of blanks and joined to the names without a separator.
    const std::string given = "  " + d.path + "  ";
    // The first name keeps trailing blanks and still loads. The second file does not exist, so the
    // load stops there.
    const std::vector<std::string> names{"za.bin  ", "zmissing.bin", "zc.bin"};
    EXPECT_EQ(zt::load_taucoeff(c, names, given, {.Quiet = 1}), FAILURE);
    // The array is sized to all three names before reading starts. Entries after the failing one
    // stay unassociated.
    ASSERT_TRUE(c.zeeman.TC.allocated());
    EXPECT_EQ(c.zeeman.TC(1).Group_Index, 4);
    EXPECT_FALSE(ODPS_Define::associated_odps(c.zeeman.TC(3), 1));
    ASSERT_FALSE(cap.lines().empty());
    // The error counts files from 1 and shows the trimmed directory joined to the name.
    EXPECT_EQ(cap.lines().back(),
              " Load_TauCoeff(FAILURE) : Error reading TauCoeff file #2, " + d.path + "zmissing.bin");
    EXPECT_EQ(zt::destroy_taucoeff(c), SUCCESS);
    // Releasing the store also frees the array itself, so the next load starts afresh.
    EXPECT_FALSE(c.zeeman.TC.allocated());

    cap.clear();
    const std::vector<std::string> with_bad{"za.bin", "zbad.bin"};
    // The process ID is appended to every message. A refused layout yields two lines: the fault
    // first, then the read error for that file.
    EXPECT_EQ(zt::load_taucoeff(c, with_bad, d.path, {.Quiet = 1, .Process_ID = 4}), FAILURE);
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{
                  " Load_TauCoeff(FAILURE) : Zeeman file " + d.path +
                      "zbad.bin cannot serve the Zeeman model: Zeeman channel 1 has a Doppler grid count of 1.000000 "
                      "(at least 2 and inside C needed);  MPI Process ID: 4",
                  " Load_TauCoeff(FAILURE) : Error reading TauCoeff file #2, " + d.path +
                      "zbad.bin;  MPI Process ID: 4"}));
    // A refused file is left unassociated rather than kept half loaded.
    EXPECT_FALSE(ODPS_Define::associated_odps(c.zeeman.TC(2), 1));
    EXPECT_EQ(zt::destroy_taucoeff(c), SUCCESS);

    // An empty list allocates nothing.
    cap.clear();
    // With no names there is nothing to allocate, and the load reports STAT=1 as a failure.
    EXPECT_EQ(zt::load_taucoeff(c, {}, d.path), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{
                               " Load_TauCoeff(FAILURE) : TauCoeff structure array allocation failed. STAT=1"});
    // Destroying a store that was never allocated still reports success.
    EXPECT_EQ(zt::destroy_taucoeff(c), SUCCESS);
}

}  // namespace

}  // namespace HESK_TEST_FILE
