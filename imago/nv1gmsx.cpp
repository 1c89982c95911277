/*
 * Decodes GMS-5/MTSAT orbit-and-attitude data from a navigation block into the shared
 * ImGms5Core::State and navigates through ImGms5Core::mgivsr. A load runs oa_bytes to strip the
 * record framing, then decode_oa_block in the short form, which reads sign-magnitude fields
 * through sv0100. encode_oa_block and the encode_real helpers write fields the other way. sae and
 * eas first check the decoded scan constants, then call mgivsr in the direction they need,
 * converting between its east-positive longitudes and the slot's west-positive ones and refusing
 * the far side. The slot's State keeps only output mode and height.
 */
#include "imago/nv1gmsx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imago/ImEarthSun.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1gmsx {

namespace {

// Offsets of the OA data's fields (bytes from 0) and their scale powers.
struct Field {
    std::int32_t offset;
    std::int32_t scale;
};

// Record placement of the two forms.
struct Form {
    std::int32_t attitude_base;  // record i (1-based) at base + step * i
    std::int32_t attitude_step;
    std::int32_t orbit_base;
    std::int32_t orbit_step;
};
// In the short form, attitude record 1 starts at 208 + 48 = 256 and orbit record 1 at 536 + 200 =
// 736.
constexpr Form kShort{208, 48, 536, 200};
constexpr Form kLong{192, 64, 640, 256};
constexpr std::int32_t kAttitudeFieldEnd = 36;  // last field (30) + 6
constexpr std::int32_t kOrbitFieldEnd = 182;    // last nutation element (176) + 6

// Ten-power scales for the nine matrix or nutation elements. Decode and encode share the
// misalignment scales, so a round trip keeps each element's scale.
constexpr std::array<std::int32_t, 9> kMisalignmentScale{7, 10, 10, 10, 7, 10, 10, 10, 7};
constexpr std::array<std::int32_t, 9> kNutationScale{12, 14, 14, 14, 12, 16, 12, 16, 12};

// The R4 and R6 readers drop the 32-bit copy that sv0100 also fills. decode_oa_block checks the
// data length first, so every field's subspan lies within OA.
double r4(std::span<const std::uint8_t> oa, Field f)
{
    double v = 0.0;
    float v4 = 0.0f;
    sv0100(4, oa.subspan(static_cast<std::size_t>(f.offset), 4), f.scale, v, v4);
    return v;
}
double r6(std::span<const std::uint8_t> oa, Field f)
{
    double v = 0.0;
    float v4 = 0.0f;
    sv0100(6, oa.subspan(static_cast<std::size_t>(f.offset), 6), f.scale, v, v4);
    return v;
}

double power10(std::int32_t p) { return std::pow(10.0, static_cast<double>(p)); }

// Writes a sign-magnitude field of N bytes from a magnitude already scaled.
std::int32_t put_sign_magnitude(double scaled, std::size_t n, std::uint8_t* out)
{
    // The magnitude must stay below 2^(8N-1), leaving the top bit for the sign: for N = 4,
    // 2147483648 is refused and nothing is written.
    const double limit = std::ldexp(1.0, static_cast<int>(8 * n - 1));
    const double mag = std::fabs(scaled);
    if (!(mag < limit)) return -1;
    auto m = static_cast<std::uint64_t>(mag);
    // Bytes are written most significant first, the last byte taking the lowest 8 bits.
    for (std::size_t i = n; i-- > 0;) {
        out[i] = static_cast<std::uint8_t>(m & 0xFFu);
        m >>= 8;
    }
    // A zero magnitude keeps the sign bit clear, so -0.0 encodes as +0.
    if (scaled < 0.0 && mag > 0.0) out[0] = static_cast<std::uint8_t>(out[0] | 0x80u);
    return 0;
}

// Sensor 1 uses the "VIS" fields; sensors 2 to 4 share the "IR" ones apart from the
// image centre.
bool usable(const ImGms5Core::State& core)
{
    // Only sensor 1's constants are tested. A NaN fails too, because every comparison with it is
    // false.
    const ImGms5Core::Sensor& s = core.sensor[0];
    return core.spin_rate > 0.0 && s.detectors > 0.0 && s.line_step > 0.0 && s.sampling > 0.0;
}

// The band of longitudes (west positive) within 90 degrees of the point opposite the
// satellite, which it cannot see.
bool far_side(float lon, const ImGms5Core::State& core)
{
    // Worked example: a sub-satellite longitude of 140 east gives the band -50 < lon < 130 west,
    // centred on 40 west, opposite the satellite.
    const float s = static_cast<float>(core.sub_longitude);  // east positive
    return lon > 90.0f - s && lon < 270.0f - s;
}

// Folds a longitude once into -180..180; false when it stays outside.
bool fold(float& lon)
{
    // Worked example: 400 becomes 40, but 600 becomes 240 and is refused.
    if (lon > 180.0f) lon -= 360.0f;
    if (lon < -180.0f) lon += 360.0f;
    return std::fabs(lon) <= 180.0f;
}

}  // namespace

