/*
 * Gives the NIDS type its entry points by forwarding each one to kb1nexr's shared radar functions
 * with Radar::Nids. That choice limits the unit search to the first eight units, lowers the level
 * limits and selects the NIDS family rows; the state is kb1nexr::State.
 */
#include "imago/kb1nids.hpp"

namespace kb1nids {

using kb1nexr::Radar;

std::int32_t kb1ininids(State& s, const std::int32_t& cin, const std::int32_t& cout,
                        std::span<const std::int32_t, 5> iopt)
{
    return kb1nexr::radar_ini(Radar::Nids, s, cin, cout, iopt);
}

std::int32_t kb1calnids(State& s, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                        const std::int32_t& nval, const std::int32_t& iband, std::span<std::uint8_t> ibuf)
{
    return kb1nexr::radar_cal(Radar::Nids, s, idir, nval, iband, ibuf);
}

std::int32_t kb1optnids(State& /*s*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                        std::span<std::int32_t> iout)
{
    return kb1nexr::radar_opt(Radar::Nids, cfunc, iin, iout);
}

}  // namespace kb1nids
