// The gas-absorption coefficient loader: algorithm ids read from the files, the
// container's per-sensor entries and store positions, its refusals with their exact
// messages, and the release after a full and after a partial load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coeff_file_support.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_TauCoeff.hpp"
#include "srt/TauCoeff_Define.hpp"
#include "srt_coeff_gen/SrtCoeffGen.hpp"
#include "srt_test_support.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "zeeman_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_CoeffStore::SRT_Coefficients;

constexpr Binary_File_Utility::IO_Options kQuiet{.Quiet = 1};

// Coefficient files in a directory of their own; the path ends with its separator.
struct Files {
    srt_test::TempDir dir;
    std::string path = dir.file("");

    void odas(const std::string& id, std::int32_t wmo_sensor = 2047)
    {
        SrtCoeffGen::OdasRecipe r;
        r.Sensor_Id = id;
        r.WMO_Sensor_ID = wmo_sensor;
        r.WMO_Satellite_ID = 100 + static_cast<std::int32_t>(id.size());
        r.Channels = {1, 2};
        r.Kappa_Wet = {0.1, 0.2};
        r.Kappa_Dry = {1e-4, 2e-4};
        r.Kappa_Ozone = {0.01, 0.02};
        EXPECT_EQ(SrtCoeffGen::write_odas(r, path + id + ".TauCoeff.bin"), SUCCESS);
    }
    void odps(const std::string& id, std::int32_t wmo_sensor = 2047)
    {
        SrtCoeffGen::OdpsRecipe r;
        r.Sensor_Id = id;
        r.WMO_Sensor_ID = wmo_sensor;
        r.Sensor_Type = 3;
        r.Channels = {4};
        r.A = {0.02};
        r.B = {0.5};
        EXPECT_EQ(SrtCoeffGen::write_odps(r, path + id + ".TauCoeff.bin"), SUCCESS);
    }
    // A copy of id's file under new_id whose third record starts with algorithm.
    void with_algorithm(const std::string& id, const std::string& new_id, std::int32_t algorithm)
    {
        auto recs = coeff_test::split_records(path + id + ".TauCoeff.bin");
        coeff_test::put_int32(recs[2], 0, algorithm);
        coeff_test::join_records(path + new_id + ".TauCoeff.bin", recs);
    }
};

bool empty_container(const SRT_Coefficients& c)
{
    const auto& TC = c.TC;
    return !TauCoeff_Define::taucoeff_associated(TC) && TC.n_Sensors == 0 && TC.n_ODAS == 0 && TC.n_ODPS == 0 &&
           TC.n_ODSSU == 0 && TC.n_ODZeeman == 0 && !c.odas.TC.allocated() && !c.odps.TC.allocated() &&
           !c.zeeman.TC.allocated();
}

TEST(TauCoeffLoad, InquiresTheAlgorithmOfEachFile)
{
    Files f;
    f.odas("a1");
    f.odps("a2");
    f.with_algorithm("a1", "a7", 7);
    for (const auto& [id, want] : {std::pair{"a1", 1}, std::pair{"a2", 2}, std::pair{"a7", 7}}) {
        std::int32_t alg = -1;
        EXPECT_EQ(SRT_TauCoeff::inquire_algorithmid(f.path + id + ".TauCoeff.bin", alg), SUCCESS);
        EXPECT_EQ(alg, want) << id;
    }
    // A missing file and a file that is not a coefficient file.
    srt_test::StdoutCapture cap;
    std::int32_t alg = -1;
    EXPECT_EQ(SRT_TauCoeff::inquire_algorithmid(f.path + "none.bin", alg), FAILURE);
    EXPECT_EQ(cap.lines().at(0), " Inquire_AlgorithmID(FAILURE) : File " + f.path + "none.bin not found.");
    cap.clear();
    f.dir.write("text.bin", "not a coefficient file at all");
    EXPECT_EQ(SRT_TauCoeff::inquire_algorithmid(f.path + "text.bin", alg), FAILURE);
    EXPECT_EQ(cap.lines().back(), " Inquire_AlgorithmID(FAILURE) : Error opening TauCoeff Binary file " + f.path +
                                      "text.bin");
    EXPECT_EQ(alg, -1);
    // Only two records: the algorithm id cannot be read, and the file is closed.
    cap.clear();
    auto recs = coeff_test::split_records(f.path + "a1.TauCoeff.bin");
    recs.resize(2);
    coeff_test::join_records(f.path + "short.bin", recs);
    const int fds = coeff_test::open_fd_count();
    EXPECT_EQ(SRT_TauCoeff::inquire_algorithmid(f.path + "short.bin", alg), FAILURE);
    EXPECT_EQ(coeff_test::open_fd_count(), fds);
    EXPECT_TRUE(cap.text().starts_with(" Inquire_AlgorithmID(FAILURE) : Error reading Algorithm ID from " + f.path +
                                       "short.bin. IOSTAT = "))
        << cap.text();
}

