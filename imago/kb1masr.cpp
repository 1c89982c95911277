/*
 * Entry points of calibration type "MASR". Each one passes its call to the shared kb1mase core
 * with the Masr variant, which holds the state, the table reading and the formulas.
 */
#include "imago/kb1masr.hpp"

namespace kb1masr {

std::int32_t kb1inimasr(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    return kb1mase::mas_ini(kb1mase::Variant::Masr, s, cin, cout, iopt);
}

std::int32_t kb1calmasr(State& s, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1mase::mas_cal(kb1mase::Variant::Masr, s, prefix, idir, nval, iband, ibuf);
}

// The state is not passed on, so the option answer depends only on the variant and the request
// words.
std::int32_t kb1optmasr(State&, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    return kb1mase::mas_opt(kb1mase::Variant::Masr, cfunc, iin, iout);
}

}  // namespace kb1masr
