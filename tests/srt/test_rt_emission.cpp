// The emission solution of a channel without scattering: limiting cases against closed
// forms, the diffuse and solar switches, a two-layer radiance worked out in closed form,
// and the tangent-linear and adjoint forms against central differences and each other.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "srt/RTV_Define.hpp"
#include "srt/SRT_RTSolution.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace rts = SRT_RTSolution;
using RTV_Define::Level_Values;
using SRT_SfcOptics_Define::SRT_SfcOptics;

// Converts degrees to radians, the unit that Emission::sza and the cosine calls take.
constexpr double kDeg = std::numbers::pi / 180.0;

// Allocates with the counts 5 and 4 and expects status 0, then limits use to one angle and one
// Stokes component, so only the (1,1) elements set here matter to the emission call.
SRT_SfcOptics surface(double e, double r, double dr)
{
    SRT_SfcOptics s;
    EXPECT_EQ(SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, s), 0);
    s.n_Angles = 1;
    s.n_Stokes = 1;
    s.Emissivity(1, 1) = e;
    s.Reflectivity(1, 1, 1, 1) = r;
    s.Direct_Reflectivity(1, 1) = dr;
    return s;
}

// The inputs of one emission call and the work record it fills.
struct Emission {
    int K = 0;
    hesk::Array<double, 1> tau;
    // Planck radiance per layer, read at 1..K; the adjoint test also reads indices 0 and K+1,
    // which must come back zero.
    Level_Values B;
    double Bs = 0.0;
    // Defaults to a black surface (emissivity 1, no reflection), so with no other changes the
    // surface shows exactly Bs.
    SRT_SfcOptics sfc = surface(1.0, 0.0, 0.0);
    double cosmic = 0.0;
    double S = 0.0;
    bool solar = false;
    double sza = 0.0;  // radians
    // Cosine of the sensor zenith; each layer's upward transmittance is exp(-tau / u).
    double u = 1.0;
    // 0 gives the downwelling secant 1/u, nonzero gives 5/3.
    int diffuse = 0;
    RTV_Define::RTV rtv;

    explicit Emission(int n_layers) : K(n_layers) { tau.allocate(K); }
    // The second argument, 1, is the count that the refusal test raises to 6.
    void run() { rts::srt_emission(K, 1, diffuse, u, tau, B, Bs, sfc, cosmic, S, solar, sza, rtv); }
    // Top-of-atmosphere radiance: level 0 lies above layer 1.
    double radiance() const { return rtv.Level_Radiance_Up(0); }
};

// A 12-layer column of realistic optical depths and Planck radiances, with the sun up.
Emission column(unsigned seed)
{
    Emission m(12);
    // The fixed seed makes every column(seed) call build the same column, so repeated and copied
    // cases compare like with like.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> x(0.0, 1.0);
    for (int k = 1; k <= m.K; ++k) {
        m.tau(k) = 0.02 + 0.25 * x(rng);
        // B rises with k, from about 45 in layer 1 to about 103 in layer 12, and Bs = 105 keeps
        // the surface warmest.
        m.B(k) = 40.0 + 5.0 * k + 3.0 * x(rng);
    }
    m.Bs = 105.0;
    m.sfc = surface(0.97, 0.03, 0.02);
    m.cosmic = 0.004;
    m.S = 25.0;
    m.solar = true;
    m.sza = 35.0 * kDeg;
    m.u = std::cos(42.0 * kDeg);
    return m;
}

TEST(Emission, NoLayersSeesTheSurfaceAndTheSun)
{
    Emission m(0);
    m.Bs = 100.0;
    m.sfc = surface(0.9, 0.1, 0.05);
    m.cosmic = 2.0;
    m.S = 30.0;
    m.solar = true;
    m.sza = 60.0 * kDeg;
    m.u = 0.8;
    m.run();
    const double sun = 0.5 * 30.0 / std::numbers::pi;  // cos 60 x S / pi, unattenuated
    EXPECT_NEAR(m.rtv.Down_Solar_Radiance, sun, 1e-13);
    // Surface emission, reflected cosmic background and directly reflected sun, with no layer
    // between.
    EXPECT_NEAR(m.radiance(), 0.9 * 100.0 + 0.1 * 2.0 + sun * 0.05, 1e-12);
    // Up_Radiance holds the atmosphere's own part, which is zero with no layers.
    EXPECT_EQ(m.rtv.Up_Radiance, 0.0);
    EXPECT_EQ(m.rtv.Total_Optical_Depth, 0.0);
    EXPECT_EQ(m.rtv.Level_Radiance_Down(0), 2.0);
}

