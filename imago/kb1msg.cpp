/*
 * Turns each 16-bit count of a band into a 16-bit radiance, reflectance, temperature or grey
 * value, using six coefficients parsed from a text calibration block, then resizes the line to the
 * delivered size. kb1inimsg fixes the output and sizes, and kb1optmsg can supply a block through
 * "CALB", which the next init forgets. kb1calmsg reloads the band's record from that block or from
 * the area whenever band or area changes. It converts each distinct count once through convert and
 * keeps the result in a per-count memo until the record or output changes.
 */
#include "imago/kb1msg.hpp"

#include "imago/ImCalContract.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/HeskConvert.hpp"
#include "imago/ImAreaAccess.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImCalTokens.hpp"
#include "imago/ImMessages.hpp"

namespace kb1msg {

namespace {

constexpr std::int32_t kFieldChars = 17;
constexpr std::int32_t kFields = 6;
constexpr std::int32_t kFieldDecimals = 10;

// Refuses a line through the calibration contract: zero-filled in the delivered size,
// one error line per area naming the file and the reason.
std::int32_t refuse_line(State& state, const ImAreaFormat::AreaDirectory& idir, std::int32_t nval,
                         std::span<std::uint8_t> ibuf, const std::string& reason)
{
    return ImCalContract::refuse_line(state.refusals, "MSG", idir, reason, nval, state.iopt[1], state.iopt[1], ibuf);
}

// One "E17.10" field, ten implied decimals when it has no decimal point.
bool read_field(std::span<const char> field, double& value)
{
    return ImCalTokens::fixed_real(std::string_view(field.data(), field.size()), kFieldDecimals, value);
}

// Rounds half away from zero, then clamps to 0..65535. For example, 33000.4 gives 33000, -3 gives
// 0 and 70000 gives 65535.
std::uint16_t as_u16(double x) { return static_cast<std::uint16_t>(std::clamp(hesk::nint(x), 0, 65535)); }

// The 16-bit value of one count under record C, for output OUT of a visible or
// infrared band.
std::uint16_t convert(const MsgCalRecord& c, std::int32_t out, bool visible, double irradiance, std::int16_t count)
{
    // Example: gain 0.02, offset -1 and count 100 give R = 1, so "RAD " delivers 100.
    double r = count * c.gain + c.offset;
    // Stays 0 for visible "TEMP" and infrared "REFL", which have no branch of their own.
    std::uint16_t v = 0;
    if (visible) {
        if (r <= 0.0) r = 0.0;
        if (out == kRad) {
            v = as_u16(r * 100.0);
        } else if (out != kTemp) {
            // Reflectance is in percent, held to 0..100. The brightness formula maps 100 to 255,
            // and 25 to 127.5, which rounds to 128. kb1calmsg refuses these outputs when
            // irradiance is 0.
            const double refl = std::clamp(r / irradiance * 100.0, 0.0, 100.0);
            v = out == kRefl ? as_u16(refl * 100.0) : as_u16(25.5 * std::sqrt(refl));
        }
    } else {
        if (r < 0.0) r = 0.0;
        if (out == kRad) {
            v = as_u16(r * 100.0);
        } else if (out == kTemp || out == kBrit) {
            // Zero radiance is answered directly, without the formula: 0 for temperature, 255 for
            // brightness.
            if (r == 0.0) {
                v = out == kTemp ? 0 : 255;
            } else {
                // Computed in double, then narrowed to float before scaling by 100 and before
                // gryscl.
                const auto t = static_cast<float>((c.c2nu / std::log(c.c1nu3 / r + 1.0) - c.beta) / c.alpha);
                if (out == kTemp) {
                    v = as_u16(static_cast<float>(t * 100.0f));
                } else {
                    std::int32_t grey = 0;
                    ImCalSupport::gryscl(t, grey);
                    v = static_cast<std::uint16_t>(std::clamp(grey, 0, 255));
                }
            }
        }
    }
    return v;
}

// Reads the record of BAND for area IDIR; returns the reason when it cannot.
const char* load_record(State& state, const ImAreaFormat::AreaDirectory& idir, std::int32_t band)
{
    if (band < 1 || band > kBands) return "band outside 1 to 12";
    std::array<char, kMaxBlockBytes> block{};
    // At most 1,600 bytes are read. A supplied CALB block (400 words, exactly 1,600 bytes)
    // replaces the area's block; when the directory gives no size, all 1,600 bytes are used.
    std::int32_t nbytes = std::min(ImAreaFormat::m0arasize("CAL", idir), kMaxBlockBytes);
    if (state.calb_set) {
        nbytes = std::min(nbytes > 0 ? nbytes : kMaxBlockBytes, kMaxBlockBytes);
        std::memcpy(block.data(), state.calb.data(), static_cast<std::size_t>(nbytes));
    } else {
        // Without a CALB block, a word 63 of 0 or a size of 0 means the area has no block. A
        // nonzero return from araget refuses the band.
        if (idir(63) == 0 || nbytes <= 0) return "no calibration block";
        if (ImAreaAccess::araget(idir(33), idir(63), nbytes, block.data()) != 0)
            return "calibration block cannot be read in full";
    }
    std::int32_t start = 0;
    // With the tag, band 12 starts at 4 + 104 x 11 = 1148 and needs bytes up to 1250. Without the
    // tag, every band reads the record at 0.
    if (nbytes >= 4 && std::memcmp(block.data(), "MSGT", 4) == 0) start = 4 + kRecordChars * (band - 1);
    if (start + kFieldChars * kFields > nbytes) return "calibration record beyond the block's first 1600 bytes";
    MsgCalRecord rec;
    if (!read_record(std::span<const char>(block).subspan(static_cast<std::size_t>(start)), rec))
        return "calibration record unreadable";
    // Every count would give the same radiance, the offset.
    if (rec.gain == 0.0) return "gain is 0";
    state.rec = rec;
    return nullptr;
}

}  // namespace

std::int32_t satellite_row(std::int32_t source)
{
    switch (source) {
    case 51: return 1;
    case 52: return 2;
    case 53: return 3;
    case 354: return 4;
    default: return 0;
    }
}

bool visible_band(std::int32_t band) { return band == 1 || band == 2 || band == 3 || band == 12; }

bool read_record(std::span<const char> text, MsgCalRecord& rec)
{
    // Fields are taken in struct order. rec stays untouched when any field fails.
    if (text.size() < static_cast<std::size_t>(kFieldChars * kFields)) return false;
    std::array<double, kFields> v{};
    for (std::size_t k = 0; k < v.size(); ++k)
        if (!read_field(text.subspan(k * kFieldChars, kFieldChars), v[k])) return false;
    rec = MsgCalRecord{v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
}

std::int32_t kb1inimsg(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    using ImByteOrder::lit;
    // Cleared even when init fails, so a CALB block must come after the init it is meant for.
    state.calb_set = false;
    std::int32_t out = 0;
    if (cout == lit("BRIT")) out = kBrit;
    else if (cout == lit("RAD ")) out = kRad;
    else if (cout == lit("REFL")) out = kRefl;
    else if (cout == lit("TEMP")) out = kTemp;
    // Counts are read as 16-bit values: another stored size would be misread.
    const bool sizes = iopt[0] == 2 && (iopt[1] == 1 || iopt[1] == 2 || iopt[1] == 4);
    if (cin != lit("RAW ") || out == 0 || !sizes) return -1;
    state.out = out;
    state.memo_stale = true;  // the kept values are of the former output
    std::copy(iopt.begin(), iopt.end(), state.iopt.begin());
    return 0;
}

std::int32_t kb1calmsg(State& state, std::span<const std::uint8_t>, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    const std::int32_t dst = state.iopt[1];
    if (nval < 1) return 0;
    // The buffer must hold nval values at the larger of 2 bytes and the delivered size, because
    // counts are read as 2 bytes and may be widened. The product is taken in 64 bits.
    if (state.out == 0 || static_cast<std::int64_t>(nval) * std::max(2, dst) > static_cast<std::int64_t>(ibuf.size()))
        return refuse_line(state, idir, nval, ibuf, "buffer or set-up unusable");
    const ImCalContract::AreaKey area = ImCalContract::area_key(idir);
    // Only a change of band or area reloads the record and drops the memo. A CALB block supplied
    // in between takes effect at the next such change. The outcome is kept, so later lines of a
    // bad record are refused without rereading.
    if (iband != state.last_band || area != state.last_area) {
        state.last_band = iband;
        state.last_area = area;
        state.memo_stale = true;
        const char* why = load_record(state, idir, iband);
        state.record_ok = why == nullptr;
        state.record_reason = why == nullptr ? "" : why;
    }
    if (!state.record_ok)
        return refuse_line(state, idir, nval, ibuf, "band " + std::to_string(iband) + ": " + state.record_reason);

    const bool visible = visible_band(iband);
    const std::int32_t row = satellite_row(idir(3));
    // Reflectance and visible brightness divide by irradiance, so a source without a row refuses
    // them. Radiance and temperature do not need a row.
    if (row == 0 && (state.out == kRefl || (state.out == kBrit && visible)))
        return refuse_line(state, idir, nval, ibuf,
                           "sensor source " + std::to_string(idir(3)) + " has no solar irradiance");
    const double irradiance =
        row > 0 ? kIrradiance[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(iband - 1)] : 0.0;

    constexpr std::size_t kCounts = 65536;
    // The record, the output and the irradiance (fixed by the area's sensor source and
    // the band) are those the kept values were worked out with unless memo_stale says.
    if (state.memo_stale) {
        state.memo.resize(kCounts);
        state.memo_known.assign(kCounts, 0);
        state.memo_stale = false;
    }
    std::uint16_t* memo = state.memo.data();
    std::uint8_t* known = state.memo_known.data();
    std::uint8_t* p = ibuf.data();
    for (std::int32_t i = 0; i < nval; ++i) {
        std::uint16_t bits = 0;
        // The stored bytes are read in host order. convert reinterprets the pattern as signed, so
        // pattern 65535 is count -1.
        std::memcpy(&bits, p + 2 * i, 2);
        if (known[bits] == 0) {
            memo[bits] = convert(state.rec, state.out, visible, irradiance, static_cast<std::int16_t>(bits));
            known[bits] = 1;
        }
        std::memcpy(p + 2 * i, &memo[bits], 2);
    }
    ImByteOrder::mpixel(nval, 2, dst, p);
    return 0;
}

std::int32_t kb1optmsg(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    using ImByteOrder::lit;
    const bool keys = cfunc == lit("KEYS");
    if (keys || cfunc == lit("INFO")) {
        const std::size_t at = keys ? 3 : 0;
        if (iin.size() <= at || iout.size() < 13) return -1;
        const std::int32_t band = iin[at];
        // Bands up to 3, and band 12, list reflectance; all others list temperature. iout needs 13
        // words even for KEYS.
        const bool vis = band <= 3 || band == 12;
        iout[0] = 4;
        iout[1] = lit("RAW ");
        iout[2] = lit("RAD ");
        iout[3] = lit(vis ? "REFL" : "TEMP");
        iout[4] = lit("BRIT");
        if (!keys) {
            iout[5] = lit("    ");
            iout[6] = lit("MW**");
            iout[7] = lit(vis ? "%   " : "K   ");
            iout[8] = lit("    ");
            iout[9] = 1;
            iout[10] = 100;
            iout[11] = 100;
            iout[12] = 1;
        }
        return 0;
    }
    if (cfunc == lit("CALB")) {
        // Copies up to 400 words and zeroes the rest. The record in use and the memo stay until
        // band or area next changes.
        const std::size_t n = std::min(iin.size(), state.calb.size());
        std::fill(state.calb.begin(), state.calb.end(), 0);
        std::copy_n(iin.begin(), n, state.calb.begin());
        state.calb_set = true;
        return 0;
    }
    return -1;
}

}  // namespace kb1msg
