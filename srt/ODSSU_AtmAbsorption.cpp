/*
 * Computes a channel's absorption for a sensor whose record holds several transmittance sets
 * tabulated by CO2 cell pressure, by running the two sets that bracket the cell pressure and
 * blending their layer optical depths linearly. odssu_compute_aav picks the cell pressure, taken
 * from the input or interpolated in time, and stores the lower set index and the two weights in
 * ODSSU_AAV. The forward, tangent-linear and adjoint routines for absorber-space and
 * pressure-space sets all read those values. Each run writes set i's result into AtmAbsorption,
 * copies it to Layer_Copy, lets set i+1 overwrite the output and blends the two. The
 * pressure-space forward also saves set i's channel values from the PAFV, so for a channel the
 * order must be compute_aav, then the forward, then its TL or AD.
 */
#include "srt/ODSSU_AtmAbsorption.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/ODPS_AtmAbsorption.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/Search_Utility.hpp"

namespace ODSSU_AtmAbsorption {
namespace {

using ODAS_Predictor_Define::ODAS_PredictorSet;
using ODPS_Predictor_Define::ODPS_PredictorSet;
using SRT_AtmScatter_Define::SRT_AtmScatter;

const ODSSU_Define::ODSSU& record(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition)
{
    return Coeffs.odssu.TC(SensorPosition);
}

// Column l of a (set or time, channel) table as a span, element 1 first.
std::span<const double> column(const hesk::Array<double, 2>& a, std::int32_t l)
{
    return {&a(1, l), static_cast<std::size_t>(a.size(1))};
}

// Layer_Copy(k) = OD(k) for the first n layers.
void keep(const hesk::Array<double, 1>& OD, std::int32_t n, hesk::Array<double, 1>& Copy)
{
    // Copy must hold at least n values; Layer_Copy is sized MAX_N_LAYERS, which bounds n.
    std::copy_n(OD.data(), n, Copy.data());
}

// OD(k) = OD(k) w1 + Copy(k) w2: the upper set's depths (in OD) with the lower set's.
void weigh(hesk::Array<double, 1>& OD, std::int32_t n, const hesk::Array<double, 1>& Copy,
           const hesk::List<double, 2>& W)
{
    double* od = OD.data();
    const double* c = Copy.data();
    for (std::int32_t k = 0; k < n; ++k) od[k] = od[k] * W(1) + c[k] * W(2);
}

// Adjoint of weigh: Copy_AD = OD_AD w2, OD_AD = OD_AD w1.
void split_adjoint(hesk::Array<double, 1>& OD_AD, std::int32_t n, hesk::Array<double, 1>& Copy_AD,
                   const hesk::List<double, 2>& W)
{
    double* od = OD_AD.data();
    double* c = Copy_AD.data();
    // c[k] is taken before od[k] is scaled, because both shares come from the same incoming
    // adjoint.
    for (std::int32_t k = 0; k < n; ++k) {
        c[k] = od[k] * W(2);
        od[k] *= W(1);
    }
}

// This hands the lower set's share back in before the lower set's adjoint runs; it adds rather
// than assigns, so whatever the upper set's adjoint left in OD_AD is kept.
void add_back(hesk::Array<double, 1>& OD_AD, std::int32_t n, const hesk::Array<double, 1>& Copy_AD)
{
    double* od = OD_AD.data();
    const double* c = Copy_AD.data();
    for (std::int32_t k = 0; k < n; ++k) od[k] += c[k];
}

template <int R>
bool same_shape(const hesk::Array<double, R>& a, const hesk::Array<double, R>& b)
{
    // Two arrays match only when both or neither are allocated and every dimension has the same
    // bounds.
    if (a.allocated() != b.allocated()) return false;
    for (int d = 1; d <= R; ++d)
        if (a.lbound(d) != b.lbound(d) || a.ubound(d) != b.ubound(d)) return false;
    return true;
}

// To becomes a copy of From, reusing its storage when the shapes agree.
template <int R>
void copy_into(const hesk::Array<double, R>& From, hesk::Array<double, R>& To)
{
    // On a shape mismatch the assignment reallocates To; with matching allocated shapes only the
    // elements are copied; with both unallocated nothing happens.
    if (!same_shape(From, To))
        To = From;
    else if (From.allocated())
        std::copy(From.begin(), From.end(), To.begin());
}

// The channel values of the set just computed, kept out of the PAFV.
void save_channel(const ODPS_Predictor_Define::PAFV& S, ODPS_Channel_Values& V)
{
    // Only these five arrays hold values of the channel last computed; the rest of the PAFV is per
    // profile and stays valid for both sets.
    copy_into(S.Layer_OD, V.Layer_OD);
    copy_into(S.OD_Path, V.OD_Path);
    copy_into(S.OPTRAN_B, V.OPTRAN_B);
    copy_into(S.LN_Chi, V.LN_Chi);
    copy_into(S.Chi, V.Chi);
}

// Exchanges the PAFV's channel values with V (the storage moves; nothing is copied).
void swap_channel(ODPS_Predictor_Define::PAFV& S, ODPS_Channel_Values& V)
{
    // Calling this twice restores both sides, which the TL and AD rely on.
    std::swap(S.Layer_OD, V.Layer_OD);
    std::swap(S.OD_Path, V.OD_Path);
    std::swap(S.OPTRAN_B, V.OPTRAN_B);
    std::swap(S.LN_Chi, V.LN_Chi);
    std::swap(S.Chi, V.Chi);
}

}  // namespace

// GCC 12 reports the temporaries of the absorber-space work records' member
// initialisers as dangling once they are inlined here; they live until each member is
// made, so the report is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
// Layer_Copy is allocated once here, so the channel routines never allocate.
ODSSU_AAV::ODSSU_AAV() : Layer_Copy(MAX_N_LAYERS) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void get_co2_cell_p(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                    std::int32_t ChannelIndex, double Time, double& Cell_Pressure)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t n = R.n_Ref_CellPressures;
    const std::int32_t l = ChannelIndex;
    // Ref_Time is treated as ascending. A time at or past the last reference uses the last cell
    // pressure, and a time at or before the first uses the first, with no message.
    if (Time >= R.Ref_Time(n)) {
        Cell_Pressure = R.Ref_CellPressure(n, l);
    } else if (Time > R.Ref_Time(1)) {
        const std::span<const double> t(R.Ref_Time.data(), static_cast<std::size_t>(n));
        const std::int32_t i = Search_Utility::bisection_search(t, Time);
        // With Ref_Time 1 and 3 and Time 2, i=1 and the cell pressure is the midpoint of columns 1
        // and 2.
        Cell_Pressure = R.Ref_CellPressure(i, l) + (R.Ref_CellPressure(i + 1, l) - R.Ref_CellPressure(i, l)) /
                                                       (R.Ref_Time(i + 1) - R.Ref_Time(i)) * (Time - R.Ref_Time(i));
    } else {
        Cell_Pressure = R.Ref_CellPressure(1, l);
    }
}

