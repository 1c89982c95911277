/*
 * Binds the SSM/I sea-ice constants to the shared SSM/I core. The method returns 53-degree
 * emissivities from the split V and H temperatures. The entry splits the seven observations,
 * limits depth in place and applies the angle correction through PRAVEL_SSMI_Core.
 */
#include "srt/PRAVEL_SSMI_SIceEM_Module.hpp"

#include "srt/PRAVEL_SSMI_Core.hpp"

namespace PRAVEL_SSMI_SIceEM_Module {
namespace {

// The four V rows are c0 plus tv 19, 22, 37, 85 GHz; the three H rows are c0 plus th 19, 37, 85
// GHz; then the pd terms, then the defaults 0.6 (H) and 0.75 (V).
constexpr PRAVEL_SSMI_Core::SSMI_Constants kConstants = {
    {{
    {-0.08722723, 0.01064573, -0.005333843, -0.00139491, 0.000400764},
    {-0.1373924, 0.006580569, -0.000999122, -0.001476022, 0.0004131816},
    {-0.2329867, 0.006419856, -0.005260987, 0.003342582, 0.0004139272},
    {-0.3528638, 0.006342649, -0.005002575, -0.001469298, 0.005529711},
    }},
    {{
    {-0.1338736, 0.006229798, -0.002169491, 0.0005706367},
    {-0.27475, 0.002041477, 0.002581898, 0.000592489},
    {-0.3889575, 0.002188889, -0.002253243, 0.005750499},
    }},
    {0.011, 0.00378608, -7.217788e-5, 0.0001018791},
    0.6,
    0.75};

}  // namespace

void ssmi_iceem_core(double Frequency, double ts, const double* tv, const double* th, double* em)
{
    // Returns values at 53 degrees with no angle correction or limits.
    PRAVEL_SSMI_Core::ssmi_core(kConstants, Frequency, ts, tv, th, em);
}

void pravel_ssmi_siceem(double Frequency, double Angle, double ts, const double* tb, double& depth, double& esh, double& esv)
{
    // The caller's depth is changed: 0.05 becomes 0.1 and 12 becomes 10.
    PRAVEL_SSMI_Core::ssmi_entry(kConstants, Frequency, Angle, ts, tb, depth, esh, esv);
}

}  // namespace PRAVEL_SSMI_SIceEM_Module
