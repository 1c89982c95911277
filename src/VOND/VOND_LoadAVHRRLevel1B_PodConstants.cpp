// The built-in calibration constants of the POD satellites (TIROS-N and VOND-6 to
// VOND-14): none of them is read from a POD file. One constant record per AVHRR number,
// copied into the orbit's AvhrrHeaderData once the data-set header has named the
// satellite.
#include <array>
#include <cstdint>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

using R4 = std::array<float, 4>;
using Table = std::array<R4, 14>;

// Three temperature ranges, with a zero fourth entry, are used by the sets whose nTempRanges is 3.
// The four-range bounds serve the sets with 4.
constexpr R4 kLow3 = {180.0f, 225.0f, 275.0f, 0.0f};
constexpr R4 kHigh3 = {225.0f, 275.0f, 320.0f, 0.0f};
constexpr R4 kLow4 = {180.0f, 230.0f, 270.0f, 290.0f};
constexpr R4 kHigh4 = {225.0f, 270.0f, 310.0f, 330.0f};

// The same three PRT coefficients for all four PRTs.
constexpr std::array<std::array<float, 3>, 4> same_prt(float d0, float d1, float d2)
{
    // Each row holds the constant, linear and quadratic PRT terms. copy_pod_calibration_set zeroes
    // terms 4 and 5.
    return {{{d0, d1, d2}, {d0, d1, d2}, {d0, d1, d2}, {d0, d1, d2}}};
}

// A one-column table from its column.
constexpr Table column(std::array<float, 14> c)
{
    // Builds a table with the values in the first ICT column and zeros in the other three. It
    // suits the sets whose nIctTemps is 1.
    Table t{};
    for (std::size_t k = 0; k < 14; ++k) t[k] = {c[k], 0.0f, 0.0f, 0.0f};
    return t;
}

// Nine scene temperatures followed by five zeros. Only the first nSceneTemps entries are copied.
constexpr std::array<float, 14> kScene9 = {315, 305, 295, 285, 275, 255, 235, 225, 205};
constexpr std::array<float, 14> kScene14 = {320, 315, 310, 305, 295, 285, 275, 265, 255, 245, 235, 225, 215, 205};

