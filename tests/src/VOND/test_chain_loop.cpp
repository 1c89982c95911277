#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "common/HeskStop.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "test_chain_scene.hpp"

namespace HESK_TEST_FILE {

using chain_test::ChainScene;
using chain_test::clear_bt;
using chain_test::field;
using chain_test::kCwn;
using chain_test::kMaps;
using chain_test::kRtmError;
using chain_test::tl;

namespace {

constexpr double kD2R = 0.017453292;
constexpr double kTwoPi = 6.283185307179586;

// Planck's law in double precision, and the NEdT carried as a radiance noise from 300 K.
double planck(double t, double nu) { return 1.1910659e-5 * nu * nu * nu / (std::exp(1.438833 * nu / t) - 1.0); }
double inv_planck(double l, double nu) { return 1.438833 * nu / std::log(1.1910659e-5 * nu * nu * nu / l + 1.0); }
double noise(double nedt, double bt, double nu)
{
    const double l0 = planck(300.0, nu);
    const double dl = 0.5 * (std::fabs(planck(300.0 - nedt, nu) - l0) + std::fabs(planck(300.0 + nedt, nu) - l0));
    const double l = planck(bt, nu);
    return 0.5 * (std::fabs(bt - inv_planck(l + dl, nu)) + std::fabs(bt - inv_planck(l - dl, nu)));
}

// Clear-sky spectral density of a pixel over channel positions pos (1-based), with
// dy = obs - clear, B = diag(b1, b2), R from the radiative-transfer error at satza
// and the scaled noise.
double clear_density(const std::vector<int>& pos, const std::vector<double>& dy, const std::vector<double>& obs,
                     double b1, double b2, double satza)
{
    const std::size_t n = pos.size();
    std::vector<double> S(n * n);
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) {
            const int i = pos[a], j = pos[b];
            double s = tl(1, i) * b1 * tl(1, j) + tl(2, i) * b2 * tl(2, j);
            if (a == b) {
                const double e = kRtmError[i - 1] / std::cos(satza * kD2R);
                const double nz = noise(0.1, obs[a], kCwn[i - 1]);
                s += e * e + nz * nz;
            }
            S[a + n * b] = s;
        }
    // Determinant and quadratic form by Gaussian elimination (n <= 3).
    std::vector<double> A = S, x = dy;
    double det = 1.0;
    for (std::size_t c = 0; c < n; ++c) {
        det *= A[c + n * c];
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = A[r + n * c] / A[c + n * c];
            for (std::size_t k = c; k < n; ++k) A[r + n * k] -= f * A[c + n * k];
            x[r] -= f * x[c];
        }
    }
    std::vector<double> z(n);  // z = S^-1 dy by back substitution
    for (std::size_t c = n; c-- > 0;) {
        double s = x[c];
        for (std::size_t k = c + 1; k < n; ++k) s -= A[c + n * k] * z[k];
        z[c] = s / A[c + n * c];
    }
    double q = 0.0;
    for (std::size_t k = 0; k < n; ++k) q += dy[k] * z[k];
    return std::exp(-q / 2.0) / std::sqrt(std::pow(kTwoPi, static_cast<double>(n)) * det);
}

// Posterior of the clear class with the textural replacement rule.
struct Posterior {
    double total, spectral, text;
};
Posterior posterior(double prior, double clr_spec, double cld_spec, double clr_text, double cld_text)
{
    const double ps = prior * clr_spec / (prior * clr_spec + (1 - prior) * cld_spec);
    const double pt = prior * clr_text / (prior * clr_text + (1 - prior) * cld_text);
    double p = prior * clr_spec * clr_text / (prior * clr_spec * clr_text + (1 - prior) * cld_spec * cld_text);
    if (ps < pt && ps < 0.5) p = ps;
    return {p, ps, pt};
}

}  // namespace

