// Aerosol scattering with an optical-property table the test writes from simple
// functions (quadratic in wavenumber and radius, so the four-point interpolation
// reproduces them): contributions against the closed forms, the guards, the skip
// rules, the refusals of what does not fit the work record, and the tangent-linear and
// adjoint.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scatter_test_support.hpp"
#include "srt/AerosolCoeff_Define.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_AerosolScatter.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace as = SRT_AerosolScatter;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using scatter_test::SRT_AtmScatter;
using scatter_test::SRT_Atmosphere;
using scatter_test::SRT_Coefficients;

// Table nodes. Radius nodes grow by 10 % per type, e.g. type 2 has 0.24, 0.6, 1.2, 2.4, 4.2.
constexpr double kFreq[6] = {400.0, 550.0, 800.0, 1000.0, 1300.0, 2000.0};
constexpr double kRadius[5] = {0.2, 0.5, 1.0, 2.0, 3.5};

double radius_node(int i, int t) { return kRadius[i - 1] * (1.0 + 0.1 * t); }

// The table's functions. Type 6 has a negative extinction, type 7 an albedo above 1,
// type 8 a negative albedo.
double ke_of(double f, double r, int t)
{
    // Quadratic in F = f / 1000 and r, which the four-point interpolation reproduces exactly. Type
    // 6 is shifted down by 10, which drives its extinction negative.
    const double F = f / 1000.0;
    const double v = 0.5 + 0.1 * t + 0.3 * F - 0.2 * F * F + 0.4 * r - 0.05 * r * r + 0.1 * F * r;
    return t == 6 ? v - 10.0 : v;
}
double w_of(double f, double r, int t)
{
    const double F = f / 1000.0;
    // Types 7 and 8 are moved above 1 and below 0 to exercise the albedo guards.
    const double v = 0.6 + 0.1 * F - 0.05 * F * F + 0.03 * r - 0.004 * r * r;
    return t == 7 ? v + 0.8 : t == 8 ? v - 1.5 : v;
}
double pc_of(double f, double r, int t, int position)
{
    const double F = f / 1000.0;
    // The phase coefficient depends on Legendre position, so a wrong offset shows up as a
    // different value.
    return 0.05 * position + 0.01 * F + 0.002 * r * r - 0.001 * position * F * r + 0.01 * t;
}

// The aerosol table with Legendre positions 0..Last_Position, one phase element.
void write_table(SRT_Coefficients& C, int Last_Position = 11)
{
    auto& A = C.aeroc;
    // 6 frequencies, 5 radii, 8 types, matching the loops below. Wavelength is 1e4 over the
    // wavenumber, e.g. 2000 gives 5.
    AerosolCoeff_Define::aerosolcoeff_create(A, 6, 5, 8, 1, Last_Position, 1);
    ASSERT_TRUE(AerosolCoeff_Define::aerosolcoeff_associated(A));
    for (int i = 1; i <= 6; ++i) {
        A.Frequency(i) = kFreq[i - 1];
        A.Wavelength(i) = 1.0e4 / kFreq[i - 1];
    }
    for (int t = 1; t <= 8; ++t) {
        A.Type(t) = t;
        for (int j = 1; j <= 5; ++j) {
            A.Reff(j, t) = radius_node(j, t);
            for (int i = 1; i <= 6; ++i) {
                const double f = kFreq[i - 1], r = radius_node(j, t);
                A.ke(i, j, t) = ke_of(f, r, t);
                A.w(i, j, t) = w_of(f, r, t);
                for (int l = 0; l <= Last_Position; ++l) A.pcoeff(i, j, t, l, 1) = pc_of(f, r, t, l);
            }
        }
    }
}

void make_store(SRT_Coefficients& C, int Last_Position = 11)
{
    scatter_test::add_sensors(C, 900.0, 2500.0, 23.8, 89.0);
    write_table(C, Last_Position);
}