TEST(Emission, OpaqueTopLayerShowsItsOwnPlanckRadiance)
{
    Emission m = column(1);
    // At u = cos 42° the transmittance is exp(-60 / 0.743), about 1e-35, so nothing beneath layer
    // 1 reaches level 0.
    m.tau(1) = 60.0;
    m.run();
    EXPECT_NEAR(m.radiance(), m.B(1), 1e-12 * m.B(1));
    EXPECT_NEAR(m.rtv.Up_Radiance, m.B(1), 1e-12 * m.B(1));
}

// A black surface under layers all at one Planck radiance gives B at every level, whatever the
// optical depths.
TEST(Emission, IsothermalBlackSurfaceGivesThePlanckRadiance)
{
    Emission m(30);
    const double B = 87.25;  // the Planck radiance of the common temperature
    double total = 0.0;
    for (int k = 1; k <= m.K; ++k) {
        m.tau(k) = 0.01 * k;
        m.B(k) = B;
        total += m.tau(k);
    }
    m.Bs = B;
    m.u = std::cos(50.0 * kDeg);
    m.run();
    EXPECT_NEAR(m.radiance(), B, 1e-12 * B);
    for (int k = 0; k <= m.K; ++k) EXPECT_NEAR(m.rtv.Level_Radiance_Up(k), B, 1e-12 * B);
    // Without a background the downwelling at the surface is B (1 - exp(-total / u)).
    EXPECT_NEAR(m.rtv.Level_Radiance_Down(m.K), B * (1.0 - std::exp(-total / m.u)), 1e-12 * B);
    EXPECT_NEAR(m.rtv.Total_Optical_Depth, total, 1e-13);
    // With diffuse 0 the atmosphere's upward part uses the same secant as the downwelling, so both
    // equal B (1 - exp(-total / u)).
    EXPECT_NEAR(m.rtv.Up_Radiance, B * (1.0 - std::exp(-total / m.u)), 1e-12 * B);
}

TEST(Emission, DiffuseFlagChoosesTheDownwellingSecant)
{
    for (const int diffuse : {0, 1}) {
        Emission m = column(2);
        m.diffuse = diffuse;
        m.run();
        // At u = cos 42° the non-diffuse secant is about 1.346.
        const double sec = diffuse ? 5.0 / 3.0 : 1.0 / m.u;
        EXPECT_DOUBLE_EQ(m.rtv.Down_Secant, sec);
        for (int k = 1; k <= m.K; ++k) {
            EXPECT_NEAR(m.rtv.Layer_Transmittance_Down(k), std::exp(-sec * m.tau(k)), 1e-15);
            EXPECT_NEAR(m.rtv.Layer_Transmittance_Up(k), std::exp(-m.tau(k) / m.u), 1e-15);
        }
    }
}

TEST(Emission, SunOnlyForASolarChannelAboveTheHorizon)
{
    struct Case {
        bool solar;
        double sza_deg;
        bool sun;
    };
    // A sunless run of the same column; the difference from each case isolates the solar term.
    Emission dark = column(3);
    dark.S = 0.0;
    dark.run();
    // 90° counts as no sun: the channel must be solar and the zenith strictly below the horizon
    // line.
    for (const auto& c : {Case{true, 0.0, true}, Case{true, 70.0, true}, Case{false, 30.0, false},
                          Case{true, 90.0, false}, Case{true, 95.0, false}, Case{true, 150.0, false}}) {
        Emission m = column(3);
        m.solar = c.solar;
        m.sza = c.sza_deg * kDeg;
        m.run();
        double t_up = 1.0;
        for (int k = 1; k <= m.K; ++k) t_up *= std::exp(-m.tau(k) / m.u);
        const double mu0 = std::cos(m.sza);
        const double sun = c.sun ? std::exp(-m.rtv.Total_Optical_Depth / mu0) * mu0 * m.S / std::numbers::pi : 0.0;
        EXPECT_NEAR(m.rtv.Down_Solar_Radiance, sun, 1e-14) << c.sza_deg;
        // The direct reflectivity 0.02 of column() times the sun at the surface, carried up
        // through every layer.
        EXPECT_NEAR(m.radiance() - dark.radiance(), sun * 0.02 * t_up, 1e-12) << c.sza_deg;
        if (!c.sun) {
            EXPECT_EQ(m.rtv.Down_Solar_Radiance, 0.0);
            EXPECT_EQ(m.radiance(), dark.radiance());
        }
    }
}

