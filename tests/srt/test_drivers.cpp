// The forward and K-matrix drivers on synthetic coefficient files: closed-form
// radiances, Jacobians against central differences of the forward model, the row
// layout of several sensors and profiles, and every entry check with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "odas_test_support.hpp"
#include "srt/SRT_Atmosphere.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_Forward_Module.hpp"
#include "srt/SRT_K_Matrix_Module.hpp"
#include "srt/SRT_LifeCycle.hpp"
#include "srt_driver_checks.hpp"
#include "srt_linear_checks.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using srt_driver::Case;
using srt_driver::SRT_Atmosphere;
using srt_driver::SRT_ChannelInfo;

// Sensor zenith angle in degrees for every case built by make_case. The closed form in the
// two-layer test uses the same angle: its path cosine cos(30°) ≈ 0.866 divides each layer optical
// depth.
constexpr double kZenith = 30.0;

// Two sensors: an absorber-space one of three channels (the last with the solar bit)
// and a pressure-space one of two channels, with every shared table.
class Drivers : public ::testing::Test {
protected:
    // Writes the coefficient files of both sensors and the shared tables into files.path, then
    // loads them with srt_init. The order of ids fixes the slots: ci[0] is odas_ir (three
    // channels) and ci[1] is odps_ir (two channels). make_case selects sensors by these positions.
    void SetUp() override
    {
        // The three lists after the wavenumbers are the wet, dry and ozone kappas per channel. The
        // two-layer test repeats them literally as kw, kd and ko, so a change here must be
        // mirrored there.
        files.odas("odas_ir", {700.0, 900.0, 2500.0}, {0.05, 0.02, 0.01}, {2e-4, 5e-5, 1e-5}, {0.01, 0.5, 0.02});
        files.odps("odps_ir", {1000.0, 1200.0}, {0.02, 0.05}, {0.5, 0.2});
        files.tables();
        // Library output is swallowed while loading and shown only through quiet.text() if
        // initialisation fails.
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"odas_ir", "odps_ir"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), SUCCESS)
            << quiet.text();
    }
    // srt_destroy releases what srt_init loaded into Coeffs and ci, so every test on the fixture
    // starts from a fresh load.
    void TearDown() override { SRT_LifeCycle::srt_destroy(Coeffs, ci); }

    // A case of one profile for the sensors [first, first + count).
    Case make_case(const SRT_Atmosphere& atm, std::size_t first, std::size_t count, double e = 0.95) const
    {
        Case c;
        c.Coeffs = &Coeffs;
        // The span holds sensors, not channels. For example, first = 0 and count = 2 covers both
        // sensors, which gives 3 + 2 = 5 result rows, with odas_ir's rows first.
        c.ChannelInfo = std::span<const SRT_ChannelInfo>(ci).subspan(first, count);
        c.Atm = atm;
        c.Sfc = srt_driver::water(290.0);
        c.Geo.Sensor_Zenith_Angle = kZenith;
        // One emissivity per requested channel, all equal to e. n_Channels() must be read after
        // ChannelInfo is set, or the options would be sized wrongly.
        c.Opt = srt_driver::emissivity(c.n_Channels(), e);
        return c;
    }

    srt_driver::Coefficient_Files files;
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    // Filled by srt_init in SetUp, one entry per loaded sensor in the order of the ids.
    SRT_ChannelInfo ci[2];
};

// A top of 0.005 hPa reaches the model top. The tests use a higher top such as 50 or 20 hPa for
// profiles the drivers extend upward before running.
SRT_Atmosphere profile(std::int32_t n_Layers, double top)
{
    return odas_test::make_profile({.n_Layers = n_Layers, .Top_Pressure = top});
}

// Planck radiance and its inverse with the generator's channel constants (band
// correction applied), independent of the library.
double planck(double nu, double T)
{
    // c1 = C1·ν³ and c2 = C2·ν. The radiance is c1 / (exp(c2 / Teff) − 1), where Teff = band_c1 +
    // band_c2·T is the band-corrected temperature.
    const double c1 = SrtCoeffGen::kPlanckC1 * nu * nu * nu, c2 = SrtCoeffGen::kPlanckC2 * nu;
    return c1 / (std::exp(c2 / (SrtCoeffGen::band_c1(nu) + SrtCoeffGen::band_c2(nu) * T)) - 1.0);
}
double brightness(double nu, double R)
{
    const double c1 = SrtCoeffGen::kPlanckC1 * nu * nu * nu, c2 = SrtCoeffGen::kPlanckC2 * nu;
    // Inverts planck exactly. It solves Teff = c2 / ln(c1/R + 1), then undoes the band correction
    // with T = (Teff − band_c1) / band_c2, so brightness(nu, planck(nu, T)) returns T.
    return (c2 / std::log(c1 / R + 1.0) - SrtCoeffGen::band_c1(nu)) / SrtCoeffGen::band_c2(nu);
}