// Six layers, aerosols of the given types. Aerosol 1: a layer at the content
// threshold (3) and one whose radius lies below the table (5); aerosol 2: a radius above
// the table (6); aerosol 3 shares layers with both.
SRT_Atmosphere profile(std::initializer_list<int> types)
{
    // Rows of conc and radius repeat every three aerosols (a % 3).
    SRT_Atmosphere atm;
    const int n = static_cast<int>(types.size());
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, 6, 1, 0, n);
    const double conc[3][6] = {{0.0, 0.2, 1.0e-6, 0.5, 0.05, 0.0},
                               {0.3, 0.0, 0.1, 0.4, 0.0, 0.02},
                               {0.0, 0.15, 0.0, 0.25, 0.0, 0.0}};
    const double radius[3][6] = {{1.0, 0.7, 0.8, 1.3, 0.1, 2.0},
                                 {0.9, 1.0, 2.5, 4.1, 1.0, 7.0},
                                 {1.1, 1.6, 1.0, 0.45, 1.0, 1.0}};
    int a = 0;
    for (const int t : types) {
        atm.Aerosol(a + 1).Type = t;
        for (int k = 1; k <= 6; ++k) {
            atm.Aerosol(a + 1).Concentration(k) = conc[a % 3][k - 1];
            atm.Aerosol(a + 1).Effective_Radius(k) = radius[a % 3][k - 1];
        }
        ++a;
    }
    return atm;
}

