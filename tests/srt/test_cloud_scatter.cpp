// Cloud scattering with optical-property tables the test writes from simple functions
// (quadratic along every axis, so the four-point interpolation reproduces them): the
// infrared and microwave branches against their closed forms, the type equivalences,
// the sensors that add nothing, the refusals, and the tangent-linear and adjoint.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scatter_test_support.hpp"
#include "srt/CloudCoeff_Define.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CloudScatter.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

namespace cs = SRT_CloudScatter;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using scatter_test::SRT_AtmScatter;
using scatter_test::SRT_Atmosphere;
using scatter_test::SRT_Coefficients;

// The axis grids of the table; write_table sizes the table to these lengths and fills it at
// exactly these points.
constexpr double kFreqMW[6] = {10.0, 19.0, 37.0, 60.0, 89.0, 150.0};
constexpr double kReffMW[5] = {50.0, 200.0, 500.0, 1000.0, 2000.0};
constexpr double kTemp[5] = {230.0, 250.0, 270.0, 290.0, 310.0};
constexpr double kFreqIR[5] = {500.0, 700.0, 900.0, 1200.0, 2500.0};
constexpr double kReffIR[6] = {2.0, 5.0, 10.0, 20.0, 50.0, 100.0};

// Liquid microwave tables (frequency, radius, temperature).
double keL(double f, double r, double T)
{
    // Each axis is scaled to about unit size; the cross term F*R*t is linear in each variable, so
    // no axis goes above second degree.
    const double F = f / 100.0, R = r / 1000.0, t = (T - 270.0) / 40.0;
    return 0.2 + 0.5 * F - 0.1 * F * F + 0.3 * R - 0.05 * R * R + 0.1 * t - 0.02 * t * t + 0.05 * F * R * t;
}
double wL(double f, double r, double T) { return 0.3 + 0.0005 * f + 0.0001 * r - 2e-8 * r * r + 0.0002 * (T - 270.0); }
// Linear in the Legendre position, so a shift by Legendre_Offset shows up as a plain constant.
double pcL(double f, double r, double T, int pos) { return 0.04 * pos + 0.0001 * f + 0.00002 * r + 0.0001 * (T - 270.0); }
// Solid microwave tables (frequency, radius, density position 1..3).
double keS(double f, double r, int d)
{
    const double F = f / 100.0, R = r / 1000.0;
    return 0.1 + 0.2 * F - 0.05 * F * F + 0.2 * R + 0.1 * d + 0.03 * F * R;
}
double wS(double f, double r, int d) { return 0.4 + 0.0002 * f + 0.00005 * r - 0.01 * d; }
double pcS(double f, double r, int d, int pos) { return 0.03 * pos + 0.0001 * f + 0.00001 * r + 0.02 * d; }
// Infrared tables (wavenumber, radius, density position 0..3).
double keI(double f, double r, int d)
{
    const double F = f / 1000.0, R = r / 100.0;
    return 0.5 + 0.2 * F - 0.05 * F * F + 0.3 * R - 0.04 * R * R + 0.1 * d + 0.05 * F * R;
}
double wI(double f, double r, int d)
{
    const double F = f / 1000.0, R = r / 100.0;
    return 0.5 + 0.1 * F - 0.03 * F * F + 0.1 * R - 0.02 * R * R - 0.02 * d;
}
// The radius enters squared here, which is still within reach of the four-point interpolation.
double pcI(double f, double r, int d, int pos) { return 0.05 * pos + 0.00001 * f + 0.000002 * r * r + 0.01 * d; }