// Ids A (ODPS), B (ODAS), C (ODPS): each store holds its sensors in list order and the
// container points every sensor at its position there, with the ids of its own file.
TEST(TauCoeffLoad, MixedAlgorithmsInListOrderThenDestroyTwice)
{
    Files f;
    f.odps("sensor_A");
    f.odas("sensor_B");
    f.odps("sensor_CC");
    const std::vector<std::string> ids{"  sensor_A", "sensor_B  ", "sensor_CC"};
    SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, ids, "  " + f.path, kQuiet), SUCCESS) << cap.text();
    EXPECT_EQ(cap.text(), "");
    const auto& TC = c.TC;
    EXPECT_EQ(TC.n_Sensors, 3);
    EXPECT_EQ(TC.n_ODAS, 1);
    EXPECT_EQ(TC.n_ODPS, 2);
    EXPECT_EQ(TC.n_ODSSU, 0);
    EXPECT_EQ(TC.n_ODZeeman, 0);
    const std::int32_t alg[] = {2, 1, 2}, pos[] = {1, 1, 2};
    const std::string sid[] = {"sensor_A", "sensor_B", "sensor_CC"};
    for (std::int32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(TC.Sensor_Index(n), n);
        EXPECT_EQ(TC.Algorithm_ID(n), alg[n - 1]);
        EXPECT_EQ(TC.Algorithm_Index(n), pos[n - 1]);
        EXPECT_EQ(TC.Zeeman_Index(n), 0);
        EXPECT_EQ(TC.Sensor_Id(n), sid[n - 1]);
        EXPECT_EQ(TC.Sensor_Type(n), n == 2 ? SrtCoeffGen::OdasRecipe{}.Sensor_Type : 3);
    }
    EXPECT_EQ(TC.WMO_Satellite_ID(2), 108);  // the ODAS recipe's, from its file
    ASSERT_EQ(c.odps.TC.size(), 2);
    EXPECT_EQ(c.odps.TC(1).Sensor_Id, "sensor_A");
    EXPECT_EQ(c.odps.TC(2).Sensor_Id, "sensor_CC");
    ASSERT_EQ(c.odas.TC.size(), 1);
    EXPECT_EQ(c.odas.TC(1).Sensor_Id, "sensor_B");
    EXPECT_EQ(TC.ODAS_Store, &c.odas);
    EXPECT_EQ(TC.ODPS_Store, &c.odps);

    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
    EXPECT_TRUE(empty_container(c));
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c, 4), SUCCESS);
    EXPECT_TRUE(empty_container(c));
    EXPECT_EQ(cap.text(), "");
}

// 100 ids load; 101 are refused before any file is looked at (none of them exists).
TEST(TauCoeffLoad, AtMostOneHundredSensors)
{
    Files f;
    f.odas("s");
    SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, std::vector<std::string>(100, "s"), f.path, kQuiet), SUCCESS);
    EXPECT_EQ(c.TC.n_ODAS, 100);
    EXPECT_EQ(c.TC.Algorithm_Index(100), 100);
    EXPECT_EQ(c.odas.TC.size(), 100);
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);

    const std::vector<std::string> many(101, "missing");
    EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, many, f.path, {.Process_ID = 2}), FAILURE);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{" SRT_Load_TauCoeff(FAILURE) : Too many sensors, 101 specified. "
                                                    "Maximum of 100 sensors allowed.;  MPI Process ID: 2"});
    EXPECT_TRUE(empty_container(c));
}

