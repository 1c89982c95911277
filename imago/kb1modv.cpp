/*
 * Forwards the init, line-calibration and option entry points of this calibration type to the
 * shared kb1dirprod routines, tagged with Kind::Modv; the prefix bytes are dropped.
 */
#include "imago/kb1modv.hpp"

namespace kb1modv {

std::int32_t kb1inimodv(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return kb1dirprod::ini(state, kb1dirprod::Kind::Modv, cin, cout, iopt);
}

std::int32_t kb1calmodv(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1dirprod::cal(state, kb1dirprod::Kind::Modv, idir, nval, iband, ibuf);
}

// Option requests are answered without the state, which is not passed on.
std::int32_t kb1optmodv(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return kb1dirprod::opt(kb1dirprod::Kind::Modv, cfunc, iin, iout);
}

}  // namespace kb1modv
