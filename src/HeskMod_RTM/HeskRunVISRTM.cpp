/*
 * Reads a visible-channel coefficient file into VisRtmCoef and computes top-of-atmosphere
 * reflectances and their derivatives for the channels of a model slot. initialize_visrtm must come
 * first: it resets the coefficients, builds the file path from the satellite name and two-digit
 * number, checks the header and hands each later line's first word to read_section as a section
 * name. run_visrtm then takes the pixel's geometry and observations, calls visrtm_calc_r (which
 * uses sea_surface for the sea glint and whitecaps), and writes reflectances into slot.BT and
 * derivative rows into slot.TL, one row per covariance state value. free_visrtm releases the
 * channel coefficients.
 */
#include "HeskMod_RTM/HeskRunVISRTM.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_SystemTools/HeskSystemTools.hpp"
#include "common/HeskFreeFormat.hpp"

namespace HeskRunVISRTM {

namespace {

using hesk::freefmt::Status;
using HeskErrorHandler::hesk_critical;

constexpr char kInitRoutine[] = "Initialize_VISRTM";
constexpr char kRunRoutine[] = "Run_VISRTM";
constexpr char kModule[] = "HeskMod_RTM/HeskRunVISRTM";

// Constants of the model as the single-precision values it was built with.
constexpr double kDegToRad = 0.01745329238474369;
// The facet angle in sea_surface uses this factor and the scattering angle in visrtm_calc_r uses
// the next one; they differ in the last digits.
constexpr double kRadToDegFacet = 57.2957763671875;
constexpr double kRadToDegScatter = 57.29577791868204;
constexpr double kPi = 3.1415927410125732;
constexpr double kInvPi = 0.31830987732601135;
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kFourPi = 12.566370964050293;
// Slope variance s = kSlopeBase + kSlopePerWind * wind; at the default 8.5 m/s that is 0.0015 +
// 0.02225 = about 0.0238.
constexpr double kSlopeBase = 0.0015;
constexpr double kSlopePerWind = 0.0026176816;
// Whitecap fraction = kWhitecapScale * u^kWhitecapPower * exp(kWhitecapExp); kWhitecapPowerOverPi
// is 2.55/pi, the factor of its wind derivative divided by pi.
constexpr double kWhitecapScale = 1.9499999325489625e-05;
constexpr double kWhitecapPower = 2.549999952316284;
constexpr double kWhitecapExp = 0.08609999716281891;
constexpr double kWhitecapPowerOverPi = 0.8116901720031312;
// Cosines at or below 0.01 are raised to 0.01, so 1/mu stays at most 100 and the summed air mass
// is then capped at 12.
constexpr double kMinCosine = 0.01;
constexpr double kMaxAirMass = 12.0;

// Only trailing spaces are removed; tabs stay.
std::string trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The first run of characters that are not spaces or tabs, or an empty string for a blank line;
// used as the section name.
std::string first_word(const std::string& line)
{
    const std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    const std::size_t j = line.find_first_of(" \t", i);
    return line.substr(i, j == std::string::npos ? std::string::npos : j - i);
}

// Reads and discards one line; false at end of file or a read error.
bool text_line(hesk::freefmt::Reader& in)
{
    std::string line;
    return in.read_line(line) == Status::Ok;
}

// A span over every element of a fixed list, sized from its v member rather than from a count.
template <typename L>
auto all(L& l)
{
    return std::span(l.data(), l.v.size());
}

// The sections after the three header lines. False at a read error.
bool read_section(hesk::freefmt::Reader& in, const std::string& name, const std::string& path, VisRtmCoef& coef)
{
    // Per-channel sections size their loops from the CHANNELS section; before it n is 0 and they
    // read nothing per channel.
    const std::int32_t n = coef.Coef.allocated() ? static_cast<std::int32_t>(coef.Coef.size(1)) : 0;
    if (name == "CHANNELS") {
        std::int32_t count = 0;
        if (in.read({&count}) != Status::Ok) return false;
        hesk_critical(count < 1 || count > HeskGlobals::Hesk_Max_Chans,
                      "VISRTM channel count " + std::to_string(count) + " outside 1 to 30 in " + path, kInitRoutine,
                      kModule);
        // The old table is dropped first, so a second CHANNELS section replaces the first.
        coef.Coef = {};
        hesk_critical(!hesk::try_allocate(coef.Coef, count), "Unable to allocate space for VISRTM coefficients",
                      kInitRoutine, kModule);
        // One text line between the count and the per-channel values is skipped.
        if (!text_line(in)) return false;
        for (std::int32_t i = 1; i <= count; ++i)
            if (in.read({all(coef.Coef(i).Chan_Values)}) != Status::Ok) return false;
    } else if (name == "GAS_TRANS_COEF") {
        for (std::int32_t i = 1; i <= n; ++i) {
            auto& g = coef.Coef(i).Gas;
            // Each channel's gas block has its own text line before it and fills the whole of g.v.
            if (!text_line(in) || in.read({std::span<float>(g.v)}) != Status::Ok) return false;
        }
    } else if (name == "COX_MUNK_COEF") {
        for (std::int32_t i = 1; i <= n; ++i)
            if (!text_line(in) || in.read({all(coef.Coef(i).Fresnel)}) != Status::Ok) return false;
    } else if (name == "RAYLEIGH_COEF") {
        for (std::int32_t i = 1; i <= n; ++i)
            if (in.read({&coef.Coef(i).Tau_Rayleigh}) != Status::Ok) return false;
    } else if (name == "WATER_OPTICAL_COEF") {
        // A single text line precedes all channels' water values, and only when there are
        // channels.
        if (n > 0 && !text_line(in)) return false;
        for (std::int32_t i = 1; i <= n; ++i)
            if (in.read({all(coef.Coef(i).Water)}) != Status::Ok) return false;
    } else if (name == "AEROSOL_COEF") {
        // With no channels the section's lines are left unread, including the phase angles.
        if (n == 0) return true;
        for (std::int32_t i = 1; i <= n; ++i)
            if (in.read({all(coef.Coef(i).Aerosol)}) != Status::Ok) return false;
        if (!text_line(in) || in.read({all(coef.Phase_Angles)}) != Status::Ok) return false;
        // Strictly ascending angles are required because visrtm_calc_r brackets the scattering
        // angle by a forward search and divides by the node spacing; the negated comparison also
        // rejects NaN.
        for (int k = 2; k <= kPhaseNodes; ++k)
            hesk_critical(!(coef.Phase_Angles(k) > coef.Phase_Angles(k - 1)),
                          "VISRTM phase angles not ascending in " + path, kInitRoutine, kModule);
        for (std::int32_t i = 1; i <= n; ++i)
            if (!text_line(in) || in.read({all(coef.Coef(i).Phase)}) != Status::Ok) return false;
    }
    // An unknown section name reads nothing, so its lines are taken as candidate section names by
    // the loop in initialize_visrtm.
    return true;
}

// Surface reflectance of the sea and its wind derivative for one channel.
void sea_surface(const VisChannelCoef& ch, const VisGeometry& g, const VisCosines& k, double sin_v, double sin_s,
                 double cos_phi, double& rho_s, double& drho_du)
{
    const double mu = k.mu, mu0 = k.mu0, c = k.c;
    const double u = g.wind;
    const double sum = mu + mu0;
    // tan2 is the squared tangent of the facet tilt needed for specular reflection, built from the
    // view and sun sines and the relative azimuth.
    const double tan2 = (2.0 * cos_phi * sin_v * sin_s + sin_v * sin_v + sin_s * sin_s) / (sum * sum);
    const double s = kSlopeBase + kSlopePerWind * u;
    // p is the isotropic Gaussian slope density with variance s.
    const double p = std::exp(-tan2 / (2.0 * s)) / (kTwoPi * s);

    // Facet incidence angle; past 89 degrees the table's last value holds.
    const double omega = std::acos(std::sqrt(std::clamp((1.0 + c) / 2.0, 0.0, 1.0))) * kRadToDegFacet;
    double r;
    if (!(omega < 89.0)) {
        r = ch.Fresnel(kFresnelNodes);
    } else {
        // Fresnel(1) is the 0 degree node, one node per degree: omega 30.4 gives i 30, f 0.4, r =
        // 0.6*Fresnel(31) + 0.4*Fresnel(32).
        const int i = static_cast<int>(omega);
        const double f = omega - i;
        r = (1.0 - f) * ch.Fresnel(i + 1) + f * ch.Fresnel(i + 2);
    }
    const double rho_g = (1.0 + c) * (1.0 + c) * p * r / (sum * sum * sum * sum * mu);

    // Whitecaps: none without wind.
    const double wc = u > 0.0 ? kWhitecapScale * std::pow(u, kWhitecapPower) * std::exp(kWhitecapExp) : 0.0;
    // Water(4) is the whitecap albedo of the channel.
    const double awc = ch.Water(4);
    // gw is d(ln p)/du, the derivative of -tan2/(2s) - ln s with respect to s, (tan2/(2s) - 1)/s,
    // times ds/du.
    const double gw = (tan2 / (2.0 * s) - 1.0) * kSlopePerWind / s;
    if (g.whitecaps == 0) {
        rho_s = rho_g;
        drho_du = gw * rho_g;
    } else {
        rho_s = (1.0 - wc) * rho_g + wc * awc / kPi;
        // The derivative of (1 - wc)*rho_g + wc*awc/pi, using dwc/du = 2.55*wc/u; at zero wind wc
        // is 0 and only the glint term remains.
        drho_du = u > 0.0 ? ((-2.55 / u - gw) * wc + gw) * rho_g + wc * awc * kWhitecapPowerOverPi / u : gw * rho_g;
    }
}

struct ViewTrig {
    VisCosines cos;
    double sin_v = 0.0, sin_s = 0.0, cos_phi = 1.0;
    double air_mass = 2.0;
};

// Air mass is 1/mu + 1/mu0 after clamping, at most 12: 60 degree view and sun angles give 2 + 2 =
// 4. The sines use the unclamped angles.
ViewTrig view_trig(const VisGeometry& g)
{
    ViewTrig t;
    const double th = g.satza * kDegToRad, th0 = g.solza * kDegToRad, phi = g.relaz * kDegToRad;
    t.cos.mu = std::cos(th);
    t.cos.mu0 = std::cos(th0);
    if (t.cos.mu <= kMinCosine) t.cos.mu = kMinCosine;
    if (t.cos.mu0 <= kMinCosine) t.cos.mu0 = kMinCosine;
    t.air_mass = std::min(1.0 / t.cos.mu + 1.0 / t.cos.mu0, kMaxAirMass);
    t.sin_v = std::sin(th);
    t.sin_s = std::sin(th0);
    t.cos_phi = std::cos(phi);
    // c is the cosine of the angle between the view and sun directions; visrtm_calc_r turns it
    // into the scattering angle 180 - acos(c).
    t.cos.c = t.cos.mu * t.cos.mu0 + t.sin_v * t.sin_s * t.cos_phi;
    return t;
}

}  // namespace

void initialize_visrtm(VisRtmCoef& coef, const HeskGlobals::SatelliteInfo& sat, std::string_view directory)
{
    coef = VisRtmCoef{};
    char number[16];
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(sat.Number));
    // A directory "dat/  ", name "SAT" and number 2 give "dat/VRTM_SAT02.DAT".
    const std::string path = trim_right(directory) + "VRTM_" + trim_right(sat.Name) + number + ".DAT";
    hesk_critical(!HeskSystemTools::file_exists(path), "Coefficient file does not exist " + path, kInitRoutine, kModule);
    HeskErrorHandler::hesk_log(2, "Reading VisRTM coefficient file: " + path);
    coef.Path = path;
    hesk::freefmt::Reader in(path);
    hesk_critical(!in.is_open(),
                  in.refused_kind().empty() ? "Coefficient file does not exist " + path
                                            : "Cannot open coefficient file " + path + in.refusal(),
                  kInitRoutine, kModule);

