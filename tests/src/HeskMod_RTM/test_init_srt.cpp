/*
 * Tests of the radiative-transfer bridge's set-up and release. A saved state loads the coefficient
 * library once and logs which sensor channels the job uses. Its atmosphere, Jacobian and result
 * records are remade only when a count changes, and deallocate_srt returns it to uninitialised.
 * Further tests cover AVHRR channel offsets, solar irradiance scaled by date, the table from
 * satellite number to coefficient file names, and each input that ends a run with exit status 1.
 * Each fixture test runs in a directory of its own that holds synthetic coefficient files.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "run_srt_fixture.hpp"
#include "srt/SRT_GeometryInfo.hpp"

namespace HESK_TEST_FILE {

using namespace bridge_test;
using hesk_test::lines_of;
using hesk_test::outcome_of;
using hesk_test::stop_status;

namespace {

// Returns the log's lines from the first one equal to first through to the end, so earlier output
// is skipped. If no line matches, the result is empty.
std::vector<std::string> lines_from(const std::string& log, const std::string& first)
{
    std::vector<std::string> all = lines_of(log), out;
    bool on = false;
    for (const auto& l : all) {
        if (l == first) on = true;
        if (on) out.push_back(l);
    }
    return out;
}

}  // namespace

// The library is loaded once per run, with the listing of the channels the job uses;
// deallocate_srt returns the state to uninitialised, so the next run loads again.
TEST_F(BridgeTest, OneInitialisationPerRunAndRelease)
{
    msg_sensor();
    // Channel 6 is asked for twice; the listing shows it once per position, at positions 1 and 3.
    use_channels({6, 7, 6});
    column(60, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    ASSERT_EQ(run(), 0);
    const std::vector<std::string> want = {
        " Total Number of channels :   8",
        " Using channels : ",
        " NOT USED : Sensor Channel :  1 (Channel index :  1)",
        " NOT USED : Sensor Channel :  2 (Channel index :  2)",
        " NOT USED : Sensor Channel :  3 (Channel index :  3)",
        " NOT USED : Sensor Channel :  4 (Channel index :  4)",
        " NOT USED : Sensor Channel :  5 (Channel index :  5)",
        "     USED : Position :  1 Sensor Channel :  6 (Channel index :  6)",
        "     USED : Position :  3 Sensor Channel :  6 (Channel index :  6)",
        "     USED : Position :  2 Sensor Channel :  7 (Channel index :  7)",
        " NOT USED : Sensor Channel :  8 (Channel index :  8)",
    };
    std::vector<std::string> got = lines_from(log(), want[0]);
    // Lines after the listing are cut off; only the listing is compared.
    got.resize(std::min(got.size(), want.size()));
    EXPECT_EQ(got, want);
    EXPECT_EQ(state.srt_init_stored, 1);
    EXPECT_EQ(state.stored_satid, 52);
    // For this satellite no channel index is shifted from its sensor channel.
    for (int p = 1; p <= 8; ++p) EXPECT_EQ(state.channelinfooffset(p), 0);

    clear_log();
    // The second run on the same state finds it initialised and prints no listing.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(log().find("Total Number of channels"), std::string::npos);

    EXPECT_EQ(HeskRunSRT::deallocate_srt(state, model), 0);
    EXPECT_EQ(state.srt_init_stored, 0);
    EXPECT_EQ(state.stored_n_layers, 0);
    EXPECT_EQ(state.nchannels, 0);
    EXPECT_EQ(state.printed_srt_add_level, 0);
    EXPECT_FALSE(state.rtsolution.allocated());
    EXPECT_FALSE(state.atmosphere_k.allocated());
    EXPECT_FALSE(state.atmosphere.allocated());
    EXPECT_FALSE(state.pressurearray.allocated());
    EXPECT_FALSE(state.channels.allocated());
    // The channel-info count survives the release, while the arrays and flags above are cleared.
    EXPECT_EQ(state.nchannelinfo, 1);  // kept
    clear_log();
    ASSERT_EQ(run(), 0);
    EXPECT_NE(log().find(" Total Number of channels :   8"), std::string::npos);
    // A state never initialised releases quietly.
    HeskRunSRT::RunSRTState fresh;
    EXPECT_EQ(HeskRunSRT::deallocate_srt(fresh, model), 0);
}

// Records are re-made only when a count changes: same column, same records; another
// layer count re-makes the results; another aerosol count re-makes the atmosphere and
// its Jacobian records with that count.
TEST_F(BridgeTest, RecordsRemadeOnlyWhenCountsChange)
{
    msg_sensor();
    use_channels({6, 7});
    column(60, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    ASSERT_EQ(run(), 0);
    // The data pointers are kept so the next check can show that an identical run reuses each
    // record rather than remaking it.
    const void* rt = state.rtsolution.data();
    const void* lod = state.rtsolution(1, 1).Layer_Optical_Depth.data();
    const void* atm = state.atmosphere(1).Pressure.data();
    const void* sk = state.surface_k.data();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(state.rtsolution.data(), rt);
    EXPECT_EQ(state.rtsolution(1, 1).Layer_Optical_Depth.data(), lod);
    EXPECT_EQ(state.atmosphere(1).Pressure.data(), atm);

    // One more level changes the layer count, so the results, atmosphere and Jacobian records are
    // remade at 61 layers.
    column(61, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(state.atmosphere(1).n_Layers, 61);
    EXPECT_EQ(state.rtsolution(1, 1).n_Layers, 61);
    EXPECT_EQ(state.atmosphere_k(1, 1).n_Layers, 61);
    // The surface Jacobian records depend on the channel count, which stayed at two.
    EXPECT_EQ(state.surface_k.data(), sk);  // the channel count did not change

    auto& c = model.Profile(1);
    c.n_aerosols = 2;
    c.aerosol_id(1) = 2;
    c.aerosol_id(2) = 5;
    c.aerosol_sfc(1) = 1.5f;
    c.aerosol_sfc(2) = 0.5f;
    for (int k = 1; k <= 61; ++k) {
        c.aerosol(1)(k) = 1.0e-3f;
        c.aerosol(2)(k) = 2.0e-3f;
    }
    // The records are made before the library runs; whether the library's aerosol
    // optics accept the column is not this test's concern.
    outcome_of([&] { run(); });
    EXPECT_EQ(state.atmosphere(1).n_Aerosols, 2);
    EXPECT_EQ(state.atmosphere_k(6, 1).n_Aerosols, 2);
    EXPECT_EQ(state.atmosphere(1).Aerosol(1).Type, 2);
    EXPECT_EQ(state.atmosphere(1).Aerosol(2).Type, 5);
    // Each aerosol's effective radius takes its aerosol_sfc value: 1.5 for the first.
    EXPECT_DOUBLE_EQ(state.atmosphere(1).Aerosol(1).Effective_Radius(30), 1.5);
    EXPECT_NEAR(state.atmosphere(1).Aerosol(2).Concentration(30), 2.0e-3, 1e-9);
    EXPECT_EQ(state.atmosphere(1).Aerosol(1).Concentration(1), 0.0);  // the top level has none
}

// AVHRR satellite numbers number an infrared channel one above its sensor channel: all
// channels of model 1, combined positions 4 to 6 of model 7 where they exist.
TEST_F(BridgeTest, AvhrrOffsets)
{
    // Satellite number 68 gets an infrared file with sensor channels 3 to 5 and a visible file
    // with channels 1 to 3.
    write_sensor(coef_, {"avhrr3_v18", {3, 4, 5}, {2680.0, 925.0, 838.0}, {}});
    write_sensor(coef_, {"v.avhrr3_v18", {1, 2, 3}, {15800.0, 11500.0, 6170.0}, {}, SpcCoeff_Define::VISIBLE_SENSOR});
    const std::array<std::int32_t, 3> job = {4, 5, 6};
    struct Case {
        std::int32_t rtm_id;
        std::vector<std::int32_t> offsets;
    };
    // Model 1 shifts each of the three job channels by 1. Model 6 shifts none. Model 7 uses the
    // combined visible and infrared list of six positions and shifts only positions 4 to 6.
    for (const Case& c : {Case{1, {1, 1, 1}}, Case{6, {0, 0, 0}}, Case{7, {0, 0, 0, 1, 1, 1}}}) {
        HeskRunSRT::RunSRTState s;
        // These two fields stand for an atmosphere structure that is already set up; without them
        // init_srt stops, as the fresh state in the stop test shows.
        s.run_atmosphere_allocate = 1;
        s.stored_n_layers = 10;
        clear_log();
        HeskRunSRT::init_srt(s, 68, 3, job, 0, c.rtm_id, 2010, 7, 4, 0);
        ASSERT_EQ(s.channelinfooffset.size(), static_cast<std::int64_t>(c.offsets.size())) << c.rtm_id;
        for (std::size_t p = 0; p < c.offsets.size(); ++p)
            EXPECT_EQ(s.channelinfooffset(static_cast<int>(p) + 1), c.offsets[p]) << c.rtm_id << " " << p;
        if (c.rtm_id == 1) {
            const std::vector<std::string> want = {
                " Total Number of channels :   3", " Using channels : ",
                "     USED : Position :  1 Sensor Channel :  3 (Channel index :  4)",
                "     USED : Position :  2 Sensor Channel :  4 (Channel index :  5)",
                "     USED : Position :  3 Sensor Channel :  5 (Channel index :  6)"};
            EXPECT_EQ(lines_from(log(), want[0]), want);
        }
        EXPECT_EQ(HeskRunSRT::deallocate_srt(s, model), 0);
    }
    // A combined list shorter than six channels gets offsets only where positions exist.
    write_sensor(coef_, {"v.avhrr3_v17", {1}, {15800.0}, {}, SpcCoeff_Define::VISIBLE_SENSOR});
    // One visible channel and four infrared ones give five combined positions; positions 4 and 5
    // are shifted by 1, and position 3 is not.
    write_sensor(coef_, {"avhrr3_v17", {4, 5, 6, 7}, {925.0, 838.0, 800.0, 780.0}, {}});
    HeskRunSRT::RunSRTState s;
    s.run_atmosphere_allocate = 1;
    s.stored_n_layers = 10;
    HeskRunSRT::init_srt(s, 67, 3, job, 0, 7, 2010, 7, 4, 0);
    ASSERT_EQ(s.channelinfooffset.size(), 5);
    EXPECT_EQ(s.channelinfooffset(3), 0);
    EXPECT_EQ(s.channelinfooffset(4), 1);
    EXPECT_EQ(s.channelinfooffset(5), 1);
    EXPECT_EQ(HeskRunSRT::deallocate_srt(s, model), 0);
}

// The visible sensor's irradiance is scaled by the date's Earth-Sun distance.
TEST_F(BridgeTest, SolarIrradianceScaledByTheDate)
{
    const std::vector<double> nu = {15800.0, 11500.0};
    write_sensor(coef_, {"v.seviri_m09", {1, 2}, nu, {}, SpcCoeff_Define::VISIBLE_SENSOR});
    hesk::Array<float, 1> jan, jul;
    HeskRunSRT::get_solar_irradiance("v.seviri_m09", coef_, 2010, 1, 3, jan);
    HeskRunSRT::get_solar_irradiance("v.seviri_m09", coef_, 2010, 7, 4, jul);
    ASSERT_EQ(jan.size(), 2);
    for (int k = 1; k <= 2; ++k) {
        const double f0 = SrtCoeffGen::solar_irradiance(nu[static_cast<std::size_t>(k - 1)]);
        // Each channel's irradiance is the generator's value times the Earth–Sun distance factor
        // of the given date.
        EXPECT_NEAR(jan(k), f0 * SRT_GeometryInfo::compute_au_ratio2(2010, 1, 3), 1e-6 * f0);
        EXPECT_NEAR(jul(k), f0 * SRT_GeometryInfo::compute_au_ratio2(2010, 7, 4), 1e-6 * f0);
    }
    // Early January is near perihelion and early July near aphelion, so the January irradiance is
    // over 6 percent higher.
    EXPECT_GT(jan(1) / jul(1), 1.06f);  // perihelion against aphelion
    // A sensor with no coefficient file stops with status 1.
    EXPECT_EQ(stop_status([&] { HeskRunSRT::get_solar_irradiance("v.none", coef_, 2010, 1, 3, jan); }), 1);
}

TEST(SensorTables, RowsAndUnlistedNumbers)
{
    hesk_test::StdoutCapture cap;
    std::string ir, vis, path;
    std::array<std::string, 2> pair;
    int listed = 0;
    // Every satellite number from −1 to 1100 is tried. A status of −999 from outcome_of marks a
    // call that returned without stopping, so those numbers are the listed ones.
    for (std::int32_t n = -1; n <= 1100; ++n) {
        path.clear();
        const auto o = outcome_of([&] { HeskRunSRT::getcoeffilesnew(n, ir, path); });
        // The coefficient path is written before the number is looked up, so even an unlisted
        // number gets it.
        EXPECT_EQ(path, "SRT_Coefficients/Big_Endian/CoefFiles/");  // set even for an unlisted number
        if (o.status != -999) {
            // An unlisted number stops with 1 in each of the three lookups.
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(stop_status([&] { HeskRunSRT::getcoeffilesnew_vis(n, vis, path); }), 1);
            EXPECT_EQ(stop_status([&] { HeskRunSRT::getcoeffilesnew_visir(n, pair, path); }), 1);
            continue;
        }
        ++listed;
        HeskRunSRT::getcoeffilesnew_vis(n, vis, path);
        HeskRunSRT::getcoeffilesnew_visir(n, pair, path);
        // The pair holds the visible name first, and the visible name is "v." followed by the
        // pair's infrared name.
        EXPECT_EQ(pair[0], vis) << n;
        EXPECT_EQ(vis, "v." + pair[1]) << n;
        // For 1066 the plain infrared lookup gives "hirs4_v16", while the pair uses "hirs3_v16".
        if (n != 1066) {
            EXPECT_EQ(ir, pair[1]) << n;
        }
    }
    EXPECT_EQ(listed, 49);
    struct Row {
        std::int32_t n;
        const char *ir, *vis, *pair_ir;
    };
    for (const Row r : {Row{68, "avhrr3_v18", "v.avhrr3_v18", "avhrr3_v18"},
                        Row{1066, "hirs4_v16", "v.hirs3_v16", "hirs3_v16"}, Row{52, "seviri_m09", "v.seviri_m09", "seviri_m09"},
                        Row{186, "imgr_g16", "v.imgr_g16", "imgr_g16"}, Row{242, "avhrr3_metop-c", "v.avhrr3_metop-c", "avhrr3_metop-c"},
                        Row{1003, "aatsr_envisat", "v.aatsr_envisat", "aatsr_envisat"}}) {
        HeskRunSRT::getcoeffilesnew(r.n, ir, path);
        HeskRunSRT::getcoeffilesnew_vis(r.n, vis, path);
        HeskRunSRT::getcoeffilesnew_visir(r.n, pair, path);
        EXPECT_EQ(ir, r.ir);
        EXPECT_EQ(vis, r.vis);
        EXPECT_EQ(pair[1], r.pair_ir);
    }
    cap.out.str("");
    EXPECT_EQ(stop_status([&] { HeskRunSRT::getcoeffilesnew(71, ir, path); }), 1);
    EXPECT_EQ(cap.out.str(), " getCoefFilesNew(FAILURE) : Cannot find satID\n");
    // These numbers are also unlisted and stop with status 1.
    for (std::int32_t n : {5000, 1046, 1059, 46, 54}) EXPECT_EQ(stop_status([&] { HeskRunSRT::getcoeffilesnew(n, ir, path); }), 1);
}

// Every stop of a grid point's run ends the run with exit status 1 and names its cause.
TEST_F(BridgeTest, StopsAndTheirExitStatus)
{
    msg_sensor();
    struct Case {
        const char* name;
        std::function<void(BridgeTest&)> spoil;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no sensor number", [](BridgeTest& t) { t.sat.Sensor_ID = 99; }, "Cannot get sensor number"},
        {"other absorber", [](BridgeTest& t) { t.model.Profile(1).absorber_id(2) = 3; }, "Cannot match absorber to WV/O3"},
        {"no ozone", [](BridgeTest& t) { t.model.Profile(1).n_absorbers = 1; }, "Cannot find O3 absorber"},
        {"ozone units", [](BridgeTest& t) { t.model.Profile(1).absorber_units(2) = 7; }, "Ozone units not known"},
        {"wv units", [](BridgeTest& t) { t.model.Profile(1).absorber_units(1) = 7; }, "WV units not known"},
        {"surface wv units", [](BridgeTest& t) { t.model.Profile(1).absorber_sfc_units(1) = 7; }, "Surface WV units not known"},
        {"unmatched channel", [](BridgeTest& t) { t.model.Chan(1, 1) = 9; }, "Cannot match TL index with input channels"},
        {"no channels", [](BridgeTest& t) { t.model.NChan = 0; }, "No filters included for RTM calculation"},
        {"2 m pressure row", [](BridgeTest& t) { t.add_state(2, 1); }, "Tangent Linear for 2m Pressure is not supported in the SRT"},
        {"2 m temperature row", [](BridgeTest& t) { t.add_state(6, 1); }, "Tangent Linear for 2m Temp is not supported in the SRT"},
        {"2 m water row", [](BridgeTest& t) { t.add_state(9, 1); }, "Tangent Linear for 2m WV is not supported in the SRT"},
        {"map index", [](BridgeTest& t) { t.model.ChanMap(1) = 31; }, "Model channel map index outside 1 to 30"},
        {"level count", [](BridgeTest& t) { t.model.Profile(1).n_levels = 61; }, "Column counts do not fit its arrays"},
    };
    for (const Case& c : cases) {
        // State, covariance list, sensor, channel and column are rebuilt for each case, so each
        // one spoils exactly one input of a run that would otherwise pass.
        state = HeskRunSRT::RunSRTState{};
        cov = HeskGlobals::CovarianceMatrix{};
        sat.Sensor_ID = 21;
        use_channels({6});
        column(60, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
        c.spoil(*this);
        clear_log();
        EXPECT_EQ(stop_status([&] { run(); }), 1) << c.name;
        EXPECT_NE(log().find(std::string("CRITICAL : ") + c.text), std::string::npos) << c.name << "\n" << log();
    }

    // Library-side stops: one message line, exit status 1.
    state = HeskRunSRT::RunSRTState{};
    EXPECT_EQ(stop_status([&] {
                  // A fresh state has no atmosphere structure, so init_srt stops before loading
                  // anything.
                  HeskRunSRT::init_srt(state, 52, 1, std::vector<std::int32_t>{6}, 1, 1, 2010, 7, 4, 0);
              }),
              1);
    EXPECT_NE(log().find(" Init_SRT(FAILURE) : Must run get_atmosphere_structure before this routine"),
              std::string::npos);

    // One saved state serves one model.
    state = HeskRunSRT::RunSRTState{};
    use_channels({6});
    column(60, 0.1, 1000.0, 250.0f, 2.0f, 0.5f, 290.0f, 0.98f);
    // The first run ties the saved state to model 1; any other model id on that state then stops.
    ASSERT_EQ(run(1), 0);
    clear_log();
    EXPECT_EQ(stop_status([&] { run(7); }), 1);
    EXPECT_NE(log().find("CRITICAL : A second SRT model in one job is not supported"), std::string::npos);

    // A missing coefficient file stops through the library's message.
    state = HeskRunSRT::RunSRTState{};
    sat.Number = 1;  // satellite number 51, no files
    clear_log();
    // Initialisation fails inside the library, and the library's own message is logged.
    EXPECT_EQ(stop_status([&] { run(); }), 1);
    EXPECT_NE(log().find(" Init_SRT(FAILURE) : Error initialzing RTM"), std::string::npos);
}

}  // namespace HESK_TEST_FILE