void write_table(SRT_Coefficients& S, int Last_Position = 11)
{
    auto& C = S.cloudc;
    // The six size arguments match the grid lengths filled below; Last_Position is the highest
    // Legendre position stored, and the final 1 is the single phase element.
    CloudCoeff_Define::cloudcoeff_create(C, 6, 5, 5, 6, 5, 3, Last_Position, 1);
    // ASSERT in a void helper returns early on failure, so nothing below writes into an
    // unallocated table.
    ASSERT_TRUE(CloudCoeff_Define::cloudcoeff_associated(C));
    for (int i = 1; i <= 6; ++i) C.Frequency_MW(i) = kFreqMW[i - 1];
    for (int j = 1; j <= 5; ++j) C.Reff_MW(j) = kReffMW[j - 1];
    for (int k = 1; k <= 5; ++k) C.Temperature(k) = kTemp[k - 1];
    for (int i = 1; i <= 5; ++i) C.Frequency_IR(i) = kFreqIR[i - 1];
    for (int j = 1; j <= 6; ++j) C.Reff_IR(j) = kReffIR[j - 1];
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 5; ++j) {
            const double f = kFreqMW[i - 1], r = kReffMW[j - 1];
            for (int k = 1; k <= 5; ++k) {
                const double T = kTemp[k - 1];
                C.ke_L_MW(i, j, k) = keL(f, r, T);
                C.w_L_MW(i, j, k) = wL(f, r, T);
                // Positions 0..Last_Position are filled, so a table written with 8 lacks positions
                // 9 to 11.
                for (int l = 0; l <= Last_Position; ++l) C.pcoeff_L_MW(i, j, k, l, 1) = pcL(f, r, T, l);
            }
            // Solid microwave densities run 1..3, while the infrared block below runs 0..3.
            for (int d = 1; d <= 3; ++d) {
                C.ke_S_MW(i, j, d) = keS(f, r, d);
                C.w_S_MW(i, j, d) = wS(f, r, d);
                for (int l = 0; l <= Last_Position; ++l) C.pcoeff_S_MW(i, j, d, l, 1) = pcS(f, r, d, l);
            }
        }
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 6; ++j)
            for (int d = 0; d <= 3; ++d) {
                const double f = kFreqIR[i - 1], r = kReffIR[j - 1];
                C.ke_IR(i, j, d) = keI(f, r, d);
                C.w_IR(i, j, d) = wI(f, r, d);
                for (int l = 0; l <= Last_Position; ++l) C.pcoeff_IR(i, j, d, l) = pcI(f, r, d, l);
            }
}

void make_store(SRT_Coefficients& C, int Last_Position = 11)
{
    scatter_test::add_sensors(C, 900.0, 3000.0, 23.8, 200.0);
    write_table(C, Last_Position);
}

enum class Radii { Infrared, Microwave };

// Six layers, clouds of the given types (at most 4). Cloud 1: a layer at the content
// threshold (1) and a radius below the table (5); layers 3 and 5 have temperatures
// below and above the table.
SRT_Atmosphere cloudy(std::initializer_list<int> types, Radii radii)
{
    // Six layers, with one cloud slot for each requested type.
    SRT_Atmosphere atm;
    const int n = static_cast<int>(types.size());
    SRT_Atmosphere_Define::srt_atmosphere_create(atm, 6, 1, n, 0);
    // Layer 3 (200 K) is below the table's 230 K and layer 5 (320 K) is above its 310 K, so both
    // get held to the ends.
    const double T[6] = {240.0, 262.0, 200.0, 285.0, 320.0, 301.0};
    // Row c belongs to cloud c + 1; a zero marks a layer the look-up must skip, and cloud 1's
    // first layer sits exactly on the 1e-6 threshold.
    const double wc[4][6] = {{1.0e-6, 0.2, 0.05, 0.5, 0.1, 0.0},
                             {0.3, 0.0, 0.1, 0.4, 0.2, 0.02},
                             {0.1, 0.15, 0.0, 0.25, 0.3, 0.05},
                             {0.2, 0.0, 0.3, 0.0, 0.1, 0.4}};
    const double r_ir[4][6] = {{8.0, 3.0, 12.0, 30.0, 1.0, 60.0},
                               {4.0, 7.0, 25.0, 70.0, 15.0, 9.0},
                               {6.0, 11.0, 3.5, 45.0, 17.0, 85.0},
                               {2.5, 9.5, 33.0, 13.0, 55.0, 120.0}};
    for (int k = 1; k <= 6; ++k) atm.Temperature(k) = T[k - 1];
    int c = 0;
    for (const int t : types) {
        auto& cloud = atm.Cloud(c + 1);
        cloud.Type = t;
        for (int k = 1; k <= 6; ++k) {
            cloud.Water_Content(k) = wc[c][k - 1];
            const double r = r_ir[c][k - 1];
            // Microwave radii are 17r + 30, for example 8 gives 166 and 120 gives 2070, above the
            // 2000 end. The one radius of 1.0 (cloud 1, layer 5) is below the infrared table and
            // maps to 20, below the microwave table.
            cloud.Effective_Radius(k) = radii == Radii::Infrared ? r : (r == 1.0 ? 20.0 : 17.0 * r + 30.0);
        }
        ++c;
    }
    return atm;
}