TEST(TauCoeffLoad, EmptyListAndMissingFile)
{
    Files f;
    SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, std::vector<std::string>{}, f.path), FAILURE);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{" TauCoeff_Create(FAILURE) : n_Sensors must be > 0.",
                                                     " SRT_Load_TauCoeff(FAILURE) : Error creating TC"}));
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);

    cap.clear();
    const std::string name = f.path + "gone.TauCoeff.bin";
    EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, std::vector<std::string>{"gone"}, f.path), FAILURE);
    EXPECT_EQ(cap.lines(),
              (std::vector<std::string>{" Inquire_AlgorithmID(FAILURE) : File " + name + " not found.",
                                        " SRT_Load_TauCoeff(FAILURE) : cannot obtain transmittance algorithm ID "
                                        "from file " +
                                            name}));
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
    EXPECT_TRUE(empty_container(c));
}

// Algorithm ids the loader refuses, each after an ODAS sensor it has already counted:
// no store is read, and the release afterwards finds the counted store empty.
TEST(TauCoeffLoad, RefusedAlgorithmIds)
{
    Files f;
    f.odas("good");
    f.with_algorithm("good", "old", 10);
    f.with_algorithm("good", "four", 4);
    struct Case {
        std::string id;
        std::string text;
    };
    const Case cases[] = {
        {"old", "The algorithm ID does not exist, TauCoeff file need to be converted to new format"},
        {"four", "The algorithm ID =      4 does not exist"},
    };
    for (const Case& k : cases) {
        SRT_Coefficients c;
        srt_test::StdoutCapture cap;
        EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, std::vector<std::string>{"good", k.id}, f.path, kQuiet), FAILURE);
        EXPECT_EQ(cap.lines(), std::vector<std::string>{" SRT_Load_TauCoeff(FAILURE) : " + k.text});
        EXPECT_EQ(c.TC.n_ODAS, 1);
        EXPECT_FALSE(c.odas.TC.allocated());
        cap.clear();
        EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
        EXPECT_EQ(cap.text(), "");
        EXPECT_TRUE(empty_container(c));
    }
    // With a process id the text ends with it.
    SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, std::vector<std::string>{"four"}, f.path, {.Process_ID = 5}), FAILURE);
    EXPECT_EQ(cap.text(), " SRT_Load_TauCoeff(FAILURE) : The algorithm ID =      4 does not exist;  MPI Process ID: 5\n");
    SRT_TauCoeff::srt_destroy_taucoeff(c);
}

// A store that fails to read its file stops the load; the store read before it stays
// loaded until the release.
TEST(TauCoeffLoad, StoreFailureAfterAnotherStoreLoaded)
{
    Files f;
    f.odas("good");
    f.odps("cut");
    auto recs = coeff_test::split_records(f.path + "cut.TauCoeff.bin");
    recs.pop_back();
    coeff_test::join_records(f.path + "cut.TauCoeff.bin", recs);
    SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, std::vector<std::string>{"cut", "good"}, f.path, kQuiet), FAILURE);
    EXPECT_EQ(cap.lines().back(), " SRT_Load_TauCoeff(FAILURE) : Error loading ODPS TauCoeff data");
    EXPECT_TRUE(c.odas.TC.allocated());
    EXPECT_EQ(c.TC.Sensor_Id(2), "good");
    cap.clear();
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
    EXPECT_EQ(cap.text(), "");
    EXPECT_TRUE(empty_container(c));
}