// Clamps x to [lo, hi], mirroring how a lookup holds values outside the table.
double held(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

TEST(AerosolScatter, ContributionsEqualTheClosedForms)
{
    SRT_Coefficients C;
    make_store(C);
    const auto atm = profile({2, 5, 4});
    const struct {
        int channel, terms, offset;
    } cases[] = {{1, 6, 5}, {1, 4, 0}, {2, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", " << c.terms << " terms");
        const auto before = scatter_test::layer_optics(6, c.terms);
        auto sc = before;
        as::SRT_ASV asv;
        ASSERT_EQ(as::srt_compute_aerosolscatter(C, atm, scatter_test::INFRARED, c.channel, sc, asv), SUCCESS);
        EXPECT_EQ(sc.Legendre_Offset, c.offset);
        // The channel wavenumber is held to the table's 400 to 2000 range.
        const double f = held(C.sc(1).Wavenumber(c.channel), 400.0, 2000.0);
        for (int k = 1; k <= 6; ++k) {
            SCOPED_TRACE(testing::Message() << "layer " << k);
            double od = before.Optical_Depth(k), ssa = 0.0;
            std::vector<double> pc(7, 0.0);
            for (int n = 1; n <= 3; ++n) {
                const auto& a = atm.Aerosol(n);
                const double conc = a.Concentration(k);
                // The content threshold is exclusive: exactly 1e-6 is skipped, as in aerosol 1,
                // layer 3.
                if (!(conc > 1.0e-6)) continue;
                const double r = held(a.Effective_Radius(k), radius_node(1, a.Type), radius_node(5, a.Type));
                const double ke = ke_of(f, r, a.Type), w = w_of(f, r, a.Type);
                // The scattering amount conc * ke * w feeds the albedo sum and weights every phase
                // term; term 0 takes half of it.
                const double bs = conc * ke * w;
                od += conc * ke;
                ssa += bs;
                pc[0] += 0.5 * bs;
                for (int l = 1; l <= c.terms; ++l) pc[static_cast<std::size_t>(l)] += bs * pc_of(f, r, a.Type, l + c.offset);
            }
            EXPECT_NEAR(sc.Optical_Depth(k), od, 1e-12);
            EXPECT_NEAR(sc.Single_Scatter_Albedo(k), ssa, 1e-12);
            for (int l = 0; l <= 6; ++l) EXPECT_NEAR(sc.Phase_Coefficient(l, 1, k), pc[static_cast<std::size_t>(l)], 1e-12) << "term " << l;
        }
        // The work record holds the held radius and its stencil.
        EXPECT_TRUE(asv.Interp(5, 1).Radius_Clamped);
        // Aerosol 1, type 2, layer 5 has radius 0.1, which is held to the first node 0.2 * 1.2 =
        // 0.24.
        EXPECT_EQ(asv.Interp(5, 1).Radius_Value, radius_node(1, 2));
        EXPECT_FALSE(asv.Interp(4, 1).Radius_Clamped);
        EXPECT_EQ(asv.ke(3, 1), 0.0);  // the threshold layer was never looked up
    }
}

TEST(AerosolScatter, GuardsOnExtinctionAndAlbedo)
{
    SRT_Coefficients C;
    make_store(C);
    SRT_Atmosphere atm;
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, 3, 1, 0, 3);
    for (int n = 1; n <= 3; ++n) {
        // Each bad type sits alone in its own layer n, with content 0.4 and radius 1.5.
        atm.Aerosol(n).Type = 5 + n;  // 6: ke < 0, 7: w > 1, 8: w < 0
        atm.Aerosol(n).Concentration(n) = 0.4;
        atm.Aerosol(n).Effective_Radius(n) = 1.5;
    }
    const auto before = scatter_test::layer_optics(3);
    auto sc = before;
    as::SRT_ASV asv;
    ASSERT_EQ(as::srt_compute_aerosolscatter(C, atm, scatter_test::VISIBLE, 1, sc, asv), SUCCESS);
    // The 900 matches the value given to add_sensors in make_store.
    const double f = 900.0;
    // Extinction not above 0: nothing at all.
    EXPECT_EQ(sc.Optical_Depth(1), before.Optical_Depth(1));
    EXPECT_EQ(sc.Single_Scatter_Albedo(1), 0.0);
    EXPECT_EQ(sc.Phase_Coefficient(0, 1, 1), 0.0);
    EXPECT_EQ(asv.ke(1, 1), 0.0);
    // Albedo above 1: used as 1.
    const double ke7 = ke_of(f, 1.5, 7);
    EXPECT_EQ(asv.w(2, 2), 1.0);
    // With the albedo held at 1: albedo 0.4 ke, term 0 = 0.5 * 0.4 ke = 0.2 ke, and term 3 reads
    // position 3 + 5 = 8.
    EXPECT_NEAR(sc.Single_Scatter_Albedo(2), 0.4 * ke7, 1e-12);
    EXPECT_NEAR(sc.Phase_Coefficient(0, 1, 2), 0.2 * ke7, 1e-12);
    EXPECT_NEAR(sc.Phase_Coefficient(3, 1, 2), 0.4 * ke7 * pc_of(f, 1.5, 7, 8), 1e-12);
    // Albedo not above 0: extinction only.
    EXPECT_NEAR(sc.Optical_Depth(3) - before.Optical_Depth(3), 0.4 * ke_of(f, 1.5, 8), 1e-12);
    EXPECT_EQ(sc.Single_Scatter_Albedo(3), 0.0);
    for (int l = 0; l <= 6; ++l) EXPECT_EQ(sc.Phase_Coefficient(l, 1, 3), 0.0);
    for (int l = 0; l <= 6; ++l) EXPECT_EQ(asv.pcoeff(3, 3)(l, 1), 0.0);
}

