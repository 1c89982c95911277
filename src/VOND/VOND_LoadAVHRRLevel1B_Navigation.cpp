// Scan-line navigation: geolocation and angles from the 51 anchor points of a line to
// every pixel, by five-point Lagrange interpolation in scan angle. All arithmetic is
// single precision.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// Offset of the first anchor from the first sample, a stored constant (not 24 steps).
constexpr float kFirstAnchorOffset = 0.022661354f;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

std::int32_t pixels_of(std::int32_t dataKind)
{
    return dataKind == 1 ? kPixelsGac : dataKind == 2 ? kPixelsFull : 0;
}

// First anchor (from 0) of the five-anchor window of a GAC or full-resolution pixel.
std::int32_t window_start(std::int32_t pixel, bool gac)
{
    if (gac) return pixel <= 20 ? 0 : pixel >= 390 ? 46 : (pixel - 5) / 8 - 2;
    return pixel <= 104 ? 0 : pixel >= 1946 ? 46 : (pixel - 25) / 40 - 2;
}

// Wraps a value once into -180 .. 180.
float wrap_once(float v)
{
    if (v > 180.0f) return v - 360.0f;
    if (v < -180.0f) return v + 360.0f;
    return v;
}

}  // namespace

void setupscanangles(std::int32_t dataKind, std::int32_t /*avhrrNumber*/, ScanAngleTables& t)
{
    if (t.scananglesetup && t.dataKind == dataKind) return;

    t.scananglein(1) = kStartAngle + kFirstAnchorOffset;
    for (int k = 2; k <= kAnchors; ++k) t.scananglein(k) = static_cast<float>(40 * k - 16) * kScanStep + kStartAngle;

    t.scanangle.fill(0.0f);
    if (dataKind == 1) {
        // GAC pixel j stands at full-resolution sample 5j - 1 (from 0) on every
        // instrument, so GAC pixel 5 + 8(k - 1) has the angle of anchor k, as full-resolution
        // pixel 25 + 40(k - 1) has.
        for (int j = 1; j <= kPixelsGac; ++j) t.scanangle(j) = static_cast<float>(5 * j - 1) * kScanStep + kStartAngle;
    } else {
        for (int j = 1; j <= kPixelsFull; ++j) t.scanangle(j) = static_cast<float>(j - 1) * kScanStep + kStartAngle;
    }
    t.dataKind = dataKind;
    t.scananglesetup = true;

    // The weights of every pixel, once per build: the same operations in the same order
    // as dointerp, so a line interpolated with them gives the same values.
    const std::int32_t n = dataKind == 1 ? kPixelsGac : kPixelsFull;
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int32_t s = window_start(j, dataKind == 1);
        const float theta = t.scanangle(j);
        std::array<float, 5> th{};
        t.node(j) = -1;
        for (int k = 0; k < 5; ++k) {
            th[static_cast<std::size_t>(k)] = t.scananglein(s + k + 1);
            if (t.node(j) < 0 && theta == th[static_cast<std::size_t>(k)]) t.node(j) = s + k;
        }
        t.window(j) = s;
        for (std::size_t k = 0; k < 5; ++k) {
            float w = 1.0f;
            for (std::size_t i = 0; i < 5; ++i)
                if (i != k) w = w * ((theta - th[i]) / (th[k] - th[i]));
            t.weight(static_cast<int>(k) + 1, j) = w;
        }
    }
}

namespace {

// The anchors of window s unwrapped across the date line: each anchor is shifted by 360
// when it lies more than 180 away from the previous (already shifted) one, and kept
// when it lies within 180 of it. The shift is decided anew at every anchor: carrying it
// on to an anchor that already lies next to the shifted previous one would move that
// anchor a full turn away (anchors 179, -179.5, 179.8 would become 179, 180.5, 539.8).
std::array<float, 5> unwrapped(std::span<const float, kAnchors> y, std::int32_t s)
{
    std::array<float, 5> yp{};
    yp[0] = y[static_cast<std::size_t>(s)];
    for (std::size_t k = 1; k < 5; ++k) {
        const float yk = y[static_cast<std::size_t>(s) + k];
        const float d = yp[k - 1] - yk;
        yp[k] = d > 180.0f ? yk + 360.0f : d < -180.0f ? yk - 360.0f : yk;
    }
    return yp;
}

// dointerp of the pixel's own window, with the weights of the tables.
float interpolate_pixel(std::int32_t pixel, std::span<const float, kAnchors> y, const ScanAngleTables& t)
{
    const std::int32_t node = t.node(pixel);
    if (node >= 0) return y[static_cast<std::size_t>(node)];
    const std::array<float, 5> yp = unwrapped(y, t.window(pixel));
    float v = 0.0f;
    for (std::size_t k = 0; k < 5; ++k) v = v + t.weight(static_cast<int>(k) + 1, pixel) * yp[k];
    return wrap_once(v);
}

}  // namespace

