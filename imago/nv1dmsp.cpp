/*
 * Forwards each DMSP navigation call to ImPlanetNav under the slot's own handle, passing State's
 * handle word and the shared PlanetNav record. dmsp_report writes a debug line naming the call
 * when its code is negative and always passes the code back unchanged.
 */
#include "imago/nv1dmsp.hpp"

#include "imago/ImHandles.hpp"
#include "imago/ImMessages.hpp"

namespace nv1dmsp {

namespace {

// A negative code of CALL goes to the debug destination.
std::int32_t dmsp_report(const char* call, std::int32_t rc)
{
    if (rc < 0) ImMessages::Imdprintf("%s() return code=%d\n", call, rc);
    return rc;
}

}  // namespace

std::int32_t nv1inidmsp(State& s, Shared& nav, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    // The handle is bound before imgpnini runs, so imgpnini sees it. m0nchdl's own code is only
    // reported and never returned.
    dmsp_report("m0nchdl", ImHandles::m0nchdl(s.handle));
    return dmsp_report("imgpnini", ImPlanetNav::imgpnini(nav, s.handle, ifunc, iparms));
}

std::int32_t nv1saedmsp(State& s, Shared& nav, const float& line, const float& elem, const float& /*dummy*/,
                        float& lat, float& lon, float& z)
{
    // Image to earth always uses detector 1, whatever the caller passes as the third input.
    const float detector = 1.0f;
    return dmsp_report("imgpnfwd", ImPlanetNav::imgpnfwd(nav, s.handle, line, elem, detector, lat, lon, z));
}

std::int32_t nv1easdmsp(State& s, Shared& nav, const float& lat, const float& lon, const float& z, float& line,
                        float& elem, float& dummy)
{
    return dmsp_report("imgpninv", ImPlanetNav::imgpninv(nav, s.handle, lat, lon, z, line, elem, dummy));
}

std::int32_t nv1optdmsp(State& s, Shared& nav, const std::int32_t& cfunc, std::span<const float> xin,
                        std::span<float> xout)
{
    // The option's code goes back directly, without dmsp_report, so a negative result writes no
    // debug line.
    return ImPlanetNav::imgpnopt(nav, s.handle, cfunc, xin, xout);
}

}  // namespace nv1dmsp
