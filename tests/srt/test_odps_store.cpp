// The pressure-space predictor record with its saved forward values, and the store of
// pressure-space coefficient sets with the checks it makes at load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odps_test_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/ODPS_TauCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
namespace pdef = ODPS_Predictor_Define;

// Allocation, reallocation and release of a predictor set, with the message each failure prints.
TEST(OdpsPredictorRecord, LifeCycle)
{
    srt_test::StdoutCapture cap;
    pdef::ODPS_PredictorSet p;
    // Destroying an empty record is silent.
    EXPECT_EQ(pdef::destroy_predictor(p), SUCCESS);
    EXPECT_EQ(cap.text(), "");
    // A zero layer count is refused with a message.
    EXPECT_EQ(pdef::allocate_predictor(0, 5, 15, p), FAILURE);
    EXPECT_NE(cap.text().find("Input Predictor dimensions must all be > 0."), std::string::npos);

    // A user layer count of 0 fails after the main arrays, without counting.
    cap.clear();
    // std::nullopt leaves the OPTRAN flag unset. A user layer count of 0 is refused only after the
    // main arrays, and n_Allocates stays 0.
    EXPECT_EQ(pdef::allocate_predictor(20, 5, 15, p, std::nullopt, 0), FAILURE);
    EXPECT_NE(cap.text().find("Input n_User_Layers must be > 0."), std::string::npos);
    EXPECT_EQ(p.n_Allocates, 0);

    // A second allocation replaces the first and the counter ends at 1.
    pdef::ODPS_PredictorSet q;
    q.OPTRAN_Active = 1;
    ASSERT_EQ(pdef::allocate_predictor(20, 5, 15, q, q.OPTRAN_Active, 10), SUCCESS);
    // Reallocating with other sizes replaces the first arrays: every dimension below is the second
    // call's, and n_Allocates is 1, not 2.
    ASSERT_EQ(pdef::allocate_predictor(30, 8, 18, q, q.OPTRAN_Active, 12), SUCCESS);
    EXPECT_EQ(q.n_Allocates, 1);
    EXPECT_EQ(q.n_Layers, 30);
    EXPECT_EQ(q.Predictor_Value.size(3), 8);
    // User level pressures span 0..12, one more entry than the 12 user layers.
    EXPECT_EQ(q.User_Level_Pressure.lbound(1), 0);
    EXPECT_EQ(q.User_Level_Pressure.ubound(1), 12);
    EXPECT_EQ(q.Ref_Level_LnPressure.ubound(1), 30);
    // With OPTRAN active the set holds 14 OPTRAN predictors.
    EXPECT_EQ(q.n_OPredictors, 14);
    EXPECT_TRUE(pdef::associated_predictor(q));
    // Destroy returns the counters and sizes to 0.
    EXPECT_EQ(pdef::destroy_predictor(q), SUCCESS);
    EXPECT_EQ(q.n_Allocates, 0);
    EXPECT_EQ(q.n_Layers, 0);
    EXPECT_EQ(q.n_OPredictors, 0);
    EXPECT_FALSE(pdef::associated_predictor(q, 1));
}

TEST(OdpsPredictorRecord, SavedForwardValuesStore)
{
    srt_test::StdoutCapture cap;
    pdef::PAFV s;
    EXPECT_EQ(pdef::destroy_pafv(s), SUCCESS);
    EXPECT_EQ(cap.text(), "");
    // An absorber count of 0 is refused, and the record stays inactive.
    EXPECT_EQ(pdef::allocate_pafv(20, 0, 10, 0, s), FAILURE);
    EXPECT_EQ(s.Active, 0);
    // Without an OPTRAN request no OPTRAN arrays, and OPTRAN_Saved stays 0.
    ASSERT_EQ(pdef::allocate_pafv(20, 3, 10, 0, s), SUCCESS);
    EXPECT_EQ(s.Active, 1);
    EXPECT_EQ(s.OPTRAN_Saved, 0);
    EXPECT_FALSE(s.OPTRAN_B.allocated());
    // Some arrays start at index 0: the second dimension of User_Interp_Index and the first of
    // OD_Path.
    EXPECT_EQ(s.User_Interp_Index.lbound(2), 0);
    EXPECT_EQ(s.Layer_Avg_Weight.size(1), 10);
    EXPECT_EQ(s.Mapped_Absorber.size(2), 3);
    EXPECT_EQ(s.OD_Path.lbound(1), 0);
    ASSERT_EQ(pdef::destroy_pafv(s), SUCCESS);
    // A final 1 adds OPTRAN_B, whose second dimension runs from 0 to 6.
    ASSERT_EQ(pdef::allocate_pafv(20, 3, 10, 1, s), SUCCESS);
    EXPECT_EQ(s.OPTRAN_Saved, 1);
    EXPECT_EQ(s.OPTRAN_B.lbound(2), 0);
    EXPECT_EQ(s.OPTRAN_B.ubound(2), 6);
    // Destroy zeros scalar fields such as H2O_Index as well as releasing the arrays.
    s.H2O_Index = 1;
    ASSERT_EQ(pdef::destroy_pafv(s), SUCCESS);
    EXPECT_EQ(s.Active, 0);
    EXPECT_EQ(s.OPTRAN_Saved, 0);
    EXPECT_EQ(s.H2O_Index, 0);
    EXPECT_FALSE(s.Mapped_Temperature.allocated());
}