    std::string line;
    // The first line must read IDENTIFICATION; the next two, instrument and date, are only logged.
    const bool first = in.read_line(line) == Status::Ok;
    hesk_critical(!first || trim_right(line) != "IDENTIFICATION", "File not in coefficient format " + path,
                  kInitRoutine, kModule);
    std::string instrument, date;
    in.read_line(instrument);
    in.read_line(date);
    HeskErrorHandler::hesk_log(2, " Instrument: " + instrument);
    HeskErrorHandler::hesk_log(2, " Coeff Date: " + date);

    // A read error inside a section ends the reading with the sections read so far kept.
    while (in.read_line(line) == Status::Ok)
        if (!read_section(in, first_word(line), path, coef)) break;
}

void cox_munk_reflectance(const VisRtmCoef& coef, std::int32_t n, std::span<double> reflectance,
                          std::span<double> wind_derivative, const VisGeometry& geometry, const VisCosines& cosines)
{
    const double th = geometry.satza * kDegToRad, th0 = geometry.solza * kDegToRad;
    const std::int32_t count = coef.Coef.allocated() ? static_cast<std::int32_t>(coef.Coef.size(1)) : 0;
    // Channels 1 to n in file order, with n cut to the file's channel count and both output
    // lengths.
    n = std::min({n, count, static_cast<std::int32_t>(reflectance.size()),
                  static_cast<std::int32_t>(wind_derivative.size())});
    for (std::int32_t i = 1; i <= n; ++i)
        sea_surface(coef.Coef(i), geometry, cosines, std::sin(th), std::sin(th0), std::cos(geometry.relaz * kDegToRad),
                    reflectance[static_cast<std::size_t>(i - 1)], wind_derivative[static_cast<std::size_t>(i - 1)]);
}