double held(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// Extinction, albedo and phase term l (offset applied) of one look-up, written out.
struct Optics {
    double ke, w;
    std::function<double(int)> pc;
};

Optics infrared(double f, int type, double r)
{
    const double fh = held(f, 500.0, 2500.0), rh = held(r, 2.0, 100.0);
    // Types 1 and 3 use density 0, 4 uses 1, 5 uses 2, and every other code uses 3, so ice (2) and
    // hail (6) share their optics.
    const int d = (type == 1 || type == 3) ? 0 : type == 4 ? 1 : type == 5 ? 2 : 3;
    return {keI(fh, rh, d), wI(fh, rh, d), [=](int pos) { return pcI(fh, rh, d, pos); }};
}

Optics microwave(double f, int type, double r, double T)
{
    const double fh = held(f, 10.0, 150.0), rh = held(r, 50.0, 2000.0), Th = held(T, 230.0, 310.0);
    switch (type) {
    // Types 1 and 2 use a fixed radius of 50 with no albedo or phase terms, so only extinction is
    // added. Type 1 still depends on temperature; type 2 depends on neither radius nor
    // temperature.
    case 1: return {keL(fh, 50.0, Th), 0.0, [](int) { return 0.0; }};
    case 2: return {keS(fh, 50.0, 3), 0.0, [](int) { return 0.0; }};
    case 3: return {keL(fh, rh, Th), wL(fh, rh, Th), [=](int pos) { return pcL(fh, rh, Th, pos); }};
    default: {
        // Every code other than 1, 2, 3, 5 and 6, including 0, 7 and 9, falls back to density 1
        // like type 4.
        const int d = type == 5 ? 2 : type == 6 ? 3 : 1;
        return {keS(fh, rh, d), wS(fh, rh, d), [=](int pos) { return pcS(fh, rh, d, pos); }};
    }
    }
}

// The layer optics after the clouds of atm, written out.
void expect_closed_form(const SRT_Atmosphere& atm, const SRT_AtmScatter& before, const SRT_AtmScatter& sc,
                        const std::function<Optics(const SRT_Cloud_Define::SRT_Cloud&, int k)>& look_up)
{
    for (int k = 1; k <= atm.n_Layers; ++k) {
        SCOPED_TRACE(testing::Message() << "layer " << k);
        // Depth starts from the clear value and adds c*ke per cloud; the albedo slot accumulates
        // the scattering c*ke*w without normalising.
        double od = before.Optical_Depth(k), ssa = 0.0;
        std::vector<double> pc(7, 0.0);
        for (int n = 1; n <= atm.n_Clouds; ++n) {
            const auto& cloud = atm.Cloud(n);
            const double c = cloud.Water_Content(k);
            // The negated test also skips NaN and a content exactly at 1e-6, so cloud 1's first
            // layer adds nothing.
            if (!(c > 1.0e-6)) continue;
            const Optics o = look_up(cloud, k);
            const double bs = c * o.ke * o.w;
            od += c * o.ke;
            ssa += bs;
            // Term 0 gets half the scattering, and only where scattering is positive.
            if (bs > 0.0) pc[0] += 0.5 * bs;
            for (int l = 1; l <= sc.n_Legendre_Terms; ++l)
                pc[static_cast<std::size_t>(l)] += bs * o.pc(l + sc.Legendre_Offset);
        }
        EXPECT_NEAR(sc.Optical_Depth(k), od, 1e-12);
        EXPECT_NEAR(sc.Single_Scatter_Albedo(k), ssa, 1e-12);
        // Only terms 0..6 are checked, matching the size of pc.
        for (int l = 0; l <= 6; ++l)
            EXPECT_NEAR(sc.Phase_Coefficient(l, 1, k), pc[static_cast<std::size_t>(l)], 1e-12) << "term " << l;
    }
}

TEST(CloudScatter, InfraredAndVisibleChannelsUseTheInfraredTables)
{
    SRT_Coefficients C;
    make_store(C);
    const auto atm = cloudy({1, 2, 4, 5}, Radii::Infrared);
    for (const int sensor : {scatter_test::INFRARED, scatter_test::VISIBLE})
        for (const int channel : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "sensor " << sensor << " channel " << channel);
            const auto before = scatter_test::layer_optics(6);
            auto sc = before;
            cs::SRT_CSV csv;
            ASSERT_EQ(cs::srt_compute_cloudscatter(C, atm, sensor, channel, sc, csv), SUCCESS);
            // Infrared and visible channels both read term l from table position l + 5.
            EXPECT_EQ(sc.Legendre_Offset, 5);
            const double f = C.sc(sensor).Wavenumber(channel);
            expect_closed_form(atm, before, sc, [&](const auto& cloud, int k) {
                return infrared(f, cloud.Type, cloud.Effective_Radius(k));
            });
            // Cloud 1, layer 5 has radius 1.0, below the infrared grid's 2.0, so its radius is
            // marked as clamped.
            EXPECT_TRUE(csv.Interp(5, 1).Radius_Clamped);
            EXPECT_EQ(csv.Interp(5, 1).Temperature_LPoly.Left_Weight, 0.0);  // the infrared look-up leaves it
        }
}