TEST(AerosolScatter, MicrowaveChannelsAndClearProfilesAreSkippedButTheWorkRecordIsReset)
{
    SRT_Coefficients C;
    make_store(C);
    const auto atm = profile({2, 5});
    const auto clear = [&] {
        auto c = atm;
        c.n_Aerosols = 0;
        return c;
    }();
    as::SRT_ASV asv;
    for (const auto& [which, sensor] : {std::pair{&atm, scatter_test::MICROWAVE}, std::pair{&clear, scatter_test::INFRARED}}) {
        auto sc = scatter_test::layer_optics(6);
        // Each pass first fills the work record with a normal infrared run, so the reset on the
        // skipped call is visible.
        ASSERT_EQ(as::srt_compute_aerosolscatter(C, atm, scatter_test::INFRARED, 1, sc, asv), SUCCESS);
        ASSERT_NE(asv.ke(2, 1), 0.0);
        // Offset 99 is a marker: the skipped call must leave every written field of the optics,
        // this one included, unchanged.
        sc.Legendre_Offset = 99;
        const auto before = scatter_test::written(sc);
        EXPECT_EQ(as::srt_compute_aerosolscatter(C, *which, sensor, 1, sc, asv), SUCCESS);
        EXPECT_EQ(scatter_test::written(sc), before);
        for (int n = 1; n <= 2; ++n)
            for (int k = 1; k <= 6; ++k) {
                EXPECT_EQ(asv.ke(k, n), 0.0);
                EXPECT_EQ(asv.Interp(k, n).Radius_Value, 0.0);
                EXPECT_EQ(asv.Interp(k, n).Radius_LPoly.Order, 2);
            }
        // The adjoint on a skipped case must pass nothing into the aerosol contents.
        auto atm_AD = atm;
        SRT_Atmosphere_Define::srt_atmosphere_zero(atm_AD);
        auto sc_AD = scatter_test::layer_optics(6);
        EXPECT_EQ(as::srt_compute_aerosolscatter_ad(C, *which, sc, sc_AD, sensor, 1, atm_AD, asv), SUCCESS);
        for (int k = 1; k <= 6; ++k) EXPECT_EQ(atm_AD.Aerosol(1).Concentration(k), 0.0);
    }
}

