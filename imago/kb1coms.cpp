/*
 * Entry points of the "COMS" calibration type. Each forwards to ImCalTableBlock with the fixed
 * kind kKind. Init, calibration and option queries all pass the same state.tables, so whatever
 * init stores there is what the later calls work on.
 */
#include "imago/kb1coms.hpp"

namespace kb1coms {

namespace {
constexpr ImCalTableBlock::Kind kKind = ImCalTableBlock::Kind::Coms;
}

std::int32_t kb1inicoms(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return ImCalTableBlock::ini(state.tables, kKind, cin, cout, iopt);
}

std::int32_t kb1calcoms(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return ImCalTableBlock::cal(state.tables, kKind, prefix, idir, nval, iband, ibuf);
}

std::int32_t kb1optcoms(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return ImCalTableBlock::opt(state.tables, kKind, cfunc, iin, iout);
}

// Takes only the kind, temperature and band, not the table state that the three entries share.
double temp_to_radcomskb1(const double& temperature, const std::int32_t& band)
{
    return ImCalTableBlock::temp_to_rad(kKind, temperature, band, 0);
}

}  // namespace kb1coms