void sv0100(const std::int32_t& n, std::span<const std::uint8_t> bytes, const std::int32_t& p, double& value,
            float& value4)
{
    // Any N other than 6 reads 4 bytes. A span shorter than that leaves VALUE and VALUE4 as they
    // were.
    const std::size_t len = n == 6 ? 6 : 4;
    if (bytes.size() < len) return;
    // The top bit of byte 0 is masked off here and read below as the sign. For example, bytes 80
    // 00 01 2C at p = 2 give a magnitude of 300, hence -3.0.
    std::uint64_t mag = bytes[0] & 0x7Fu;
    for (std::size_t i = 1; i < len; ++i) mag = (mag << 8) | bytes[i];
    value = static_cast<double>(mag) / power10(p);
    if ((bytes[0] & 0x80u) != 0) value = -value;
    value4 = static_cast<float>(value);
}

std::int32_t encode_real4(const double& value, const std::int32_t& p, std::span<std::uint8_t, 4> out)
{
    // Truncated toward zero: 1.239 at p = 2 gives 123.
    return put_sign_magnitude(std::trunc(value * power10(p)), 4, out.data());
}

std::int32_t encode_real8(const double& value, const std::int32_t& p, std::span<std::uint8_t, 6> out)
{
    const double scaled = value * power10(p);
    // Halves round away from zero in magnitude: -2.5 becomes a magnitude of 3 with the sign bit
    // set.
    const double mag = std::floor(std::fabs(scaled) + 0.5);
    return put_sign_magnitude(scaled < 0.0 ? -mag : mag, 6, out.data());
}

void oa_bytes(std::span<const std::int32_t> block, std::span<std::uint8_t, kOaBytes> oa)
{
    // Words are copied in memory order, so the bytes keep the block's stored order. Words a short
    // block lacks stay 0.
    std::array<std::uint8_t, kBlockWords * 4> raw{};
    const std::size_t words = std::min(block.size(), static_cast<std::size_t>(kBlockWords));
    std::memcpy(raw.data(), block.data(), words * 4);
    for (std::int32_t k = 0; k < kOaBytes; ++k) {
        // The first 504 bytes skip record 1's type word. After that, each 508 bytes come from the
        // next 512-byte record. For example, k = 504 reads byte 512 and k = 1012 reads byte 1024,
        // giving 504 + 4 x 508 = 2536 bytes in all.
        const std::int32_t at = k < 504 ? k + 4 : kRecordBytes * (1 + (k - 504) / 508) + (k - 504) % 508;
        oa[static_cast<std::size_t>(k)] = raw[static_cast<std::size_t>(at)];
    }
}