// With every layer and the surface at 280 K and emissivity 1, nothing is reflected. Each layer
// emits what it absorbs at the same temperature, so the radiance is Planck(280) for any
// transmittance. Raising every temperature by 1 K raises the brightness temperature by 1 K, so the
// temperature Jacobians of the layers and the surface must sum to 1.
TEST_F(Drivers, IsothermalColumnShowsItsTemperatureWhateverTheAbsorption)
{
    SRT_Atmosphere atm = profile(40, 0.005);
    for (std::int32_t k = 1; k <= atm.n_Layers; ++k) atm.Temperature(k) = 280.0;
    Case c = make_case(atm, 0, 2, 1.0);
    c.Sfc = srt_driver::water(280.0);
    const auto f = srt_driver::run_forward(c);
    ASSERT_EQ(f.status, SUCCESS);
    const auto k = srt_driver::run_k_matrix(c);
    ASSERT_EQ(k.status, SUCCESS);
    // Rows 1 to 5: the three odas_ir channels, then the two odps_ir channels.
    for (std::int32_t ln = 1; ln <= 5; ++ln) {
        EXPECT_NEAR(f.RT(ln, 1).Brightness_Temperature, 280.0, 1e-6) << ln;
        double sum = k.Sfc_K(ln, 1).Water_Temperature;
        for (std::int32_t l = 1; l <= atm.n_Layers; ++l) sum += k.Atm_K(ln, 1).Temperature(l);
        EXPECT_NEAR(sum, 1.0, 1e-6) << ln;
        // The K-matrix driver zeroes the brightness-temperature adjoint it was seeded with once it
        // has propagated it.
        EXPECT_EQ(k.RT_K(ln, 1).Brightness_Temperature, 0.0) << "the seed is consumed";
    }
}

TEST_F(Drivers, TwoLayerAbsorberSpaceRadianceFromTheClosedForm)
{
    SRT_Atmosphere atm = profile(2, 0.005);
    atm.Level_Pressure(1) = 300.0;
    atm.Pressure(1) = 80.0;
    atm.Pressure(2) = 650.0;
    atm.Temperature(1) = 230.0;
    atm.Temperature(2) = 275.0;
    // Water vapour in layer 1 and 2 in g/kg and ozone in ppmv, one value per layer, written into
    // absorber slots 1 and 2.
    const double w[2] = {0.2, 9.0}, o[2] = {6.0, 0.1};  // g/kg, ppmv
    for (int k = 0; k < 2; ++k) {
        atm.Absorber(k + 1, 1) = w[k];
        atm.Absorber(k + 1, 2) = o[k];
    }
    const double e = 0.93, Ts = 290.0;
    Case c = make_case(atm, 0, 1, e);
    srt_driver::Forward_Result f;
    // The driver is called directly rather than through run_forward. Each result record is created
    // with 2 layers so the driver has room to report Layer_Optical_Depth, which the closed form
    // checks.
    f.RT.allocate(3, 1);
    for (std::int32_t l = 1; l <= 3; ++l) SRT_RTSolution_Define::srt_rtsolution_create(f.RT(l, 1), 2);
    // Each argument is a span of one profile, with the options passed as a one-element span.
    f.status = SRT_Forward_Module::srt_forward(Coeffs, std::span(&c.Atm, 1), std::span(&c.Sfc, 1),
                                               std::span(&c.Geo, 1), c.ChannelInfo, f.RT,
                                               std::span<const srt_driver::SRT_Options>(&*c.Opt, 1));
    ASSERT_EQ(f.status, SUCCESS);

    const double nu[3] = {700.0, 900.0, 2500.0}, kw[3] = {0.05, 0.02, 0.01}, kd[3] = {2e-4, 5e-5, 1e-5},
                 ko[3] = {0.01, 0.5, 0.02};
    // The same path cosine is applied to the downwelling path in the closed form below.
    const double u = std::cos(kZenith * M_PI / 180.0);
    // Layer thicknesses in hPa: 299.995 and 713.
    const double dp[2] = {300.0 - 0.005, 1013.0 - 300.0}, T[2] = {230.0, 275.0};
    for (int l = 0; l < 3; ++l) {
        double tr[2], B[2];
        for (int k = 0; k < 2; ++k) {
            // tau = κ_wet·w·Δp/g + κ_dry·Δp + κ_ozone·o·Δp/g, with g = 980.665. For channel 1 in
            // layer 2: 0.05·9·713/980.665 ≈ 0.3272, plus 2e-4·713 = 0.1426, plus
            // 0.01·0.1·713/980.665 ≈ 0.0007. That gives tau ≈ 0.4705 and transmittance
            // exp(−0.4705/0.866) ≈ 0.581.
            const double tau = kw[l] * w[k] * dp[k] / 980.665 + kd[l] * dp[k] + ko[l] * o[k] * dp[k] / 980.665;
            tr[k] = std::exp(-tau / u);
            // The relative tolerance of 1e-12 checks the optical depth to rounding, not just
            // approximately.
            EXPECT_NEAR(f.RT(l + 1, 1).Layer_Optical_Depth(k + 1), tau, 1e-12 * tau) << l << " " << k;
            B[k] = planck(nu[l], T[k]);
        }
        // Downwelling from the cosmic background, reflection, then upwelling.
        const double down = (planck(nu[l], SrtCoeffGen::kCosmicBackgroundTemperature) * tr[0] + (1 - tr[0]) * B[0]) *
                                tr[1] +
                            (1 - tr[1]) * B[1];
        // The surface emits e·B(Ts) and reflects (1 − e) of the downwelling radiance. That sum is
        // attenuated through layer 2 and then layer 1, and each layer adds (1 − tr)·B of its own
        // temperature.
        const double R = ((e * planck(nu[l], Ts) + (1 - e) * down) * tr[1] + (1 - tr[1]) * B[1]) * tr[0] +
                         (1 - tr[0]) * B[0];
        EXPECT_NEAR(f.RT(l + 1, 1).Radiance, R, 1e-10 * R) << l;
        // Brightness temperature through the independent inverse, to 1e-8 K.
        EXPECT_NEAR(f.RT(l + 1, 1).Brightness_Temperature, brightness(nu[l], R), 1e-8) << l;
        // The result reports the emissivity taken from the options unchanged.
        EXPECT_DOUBLE_EQ(f.RT(l + 1, 1).Surface_Emissivity, e);
    }
}

