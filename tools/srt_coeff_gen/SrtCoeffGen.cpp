/*
 * Turns the small recipe structs into populated coefficient records and writes them with the
 * library's binary writers. Each write_* function builds into a local record with its build_*
 * function, writes only when the build returns SUCCESS and returns the first status that is not
 * SUCCESS. The spectral, ODAS and ODPS builders check the recipe before allocating, while the
 * cloud and aerosol builders judge only whether creation left the record associated. Faults go
 * through Message_Handler with FAILURE. Records are filled through their 1-based accessors, with
 * at() reaching the 0-based recipe vectors, and the formula functions shared by the builders are
 * declared in the header so the same values can be recomputed elsewhere.
 */
#include "srt_coeff_gen/SrtCoeffGen.hpp"

#include <cmath>
#include <numbers>

#include "srt/AerosolCoeff_Binary_IO.hpp"
#include "srt/Binary_File_Utility.hpp"
#include "srt/CloudCoeff_Binary_IO.hpp"
#include "srt/EmisCoeff_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODAS_Binary_IO.hpp"
#include "srt/ODPS_Binary_IO.hpp"
#include "srt/SRT_Aerosol_Define.hpp"
#include "srt/SRT_IR_Water_SfcOptics.hpp"
#include "srt/SpcCoeff_Binary_IO.hpp"
#include "srt/Spectral_Units_Conversion.hpp"

namespace SrtCoeffGen {
namespace {
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
constexpr std::string_view kRoutine = "SrtCoeffGen";

// Reports the fault under kRoutine and returns FAILURE, so a builder can leave with a single
// return refuse(...).
std::int32_t refuse(const std::string& fault)
{
    Message_Handler::display_message(kRoutine, fault, FAILURE);
    return FAILURE;
}

// Converts a 1-based record index to a vector index. i must be at least 1, since at(0) converts -1
// to the largest size_t.
std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i - 1); }

// Henyey-Greenstein Legendre coefficient of order k.
double hg_coefficient(double g, std::int32_t k) { return (2.0 * k + 1.0) * std::pow(g, k); }

}  // namespace

// Both band terms are linear in nu. At nu = 1000 they give Band_C1 0.05 and Band_C2 0.999.
double band_c1(double nu) { return 5.0e-5 * nu; }
double band_c2(double nu) { return 1.0 - 1.0e-6 * nu; }

// T must be above 0. The value is the same as Planck_C1 / (exp(Planck_C2 / T) - 1) with the
// per-channel constants build_spccoeff stores.
double planck_radiance(double nu, double T)
{
    return kPlanckC1 * nu * nu * nu / (std::exp(kPlanckC2 * nu / T) - 1.0);
}

double cosmic_background_radiance(double nu)
{
    // Band-corrected temperature. At nu = 1000 it is 0.05 + 0.999 x 2.7253 ≈ 2.773 K, the exponent
    // is about 519 and the radiance is tiny. Near 2000 cm^-1 the exponent passes the double range,
    // exp gives infinity and the result is 0.
    const double t_eff = band_c1(nu) + band_c2(nu) * kCosmicBackgroundTemperature;
    return kPlanckC1 * nu * nu * nu / (std::exp(kPlanckC2 * nu / t_eff) - 1.0);
}

double solar_irradiance(double nu)
{
    // The ratio is about 4.65e-3, so the disc-to-distance factor r^2 is about 2.16e-5.
    const double r = kSunRadius / kAstronomicalUnit;
    return std::numbers::pi * planck_radiance(nu, kSunTemperature) * r * r;
}

double emissivity(double angle_deg, double wind_speed)
{
    const double deg = std::numbers::pi / 180.0;
    // Normalised so that q is 0 at nadir and 1 at 80 degrees. Angles past 80 give s above 1 and
    // lower the emissivity further. At 40 degrees, q ≈ 0.234 / 0.826 ≈ 0.283 and s ≈ 0.080, so
    // calm water gives 0.983 and 20 m/s takes off another 0.0008.
    const double q = (1.0 - std::cos(angle_deg * deg)) / (1.0 - std::cos(80.0 * deg));
    const double s = q * q;
    return 0.99 - 0.09 * s - 0.0005 * wind_speed * s;
}