// Fields in order: AVHRR number; irradiance and equivalent width for channels 1 and 2; range count
// and bounds; central wavenumbers for channels 3, 4 and 5; space radiance; nonlinearity rows per
// channel; PRT coefficients; ICT and scene counts; scene temperatures; ICT temperatures; the
// channel 4 and channel 5 tables; and whether a channel 5 table exists. A set with zero channel 4
// and 5 nonlinearity constants gets the table correction in earth_view. Sets 13 and 14 have no
// tables but nonzero constants, such as 5.01 for channel 4.
constexpr std::array<PodCalibrationSet, 10> kSets = {{
    // TIROS-N
    {1, {443.3f, 313.5f}, {0.325f, 0.303f}, 3, kLow3, kHigh3,
     {2631.81f, 2631.81f, 2631.81f, 0}, {911.13f, 911.54f, 912.01f, 0}, {0, 0, 0, 0},
     {0.0f, -1.151f, -1.151f}, {},
     {{{277.73f, 0.047752f, 8.29e-06f}, {277.41f, 0.046637f, 1.101e-05f}, {277.14f, 0.045188f, 1.477e-05f},
       {277.42f, 0.046387f, 1.059e-05f}}},
     1, 9, {304.9f, 294.9f, 285.0f, 275.1f, 264.9f, 255.1f, 234.9f, 224.9f, 204.9f}, {},
     column({1.25f, 0.98f, 0.0f, -0.03f, -0.08f, -0.1f, -0.75f, -0.95f, -1.67f}), {}, false},
    // VOND-6
    {6, {179.0f, 233.7f}, {0.109f, 0.223f}, 3, kLow3, kHigh3,
     {2649.9f, 2653.9f, 2658.05f, 0}, {910.72f, 911.41f, 912.14f, 0}, {0, 0, 0, 0},
     {0.0f, -2.18222f, -2.18222f}, {},
     {{{278.38632f, 0.031620495f, 4.9133036e-05f}, {278.2353f, 0.030384174f, 5.1555795e-05f},
       {278.06912f, 0.042528998f, 1.6065145e-05f}, {277.62885f, 0.040905453f, 1.977152e-05f}}},
     1, 13, {315, 305, 295, 285, 275, 255, 245, 235, 225, 215, 205, 195, 185}, {},
     column({0.8f, 0.5f, 0.3f, 0.0f, -0.4f, -0.8f, -1.4f, -1.4f, -2.0f, -2.0f, -2.8f, -2.6f, -2.0f}), {}, false},
    // VOND-7
    {7, {177.5f, 261.9f}, {0.108f, 0.249f}, 3, kLow3, kHigh3,
     {0.0f, 2670.3f, 2671.9f, 0}, {926.2f, 926.8f, 927.22f, 0}, {840.1f, 840.5f, 840.872f, 0},
     {0.0f, -1.176f, -1.346f}, {},
     {{{277.099f, 0.05048f, 2.823e-06f}, {276.734f, 0.05069f, 2.493e-06f}, {276.876f, 0.05148f, 1.04e-06f},
       {276.16f, 0.05128f, 1.414e-06f}}},
     1, 9, kScene9, {}, column({1.66f, 1.05f, 0.49f, 0.0f, -0.38f, -0.66f, -0.73f, -0.61f, -0.19f}),
     column({1.08f, 0.64f, 0.31f, 0.0f, -0.22f, -0.55f, -0.86f, -0.71f, -0.86f}), true},
    // VOND-8
    {8, {183.4f, 242.8f}, {0.113f, 0.23f}, 3, kLow3, kHigh3,
     {2631.52f, 2636.05f, 2639.18f, 0}, {913.36f, 913.865f, 914.305f, 0}, {0, 0, 0, 0},
     {0.0f, -2.784f, -2.784f}, {},
     {{{276.585f, 0.05136f, -9.99e-08f}, {276.605f, 0.05122f, 6.86e-08f}, {276.591f, 0.05133f, -1.381e-07f},
       {276.592f, 0.05133f, -1.489e-07f}}},
     1, 9, kScene9, {}, column({0.8f, 0.3f, -0.1f, -0.3f, -0.4f, -0.4f, 0.2f, 0.7f, 2.2f}), {}, false},
    // VOND-9
    {9, {191.3f, 251.8f}, {0.117f, 0.239f}, 3, kLow3, kHigh3,
     {2670.93f, 2674.81f, 2678.11f, 0}, {928.5f, 929.02f, 929.46f, 0}, {844.41f, 844.8f, 845.19f, 0},
     {0.0f, -3.384f, -2.313f}, {},
     {{{277.018f, 0.05128f, 0.0f}, {276.75f, 0.05128f, 0.0f}, {276.862f, 0.05128f, 0.0f},
       {276.546f, 0.05128f, 0.0f}}},
     1, 9, kScene9, {}, column({1.8f, 0.9f, 0.2f, -0.4f, -0.9f, -1.4f, -1.6f, -1.5f, -1.0f}),
     column({1.0f, 0.6f, 0.2f, -0.1f, -0.5f, -0.8f, -1.0f, -1.3f, -1.4f}), true},
    // VOND-10
    {10, {178.8f, 231.5f}, {0.108f, 0.222f}, 3, kLow3, kHigh3,
     {2658.53f, 2657.6f, 2660.76f, 0}, {908.73f, 909.18f, 909.58f, 0}, {0, 0, 0, 0},
     {0.0f, 0.0f, 0.0f}, {}, same_prt(276.659f, 0.051275f, 1.363e-06f),
     3, 13, {320, 315, 305, 295, 285, 275, 265, 255, 245, 235, 225, 215, 205}, {10, 15, 20, 0},
     {{{3.5f, 2.83f, 2.54f, 0},
       {2.93f, 2.19f, 1.97f, 0},
       {2.93f, 1.34f, 1.11f, 0},
       {1.12f, 0.57f, 0.12f, 0},
       {0.2f, -0.15f, -0.38f, 0},
       {-0.46f, -0.53f, -1.08f, 0},
       {-0.76f, -0.93f, -1.37f, 0},
       {-1.33f, -1.49f, -1.77f, 0},
       {-1.74f, -2.09f, -2.26f, 0},
       {-1.79f, -2.2f, -2.53f, 0},
       {-2.22f, -2.51f, -2.53f, 0},
       {-2.58f, -2.65f, -2.8f, 0},
       {-2.47f, -2.88f, -3.27f, 0}}},
     {}, false},
    // VOND-11
    {11, {184.1f, 241.1f}, {0.113f, 0.229f}, 3, kLow3, kHigh3,
     {2663.5f, 2668.15f, 2671.4f, 0}, {926.81f, 927.36f, 927.36f, 0}, {841.4f, 841.81f, 842.2f, 0},
     {0.0f, 0.0f, 0.0f}, {}, same_prt(276.597f, 0.051275f, 1.363e-06f),
     3, 14, kScene14, {10, 15, 20, 0},
     {{{4.29f, 3.71f, 3.25f, 0},
       {3.5f, 2.98f, 2.55f, 0},
       {2.85f, 2.33f, 1.91f, 0},
       {2.23f, 1.73f, 1.32f, 0},
       {1.05f, 0.68f, 0.22f, 0},
       {0.24f, -0.21f, -0.67f, 0},
       {-0.45f, -0.79f, -1.15f, 0},
       {-1.06f, -1.37f, -1.66f, 0},
       {-1.41f, -1.72f, -2.03f, 0},
       {-1.7f, -1.96f, -2.22f, 0},
       {-1.87f, -2.1f, -2.28f, 0},
       {-1.9f, -2.14f, -2.36f, 0},
       {-1.82f, -2.02f, -2.2f, 0},
       {-1.54f, -1.76f, -1.98f, 0}}},
     {{{1.43f, 1.26f, 1.12f, 0},
       {1.23f, 1.03f, 0.89f, 0},
       {1.05f, 0.84f, 0.7f, 0},
       {0.85f, 0.64f, 0.47f, 0},
       {0.43f, 0.28f, 0.09f, 0},
       {0.07f, -0.07f, -0.23f, 0},
       {-0.19f, -0.34f, -0.47f, 0},
       {-0.37f, -0.51f, -0.6f, 0},
       {-0.6f, -0.77f, -0.78f, 0},
       {-0.72f, -0.9f, -0.92f, 0},
       {-0.84f, -1.02f, -1.0f, 0},
       {-0.94f, -1.06f, -1.16f, 0},
       {-1.12f, -1.24f, -1.16f, 0},
       {-1.15f, -1.27f, -1.23f, 0}}},
     true},
    // VOND-12 (the channel-4 value at 265 K and 10 deg C is -0.071)
    {12, {200.1f, 229.9f}, {0.124f, 0.219f}, 4, kLow4, kHigh4,
     {2632.713f, 2636.669f, 2639.61f, 2640.817f}, {920.0158f, 920.5504f, 921.0291f, 921.2741f},
     {836.6847f, 837.0251f, 837.3641f, 837.5612f}, {0.0f, 0.0f, 0.0f}, {},
     same_prt(276.597f, 0.051275f, 1.363e-06f), 4, 14, kScene14, {10, 15, 20, 25},
     {{{3.21f, 2.88f, 2.27f, 1.91f},
       {2.58f, 2.39f, 1.72f, 1.43f},
       {2.04f, 1.94f, 1.28f, 0.98f},
       {1.6f, 1.42f, 0.8f, 0.52f},
       {0.8f, 0.53f, 0.13f, -0.16f},
       {0.16f, -0.23f, -0.52f, -0.7f},
       {-0.41f, -0.84f, -1.05f, -1.19f},
       {-0.071f, -0.97f, -1.19f, -1.32f},
       {-1.04f, -1.2f, -1.53f, -1.59f},
       {-1.18f, -1.4f, -1.58f, -1.62f},
       {-1.05f, -1.59f, -1.51f, -1.63f},
       {-1.33f, -1.65f, -1.58f, -1.67f},
       {-1.24f, -1.65f, -1.49f, -1.53f},
       {-1.58f, -1.8f, -1.31f, -1.33f}}},
     {{{0.8f, 0.8f, 0.8f, 0.73f},
       {0.8f, 0.8f, 0.73f, 0.61f},
       {0.8f, 0.73f, 0.61f, 0.37f},
       {0.73f, 0.61f, 0.37f, 0.18f},
       {0.37f, 0.18f, 0.08f, -0.08f},
       {0.08f, -0.08f, -0.21f, -0.31f},
       {-0.21f, -0.31f, -0.37f, -0.41f},
       {-0.37f, -0.41f, -0.47f, -0.53f},
       {-0.47f, -0.53f, -0.63f, -0.76f},
       {-0.63f, -0.76f, -0.88f, -0.94f},
       {-0.88f, -0.94f, -1.01f, -1.1f},
       {-1.01f, -1.1f, -1.15f, -1.19f},
       {-1.15f, -1.19f, -1.17f, -1.16f},
       {-1.17f, -1.16f, -1.19f, -1.23f}}},
     true},
    // VOND-13
    {13, {194.09f, 249.42f}, {0.121f, 0.243f}, 4, kLow4, kHigh4,
     {2636.124f, 2640.147f, 2643.153f, 2644.382f}, {924.0114f, 924.5165f, 924.9732f, 925.2164f},
     {836.1164f, 836.4339f, 836.7651f, 836.952f}, {0.0f, -5.31f, -3.28f},
     {{{0.0f, 0.0f, 0.0f}, {5.01f, 0.91159f, 0.000382f}, {3.24f, 0.94784f, 0.0002057f}}},
     same_prt(276.597f, 0.051275f, 1.363e-06f), 0, 0, {}, {}, {}, {}, false},
    // VOND-14
    {14, {221.42f, 252.29f}, {0.136f, 0.245f}, 4, kLow4, kHigh4,
     {2638.652f, 2642.807f, 2645.899f, 2647.169f}, {928.2603f, 928.8284f, 929.3323f, 929.5878f},
     {834.4496f, 834.8066f, 835.1647f, 835.374f}, {0.0069f, -4.05f, -2.29f},
     {{{-0.0031f, 1.00359f, 0.0f}, {3.72f, 0.92378f, 0.0003822f}, {2.0f, 0.96194f, 0.0001742f}}},
     same_prt(276.597f, 0.051275f, 1.363e-06f), 0, 0, {}, {}, {}, {}, false},
}};

}  // namespace

