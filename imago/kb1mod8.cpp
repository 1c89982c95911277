/*
 * Entry points of calibration type "MOD8". Each one forwards to the shared kb1modprod code with
 * Kind::Mod8, which holds the state, reads the band record and builds the table.
 */
#include "imago/kb1mod8.hpp"

namespace kb1mod8 {

std::int32_t kb1inimod8(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return kb1modprod::ini(state, kb1modprod::Kind::Mod8, cin, cout, iopt);
}

// The line prefix is ignored, because this kind's calibration comes only from the area's
// calibration block.
std::int32_t kb1calmod8(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1modprod::cal(state, kb1modprod::Kind::Mod8, idir, nval, iband, ibuf);
}

std::int32_t kb1optmod8(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return kb1modprod::opt(kb1modprod::Kind::Mod8, cfunc, iin, iout);
}

}  // namespace kb1mod8