double fresnel_emissivity(double angle_deg, double nu)
{
    // Only the angle is converted to radians. The wavenumber is passed unchanged.
    return 1.0 - SRT_IR_Water_SfcOptics::fresnel_reflectance(nu, angle_deg * std::numbers::pi / 180.0);
}

EmisRecipe fresnel_emis_recipe()
{
    namespace wo = SRT_IR_Water_SfcOptics;
    EmisRecipe r;
    r.Kind = EmisKind::Fresnel;
    // The defaults are cleared first so that the new grid replaces them. Wind_Speeds keeps its
    // default of 0 to 20 by 5.
    r.Angles.clear();
    // 18 angles, 0 to 85 by 5.
    for (int a = 0; a <= 85; a += 5) r.Angles.push_back(a);
    r.Frequencies.clear();
    for (std::int32_t k = 0; k < wo::N_REF_INDEX; ++k)
        r.Frequencies.push_back(wo::REF_INDEX_FIRST_WAVENUMBER + wo::REF_INDEX_STEP * k);
    return r;
}

std::int32_t build_spccoeff(const Recipe& R, SpcCoeff_Define::SpcCoeff& Sc)
{
    const auto n = static_cast<std::int32_t>(R.Channels.size());
    std::string fault;
    if (n < 1) fault = "the recipe has no channels";
    else if (R.Wavenumbers.size() != R.Channels.size()) fault = "one central wavenumber per channel is needed";
    else if (R.Sensor_Id.size() > static_cast<std::size_t>(SpcCoeff_Define::SENSOR_ID_LENGTH))
        fault = "the sensor id is longer than 20 characters";
    // Runs after the other checks and keeps only the first fault. !(nu > 0.0) also rejects NaN.
    // Nothing is allocated when any check fails.
    for (const double nu : R.Wavenumbers)
        if (fault.empty() && !(nu > 0.0)) fault = "central wavenumbers must be above 0";
    if (!fault.empty()) {
        Message_Handler::display_message(kRoutine, fault, FAILURE);
        return FAILURE;
    }
    // R.n_FOVs is passed to the allocation. The antenna block below is filled only when the
    // allocated record reports AC_Present.
    const std::int32_t st = SpcCoeff_Define::allocate_spccoeff(n, Sc, R.n_FOVs);
    if (st != SUCCESS) return st;
    Sc.Sensor_Id = R.Sensor_Id;
    Sc.WMO_Satellite_ID = R.WMO_Satellite_ID;
    Sc.WMO_Sensor_ID = R.WMO_Sensor_ID;
    Sc.Sensor_Type = R.Sensor_Type;
    for (std::int32_t l = 1; l <= n; ++l) {
        const double nu = R.Wavenumbers[static_cast<std::size_t>(l - 1)];
        Sc.Sensor_Channel(l) = R.Channels[static_cast<std::size_t>(l - 1)];
        Sc.Polarization(l) = SpcCoeff_Define::UNPOLARIZED;
        Sc.Channel_Flag(l) = 0;
        // The comparison is strict, so exactly 2000 cm^-1 is not flagged.
        if (nu > kSolarBitWavenumber) SpcCoeff_Define::setflag_scalar(Sc.Channel_Flag(l), SpcCoeff_Define::SOLAR_FLAG);
        Sc.Frequency(l) = Spectral_Units_Conversion::inverse_cm_to_ghz(nu);
        Sc.Wavenumber(l) = nu;
        // Storing C1 nu^3 and C2 nu here makes the record's Planck constants match planck_radiance
        // for the same channel.
        Sc.Planck_C1(l) = kPlanckC1 * nu * nu * nu;
        Sc.Planck_C2(l) = kPlanckC2 * nu;
        Sc.Band_C1(l) = band_c1(nu);
        Sc.Band_C2(l) = band_c2(nu);
        Sc.Cosmic_Background_Radiance(l) = cosmic_background_radiance(nu);
        Sc.Solar_Irradiance(l) = solar_irradiance(nu);
    }
    if (Sc.AC_Present) {
        auto& ac = Sc.AC;
        ac.Sensor_Id = Sc.Sensor_Id;
        ac.WMO_Satellite_Id = Sc.WMO_Satellite_ID;
        ac.WMO_Sensor_Id = Sc.WMO_Sensor_ID;
        for (std::int32_t l = 1; l <= n; ++l) {
            ac.Sensor_Channel(l) = Sc.Sensor_Channel(l);
            for (std::int32_t i = 1; i <= ac.n_FOVs; ++i) {
                const double edge =
                    ac.n_FOVs > 1 ? std::fabs(2.0 * (i - 1) / static_cast<double>(ac.n_FOVs - 1) - 1.0) : 0.0;
                ac.A_space(i, l) = 0.01 + 0.001 * edge;
                ac.A_platform(i, l) = 0.005;
                ac.A_earth(i, l) = 1.0 - ac.A_space(i, l) - ac.A_platform(i, l);
            }
        }
    }
    return SUCCESS;
}

