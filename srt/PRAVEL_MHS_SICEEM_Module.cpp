/*
 * Binds the sea-ice coefficient tables to the shared MHS steps. Each of the three functions passes
 * its arguments unchanged to PRAVEL_MHS_Core together with kTables, so the rows must keep the
 * Tables order: e89 then e157, with the surface temperature first and then without it.
 */
#include "srt/PRAVEL_MHS_SICEEM_Module.hpp"

#include "srt/PRAVEL_MHS_Core.hpp"

namespace PRAVEL_MHS_SICEEM_Module {
namespace {

// Rows e89, e157 with the surface temperature, then without it.
constexpr PRAVEL_MHS_Core::Tables kTables = {
    {{{0.7980265, 0.005158272, -0.0004294968, -0.0002504401, -0.003908565}, {1.204627, 0.0007588716, 0.004476923, -0.0003921044, -0.00601963}}},
    {{{0.1095665, 0.00655159, -0.003253155, 0.0001998972, 0.0}, {0.1443208, 0.002904739, 0.0001281714, 0.0003014659, 0.0}}}};

}  // namespace

void mhs_ts_em(double Zenith_Angle, double Frequency, const double* tb, double ts, double* em)
{
    // Always uses the Tb-and-Ts rows, whatever ts is; only pravel_iceem_mhs checks 150 < ts < 330
    // before choosing them.
    PRAVEL_MHS_Core::method(kTables, Zenith_Angle, Frequency, tb, &ts, em);
}

void mhs_em(double Zenith_Angle, double Frequency, const double* tb, double* em)
{
    PRAVEL_MHS_Core::method(kTables, Zenith_Angle, Frequency, tb, nullptr, em);
}

void pravel_iceem_mhs(double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb, double& esh, double& esv)
{
    // If either Tb lies outside (100, 320) K, the regression is skipped and 0.82 (H) and 0.85 (V)
    // are still angle-corrected.
    PRAVEL_MHS_Core::entry(kTables, Zenith_Angle, Angle, Frequency, ts, tb, esh, esv);
}

}  // namespace PRAVEL_MHS_SICEEM_Module
