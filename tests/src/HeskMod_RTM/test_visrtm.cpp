// The visible model: reading its coefficient file, the edge cases of the reflectance
// with values worked out here from the coefficients, derivatives against central
// differences, and the tangent-linear rows of a pixel run.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <cmath>
#include <vector>

#include "HeskMod_RTM/HeskRunVISRTM.hpp"
#include "common/HeskStop.hpp"
#include "hesk_test_support.hpp"
#include "visrtm_fixture.hpp"

namespace HESK_TEST_FILE {

using namespace HeskRunVISRTM;
using namespace visrtm_test;

namespace {

constexpr double kPi = 3.1415927410125732;  // the model's pi
constexpr double kDeg = 0.01745329238474369;

class VisRtm : public hesk_test::DirLogTest {
protected:
    void SetUp() override
    {
        hesk_test::DirLogTest::SetUp();
        sat.Name = "MSG";
        sat.Number = 2;
    }
    void load()
    {
        write_text("VRTM_MSG02.DAT", coefficient_text());
        initialize_visrtm(coef, sat, dir_slash() + "   ");
    }
    // Reflectance of one channel; with albedo the land form, albedo_out its factor.
    double refl(int ch, const VisGeometry& g, std::array<double, kDerivCount>* d = nullptr, double* albedo = nullptr,
                const VisRtmCoef* other = nullptr)
    {
        double r = 0.0;
        const std::int32_t c = ch;
        std::optional<std::span<double>> ds, as;
        if (d) ds = std::span<double>(*d);
        if (albedo) as = std::span<double>(albedo, 1);
        visrtm_calc_r(other ? *other : coef, std::span<const std::int32_t>(&c, 1), g, std::span<double>(&r, 1), ds, as);
        return r;
    }
    HeskGlobals::SatelliteInfo sat;
    VisRtmCoef coef;
};

// A coefficient as the file's reader stores it (32-bit).
double fl(double x) { return static_cast<float>(x); }

// The gas transmittance, Rayleigh and aerosol terms of channel c at air mass m and
// water vapour w, as the model defines them.
struct Path {
    double tg, trans, tau_a1, om1;
};
Path path_terms(int c, double m, double w)
{
    const int j = std::min(static_cast<int>(m), 11);
    const double h = m - j;
    double a[3];
    for (int k = 1; k <= 3; ++k) a[k - 1] = (1 - h) * fl(gas(c, k, j)) + h * fl(gas(c, k, j + 1));
    Path p;
    p.tg = a[0] + a[1] * w + a[2] * w * w;
    const double om = fl(aerosol(c, 2)), f = fl(aerosol(c, 4));
    p.tau_a1 = fl(aerosol(c, 1)) * (1 - om * f);
    p.om1 = om * (1 - f) / (1 - om * f);
    p.trans = std::exp(-m * (fl(tau_rayleigh(c)) + p.tau_a1));
    return p;
}

TEST_F(VisRtm, ReadsTheFile)
{
    load();
    ASSERT_TRUE(coef.Coef.allocated());
    ASSERT_EQ(coef.Coef.size(1), 2);
    EXPECT_NE(log().find("Reading VisRTM coefficient file: " + dir_slash() + "VRTM_MSG02.DAT"), std::string::npos);
    EXPECT_NE(log().find(" Instrument: Test imager"), std::string::npos);
    EXPECT_NE(log().find(" Coeff Date: 2026-12-12"), std::string::npos);
    const VisChannelCoef& c2 = coef.Coef(2);
    EXPECT_FLOAT_EQ(c2.Gas(1, 12), static_cast<float>(gas(2, 1, 12)));
    EXPECT_FLOAT_EQ(c2.Gas(3, 5), static_cast<float>(gas(2, 3, 5)));
    EXPECT_FLOAT_EQ(c2.Fresnel(90), static_cast<float>(fresnel(2, 90)));
    EXPECT_FLOAT_EQ(c2.Tau_Rayleigh, 0.02f);  // not the 9.9 of the section before CHANNELS
    EXPECT_FLOAT_EQ(c2.Water(4), 0.3f);
    EXPECT_FLOAT_EQ(c2.Aerosol(4), 0.3f);
    EXPECT_FLOAT_EQ(c2.Phase(112), static_cast<float>(phase(2, 112)));
    EXPECT_FLOAT_EQ(coef.Phase_Angles(112), 179.0f);
}

TEST_F(VisRtm, UnreadableFilesStopTheRun)
{
    struct Case {
        std::string text;  // empty: no file
        std::string message;
    } cases[] = {
        {"", "Coefficient file does not exist"},
        {"IDENT\nx\ny\n", "File not in coefficient format"},
        {"IDENTIFICATION\nx\ny\nCHANNELS\n31\n", "VISRTM channel count 31 outside 1 to 30"},
        {[] {
             std::string t = coefficient_text();
             const auto at = t.find("angles\n") + 7;
             return t.replace(at, 4, "5 0 ");  // the first two angles: 5 then 0
         }(),
         "VISRTM phase angles not ascending"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path("VRTM_MSG02.DAT"));
        if (!c.text.empty()) write_text("VRTM_MSG02.DAT", c.text);
        clear_log();
        EXPECT_THROW(initialize_visrtm(coef, sat, dir_slash()), hesk::RunStop) << c.message;
        EXPECT_NE(log().find(c.message), std::string::npos) << log();
    }
}

TEST_F(VisRtm, SunAndSatelliteAtTheZenith)
{
    load();
    VisGeometry g;
    g.satza = g.solza = 0.0;
    g.tcwv = 30.0;
    g.wind = 6.0;
    for (int c = 1; c <= 2; ++c) {
        // mu = mu0 = 1, m = 2, c = 1: facet incidence 0, slope 0, scattering angle 180
        // (past the last phase angle, 179: the last phase value).
        const Path p = path_terms(c, 2.0, g.tcwv);
        const double s = 0.0015 + 0.0026176816 * g.wind;
        const double glint = 4.0 * (1.0 / (6.2831854820251465 * s)) * fl(fresnel(c, 1)) / 16.0;
        const double wc = 1.9499999325489625e-05 * std::pow(g.wind, 2.549999952316284) * std::exp(0.08609999716281891);
        const double rho_s = (1 - wc) * glint + wc * fl(whitecap_albedo(c)) / kPi;
        const double rho_r = 0.75 * 2.0 * (1 - std::exp(-2 * fl(tau_rayleigh(c))));
        const double rho_p = (rho_r + (1 - std::exp(-2 * p.tau_a1)) * std::exp(-2 * fl(tau_rayleigh(c))) * p.tg *
                                          p.om1 * fl(phase(c, 112))) /
                             (12.566370964050293 * 2.0);
        EXPECT_NEAR(refl(c, g), (rho_s * p.tg * p.trans + rho_p) * kPi, 1e-12) << c;
    }
}

TEST_F(VisRtm, AirMassFloorAndCap)
{
    load();
    // Land with albedo 0.3: surface 0.3/pi, and the albedo comes back as T_g T mu0 pi.
    struct Case {
        double solza, mu0, m;
    } cases[] = {
        {60.0, std::cos(60.0 * kDeg), 1.0 + 1.0 / std::cos(60.0 * kDeg)},  // the air mass itself
        {85.0, std::cos(85.0 * kDeg), 12.0},  // capped at 12: gas node 12
        {89.95, 0.01, 12.0},                  // cosine floored at 0.01
        {100.0, 0.01, 12.0},
    };
    for (const Case& c : cases) {
        VisGeometry g;
        g.satza = 0.0;
        g.solza = c.solza;
        g.tcwv = 20.0;
        double albedo = 0.3;
        std::array<double, kDerivCount> d{};
        const double r = refl(1, g, &d, &albedo);
        const Path p = path_terms(1, c.m, g.tcwv);
        EXPECT_NEAR(albedo, p.tg * p.trans * c.mu0 * kPi, 1e-9) << c.solza;
        EXPECT_EQ(d[kDerivWind - 1], 0.0);
        // The surface term of the reflectance is 0.3/pi times that factor.
        double zero = 0.0;
        EXPECT_NEAR(r - refl(1, g, nullptr, &zero), 0.3 / kPi * p.tg * p.trans * c.mu0 * kPi, 1e-9) << c.solza;
    }
}

TEST_F(VisRtm, WhitecapsAndGrazingFacets)
{
    load();
    VisGeometry g;
    g.satza = 35.0;
    g.solza = 50.0;
    g.relaz = 40.0;
    g.tcwv = 25.0;
    g.wind = 9.0;
    double factor = 0.0, zero = 0.0;
    const double path = refl(2, g, nullptr, &zero);  // land of albedo 0: the path term alone
    (void)refl(2, g, nullptr, &factor);
    // Whitecaps off: the surface is the glint alone; on: (1 - Wc) glint + Wc Awc / pi.
    g.whitecaps = 0;
    std::array<double, kDerivCount> d0{};
    const double glint = (refl(2, g, &d0) - path) / factor;
    g.whitecaps = 1;
    const double wc = 1.9499999325489625e-05 * std::pow(9.0, 2.549999952316284) * std::exp(0.08609999716281891);
    EXPECT_NEAR((refl(2, g) - path) / factor, (1 - wc) * glint + wc * fl(whitecap_albedo(2)) / kPi, 1e-12);
    // Whitecaps off, the wind derivative is g * glint.
    const double mu = std::cos(35 * kDeg), mu0 = std::cos(50 * kDeg);
    const double t2 = (2 * std::cos(40 * kDeg) * std::sin(35 * kDeg) * std::sin(50 * kDeg) + std::pow(std::sin(35 * kDeg), 2) +
                       std::pow(std::sin(50 * kDeg), 2)) /
                      ((mu + mu0) * (mu + mu0));
    const double s = 0.0015 + 0.0026176816 * 9.0;
    EXPECT_NEAR(d0[kDerivWind - 1] / factor, (t2 / (2 * s) - 1) * 0.0026176816 / s * glint, 1e-12);

    // Both zeniths at 90 degrees looking at each other: the facet incidence is above 89
    // degrees and takes the last facet value.
    g.satza = g.solza = 90.0;
    g.relaz = 180.0;
    g.whitecaps = 0;
    zero = 0.0;
    const double path90 = refl(2, g, nullptr, &zero);
    double f90 = 0.0;
    (void)refl(2, g, nullptr, &f90);
    const double c = 1.0e-4 + std::sin(90 * kDeg) * std::sin(90 * kDeg) * std::cos(180 * kDeg);
    const double t90 = (2 * std::cos(180 * kDeg) * std::pow(std::sin(90 * kDeg), 2) + 2 * std::pow(std::sin(90 * kDeg), 2)) / 4.0e-4;
    const double p90 = std::exp(-t90 / (2 * s)) / (6.2831854820251465 * s);
    const double want = (1 + c) * (1 + c) * p90 * fl(fresnel(2, 90)) / (std::pow(0.02, 4) * 0.01);
    EXPECT_NEAR((refl(2, g) - path90) / f90, want, 1e-6 * want);
}

// The derivatives against central differences: wind and aerosol optical depth of the
// reflectance, water vapour of the surface term (the reflectance less the path term).
TEST_F(VisRtm, DerivativesAgainstCentralDifferences)
{
    load();
    for (const bool land : {false, true}) {
        for (const int whitecaps : {1, 0}) {
            VisGeometry g;
            g.satza = 30.0;
            g.solza = 45.0;
            g.relaz = 60.0;
            g.tcwv = 30.0;
            g.wind = 7.0;
            g.whitecaps = whitecaps;
            for (int c = 1; c <= 2; ++c) {
                const double alb = 0.25;
                auto r = [&](const VisGeometry& x, const VisRtmCoef* k = nullptr) {
                    double a = alb;
                    return refl(c, x, nullptr, land ? &a : nullptr, k);
                };
                std::array<double, kDerivCount> d{};
                double a = alb;
                (void)refl(c, g, &d, land ? &a : nullptr);

                VisGeometry up = g, dn = g;
                up.wind += 1e-3;
                dn.wind -= 1e-3;
                EXPECT_NEAR(d[kDerivWind - 1], (r(up) - r(dn)) / 2e-3, 1e-7) << land << whitecaps << c;

                VisRtmCoef cu = coef, cd = coef;
                cu.Coef(c).Aerosol(1) += 1e-3f;
                cd.Coef(c).Aerosol(1) -= 1e-3f;
                const double dtau = static_cast<double>(cu.Coef(c).Aerosol(1)) - cd.Coef(c).Aerosol(1);
                EXPECT_NEAR(d[kDerivAod - 1], (r(g, &cu) - r(g, &cd)) / dtau, 1e-6) << land << whitecaps << c;

                double zero = 0.0;
                auto surface = [&](const VisGeometry& x) {
                    double z = zero;
                    return r(x) - refl(c, x, nullptr, &z);
                };
                up = g;
                dn = g;
                up.tcwv += 0.1;
                dn.tcwv -= 0.1;
                EXPECT_NEAR(d[kDerivTcwv - 1], (surface(up) - surface(dn)) / 0.2, 1e-9) << land << whitecaps << c;
            }
        }
    }
}

TEST_F(VisRtm, PixelRunTangentLinearRows)
{
    HeskPixel::PixelData px;
    HeskGlobals::RtmSlot slot;
    HeskGlobals::CovarianceMatrix cov;
    EXPECT_THROW(run_visrtm(coef, px, slot, cov), hesk::RunStop);
    EXPECT_NE(log().find("VISRTM not initialized"), std::string::npos);
    load();

    px.SatZA = 20.0f;
    px.SolZA = 40.0f;
    px.RelAz = 70.0f;
    px.SurfaceType = 1;
    px.Chan(1) = 3;  // job channels 1 and 2 at map indices 3 and 4
    px.Chan(2) = 4;
    px.Obs(3) = 0.2f;
    px.Obs(4) = 0.35f;
    slot.NChan = 2;
    slot.Chan(1, 1) = 2;  // file channel 2 for job channel 1
    slot.Chan(2, 1) = 1;
    slot.Chan(1, 2) = 1;
    slot.Chan(2, 2) = 2;
    // States: a three-row element, then total column water vapour, wind, a surface
    // temperature and aerosol optical depth.
    const std::int32_t ids[] = {4, 10, 13, 7, 19}, rows[] = {3, 1, 1, 1, 1};
    cov.NStates = 5;
    for (int e = 1; e <= 5; ++e) {
        cov.State_ID(e) = ids[e - 1];
        cov.State_NVals(e) = rows[e - 1];
    }
    slot.TL.allocate(7, 2);
    slot.TL.fill(9.0f);

    for (const std::int32_t surface : {1, 0}) {
        px.SurfaceType = surface;
        run_visrtm(coef, px, slot, cov, 22.0f, 5.5f);
        VisGeometry g;
        g.satza = 20.0;
        g.solza = 40.0;
        g.relaz = 70.0;
        g.tcwv = 22.0;
        g.wind = 5.5;
        for (int i = 1; i <= 2; ++i) {
            const int file_channel = i == 1 ? 2 : 1;
            double a = i == 1 ? 0.2f : 0.35f;
            std::array<double, kDerivCount> d{};
            const double r = refl(file_channel, g, &d, surface == 0 ? &a : nullptr);
            EXPECT_EQ(slot.BT(i), static_cast<float>(r));
            for (int q = 1; q <= 3; ++q) EXPECT_EQ(slot.TL(q, i), 0.0f);
            EXPECT_EQ(slot.TL(4, i), static_cast<float>(d[kDerivTcwv - 1]));
            EXPECT_EQ(slot.TL(5, i), static_cast<float>(d[kDerivWind - 1]));
            EXPECT_EQ(slot.TL(6, i), 0.0f);
            EXPECT_EQ(slot.TL(7, i), static_cast<float>(d[kDerivAod - 1]));
        }
    }
    // The defaults: 50 of water vapour, 8.5 m/s.
    px.SurfaceType = 1;
    run_visrtm(coef, px, slot, cov);
    VisGeometry g;
    g.satza = 20.0;
    g.solza = 40.0;
    g.relaz = 70.0;
    EXPECT_EQ(slot.BT(2), static_cast<float>(refl(1, g)));

    // A model channel beyond the file's two.
    slot.Chan(1, 2) = 3;
    clear_log();
    EXPECT_THROW(run_visrtm(coef, px, slot, cov), hesk::RunStop);
    EXPECT_NE(log().find("VISRTM model channel 3 outside the 2 channels of " + dir_slash() + "VRTM_MSG02.DAT"),
              std::string::npos)
        << log();
}

}  // namespace

}  // namespace HESK_TEST_FILE