TEST(Emission, TwoLayersAgainstTheClosedForm)
{
    Emission m(2);
    m.tau(1) = 0.3;
    m.tau(2) = 0.7;
    m.B(1) = 50.0;
    m.B(2) = 80.0;
    m.Bs = 100.0;
    m.sfc = surface(0.9, 0.1, 0.04);
    m.cosmic = 0.5;
    m.S = 40.0;
    m.solar = true;
    m.sza = 20.0 * kDeg;
    m.u = std::cos(40.0 * kDeg);
    m.run();

    // Transmittances of each layer up and down (the same secant 1/u).
    const double t1 = std::exp(-0.3 / m.u), t2 = std::exp(-0.7 / m.u);
    // Down at the surface: background through both layers, layer 1 through layer 2, layer 2.
    const double down = 0.5 * t1 * t2 + 50.0 * (1.0 - t1) * t2 + 80.0 * (1.0 - t2);
    const double mu0 = std::cos(20.0 * kDeg);
    const double sun = std::exp(-1.0 / mu0) * mu0 * 40.0 / std::numbers::pi;
    const double at_surface = 0.9 * 100.0 + 0.1 * down + 0.04 * sun;
    // Layer 1 emits straight up; layer 2's emission is then dimmed by layer 1.
    const double atmosphere = 50.0 * (1.0 - t1) + 80.0 * (1.0 - t2) * t1;
    EXPECT_NEAR(m.rtv.Level_Radiance_Down(2), down, 1e-12);
    EXPECT_NEAR(m.rtv.Down_Solar_Radiance, sun, 1e-13);
    EXPECT_NEAR(m.rtv.Up_Radiance, atmosphere, 1e-12);
    // The surface's outgoing radiance reaches level 0 through both layers, t1 x t2.
    EXPECT_NEAR(m.radiance(), atmosphere + t1 * t2 * at_surface, 1e-12);
}

TEST(Emission, CountsOutsideTheWorkRecordAreRefused)
{
    srt_test::StdoutCapture out;
    Emission m(0);
    // The marker -1 shows whether either refused call wrote anything.
    m.rtv.Level_Radiance_Up(0) = -1.0;
    // 201 layers and, on the next line, a second count of 6 lie outside the work record; each call
    // prints one line.
    rts::srt_emission(201, 1, 0, 1.0, m.tau, m.B, 1.0, m.sfc, 0.0, 0.0, false, 0.0, m.rtv);
    rts::srt_emission(1, 6, 0, 1.0, m.tau, m.B, 1.0, m.sfc, 0.0, 0.0, false, 0.0, m.rtv);
    EXPECT_EQ(m.rtv.Level_Radiance_Up(0), -1.0);
    EXPECT_EQ(out.lines().size(), 2u);
    EXPECT_NE(out.text().find("SRT_Emission(FAILURE)"), std::string::npos);
}

// ---- linear forms ----

// The perturbation (or adjoint) twins of the inputs the linear forms take.
struct Twins {
    hesk::Array<double, 1> tau;
    Level_Values B;
    double Bs = 0.0;
    // Perturbations start at zero in every surface element.
    SRT_SfcOptics sfc = surface(0.0, 0.0, 0.0);
    explicit Twins(int K) { tau.allocate(K); }
};

// The differentiable inputs of an emission case as one vector.
srt_linear::Fields inputs(hesk::Array<double, 1>& tau, Level_Values& B, double& Bs, SRT_SfcOptics& s, int K)
{
    srt_linear::Fields f;
    // Order is tau(1..K), B(1..K), Bs, then the three surface elements: 2K + 4 values, in the same
    // order for forward inputs and twins so their vectors pair element by element.
    f.add(tau).add(B(1), static_cast<std::size_t>(K)).add(Bs);
    f.add(s.Emissivity(1, 1)).add(s.Reflectivity(1, 1, 1, 1)).add(s.Direct_Reflectivity(1, 1));
    return f;
}