TEST(AerosolScatter, RefusesWhatDoesNotFitBeforeTouchingALayer)
{
    srt_test::StdoutCapture out;
    using Setup = std::function<void(SRT_Coefficients&, SRT_Atmosphere&, SRT_AtmScatter&, int&)>;
    // Each case breaks one thing and names the text expected in the captured output.
    const struct {
        const char* text;
        Setup setup;
    } cases[] = {
        {"The n_Legendre_Terms in AerosolScatter, 3, do not fit model",
         [](auto&, auto&, auto& sc, int&) { sc.n_Legendre_Terms = 3; }},
        {"The n_Legendre_Terms, 8, exceed the maximum of 6",
         [](auto&, auto&, auto& sc, int&) { sc = scatter_test::layer_optics(6, 8, 8); }},
        {"The n_Aerosols, 21, exceed the maximum of 20",
         [](auto&, auto& atm, auto&, int&) {
             SRT_Atmosphere_Define::srt_atmosphere_create(atm, 6, 1, 0, 21);
             for (int n = 1; n <= 21; ++n) atm.Aerosol(n).Type = 1;
         }},
        {"The Type of aerosol 2, 0, is not a valid type", [](auto&, auto& atm, auto&, int&) { atm.Aerosol(2).Type = 0; }},
        {"The Type of aerosol 1, 9, is not a valid type", [](auto&, auto& atm, auto&, int&) { atm.Aerosol(1).Type = 9; }},
        {"Legendre dimension ends at 8, before position 11",
         [](auto& C, auto&, auto&, int&) { write_table(C, 8); }},
        {"The aerosol optical-property table is not loaded",
         [](auto& C, auto&, auto&, int&) { AerosolCoeff_Define::aerosolcoeff_destroy(C.aeroc); }},
        {"The layer optics hold 5 layers, fewer than the 6",
         [](auto&, auto&, auto& sc, int&) { sc = scatter_test::layer_optics(5); }},
        {"Invalid sensor index 9", [](auto&, auto&, auto&, int& sensor) { sensor = 9; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SRT_Coefficients C;
        make_store(C);
        auto atm = profile({2, 5});
        auto sc = scatter_test::layer_optics(6);
        int sensor = scatter_test::INFRARED;
        c.setup(C, atm, sc, sensor);
        // Offset 7 and the saved values show that a refused call changes no layer.
        sc.Legendre_Offset = 7;
        const auto before = scatter_test::optics_values(sc);
        as::SRT_ASV asv;
        // The capture is shared across cases, so it is cleared before each call and each message
        // is checked on its own.
        out.clear();
        EXPECT_EQ(as::srt_compute_aerosolscatter(C, atm, sensor, 1, sc, asv), FAILURE);
        EXPECT_NE(out.text().find(" SRT_Compute_AerosolScatter(FAILURE) : "), std::string::npos) << out.text();
        EXPECT_NE(out.text().find(c.text), std::string::npos) << out.text();
        EXPECT_EQ(scatter_test::optics_values(sc), before);
        EXPECT_EQ(asv.n_Layers_Used, 0);
        if (sc.n_Legendre_Terms == 3) {
            EXPECT_EQ(sc.Legendre_Offset, 0);
        }
    }
}

TEST(AerosolScatter, AdjointAndTangentLinearMatchTheForward)
{
    SRT_Coefficients C;
    make_store(C);
    // No layer at the content threshold: a perturbation would move it across.
    const auto atm = [] {
        auto a = profile({2, 5, 7});
        a.Aerosol(1).Concentration(3) = 0.0;
        return a;
    }();
    auto atm_TL = atm;
    as::SRT_ASV asv;
    auto sc = scatter_test::layer_optics(6);
    ASSERT_EQ(as::srt_compute_aerosolscatter(C, atm, scatter_test::INFRARED, 1, sc, asv), SUCCESS);

    scatter_test::LinearCase lc;
    srt_linear::Fields base_view;
    auto atm_base = atm;
    for (int n = 1; n <= 3; ++n) {
        // The tl lambda reads perturbations from atm_TL, and the ad lambda writes adjoints into
        // the same record. base_view shows the forward's copy, so the differences move atm_base
        // and never the linearization point atm.
        lc.in.add(atm_TL.Aerosol(n).Concentration).add(atm_TL.Aerosol(n).Effective_Radius);
        base_view.add(atm_base.Aerosol(n).Concentration).add(atm_base.Aerosol(n).Effective_Radius);
    }
    lc.base = base_view.values();
    // Each forward evaluation runs on a fresh optics record and work record, so it does not
    // disturb sc and asv, which the linear calls read.
    lc.forward = [&](const std::vector<double>& x) {
        base_view.set(x);
        auto s = scatter_test::layer_optics(6);
        as::SRT_ASV tmp;
        EXPECT_EQ(as::srt_compute_aerosolscatter(C, atm_base, scatter_test::INFRARED, 1, s, tmp), SUCCESS);
        return scatter_test::optics_values(s);
    };
    lc.tl = [&](SRT_AtmScatter& s_TL) {
        EXPECT_EQ(as::srt_compute_aerosolscatter_tl(C, atm, sc, atm_TL, scatter_test::INFRARED, 1, s_TL, asv), SUCCESS);
    };
    lc.ad = [&](SRT_AtmScatter& s_AD) {
        EXPECT_EQ(as::srt_compute_aerosolscatter_ad(C, atm, sc, s_AD, scatter_test::INFRARED, 1, atm_TL, asv), SUCCESS);
    };
    scatter_test::check_linear(lc, 6, 41);
    // The radius held at the table's end passes nothing; its layer's amount does.
    EXPECT_EQ(atm_TL.Aerosol(1).Effective_Radius(5), 0.0);
    EXPECT_NE(atm_TL.Aerosol(1).Concentration(5), 0.0);
    EXPECT_NE(atm_TL.Aerosol(1).Effective_Radius(4), 0.0);
}

}  // namespace

}  // namespace HESK_TEST_FILE