TEST_F(ChainScene, DaySeaPixelAgainstTheFormulas)
{
    run();
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) {
            const double x = gx(e), y = gy(l);
            SCOPED_TRACE("pixel " + std::to_string(e) + "," + std::to_string(l));
            EXPECT_EQ(prd.Flags(e, l), 32);
            EXPECT_NEAR(prd.SSTb(e, l), field(7, x, y), 1e-3);
            EXPECT_NEAR(prd.TCWVb(e, l), field(10, x, y), 1e-3);
            EXPECT_NEAR(prd.Wind_Speed(e, l), field(13, x, y), 1e-4);
            for (int j = 1; j <= 3; ++j) {
                EXPECT_NEAR(prd.BTb(e, l, j), clear_bt(kMaps[j - 1], x, y), 1e-3);
                EXPECT_NEAR(prd.dBTdSST(e, l, j), tl(1, j), 1e-6);
                EXPECT_NEAR(prd.dBTdTCWV(e, l, j), tl(2, j), 1e-6);
            }
            const double o8 = clear_bt(8, x, y) + 0.3, o9 = clear_bt(9, x, y) + 0.2;
            const double pc = clear_density({2, 3}, {0.3, 0.2}, {o8, o9}, 1.0, 4.0, 20.0);
            EXPECT_NEAR(prd.ClrPDFSpec(e, l), pc, 2e-4 * pc);
            EXPECT_NEAR(prd.CldPDFSpec(e, l), 0.01, 1e-9);
            EXPECT_EQ(prd.ClrPDFText(e, l), 2.0f);
            EXPECT_EQ(prd.CldPDFText(e, l), 0.3f);
            const Posterior post = posterior(0.1, pc, 0.01, 2.0, 0.3);
            EXPECT_NEAR(prd.PClr(e, l), post.total, 1e-5);
            EXPECT_NEAR(prd.PClrSpec(e, l), post.spectral, 1e-5);
            EXPECT_NEAR(prd.PClrText(e, l), post.text, 1e-5);
            EXPECT_NEAR(prd.ST(e, l), 1.0 + 0.5 * o9 + 0.5 * o8, 1e-3);
        }
    EXPECT_NE(log().find("   Process Imagery\n"), std::string::npos);
    EXPECT_NE(log().find("      Number of Forecast Model Profiles Processed =  0\n"), std::string::npos);
}

