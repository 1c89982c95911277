/*
 * Entry points of calibration type "MODI". Each one forwards to the shared kb1modprod code with
 * Kind::Modi, which holds the state, reads the band record and builds the table.
 */
#include "imago/kb1modi.hpp"

namespace kb1modi {

std::int32_t kb1inimodi(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return kb1modprod::ini(state, kb1modprod::Kind::Modi, cin, cout, iopt);
}

// The line prefix is ignored, because this kind's calibration comes only from the area's
// calibration block.
std::int32_t kb1calmodi(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1modprod::cal(state, kb1modprod::Kind::Modi, idir, nval, iband, ibuf);
}

std::int32_t kb1optmodi(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return kb1modprod::opt(kb1modprod::Kind::Modi, cfunc, iin, iout);
}

}  // namespace kb1modi