TEST(CloudScatter, MicrowaveBranchesByCloudType)
{
    SRT_Coefficients C;
    make_store(C);
    // The two profiles between them cover types 0 to 6.
    for (const auto& types : {std::initializer_list<int>{1, 2, 3, 4}, std::initializer_list<int>{5, 6, 0}}) {
        const auto atm = cloudy(types, Radii::Microwave);
        for (const int channel : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "first type " << *types.begin() << " channel " << channel);
            const auto before = scatter_test::layer_optics(6, 4);
            auto sc = before;
            cs::SRT_CSV csv;
            ASSERT_EQ(cs::srt_compute_cloudscatter(C, atm, scatter_test::MICROWAVE, channel, sc, csv), SUCCESS);
            // Microwave reads term l from position l itself.
            EXPECT_EQ(sc.Legendre_Offset, 0);
            const double f = C.sc(scatter_test::MICROWAVE).Frequency(channel);
            expect_closed_form(atm, before, sc, [&](const auto& cloud, int k) {
                return microwave(f, cloud.Type, cloud.Effective_Radius(k), atm.Temperature(k));
            });
        }
    }
}

TEST(CloudScatter, TypesThatShareTheirOptics)
{
    SRT_Coefficients C;
    make_store(C);
    const struct {
        int sensor, a, b;
        Radii radii;
    } cases[] = {{scatter_test::INFRARED, 1, 3, Radii::Infrared},   // water and rain
                 {scatter_test::INFRARED, 2, 6, Radii::Infrared},   // ice and hail
                 {scatter_test::MICROWAVE, 4, 0, Radii::Microwave},  // snow and an unlisted code
                 {scatter_test::MICROWAVE, 4, 9, Radii::Microwave}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "types " << c.a << " and " << c.b);
        auto sa = scatter_test::layer_optics(6), sb = sa;
        cs::SRT_CSV csv;
        // Each pair must give identical written optics when run alone in an otherwise equal
        // profile.
        ASSERT_EQ(cs::srt_compute_cloudscatter(C, cloudy({c.a}, c.radii), c.sensor, 1, sa, csv), SUCCESS);
        ASSERT_EQ(cs::srt_compute_cloudscatter(C, cloudy({c.b}, c.radii), c.sensor, 1, sb, csv), SUCCESS);
        EXPECT_EQ(scatter_test::written(sa), scatter_test::written(sb));
    }
    // Microwave cloud water follows the temperature but not the radius; cloud ice neither.
    auto atm = cloudy({1, 2}, Radii::Microwave);
    auto moved = atm;
    for (int n = 1; n <= 2; ++n)
        for (int k = 1; k <= 6; ++k) moved.Cloud(n).Effective_Radius(k) *= 1.7;
    auto s1 = scatter_test::layer_optics(6), s2 = s1;
    cs::SRT_CSV csv;
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, atm, scatter_test::MICROWAVE, 1, s1, csv), SUCCESS);
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, moved, scatter_test::MICROWAVE, 1, s2, csv), SUCCESS);
    EXPECT_EQ(scatter_test::written(s1), scatter_test::written(s2));
    moved = atm;
    moved.Cloud(1).Water_Content.fill(0.0);  // ice alone
    // With only ice left, a 7 K warming must leave the optics unchanged.
    for (int k = 1; k <= 6; ++k) moved.Temperature(k) += 7.0;
    auto s3 = scatter_test::layer_optics(6), s4 = s3;
    auto ice = atm;
    ice.Cloud(1).Water_Content.fill(0.0);
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, ice, scatter_test::MICROWAVE, 1, s3, csv), SUCCESS);
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, moved, scatter_test::MICROWAVE, 1, s4, csv), SUCCESS);
    EXPECT_EQ(scatter_test::written(s3), scatter_test::written(s4));
}

