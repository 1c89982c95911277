/*
 * Builds, at compile time, a reflectance table of 24 surface types on a 74-point wavelength axis.
 * The water, snow and ice columns are copied from measured rows, and the twenty land columns are
 * interpolated between anchor values. Lookups interpolate linearly in wavelength, and emissivity
 * is taken as 1 - reflectance. Shared helpers convert a channel's wavenumber to a wavelength,
 * check that a surface-optics record can hold its angle count, and either fill a specular record
 * or zero a linear one. A caller-owned Topography record is filled from a binary surface-type map
 * on its first successful lookup and then reused to map latitude and longitude to a table type.
 */
#include "srt/SRT_surface_ir_emissivity.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/HeskConvert.hpp"
#include "common/HeskFormat.hpp"
#include "common/HeskInputOpen.hpp"
#include "common/HeskUnits.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SpcCoeff_Define.hpp"
#include "srt/Spectral_Units_Conversion.hpp"

namespace SRT_surface_ir_emissivity {

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// The wavelength axis with the measured spectra: wavelength (micrometres), water,
// the first and the second snow spectrum, and ice.
struct Measured_Row {
    // The rows are in strictly increasing wavelength. Both the bracketing search in
    // irvis_surface_model and the anchor segments in build_surref rely on this order.
    float wavelength, water, snow_a, snow_b, ice;
};
constexpr std::array<Measured_Row, N_WAVELENGTHS> kMeasured = {{
    {0.2f, 0.033f, 0.882f, 0.961f, 0.032f},  // 1
    {0.225f, 0.033f, 0.892f, 0.964f, 0.03f},  // 2
    {0.25f, 0.033f, 0.903f, 0.966f, 0.029f},  // 3
    {0.275f, 0.033f, 0.913f, 0.969f, 0.027f},  // 4
    {0.3f, 0.027f, 0.924f, 0.972f, 0.025f},  // 5
    {0.325f, 0.027f, 0.934f, 0.974f, 0.025f},  // 6
    {0.35f, 0.027f, 0.946f, 0.977f, 0.024f},  // 7
    {0.375f, 0.027f, 0.955f, 0.979f, 0.023f},  // 8
    {0.4f, 0.046f, 0.958f, 0.979f, 0.023f},  // 9
    {0.425f, 0.05f, 0.959f, 0.979f, 0.023f},  // 10
    {0.45f, 0.052f, 0.954f, 0.979f, 0.023f},  // 11
    {0.475f, 0.045f, 0.951f, 0.979f, 0.023f},  // 12
    {0.5f, 0.025f, 0.944f, 0.979f, 0.023f},  // 13
    {0.525f, 0.024f, 0.94f, 0.977f, 0.023f},  // 14
    {0.55f, 0.024f, 0.93f, 0.977f, 0.023f},  // 15
    {0.575f, 0.024f, 0.917f, 0.974f, 0.023f},  // 16
    {0.6f, 0.024f, 0.908f, 0.972f, 0.022f},  // 17
    {0.625f, 0.005f, 0.9f, 0.97f, 0.022f},  // 18
    {0.65f, 0.005f, 0.889f, 0.969f, 0.022f},  // 19
    {0.675f, 0.005f, 0.876f, 0.969f, 0.022f},  // 20
    {0.7f, 0.005f, 0.856f, 0.964f, 0.022f},  // 21
    {0.725f, 0.006f, 0.833f, 0.96f, 0.022f},  // 22
    {0.75f, 0.007f, 0.807f, 0.953f, 0.022f},  // 23
    {0.775f, 0.007f, 0.779f, 0.946f, 0.022f},  // 24
    {0.8f, 0.007f, 0.754f, 0.937f, 0.022f},  // 25
    {0.825f, 0.007f, 0.727f, 0.923f, 0.022f},  // 26
    {0.85f, 0.007f, 0.677f, 0.912f, 0.022f},  // 27
    {0.875f, 0.007f, 0.642f, 0.893f, 0.022f},  // 28
    {0.9f, 0.007f, 0.583f, 0.874f, 0.022f},  // 29
    {0.925f, 0.024f, 0.537f, 0.858f, 0.022f},  // 30
    {0.95f, 0.024f, 0.473f, 0.84f, 0.022f},  // 31
    {0.975f, 0.024f, 0.419f, 0.813f, 0.022f},  // 32
    {1.0f, 0.024f, 0.351f, 0.79f, 0.021f},  // 33
    {1.05f, 0.024f, 0.367f, 0.779f, 0.021f},  // 34
    {1.1f, 0.024f, 0.36f, 0.786f, 0.021f},  // 35
    {1.15f, 0.024f, 0.287f, 0.758f, 0.021f},  // 36
    {1.2f, 0.024f, 0.164f, 0.654f, 0.021f},  // 37
    {1.25f, 0.024f, 0.124f, 0.611f, 0.021f},  // 38
    {1.3f, 0.024f, 0.132f, 0.612f, 0.021f},  // 39
    {1.35f, 0.024f, 0.125f, 0.607f, 0.021f},  // 40
    {1.4f, 0.024f, 0.094f, 0.516f, 0.021f},  // 41
    {1.45f, 0.024f, 0.021f, 0.291f, 0.021f},  // 42
    {1.5f, 0.024f, 0.002f, 0.145f, 0.021f},  // 43
    {1.55f, 0.024f, 0.0f, 0.115f, 0.021f},  // 44
    {1.6f, 0.023f, 0.0f, 0.158f, 0.02f},  // 45
    {1.65f, 0.023f, 0.0f, 0.183f, 0.02f},  // 46
    {1.7f, 0.023f, 0.008f, 0.251f, 0.02f},  // 47
    {1.75f, 0.023f, 0.009f, 0.291f, 0.02f},  // 48
    {1.8f, 0.023f, 0.015f, 0.306f, 0.019f},  // 49
    {1.85f, 0.023f, 0.037f, 0.425f, 0.019f},  // 50
    {1.9f, 0.023f, 0.025f, 0.15f, 0.018f},  // 51
    {1.95f, 0.023f, 0.025f, 0.07f, 0.018f},  // 52
    {2.0f, 0.022f, 0.0f, 0.044f, 0.018f},  // 53
    {2.5f, 0.001f, 0.0f, 0.092f, 0.01f},  // 54
    {3.0f, 0.001f, 0.031f, 0.031f, 0.05f},  // 55
    {3.5f, 0.02f, 0.013f, 0.013f, 0.03f},  // 56
    {4.0f, 0.02f, 0.015f, 0.023f, 0.02f},  // 57
    {4.5f, 0.02f, 0.01f, 0.009f, 0.01f},  // 58
    {5.0f, 0.02f, 0.014f, 0.015f, 0.01f},  // 59
    {5.5f, 0.01f, 0.01f, 0.008f, 0.01f},  // 60
    {6.0f, 0.01f, 0.008f, 0.007f, 0.01f},  // 61
    {6.5f, 0.02f, 0.009f, 0.008f, 0.01f},  // 62
    {7.0f, 0.02f, 0.009f, 0.008f, 0.01f},  // 63
    {7.5f, 0.02f, 0.009f, 0.009f, 0.01f},  // 64
    {8.0f, 0.02f, 0.009f, 0.008f, 0.01f},  // 65
    {8.5f, 0.01f, 0.009f, 0.009f, 0.01f},  // 66
    {9.0f, 0.01f, 0.008f, 0.006f, 0.01f},  // 67
    {9.5f, 0.01f, 0.008f, 0.006f, 0.01f},  // 68
    {10.0f, 0.01f, 0.006f, 0.005f, 0.01f},  // 69
    {11.0f, 0.01f, 0.01f, 0.008f, 0.02f},  // 70
    {12.0f, 0.01f, 0.018f, 0.018f, 0.04f},  // 71
    {13.0f, 0.02f, 0.02f, 0.02f, 0.05f},  // 72
    {14.0f, 0.03f, 0.025f, 0.025f, 0.05f},  // 73
    {15.0f, 0.03f, 0.02f, 0.02f, 0.05f},  // 74
}};

// Placeholder land spectra: reflectances of each land cover at ten anchor wavelengths
// (0.2, 0.5, 0.65, 0.85, 1.6, 2.0, 3.0, 5.0, 10 and 15 micrometres, all on the axis),
// joined linearly in wavelength. They follow the broad shape of such covers (soils
// brightening towards 2 micrometres, vegetation dark in the red and bright in the near
// infrared, every cover dark in the thermal infrared) and are not measurements.
constexpr std::array<std::int32_t, 10> kAnchorIndex = {1, 13, 19, 27, 45, 53, 55, 59, 69, 74};
// There is one row per land type in Land_Type order, and one value per kAnchorIndex entry. The row
// at index r (counting from 0) becomes column r + 3 of kSurref, which is table type r + 4.
constexpr std::array<std::array<double, 10>, 20> kLandAnchors = {{
    {0.08, 0.16, 0.24, 0.30, 0.40, 0.38, 0.08, 0.06, 0.04, 0.04},         // Compacted soil
    {0.06, 0.12, 0.18, 0.24, 0.34, 0.32, 0.07, 0.05, 0.04, 0.04},         // Tilled soil
    {0.12, 0.34, 0.44, 0.52, 0.64, 0.68, 0.20, 0.10, 0.10, 0.05},         // Sand
    {0.10, 0.20, 0.26, 0.30, 0.36, 0.34, 0.10, 0.08, 0.06, 0.05},         // Rock
    {0.03, 0.07, 0.04, 0.45, 0.26, 0.12, 0.03, 0.02, 0.02, 0.02},         // Irrigated low vegetation
    {0.03, 0.08, 0.05, 0.42, 0.28, 0.14, 0.03, 0.02, 0.02, 0.02},         // Meadow grass
    {0.03, 0.06, 0.06, 0.32, 0.30, 0.18, 0.04, 0.03, 0.03, 0.03},         // Scrub
    {0.02, 0.05, 0.03, 0.40, 0.22, 0.09, 0.02, 0.02, 0.01, 0.01},         // Broadleaf forest
    {0.02, 0.04, 0.03, 0.28, 0.16, 0.07, 0.02, 0.02, 0.01, 0.01},         // Pine forest
    {0.04, 0.08, 0.09, 0.28, 0.24, 0.15, 0.04, 0.03, 0.03, 0.03},         // Tundra
    {0.05, 0.11, 0.13, 0.34, 0.33, 0.22, 0.05, 0.04, 0.03, 0.03},         // Grass-soil
    {0.02, 0.045, 0.03, 0.35, 0.20, 0.08, 0.02, 0.02, 0.01, 0.01},        // Broadleaf-pine forest
    {0.03, 0.07, 0.055, 0.37, 0.29, 0.16, 0.035, 0.025, 0.025, 0.025},    // Grass-scrub
    {0.05, 0.10, 0.12, 0.33, 0.32, 0.22, 0.05, 0.04, 0.03, 0.03},         // Soil-grass-scrub
    {0.10, 0.22, 0.26, 0.28, 0.32, 0.30, 0.10, 0.08, 0.06, 0.06},         // Urban concrete
    {0.02, 0.05, 0.04, 0.30, 0.20, 0.10, 0.03, 0.02, 0.02, 0.02},         // Pine brush
    {0.03, 0.06, 0.04, 0.36, 0.24, 0.11, 0.03, 0.02, 0.02, 0.02},         // Broadleaf brush
    {0.04, 0.07, 0.10, 0.13, 0.14, 0.10, 0.02, 0.02, 0.01, 0.01},         // Wet soil
    {0.05, 0.11, 0.15, 0.31, 0.34, 0.26, 0.06, 0.04, 0.035, 0.035},       // Scrub-soil
    {0.02, 0.047, 0.03, 0.364, 0.202, 0.084, 0.02, 0.02, 0.01, 0.01},     // Broadleaf(70)-Pine(30)
}};

// surref as single-precision values, row k - 1 holding the 24 types at wavelength(k)
// (the type varies fastest).
using Surref_Table = std::array<std::array<float, N_SURFACE_TYPES>, N_WAVELENGTHS>;

constexpr Surref_Table build_surref()
{
    Surref_Table s{};
    for (std::size_t k = 0; k < kMeasured.size(); ++k) {
        s[k][0] = kMeasured[k].water;
        s[k][1] = kMeasured[k].snow_a;
        s[k][2] = kMeasured[k].snow_b;
        // Column 0 holds water, columns 1 and 2 the snow spectra, and column 23 ice; columns 3..22
        // are left for the land loop.
        s[k][N_SURFACE_TYPES - 1] = kMeasured[k].ice;
    }
    for (std::size_t land = 0; land < kLandAnchors.size(); ++land) {
        const auto& a = kLandAnchors[land];
        for (std::size_t n = 0; n + 1 < kAnchorIndex.size(); ++n) {
            // Anchor indices are 1-based positions on the axis, hence the - 1.
            const auto k0 = static_cast<std::size_t>(kAnchorIndex[n] - 1);
            const auto k1 = static_cast<std::size_t>(kAnchorIndex[n + 1] - 1);
            const double w0 = kMeasured[k0].wavelength, w1 = kMeasured[k1].wavelength;
            for (std::size_t k = k0; k <= k1; ++k) {
                // f runs from 0 at the segment's first anchor to 1 at its last, and is computed in
                // double from the single-precision wavelengths.
                const double f = (static_cast<double>(kMeasured[k].wavelength) - w0) / (w1 - w0);
                s[k][land + LAND_TABLE_OFFSET] = static_cast<float>(a[n] + (a[n + 1] - a[n]) * f);
            }
        }
    }
    return s;
}

constexpr Surref_Table kSurref = build_surref();

// The anchors include the first and last axis rows, so every land cell gets written. A land cell
// left at its initial zero, or any anchor outside 0.01..0.68, would fail this check and stop
// compilation.
constexpr bool land_rows_in_range()
{
    for (const auto& row : kSurref)
        for (std::size_t t = LAND_TABLE_OFFSET; t < LAND_TABLE_OFFSET + 20; ++t)
            if (!(row[t] >= 0.01f && row[t] <= 0.68f)) return false;
    return true;
}
static_assert(land_rows_in_range(), "land reflectances lie between 0.01 and 0.68");

// Any value outside 1..24, including 0 and the negative values a signed map byte can hold, fails
// here.
bool is_table_type(std::int32_t t) { return t >= 1 && t <= N_SURFACE_TYPES; }

}  // namespace