TEST_F(ChainScene, ScreeningClassesAndFlags)
{
    auto set = [&](int e, int l, float satza, float solza, int mask) {
        img.SatZA(e, l) = satza;
        img.SolZA(e, l) = solza;
        img.LandSeaMask(e, l) = static_cast<std::int8_t>(mask);
    };
    img.Lat(1, 1) = -999.0f;                 // navigation failed
    set(2, 1, 20.0f, 40.0f, 127);            // no mask value
    img.Chan_Data(8)(3, 1) = 255.0f;         // too cold over sea
    set(4, 1, 66.0f, 40.0f, 1);              // too oblique
    set(1, 2, 20.0f, 80.0f, 1);              // day at exactly 80 degrees
    set(2, 2, 20.0f, 94.9f, 1);              // twilight
    set(3, 2, 20.0f, 95.0f, 1);              // night at exactly 95 degrees
    set(4, 2, 20.0f, 40.0f, 0);              // land
    set(1, 3, 20.0f, 40.0f, 2);              // the mask's third class
    set(2, 3, 65.0f, 40.0f, 1);              // 65 degrees passes
    set(3, 3, 20.0f, std::numeric_limits<float>::quiet_NaN(), 1);  // no solar zenith: night
    set(4, 3, 30.0f, 40.0f, 0);              // a second land pixel, later in line order
    run();
    const int flags[3][4] = {{128, 128, 4, 4}, {32, 96, 64, 33}, {34, 32, 64, 33}};
    for (int l = 1; l <= 3; ++l)
        for (int e = 1; e <= 4; ++e) EXPECT_EQ(prd.Flags(e, l), flags[l - 1][e - 1]) << e << "," << l;
    for (int e : {1, 2}) {
        EXPECT_EQ(prd.PClr(e, 1), -1.0e30f);
        EXPECT_EQ(prd.PClrSpec(e, 1), -1.0e30f);
    }
    for (int e : {3, 4}) {  // rejected as unusable: the cleared values stay
        EXPECT_EQ(prd.PClr(e, 1), 0.0f);
        EXPECT_EQ(prd.SSTb(e, 1), 0.0f);
    }
    // The class picks its cloudy spectral table: day 0.01, twilight 0.02, night 0.03.
    EXPECT_NEAR(prd.CldPDFSpec(1, 2), 0.01, 1e-9);
    EXPECT_NEAR(prd.CldPDFSpec(2, 2), 0.02, 1e-9);
    EXPECT_NEAR(prd.CldPDFSpec(3, 2), 0.03, 1e-9);
    // The night pixel's spectral test includes the 3.x um channel.
    {
        const double x = gx(3), y = gy(2);
        const double o6 = clear_bt(6, x, y) + 5.0, o8 = clear_bt(8, x, y) + 0.3, o9 = clear_bt(9, x, y) + 0.2;
        const double pc = clear_density({2, 3, 1}, {0.3, 0.2, 5.0}, {o8, o9, o6}, 1.0, 4.0, 20.0);
        EXPECT_NEAR(prd.ClrPDFSpec(3, 2), std::max(pc, 1e-15), 2e-4 * std::max(pc, 1e-15));
    }
    // Land: the land surface temperature, no textural test, B widened with the terrain.
    const double x = gx(4), y = gy(2);
    EXPECT_NEAR(prd.SSTb(4, 2), field(8, x, y), 1e-3);
    EXPECT_EQ(prd.ClrPDFText(4, 2), 1.0f);
    EXPECT_EQ(prd.CldPDFText(4, 2), 1.0f);
    EXPECT_NEAR(prd.PClrText(4, 2), 0.1, 1e-7);  // the prior
    // The last land pixel in line order, (4, 3), leaves its surface-temperature error.
    const double oro = field(1, gx(4), gy(3));
    const double sigma = (1.5 * 1.0 + oro * 0.0016666667) / std::cos(30.0 * kD2R);
    EXPECT_NEAR(aux.Model.SST_Bkg_Error, sigma, 1e-4);
    EXPECT_NEAR(aux.Model.TCWV_Bkg_Error, 2.0, 1e-6);
}

TEST_F(ChainScene, LandPixelWithoutTexturalTestTakesTheSpectralProbability)
{
    // Land has no textural test: both textural densities are neutral, so the total
    // clear probability is the spectral one and the textural one is the prior. A clear
    // spectral signature (observations 0.3 and 0.2 K off the clear-sky values, a cloudy
    // spectral density of 1e-4) must then read as clear.
    aux.PDF(HeskGlobals::PDF_Spec_Day) = table(1, 8, 250.0f, 50.0f, {1.0e-4f, 0.5f});
    img.LandSeaMask(2, 2) = 0;
    run();
    EXPECT_EQ(prd.Flags(2, 2), 33);
    EXPECT_EQ(prd.ClrPDFText(2, 2), 1.0f);
    EXPECT_EQ(prd.CldPDFText(2, 2), 1.0f);
    // Bayes' theorem on the stored clear spectral density, the prior and the cloudy density.
    const double pc = prd.ClrPDFSpec(2, 2);
    const double prior = static_cast<double>(0.1f);
    const double spectral = prior * pc / (prior * pc + (1.0 - prior) * static_cast<double>(1.0e-4f));
    EXPECT_GT(spectral, 0.95);
    EXPECT_NEAR(prd.PClrSpec(2, 2), spectral, 1e-5);
    EXPECT_NEAR(prd.PClr(2, 2), spectral, 1e-5);
    EXPECT_EQ(prd.PClr(2, 2), prd.PClrSpec(2, 2));
    EXPECT_NEAR(prd.PClrText(2, 2), prior, 1e-7);
}