void visrtm_calc_r(const VisRtmCoef& coef, std::span<const std::int32_t> channels, const VisGeometry& geometry,
                   std::span<double> reflectance, std::optional<std::span<double>> derivatives,
                   std::optional<std::span<double>> albedo)
{
    const ViewTrig t = view_trig(geometry);
    const double mu = t.cos.mu, mu0 = t.cos.mu0, c = t.cos.c, m = t.air_mass;

    // Gas coefficients at the air mass.
    const int j = std::min(static_cast<int>(m), kGasNodes - 1);
    const double h = m - j;

    // Scattering angle and its bracket in the phase table; at or past the last angle
    // the last value holds.
    const double theta = 180.0 - std::acos(std::clamp(c, -1.0, 1.0)) * kRadToDegScatter;
    const auto& ang = coef.Phase_Angles;
    int k = 1;
    while (k < kPhaseNodes && ang(k + 1) <= theta) ++k;
    const double frac = k < kPhaseNodes ? (theta - ang(k)) / (ang(k + 1) - ang(k)) : 0.0;

    const double view = kFourPi * (mu + mu0);
    for (std::size_t n = 0; n < channels.size() && n < reflectance.size(); ++n) {
        const VisChannelCoef& ch = coef.Coef(channels[n]);
        double rho_s, drho_du = 0.0;
        // Given albedo values replace the sea surface: the albedo divided by pi is the surface
        // reflectance and its wind derivative is 0; the same array is overwritten with the surface
        // transmission factor further down.
        if (albedo) {
            rho_s = (*albedo)[n] * kInvPi;
        } else {
            sea_surface(ch, geometry, t.cos, t.sin_v, t.sin_s, t.cos_phi, rho_s, drho_du);
        }
        double a[3];
        for (int q = 1; q <= 3; ++q) a[q - 1] = (1.0 - h) * ch.Gas(q, j) + h * ch.Gas(q, j + 1);
        const double w = geometry.tcwv;
        // Gas transmission is quadratic in the water-vapour column; dtg is its derivative with
        // respect to it.
        const double tg = a[0] + a[1] * w + a[2] * w * w;
        const double dtg = a[1] + 2.0 * a[2] * w;

        const double pa = k < kPhaseNodes ? ch.Phase(k) + (ch.Phase(k + 1) - ch.Phase(k)) * frac : ch.Phase(kPhaseNodes);
        const double tau_r = ch.Tau_Rayleigh;
        const double tau_a = ch.Aerosol(1), om = ch.Aerosol(2), fwd = ch.Aerosol(4);
        const double rho_r = 0.75 * (1.0 + c * c) * (1.0 - std::exp(-m * tau_r));
        // The aerosol optical depth and single-scattering albedo are scaled by the
        // forward-scattering fraction Aerosol(4) before they enter the path reflectance and the
        // transmission.
        const double tau_a1 = tau_a * (1.0 - om * fwd);
        const double om1 = om * (1.0 - fwd) / (1.0 - om * fwd);
        const double rho_p = (rho_r + (1.0 - std::exp(-m * tau_a1)) * std::exp(-m * tau_r) * tg * om1 * pa) / view;
        const double trans = std::exp(-m * (tau_r + tau_a1));
        const double scale = mu0 * kPi;
        reflectance[n] = (rho_s * tg * trans + rho_p) * scale;
        if (derivatives) {
            const double da = (om1 * pa / view - rho_s) * m * (1.0 - om * fwd);
            // Each channel has kDerivCount consecutive slots, indexed by the 1-based kDeriv
            // constants.
            double* d = derivatives->data() + n * kDerivCount;
            d[kDerivTcwv - 1] = rho_s * dtg * trans * scale;
            d[kDerivWind - 1] = drho_du * tg * trans * scale;
            d[kDerivAod - 1] = da * tg * trans * scale;
        }
        if (albedo) (*albedo)[n] = tg * trans * scale;
    }
}