void odssu_compute_aav(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SSU_Input_Define::SSU_Input& SSU_Input,
                       std::int32_t SensorPosition, std::int32_t ChannelIndex, ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t l = ChannelIndex;
    // The per-set work values are rewritten by the forward before anything reads them.
    AAV.Set_Weight.fill(0.0);
    AAV.Cell_Pressure = 0.0;
    AAV.Index_Low = 1;

    if (SSU_Input_Define::ssu_input_cellpressureisset(SSU_Input)) {
        SSU_Input_Define::ssu_input_getvalue(SSU_Input, l, nullptr, &AAV.Cell_Pressure);
    } else {
        double time = 0.0;
        SSU_Input_Define::ssu_input_getvalue(SSU_Input, std::nullopt, &time);
        // Only an early time is reported and moved to the first reference; a late one is clamped
        // silently in get_co2_cell_p.
        if (time < R.Ref_Time(1)) {
            time = R.Ref_Time(1);
            Message_Handler::display_message("ODSSU_Compute_AAV", "Invalid time. Reset to " + hesk::fmt::F(time, 8, 2),
                                             Message_Handler::WARNING);
        }
        get_co2_cell_p(Coeffs, SensorPosition, l, time, AAV.Cell_Pressure);
    }
    const std::int32_t i = Search_Utility::bisection_search(column(R.TC_CellPressure, l), AAV.Cell_Pressure);
    AAV.Index_Low = i;
    // w is not clamped here, so the result follows whatever index the search returns.
    const double w = (AAV.Cell_Pressure - R.TC_CellPressure(i, l)) /
                     (R.TC_CellPressure(i + 1, l) - R.TC_CellPressure(i, l));
    AAV.Set_Weight(1) = w;
    AAV.Set_Weight(2) = 1.0 - w;
}