// .at throws std::out_of_range when k is outside 1..74; surref does the same for t or k out of
// range.
double wavelength(std::int32_t k) { return kMeasured.at(static_cast<std::size_t>(k - 1)).wavelength; }

double surref(std::int32_t t, std::int32_t k)
{
    return kSurref.at(static_cast<std::size_t>(k - 1)).at(static_cast<std::size_t>(t - 1));
}

// For an invalid type it returns FAILURE before touching Reflectance. Wavelengths at or beyond
// either end of the axis take the end value unchanged, so there is no extrapolation.
std::int32_t irvis_surface_model(std::int32_t Surface_Type, double Wavelength, double& Reflectance)
{
    if (!is_table_type(Surface_Type)) return FAILURE;
    const auto t = static_cast<std::size_t>(Surface_Type - 1);
    if (Wavelength <= static_cast<double>(kMeasured[0].wavelength)) {
        Reflectance = kSurref[0][t];
        return SUCCESS;
    }
    if (Wavelength >= 15.0) {
        Reflectance = kSurref[N_WAVELENGTHS - 1][t];
        return SUCCESS;
    }
    // First interval whose upper end is not below the wavelength (bounded, so that a
    // wavelength that is not a number ends in the last interval and stays NaN).
    std::size_t k = 0;
    while (k + 2 < kMeasured.size() && !(Wavelength <= static_cast<double>(kMeasured[k + 1].wavelength))) ++k;
    // k is the lower end of the bracketing interval. For water at 0.39 micrometres the search
    // stops at k = 7, giving 0.375 (0.027) and 0.4 (0.046), so the result is 0.027 + 0.019 x 0.6,
    // about 0.0384.
    const double w0 = kMeasured[k].wavelength, w1 = kMeasured[k + 1].wavelength;
    const double r0 = kSurref[k][t], r1 = kSurref[k + 1][t];
    // Because of the clamps above, w0 < Wavelength <= w1 here, so the fraction lies in (0, 1].
    Reflectance = r0 + (r1 - r0) * (Wavelength - w0) / (w1 - w0);
    return SUCCESS;
}