// Jacobians of every kind against central differences of the forward model, for both
// transmittance models, on a profile that reaches 0.005 hPa and on one that is
// extended (there from the caller's layer 3 down: the extension treats the layers it
// adds as constants, and it joins them to the caller's top two layers).
TEST_F(Drivers, JacobiansMatchCentralDifferencesOfTheForwardModel)
{
    // first_layer is the top layer from which the layer Jacobians are judged. It is 3 on extended
    // profiles, as the comment above the test explains.
    struct Setting {
        std::size_t sensor;
        double top;
        std::int32_t first_layer;
    };
    // Both transmittance models (sensor 0 absorber space, sensor 1 pressure space), each on a
    // profile reaching the model top and on one starting at 50 hPa.
    for (const Setting s : {Setting{0, 0.005, 1}, Setting{1, 0.005, 1}, Setting{0, 50.0, 3}, Setting{1, 50.0, 3}}) {
        const Case c = make_case(profile(24, s.top), s.sensor, 1);
        const auto k = srt_driver::run_k_matrix(c);
        ASSERT_EQ(k.status, SUCCESS);
        const auto f = srt_driver::run_forward(c);
        const std::int32_t rows = c.n_Channels();
        for (std::int32_t ln = 1; ln <= rows; ++ln) {
            // The forward part of the K-matrix driver must reproduce the forward driver bit for
            // bit, so exact equality is used.
            EXPECT_EQ(k.RT(ln, 1).Brightness_Temperature, f.RT(ln, 1).Brightness_Temperature);
            EXPECT_EQ(k.RT(ln, 1).Radiance, f.RT(ln, 1).Radiance);
        }
        const std::string where = "sensor " + std::to_string(s.sensor) + " top " + std::to_string(s.top);

        // Layer values: each kind judged over the layers on its own scale.
        for (const srt_driver::Layer_Kind& kind : srt_driver::layer_kinds()) {
            // One relative gap per row, between the K-matrix Jacobian and central differences over
            // the layers from first_layer down. It must stay below 1e-4.
            const auto g = srt_driver::layer_jacobian_gaps(c, k, kind, s.first_layer);
            ASSERT_EQ(g.gap.size(), static_cast<std::size_t>(rows));
            for (std::int32_t ln = 1; ln <= rows; ++ln)
                EXPECT_LT(g.gap[static_cast<std::size_t>(ln - 1)], 1e-4) << where << " " << kind.name << " row " << ln;
        }

        // Surface temperature and the caller's emissivity (the sun is down).
        const srt_driver::Field sfc{"surface temperature", [](Case& x) -> double& { return x.Sfc.Water_Temperature; },
                                    [](const srt_driver::K_Result& r, std::int32_t ln) {
                                        return r.Sfc_K(ln, 1).Water_Temperature;
                                    }};
        // Only row 1's emissivity is perturbed, so only row 1's emissivity Jacobian has a
        // finite-difference counterpart.
        const srt_driver::Field emis{"emissivity", [](Case& x) -> double& { return x.Opt->Emissivity(1); },
                                     [](const srt_driver::K_Result& r, std::int32_t ln) {
                                         return r.RT_K(ln, 1).Surface_Emissivity;
                                     }};
        // Steps are 0.01 K for the surface temperature and 1e-4 for the emissivity. The second
        // keeps 0.95 ± h well inside [0, 1].
        for (const auto& [field, h] : {std::pair{sfc, 0.01}, std::pair{emis, 1e-4}}) {
            // Returns one derivative per row, from forward runs at x + h and x − h.
            const auto d = srt_driver::central_difference(c, field, h);
            ASSERT_EQ(d.size(), static_cast<std::size_t>(rows));
            // The options' emissivity of row 1 moves row 1 only.
            const std::int32_t last = field.name == "emissivity" ? 1 : rows;
            for (std::int32_t ln = 1; ln <= last; ++ln)
                EXPECT_LT(srt_linear::relative_gap(field.jacobian(k, ln), d[static_cast<std::size_t>(ln - 1)]), 1e-4)
                    << where << " " << field.name << " row " << ln;
        }
    }
}

