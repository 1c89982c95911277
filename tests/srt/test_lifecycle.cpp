// Initialisation and destruction of the radiative-transfer library, and the antenna
// correction's forward, tangent-linear and adjoint forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "srt/SRT_AerosolCoeff.hpp"
#include "srt/SRT_AntCorr.hpp"
#include "srt/SRT_CloudCoeff.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/ODSSU_Define.hpp"
#include "srt_driver_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_ChannelInfo_Define::SRT_ChannelInfo;
using SRT_CoeffStore::SRT_Coefficients;

// Writes into files.path an odas file with two channels for sen_a, an odps file with three
// channels for sen_b, and the shared tables.
struct Two_Sensors {
    srt_driver::Coefficient_Files files;
    Two_Sensors()
    {
        files.odas("sen_a", {700.0, 900.0}, {0.05, 0.02}, {2e-4, 5e-5}, {0.01, 0.5});
        files.odps("sen_b", {1000.0, 1100.0, 1200.0}, {0.02, 0.05, 0.03}, {0.5, 0.2, 0.1});
        files.tables();
    }
};

// The state expected both before any initialisation and after destroy. Here max_n_channels = -1
// stands for no channels counted.
bool empty(const SRT_Coefficients& c)
{
    return !c.sc.allocated() && !SRT_CloudCoeff::srt_cloudcoeff_isloaded(c) &&
           !SRT_AerosolCoeff::srt_aerosolcoeff_isloaded(c) && c.max_n_channels == -1;
}

TEST(LifeCycle, FillsOneChannelInfoPerSensorAndReleasesEverything)
{
    Two_Sensors t;
    SRT_Coefficients c;
    SRT_ChannelInfo ci[2];
    const std::string ids[] = {"sen_a", "sen_b"};
    {
        srt_test::StdoutCapture quiet;
        // With Quiet set, a successful initialisation must print nothing at all.
        ASSERT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = t.files.path, .Quiet = 1}), SUCCESS);
        EXPECT_TRUE(quiet.text().empty()) << quiet.text();
    }
    // Sensor_Index follows the order of ids, counting from 1. Channel_Index runs 1 to 3, while
    // sen_b's sensor channel numbers are expected to be 20 to 22.
    EXPECT_EQ(ci[1].Sensor_Index, 2);
    EXPECT_EQ(ci[1].n_Channels, 3);
    EXPECT_EQ(ci[1].Sensor_Id, "sen_b");
    for (std::int32_t l = 1; l <= 3; ++l) {
        EXPECT_EQ(ci[1].Channel_Index(l), l);
        EXPECT_EQ(ci[1].Sensor_Channel(l), 19 + l);
    }
    EXPECT_EQ(ci[0].Sensor_Index, 1);
    EXPECT_TRUE(SRT_CloudCoeff::srt_cloudcoeff_isloaded(c));

    // A second initialisation without destruction is refused and loads nothing.
    {
        srt_test::StdoutCapture cap;
        // The refusal is checked in full, including the process-id suffix that Process_ID adds to
        // the message.
        EXPECT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = t.files.path, .Quiet = 1, .Process_ID = 3}),
                  FAILURE);
        EXPECT_EQ(cap.text(), " SRT_Init(FAILURE) : Coefficients are already loaded; SRT_Destroy must come before a "
                              "new SRT_Init; Process ID: 3\n");
    }
    EXPECT_EQ(SRT_LifeCycle::srt_destroy(c, ci), SUCCESS);
    EXPECT_TRUE(empty(c));
    EXPECT_FALSE(SRT_ChannelInfo_Define::srt_channelinfo_associated(ci[0]));
    srt_test::StdoutCapture quiet;
    // After destroy, the same coefficients and channel infos can be initialised again.
    EXPECT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = t.files.path, .Quiet = 1}), SUCCESS);
    EXPECT_EQ(SRT_LifeCycle::srt_destroy(c, ci), SUCCESS);
}