TEST_F(ChainScene, PriorFromSeasonalTables)
{
    // Sea 40 percent cloud in July (season 3) at every latitude, land 70.
    for (const char* name : {"lat_cldprior_land.dat", "lat_cldprior_sea.dat"}) {
        std::ostringstream t;
        for (int i = 0; i < 7; ++i) t << "header " << i << "\n";
        const int value = std::string(name).find("land") != std::string::npos ? 70 : 40;
        for (int season = 1; season <= 4; ++season) {
            for (int b = 0; b < 72; ++b) t << (season == 3 ? value : 99) << (b % 12 == 11 ? "\n" : " ");
        }
        write_text(name, t.str());
    }
    aux.DataPath = dir_slash();
    VOND_LoadCldPrior::load_cld_prior(aux);
    ASSERT_TRUE(aux.Cld_Prior_Loaded);
    img.NonConst_Prior = true;
    img.LandSeaMask(2, 2) = 0;
    run();
    const double x = gx(1), y = gy(1);
    const double pc = clear_density({2, 3}, {0.3, 0.2}, {clear_bt(8, x, y) + 0.3, clear_bt(9, x, y) + 0.2}, 1.0, 4.0, 20.0);
    EXPECT_NEAR(prd.PClr(1, 1), posterior(0.6, pc, 0.01, 2.0, 0.3).total, 1e-5);
    // Land: prior 0.3, no textural test.
    EXPECT_NEAR(prd.PClrSpec(2, 2), 0.3 * prd.ClrPDFSpec(2, 2) / (0.3 * prd.ClrPDFSpec(2, 2) + 0.7 * 0.01), 1e-5);
}

TEST_F(ChainScene, HighResolutionSstReplacesTheBackground)
{
    auto& clim = aux.SST_Clim;
    clim.Description = "VOND RTG data file";
    clim.Grid.NCols = 360;
    clim.Grid.NRows = 180;
    clim.Grid.Lat0 = -90.0f;
    clim.Grid.Lon0 = 0.0f;
    clim.Grid.DLat = clim.Grid.DLon = 1.0f;
    clim.Grid.Col0 = clim.Grid.Row0 = 1;
    clim.SST.allocate(360, 180, 1);
    clim.SST.fill(300.0f);
    run();
    for (int e = 1; e <= 4; ++e) {
        const double x = gx(e), y = gy(1);
        EXPECT_EQ(prd.SSTb(e, 1), 300.0f);
        // The clear-sky values follow the better surface temperature through the tangent linear.
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(prd.BTb(e, 1, j), clear_bt(kMaps[j - 1], x, y) + (300.0 - field(7, x, y)) * tl(1, j), 2e-3);
    }
}

TEST(ChainHighRes, LookUpByDescription)
{
    HeskGlobals::AuxData aux;
    auto& clim = aux.SST_Clim;
    clim.Grid.NCols = 4;  // longitudes 0, 90, 180, 270
    clim.Grid.NRows = 2;  // latitudes -90, 0
    clim.Grid.Lat0 = -90.0f;
    clim.Grid.Lon0 = 0.0f;
    clim.Grid.DLat = 90.0f;
    clim.Grid.DLon = 90.0f;
    clim.Grid.Col0 = clim.Grid.Row0 = 1;
    clim.SST.allocate(4, 2, 1);
    for (int i = 1; i <= 4; ++i) {
        clim.SST(i, 1, 1) = 271.29f;
        clim.SST(i, 2, 1) = 271.3f + i;
    }
    HeskPixel::PixelData p;
    struct Case {
        const char* desc;
        float lat, lon;
        bool replaced;
        float sst, lon_after;
    };
    const Case cases[] = {
        {"ORFE Pathfinder climatology (Dorva & Tremblane 1999)", 10.0f, 100.0f, true, 273.3f, 100.0f},
        {"ORFE Pathfinder climatology (Dorva & Tremblane 1999)  ", -10.0f, 10.0f, false, 280.0f, 10.0f},
        {"VOND RTG data file", -10.0f, -100.0f, true, 271.29f, 260.0f},  // 260 E: column 3
        {"VOND Vastrell OI v2", 10.0f, -10.0f, true, 275.3f, 350.0f},
    };
    for (const Case& c : cases) {
        clim.Description = c.desc;
        p.SSTb = 280.0f;
        p.Loc = {c.lat, c.lon};
        EXPECT_EQ(VOND_ProcessImagery::highres_sst(aux, p), c.replaced) << c.desc;
        EXPECT_EQ(p.SSTb, c.sst) << c.desc;
        EXPECT_EQ(p.Loc.lon, c.lon_after);
    }
    clim.Description = "Some other analysis";
    hesk_test::StdoutCapture cap;
    EXPECT_THROW(VOND_ProcessImagery::highres_sst(aux, p), hesk::RunStop);
    EXPECT_NE(cap.out.str().find("CRITICAL : No matching high res data to be applied"), std::string::npos);
}