float dointerp(std::int32_t pixel, std::span<const float, kAnchors> y, std::int32_t s, const ScanAngleTables& t)
{
    const float theta = t.scanangle(pixel);
    std::array<float, 5> th{};
    for (int k = 0; k < 5; ++k) {
        th[static_cast<std::size_t>(k)] = t.scananglein(s + k + 1);
        if (theta == th[static_cast<std::size_t>(k)]) return y[static_cast<std::size_t>(s + k)];
    }

    const std::array<float, 5> yp = unwrapped(y, s);
    float v = 0.0f;
    for (std::size_t k = 0; k < 5; ++k) {
        float w = 1.0f;
        for (std::size_t j = 0; j < 5; ++j)
            if (j != k) w = w * ((theta - th[j]) / (th[k] - th[j]));
        v = v + w * yp[k];
    }
    return wrap_once(v);
}

float dointerp_gac(std::int32_t pixel, std::span<const float, kAnchors> anchors, const ScanAngleTables& t)
{
    return dointerp(pixel, anchors, window_start(pixel, true), t);
}

float dointerp_lac(std::int32_t pixel, std::span<const float, kAnchors> anchors, const ScanAngleTables& t)
{
    return dointerp(pixel, anchors, window_start(pixel, false), t);
}

void interpolatedata(std::span<float, kAnchors> anchors, std::span<float> out, std::int32_t dataKind,
                     const ScanAngleTables& t)
{
    if (!t.scananglesetup) out_error("scan angle arrays are not setup", "setupScanAngles", kSource, 0, "");
    const std::int32_t n = pixels_of(dataKind);
    if (n == 0) return;
    // Tables built for the other kind would give every pixel the wrong angle.
    if ((dataKind == 1) != (t.dataKind == 1))
        out_error("scan angle arrays are not setup", "setupScanAngles", kSource, 1,
                  "for data kind " + std::to_string(dataKind) + " (built for " + std::to_string(t.dataKind) + ")");
    if (out.size() < static_cast<std::size_t>(n))
        out_error("Output array too short", "InterpolateData", kSource, 1,
                  std::to_string(out.size()) + " elements for " + std::to_string(n) + " pixels");

    for (auto& a : anchors) a = wrap_once(a);
    const std::span<const float, kAnchors> y(anchors);
    for (std::int32_t i = 1; i <= n; ++i)
        out[static_cast<std::size_t>(i - 1)] = interpolate_pixel(i, y, t);
}

void interpolatelonlat(std::span<const float, kAnchors> lon, std::span<const float, kAnchors> lat,
                       std::span<float> outLon, std::span<float> outLat, std::int32_t dataKind,
                       const ScanAngleTables& t)
{
    const std::int32_t n = pixels_of(dataKind);
    if (n > 0 && (outLon.size() < static_cast<std::size_t>(n) || outLat.size() < static_cast<std::size_t>(n)))
        out_error("Output array too short", "InterpolateLonLat", kSource, 1,
                  std::to_string(outLon.size()) + " and " + std::to_string(outLat.size()) + " elements for " +
                      std::to_string(n) + " pixels");

    std::array<float, kAnchors> ax{}, ay{}, az{};
    for (std::size_t k = 0; k < static_cast<std::size_t>(kAnchors); ++k) {
        const float c = (90.0f - lat[k]) * kDegToRad;
        const float l = lon[k] * kDegToRad;
        ax[k] = std::sin(c) * std::cos(l);
        ay[k] = std::sin(c) * std::sin(l);
        az[k] = std::cos(c);
    }
    // Work arrays on the stack: a line never allocates.
    std::array<float, kPixelsFull> x{}, y{}, z{};
    interpolatedata(ax, x, dataKind, t);
    interpolatedata(ay, y, dataKind, t);
    interpolatedata(az, z, dataKind, t);

    bool pole = false, below = false, above = false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const float colat = std::atan2(std::sqrt(x[i] * x[i] + y[i] * y[i]), z[i]);
        float angle = 0.0f;
        if (x[i] == 0.0f && y[i] == 0.0f)
            pole = true;
        else
            angle = std::atan2(y[i], x[i]);
        outLon[i] = angle * kRadToDeg;
        outLat[i] = colat * (-kRadToDeg) + 90.0f;
        below = below || outLat[i] < -90.0f;
        above = above || outLat[i] > 90.0f;
    }
    if (pole) hesk::write_log_line(hesk::units::kStdout, "x=y=0");
    if (below) hesk::write_log_line(hesk::units::kStdout, "l<-90");
    if (above) hesk::write_log_line(hesk::units::kStdout, "l>90");
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        if (outLat[i] < -90.0f) outLat[i] = -90.0f;
        if (outLat[i] > 90.0f) outLat[i] = 90.0f;
        if (outLon[i] < 0.0f) outLon[i] = outLon[i] + 360.0f;
    }
}

}  // namespace VOND_LoadAVHRRLevel1B