// Sensors of WMO sensor id 570 or 908 get a Zeeman set when their "z" file exists under
// the path, numbered in list order; a missing file is fine, one that cannot be read
// stops the load naming it, and the release takes the Zeeman store with the others.
TEST(TauCoeffLoad, ZeemanSetsOfSensorsWithAZeemanFile)
{
    Files f;
    f.odps("amsua", 570);
    f.odas("ssmis", 908);
    f.odas("other", 2047);
    SRT_Coefficients c;
    srt_test::StdoutCapture cap;
    const std::vector<std::string> ids{"amsua", "ssmis", "other"};
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, ids, f.path, kQuiet), SUCCESS) << cap.text();
    EXPECT_EQ(c.TC.n_ODZeeman, 0);
    EXPECT_FALSE(c.zeeman.TC.allocated());
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);

    // Only the second sensor's file exists; a Zeeman-named file of a sensor without a
    // Zeeman WMO sensor id is never looked at.
    f.dir.write("zother.TauCoeff.bin", "x");
    zeeman_test::SsmisChannel ch;
    ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(f.path + "zssmis.TauCoeff.bin", zeeman_test::ssmis_set(4, {ch, ch, ch, ch}),
                                                kQuiet),
              SUCCESS);
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, ids, f.path, kQuiet), SUCCESS) << cap.text();
    EXPECT_EQ(c.TC.n_ODZeeman, 1);
    EXPECT_EQ(c.TC.Zeeman_Index(1), 0);
    EXPECT_EQ(c.TC.Zeeman_Index(2), 1);
    EXPECT_EQ(c.TC.Zeeman_Index(3), 0);
    ASSERT_EQ(c.zeeman.TC.size(), 1);
    EXPECT_EQ(c.zeeman.TC(1).Group_Index, 4);
    EXPECT_EQ(c.TC.ODZeeman_Store, &c.zeeman);
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
    EXPECT_TRUE(empty_container(c));

    const auto amsua = zeeman_test::amsua_set(4, 1, [](std::int32_t, std::int32_t, std::int32_t) { return 0.1; });
    ASSERT_EQ(ODPS_Binary_IO::write_odps_binary(f.path + "zamsua.TauCoeff.bin", amsua, kQuiet), SUCCESS);
    ASSERT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, ids, f.path, kQuiet), SUCCESS) << cap.text();
    EXPECT_EQ(c.TC.n_ODZeeman, 2);
    EXPECT_EQ(c.TC.Zeeman_Index(1), 1);
    EXPECT_EQ(c.TC.Zeeman_Index(2), 2);
    EXPECT_EQ(c.zeeman.TC(1).Group_Index, 5);
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
    EXPECT_TRUE(empty_container(c));

    // An unreadable Zeeman file of the second sensor: the first set stays loaded until
    // the release.
    f.dir.write("zssmis.TauCoeff.bin", "x");
    cap.clear();
    EXPECT_EQ(SRT_TauCoeff::srt_load_taucoeff(c, ids, f.path, kQuiet), FAILURE);
    const auto lines = cap.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              " Load_TauCoeff(FAILURE) : Error reading TauCoeff file #2, " + f.path + "zssmis.TauCoeff.bin");
    EXPECT_EQ(lines.back(), " SRT_Load_TauCoeff(FAILURE) : Error loading ODZeeman TauCoeff data");
    EXPECT_TRUE(ODPS_Define::associated_odps(c.zeeman.TC(1)));
    EXPECT_EQ(SRT_TauCoeff::srt_destroy_taucoeff(c), SUCCESS);
    EXPECT_TRUE(empty_container(c));
}

TEST(TauCoeffDefine, CreateAssignEqualInfo)
{
    TauCoeff_Define::TauCoeff a, b;
    ASSERT_EQ(TauCoeff_Define::taucoeff_create(a, 2), SUCCESS);
    a.n_ODPS = 2;
    a.Algorithm_ID(1) = 2;
    a.Algorithm_ID(2) = 2;
    a.Sensor_Id(2) = "x";
    EXPECT_EQ(TauCoeff_Define::taucoeff_assign(b, a), SUCCESS);
    EXPECT_FALSE(TauCoeff_Define::taucoeff_equal(a, b));  // the counts are not copied
    b.n_ODPS = 2;
    EXPECT_TRUE(TauCoeff_Define::taucoeff_equal(a, b));
    b.Sensor_Id(2) = "y";
    EXPECT_FALSE(TauCoeff_Define::taucoeff_equal(a, b));
    EXPECT_EQ(TauCoeff_Define::taucoeff_info(a), "\r\n  N_SENSORS= 2  N_ODAS= 0  N_ODPS= 2  N_ODSSU= 0  N_ODZeeman= 0");
    EXPECT_EQ(TauCoeff_Define::taucoeff_destroy(a), SUCCESS);
    EXPECT_EQ(a.n_Sensors, 0);
    EXPECT_EQ(a.n_ODPS, 2);  // the model counts belong to the loader and its release
    EXPECT_FALSE(TauCoeff_Define::taucoeff_associated(a));
}

}  // namespace

}  // namespace HESK_TEST_FILE