TEST_F(ChainScene, DaytimeThreeMicronCheckAndCorrection)
{
    // Regression function 1 with the 3.x um channel: ST = 2 + (0.2 + 0.01 S) T3.7 + 0.4 T11
    // + 0.4 T12, S = 1 / cos(satellite zenith) - 1.
    retrieval = VOND_RetrieveST::Retrieval{};
    use_regression(1, {2.0f, 0.0f, 0.2f, 0.01f, 0.4f, 0.0f, 0.4f, 0.0f});
    img.Chan_Data(6)(2, 1) = 200.0f;  // not above 200 K: unusable
    img.RelAz.fill(20.0f);
    run();
    EXPECT_EQ(prd.Flags(2, 1), 4);
    EXPECT_EQ(prd.PClr(2, 1), -1.0e30f);
    EXPECT_EQ(prd.PClrSpec(2, 1), -1.0e30f);
    EXPECT_EQ(prd.SSTb(2, 1), 0.0f);  // nothing else stored
    EXPECT_EQ(prd.ST(2, 1), 0.0f);
    ASSERT_TRUE(img.Solar_Corrected);
    EXPECT_EQ(img.BT_MOD(2, 1), 0.0f);
    EXPECT_NE(log().find(" Calculating solar correction for 03x channel\n"), std::string::npos);
    // The corrected 3.x um value is what the retrieval sees.
    const double x = gx(1), y = gy(1);
    const double t6 = img.BT_MOD(1, 1);
    EXPECT_GT(t6, 250.0);
    EXPECT_LT(t6, clear_bt(6, x, y) + 5.0);
    const double S = 1.0 / std::cos(20.0 * kD2R) - 1.0;
    EXPECT_NEAR(prd.ST(1, 1), 2.0 + (0.2 + 0.01 * S) * t6 + 0.4 * (clear_bt(8, x, y) + 0.3) + 0.4 * (clear_bt(9, x, y) + 0.2),
                1e-3);
    EXPECT_EQ(prd.Flags(1, 1) & ~8, 32);
}

TEST_F(ChainScene, EmptySegmentRunsPreparationAndClosing)
{
    build(0, 4);
    run();
    EXPECT_EQ(prd.Flags.size(), 0);
    EXPECT_NE(log().find("Number of Forecast Model Profiles Processed =  0"), std::string::npos);
}

TEST_F(ChainScene, MissingBackgroundFields)
{
    aux.Model.Srf(10).deallocate();
    aux.Model.Srf(13).deallocate();
    run();
    EXPECT_NE(log().find("WARNING  : No background TCWV available"), std::string::npos);
    EXPECT_NE(log().find("WARNING  : No background wind speed available"), std::string::npos);
    EXPECT_NEAR(prd.Wind_Speed(1, 1), 8.63, 1e-6);  // the sea default stays

    aux.Model.Srf(8).deallocate();
    clear_log();
    EXPECT_THROW(run(), hesk::RunStop);
    EXPECT_NE(log().find("CRITICAL : No background LST available"), std::string::npos);
    aux.Model.Srf(7).deallocate();
    clear_log();
    EXPECT_THROW(run(), hesk::RunStop);
    EXPECT_NE(log().find("CRITICAL : No background SST available"), std::string::npos);
    EXPECT_NE(log().find("Process_Imagery"), std::string::npos);
}

