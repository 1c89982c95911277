// The POD satellites' constants as the calibration tables list them, typed in for the
// tests (independent of the reader's own table), and the tests' own satellite zenith
// angle.
#pragma once

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace avhrr_pod_tables {

// Lists, per AVHRR number, the calibration constants the tests compare the reader's output
// against, and computes a separate geometric zenith angle. expected_sets builds the whole list
// anew on each call. expected_set searches that list and returns a default Expected (avhrr 0,
// zeroed arrays, empty vectors) when nothing matches. same4 and col only shorten the initialisers:
// same4 repeats one coefficient triple for all four PRTs, and col turns a flat list into a
// one-column table. kUntouched fills the fourth ICT slot of the sets that list only three ICT
// temperatures (nIct 3).
inline constexpr float kUntouched = 777.0f;

// One satellite as the constant tables list it.
struct Expected {
    // The lookup key used by expected_set; the numbers 1 and 6 to 14 each appear once in
    // expected_sets.
    int avhrr;
    float F1, F2, W1, W2;
    // Is 3 or 4 in these sets; where it is 3, slot 4 of nu3, nu4 and nu5 holds 0.
    int ranges;
    std::array<float, 4> nu3, nu4, nu5;
    std::array<float, 3> space;
    std::array<float, 9> nonlin;  // ch3 c0 c1 c2, ch4 ..., ch5 ...
    std::array<float, 12> prt;    // PRT 1 d0 d1 d2, PRT 2 ...
    // nScene equals the length of scene and the row count of ch4 and ch5; nIct equals their column
    // count. Both are 0 for AVHRR 13 and 14, whose tables are empty.
    int nScene, nIct;
    std::array<float, 4> ict;
    std::vector<float> scene;
    // ch5 is left empty in the sets that list only a ch4 table, such as AVHRR 1, 6, 8 and 10.
    std::vector<std::vector<float>> ch4, ch5;  // [row][column]
};

// same4(276.597f, 0.051275f, 1.363e-06f) gives PRT 1 to 4 the same d0 d1 d2, in the order the prt
// member expects.
inline std::array<float, 12> same4(float a, float b, float c) { return {a, b, c, a, b, c, a, b, c, a, b, c}; }
// col({1.25f, 0.98f}) gives {{1.25f}, {0.98f}}: two rows of one column, the table shape of a set
// with nIct 1.
inline std::vector<std::vector<float>> col(std::vector<float> v)
{
    std::vector<std::vector<float>> t;
    for (float x : v) t.push_back({x});
    return t;
}

// Scene lists shared by several sets; their sizes of 9 and 14 are the nScene given alongside them.
inline const std::vector<float> kScene9 = {315, 305, 295, 285, 275, 255, 235, 225, 205};
inline const std::vector<float> kScene14 = {320, 315, 310, 305, 295, 285, 275, 265, 255, 245, 235, 225, 215, 205};

// Each entry is an aggregate initialised in member order, and a {} leaves that member zeroed or
// empty. The vector is in ascending avhrr order and is rebuilt on every call, so each caller owns
// its copy.
inline std::vector<Expected> expected_sets()
{
    std::vector<Expected> v;
    v.push_back({1, 443.3f, 313.5f, 0.325f, 0.303f, 3, {2631.81f, 2631.81f, 2631.81f, 0}, {911.13f, 911.54f, 912.01f, 0},
                 {0, 0, 0, 0}, {0, -1.151f, -1.151f}, {},
                 {277.73f, 0.047752f, 8.29e-06f, 277.41f, 0.046637f, 1.101e-05f, 277.14f, 0.045188f, 1.477e-05f,
                  277.42f, 0.046387f, 1.059e-05f},
                 9, 1, {}, {304.9f, 294.9f, 285, 275.1f, 264.9f, 255.1f, 234.9f, 224.9f, 204.9f},
                 col({1.25f, 0.98f, 0, -0.03f, -0.08f, -0.1f, -0.75f, -0.95f, -1.67f}), {}});
    v.push_back({6, 179, 233.7f, 0.109f, 0.223f, 3, {2649.9f, 2653.9f, 2658.05f, 0}, {910.72f, 911.41f, 912.14f, 0},
                 {0, 0, 0, 0}, {0, -2.18222f, -2.18222f}, {},
                 {278.38632f, 0.031620495f, 4.9133036e-05f, 278.2353f, 0.030384174f, 5.1555795e-05f, 278.06912f,
                  0.042528998f, 1.6065145e-05f, 277.62885f, 0.040905453f, 1.977152e-05f},
                 13, 1, {}, {315, 305, 295, 285, 275, 255, 245, 235, 225, 215, 205, 195, 185},
                 col({0.8f, 0.5f, 0.3f, 0, -0.4f, -0.8f, -1.4f, -1.4f, -2, -2, -2.8f, -2.6f, -2}), {}});
    v.push_back({7, 177.5f, 261.9f, 0.108f, 0.249f, 3, {0, 2670.3f, 2671.9f, 0}, {926.2f, 926.8f, 927.22f, 0},
                 {840.1f, 840.5f, 840.872f, 0}, {0, -1.176f, -1.346f}, {},
                 {277.099f, 0.05048f, 2.823e-06f, 276.734f, 0.05069f, 2.493e-06f, 276.876f, 0.05148f, 1.04e-06f, 276.16f,
                  0.05128f, 1.414e-06f},
                 9, 1, {}, kScene9, col({1.66f, 1.05f, 0.49f, 0, -0.38f, -0.66f, -0.73f, -0.61f, -0.19f}),
                 col({1.08f, 0.64f, 0.31f, 0, -0.22f, -0.55f, -0.86f, -0.71f, -0.86f})});
    v.push_back({8, 183.4f, 242.8f, 0.113f, 0.23f, 3, {2631.52f, 2636.05f, 2639.18f, 0}, {913.36f, 913.865f, 914.305f, 0},
                 {0, 0, 0, 0}, {0, -2.784f, -2.784f}, {},
                 {276.585f, 0.05136f, -9.99e-08f, 276.605f, 0.05122f, 6.86e-08f, 276.591f, 0.05133f, -1.381e-07f,
                  276.592f, 0.05133f, -1.489e-07f},
                 9, 1, {}, kScene9, col({0.8f, 0.3f, -0.1f, -0.3f, -0.4f, -0.4f, 0.2f, 0.7f, 2.2f}), {}});
    v.push_back({9, 191.3f, 251.8f, 0.117f, 0.239f, 3, {2670.93f, 2674.81f, 2678.11f, 0}, {928.5f, 929.02f, 929.46f, 0},
                 {844.41f, 844.8f, 845.19f, 0}, {0, -3.384f, -2.313f}, {},
                 {277.018f, 0.05128f, 0, 276.75f, 0.05128f, 0, 276.862f, 0.05128f, 0, 276.546f, 0.05128f, 0},
                 9, 1, {}, kScene9, col({1.8f, 0.9f, 0.2f, -0.4f, -0.9f, -1.4f, -1.6f, -1.5f, -1}),
                 col({1, 0.6f, 0.2f, -0.1f, -0.5f, -0.8f, -1, -1.3f, -1.4f})});
    // The ch4 rows here have three values each, matching nIct 3, and only the first three ict
    // slots are real temperatures.
    v.push_back({10, 178.8f, 231.5f, 0.108f, 0.222f, 3, {2658.53f, 2657.6f, 2660.76f, 0}, {908.73f, 909.18f, 909.58f, 0},
                 {0, 0, 0, 0}, {0, 0, 0}, {}, same4(276.659f, 0.051275f, 1.363e-06f), 13, 3, {10, 15, 20, kUntouched},
                 {320, 315, 305, 295, 285, 275, 265, 255, 245, 235, 225, 215, 205},
                 {{3.5f, 2.83f, 2.54f}, {2.93f, 2.19f, 1.97f}, {2.93f, 1.34f, 1.11f}, {1.12f, 0.57f, 0.12f},
                  {0.2f, -0.15f, -0.38f}, {-0.46f, -0.53f, -1.08f}, {-0.76f, -0.93f, -1.37f}, {-1.33f, -1.49f, -1.77f},
                  {-1.74f, -2.09f, -2.26f}, {-1.79f, -2.2f, -2.53f}, {-2.22f, -2.51f, -2.53f}, {-2.58f, -2.65f, -2.8f},
                  {-2.47f, -2.88f, -3.27f}},
                 {}});
    v.push_back({11, 184.1f, 241.1f, 0.113f, 0.229f, 3, {2663.5f, 2668.15f, 2671.4f, 0}, {926.81f, 927.36f, 927.36f, 0},
                 {841.4f, 841.81f, 842.2f, 0}, {0, 0, 0}, {}, same4(276.597f, 0.051275f, 1.363e-06f), 14, 3,
                 {10, 15, 20, kUntouched}, kScene14,
                 {{4.29f, 3.71f, 3.25f}, {3.5f, 2.98f, 2.55f}, {2.85f, 2.33f, 1.91f}, {2.23f, 1.73f, 1.32f},
                  {1.05f, 0.68f, 0.22f}, {0.24f, -0.21f, -0.67f}, {-0.45f, -0.79f, -1.15f}, {-1.06f, -1.37f, -1.66f},
                  {-1.41f, -1.72f, -2.03f}, {-1.7f, -1.96f, -2.22f}, {-1.87f, -2.1f, -2.28f}, {-1.9f, -2.14f, -2.36f},
                  {-1.82f, -2.02f, -2.2f}, {-1.54f, -1.76f, -1.98f}},
                 {{1.43f, 1.26f, 1.12f}, {1.23f, 1.03f, 0.89f}, {1.05f, 0.84f, 0.7f}, {0.85f, 0.64f, 0.47f},
                  {0.43f, 0.28f, 0.09f}, {0.07f, -0.07f, -0.23f}, {-0.19f, -0.34f, -0.47f}, {-0.37f, -0.51f, -0.6f},
                  {-0.6f, -0.77f, -0.78f}, {-0.72f, -0.9f, -0.92f}, {-0.84f, -1.02f, -1}, {-0.94f, -1.06f, -1.16f},
                  {-1.12f, -1.24f, -1.16f}, {-1.15f, -1.27f, -1.23f}}});
    v.push_back({12, 200.1f, 229.9f, 0.124f, 0.219f, 4, {2632.713f, 2636.669f, 2639.61f, 2640.817f},
                 {920.0158f, 920.5504f, 921.0291f, 921.2741f}, {836.6847f, 837.0251f, 837.3641f, 837.5612f}, {0, 0, 0},
                 {}, same4(276.597f, 0.051275f, 1.363e-06f), 14, 4, {10, 15, 20, 25}, kScene14,
                 {{3.21f, 2.88f, 2.27f, 1.91f}, {2.58f, 2.39f, 1.72f, 1.43f}, {2.04f, 1.94f, 1.28f, 0.98f},
                  {1.6f, 1.42f, 0.8f, 0.52f}, {0.8f, 0.53f, 0.13f, -0.16f}, {0.16f, -0.23f, -0.52f, -0.7f},
                  {-0.41f, -0.84f, -1.05f, -1.19f}, {-0.071f, -0.97f, -1.19f, -1.32f}, {-1.04f, -1.2f, -1.53f, -1.59f},
                  {-1.18f, -1.4f, -1.58f, -1.62f}, {-1.05f, -1.59f, -1.51f, -1.63f}, {-1.33f, -1.65f, -1.58f, -1.67f},
                  {-1.24f, -1.65f, -1.49f, -1.53f}, {-1.58f, -1.8f, -1.31f, -1.33f}},
                 {{0.8f, 0.8f, 0.8f, 0.73f}, {0.8f, 0.8f, 0.73f, 0.61f}, {0.8f, 0.73f, 0.61f, 0.37f},
                  {0.73f, 0.61f, 0.37f, 0.18f}, {0.37f, 0.18f, 0.08f, -0.08f}, {0.08f, -0.08f, -0.21f, -0.31f},
                  {-0.21f, -0.31f, -0.37f, -0.41f}, {-0.37f, -0.41f, -0.47f, -0.53f}, {-0.47f, -0.53f, -0.63f, -0.76f},
                  {-0.63f, -0.76f, -0.88f, -0.94f}, {-0.88f, -0.94f, -1.01f, -1.1f}, {-1.01f, -1.1f, -1.15f, -1.19f},
                  {-1.15f, -1.19f, -1.17f, -1.16f}, {-1.17f, -1.16f, -1.19f, -1.23f}}});
    // AVHRR 13 and 14 carry nonlin coefficients instead of lookup tables, so nScene, nIct, ict,
    // scene, ch4 and ch5 are all zero or empty.
    v.push_back({13, 194.09f, 249.42f, 0.121f, 0.243f, 4, {2636.124f, 2640.147f, 2643.153f, 2644.382f},
                 {924.0114f, 924.5165f, 924.9732f, 925.2164f}, {836.1164f, 836.4339f, 836.7651f, 836.952f},
                 {0, -5.31f, -3.28f}, {0, 0, 0, 5.01f, 0.91159f, 0.000382f, 3.24f, 0.94784f, 0.0002057f},
                 same4(276.597f, 0.051275f, 1.363e-06f), 0, 0, {}, {}, {}, {}});
    v.push_back({14, 221.42f, 252.29f, 0.136f, 0.245f, 4, {2638.652f, 2642.807f, 2645.899f, 2647.169f},
                 {928.2603f, 928.8284f, 929.3323f, 929.5878f}, {834.4496f, 834.8066f, 835.1647f, 835.374f},
                 {0.0069f, -4.05f, -2.29f}, {-0.0031f, 1.00359f, 0, 3.72f, 0.92378f, 0.0003822f, 2, 0.96194f, 0.0001742f},
                 same4(276.597f, 0.051275f, 1.363e-06f), 0, 0, {}, {}, {}, {}});
    return v;
}

// The zenith angle from the test's own vectors: the angle between the ellipsoid normal
// at the pixel and the line to a satellite 7220 km from the centre above the point.
inline double own_zenith(double lon, double lat, double sublon, double sublat)
{
    // e2 is the squared eccentricity, taken as 1 minus the given ratio; a is the equatorial radius
    // in km, so every distance below is in km.
    const double d2r = std::numbers::pi / 180.0, e2 = 1.0 - 0.9930976905092401, a = 6378.137;
    const double l = lon * d2r, p = lat * d2r, ls = sublon * d2r, ps = sublat * d2r;
    // N is the prime-vertical radius of curvature at geodetic latitude p.
    const double N = a / std::sqrt(1.0 - e2 * std::sin(p) * std::sin(p));
    // The pixel on the ellipsoid surface at height 0, in Earth-centred coordinates; the z term is
    // scaled by (1 - e2).
    const double P[3] = {N * std::cos(p) * std::cos(l), N * std::cos(p) * std::sin(l), (1.0 - e2) * N * std::sin(p)};
    // The satellite lies on a sphere of radius 7220 km, with sublat used as a geocentric latitude.
    const double S[3] = {7220.0 * std::cos(ps) * std::cos(ls), 7220.0 * std::cos(ps) * std::sin(ls), 7220.0 * std::sin(ps)};
    // Unit normal to the ellipsoid at the pixel; because its length is 1, the dot product below
    // needs only the length of d.
    const double n[3] = {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)};
    double d[3], dot = 0.0, len = 0.0;
    for (int i = 0; i < 3; ++i) {
        d[i] = S[i] - P[i];
        dot += d[i] * n[i];
        len += d[i] * d[i];
    }
    // The cosine of the angle between d and n, converted to degrees. Example: pixel and sub-point
    // both at 0,0 give P = (6378.137, 0, 0), S = (7220, 0, 0) and d parallel to n, so the cosine
    // is 1 and the angle is 0.
    return std::acos(dot / std::sqrt(len)) / d2r;
}

// The set of one AVHRR number.
inline Expected expected_set(int avhrr)
{
    // Linear search over a freshly built list; the first entry with the number wins.
    for (const auto& e : expected_sets())
        if (e.avhrr == avhrr) return e;
    return {};
}

}  // namespace avhrr_pod_tables
