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
#include "srt_driver_checks.hpp"
#include "srt_test_support.hpp"

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_ChannelInfo_Define::SRT_ChannelInfo;
using SRT_CoeffStore::SRT_Coefficients;

struct Two_Sensors {
    srt_driver::Coefficient_Files files;
    Two_Sensors()
    {
        files.odas("sen_a", {700.0, 900.0}, {0.05, 0.02}, {2e-4, 5e-5}, {0.01, 0.5});
        files.odps("sen_b", {1000.0, 1100.0, 1200.0}, {0.02, 0.05, 0.03}, {0.5, 0.2, 0.1});
        files.tables();
    }
};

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
        ASSERT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = t.files.path, .Quiet = 1}), SUCCESS);
        EXPECT_TRUE(quiet.text().empty()) << quiet.text();
    }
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
        EXPECT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = t.files.path, .Quiet = 1, .Process_ID = 3}),
                  FAILURE);
        EXPECT_EQ(cap.text(), " SRT_Init(FAILURE) : Coefficients are already loaded; SRT_Destroy must come before a "
                              "new SRT_Init; Process ID: 3\n");
    }
    EXPECT_EQ(SRT_LifeCycle::srt_destroy(c, ci), SUCCESS);
    EXPECT_TRUE(empty(c));
    EXPECT_FALSE(SRT_ChannelInfo_Define::srt_channelinfo_associated(ci[0]));
    srt_test::StdoutCapture quiet;
    EXPECT_EQ(SRT_LifeCycle::srt_init(c, ids, ci, {.File_Path = t.files.path, .Quiet = 1}), SUCCESS);
    EXPECT_EQ(SRT_LifeCycle::srt_destroy(c, ci), SUCCESS);
}

// Each refusal of srt_init with its last message line, with and without a process id.
TEST(LifeCycle, RefusalsAndTheirMessages)
{
    Two_Sensors t;
    const std::string p = t.files.path;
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
        for (const std::optional<std::int32_t> pid : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{3}}) {
            SRT_Coefficients c;
            std::vector<SRT_ChannelInfo> ci(k.n_info);
            auto options = k.options;
            options.Quiet = 1;
            options.Process_ID = pid;
            srt_test::StdoutCapture cap;
            EXPECT_EQ(SRT_LifeCycle::srt_init(c, k.ids, ci, options), k.status) << k.name << "\n" << cap.text();
            if (!k.last.empty()) {
                ASSERT_FALSE(cap.lines().empty()) << k.name;
                EXPECT_EQ(cap.lines().back(), k.last + (pid ? "; Process ID: 3" : "")) << k.name;
            }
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
            SRT_LifeCycle::srt_destroy(c, ci);
        }
    }
}

// One field of view and one channel with the given fractions.
SRT_Coefficients antenna(double a_earth, double a_space, double a_platform)
{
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
    for (const Case& k : {Case{1.0, 0.0, 0.0, 250.0, 250.0}, Case{0.98, 0.02, 0.0, 250.0, 245.054506},
                          Case{0.9, 0.04, 0.06, 200.0, 0.96 * 200.0 + 0.04 * 2.7253}}) {
        const SRT_Coefficients c = antenna(k.a_earth, k.a_space, k.a_platform);
        SRT_RTSolution_Define::SRT_RTSolution r, r_tl, r_ad;
        r.Brightness_Temperature = k.tb;
        SRT_AntCorr::srt_compute_antcorr(c, g, 1, 1, r);
        EXPECT_NEAR(r.Brightness_Temperature, k.want, 1e-9);
        r_tl.Brightness_Temperature = 1.0;
        r_ad.Brightness_Temperature = 1.0;
        SRT_AntCorr::srt_compute_antcorr_tl(c, g, 1, 1, r_tl);
        SRT_AntCorr::srt_compute_antcorr_ad(c, g, 1, 1, r_ad);
        EXPECT_DOUBLE_EQ(r_ad.Brightness_Temperature, k.a_earth + k.a_platform);
        EXPECT_DOUBLE_EQ(r_tl.Brightness_Temperature, r_ad.Brightness_Temperature);
        EXPECT_DOUBLE_EQ(r.Radiance, 0.0) << "the radiance is not corrected";
    }
    const SRT_Coefficients c = antenna(0.98, 0.02, 0.0);
    EXPECT_TRUE(SRT_AntCorr::antcorr_indices_valid(c, 1, 1, 1));
    EXPECT_FALSE(SRT_AntCorr::antcorr_indices_valid(c, 1, 1, 2));
    EXPECT_FALSE(SRT_AntCorr::antcorr_indices_valid(c, 1, 2, 1));
    EXPECT_FALSE(SRT_AntCorr::antcorr_indices_valid(c, 2, 1, 1));
}

}  // namespace
