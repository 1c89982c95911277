#include "srt_model_profiles/SrtModelProfiles.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

namespace SrtModelProfiles {
namespace {

using SRT_Model_Profiles::model_level_pressure;
using SRT_Model_Profiles::N_MODEL_ABSORBERS;
using SRT_Model_Profiles::N_MODEL_CLIMATOLOGIES;
using SRT_Model_Profiles::N_MODEL_LEVELS;

constexpr int kLevels = N_MODEL_LEVELS;
constexpr int kCodes = N_MODEL_CLIMATOLOGIES;

// One fixed value of a profile: the level and one value per climatology 1..6.
struct FixedRow {
    int level;
    std::array<double, kCodes> value;
};

// Fixed temperatures (K).
constexpr std::array<FixedRow, 7> kFixedTemperature = {{
    {0, {178.174, 166.103, 200.964, 162.6, 214.59, 190.195}},
    {1, {192.328, 181.157, 216.091, 176.793, 231.481, 203.667}},
    {4, {239.12, 239.663, 246.21, 237.464, 250.442, 237.789}},
    {10, {267.898, 275.105, 258.371, 276.306, 244.24, 267.045}},
    {20, {236.044, 238.659, 218.606, 239.836, 216.448, 228.503}},
    {50, {209.083, 215.7, 217.998, 225.2, 217.2, 216.7}},
    {100, {304.043, 297.395, 274.348, 291.12, 256.013, 292.678}},
}};

// Fixed water vapour (g/kg).
constexpr std::array<FixedRow, 2> kFixedWater = {{
    {0, {0.000877980825, 0.000880599931, 0.000874332246, 0.000869383728, 0.000884696872, 0.00088699704}},
    {100, {19.0267237, 13.8671785, 3.01353544, 8.86217434, 0.792294783, 5.53438577}},
}};

// Fixed ozone (ppmv).
constexpr std::array<FixedRow, 3> kFixedOzone = {{
    {0, {0.476282998, 0.528761628, 0.513824109, 0.602447863, 0.664488655, 0.473303997}},
    {20, {9.68129051, 8.02923474, 6.38140684, 6.85994658, 5.4896775, 7.02220367}},
    {100, {0.0266562451, 0.0278981793, 0.0276449541, 0.0203568032, 0.0163337111, 0.0247332178}},
}};

// Shape nodes of the temperature of codes 1 to 5: (pressure hPa, temperature K), top first.
struct Node {
    double p;
    double t;
};
struct Nodes {
    std::size_t n;
    std::array<Node, 10> node;
};
constexpr std::array<Nodes, 5> kTemperatureNodes = {{
    // 1 Tropical
    {8, {{{0.005, 178}, {0.016, 192}, {0.14, 239}, {1.3, 268}, {9.5, 236}, {95, 194}, {500, 262}, {1100, 304}}}},
    // 2 Midlatitude summer
    {9, {{{0.005, 166}, {0.016, 181}, {0.14, 240}, {1.3, 275}, {9.5, 239}, {60, 219}, {200, 216}, {500, 262},
          {1100, 297}}}},
    // 3 Midlatitude winter
    {9, {{{0.005, 201}, {0.016, 216}, {0.14, 246}, {1.3, 258}, {9.5, 219}, {40, 217}, {250, 218}, {500, 247},
          {1100, 274}}}},
    // 4 Subarctic summer
    {9, {{{0.005, 163}, {0.016, 177}, {0.14, 237}, {1.3, 276}, {9.5, 240}, {50, 226}, {300, 225}, {500, 257},
          {1100, 291}}}},
    // 5 Subarctic winter
    {10, {{{0.005, 215}, {0.016, 231}, {0.14, 250}, {1.3, 244}, {9.5, 216}, {30, 213}, {300, 217}, {500, 241},
           {850, 259}, {1100, 256}}}},
}};
constexpr double kCornerWidth = 0.25;  // in ln p

// Water vapour shape parameters per code: surface mixing ratio q_s (g/kg at 1100 hPa)
// and the power lambda; the stratospheric plateau and the top value are common.
constexpr std::array<double, kCodes> kWaterSurface = {19.0, 14.0, 3.0, 9.0, 0.8, 5.5};
constexpr std::array<double, kCodes> kWaterPower = {4.0, 3.6, 3.0, 3.4, 2.8, 3.3};
constexpr double kWaterStrat = 0.0037;
constexpr double kWaterTop = 0.00088;
constexpr double kWaterFallPressure = 0.05;
constexpr double kWaterFallWidth = 0.6;

// Ozone shape parameters per code: peak amount (ppmv) and peak pressure (hPa); the
// slopes below (a) and above (b) the peak and the background are common.
constexpr std::array<double, kCodes> kOzonePeak = {9.7, 8.0, 6.4, 6.9, 5.5, 7.0};
constexpr std::array<double, kCodes> kOzonePeakPressure = {10.0, 10.0, 15.0, 15.0, 20.0, 10.0};
constexpr double kOzoneSlopeBelow = 1.6;
constexpr double kOzoneSlopeAbove = 0.45;
constexpr double kOzoneBackground = 0.02;

double softplus(double u) { return u > 0.0 ? u + std::log1p(std::exp(-u)) : std::log1p(std::exp(u)); }

// Piecewise-linear function of x = ln p through the nodes with rounded corners.
double rounded_polyline(const Nodes& shape, double x)
{
    const std::size_t m = shape.n;
    const auto& nodes = shape.node;
    std::array<double, 10> xs{}, slope{};
    for (std::size_t i = 0; i < m; ++i) xs[i] = std::log(nodes[i].p);
    for (std::size_t i = 0; i + 1 < m; ++i) slope[i] = (nodes[i + 1].t - nodes[i].t) / (xs[i + 1] - xs[i]);
    double v = nodes[0].t + slope[0] * (x - xs[0]);
    for (std::size_t i = 1; i + 1 < m; ++i)
        v += (slope[i] - slope[i - 1]) * kCornerWidth * softplus((x - xs[i]) / kCornerWidth);
    return v;
}

double water_shape(int code, double p)
{
    const double x = std::log(p);
    const double plateau =
        kWaterTop + (kWaterStrat - kWaterTop) / (1.0 + std::exp(-(x - std::log(kWaterFallPressure)) / kWaterFallWidth));
    return kWaterSurface[code] * std::pow(p / 1100.0, kWaterPower[code]) + plateau;
}

double ozone_shape(int code, double p)
{
    const double u = std::log(p) - std::log(kOzonePeakPressure[code]);
    return 2.0 * kOzonePeak[code] / (std::exp(kOzoneSlopeBelow * u) + std::exp(-kOzoneSlopeAbove * u)) +
           kOzoneBackground;
}

// Shape plus the spline of its residuals at the fixed rows; the fixed rows exactly.
// In log form the residuals and the correction are taken in ln of the value.
template <std::size_t N, typename Shape>
Column corrected(const std::array<FixedRow, N>& fixed, int code, bool log_form, Shape shape)
{
    Column s{};
    for (int l = 0; l < kLevels; ++l) {
        const double v = shape(model_level_pressure[static_cast<std::size_t>(l)]);
        s[static_cast<std::size_t>(l)] = log_form ? std::log(v) : v;
    }
    std::array<double, N> t{}, r{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto l = static_cast<std::size_t>(fixed[i].level);
        const double f = fixed[i].value[static_cast<std::size_t>(code)];
        t[i] = std::log(model_level_pressure[l]);
        r[i] = (log_form ? std::log(f) : f) - s[l];
    }
    Column out{};
    for (int l = 0; l < kLevels; ++l) {
        const auto k = static_cast<std::size_t>(l);
        const double v = s[k] + natural_spline(t.data(), r.data(), static_cast<int>(N), std::log(model_level_pressure[k]));
        out[k] = log_form ? std::exp(v) : v;
    }
    for (const FixedRow& f : fixed) out[static_cast<std::size_t>(f.level)] = f.value[static_cast<std::size_t>(code)];
    return out;
}

std::string number(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void append_column(std::string& out, const Column& c, std::string_view indent)
{
    out += indent;
    out += "{{";
    for (int l = 0; l < kLevels; ++l) {
        if (l % 6 == 0) {
            out += '\n';
            out += indent;
            out += "    ";
        } else {
            out += ' ';
        }
        out += number(c[static_cast<std::size_t>(l)]);
        if (l + 1 < kLevels) out += ',';
    }
    out += "}}";
}

constexpr std::array<std::string_view, kCodes> kNames = {"Tropical",         "Midlatitude summer",
                                                          "Midlatitude winter", "Subarctic summer",
                                                          "Subarctic winter", "U.S. Standard Atmosphere"};

}  // namespace

double us_standard_temperature(double p_hPa)
{
    // Gas constant (J/(mol K)), gravity (m/s^2) and molar mass of air (kg/mol) of the
    // 1976 standard; layer bases in geopotential metres and lapse rates in K/m.
    constexpr double R = 8.31432, g0 = 9.80665, M0 = 0.0289644;
    constexpr std::array<double, 7> H = {0.0, 11000.0, 20000.0, 32000.0, 47000.0, 51000.0, 71000.0};
    constexpr std::array<double, 7> L = {-0.0065, 0.0, 0.001, 0.0028, 0.0, -0.0028, -0.002};
    std::array<double, 7> Tb{}, Pb{};
    Tb[0] = 288.15;
    Pb[0] = 1013.25;
    for (std::size_t b = 0; b + 1 < H.size(); ++b) {
        const double dh = H[b + 1] - H[b];
        Tb[b + 1] = Tb[b] + L[b] * dh;
        Pb[b + 1] = L[b] == 0.0 ? Pb[b] * std::exp(-g0 * M0 * dh / (R * Tb[b]))
                                : Pb[b] * std::pow(Tb[b] / Tb[b + 1], g0 * M0 / (R * L[b]));
    }
    std::size_t b = 0;
    while (b + 1 < H.size() && p_hPa <= Pb[b + 1]) ++b;
    return L[b] == 0.0 ? Tb[b] : Tb[b] * std::pow(p_hPa / Pb[b], -R * L[b] / (g0 * M0));
}

double natural_spline(const double* t, const double* y, int n, double x)
{
    if (n == 2) return y[0] + (y[1] - y[0]) * (x - t[0]) / (t[1] - t[0]);
    // Second derivatives M with M[0] = M[n-1] = 0 from the tridiagonal system.
    std::vector<double> h(static_cast<std::size_t>(n - 1)), M(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i + 1 < n; ++i) h[static_cast<std::size_t>(i)] = t[i + 1] - t[i];
    std::vector<double> diag(static_cast<std::size_t>(n), 0.0), rhs(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i + 1 < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        diag[k] = 2.0 * (h[k - 1] + h[k]);
        rhs[k] = 6.0 * ((y[i + 1] - y[i]) / h[k] - (y[i] - y[i - 1]) / h[k - 1]);
    }
    // Forward elimination and back substitution (Thomas algorithm) over rows 1..n-2.
    for (int i = 2; i + 1 < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double f = h[k - 1] / diag[k - 1];
        diag[k] -= f * h[k - 1];
        rhs[k] -= f * rhs[k - 1];
    }
    for (int i = n - 2; i >= 1; --i) {
        const auto k = static_cast<std::size_t>(i);
        M[k] = (rhs[k] - (i + 1 < n - 1 ? h[k] * M[k + 1] : 0.0)) / diag[k];
    }
    int i = 0;
    while (i + 2 < n && x > t[i + 1]) ++i;
    const auto k = static_cast<std::size_t>(i);
    const double a = t[i + 1] - x, b = x - t[i], hk = h[k];
    return M[k] * a * a * a / (6.0 * hk) + M[k + 1] * b * b * b / (6.0 * hk) + (y[i] / hk - M[k] * hk / 6.0) * a +
           (y[i + 1] / hk - M[k + 1] * hk / 6.0) * b;
}

Tables build_tables()
{
    Tables t;
    for (int c = 0; c < kCodes; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (c == kCodes - 1)
            t.temperature[k] = corrected(kFixedTemperature, c, false, us_standard_temperature);
        else
            t.temperature[k] = corrected(kFixedTemperature, c, false,
                                         [k](double p) { return rounded_polyline(kTemperatureNodes[k], std::log(p)); });
        t.absorber[k][0] = corrected(kFixedWater, c, true, [c](double p) { return water_shape(c, p); });
        t.absorber[k][1] = corrected(kFixedOzone, c, true, [c](double p) { return ozone_shape(c, p); });
    }
    return t;
}

std::string tables_source(const Tables& t)
{
    std::string s =
        "// Generated by tools/srt_model_profiles: do not edit; change the construction there and\n"
        "// run the program again. Temperatures, water vapour and ozone of the six model\n"
        "// atmospheres on the model levels 0..100. Only a few rows per profile are fixed values\n"
        "// of the model atmospheres; the others are synthetic (see tools/srt_model_profiles/README.md).\n"
        "#include \"srt/SRT_Model_Profiles.hpp\"\n"
        "\n"
        "namespace SRT_Model_Profiles {\n"
        "\n"
        "const std::array<std::array<double, N_MODEL_LEVELS>, N_MODEL_CLIMATOLOGIES> level_temperature = {{\n";
    for (int c = 0; c < kCodes; ++c) {
        const auto k = static_cast<std::size_t>(c);
        s += "    // " + std::to_string(c + 1) + " " + std::string(kNames[k]) + "\n";
        append_column(s, t.temperature[k], "    ");
        s += c + 1 < kCodes ? ",\n" : "\n";
    }
    s += "}};\n\n"
         "const std::array<std::array<std::array<double, N_MODEL_LEVELS>, N_MODEL_ABSORBERS>, N_MODEL_CLIMATOLOGIES>\n"
         "    level_absorber = {{\n";
    for (int c = 0; c < kCodes; ++c) {
        const auto k = static_cast<std::size_t>(c);
        s += "    // " + std::to_string(c + 1) + " " + std::string(kNames[k]) + ": water vapour (g/kg), ozone (ppmv)\n";
        s += "    {{\n";
        append_column(s, t.absorber[k][0], "        ");
        s += ",\n";
        append_column(s, t.absorber[k][1], "        ");
        s += "\n    }}";
        s += c + 1 < kCodes ? ",\n" : "\n";
    }
    s += "}};\n\n}  // namespace SRT_Model_Profiles\n";
    return s;
}

}  // namespace SrtModelProfiles
