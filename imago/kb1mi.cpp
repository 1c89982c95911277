/*
 * Converts microwave imager counts to brightness temperatures line by line, using a gain and an
 * offset per band read from each line's prefix. kb1inimi and kb1optmi hand over to the shared
 * ImCalMicrowave set-up and answers. kb1calmi first has ImCalMicrowave check the line. For any
 * kind other than "MODB" it then rewrites the 2-byte values in place as tenths of a kelvin, or as
 * inverted grey. It finally resizes the line to the delivered size.
 */
#include "imago/kb1mi.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImCalSupport.hpp"

namespace kb1mi {

namespace {

constexpr std::string_view kMiType = "MI  ";

}  // namespace

std::int64_t gain_byte(const ImAreaFormat::AreaDirectory& idir, std::int32_t band) noexcept
{
    if (band < 1 || idir(49) < 0) return -1;
    // The prefix is counted in half-words. For example, directory word 49 = 64, word 36 nonzero
    // and band 3 give 32 + 2 + 4 = 38, which is byte 76.
    const std::int64_t half_word = idir(49) / 2 + (idir(36) != 0 ? 2 : 0) + 2 * static_cast<std::int64_t>(band - 1);
    return 2 * half_word;
}

std::int32_t kb1inimi(State& state, const std::int32_t& cin, const std::int32_t& cout,
                      std::span<const std::int32_t, 5> iopt)
{
    return ImCalMicrowave::init_signed(state, cin, cout, iopt);
}

std::int32_t kb1calmi(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                      const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    // An empty or negative count returns 0 before the line is checked and before anything is
    // refused.
    if (nval < 1) return 0;
    std::int32_t result = 0;
    // When the line cannot be used, ImCalMicrowave has already set the return code in result.
    if (!ImCalMicrowave::usable_line(state, kMiType, idir, nval, ibuf, result)) return result;
    const std::int32_t dst = state.iopt[ImCalContract::kOptSpac];
    std::uint8_t* p = ibuf.data();
    if (state.kind != ImCalMicrowave::kKindModb) {
        const std::int64_t at = gain_byte(idir, iband);
        // Four bytes are needed: the gain half-word and the offset half-word right after it.
        if (at < 0 || at + 4 > static_cast<std::int64_t>(prefix.size()))
            return ImCalContract::refuse_line(state.refusals, kMiType, idir,
                                              "the line prefix holds no gain and offset for band " + std::to_string(iband),
                                              nval, 2, dst, ibuf);
        const double gain = ImCalContract::get_i16(prefix.data() + at, 0) / 1000.0;
        const double offset = ImCalContract::get_i16(prefix.data() + at, 1) / 10.0;
        for (std::int32_t i = 0; i < nval; ++i) {
            // For example, count 800, gain half-word 1200 (1.2) and offset half-word 50 (5.0) give
            // 800 x 0.125 x 1.2 + 5 = 125 K, delivered as 1250.
            const std::int32_t t10 = std::max(hesk::nint(10.0 * (ImCalContract::get_i16(p, i) * 0.125 * gain + offset)), 0);
            std::int32_t out = t10;
            if (state.kind == ImCalMicrowave::kKindBrit) {
                std::int32_t grey = 0;
                ImCalSupport::grysclmi(static_cast<float>(t10 / 10.0), grey);
                out = 255 - grey;
            }
            ImCalContract::put_i16(p, i, out);
        }
    }
    // The resize reads from a fixed 2-byte source, so "MODB" counts are also widened to the
    // delivered size.
    ImByteOrder::mpixel(nval, 2, dst, p);
    return 0;
}

std::int32_t kb1optmi(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                      std::span<std::int32_t> iout)
{
    // The 10 is the scale announced for "TEMP", matching the tenths written by kb1calmi.
    return ImCalMicrowave::answer(cfunc, iin, iout, 10);
}

}  // namespace kb1mi
