#include "srt/PRAVEL_MHS_SnowEM_Module.hpp"

#include "srt/PRAVEL_MHS_Core.hpp"

namespace PRAVEL_MHS_SnowEM_Module {
namespace {

// Single-precision constants, used widened.
constexpr float kTbts[2][5] = {{0.8668065, 0.005347432, -0.0007704234, -3.132118e-5, -0.004050429}, {1.127796, 0.001474405, 0.003645726, -6.643761e-5, -0.005604078}};
constexpr float kTb[2][4] = {{0.2335466, 0.005275022, -0.00252768, 0.0002486991}, {0.2516323, 0.001374222, 0.001214429, 0.0003209917}};

PRAVEL_MHS_Core::Tbts_Table tbts_table()
{
    PRAVEL_MHS_Core::Tbts_Table t{};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 5; ++k) t[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = kTbts[r][k];
    return t;
}
PRAVEL_MHS_Core::Tb_Table tb_table()
{
    PRAVEL_MHS_Core::Tb_Table t{};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 4; ++k) t[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = kTb[r][k];
    return t;
}

}  // namespace

void mhs_ts_em(double Zenith_Angle, double Frequency, const double* tb, double ts, double* em)
{
    const auto t = tbts_table();
    PRAVEL_MHS_Core::method(Zenith_Angle, Frequency, tb, &ts, t[0], t[1], em);
}

void mhs_em(double Zenith_Angle, double Frequency, const double* tb, double* em)
{
    const auto t = tb_table();
    PRAVEL_MHS_Core::method(Zenith_Angle, Frequency, tb, nullptr, PRAVEL_MHS_Core::widen(t[0]),
                            PRAVEL_MHS_Core::widen(t[1]), em);
}

void pravel_snowem_mhs(double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb, double& esh, double& esv)
{
    PRAVEL_MHS_Core::entry(Zenith_Angle, Angle, Frequency, ts, tb, tbts_table(), tb_table(), esh, esv);
}

}  // namespace PRAVEL_MHS_SnowEM_Module