std::int32_t build_emiscoeff(const EmisRecipe& R, EmisCoeff_Define::EmisCoeff& E)
{
    const auto na = static_cast<std::int32_t>(R.Angles.size());
    const auto nf = static_cast<std::int32_t>(R.Frequencies.size());
    const auto nw = static_cast<std::int32_t>(R.Wind_Speeds.size());
    // There is no recipe check here. An empty grid is left to the allocation's status.
    const std::int32_t st = EmisCoeff_Define::allocate_emiscoeff(na, nf, nw, E);
    if (st != SUCCESS) return st;
    // The grids are copied into E first because the table values below read the angles,
    // frequencies and wind speeds back from E.
    for (std::int32_t i = 1; i <= na; ++i) E.Angle(i) = R.Angles[static_cast<std::size_t>(i - 1)];
    for (std::int32_t j = 1; j <= nf; ++j) E.Frequency(j) = R.Frequencies[static_cast<std::size_t>(j - 1)];
    for (std::int32_t k = 1; k <= nw; ++k) E.Wind_Speed(k) = R.Wind_Speeds[static_cast<std::size_t>(k - 1)];
    for (std::int32_t k = 1; k <= nw; ++k)
        for (std::int32_t j = 1; j <= nf; ++j)
            for (std::int32_t i = 1; i <= na; ++i)
                E.Emissivity(i, j, k) = R.Kind == EmisKind::Fresnel ? fresnel_emissivity(E.Angle(i), E.Frequency(j))
                                                                    : emissivity(E.Angle(i), E.Wind_Speed(k));
    return SUCCESS;
}

double odps_level_pressure(std::int32_t k)
{
    // P(0) = 0.1 hPa and P(kOdpsLayers) = 1100 hPa, evenly spaced in log pressure. At the midpoint
    // k = 10 the level is about 10.5 hPa.
    return 0.1 * std::pow(11000.0, static_cast<double>(k) / kOdpsLayers);
}

double odps_layer_pressure(std::int32_t k)
{
    // k must be at least 1. The result is the log-mean of the bounding levels, so the bottom layer
    // between about 689.8 and 1100 hPa gets about 879 hPa.
    const double lo = odps_level_pressure(k - 1), hi = odps_level_pressure(k);
    return (hi - lo) / std::log(hi / lo);
}

// Temperature is 200 K at the top and 288 K at 1100 hPa. Ozone peaks at p = 10 with 8.05 ppmv.
double odps_ref_temperature(double p) { return 200.0 + 88.0 * std::sqrt(p / 1100.0); }
double odps_ref_water_vapour(double p) { return 0.003 + 10.0 * std::pow(p / 1100.0, 3); }
double odps_ref_ozone(double p) { return 0.05 + 8.0 * (p / 10.0) * std::exp(1.0 - p / 10.0); }