// ---------------------------------------------------------------------------------
// Absorber-space sets.

void compute_odas_atmabsorption(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                std::int32_t ChannelIndex, const ODAS_PredictorSet& Predictor,
                                SRT_AtmScatter& AtmAbsorption, ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t i = AAV.Index_Low, n = Predictor.n_Layers;
    // Each set gets its own work record, so the upper set's call does not overwrite what the lower
    // set's TL or AD will need.
    ODAS_AtmAbsorption::compute_atmabsorption(R.ODAS_Sets(i), ChannelIndex, Predictor, AtmAbsorption, AAV.ODAS_Lower);
    keep(AtmAbsorption.Optical_Depth, n, AAV.Layer_Copy);
    ODAS_AtmAbsorption::compute_atmabsorption(R.ODAS_Sets(i + 1), ChannelIndex, Predictor, AtmAbsorption,
                                              AAV.ODAS_Upper);
    weigh(AtmAbsorption.Optical_Depth, n, AAV.Layer_Copy, AAV.Set_Weight);
}

void compute_odas_atmabsorption_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                   std::int32_t ChannelIndex, const ODAS_PredictorSet& Predictor,
                                   const ODAS_PredictorSet& Predictor_TL, SRT_AtmScatter& AtmAbsorption_TL,
                                   ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t i = AAV.Index_Low, n = Predictor.n_Layers;
    ODAS_AtmAbsorption::compute_atmabsorption_tl(R.ODAS_Sets(i), ChannelIndex, Predictor, Predictor_TL,
                                                 AtmAbsorption_TL, AAV.ODAS_Lower);
    keep(AtmAbsorption_TL.Optical_Depth, n, AAV.Layer_Copy);
    ODAS_AtmAbsorption::compute_atmabsorption_tl(R.ODAS_Sets(i + 1), ChannelIndex, Predictor, Predictor_TL,
                                                 AtmAbsorption_TL, AAV.ODAS_Upper);
    weigh(AtmAbsorption_TL.Optical_Depth, n, AAV.Layer_Copy, AAV.Set_Weight);
}

void compute_odas_atmabsorption_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                   std::int32_t ChannelIndex, const ODAS_PredictorSet& Predictor,
                                   SRT_AtmScatter& AtmAbsorption_AD, ODAS_PredictorSet& Predictor_AD, ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t i = AAV.Index_Low, n = Predictor.n_Layers;
    // The adjoint runs the forward steps in reverse: the blend first, then the upper set, then the
    // lower set.
    split_adjoint(AtmAbsorption_AD.Optical_Depth, n, AAV.Layer_Copy, AAV.Set_Weight);
    ODAS_AtmAbsorption::compute_atmabsorption_ad(R.ODAS_Sets(i + 1), ChannelIndex, Predictor, AtmAbsorption_AD,
                                                 Predictor_AD, AAV.ODAS_Upper);
    add_back(AtmAbsorption_AD.Optical_Depth, n, AAV.Layer_Copy);
    ODAS_AtmAbsorption::compute_atmabsorption_ad(R.ODAS_Sets(i), ChannelIndex, Predictor, AtmAbsorption_AD,
                                                 Predictor_AD, AAV.ODAS_Lower);
}

// ---------------------------------------------------------------------------------
// Pressure-space sets.

