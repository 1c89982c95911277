/*
 * Connects the calibration type "TMI " to the shared microwave routines. Init, line calibration
 * and option queries each forward their arguments; the line routine passes the type name and
 * kScale and ignores the prefix and band, and the query routine passes 100.
 */
#include "imago/kb1tmi.hpp"

namespace kb1tmi {

std::int32_t kb1initmi(State& state, const std::int32_t& cin, const std::int32_t& cout,
                       std::span<const std::int32_t, 5> iopt)
{
    return ImCalMicrowave::init_signed(state, cin, cout, iopt);
}

std::int32_t kb1caltmi(State& state, std::span<const std::uint8_t> /*prefix*/, const ImAreaFormat::AreaDirectory& idir,
                       const std::int32_t& nval, const std::int32_t& /*iband*/, std::span<std::uint8_t> ibuf)
{
    return ImCalMicrowave::cal_stored(state, "TMI ", kScale, idir, nval, ibuf);
}

std::int32_t kb1opttmi(State& /*state*/, const std::int32_t& cfunc, std::span<const std::int32_t> iin,
                       std::span<std::int32_t> iout)
{
    return ImCalMicrowave::answer(cfunc, iin, iout, 100);
}

}  // namespace kb1tmi