std::int32_t build_odas(const OdasRecipe& R, ODAS_Define::ODAS& O)
{
    const auto n = static_cast<std::int32_t>(R.Channels.size());
    if (n < 1) return refuse("the recipe has no channels");
    if (R.Kappa_Wet.size() != R.Channels.size() || R.Kappa_Dry.size() != R.Channels.size() ||
        R.Kappa_Ozone.size() != R.Channels.size())
        return refuse("one kappa per channel and absorber is needed");
    if (R.Sensor_Id.size() > static_cast<std::size_t>(ODAS_Define::SENSOR_ID_LENGTH))
        return refuse("the sensor id is longer than 20 characters");
    // !(v > 0.0) also rejects NaN. Every kappa must pass because its logarithm is stored below.
    for (const auto* k : {&R.Kappa_Wet, &R.Kappa_Dry, &R.Kappa_Ozone})
        for (const double v : *k)
            if (!(v > 0.0)) return refuse("every kappa must be above 0");
    // The last argument gives C exactly 3n entries, one per channel and absorber, matching the
    // Pos_Index values set below.
    const std::int32_t st = ODAS_Define::allocate_odas(1, 3, n, 3, 3 * n, O);
    if (st != SUCCESS) return st;
    O.Sensor_Id = R.Sensor_Id;
    O.WMO_Satellite_ID = R.WMO_Satellite_ID;
    O.WMO_Sensor_ID = R.WMO_Sensor_ID;
    O.Sensor_Type = R.Sensor_Type;
    for (std::int32_t j = 1; j <= 3; ++j) {
        O.Absorber_ID(j) = j;
        O.Max_Order(j) = 1;
        // All three absorbers get the same three Alpha constants.
        for (std::int32_t i = 1; i <= 3; ++i) O.Alpha(i, j) = kOdasAlpha[at(i)];
    }
    for (std::int32_t l = 1; l <= n; ++l) {
        O.Sensor_Channel(l) = R.Channels[at(l)];
        const double kappa[3] = {R.Kappa_Wet[at(l)], R.Kappa_Dry[at(l)], R.Kappa_Ozone[at(l)]};
        for (std::int32_t j = 1; j <= 3; ++j) {
            O.Order(j, l) = 0;
            O.Pre_Index(0, j, l) = 0;
            O.Pos_Index(j, l) = 3 * (l - 1) + j;
            // Example: channel 2, ozone (j = 3) lands at Pos_Index 3 x 1 + 3 = 6 and C(6) = ln
            // Kappa_Ozone[1].
            O.C(3 * (l - 1) + j) = std::log(kappa[at(j)]);
        }
    }
    return SUCCESS;
}