void compute_odps_atmabsorption(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                std::int32_t ChannelIndex, ODPS_PredictorSet& Predictor,
                                SRT_AtmScatter& AtmAbsorption, ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t i = AAV.Index_Low, n = Predictor.n_User_Layers;
    ODPS_AtmAbsorption::odps_compute_atmabsorption(R.ODPS_Sets(i), ChannelIndex, Predictor, AtmAbsorption);
    keep(AtmAbsorption.Optical_Depth, n, AAV.Layer_Copy);
    // The PAFV keeps only the channel last computed, so set i's values are saved before set i+1
    // overwrites them. This is done only while the store is active, as in the K-matrix run.
    if (Predictor.PAFV.Active != 0) save_channel(Predictor.PAFV, AAV.ODPS_Lower);
    ODPS_AtmAbsorption::odps_compute_atmabsorption(R.ODPS_Sets(i + 1), ChannelIndex, Predictor, AtmAbsorption);
    weigh(AtmAbsorption.Optical_Depth, n, AAV.Layer_Copy, AAV.Set_Weight);
}

void compute_odps_atmabsorption_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorPosition,
                                   std::int32_t ChannelIndex, ODPS_PredictorSet& Predictor,
                                   ODPS_PredictorSet& Predictor_TL, SRT_AtmScatter& AtmAbsorption_TL, ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t i = AAV.Index_Low, n = Predictor.n_User_Layers;
    // The lower set linearises about its own saved values, the upper set about the PAFV's.
    swap_channel(Predictor.PAFV, AAV.ODPS_Lower);
    ODPS_AtmAbsorption::odps_compute_atmabsorption_tl(R.ODPS_Sets(i), ChannelIndex, Predictor, Predictor_TL,
                                                      AtmAbsorption_TL);
    swap_channel(Predictor.PAFV, AAV.ODPS_Lower);
    keep(AtmAbsorption_TL.Optical_Depth, n, AAV.Layer_Copy);
    ODPS_AtmAbsorption::odps_compute_atmabsorption_tl(R.ODPS_Sets(i + 1), ChannelIndex, Predictor, Predictor_TL,
                                                      AtmAbsorption_TL);
    weigh(AtmAbsorption_TL.Optical_Depth, n, AAV.Layer_Copy, AAV.Set_Weight);
}

std::int32_t compute_odps_atmabsorption_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                           std::int32_t SensorPosition, std::int32_t ChannelIndex,
                                           ODPS_PredictorSet& Predictor, SRT_AtmScatter& AtmAbsorption_AD,
                                           ODPS_PredictorSet& Predictor_AD, ODSSU_AAV& AAV)
{
    const auto& R = record(Coeffs, SensorPosition);
    const std::int32_t i = AAV.Index_Low, n = Predictor.n_User_Layers;
    split_adjoint(AtmAbsorption_AD.Optical_Depth, n, AAV.Layer_Copy, AAV.Set_Weight);
    std::int32_t status = ODPS_AtmAbsorption::odps_compute_atmabsorption_ad(R.ODPS_Sets(i + 1), ChannelIndex,
                                                                             Predictor, AtmAbsorption_AD, Predictor_AD);
    // On failure it returns before add_back and the swap, so the lower set's adjoint is skipped
    // and the PAFV still holds set i+1's values.
    if (status != Message_Handler::SUCCESS) return status;
    add_back(AtmAbsorption_AD.Optical_Depth, n, AAV.Layer_Copy);
    // The lower set's adjoint reads its own forward values; the swap back leaves the PAFV as the
    // forward left it.
    swap_channel(Predictor.PAFV, AAV.ODPS_Lower);
    status = ODPS_AtmAbsorption::odps_compute_atmabsorption_ad(R.ODPS_Sets(i), ChannelIndex, Predictor,
                                                               AtmAbsorption_AD, Predictor_AD);
    swap_channel(Predictor.PAFV, AAV.ODPS_Lower);
    return status;
}

}  // namespace ODSSU_AtmAbsorption