TEST_F(Drivers, DerivativesAddToWhatTheAdjointRecordsHold)
{
    // A 20-layer profile with a 50 hPa top seen by both sensors gives 5 rows on an extended
    // profile.
    const Case c = make_case(profile(20, 50.0), 0, 2);
    // Reference run with zeroed adjoint records, giving the bare derivatives.
    const auto clean = srt_driver::run_k_matrix(c);
    ASSERT_EQ(clean.status, SUCCESS);
    // Fresh records of the right shape. The values seeded next act as adjoint values already held,
    // which the driver must add to, not overwrite.
    auto held = srt_driver::k_records(c);
    for (std::int32_t ln = 1; ln <= 5; ++ln) {
        held.Atm_K(ln, 1).Temperature(7) = 0.25;
        held.Atm_K(ln, 1).Absorber(3, 1) = -0.5;
        held.Sfc_K(ln, 1).Water_Temperature = 2.0;
    }
    // The run writes into held, so each result should equal the seeded value plus the clean
    // derivative.
    srt_driver::run_k_matrix(c, held);
    ASSERT_EQ(held.status, SUCCESS);
    for (std::int32_t ln = 1; ln <= 5; ++ln) {
        for (std::int32_t l = 1; l <= 20; ++l) {
            // Prior values: 0.25 only in layer 7 temperature and −0.5 only in layer 3 water
            // vapour. Every other layer started at zero.
            const double t0 = l == 7 ? 0.25 : 0.0, q0 = l == 3 ? -0.5 : 0.0;
            EXPECT_DOUBLE_EQ(held.Atm_K(ln, 1).Temperature(l), t0 + clean.Atm_K(ln, 1).Temperature(l)) << ln << " " << l;
            EXPECT_DOUBLE_EQ(held.Atm_K(ln, 1).Absorber(l, 1), q0 + clean.Atm_K(ln, 1).Absorber(l, 1)) << ln << " " << l;
        }
        EXPECT_DOUBLE_EQ(held.Sfc_K(ln, 1).Water_Temperature, 2.0 + clean.Sfc_K(ln, 1).Water_Temperature);
        // The driver fills the records' identifying fields while it accumulates their values.
        EXPECT_EQ(held.Atm_K(ln, 1).Absorber_ID(2), 3) << "identifying fields copied";
    }
}

TEST_F(Drivers, RowsRunSensorAfterSensorForEveryProfile)
{
    // The two profiles differ in layer count (30 and 25) and top (0.005 and 20 hPa), so each
    // profile column is sized on its own.
    const SRT_Atmosphere a1 = profile(30, 0.005), a2 = profile(25, 20.0);
    const SRT_Atmosphere atm[2] = {a1, a2};
    const srt_driver::SRT_Surface sfc[2] = {srt_driver::water(290.0), srt_driver::water(300.0)};
    SRT_Geometry_Define::SRT_Geometry geo[2];
    geo[0].Sensor_Zenith_Angle = 10.0;
    geo[1].Sensor_Zenith_Angle = 45.0;
    const srt_driver::SRT_Options opt[2] = {srt_driver::emissivity(5, 0.98), srt_driver::emissivity(5, 0.9)};
    // Arrays are indexed (row, profile): 5 rows for the two sensors' channels, by 2 profiles.
    hesk::Array<srt_driver::SRT_RTSolution, 2> rt(5, 2), rt_k(5, 2);
    hesk::Array<SRT_Atmosphere, 2> atm_k(5, 2);
    hesk::Array<srt_driver::SRT_Surface, 2> sfc_k(5, 2);
    for (std::int32_t m = 1; m <= 2; ++m)
        for (std::int32_t ln = 1; ln <= 5; ++ln) {
            // Each adjoint atmosphere has its own profile's layer count, 2 absorbers and no clouds
            // or aerosols.
            SRT_Atmosphere_Define::srt_atmosphere_create(atm_k(ln, m), atm[m - 1].n_Layers, 2, 0, 0);
            SRT_Surface_Define::srt_surface_zero(sfc_k(ln, m));
            // Seeding the brightness-temperature adjoint with 1 makes the K-matrix outputs the
            // derivatives of brightness temperature.
            rt_k(ln, m).Brightness_Temperature = 1.0;
        }
    // Both profiles and both sensors in a single call, with the whole ci.
    ASSERT_EQ(SRT_K_Matrix_Module::srt_k_matrix(Coeffs, atm, sfc, rt_k, geo, ci, atm_k, sfc_k, rt, opt), SUCCESS);

    // Each row against a run of its sensor alone for its profile.
    for (std::int32_t m = 1; m <= 2; ++m)
        for (std::size_t n = 0; n < 2; ++n) {
            Case c = make_case(atm[m - 1], n, 1);
            c.Sfc = sfc[m - 1];
            c.Geo = geo[m - 1];
            c.Opt = srt_driver::emissivity(c.n_Channels(), m == 1 ? 0.98 : 0.9);
            const auto one = srt_driver::run_k_matrix(c);
            ASSERT_EQ(one.status, SUCCESS);
            for (std::int32_t l = 1; l <= c.n_Channels(); ++l) {
                // Rows of sensor 0 come first in each profile's column (rows 1–3), then those of
                // sensor 1 (rows 4–5). The offset 3 is sensor 0's channel count.
                const std::int32_t ln = (n == 0 ? 0 : 3) + l;
                // Exact equality: running profiles and sensors together must not change any row's
                // numbers.
                EXPECT_EQ(rt(ln, m).Brightness_Temperature, one.RT(l, 1).Brightness_Temperature) << m << " " << ln;
                EXPECT_EQ(atm_k(ln, m).Temperature(5), one.Atm_K(l, 1).Temperature(5)) << m << " " << ln;
            }
        }
}