std::int32_t build_odps(const OdpsRecipe& R, ODPS_Define::ODPS& O)
{
    const auto n = static_cast<std::int32_t>(R.Channels.size());
    if (n < 1) return refuse("the recipe has no channels");
    if (R.A.size() != R.Channels.size() || R.B.size() != R.Channels.size())
        return refuse("one coefficient scale of each kind per channel is needed");
    if (R.Sensor_Id.size() > static_cast<std::size_t>(ODPS_Define::SENSOR_ID_LENGTH))
        return refuse("the sensor id is longer than 20 characters");
    constexpr std::int32_t nL = kOdpsLayers;
    constexpr std::int32_t component_id[5] = {20, 101, 15, 114, 121};
    constexpr std::int32_t absorber_id[3] = {1, 3, 2};
    // The record is cleared before allocation, which the other builders do not do.
    ODPS_Define::clear_odps(O);
    // 2 x 20 = 40 coefficients per channel: 20 for component 1, then 20 for component 2.
    const std::int32_t st = ODPS_Define::allocate_odps(nL, 5, 3, n, 2 * nL * n, O);
    if (st != SUCCESS) return st;
    O.Group_Index = kOdpsGroup;
    O.Sensor_Id = R.Sensor_Id;
    O.WMO_Satellite_ID = R.WMO_Satellite_ID;
    O.WMO_Sensor_ID = R.WMO_Sensor_ID;
    O.Sensor_Type = R.Sensor_Type;
    for (std::int32_t j = 1; j <= 5; ++j) O.Component_ID(j) = component_id[at(j)];
    for (std::int32_t j = 1; j <= 3; ++j) O.Absorber_ID(j) = absorber_id[at(j)];
    for (std::int32_t k = 0; k <= nL; ++k) O.Ref_Level_Pressure(k) = odps_level_pressure(k);
    for (std::int32_t k = 1; k <= nL; ++k) {
        const double p = odps_layer_pressure(k);
        O.Ref_Pressure(k) = p;
        O.Ref_Temperature(k) = odps_ref_temperature(p);
        // ref is in the order of absorber_id, so the j-th absorber gets the j-th reference
        // profile.
        const double ref[3] = {odps_ref_water_vapour(p), odps_ref_ozone(p), kOdpsRefCO2};
        for (std::int32_t j = 1; j <= 3; ++j) {
            O.Ref_Absorber(k, j) = ref[at(j)];
            O.Min_Absorber(k, j) = 0.0;
            // A limit of 1000 times the reference leaves any realistic profile unclamped.
            O.Max_Absorber(k, j) = 1000.0 * ref[at(j)];
        }
    }
    for (std::int32_t l = 1; l <= n; ++l) {
        O.Sensor_Channel(l) = R.Channels[at(l)];
        // For channel 2, Pos_Index(1,2) = 41 and Pos_Index(2,2) = 61, so C(41..60) holds a_k and
        // C(61..80) holds b_k.
        const std::int32_t first = 1 + 2 * nL * (l - 1);
        O.n_Predictors(1, l) = 1;
        O.Pos_Index(1, l) = first;
        O.n_Predictors(2, l) = 1;
        O.Pos_Index(2, l) = first + nL;
        for (std::int32_t k = 1; k <= nL; ++k) {
            // The dp values add up to (1100 - 0.1) / 1100 ≈ 0.9999, so a channel's a_k sum to just
            // under A[l]. They are narrowed to float when stored.
            const double dp = (odps_level_pressure(k) - odps_level_pressure(k - 1)) / 1100.0;
            O.C(first + k - 1) = static_cast<float>(R.A[at(l)] * dp);
            O.C(first + nL + k - 1) = static_cast<float>(R.B[at(l)] * dp);
        }
    }
    return SUCCESS;
}