TEST_F(ChainScene, ImageThatDoesNotCoverTheSegmentStops)
{
    struct Case {
        const char* what;
        void (*spoil)(HeskGlobals::ImageData&);
    } cases[] = {
        {"no latitudes", [](HeskGlobals::ImageData& i) { i.Lat.deallocate(); }},
        {"no mask", [](HeskGlobals::ImageData& i) { i.LandSeaMask.deallocate(); }},
        {"a channel missing", [](HeskGlobals::ImageData& i) { i.Chan_Data(9).deallocate(); }},
        {"too few lines", [](HeskGlobals::ImageData& i) { i.SolZA.allocate(4, 2); }},
        {"no solar zenith", [](HeskGlobals::ImageData& i) { i.SolZA.deallocate(); }},
        {"no satellite zenith", [](HeskGlobals::ImageData& i) { i.SatZA.deallocate(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_modules();
        build(3, 4);
        // The satellite and hour of the scattered-light test, which looks at the image
        // before the loop does.
        sat.Platform_ID = 15;
        sat.Number = 2;
        img.Chan_Data(3).allocate(4, 3);
        img.Chan_Data(3).fill(0.1f);
        c.spoil(img);
        clear_log();
        EXPECT_THROW(run(), hesk::RunStop);
        EXPECT_NE(log().find("CRITICAL : Image data do not cover the processed segment"), std::string::npos);
    }
}

TEST_F(ChainScene, TestPointBlocksInLineOrder)
{
    test_point();
    run();
    EXPECT_FALSE(hesk::units::is_open(aux.Test_Unit));
    std::ifstream f(dir_ / "tp.txt");
    std::string line;
    std::vector<std::string> positions;
    bool start = true;
    int n = 0;
    while (std::getline(f, line)) {
        if (line.empty()) {
            start = true;
            continue;
        }
        if (start) n = 0;
        start = false;
        if (++n == 2) positions.push_back(line);
    }
    const std::vector<std::string> expected = {" 1 1", " 1 2", " 1 3", " 2 1", " 2 2", " 2 3", " 3 1", " 3 2", " 3 3"};
    EXPECT_EQ(positions, expected);
}

namespace {

struct ChildOutput {
    int status = -1;  // exit status; 128 + n when signal n ended it; -2 when it had to be killed
    std::string out;  // what it wrote on its descriptor 1
};

// Runs body in a child process whose descriptor 1 is the file out_file (made anew, as
// "> run.log" makes it) or, where out_file is empty, a pipe read here; channel 6 goes to
// that descriptor. The child is killed when it has not ended within 60 seconds.
ChildOutput in_child(const std::string& out_file, const std::function<void()>& body)
{
    int pipe_fds[2] = {-1, -1};
    const int out = out_file.empty() ? (::pipe2(pipe_fds, O_CLOEXEC) == 0 ? pipe_fds[1] : -1)
                                     : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return {};
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 97;
        if (::dup2(out, STDOUT_FILENO) == STDOUT_FILENO) {
            hesk::units::redirect_stdout(nullptr);
            try {
                body();
                status = 0;
            } catch (...) {
                status = 96;
            }
        }
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(out);
    ChildOutput r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool reading = pipe_fds[0] >= 0;
    int st = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline && (reading || !ended)) {
        if (!ended) ended = ::waitpid(pid, &st, WNOHANG) == pid;
        if (reading) {
            pollfd p{pipe_fds[0], POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[4096];
                const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
                if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
                else reading = false;
            }
        } else if (!ended) {
            ::usleep(10000);
        }
    }
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        r.status = -2;
        return r;
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    if (!out_file.empty()) r.out = hesk_test::read_text(out_file);
    return r;
}

}  // namespace

// The dump named on the run's standard output, on a device, or on a name that cannot be
// taken, with the run in a child process whose descriptor 1 is a file or a pipe (what
// /dev/stdout reaches there; the test's own capture of channel 6 is not). The log's
// first line is written before the run. Standard output gets the nine blocks after it,
// never over it; /dev/null takes them without a word; a FIFO, another user's link in a
// sticky folder that every user may write (as root: lchown) to a file of this user, or
// another user's link in the folder part of the name, in a group's folder (2775), to a
// folder of this user's that the link's owner may not write, is refused and said once
// for the nine pixels, the run going on and the files left as they were.
TEST_F(ChainScene, TestPointDumpOnStandardOutputADeviceOrARefusedName)
{
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    constexpr uid_t kOtherUser = 4321;
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
    fs::create_directory(dir_ / "shared");
    fs::permissions(dir_ / "shared", fs::perms(01777));
    write_text("victim", "keep\n");
    fs::create_symlink(dir_ / "victim", dir_ / "shared" / "tp.txt");
    fs::create_directory(dir_ / "group");
    fs::permissions(dir_ / "group", fs::perms(02775));
    fs::create_directory(dir_ / "mine");
    write_text("mine/tp.txt", "keep\n");
    fs::create_symlink(dir_ / "mine", dir_ / "group" / "dl");
    if (root) {
        ASSERT_EQ(::lchown(path("shared/tp.txt").c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::lchown(path("group/dl").c_str(), kOtherUser, kOtherUser), 0);
    }
    const std::string first = " The first line of the log";
    const struct {
        const char* what;
        std::string dir, file;
        bool to_pipe;
        int records;      // " Prob (clear):" records in the output
        std::string why;  // the start of what the warning says after the file's name; empty: no warning
        bool as_root = false;
    } rows[] = {
        {"standard output a file", "/dev/", "stdout", false, 9, ""},
        {"standard output a pipe", "/dev/", "stdout", true, 9, ""},
        {"its descriptor, a pipe", "/proc/self/fd/", "1", true, 9, ""},
        {"/dev/null", "/dev/", "null", false, 0, ""},
        {"a FIFO", dir_slash(), "fifo", false, 0, "it is neither a regular file nor a character device"},
        {"another user's link", dir_slash() + "shared/", "tp.txt", false, 0,
         "the link " + path("shared/tp.txt") + " is not followed: it is in " + path("shared") + ", a sticky folder",
         true},
        {"another user's link in the folder part", dir_slash() + "group/dl/", "tp.txt", false, 0,
         "the link " + path("group/dl") + " is not followed: it is in " + path("group") + ", a folder other users may write",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.as_root && !root) continue;
        test_point();
        aux.TestDir = row.dir;
        aux.TestFile = row.file;
        const ChildOutput r = in_child(row.to_pipe ? "" : path("run.log"), [&] {
            hesk::units::write_line(hesk::units::kStdout, first);
            run();
        });
        EXPECT_EQ(r.status, 0) << r.out;
        const auto lines = hesk_test::lines_of(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], first);
        EXPECT_EQ(r.out.find('\0'), std::string::npos);
        int records = 0;
        for (const auto& line : lines) records += line.rfind(" Prob (clear): ", 0) == 0;
        EXPECT_EQ(records, row.records);
        const std::string said = " WARNING  : Unable to open the test-point dump file " + row.dir + row.file + ": ";
        const std::size_t at = r.out.find(said);
        if (row.why.empty()) {
            EXPECT_EQ(r.out.find("Unable to open"), std::string::npos) << r.out;
        } else {
            ASSERT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(r.out.substr(at + said.size(), row.why.size()), row.why);
            EXPECT_EQ(r.out.find("Unable to open", at + said.size()), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(hesk_test::read_text(dir_ / "victim"), "keep\n");
    EXPECT_EQ(hesk_test::read_text(dir_ / "mine" / "tp.txt"), "keep\n");
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
}

// Two runs on the same scene with radiance-bias correction: the first learns the bias
// of its clear pixels (every model value 0.3 K below the 11 um and 0.2 K below the
// 12 um observation) and keeps it in the history; the second reads that history and
// applies the bias before the cloud detection, so its observed-minus-background
// differences vanish and its clear densities grow accordingly.
TEST_F(ChainScene, SecondRunAppliesTheBiasLearntByTheFirst)
{
    auto bias_on_at = [this](int hour) {
        img.Image_Time.hour = hour;
        img.Start_Time = img.Image_Time;
        img.End_Time = img.Image_Time;
        bias_on();
    };
    auto expect_pclr = [this](double d8, double d9, std::pair<int, int> skip = {0, 0}) {
        for (int l = 1; l <= 3; ++l)
            for (int e = 1; e <= 4; ++e) {
                if (std::pair{e, l} == skip) continue;
                SCOPED_TRACE("pixel " + std::to_string(e) + "," + std::to_string(l));
                const double x = gx(e), y = gy(l);
                const double o8 = clear_bt(8, x, y) + 0.3, o9 = clear_bt(9, x, y) + 0.2;
                const double pc = clear_density({2, 3}, {d8, d9}, {o8, o9}, 1.0, 4.0, 20.0);
                EXPECT_NEAR(prd.ClrPDFSpec(e, l), pc, 2e-4 * pc);
                EXPECT_NEAR(prd.PClr(e, l), posterior(0.1, pc, 0.01, 2.0, 0.3).total, 1e-5);
            }
    };

    bias_on_at(12);
    run();
    expect_pclr(0.3, 0.2);  // no history yet: the first pass sees the raw differences
    // The loop only makes the history's blocks; the run appends them once its products
    // are complete.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bias"));
    VOND_RadianceBiasCorrect::vond_append_bias_history(bias);
    ASSERT_TRUE(std::filesystem::exists(dir_ / "bias"));
    const auto history_after_first = std::filesystem::file_size(dir_ / "bias");
    EXPECT_GT(history_after_first, 0u);

    reset_modules();
    build(3, 4);
    bias_on_at(13);
    img.LandSeaMask(2, 2) = 2;  // a pixel of the third class, which the second pass leaves
    run();
    expect_pclr(0.0, 0.0, {2, 2});
    // The product's corrections are those of the second pass: the learnt bias where it
    // ran, none where it left the pixel, whatever the first pass had applied there.
    EXPECT_NEAR(prd.Bias_Correction(1, 1, 2), -0.3, 1e-4);
    EXPECT_NEAR(prd.Bias_Correction(1, 1, 3), -0.2, 1e-4);
    for (int j = 1; j <= img.NChan; ++j) EXPECT_EQ(prd.Bias_Correction(2, 2, j), 0.0f) << "channel position " << j;
    VOND_RadianceBiasCorrect::vond_append_bias_history(bias);
    EXPECT_GT(std::filesystem::file_size(dir_ / "bias"), history_after_first);  // grows at its end
}

// A night pixel's radiance bias must not depend on the pixel processed before it: the
// 3.x um glint and scattering terms that a bias function may use are the pixel's own
// (none at night), not what the last day pixel left in the pixel record.
TEST_F(ChainScene, NightPixelBiasDoesNotDependOnThePreviousPixel)
{
    auto night_density = [this](bool first_pixel_by_day) {
        reset_modules();
        build(1, 2);
        for (const char* f : {"bias", "bias.averaged", "bias.mean_diff"}) std::filesystem::remove(dir_ / f);
        // Regression with the 3.x um channel, so that a day pixel is solar-corrected.
        use_regression(1, {2.0f, 0.0f, 0.2f, 0.01f, 0.4f, 0.0f, 0.4f, 0.0f});
        img.SolZA(1, 1) = first_pixel_by_day ? 40.0f : 120.0f;
        img.SolZA(2, 1) = 120.0f;
        // The night pixel's 3.x um value close to its clear-sky value, so that its clear
        // density is well above the floor and feels any bias.
        img.Chan_Data(6)(2, 1) = static_cast<float>(clear_bt(6, gx(2), gy(1)) + 0.3);
        bias_on();
        // The 11 um channel corrected by its glint and scattering terms alone; every other
        // coefficient is 0, so any image channel can stand for the visible predictor.
        namespace rbc = VOND_RadianceBiasCorrect;
        bias.stored_findx_vis = 9;
        bias.radbias.Day_Night(8) = false;
        bias.radbias.Algo_Type(1, 8) = 2;
        auto& c = bias.radbias.Current.Func(1).Coef(8);
        c.nVars = 9;
        c.Value.fill(0.0);
        c.Value(8) = 1.0;
        c.Value(9) = 1.0;
        run();
        return prd.ClrPDFSpec(2, 1);
    };
    const float after_night = night_density(false);
    const float after_day = night_density(true);
    EXPECT_GT(after_night, 1e-6f);
    EXPECT_EQ(after_day, after_night);
}

}  // namespace HESK_TEST_FILE