// Every entry check of the drivers, with its message; each case spoils one input of a
// valid two-sensor case and names the driver(s) it runs.
TEST_F(Drivers, EntryChecksRefuseWithTheirMessages)
{
    // Bit flags, so BOTH selects both drivers through (which & w).
    enum Which { FWD = 1, KM = 2, BOTH = 3 };
    struct Inputs {
        std::vector<SRT_Atmosphere> atm;
        std::vector<srt_driver::SRT_Surface> sfc;
        std::vector<SRT_Geometry_Define::SRT_Geometry> geo;
        std::vector<srt_driver::SRT_Options> opt;
        bool use_opt = true;
        hesk::Array<srt_driver::SRT_RTSolution, 2> rt, rt_k;
        hesk::Array<SRT_Atmosphere, 2> atm_k;
        hesk::Array<srt_driver::SRT_Surface, 2> sfc_k;
        std::span<const SRT_ChannelInfo> channels;
    };
    // A valid case of one 20-layer profile reaching the model top, sized for the channels given.
    // Each check then spoils one piece of it.
    auto base = [&](std::span<const SRT_ChannelInfo> channels) {
        Inputs in;
        in.channels = channels;
        const std::int32_t n = SRT_ChannelInfo_Define::n_channels(channels);
        in.atm = {profile(20, 0.005)};
        in.sfc = {srt_driver::water(290.0)};
        in.geo.resize(1);
        in.opt = {srt_driver::emissivity(n, 0.95)};
        in.rt.allocate(n, 1);
        in.rt_k.allocate(n, 1);
        in.atm_k.allocate(n, 1);
        in.sfc_k.allocate(n, 1);
        // Adjoint atmospheres must match the profile's counts (20 layers, 2 absorbers), or the
        // "Atmosphere_K counts differ" check fires.
        for (std::int32_t l = 1; l <= n; ++l) SRT_Atmosphere_Define::srt_atmosphere_create(in.atm_k(l, 1), 20, 2, 0, 0);
        return in;
    };
    // Single-sensor selections: odas_ir with 3 channels and odps_ir with 2.
    const std::span<const SRT_ChannelInfo> odas(ci, 1), odps(ci + 1, 1);
    SRT_ChannelInfo bad_channel = ci[0];
    // Channel index 4 is past the sensor's three channels, which the "channel index" check expects
    // to be refused.
    bad_channel.Channel_Index(2) = 4;  // the sensor has three channels
    struct Check {
        const char* name;
        std::span<const SRT_ChannelInfo> channels;
        std::function<void(Inputs&)> spoil;
        int which;
        // The expected last output line is " <routine>(FAILURE) : " followed by this text.
        std::string text;  // the driver's message after its routine name; "" for SUCCESS
    };
    // The "no channels" case clears the surfaces and still expects SUCCESS from both drivers. With
    // an empty channel list the profile-count check is not reached.
    const Check checks[] = {
        {"no channels", {}, [](Inputs& in) { in.sfc.clear(); }, BOTH, ""},
        {"result rows", odas, [](Inputs& in) { in.rt.allocate(2, 1); }, FWD,
         "Output RTSolution structure array too small (2) to hold results for the number of requested channels (3)"},
        {"adjoint rows", odas, [](Inputs& in) { in.atm_k.allocate(2, 1); }, KM,
         "RTSolution and K-matrix (Atm,Sfc,RT) structure arrays too small (3,2,3,3) for the number of requested "
         "channels (3)"},
        {"profiles", odas, [](Inputs& in) { in.sfc.push_back(in.sfc[0]); }, BOTH,
         "Inconsistent profile dimensionality for input arguments."},
        {"adjoint profiles", odas, [](Inputs& in) { in.sfc_k.allocate(3, 0); }, KM,
         "Inconsistent profile dimensionality for input arguments."},
        {"options", odas, [](Inputs& in) { in.opt.push_back(in.opt[0]); }, BOTH,
         "Inconsistent profile dimensionality for Options optional input argument."},
        {"emissivities", odas, [](Inputs& in) { in.opt[0] = srt_driver::emissivity(2, 0.9); }, BOTH,
         "Input Options channel dimension (2) is less than the number of requested channels (3)"},
        {"invalid profile", odas, [](Inputs& in) { in.atm[0].Temperature(4) = -1.0; }, BOTH,
         "Input data check failed for profile #1"},
        {"invalid options", odas, [](Inputs& in) { in.opt[0].Emissivity(2) = 1.5; }, BOTH,
         "Options data check failed for profile #1"},
        {"unchecked invalid profile goes on", odas,
         [](Inputs& in) {
             // These values would fail the input check, but with Check_Input off both drivers run
             // on and succeed.
             in.atm[0].Temperature(4) = 150.0;
             in.atm[0].Absorber(4, 1) = -1e-3;
             in.opt[0].Check_Input = false;
         },
         BOTH, ""},
        {"result not finite", odas,
         [](Inputs& in) {
             // A NaN temperature passes unchecked and surfaces only as a non-finite result,
             // reported with the sensor, channel and profile.
             in.atm[0].Temperature(4) = std::nan("");
             in.opt[0].Check_Input = false;
         },
         BOTH, "Radiance or brightness temperature not finite for odas_ir, channel 20, profile #1"},
        {"no ozone, unchecked", odas,
         [](Inputs& in) {
             // The absorber-id requirement is enforced even when Check_Input is off.
             in.atm[0].Absorber_ID(2) = 1;
             in.opt[0].Check_Input = false;
         },
         BOTH, "Water vapour and ozone must each be given once for profile #1"},
        {"five clouds", odas,
         [](Inputs& in) {
             SRT_Atmosphere a;
             // Five clouds exceed the cloud limit of 4 named in the message.
             SRT_Atmosphere_Define::srt_atmosphere_create(a, 20, 2, 5, 0);
             in.atm[0] = a;
         },
         BOTH, "Cloud count 5 or aerosol count 0 exceeds the maximum allowed [4,20] for profile #1"},
        {"adjoint counts", odas,
         [](Inputs& in) { SRT_Atmosphere_Define::srt_atmosphere_create(in.atm_k(2, 1), 19, 2, 0, 0); }, KM,
         "Atmosphere_K counts differ from those of profile #1"},
        {"result layers", odas, [](Inputs& in) { SRT_RTSolution_Define::srt_rtsolution_create(in.rt(3, 1), 21); },
         BOTH, "RTSolution layer count exceeds the layers of profile #1"},
        {"layers of equal pressure", odps,
         [](Inputs& in) {
             // Layers 12 to 16 (about 40 to 250 hPa) at one pressure.
             for (std::int32_t k = 12; k <= 16; ++k) in.atm[0].Pressure(k) = in.atm[0].Pressure(14);
             // The input check is disabled so that equal layer pressures reach the odps_ir
             // predictor computation, which fails there.
             in.opt[0].Check_Input = false;
         },
         BOTH, "Error computing predictors for profile #1 and odps_ir sensor."},
        {"channel index", std::span<const SRT_ChannelInfo>(&bad_channel, 1), [](Inputs&) {}, BOTH,
         "ChannelInfo #1 does not address the loaded sensors and channels"},
    };
    // Each check runs on every driver its mask selects, with fresh inputs each time, so one
    // spoiled input never leaks into the next run.
    for (const Check& check : checks) {
        for (int w : {FWD, KM}) {
            if ((check.which & w) == 0) continue;
            Inputs in = base(check.channels);
            check.spoil(in);
            std::optional<std::span<const srt_driver::SRT_Options>> opt;
            if (in.use_opt) opt = in.opt;
            // Output is captured per run so only this call's messages are compared.
            srt_test::StdoutCapture cap;
            const std::int32_t status =
                w == FWD ? SRT_Forward_Module::srt_forward(Coeffs, in.atm, in.sfc, in.geo, in.channels, in.rt, opt)
                         : SRT_K_Matrix_Module::srt_k_matrix(Coeffs, in.atm, in.sfc, in.rt_k, in.geo, in.channels,
                                                             in.atm_k, in.sfc_k, in.rt, opt);
            const std::string routine = w == FWD ? "SRT_Forward" : "SRT_K_Matrix";
            if (check.text.empty()) {
                EXPECT_EQ(status, SUCCESS) << check.name << " " << routine << "\n" << cap.text();
                continue;
            }
            EXPECT_EQ(status, FAILURE) << check.name << " " << routine;
            const auto lines = cap.lines();
            ASSERT_FALSE(lines.empty()) << check.name;
            // Only the last captured line is compared, and it must be the driver's own message.
            EXPECT_EQ(lines.back(), " " + routine + "(FAILURE) : " + check.text) << check.name;
        }
    }
}

