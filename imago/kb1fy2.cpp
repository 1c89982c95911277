/*
 * Forwards each slot call of the "FY2 " type to ImCalTableBlock with the Fy2 kind, so init,
 * per-line calibration, option requests and temperature-to-radiance conversion all run there.
 * State holds only that module's table state, which the three slot calls share through the same
 * State object.
 */
#include "imago/kb1fy2.hpp"

namespace kb1fy2 {

namespace {
// Every forward passes this kind, which picks the FengYun-2 tables and Planck sets inside
// ImCalTableBlock.
constexpr ImCalTableBlock::Kind kKind = ImCalTableBlock::Kind::Fy2;
}

std::int32_t kb1inify2(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return ImCalTableBlock::ini(state.tables, kKind, cin, cout, iopt);
}

std::int32_t kb1calfy2(State& state, std::span<const std::uint8_t> prefix, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return ImCalTableBlock::cal(state.tables, kKind, prefix, idir, nval, iband, ibuf);
}

std::int32_t kb1optfy2(State& state, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return ImCalTableBlock::opt(state.tables, kKind, cfunc, iin, iout);
}

double temp_to_radfy2kb1(const double& temperature, const std::int32_t& band, const std::int32_t& source)
{
    return ImCalTableBlock::temp_to_rad(kKind, temperature, band, source);
}

}  // namespace kb1fy2
