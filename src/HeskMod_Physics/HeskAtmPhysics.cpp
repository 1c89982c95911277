/*
 * Converts water-vapour amounts between specific humidity, ppmv, ln q and mixing ratio. It
 * computes the saturation vapour pressure from a polynomial in Celsius over a clamped temperature
 * range, and integrates the column water vapour of a pressure profile. The array functions stop at
 * the shortest of their spans, so the tail of a longer output is left untouched. The scalar
 * relative-humidity functions take the saturation pressure in double through horner and clamp_t,
 * or in float through svp_water_real. rh_to_ppmv is the algebraic inverse of ppmv_to_rh at the
 * same pressure and temperature.
 */
#include "HeskMod_Physics/HeskAtmPhysics.hpp"

#include <cmath>
#include <cstddef>

namespace HeskAtmPhysics {

namespace {

constexpr float kMolWtDryAir = 28.9648f;
constexpr float kMolWtWater = 18.01528f;
constexpr float kEpsReal = 0.6219715f;
// The quotient of the two single-precision molecular weights.
constexpr double kEpsDble = 0.6219714910485696;
constexpr float kShToPpmv = 1607717.0f;
constexpr double kPpmvToSh = 1.0 / 1607717.0;
constexpr float kTcwvFactor = 1.0197162e-5f;  // hPa to Pa, ppmv to kg/kg and 1/g0 together

// Saturation vapour pressure over liquid water (hPa) as a polynomial in degrees Celsius,
// valid from -85 to +70 degrees.
constexpr double kSvpD[9] = {6.11583699,     0.444606896,     0.0143177157,   0.000264224321, 2.99291081e-6,
                             2.03154182e-8,  7.02620698e-11,  3.7953431e-14, -3.21582393e-16};
constexpr float kSvpF[9] = {6.11583699f,    0.444606896f,    0.0143177157f,  0.000264224321f, 2.99291081e-6f,
                            2.03154182e-8f, 7.02620698e-11f, 3.7953431e-14f, -3.21582393e-16f};
constexpr float kSvpTMin = 188.15f;
constexpr float kSvpTMax = 343.15f;
constexpr float kZeroCelsiusF = 273.15f;
constexpr double kZeroCelsiusD = 273.15;

double horner(double t)
{
    double es = kSvpD[8];
    for (int i = 7; i >= 0; --i) es = kSvpD[i] + t * es;
    return es;
}

double clamp_t(double T)
{
    // Temperatures outside the polynomial's range are held at its ends; for example, 400 K gives
    // the pressure at 343.15 K.
    if (T < static_cast<double>(kSvpTMin)) return static_cast<double>(kSvpTMin);
    if (T > static_cast<double>(kSvpTMax)) return static_cast<double>(kSvpTMax);
    return T;
}

float lnq_of(float q)
{
    // q in kg/kg is taken to g/kg before the log, so 0.001 kg/kg gives 0. A negative humidity
    // gives the negated log of its magnitude, and exactly 0 gives kMissing.
    if (q > 0.0f) return std::log(1000.0f * q);
    if (q < 0.0f) return -std::log(1000.0f * std::fabs(q));
    return kMissing;
}

}  // namespace

float tcwv(std::span<const float> SH, std::span<const float> P, float Ps, std::int32_t N)
{
    // Levels are converted to ppmv one by one (the same values the array conversion
    // gives), so the column needs no working storage.
    std::size_t n = N > 0 ? static_cast<std::size_t>(N) : 0;
    // N is clamped to the lengths of both arrays, and a negative N counts as 0; then no level is
    // found and the result is 0.
    if (n > SH.size()) n = SH.size();
    if (n > P.size()) n = P.size();
    auto ppmv = [&SH](std::size_t i) { return SH[i] == kMissing ? SH[i] : SH[i] * kShToPpmv; };

    // Last level above the surface.
    std::size_t k = 0;  // 1-based; 0 = none
    // Levels run top down, so k ends at the deepest level whose pressure is below Ps. With P =
    // {100, 500, 1000} and Ps = 800, k = 2.
    for (std::size_t i = 1; i <= n; ++i)
        if (Ps > P[i - 1]) k = i;
    if (k == 0) return 0.0f;

    const float c = kEpsReal * kTcwvFactor;
    // The layer from level k down to the surface uses that level's humidity alone, with the mean
    // of Ps and P_k and the log of their ratio.
    float sum = c * ppmv(k - 1) * ((Ps + P[k - 1]) / 2.0f) * std::log(Ps / P[k - 1]);
    // Each layer between levels j and j+1, above level k, uses the means of humidity and pressure
    // at its two bounds. With k = 1 the loop does not run.
    for (std::size_t j = 1; j + 1 <= k; ++j) {
        sum += c * ((ppmv(j - 1) + ppmv(j)) / 2.0f) * ((P[j - 1] + P[j]) / 2.0f) * std::log(P[j] / P[j - 1]);
    }
    return sum;
}

void sh_to_ppmv(std::span<const float> SH, std::span<float> PPMV)
{
    for (std::size_t i = 0; i < SH.size() && i < PPMV.size(); ++i)
        PPMV[i] = SH[i] == kMissing ? SH[i] : SH[i] * kShToPpmv;
}

void ppmv_to_sh(std::span<const float> PPMV, std::span<float> SH)
{
    for (std::size_t i = 0; i < PPMV.size() && i < SH.size(); ++i)
        SH[i] = PPMV[i] == kMissing ? PPMV[i] : static_cast<float>(static_cast<double>(PPMV[i]) * kPpmvToSh);
}

void sh_to_lnq(std::span<const float> SH, std::span<float> LNQ)
{
    for (std::size_t i = 0; i < SH.size() && i < LNQ.size(); ++i) LNQ[i] = lnq_of(SH[i]);
}

void lnq_to_sh(std::span<float> SH, std::span<const float> LNQ)
{
    // ln q <= 0 belongs to humidities of at most 1 g/kg; they are inverted the same way,
    // so a humidity of 0 (ln q at the missing value) comes back as 0.
    for (std::size_t i = 0; i < SH.size() && i < LNQ.size(); ++i) SH[i] = 0.001f * std::exp(LNQ[i]);
}

void ppmv_to_lnq(std::span<const float> PPMV, std::span<float> LNQ)
{
    for (std::size_t i = 0; i < PPMV.size() && i < LNQ.size(); ++i) {
        // Any value at or below kMissing is taken as missing, not only an exact match as in the
        // other conversions.
        if (PPMV[i] <= kMissing) {
            LNQ[i] = kMissing;
        } else {
            const float q = static_cast<float>(static_cast<double>(PPMV[i]) * kPpmvToSh);
            LNQ[i] = lnq_of(q);
        }
    }
}

void pp_to_mr(std::span<const double> e, std::span<const double> P, std::span<double> MR)
{
    for (std::size_t i = 0; i < MR.size() && i < e.size() && i < P.size(); ++i)
        MR[i] = kEpsDble * e[i] / (P[i] - e[i]);
}

void atm_svp(std::span<const double> T, std::span<double> ES)
{
    const double t0 = static_cast<double>(kZeroCelsiusF);
    for (std::size_t i = 0; i < T.size() && i < ES.size(); ++i) ES[i] = horner(clamp_t(T[i]) - t0);
}

void rh_to_mr(std::span<const float> RH, std::span<const float> T, std::span<const float> P, std::span<float> MR)
{
    const double t0 = static_cast<double>(kZeroCelsiusF);
    for (std::size_t i = 0; i < MR.size() && i < RH.size() && i < T.size() && i < P.size(); ++i) {
        const double es = horner(clamp_t(static_cast<double>(T[i])) - t0);
        const double pd = static_cast<double>(P[i]);
        const double ws = kEpsDble * es / (pd - es);
        // ws is the saturation mixing ratio at the level; the relative humidity in percent scales
        // it.
        MR[i] = static_cast<float>(static_cast<double>(RH[i]) * ws * 0.01);
    }
}

double molweight_air(double ppmv)
{
    // Weighting by mole fraction: 10000 ppmv gives 0.99 * 28.9648 + 0.01 * 18.01528, about 28.855
    // g/mol.
    return (1.0 - 1.0e-6 * ppmv) * static_cast<double>(kMolWtDryAir) + 1.0e-6 * ppmv * static_cast<double>(kMolWtWater);
}

double svp_water_dble(double T) { return horner(clamp_t(T) - kZeroCelsiusD); }

float svp_water_real(float T)
{
    if (T < kSvpTMin) T = kSvpTMin;
    if (T > kSvpTMax) T = kSvpTMax;
    const float t = T - kZeroCelsiusF;
    float es = kSvpF[8];
    for (int i = 7; i >= 0; --i) es = kSvpF[i] + t * es;
    return es;
}

double ppmv_to_rh_dble(double x, double P, double T)
{
    const double es = svp_water_dble(T);
    // Compares the vapour-to-dry-air ratio x / (1e6 - x) with the saturation ratio es / (P - es),
    // in percent.
    return 100.0 * x * (P - es) / (es * (1.0e6 - x));
}

float ppmv_to_rh_real(float x, float P, float T)
{
    const float es = svp_water_real(T);
    return 100.0f * x * (P - es) / (es * (1.0e6f - x));
}

double rh_to_ppmv_dble(double RH, double P, double T)
{
    const double es = svp_water_dble(T);
    const double c = 100.0 * (P - es) / es;
    // Solving the relation in ppmv_to_rh_dble for x gives 1e6 * RH / (RH + c). The float version
    // repeats this in single precision.
    return 1.0e6 * RH / (RH + c);
}

float rh_to_ppmv_real(float RH, float P, float T)
{
    const float es = svp_water_real(T);
    const float c = 100.0f * (P - es) / es;
    return 1.0e6f * RH / (RH + c);
}

}  // namespace HeskAtmPhysics