TEST(CloudScatter, SensorsWithoutCloudOpticsAndClearProfiles)
{
    SRT_Coefficients C;
    make_store(C);
    const auto atm = cloudy({1, 3}, Radii::Infrared);
    // Ultraviolet: the offset is set, nothing is added.
    auto sc = scatter_test::layer_optics(6);
    const auto before = scatter_test::optics_values(sc);
    cs::SRT_CSV csv;
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, atm, scatter_test::ULTRAVIOLET, 1, sc, csv), SUCCESS);
    // Ultraviolet still sets the offset but adds no cloud optics.
    EXPECT_EQ(sc.Legendre_Offset, 5);
    EXPECT_EQ(scatter_test::optics_values(sc), before);
    // No clouds: not even the offset; the work record is reset.
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, atm, scatter_test::INFRARED, 1, sc, csv), SUCCESS);
    // A non-zero entry here shows that the zeros checked below come from the reset, not from an
    // untouched record.
    ASSERT_NE(csv.ke(2, 1), 0.0);
    auto clear = atm;
    clear.n_Clouds = 0;
    // The 99 must survive, which shows a clear profile leaves the offset alone.
    sc.Legendre_Offset = 99;
    const auto written = scatter_test::written(sc);
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, clear, scatter_test::INFRARED, 1, sc, csv), SUCCESS);
    EXPECT_EQ(scatter_test::written(sc), written);
    EXPECT_EQ(csv.ke(2, 1), 0.0);
    EXPECT_EQ(csv.Interp(2, 1).Radius_Value, 0.0);
}

