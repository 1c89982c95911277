/*
 * Binds the snow coefficient tables to the shared MHS steps. Each of the three functions passes
 * its arguments unchanged to PRAVEL_MHS_Core together with kTables, so the rows must keep the
 * Tables order: e89 then e157, with the surface temperature first and then without it.
 */
#include "srt/PRAVEL_MHS_SnowEM_Module.hpp"

#include "srt/PRAVEL_MHS_Core.hpp"

namespace PRAVEL_MHS_SnowEM_Module {
namespace {

// Rows e89, e157 with the surface temperature, then without it.
constexpr PRAVEL_MHS_Core::Tables kTables = {
    {{{0.8668065, 0.005347432, -0.0007704234, -3.132118e-5, -0.004050429}, {1.127796, 0.001474405, 0.003645726, -6.643761e-5, -0.005604078}}},
    {{{0.2335466, 0.005275022, -0.00252768, 0.0002486991, 0.0}, {0.2516323, 0.001374222, 0.001214429, 0.0003209917, 0.0}}}};

}  // namespace

void mhs_ts_em(double Zenith_Angle, double Frequency, const double* tb, double ts, double* em)
{
    // Always uses the Tb-and-Ts rows, whatever ts is; only pravel_snowem_mhs checks 150 < ts < 330
    // before choosing them.
    PRAVEL_MHS_Core::method(kTables, Zenith_Angle, Frequency, tb, &ts, em);
}

void mhs_em(double Zenith_Angle, double Frequency, const double* tb, double* em)
{
    PRAVEL_MHS_Core::method(kTables, Zenith_Angle, Frequency, tb, nullptr, em);
}

void pravel_snowem_mhs(double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb, double& esh, double& esv)
{
    // At Frequency 123 GHz both rows are used with weight (123 - 89) / 68 = 0.5, giving their mean
    // before the angle correction.
    PRAVEL_MHS_Core::entry(kTables, Zenith_Angle, Angle, Frequency, ts, tb, esh, esv);
}

}  // namespace PRAVEL_MHS_SnowEM_Module