// Each test writes generator sets into a temporary directory and captures standard output to read
// the load messages.
class OdpsStore : public ::testing::Test {
protected:
    srt_test::TempDir dir;
    srt_test::StdoutCapture cap;

    // The generator's set, changed by edit, written as <id>.TauCoeff.bin under sub.
    std::string write(const std::string& id, const std::function<void(ODPS_Define::ODPS&)>& edit = {},
                      const std::string& sub = "")
    {
        // Base set from the generator; edit, when given, changes it before the binary file is
        // written.
        ODPS_Define::ODPS o = odps_test::generator_set({0.02, 0.05}, {0.1, 0.3});
        if (edit) edit(o);
        const std::string f = dir.file(sub + id + ".TauCoeff.bin");
        // A failed write prints the captured text.
        EXPECT_EQ(ODPS_Binary_IO::write_odps_binary(f, o, {.Quiet = 1}), SUCCESS) << cap.text();
        return f;
    }
    // The temporary directory itself, passed as the load path.
    std::string path() const { return dir.file(""); }
};

TEST_F(OdpsStore, LoadsInOrderAndReleases)
{
    write("a");
    write("b", [](ODPS_Define::ODPS& o) { o.Sensor_Id = "second"; });
    SRT_CoeffStore::SRT_Coefficients c;
    // Blanks around an id are dropped, so "  a " finds a.TauCoeff.bin.
    const std::vector<std::string> ids = {"  a ", "b"};
    ASSERT_EQ(ODPS_TauCoeff::load_taucoeff(c, ids, path(), {.Quiet = 1}), SUCCESS) << cap.text();
    ASSERT_EQ(c.odps.TC.size(), 2);
    // Sets land in list order: the second id fills TC(2).
    EXPECT_EQ(c.odps.TC(2).Sensor_Id, "second");
    EXPECT_EQ(ODPS_TauCoeff::destroy_taucoeff(c), SUCCESS);
    EXPECT_FALSE(c.odps.TC.allocated());
    // An unloaded store destroys as empty.
    cap.clear();
    // A second destroy of the same store succeeds and prints nothing.
    EXPECT_EQ(ODPS_TauCoeff::destroy_taucoeff(c), SUCCESS);
    EXPECT_EQ(cap.text(), "");
}

TEST_F(OdpsStore, WithoutSensorListReadsTauCoeffBin)
{
    write("TauCoeff");  // TauCoeff.TauCoeff.bin: not the file wanted
    SRT_CoeffStore::SRT_Coefficients c;
    // With no list the load looks for TauCoeff.bin and names it as file #1 when it is absent.
    EXPECT_EQ(ODPS_TauCoeff::load_taucoeff(c, std::nullopt, path(), {.Quiet = 1}), FAILURE);
    EXPECT_NE(cap.text().find("Error reading TauCoeff file #1, " + dir.file("TauCoeff.bin")), std::string::npos)
        << cap.text();
    // Releases the failed load so c can be loaded again.
    ODPS_TauCoeff::destroy_taucoeff(c);
    std::filesystem::rename(dir.file("TauCoeff.TauCoeff.bin"), dir.file("TauCoeff.bin"));
    EXPECT_EQ(ODPS_TauCoeff::load_taucoeff(c, std::nullopt, path(), {.Quiet = 1}), SUCCESS) << cap.text();
    EXPECT_EQ(c.odps.TC.size(), 1);
}