std::int32_t surface_ir_emissivity_bytype(double Wavelength, double& Emissivity, std::int32_t Surface_Type)
{
    double r = 0.0;
    if (irvis_surface_model(Surface_Type, Wavelength, r) != SUCCESS) return FAILURE;
    // Emissivity is written only when the lookup succeeds.
    Emissivity = 1.0 - r;
    return SUCCESS;
}

double channel_wavelength(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                          std::int32_t ChannelIndex)
{
    // The coefficient store gives the wavenumber in inverse centimetres; for example, 20000 cm^-1
    // becomes 0.5 micrometres.
    return Spectral_Units_Conversion::inverse_cm_to_micron(Coeffs.sc(SensorIndex).Wavenumber(ChannelIndex));
}

bool angles_fit(const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics)
{
    const std::int32_t n = SfcOptics.n_Angles;
    // A zero count passes without looking at the arrays, so an empty record passes even when
    // unallocated. Otherwise every array must exist, and the angle extents (including dimensions 1
    // and 3 of Reflectivity) must reach n.
    if (n == 0) return true;
    return n > 0 && SfcOptics.Emissivity.allocated() && SfcOptics.Reflectivity.allocated() &&
           SfcOptics.Direct_Reflectivity.allocated() && SfcOptics.Weight.allocated() &&
           n <= SfcOptics.Emissivity.size(1) && n <= SfcOptics.Reflectivity.size(1) &&
           n <= SfcOptics.Reflectivity.size(3) && n <= SfcOptics.Weight.size(1) &&
           SfcOptics.Direct_Reflectivity.size(1) >= 1;
}