std::int32_t decode_oa_block(std::span<const std::uint8_t> oa, std::string_view form, ImGms5Core::State& core)
{
    // The strings must match exactly, including the trailing space in "long ".
    const Form* f = form == "short" ? &kShort : form == "long " ? &kLong : nullptr;
    if (f == nullptr) return -1;
    const auto last_attitude = f->attitude_base + f->attitude_step * ImGms5Core::kAttitudeRecords + kAttitudeFieldEnd;
    const auto last_orbit = f->orbit_base + f->orbit_step * ImGms5Core::kOrbitRecords + kOrbitFieldEnd;
    // Here 246 covers the spin rate's R6 at 240..245.
    if (oa.size() < static_cast<std::size_t>(std::max({last_attitude, last_orbit, 246}))) return -1;

    // CORE is zeroed only after the checks, so a refusal leaves it as it was.
    core = ImGms5Core::State{};
    core.start_time = r6(oa, {0, 8});
    const double step_vis = r4(oa, {6, 8}), step_ir = r4(oa, {10, 8});
    const double samp_vis = r4(oa, {14, 10}), samp_ir = r4(oa, {18, 10});
    constexpr std::array<std::int32_t, 4> kCentreLine{22, 26, 110, 114};
    constexpr std::array<std::int32_t, 4> kCentreElement{30, 34, 118, 122};
    // Sensors 2 to 4 take the IR step, sampling, detector, line and element values, while each
    // sensor keeps its own centre.
    for (std::size_t k = 0; k < 4; ++k) {
        ImGms5Core::Sensor& s = core.sensor[k];
        const bool vis = k == 0;
        s.line_step = vis ? step_vis : step_ir;
        s.sampling = vis ? samp_vis : samp_ir;
        s.centre_line = r4(oa, {kCentreLine[k], 4});
        s.centre_element = r4(oa, {kCentreElement[k], 4});
        // Scale 0 reads these as whole counts.
        s.detectors = r4(oa, {vis ? 38 : 42, 0});
        s.lines = r4(oa, {vis ? 46 : 50, 0});
        s.elements = r4(oa, {vis ? 54 : 58, 0});
    }
    for (std::int32_t i = 0; i < 3; ++i) core.misalignment[static_cast<std::size_t>(i)] = r4(oa, {62 + 4 * i, 10});
    for (std::int32_t i = 0; i < 9; ++i)
        core.misalignment_matrix[static_cast<std::size_t>(i)] =
            r4(oa, {74 + 4 * i, kMisalignmentScale[static_cast<std::size_t>(i)]});
    core.sub_longitude = r6(oa, {198, 6});
    core.sub_latitude = r6(oa, {204, 6});
    core.spin_rate = r6(oa, {240, 8});
    // Records are 1-based, so the first one sits at base + step, not at base.
    for (std::int32_t i = 1; i <= ImGms5Core::kAttitudeRecords; ++i) {
        const std::int32_t b = f->attitude_base + f->attitude_step * i;
        ImGms5Core::Attitude& a = core.attitude[static_cast<std::size_t>(i - 1)];
        a.time = r6(oa, {b, 8});
        a.right_ascension = r6(oa, {b + 12, 8});
        a.declination = r6(oa, {b + 18, 11});
        a.beta = r6(oa, {b + 24, 8});
        a.spare = r6(oa, {b + 30, 8});
    }
    for (std::int32_t i = 1; i <= ImGms5Core::kOrbitRecords; ++i) {
        const std::int32_t b = f->orbit_base + f->orbit_step * i;
        ImGms5Core::Orbit& o = core.orbit[static_cast<std::size_t>(i - 1)];
        o.time = r6(oa, {b, 8});
        for (std::int32_t k = 0; k < 3; ++k) o.position[static_cast<std::size_t>(k)] = r6(oa, {b + 48 + 6 * k, 6});
        o.sidereal = r6(oa, {b + 84, 8});
        o.sun_longitude = r6(oa, {b + 102, 8});
        o.sun_latitude = r6(oa, {b + 108, 8});
        for (std::int32_t k = 0; k < 9; ++k)
            o.nutation[static_cast<std::size_t>(k)] =
                r6(oa, {b + 128 + 6 * k, kNutationScale[static_cast<std::size_t>(k)]});
    }
    return 0;
}

std::int32_t encode_oa_block(const ImGms5Core::State& core, std::span<std::uint8_t> oa)
{
    // 110 bytes cover the last matrix field, at 106..109.
    if (oa.size() < 110) return -1;
    std::int32_t rc = 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (encode_real4(core.misalignment[i], 10, oa.subspan(62 + 4 * i).first<4>()) != 0) rc = -1;
    for (std::size_t i = 0; i < 9; ++i)
        if (encode_real4(core.misalignment_matrix[i], kMisalignmentScale[i], oa.subspan(74 + 4 * i).first<4>()) != 0)
            rc = -1;
    return rc;
}