// Each case makes one change to a profile that otherwise passes, then expects FAILURE, the
// prefixed message, unchanged optics and no layers recorded as used.
TEST(CloudScatter, RefusesWhatDoesNotFitBeforeTouchingALayer)
{
    srt_test::StdoutCapture out;
    using Setup = std::function<void(SRT_Coefficients&, SRT_Atmosphere&, SRT_AtmScatter&, int&)>;
    const struct {
        const char* text;
        Setup setup;
    } cases[] = {
        {"The n_Legendre_Terms in CloudScatter, 5, do not fit model",
         [](auto&, auto&, auto& sc, int&) { sc.n_Legendre_Terms = 5; }},
        {"The n_Clouds, 5, exceed the maximum of 4",
         [](auto&, auto& atm, auto&, int&) {
             // Five clouds against a maximum of four.
             SRT_Atmosphere_Define::srt_atmosphere_create(atm, 6, 1, 5, 0);
             for (int n = 1; n <= 5; ++n) atm.Cloud(n).Type = 1;
         }},
        {"The Type of cloud 2, 7, has no infrared optical properties",
         [](auto&, auto& atm, auto&, int&) { atm.Cloud(2).Type = 7; }},
        {"Legendre dimension ends at 8, before position 11", [](auto& C, auto&, auto&, int&) { write_table(C, 8); }},
        {"Legendre dimension ends at 8, before position 11",
         [](auto& C, auto&, auto&, int& sensor) {
             write_table(C, 8);
             sensor = scatter_test::MICROWAVE;
         }},
        {"The cloud optical-property table is not loaded",
         [](auto& C, auto&, auto&, int&) { CloudCoeff_Define::cloudcoeff_destroy(C.cloudc); }},
        {"The n_Phase_Elements, 2, exceed the maximum of 1",
         [](auto&, auto&, auto& sc, int&) {
             // The output is reallocated with two phase elements, while the table holds one.
             SRT_AtmScatter_Define::srt_allocate_atmscatter(6, 6, 2, sc);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SRT_Coefficients C;
        make_store(C);
        auto atm = cloudy({1, 4}, Radii::Infrared);
        auto sc = scatter_test::layer_optics(6);
        int sensor = scatter_test::INFRARED;
        c.setup(C, atm, sc, sensor);
        const auto before = scatter_test::optics_values(sc);
        cs::SRT_CSV csv;
        out.clear();
        EXPECT_EQ(cs::srt_compute_cloudscatter(C, atm, sensor, 1, sc, csv), FAILURE);
        EXPECT_NE(out.text().find(" SRT_Compute_CloudScatter(FAILURE) : "), std::string::npos) << out.text();
        EXPECT_NE(out.text().find(c.text), std::string::npos) << out.text();
        EXPECT_EQ(scatter_test::optics_values(sc), before);
        EXPECT_EQ(csv.n_Layers_Used, 0);
    }
    // An unlisted type is refused in the infrared only: microwave treats it as snow.
    SRT_Coefficients C;
    make_store(C);
    // Type 7 would fail the infrared branch, but microwave sends it to the snow optics.
    auto atm = cloudy({1, 7}, Radii::Microwave);
    auto sc = scatter_test::layer_optics(6);
    cs::SRT_CSV csv;
    EXPECT_EQ(cs::srt_compute_cloudscatter(C, atm, scatter_test::MICROWAVE, 1, sc, csv), SUCCESS);
}

// The linear checks over water content, radius and (microwave) layer temperature.
void check_cloud_linear(std::initializer_list<int> types, int sensor, Radii radii, std::uint64_t seed,
                        SRT_Atmosphere& adjoint)
{
    SRT_Coefficients C;
    make_store(C);
    auto atm = cloudy(types, radii);
    atm.Cloud(1).Water_Content(1) = 0.0;  // off the threshold, where a perturbation would cross it
    const bool mw = sensor == scatter_test::MICROWAVE;
    cs::SRT_CSV csv;
    auto sc = scatter_test::layer_optics(6);
    ASSERT_EQ(cs::srt_compute_cloudscatter(C, atm, sensor, 1, sc, csv), SUCCESS);

    // atm_TL holds the perturbations tl reads and the sensitivities ad writes back; atm_base is
    // rewritten by base_view.set for each forward call.
    auto atm_TL = atm, atm_base = atm;
    scatter_test::LinearCase lc;
    srt_linear::Fields base_view;
    for (int n = 1; n <= atm.n_Clouds; ++n) {
        lc.in.add(atm_TL.Cloud(n).Water_Content).add(atm_TL.Cloud(n).Effective_Radius);
        base_view.add(atm_base.Cloud(n).Water_Content).add(atm_base.Cloud(n).Effective_Radius);
    }
    if (mw) {
        lc.in.add(atm_TL.Temperature);
        base_view.add(atm_base.Temperature);
    }
    lc.base = base_view.values();
    // Each forward call starts from fresh layer optics and its own work record, so csv keeps the
    // state of the base run.
    lc.forward = [&](const std::vector<double>& x) {
        base_view.set(x);
        auto s = scatter_test::layer_optics(6);
        cs::SRT_CSV tmp;
        EXPECT_EQ(cs::srt_compute_cloudscatter(C, atm_base, sensor, 1, s, tmp), SUCCESS);
        return scatter_test::optics_values(s);
    };
    lc.tl = [&](SRT_AtmScatter& s_TL) {
        // Both linear runs take the base profile, the base output sc and csv from the base run.
        EXPECT_EQ(cs::srt_compute_cloudscatter_tl(C, atm, sc, atm_TL, sensor, 1, s_TL, csv), SUCCESS);
    };
    lc.ad = [&](SRT_AtmScatter& s_AD) {
        EXPECT_EQ(cs::srt_compute_cloudscatter_ad(C, atm, sc, s_AD, sensor, 1, atm_TL, csv), SUCCESS);
    };
    scatter_test::check_linear(lc, 6, seed);
    adjoint = atm_TL;
}

TEST(CloudScatter, AdjointAndTangentLinearMatchTheForward)
{
    SRT_Atmosphere ad;
    {
        SCOPED_TRACE("infrared");
        check_cloud_linear({1, 2, 4, 5}, scatter_test::INFRARED, Radii::Infrared, 5, ad);
        // The radius at layer 5 is below the table and held, so its sensitivity is zero; layer 4
        // (30) lies inside the table.
        EXPECT_EQ(ad.Cloud(1).Effective_Radius(5), 0.0);  // held at the table's end
        EXPECT_NE(ad.Cloud(1).Effective_Radius(4), 0.0);
    }
    {
        SCOPED_TRACE("microwave, rain first");
        check_cloud_linear({3, 1, 4, 6}, scatter_test::MICROWAVE, Radii::Microwave, 9, ad);
        // The microwave radius of 20 at layer 5 is below the table's 50, so it is held as well.
        EXPECT_EQ(ad.Cloud(1).Effective_Radius(5), 0.0);
        EXPECT_NE(ad.Cloud(1).Effective_Radius(4), 0.0);
        // Cloud 2 is type 1, which looks up a fixed radius.
        EXPECT_EQ(ad.Cloud(2).Effective_Radius(4), 0.0);  // cloud water: no radius dependence
        // Temperatures held at the table's ends (layers 3 and 5) pass nothing.
        EXPECT_EQ(ad.Temperature(3), 0.0);
        EXPECT_EQ(ad.Temperature(5), 0.0);
        EXPECT_NE(ad.Temperature(4), 0.0);
    }
    {
        SCOPED_TRACE("microwave, ice and solid precipitation");
        check_cloud_linear({2, 4, 5}, scatter_test::MICROWAVE, Radii::Microwave, 13, ad);
        // Types 2, 4 and 5 read no temperature, and cloud 1 (type 2) reads no radius either.
        for (int k = 1; k <= 6; ++k) EXPECT_EQ(ad.Temperature(k), 0.0);
        EXPECT_EQ(ad.Cloud(1).Effective_Radius(4), 0.0);  // cloud ice: constant
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