TEST_F(OdpsStore, MissingSecondFileStopsTheLoad)
{
    write("one");
    write("three");
    SRT_CoeffStore::SRT_Coefficients c;
    const std::vector<std::string> ids = {"one", "two", "three"};
    EXPECT_EQ(ODPS_TauCoeff::load_taucoeff(c, ids, path(), {.Quiet = 1}), FAILURE);
    EXPECT_NE(cap.text().find("Error reading TauCoeff file #2, " + dir.file("two.TauCoeff.bin")), std::string::npos)
        << cap.text();
    // File 1 was read before the failure, while entry 3 of the store keeps its empty state.
    EXPECT_EQ(c.odps.TC(1).n_Layers, 20);
    EXPECT_EQ(c.odps.TC(3).n_Layers, 0);  // never read
    // Destroy succeeds on a partly filled store.
    EXPECT_EQ(ODPS_TauCoeff::destroy_taucoeff(c), SUCCESS);
}

// A set the predictor groups cannot use is refused at load, naming the file and what
// is wrong.
TEST_F(OdpsStore, RefusesSetsThePredictorGroupsCannotUse)
{
    // name is the id and file stem, edit breaks the set, and text is the reason the load must
    // print.
    const struct {
        const char* name;
        std::function<void(ODPS_Define::ODPS&)> edit;
        const char* text;
    } cases[] = {
        {"g7", [](ODPS_Define::ODPS& o) { o.Group_Index = 7; }, "Group_Index = 7 is not a predictor group"},
        {"g0", [](ODPS_Define::ODPS& o) { o.Group_Index = 0; }, "Group_Index = 0 is not a predictor group"},
        {"g1", [](ODPS_Define::ODPS& o) { o.Group_Index = 1; }, "n_Components = 5 is below the 8 of group 1"},
        {"order", [](ODPS_Define::ODPS& o) { std::swap(o.Absorber_ID(2), o.Absorber_ID(3)); },
         "Absorber_ID(2) = 2 is not the 3 that group 2 expects there"},
        {"npred",
         [](ODPS_Define::ODPS& o) {
             // Component 5 of group 2 has 10 predictors; 11 fit the (widened) coefficients.
             o.C.allocate(300);
             // Widening C to 300 coefficients and setting Pos_Index to 1 keeps the coefficient
             // range valid, so only the predictor count check can fail.
             o.n_Coeffs = 300;
             o.n_Predictors(5, 2) = 11;
             o.Pos_Index(5, 2) = 1;
         },
         "n_Predictors(5,2) = 11 is above the 10 predictors of component 5 in group 2"},
    };
    for (const auto& tc : cases) {
        cap.clear();
        const std::string f = write(tc.name, tc.edit);
        SRT_CoeffStore::SRT_Coefficients c;
        const std::vector<std::string> ids = {tc.name};
        EXPECT_EQ(ODPS_TauCoeff::load_taucoeff(c, ids, path(), {.Quiet = 1}), FAILURE) << tc.name;
        // Each refusal prints the file name and the reason, then the load error for file #1.
        EXPECT_NE(cap.text().find("ODPS file " + f), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find(tc.text), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find("Error reading TauCoeff file #1, " + f), std::string::npos) << cap.text();
        EXPECT_EQ(ODPS_TauCoeff::destroy_taucoeff(c), SUCCESS);
    }
}

TEST_F(OdpsStore, LongFileNamesAreNotCut)
{
    // A path of more than 400 characters.
    const std::string sub = std::string(200, 'd') + "/";
    std::filesystem::create_directories(dir.file(sub));
    // A 200-character id inside a 200-character directory.
    const std::string id(200, 'x');
    write(id, {}, sub);
    SRT_CoeffStore::SRT_Coefficients c;
    const std::vector<std::string> ids = {id};
    EXPECT_EQ(ODPS_TauCoeff::load_taucoeff(c, ids, dir.file(sub), {.Quiet = 1}), SUCCESS) << cap.text();
    const std::vector<std::string> missing = {id + "y"};
    SRT_CoeffStore::SRT_Coefficients d;
    // With a Process_ID, the error line adds the process number after the file name.
    EXPECT_EQ(ODPS_TauCoeff::load_taucoeff(d, missing, dir.file(sub), {.Quiet = 1, .Process_ID = 4}), FAILURE);
    EXPECT_NE(cap.text().find(dir.file(sub + id + "y.TauCoeff.bin") + ";  MPI Process ID: 4"), std::string::npos)
        << cap.text();
}

}  // namespace

}  // namespace HESK_TEST_FILE