// Each refusal of srt_init with its last message line, with and without a process id.
TEST(LifeCycle, RefusalsAndTheirMessages)
{
    Two_Sensors t;
    const std::string p = t.files.path;
    // The copy gives the blank-padded file name below a real file to find once the blanks are
    // trimmed.
    std::filesystem::copy_file(p + "CloudCoeff.bin", p + "clouds.bin");
    const std::string padded = "  " + p + "  ";
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        std::size_t n_info;
        SRT_LifeCycle::Init_Options options;
        std::int32_t status;
        std::string last;  // last message line, without the process text
    };
    // Cases cover three ids against two channel infos, a sensor with no files, missing aerosol and
    // emissivity files, blanks around the name and path, and missing names that must be ignored
    // because loading is switched off.
    const Case cases[] = {
        {"sizes", {"sen_a", "sen_b", "sen_a"}, 2, {.File_Path = p}, FAILURE,
         " SRT_Init(FAILURE) : Inconsistent Sensor_ID and ChannelInfo dimensions"},
        {"spectral file", {"sen_x"}, 1, {.File_Path = p}, FAILURE, " SRT_Init(FAILURE) : Error loading SpcCoeff data"},
        {"aerosol file", {"sen_a"}, 1, {.AerosolCoeff_File = "none.bin", .File_Path = p}, FAILURE,
         " SRT_Init(FAILURE) : Error loading AerosolCoeff data from " + p + "none.bin"},
        {"emissivity file", {"sen_a"}, 1, {.EmisCoeff_File = "none.bin", .File_Path = p}, FAILURE,
         " SRT_Init(FAILURE) : Error loading IR Water EmisCoeff data from " + p + "none.bin"},
        {"names and path with blanks", {"sen_a"}, 1,
         {.CloudCoeff_File = "  clouds.bin  ", .File_Path = padded}, SUCCESS, ""},
        {"tables switched off", {"sen_a"}, 1,
         {.CloudCoeff_File = "none.bin", .AerosolCoeff_File = "none.bin", .File_Path = p, .Load_CloudCoeff = 0,
          .Load_AerosolCoeff = 0},
         SUCCESS, ""},
    };
    for (const Case& k : cases) {
        // Each case runs without and with a process id. With the id, the last line is expected to
        // end in "; Process ID: 3".
        for (const std::optional<std::int32_t> pid : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{3}}) {
            SRT_Coefficients c;
            std::vector<SRT_ChannelInfo> ci(k.n_info);
            // A copy, so Quiet and the process id can be set for each run without changing the
            // case table.
            auto options = k.options;
            options.Quiet = 1;
            options.Process_ID = pid;
            srt_test::StdoutCapture cap;
            EXPECT_EQ(SRT_LifeCycle::srt_init(c, k.ids, ci, options), k.status) << k.name << "\n" << cap.text();
            if (!k.last.empty()) {
                ASSERT_FALSE(cap.lines().empty()) << k.name;
                EXPECT_EQ(cap.lines().back(), k.last + (pid ? "; Process ID: 3" : "")) << k.name;
            }
            // The size check must refuse the call before anything is loaded.
            if (std::string(k.name) == "sizes") {
                EXPECT_TRUE(empty(c)) << "nothing is loaded";
            }
            if (std::string(k.name) == "tables switched off") {
                EXPECT_FALSE(SRT_CloudCoeff::srt_cloudcoeff_isloaded(c));
                // A cloudy profile is then refused by the drivers.
                srt_driver::Case d;
                d.Coeffs = &c;
                d.ChannelInfo = ci;
                SRT_Atmosphere_Define::srt_atmosphere_create(d.Atm, 10, 2, 1, 0);
                d.Opt = srt_driver::emissivity(2, 0.9);
                cap.clear();
                EXPECT_EQ(srt_driver::run_forward(d).status, FAILURE);
                EXPECT_EQ(cap.lines().back(), " SRT_Forward(FAILURE) : The CloudCoeff data must be loaded (with "
                                              "SRT_Init routine) for the cloudy case profile #1");
            }
            // Called on every run; its status is not checked, because initialisation may have
            // failed and left nothing to release.
            SRT_LifeCycle::srt_destroy(c, ci);
        }
    }
}

