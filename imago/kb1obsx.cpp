/*
 * Gives the "OBSX" type its entry points by forwarding init, calibrate and option to kb1dirprod
 * with Kind::Obsx, so all checks and conversions happen there. The line prefix is ignored, and the
 * option entry does not use the state.
 */
#include "imago/kb1obsx.hpp"

namespace kb1obsx {

std::int32_t kb1iniobsx(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return kb1dirprod::ini(state, kb1dirprod::Kind::Obsx, cin, cout, iopt);
}

std::int32_t kb1calobsx(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1dirprod::cal(state, kb1dirprod::Kind::Obsx, idir, nval, iband, ibuf);
}

std::int32_t kb1optobsx(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return kb1dirprod::opt(kb1dirprod::Kind::Obsx, cfunc, iin, iout);
}

}  // namespace kb1obsx