TEST_F(Drivers, ComputedSurfaceOpticsFailNamingSensorAndChannel)
{
    // Computed surface optics (no emissivity given) for a microwave sensor over snow
    // whose sensor data lack the brightness temperatures the snow model reads.
    srt_driver::Coefficient_Files mw_files;
    // A two-channel microwave sensor with its own files and coefficient store, separate from the
    // fixture's.
    mw_files.odas("mw", {1.5, 3.0}, {0.05, 0.02}, {2e-4, 5e-5}, {0.01, 0.01}, 0, SpcCoeff_Define::MICROWAVE_SENSOR);
    mw_files.tables();
    SRT_CoeffStore::SRT_Coefficients mw;
    SRT_ChannelInfo mw_ci[1];
    {
        srt_test::StdoutCapture quiet;
        const std::string ids[] = {"mw"};
        ASSERT_EQ(SRT_LifeCycle::srt_init(mw, ids, mw_ci, {.File_Path = mw_files.path, .Quiet = 1}), SUCCESS)
            << quiet.text();
    }
    Case c = make_case(profile(20, 0.005), 0, 1);
    c.Coeffs = &mw;
    c.ChannelInfo = std::span<const SRT_ChannelInfo>(mw_ci);
    // With no options there is no emissivity, so the model computes the surface optics.
    c.Opt.reset();
    // A fully snow-covered surface sends the computation to the microwave snow model.
    c.Sfc.Water_Coverage = 0.0;
    c.Sfc.Snow_Coverage = 1.0;
    // Only three brightness temperatures are given, while the message expects channel 12 to be
    // needed. That shortfall is what makes the snow model fail.
    SRT_SensorData_Define::srt_sensordata_create(c.Sfc.SensorData, 3);
    c.Sfc.SensorData.WMO_Sensor_Id = 345;
    c.Sfc.SensorData.WMO_Satellite_Id = 784;
    c.Sfc.SensorData.Sensor_Id = "amsre_aqua";
    for (std::int32_t k = 1; k <= 3; ++k) {
        c.Sfc.SensorData.Sensor_Channel(k) = k;
        c.Sfc.SensorData.Tb(k) = 250.0;
    }
    srt_test::StdoutCapture cap;
    EXPECT_EQ(srt_driver::run_forward(c).status, FAILURE);
    // Destroyed here, since the fixture's TearDown knows only its own store.
    SRT_LifeCycle::srt_destroy(mw, mw_ci);
    const auto lines = cap.lines();
    // The failure is reported up the call chain, one line per level. The first three lines are
    // compared exactly.
    ASSERT_EQ(lines.size(), 4u) << cap.text();
    EXPECT_EQ(lines[0], " Compute_MW_Snow_SfcOptics(FAILURE) : Sensor data of WMO sensor id 345 hold 3 brightness "
                        "temperatures; channel 12 is needed");
    EXPECT_EQ(lines[1], " SRT_Compute_SfcOptics(FAILURE) : Error computing MW snow SfcOptics at channel index    1");
    EXPECT_EQ(lines[2], " SRT_Compute_RTSolution(FAILURE) : Error computing SfcOptics for mw channel 20");
}