std::int32_t specular_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                                std::int32_t ChannelIndex, std::int32_t Surface_Type,
                                SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, std::string_view Routine_Name,
                                std::optional<std::string_view> Message_Log)
{
    if (!angles_fit(SfcOptics)) {
        Message_Handler::display_message(Routine_Name,
                                         "Angle count " + hesk::fmt::I(SfcOptics.n_Angles, 0) +
                                             " does not fit the surface optics record",
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    double e = 0.0;
    if (surface_ir_emissivity_bytype(channel_wavelength(Coeffs, SensorIndex, ChannelIndex), e, Surface_Type) !=
        SUCCESS) {
        Message_Handler::display_message(Routine_Name,
                                         "Surface table type " + hesk::fmt::I(Surface_Type, 0) + " outside 1.." +
                                             hesk::fmt::I(N_SURFACE_TYPES, 0),
                                         FAILURE, Message_Log);
        return FAILURE;
    }
    const auto& sc = Coeffs.sc(SensorIndex);
    // Direct_Reflectivity is written only for solar channels; for other channels it keeps whatever
    // was stored before.
    if (SpcCoeff_Define::isflagset_spccoeff(sc.Channel_Flag(ChannelIndex), SpcCoeff_Define::SOLAR_FLAG))
        for (std::int32_t j = 1; j <= SfcOptics.Direct_Reflectivity.size(1); ++j)
            SfcOptics.Direct_Reflectivity(j, 1) = 1.0 - e;
    // The whole array is cleared because only its diagonal is set below. The guard is needed when
    // n_Angles is 0, since angles_fit then does not require the array to exist.
    if (SfcOptics.Reflectivity.allocated()) SfcOptics.Reflectivity.fill(0.0);
    for (std::int32_t i = 1; i <= SfcOptics.n_Angles; ++i) {
        SfcOptics.Emissivity(i, 1) = e;
        // Light arriving at angle i leaves only at the same angle i, which is what makes this
        // surface specular.
        SfcOptics.Reflectivity(i, 1, i, 1) = 1.0 - e;
    }
    return SUCCESS;
}

void clear_sfcoptics_linear(SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_X)
{
    // All three arrays are filled completely, including entries beyond n_Angles.
    SfcOptics_X.Emissivity.fill(0.0);
    SfcOptics_X.Reflectivity.fill(0.0);
    SfcOptics_X.Direct_Reflectivity.fill(0.0);
}

namespace {

// Only the first byte of each record is used. A row of 2160 records is 8640 bytes, so the file
// must hold 8640 x 1080 = 9331200 bytes.
constexpr std::size_t kMapRecordBytes = 4;
constexpr std::size_t kMapRowBytes = kMapRecordBytes * N_MAP_LONGITUDES;
constexpr std::uint64_t kMapBytes = static_cast<std::uint64_t>(kMapRowBytes) * N_MAP_LATITUDES;

// This deleter lets unique_ptr close the stream on every return path of read_map.
struct File_Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the whole map into Map; on any failure the map is left unread.
std::int32_t read_map(Topography& Map, std::string_view File_Name)
{
    constexpr std::string_view kRoutine = "Read_Topography";
    const std::string name(File_Name);
    hesk::units::write_line(hesk::units::kStdout, " READ TOPOGRAPHY DATA ");
    // The map is an input: opened without waiting, and read only where it is a regular
    // file (a FIFO, a device or a folder at its name is refused at once, named).
    std::string why;
    const int fd = hesk::bin::open_input(name, why);
    // On success, fdopen hands the descriptor to the stream. If it fails, no stream owns the
    // descriptor, so it is closed by hand below.
    std::unique_ptr<std::FILE, File_Closer> f(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (!f) {
        if (fd >= 0) ::close(fd);
        Message_Handler::display_message(kRoutine, "Error opening topography file " + name + hesk::bin::refusal_text(name),
                                         FAILURE);
        return FAILURE;
    }
    const auto too_short = [&] {
        Message_Handler::display_message(kRoutine,
                                         "Topography file " + name + " is shorter than the " +
                                             std::to_string(kMapBytes) + " bytes of the map",
                                         FAILURE);
        return FAILURE;
    };
    // A short file is refused before the map is allocated: the map is 2.3 MB, and a run
    // that keeps asking for a short file would otherwise allocate it on every call.
    struct stat st {};
    // The size check applies only to regular files. For any other input, the row reads below still
    // catch a short file.
    if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) < kMapBytes)
        return too_short();
    // Allocation happens only after the size check; if it fails, init_topo stays false.
    if (!hesk::try_allocate(Map.surface_type, N_MAP_LONGITUDES, N_MAP_LATITUDES)) {
        Message_Handler::display_message(kRoutine, "Error allocating the surface-type map", FAILURE);
        return FAILURE;
    }
    std::array<unsigned char, kMapRowBytes> row{};
    for (std::int32_t j = 1; j <= N_MAP_LATITUDES; ++j) {
        // Reads one latitude row at a time. A short read frees the partly filled map, so init_topo
        // stays false and the next call tries the file again.
        if (std::fread(row.data(), 1, row.size(), f.get()) != row.size()) {
            Map.surface_type.deallocate();
            return too_short();
        }
        for (std::int32_t i = 1; i <= N_MAP_LONGITUDES; ++i)
            Map.surface_type(i, j) = static_cast<std::int8_t>(row[static_cast<std::size_t>(i - 1) * kMapRecordBytes]);
    }
    // This is set only after every row has been read, so a failed read never marks the map as
    // present.
    Map.init_topo = true;
    return SUCCESS;
}

// Cell of a grid of n cells of 1/6 degree at x degrees from its first edge: the integer
// part of 6 x, plus 1, limited to the grid (the saturating conversion keeps huge and
// NaN positions finite; NaN takes the first cell).
std::int32_t map_cell(double x, std::int32_t n)
{
    // With n = 1080: x = 0 gives cell 1, x = 180 gives c = 1080, which is clamped to cell 1080,
    // and x = -0.1 truncates to 0, giving cell 1.
    const std::int32_t c = hesk::trunc_int(x * 6.0);
    return c >= n ? n : (c < 0 ? 1 : c + 1);
}

}  // namespace

std::int32_t read_topography(Topography& Map, double Latitude, double Longitude, std::int32_t& Surface_Type,
                             std::string_view File_Name)
{
    // The map is read only on the first call and kept in the caller's Map; later calls just index
    // it.
    if (!Map.init_topo && read_map(Map, File_Name) != SUCCESS) return FAILURE;
    // A longitude of 200 becomes -160, so lon + 180 = 20 degrees from the western edge, which
    // gives column 121.
    const double lon = Longitude > 180.0 ? Longitude - 360.0 : Longitude;
    const std::int32_t column = map_cell(lon + 180.0, N_MAP_LONGITUDES);
    // Rows count southwards from +90: latitude 90 gives row 1, and latitude -90 gives 180 x 6 =
    // 1080, row 1080.
    const std::int32_t row = map_cell(90.0 - Latitude, N_MAP_LATITUDES);
    Surface_Type = Map.surface_type(column, row);
    return SUCCESS;
}

std::int32_t surface_ir_emissivity_bylo(Topography& Map, double Wavelength, double& Emissivity, double Latitude,
                                        double Longitude, std::string_view File_Name)
{
    std::int32_t t = 0;
    // read_topography reports its own failures, so only an out-of-range map type gets a message
    // here.
    if (read_topography(Map, Latitude, Longitude, t, File_Name) != SUCCESS) return FAILURE;
    if (surface_ir_emissivity_bytype(Wavelength, Emissivity, t) != SUCCESS) {
        Message_Handler::display_message("Surface_IR_Emissivity_ByLo",
                                         "Map surface type " + hesk::fmt::I(t, 0) + " outside 1.." +
                                             hesk::fmt::I(N_SURFACE_TYPES, 0),
                                         FAILURE);
        return FAILURE;
    }
    return SUCCESS;
}

}  // namespace SRT_surface_ir_emissivity
