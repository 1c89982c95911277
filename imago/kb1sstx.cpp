/*
 * Connects the SSTX calibration slot to kb1dirprod's shared init, line and option routines, each
 * called with Kind::Sstx.
 */
#include "imago/kb1sstx.hpp"

namespace kb1sstx {

std::int32_t kb1inisstx(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return kb1dirprod::ini(state, kb1dirprod::Kind::Sstx, cin, cout, iopt);
}

// The line prefix is not used: kb1dirprod::cal receives only the directory, value count, band and
// buffer.
std::int32_t kb1calsstx(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1dirprod::cal(state, kb1dirprod::Kind::Sstx, idir, nval, iband, ibuf);
}

std::int32_t kb1optsstx(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return kb1dirprod::opt(kb1dirprod::Kind::Sstx, cfunc, iin, iout);
}

}  // namespace kb1sstx