std::int32_t build_cloudcoeff(const CloudRecipe& R, CloudCoeff_Define::CloudCoeff& C)
{
    const auto nmf = static_cast<std::int32_t>(R.Frequency_MW.size());
    const auto nif = static_cast<std::int32_t>(R.Frequency_IR.size());
    const auto nmr = static_cast<std::int32_t>(R.Reff_MW.size());
    const auto nir = static_cast<std::int32_t>(R.Reff_IR.size());
    const auto nt = static_cast<std::int32_t>(R.Temperature.size());
    const auto nd = static_cast<std::int32_t>(R.Density.size());
    const std::int32_t nl = R.n_Legendre_Terms;
    CloudCoeff_Define::cloudcoeff_create(C, nmf, nmr, nif, nir, nt, nd, nl, R.n_Phase_Elements);
    // The result of creation is judged only by whether C is associated afterwards.
    if (!CloudCoeff_Define::cloudcoeff_associated(C)) return refuse("the cloud recipe has an empty grid");
    for (std::int32_t i = 1; i <= nmf; ++i) C.Frequency_MW(i) = R.Frequency_MW[at(i)];
    for (std::int32_t i = 1; i <= nif; ++i) C.Frequency_IR(i) = R.Frequency_IR[at(i)];
    for (std::int32_t i = 1; i <= nmr; ++i) C.Reff_MW(i) = R.Reff_MW[at(i)];
    for (std::int32_t i = 1; i <= nir; ++i) C.Reff_IR(i) = R.Reff_IR[at(i)];
    for (std::int32_t i = 1; i <= nt; ++i) C.Temperature(i) = R.Temperature[at(i)];
    for (std::int32_t i = 1; i <= nd; ++i) C.Density(i) = R.Density[at(i)];
    // 0.425 at r = 5 and about 0.81 at r = 100.
    auto asym = [](double r) { return 0.85 * r / (r + 5.0); };
    for (std::int32_t i = 1; i <= nmf; ++i) {
        const double f = C.Frequency_MW(i);
        for (std::int32_t j = 1; j <= nmr; ++j) {
            const double r = C.Reff_MW(j), g = asym(r);
            for (std::int32_t t = 1; t <= nt; ++t) {
                // Example: f = 89 GHz and T = 253 K give 0.089 x 1.2015 ≈ 0.107.
                C.ke_L_MW(i, j, t) = 1.0e-3 * f * (1.0 + (273.15 - C.Temperature(t)) / 100.0);
                C.w_L_MW(i, j, t) = 0.1 * r / (r + 50.0);
                C.g_L_MW(i, j, t) = g;
                // Legendre orders run 0 to nl inclusive. Only phase element 1 is written.
                for (std::int32_t k = 0; k <= nl; ++k) C.pcoeff_L_MW(i, j, t, k, 1) = hg_coefficient(g, k);
            }
            // Solid classes use the index d (1 to nd), not the Density value, so ke_S_MW and
            // w_S_MW grow linearly with the class number.
            for (std::int32_t d = 1; d <= nd; ++d) {
                C.ke_S_MW(i, j, d) = 1.0e-4 * f * d;
                C.w_S_MW(i, j, d) = 0.3 * d * r / (r + 50.0);
                C.g_S_MW(i, j, d) = g;
                for (std::int32_t k = 0; k <= nl; ++k) C.pcoeff_S_MW(i, j, d, k, 1) = hg_coefficient(g, k);
            }
        }
    }
    for (std::int32_t i = 1; i <= nif; ++i)
        for (std::int32_t j = 1; j <= nir; ++j) {
            const double r = C.Reff_IR(j), g = asym(r);
            // The infrared loop starts at d = 0, the liquid column. For example, r = 10 there
            // gives w_IR = 0.5 + 0.05 = 0.55.
            for (std::int32_t d = 0; d <= nd; ++d) {
                C.ke_IR(i, j, d) = 0.1 * (1.0 + 0.5 * d) * std::sqrt(10.0 / r);
                C.w_IR(i, j, d) = 0.5 + 0.1 * d + 0.1 * r / (r + 10.0);
                C.g_IR(i, j, d) = g;
                for (std::int32_t k = 0; k <= nl; ++k) C.pcoeff_IR(i, j, d, k) = hg_coefficient(g, k);
            }
        }
    return SUCCESS;
}

std::int32_t build_aerosolcoeff(const AerosolRecipe& R, AerosolCoeff_Define::AerosolCoeff& A)
{
    const auto nw = static_cast<std::int32_t>(R.Wavelength.size());
    const auto nr = static_cast<std::int32_t>(R.Radius_Factors.size());
    const auto nrh = static_cast<std::int32_t>(R.RH.size());
    const std::int32_t nt = R.n_Types, nl = R.n_Legendre_Terms;
    AerosolCoeff_Define::aerosolcoeff_create(A, nw, nr, nt, nrh, nl, R.n_Phase_Elements);
    if (!AerosolCoeff_Define::aerosolcoeff_associated(A)) return refuse("the aerosol recipe has an empty grid");
    A.Data_Source = "Synthetic table of srt_coeff_gen; illustrative values only";
    for (std::int32_t i = 1; i <= nw; ++i) A.Wavelength(i) = R.Wavelength[at(i)];
    for (std::int32_t i = 1; i <= nrh; ++i) A.RH(i) = R.RH[at(i)];
    for (std::int32_t t = 1; t <= nt; ++t) {
        A.Type(t) = t;
        const auto& names = SRT_Aerosol_Define::aerosol_type_name;
        // Names are looked up with t itself as the index. A t past the end of the table gets an
        // empty name.
        const std::string_view nm = t < static_cast<std::int32_t>(names.size()) ? names[static_cast<std::size_t>(t)] : "";
        // Trailing spaces are trimmed. An all-blank or empty name makes find_last_not_of return
        // npos, npos + 1 wraps to 0 and the name becomes empty.
        A.Type_Name(t) = std::string(nm.substr(0, nm.find_last_not_of(' ') + 1));
        // Example: type 2 with factor 4 gives a radius of 0.8.
        for (std::int32_t j = 1; j <= nr; ++j) A.Reff(j, t) = 0.1 * t * R.Radius_Factors[at(j)];
    }
    constexpr double two_pi = 2.0 * std::numbers::pi;
    for (std::int32_t t = 1; t <= nt; ++t)
        for (std::int32_t j = 1; j <= nr; ++j)
            for (std::int32_t i = 1; i <= nw; ++i) {
                // Example: radius 0.8 at wavelength 5 gives x ≈ 1.005, ke ≈ 1.005 and g ≈ 0.351. w
                // falls from 0.85 for type 1 to 0.5 for type 8.
                const double x = two_pi * A.Reff(j, t) / A.Wavelength(i);
                const double g = 0.7 * x / (1.0 + x);
                A.ke(i, j, t) = 2.0 * x * x / (1.0 + x * x);
                A.w(i, j, t) = 0.9 - 0.05 * t;
                A.g(i, j, t) = g;
                for (std::int32_t k = 0; k <= nl; ++k) A.pcoeff(i, j, t, k, 1) = hg_coefficient(g, k);
            }
    // Runs last, after every table value is set.
    AerosolCoeff_Define::aerosolcoeff_frequency(A);
    return SUCCESS;
}

