/*
 * Gives the "MTST" kind its calibration entry points by forwarding init, calibrate and option to
 * ImCalTableBlock with the Mtst kind, so all per-type state lives in state.tables. The
 * temperature-to-radiance query needs no state and is decided by the kind, the band and the source
 * alone.
 */
#include "imago/kb1mtst.hpp"

namespace kb1mtst {

namespace {
constexpr ImCalTableBlock::Kind kKind = ImCalTableBlock::Kind::Mtst;
}

std::int32_t kb1inimtst(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return ImCalTableBlock::ini(state.tables, kKind, cin, cout, iopt);
}

std::int32_t kb1calmtst(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return ImCalTableBlock::cal(state.tables, kKind, prefix, idir, nval, iband, ibuf);
}

std::int32_t kb1optmtst(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return ImCalTableBlock::opt(state.tables, kKind, cfunc, iin, iout);
}

double temp_to_radmtstkb1(const double& temperature, const std::int32_t& band, const std::int32_t& source)
{
    return ImCalTableBlock::temp_to_rad(kKind, temperature, band, source);
}

}  // namespace kb1mtst