// The predictors of an absorber-space sensor are sized by the largest Max_Order of its
// file: a file in which no absorber has a positive order is refused at initialisation.
// The absorber-space sets of an SSU file run with an order of 10 whatever they hold, so
// the same orders there load.
TEST(LifeCycle, AbsorberSpaceFileWithoutPositiveOrderIsRefused)
{
    namespace sd = ODSSU_Define;
    struct Case {
        const char* name;
        bool ssu;
        std::vector<std::int32_t> max_order;  // wet, dry, ozone
        std::int32_t status;
    };
    const Case cases[] = {
        {"all 0", false, {0, 0, 0}, FAILURE},          {"all unused", false, {-1, -1, -1}, FAILURE},
        {"0 and unused", false, {-1, 0, -1}, FAILURE}, {"one of 2", false, {0, 2, -1}, SUCCESS},
        {"SSU, all 0", true, {0, 0, 0}, SUCCESS},      {"SSU, all unused", true, {-1, -1, -1}, SUCCESS},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        srt_driver::Coefficient_Files files;
        files.tables();
        const std::string file = files.path + "sen.TauCoeff.bin";
        // Writes the three Max_Order entries in the order wet, dry, ozone, matching the case
        // table.
        auto set_orders = [&](ODAS_Define::ODAS& o) {
            for (std::int64_t j = 1; j <= 3; ++j) o.Max_Order(j) = k.max_order[static_cast<std::size_t>(j - 1)];
        };
        // Other cases write the file, read it back, overwrite the orders and write it again, so
        // only the orders differ from a normal file.
        if (!k.ssu) {
            files.odas("sen", {700.0, 900.0}, {0.05, 0.02}, {2e-4, 5e-5}, {0.01, 0.5});
            ODAS_Define::ODAS o;
            ASSERT_EQ(ODAS_Binary_IO::read_odas_binary(file, o, {.Quiet = 1}), SUCCESS);
            set_orders(o);
            ASSERT_EQ(ODAS_Binary_IO::write_odas_binary(file, o, {.Quiet = 1}), SUCCESS);
        } else {
            sd::ODSSU o;
            // For SSU the file is built by hand: cell and reference pressures, two reference
            // times, and three sets from the same recipe, each given the case's orders.
            o.subAlgorithm = sd::ODAS_SUBALGORITHM;
            ASSERT_EQ(sd::allocate_odssu(3, 2, 3, 2, o), SUCCESS);
            for (int l = 1; l <= 2; ++l) {
                for (int i = 1; i <= 3; ++i) o.TC_CellPressure(i, l) = 40.0 + 10.0 * i;
                for (int t = 1; t <= 2; ++t) o.Ref_CellPressure(t, l) = 50.0 + 5.0 * t;
            }
            o.Ref_Time(1) = 1.0;
            o.Ref_Time(2) = 100.0;
            for (std::int64_t i = 1; i <= 3; ++i) {
                SrtCoeffGen::OdasRecipe r;
                r.Sensor_Id = "sen";
                r.Channels = srt_driver::Coefficient_Files::channels(2);
                r.Kappa_Wet = {0.05, 0.02};
                r.Kappa_Dry = {2e-4, 5e-5};
                r.Kappa_Ozone = {0.01, 0.5};
                ASSERT_EQ(SrtCoeffGen::build_odas(r, o.ODAS_Sets(i)), SUCCESS);
                set_orders(o.ODAS_Sets(i));
            }
            ASSERT_EQ(files.ssu("sen", {668.0, 669.5}, o), SUCCESS);
        }
        SRT_Coefficients c;
        SRT_ChannelInfo ci[1];
        const std::string ids[] = {"sen"};
        srt_test::StdoutCapture cap;
        EXPECT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = files.path, .Quiet = 1}), k.status) << cap.text();
        // On refusal the TauCoeff loader names the file and the reason, and initialisation then
        // reports its own line last.
        if (k.status == FAILURE) {
            EXPECT_NE(cap.text().find(" SRT_Load_TauCoeff(FAILURE) : ODAS file " + file +
                                          " cannot be used: no absorber has a positive Max_Order\n"),
                      std::string::npos)
                << cap.text();
            EXPECT_EQ(cap.lines().back(), " SRT_Init(FAILURE) : Error loading TauCoeff data");
        }
        SRT_LifeCycle::srt_destroy(c, ci);
    }
}

