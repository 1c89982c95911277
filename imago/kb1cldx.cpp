/*
 * Entry points of the "CLDX" calibration type. Init, line calibration and option queries all
 * forward to kb1dirprod with Kind::Cldx, so the unit checks, conversions and refusals happen
 * there.
 */
#include "imago/kb1cldx.hpp"

namespace kb1cldx {

std::int32_t kb1inicldx(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return kb1dirprod::ini(state, kb1dirprod::Kind::Cldx, cin, cout, iopt);
}

// The line prefix is not used, because the conversion needs only the directory, band and buffer.
std::int32_t kb1calcldx(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1dirprod::cal(state, kb1dirprod::Kind::Cldx, idir, nval, iband, ibuf);
}

std::int32_t kb1optcldx(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return kb1dirprod::opt(kb1dirprod::Kind::Cldx, cfunc, iin, iout);
}

}  // namespace kb1cldx
