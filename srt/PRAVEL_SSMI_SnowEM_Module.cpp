/*
 * Binds the SSM/I snow constants to the shared SSM/I core. The method returns 53-degree
 * emissivities from the split V and H temperatures. The entry splits the seven observations,
 * limits depth in place and applies the angle correction through PRAVEL_SSMI_Core.
 */
#include "srt/PRAVEL_SSMI_SnowEM_Module.hpp"

#include "srt/PRAVEL_SSMI_Core.hpp"

namespace PRAVEL_SSMI_SnowEM_Module {
namespace {

// The four V rows are c0 plus tv 19, 22, 37, 85 GHz; the three H rows are c0 plus th 19, 37, 85
// GHz; then the pd terms (a0 here is negative), then the defaults 0.7 (H) and 0.8 (V).
constexpr PRAVEL_SSMI_Core::SSMI_Constants kConstants = {
    {{
    {0.1109066, 0.005449409, 0.0001835799, -0.001765248, -0.0002996101},
    {0.09356505, 0.001320617, 0.004449195, -0.00178696, -0.0003479687},
    {0.06387097, 0.001252447, 0.0001998846, 0.002680219, -0.0003740141},
    {0.04150689, 0.001420274, 0.0001223339, -0.001948946, 0.004248289},
    }},
    {{
    {0.08503807, 0.005357374, -0.00136166, -0.0003319696},
    {0.04200333, 0.001278894, 0.002963129, -0.0004087036},
    {0.02082461, 0.00143848, -0.001723992, 0.004194914},
    }},
    {-0.002, 0.004470142, -0.0001991876, -1.704354e-5},
    0.7,
    0.8};

}  // namespace

void ssmi_snowem_core(double Frequency, double ts, const double* tv, const double* th, double* em)
{
    // Returns values at 53 degrees with no angle correction, limits or vertical-above-horizontal
    // rule.
    PRAVEL_SSMI_Core::ssmi_core(kConstants, Frequency, ts, tv, th, em);
}

void pravel_ssmi_snowem(double Frequency, double Angle, double ts, const double* tb, double& depth, double& esh, double& esv)
{
    // The caller's depth is changed: 0.05 becomes 0.1 and 12 becomes 10.
    PRAVEL_SSMI_Core::ssmi_entry(kConstants, Frequency, Angle, ts, tb, depth, esh, esv);
}

}  // namespace PRAVEL_SSMI_SnowEM_Module