// Linear search over the ten sets. An unknown AVHRR number gives nullptr.
const PodCalibrationSet* pod_calibration_set(std::int32_t avhrrNumber)
{
    for (const auto& s : kSets)
        if (s.avhrrNumber == avhrrNumber) return &s;
    return nullptr;
}

// Fills the header from the set. It returns false and leaves the header untouched when the number
// is unknown.
bool copy_pod_calibration_set(std::int32_t avhrrNumber, AvhrrHeaderData& header)
{
    const PodCalibrationSet* s = pod_calibration_set(avhrrNumber);
    if (s == nullptr) return false;
    for (int c = 1; c <= 2; ++c) {
        header.solarIrradiance(c) = s->solarIrradiance[static_cast<std::size_t>(c - 1)];
        header.equivalentWidth(c) = s->equivalentWidth[static_cast<std::size_t>(c - 1)];
    }
    // Channel 3 gets irradiance 0 and equivalent width 1. Neither is listed in the sets.
    header.solarIrradiance(3) = 0.0f;
    header.equivalentWidth(3) = 1.0f;
    header.nTempRanges = s->nTempRanges;
    for (int e = 1; e <= 4; ++e) {
        const auto k = static_cast<std::size_t>(e - 1);
        header.rangeLowT(e) = s->rangeLowT[k];
        header.rangeHighT(e) = s->rangeHighT[k];
        header.centralWavenumber3(e) = s->centralWavenumber3[k];
        header.centralWavenumber4(e) = s->centralWavenumber4[k];
        header.centralWavenumber5(e) = s->centralWavenumber5[k];
    }
    for (int c = 1; c <= 3; ++c) {
        const auto ck = static_cast<std::size_t>(c - 1);
        header.spaceRadiance(c) = s->spaceRadiance[ck];
        // The header's column is the channel and its row is the term. For example,
        // nonlinearityCoefs(1, 2) is channel 4's constant, which earth_view reads as b0.
        for (int b = 1; b <= 3; ++b) header.nonlinearityCoefs(b, c) = s->nonlinearityCoefs[ck][static_cast<std::size_t>(b - 1)];
    }
    for (int p = 1; p <= 4; ++p) {
        const auto& d = s->prtCoefs[static_cast<std::size_t>(p - 1)];
        header.prtCoefs(p, 1) = d[0];
        header.prtCoefs(p, 2) = d[1];
        header.prtCoefs(p, 3) = d[2];
        // The PRT fit is quadratic, so the fourth and fifth terms are zeroed.
        header.prtCoefs(p, 4) = 0.0f;
        header.prtCoefs(p, 5) = 0.0f;
    }
    header.nIctTemps = s->nIctTemps;
    header.nSceneTemps = s->nSceneTemps;
    // Only nSceneTemps rows and nIctTemps columns are copied. For sets 13 and 14 both are 0, so
    // the header's scene temperatures and tables are not written at all.
    for (int k = 1; k <= s->nSceneTemps; ++k) {
        const auto row = static_cast<std::size_t>(k - 1);
        header.sceneTemps(k) = s->sceneTemps[row];
        for (int j = 1; j <= s->nIctTemps; ++j) {
            const auto col = static_cast<std::size_t>(j - 1);
            header.btCorrection4(k, j) = s->btCorrection4[row][col];
            // Without a channel 5 table, btCorrection5 is not written for this satellite.
            if (s->hasTable5) header.btCorrection5(k, j) = s->btCorrection5[row][col];
        }
    }
    // A single-column table leaves ictTemps unwritten. Only sets 10 to 12, with 3 or 4 columns,
    // copy their ICT temperatures, such as 10, 15, 20 and 25.
    if (s->nIctTemps > 1)
        for (int j = 1; j <= s->nIctTemps; ++j) header.ictTemps(j) = s->ictTemps[static_cast<std::size_t>(j - 1)];
    return true;
}

}  // namespace VOND_LoadAVHRRLevel1B
