#include "srt/PRAVEL_MHS_SICEEM_Module.hpp"

#include "srt/PRAVEL_MHS_Core.hpp"

namespace PRAVEL_MHS_SICEEM_Module {
namespace {

// Single-precision constants, used widened.
constexpr float kTbts[2][5] = {{0.7980265, 0.005158272, -0.0004294968, -0.0002504401, -0.003908565}, {1.204627, 0.0007588716, 0.004476923, -0.0003921044, -0.00601963}};
constexpr float kTb[2][4] = {{0.1095665, 0.00655159, -0.003253155, 0.0001998972}, {0.1443208, 0.002904739, 0.0001281714, 0.0003014659}};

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

void pravel_iceem_mhs(double Zenith_Angle, double Angle, double Frequency, double ts, const double* tb, double& esh, double& esv)
{
    PRAVEL_MHS_Core::entry(Zenith_Angle, Angle, Frequency, ts, tb, tbts_table(), tb_table(), esh, esv);
}

}  // namespace PRAVEL_MHS_SICEEM_Module