void run_visrtm(const VisRtmCoef& coef, const HeskPixel::PixelData& pixel, HeskGlobals::RtmSlot& slot,
                const HeskGlobals::CovarianceMatrix& cov, std::optional<float> tcwv, std::optional<float> wind,
                std::optional<std::int32_t> whitecaps)
{
    // initialize_visrtm must have loaded a CHANNELS section first.
    hesk_critical(!coef.Coef.allocated(), "VISRTM not initialized", kRunRoutine, kModule);
    const std::int32_t nfile = static_cast<std::int32_t>(coef.Coef.size(1));
    const std::int32_t nch = slot.NChan;
    hesk_critical(nch < 0 || nch > HeskGlobals::Hesk_Max_Chans, "VISRTM slot channel count outside 0 to 30",
                  kRunRoutine, kModule);

    VisGeometry g;
    g.satza = pixel.SatZA;
    g.solza = pixel.SolZA;
    g.relaz = pixel.RelAz;
    // Absent values default to a 50 water-vapour column, 8.5 m/s wind and whitecaps on.
    g.tcwv = tcwv ? *tcwv : 50.0;
    g.wind = wind ? *wind : 8.5;
    g.whitecaps = whitecaps ? *whitecaps : 1;

    std::array<std::int32_t, HeskGlobals::Hesk_Max_Chans> channels{};
    std::array<double, HeskGlobals::Hesk_Max_Chans> refl{}, obs{};
    std::array<double, HeskGlobals::Hesk_Max_Chans * kDerivCount> deriv{};
    for (std::int32_t i = 1; i <= nch; ++i) {
        const std::int32_t c = slot.Chan(1, i);
        if (c < 1 || c > nfile)  // the message is built only when the run stops
            hesk_critical(true,
                          "VISRTM model channel " + std::to_string(c) + " outside the " + std::to_string(nfile) +
                              " channels of " + coef.Path,
                          kRunRoutine, kModule);
        channels[static_cast<std::size_t>(i - 1)] = c;
        const std::int32_t job = slot.Chan(2, i);
        // Chan(2, i) is the job channel, which pixel.Chan maps to an observation index; any index
        // outside 1 to Hesk_Max_Chans gives an observation of 0.
        const std::int32_t map = job >= 1 && job <= HeskGlobals::Hesk_Max_Chans ? pixel.Chan(job) : 0;
        obs[static_cast<std::size_t>(i - 1)] = map >= 1 && map <= HeskGlobals::Hesk_Max_Chans ? pixel.Obs(map) : 0.0f;
    }
    const auto n = static_cast<std::size_t>(nch);
    const std::span<const std::int32_t> list(channels.data(), n);
    // For surface type 0 the mapped observations go into visrtm_calc_r as the albedo array; any
    // other type uses the sea surface.
    if (pixel.SurfaceType == 0)
        visrtm_calc_r(coef, list, g, std::span<double>(refl.data(), n), std::span<double>(deriv.data(), n * kDerivCount),
                      std::span<double>(obs.data(), n));
    else
        visrtm_calc_r(coef, list, g, std::span<double>(refl.data(), n),
                      std::span<double>(deriv.data(), n * kDerivCount));

    // Tangent-linear rows of the covariance state list.
    std::int32_t rows = 0;
    const std::int32_t ns = std::clamp(cov.NStates, 0, HeskGlobals::Hesk_Max_Cov_States);
    // The row count is the sum of every state's value count, with negative counts taken as 0.
    for (std::int32_t e = 1; e <= ns; ++e) rows += std::max(cov.State_NVals(e), 0);
    // An existing TL that is already large enough is kept; otherwise it is allocated as rows by
    // max(nch, 1).
    if (rows > 0 && !(slot.TL.allocated() && slot.TL.size(1) >= rows && slot.TL.size(2) >= nch))
        hesk_critical(!hesk::try_allocate(slot.TL, rows, std::max(nch, 1)), "Error allocating tangent linears",
                      kRunRoutine, kModule);

    for (std::int32_t i = 1; i <= nch; ++i) {
        const double* d = deriv.data() + static_cast<std::size_t>(i - 1) * kDerivCount;
        slot.BT(i) = static_cast<float>(refl[static_cast<std::size_t>(i - 1)]);
        std::int32_t r = 0;
        for (std::int32_t e = 1; e <= ns; ++e) {
            const std::int32_t nv = std::max(cov.State_NVals(e), 0);
            // A single-value state takes the derivative of its id (10 water vapour, 13 wind, 19
            // aerosol optical depth, any other 0); a multi-value state gets zero rows. Counts 1,
            // 3, 1 fill rows 1, 2 to 4, and 5.
            if (nv == 1) {
                double v = 0.0;
                switch (cov.State_ID(e)) {
                case 10: v = d[kDerivTcwv - 1]; break;
                case 13: v = d[kDerivWind - 1]; break;
                case 19: v = d[kDerivAod - 1]; break;
                default: break;
                }
                slot.TL(++r, i) = static_cast<float>(v);
            } else {
                for (std::int32_t q = 0; q < nv; ++q) slot.TL(++r, i) = 0.0f;
            }
        }
    }
}

// Only the channel table is released; Path and Phase_Angles stay, and status is always 0.
void free_visrtm(VisRtmCoef& coef, std::int32_t& status)
{
    coef.Coef = {};
    status = 0;
}

}  // namespace HeskRunVISRTM