std::int32_t nv1inigmsx(State& state, ImGms5Core::State& core, const std::int32_t& ifunc,
                        std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        std::array<std::uint8_t, kOaBytes> oa{};
        // The short form's fields all fit within the 2,536 bytes oa_bytes produces.
        oa_bytes(iparms, oa);
        decode_oa_block(oa, "short", core);
    } else if (ifunc == 2 && !iparms.empty()) {
        ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, state.mode);
    }
    // Reset on every call, including IFUNC 2 and unknown codes.
    state.height = 0.0f;
    return 0;
}

std::int32_t nv1saegmsx(const State& state, const ImGms5Core::State& core, const float& line, const float& elem,
                        const float&, float& out1, float& out2, float& out3)
{
    if (!usable(core)) return -1;
    float pixel = elem, ln = line, lat = 0.0f, lon = 0.0f;
    std::array<float, 8> geometry{};
    double time = 0.0;
    std::int32_t rc = 0;
    // -1 asks mgivsr for image to earth: pixel and line go in, and longitude and latitude come
    // back east positive.
    ImGms5Core::mgivsr(core, -1, pixel, ln, lon, lat, state.height, geometry, time, rc);
    if (rc != 0) return -1;
    if (!fold(lon)) return -1;
    // Negated only after folding, so the far-side test sees west-positive longitudes within
    // -180..180.
    lon = -lon;
    if (far_side(lon, core)) return -1;
    if (state.mode == 1) {
        ImEarthSun::llcart(lat, lon, out1, out2, out3);
    } else {
        out1 = lat;
        out2 = lon;
    }
    return 0;
}

std::int32_t nv1easgmsx(const State& state, const ImGms5Core::State& core, const float& in1, const float& in2,
                        const float& in3, float& line, float& elem, float&)
{
    if (!usable(core)) return -1;
    float lat = in1, lon = in2;
    // In mode 1 the inputs are x, y, z and become latitude and longitude first.
    if (state.mode == 1) ImEarthSun::cartll(in1, in2, in3, lat, lon);
    if (std::fabs(lat) > 90.0f) return -1;
    if (!fold(lon) || far_side(lon, core)) return -1;
    // mgivsr takes east-positive longitude, with direction 1 meaning earth to image.
    float east = -lon, pixel = 0.0f, ln = 0.0f;
    std::array<float, 8> geometry{};
    double time = 0.0;
    std::int32_t rc = 0;
    ImGms5Core::mgivsr(core, 1, pixel, ln, east, lat, state.height, geometry, time, rc);
    // These codes leave line and element unwritten. Any other nonzero code still writes them but
    // returns -1.
    if (rc == 1 || rc == 2 || rc == 6 || rc == 8) return -1;
    line = ln;
    elem = pixel;
    return rc == 0 ? 0 : -1;
}

std::int32_t nv1optgmsx(State& state, const ImGms5Core::State& core, const std::int32_t& cfunc,
                        std::span<const float> xin, std::span<float> xout)
{
    if (ImNavContract::option_is(cfunc, "SPOS")) {
        ImMessages::ddest("IN NVX OPT USING --- SPOS", 0);
        if (xout.size() < 2) return -1;
        // The sub-satellite point as ImGms5Core reports it, latitude first.
        ImGms5Core::sublatlon(core, xout[0], xout[1]);
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "HGT ")) {
        if (xin.empty()) return -1;
        // The slot keeps metres: an input of 2 km stores 2000.
        state.height = 1000.0f * xin[0];
        return 0;
    }
    if (ImNavContract::option_is(cfunc, "ANG ")) {
        ImMessages::ddest("IN NVX OPT USING unwritten ANG ", 0);
        // Result 1 tells the caller that the option is not offered. Every unknown code below gets
        // the same result.
        return 1;
    }
    return 1;
}

}  // namespace nv1gmsx