// Surface optics computed by the model (no emissivity given) over water, the sun up:
// the surface-temperature and wind-speed Jacobians of every channel, the solar one
// with its glint, against central differences of the forward model. Needs the
// infrared water optics.
TEST_F(Drivers, ComputedWaterOpticsJacobiansMatchCentralDifferences)
{
    Case c = make_case(profile(24, 0.005), 0, 1);
    // No emissivity given, so the water surface optics are computed, including their wind-speed
    // dependence.
    c.Opt.reset();
    c.Sfc.Wind_Speed = 6.0;
    // A source zenith below 90° puts the sun up, which adds the glint term to the solar channel
    // (row 3, 2500 cm⁻¹).
    c.Geo.Source_Zenith_Angle = 40.0;
    c.Geo.Source_Azimuth_Angle = 180.0;
    const auto k = srt_driver::run_k_matrix(c);
    ASSERT_EQ(k.status, SUCCESS);
    const std::int32_t rows = c.n_Channels();
    const srt_driver::Field fields[] = {
        {"surface temperature", [](Case& x) -> double& { return x.Sfc.Water_Temperature; },
         [](const srt_driver::K_Result& r, std::int32_t ln) { return r.Sfc_K(ln, 1).Water_Temperature; }},
        {"wind speed", [](Case& x) -> double& { return x.Sfc.Wind_Speed; },
         [](const srt_driver::K_Result& r, std::int32_t ln) { return r.Sfc_K(ln, 1).Wind_Speed; }}};
    for (const auto& field : fields) {
        const auto d = srt_driver::central_difference(c, field, 0.01);
        ASSERT_EQ(d.size(), static_cast<std::size_t>(rows));
        for (std::int32_t ln = 1; ln <= rows; ++ln) {
            const double fd = d[static_cast<std::size_t>(ln - 1)];
            // The absolute 1e-7 added to the relative 1e-4 keeps rows whose wind-speed derivative
            // is near zero from failing on rounding.
            EXPECT_NEAR(field.jacobian(k, ln), fd, 1e-4 * std::fabs(fd) + 1e-7) << field.name << " row " << ln;
        }
    }
    // With the sun down the solar channel loses its glint term and the others keep
    // their emissivity term unchanged.
    c.Geo.Source_Zenith_Angle = 120.0;
    // A source zenith of 120° puts the sun below the horizon.
    const auto night = srt_driver::run_k_matrix(c);
    ASSERT_EQ(night.status, SUCCESS);
    // All rows except the last, the solar channel, must keep exactly the same wind-speed Jacobian.
    for (std::int32_t ln = 1; ln < rows; ++ln)
        EXPECT_EQ(night.Sfc_K(ln, 1).Wind_Speed, k.Sfc_K(ln, 1).Wind_Speed) << "row " << ln;
    // The solar channel's wind-speed Jacobian must differ from its night value by more than 10%,
    // the share of the glint term.
    EXPECT_GT(std::fabs(k.Sfc_K(rows, 1).Wind_Speed - night.Sfc_K(rows, 1).Wind_Speed),
              0.1 * std::fabs(night.Sfc_K(rows, 1).Wind_Speed));
}