std::int32_t write_spccoeff(const Recipe& R, const std::string& Path)
{
    SpcCoeff_Define::SpcCoeff sc;
    // A failed build skips the write and returns the build's status, but the record is destroyed
    // either way.
    std::int32_t st = build_spccoeff(R, sc);
    if (st == SUCCESS) {
        Binary_File_Utility::IO_Options opt;
        opt.Quiet = 1;
        st = SpcCoeff_Binary_IO::write_spccoeff_binary(Path, sc, opt);
    }
    SpcCoeff_Define::destroy_spccoeff(sc);
    return st;
}

std::int32_t write_emiscoeff(const EmisRecipe& R, const std::string& Path)
{
    EmisCoeff_Define::EmisCoeff e;
    std::int32_t st = build_emiscoeff(R, e);
    if (st == SUCCESS) {
        Binary_File_Utility::IO_Options opt;
        opt.Quiet = 1;
        st = EmisCoeff_Binary_IO::write_emiscoeff_binary(Path, e, opt);
    }
    EmisCoeff_Define::destroy_emiscoeff(e);
    return st;
}

}  // namespace SrtCoeffGen

namespace SrtCoeffGen {

std::int32_t write_odas(const OdasRecipe& R, const std::string& Path)
{
    ODAS_Define::ODAS o;
    std::int32_t st = build_odas(R, o);
    // Same quiet option as write_spccoeff, written inline. The record is destroyed whether or not
    // the build or the write succeeds.
    if (st == SUCCESS) st = ODAS_Binary_IO::write_odas_binary(Path, o, {.Quiet = 1});
    ODAS_Define::destroy_odas(o);
    return st;
}

std::int32_t write_odps(const OdpsRecipe& R, const std::string& Path)
{
    ODPS_Define::ODPS o;
    std::int32_t st = build_odps(R, o);
    if (st == SUCCESS) st = ODPS_Binary_IO::write_odps_binary(Path, o, {.Quiet = 1});
    ODPS_Define::destroy_odps(o);
    return st;
}

std::int32_t write_cloudcoeff(const CloudRecipe& R, const std::string& Path)
{
    CloudCoeff_Define::CloudCoeff c;
    std::int32_t st = build_cloudcoeff(R, c);
    // The writer's status replaces the build status only when the build succeeded.
    if (st == SUCCESS) st = CloudCoeff_Binary_IO::cloudcoeff_binary_writefile(Path, c, true);
    return st;
}

std::int32_t write_aerosolcoeff(const AerosolRecipe& R, const std::string& Path)
{
    AerosolCoeff_Define::AerosolCoeff a;
    std::int32_t st = build_aerosolcoeff(R, a);
    if (st == SUCCESS) st = AerosolCoeff_Binary_IO::aerosolcoeff_binary_writefile(Path, a, true);
    return st;
}

}  // namespace SrtCoeffGen