double tangent(const Emission& m, Twins& d)
{
    double r = 0.0;
    // Reads the forward state from m.rtv, so m.run() must come first.
    rts::srt_emission_tl(m.K, 1, m.u, m.tau, m.B, m.Bs, m.sfc, m.S, m.solar, m.sza, m.rtv, d.tau, d.B, d.Bs, d.sfc, r);
    return r;
}

void adjoint(const Emission& m, double r_AD, Twins& a)
{
    rts::srt_emission_ad(m.K, 1, m.u, m.tau, m.B, m.Bs, m.sfc, m.S, m.solar, m.sza, m.rtv, r_AD, a.tau, a.B, a.Bs,
                         a.sfc);
}

struct LinearCase {
    int diffuse;
    bool solar;
    double sza_deg;
};
// Covers the non-diffuse and diffuse secants, a channel without sun and a sun below the horizon
// (100°).
const LinearCase kLinearCases[] = {{0, true, 35.0}, {1, true, 60.0}, {0, false, 35.0}, {0, true, 100.0}};

TEST(EmissionLinear, TangentLinearMatchesCentralDifferences)
{
    for (const auto& c : kLinearCases) {
        Emission m = column(7);
        m.diffuse = c.diffuse;
        m.solar = c.solar;
        m.sza = c.sza_deg * kDeg;
        // x refers into m's own arrays; x0 is a copy of their values before any step.
        const auto x = inputs(m.tau, m.B, m.Bs, m.sfc, m.K);
        const auto x0 = x.values();
        m.run();

        Twins d(m.K);
        const auto dx = inputs(d.tau, d.B, d.Bs, d.sfc, m.K);
        std::mt19937_64 rng(19);
        dx.randomize_relative(rng, x0);
        const double tl = tangent(m, d);

        // The copy is stepped so that m keeps the unperturbed state the tangent-linear was taken
        // from.
        Emission p = m;
        const auto xp = inputs(p.tau, p.B, p.Bs, p.sfc, p.K);
        const auto cd = srt_linear::central_difference(
            [&](double h) {
                xp.set(srt_linear::step(x0, h, dx.values()));
                p.run();
                return std::vector<double>{p.radiance()};
            },
            1e-5);
        EXPECT_LT(srt_linear::relative_gap(tl, cd[0]), 1e-8) << "diffuse " << c.diffuse << " sza " << c.sza_deg;
    }
}

TEST(EmissionLinear, AdjointIsTheTransposeAndOverwrites)
{
    for (const auto& c : kLinearCases) {
        Emission m = column(8);
        m.diffuse = c.diffuse;
        m.solar = c.solar;
        m.sza = c.sza_deg * kDeg;
        m.run();

        Twins d(m.K);
        const auto dx = inputs(d.tau, d.B, d.Bs, d.sfc, m.K);
        std::mt19937_64 rng(23);
        dx.randomize(rng);
        const double y = tangent(m, d);

        // Adjoint outputs start from rubbish: they are overwritten, not added to.
        Twins a(m.K);
        a.tau.fill(9.0);
        a.B.fill(9.0);
        a.Bs = 9.0;
        a.sfc.Emissivity.fill(9.0);
        a.sfc.Reflectivity.fill(9.0);
        a.sfc.Direct_Reflectivity.fill(9.0);
        const double y_AD = -1.7;
        adjoint(m, y_AD, a);
        const auto x_AD = inputs(a.tau, a.B, a.Bs, a.sfc, m.K);
        const auto first = x_AD.values();
        // Transpose check: y x y_AD must equal the dot product of dx with the adjoint inputs.
        EXPECT_LT(srt_linear::relative_gap(y * y_AD, srt_linear::dot(dx.values(), first)), 1e-13)
            << "diffuse " << c.diffuse << " sza " << c.sza_deg;
        // Indices outside 1..K are zeroed rather than left at 9.
        EXPECT_EQ(a.B(0), 0.0);
        EXPECT_EQ(a.B(m.K + 1), 0.0);
        // Without the sun the direct reflectivity has no effect, so its adjoint is 0.
        if (!(c.solar && c.sza_deg < 90.0)) {
            EXPECT_EQ(a.sfc.Direct_Reflectivity(1, 1), 0.0);
        }

        // A second call starts from the first call's results; equal outputs show the adjoint
        // overwrites instead of adding.
        adjoint(m, y_AD, a);
        EXPECT_EQ(x_AD.values(), first);
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