TEST_F(Drivers, ProfileExtendedBeyondTheLayerLimitIsRefused)
{
    // 195 layers with a 50 hPa top. The drivers would add layers above, pushing the total past the
    // 200-layer limit.
    const SRT_Atmosphere atm = profile(195, 50.0);
    // Read from the library so the expected message carries the same count the drivers compute.
    const std::int32_t added = ::SRT_Atmosphere::extra_layers(atm);
    ASSERT_GT(195 + added, 200);
    const Case c = make_case(atm, 0, 1);
    // Both drivers must refuse with the same message text under their own routine names.
    for (const std::string routine : {"SRT_Forward", "SRT_K_Matrix"}) {
        srt_test::StdoutCapture cap;
        const std::int32_t status =
            routine == "SRT_Forward" ? srt_driver::run_forward(c).status : srt_driver::run_k_matrix(c).status;
        EXPECT_EQ(status, FAILURE);
        EXPECT_EQ(cap.lines().back(), " " + routine + "(FAILURE) : Added layers [" + std::to_string(added) +
                                          "] cause total [" + std::to_string(195 + added) +
                                          "] to exceed the maximum allowed [200] for profile #1");
    }
}

// The antenna correction through the drivers: the brightness temperature mixes in cold
// space and the platform by field of view; a field of view outside the tables is
// refused before any table is read.
TEST(DriversAntenna, CorrectionAndItsJacobianByFieldOfView)
{
    srt_driver::Coefficient_Files files;
    // A single-channel infrared sensor whose coefficient files carry antenna-correction data.
    files.odas("ac_ir", {800.0}, {0.03}, {1e-4}, {0.05}, 3);
    files.tables();
    SRT_CoeffStore::SRT_Coefficients Coeffs;
    SRT_ChannelInfo ci[1];
    const std::string ids[] = {"ac_ir"};
    {
        srt_test::StdoutCapture quiet;
        ASSERT_EQ(SRT_LifeCycle::srt_init(Coeffs, ids, ci, {.File_Path = files.path, .Quiet = 1}), SUCCESS);
    }
    SRT_Atmosphere atm = profile(20, 0.005);
    // Isothermal 260 K column and surface with emissivity 1, so without correction the brightness
    // temperature would be exactly 260 K.
    for (std::int32_t k = 1; k <= atm.n_Layers; ++k) atm.Temperature(k) = 260.0;
    Case c;
    c.Coeffs = &Coeffs;
    c.ChannelInfo = ci;
    c.Atm = atm;
    c.Sfc = srt_driver::water(260.0);
    c.Opt = srt_driver::emissivity(1, 1.0);
    c.Opt->Use_Antenna_Correction = true;
    c.Geo.iFOV = 1;
    // Field of view 1 of 3: A_space = 0.011, A_platform = 0.005.
    const double a_space = 0.011, a_platform = 0.005, a_earth = 1.0 - a_space - a_platform;
    const auto k = srt_driver::run_k_matrix(c);
    ASSERT_EQ(k.status, SUCCESS);
    // The earth and platform fractions see the 260 K scene and space sees 2.7253 K. That gives
    // 0.989·260 + 0.011·2.7253 ≈ 257.1700 K.
    EXPECT_NEAR(k.RT(1, 1).Brightness_Temperature, (a_earth + a_platform) * 260.0 + a_space * 2.7253, 1e-6);
    double sum = k.Sfc_K(1, 1).Water_Temperature;
    for (std::int32_t l = 1; l <= atm.n_Layers; ++l) sum += k.Atm_K(1, 1).Temperature(l);
    // The correction scales the temperature Jacobians. Their sum drops from 1 to a_earth +
    // a_platform = 0.989.
    EXPECT_NEAR(sum, a_earth + a_platform, 1e-6);

    // Field of view 4 lies outside the three-entry tables, so the forward driver refuses before
    // reading them.
    c.Geo.iFOV = 4;
    srt_test::StdoutCapture cap;
    EXPECT_EQ(srt_driver::run_forward(c).status, FAILURE);
    EXPECT_EQ(cap.lines().back(),
              " SRT_Forward(FAILURE) : Field of view 4 or channel 20 outside the antenna-correction tables of ac_ir "
              "for profile #1");
    // Releases this test's own store, which the fixture does not manage.
    SRT_LifeCycle::srt_destroy(Coeffs, ci);
}

}  // namespace

}  // namespace HESK_TEST_FILE