// One field of view and one channel with the given fractions.
SRT_Coefficients antenna(double a_earth, double a_space, double a_platform)
{
    // One sensor whose antenna correction is present for one field of view and one channel, with
    // the three given fractions.
    SRT_Coefficients c;
    c.sc.allocate(1);
    auto& ac = c.sc(1).AC;
    AntCorr_Define::allocate_antcorr(1, 1, ac);
    ac.A_earth(1, 1) = a_earth;
    ac.A_space(1, 1) = a_space;
    ac.A_platform(1, 1) = a_platform;
    c.sc(1).AC_Present = true;
    return c;
}

TEST(AntennaCorrection, ForwardTangentLinearAndAdjoint)
{
    SRT_GeometryInfo_Define::SRT_GeometryInfo g;
    g.user.iFOV = 1;
    struct Case {
        double a_earth, a_space, a_platform, tb, want;
    };
    // The expected values follow (a_earth + a_platform) * tb + a_space * 2.7253. For example,
    // 0.98*250 + 0.02*2.7253 = 245.054506.
    for (const Case& k : {Case{1.0, 0.0, 0.0, 250.0, 250.0}, Case{0.98, 0.02, 0.0, 250.0, 245.054506},
                          Case{0.9, 0.04, 0.06, 200.0, 0.96 * 200.0 + 0.04 * 2.7253}}) {
        const SRT_Coefficients c = antenna(k.a_earth, k.a_space, k.a_platform);
        SRT_RTSolution_Define::SRT_RTSolution r, r_tl, r_ad;
        r.Brightness_Temperature = k.tb;
        // The correction works in place on r's brightness temperature.
        SRT_AntCorr::srt_compute_antcorr(c, g, 1, 1, r);
        EXPECT_NEAR(r.Brightness_Temperature, k.want, 1e-9);
        r_tl.Brightness_Temperature = 1.0;
        r_ad.Brightness_Temperature = 1.0;
        SRT_AntCorr::srt_compute_antcorr_tl(c, g, 1, 1, r_tl);
        // Both linear forms scale a unit input by a_earth + a_platform. A scalar linear map is its
        // own adjoint, so the two results must match.
        SRT_AntCorr::srt_compute_antcorr_ad(c, g, 1, 1, r_ad);
        EXPECT_DOUBLE_EQ(r_ad.Brightness_Temperature, k.a_earth + k.a_platform);
        EXPECT_DOUBLE_EQ(r_tl.Brightness_Temperature, r_ad.Brightness_Temperature);
        EXPECT_DOUBLE_EQ(r.Radiance, 0.0) << "the radiance is not corrected";
    }
    const SRT_Coefficients c = antenna(0.98, 0.02, 0.0);
    // The coefficients hold one entry in each index position, so a 2 in any of the three positions
    // is refused.
    EXPECT_TRUE(SRT_AntCorr::antcorr_indices_valid(c, 1, 1, 1));
    EXPECT_FALSE(SRT_AntCorr::antcorr_indices_valid(c, 1, 1, 2));
    EXPECT_FALSE(SRT_AntCorr::antcorr_indices_valid(c, 1, 2, 1));
    EXPECT_FALSE(SRT_AntCorr::antcorr_indices_valid(c, 2, 1, 1));
}

}  // namespace

}  // namespace HESK_TEST_FILE
