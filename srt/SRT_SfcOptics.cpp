/*
 * Builds one channel's surface optics from the surface types present: each type with positive
 * coverage runs its own optics routine, and the results are weighted by coverage and summed. Every
 * type routine writes into the same output record, so each result is copied into fixed-size work
 * arrays right away and the sum is written back at the end. Infrared and visible channels combine
 * the first Stokes component and the direct reflectivity; microwave channels combine vertical and
 * horizontal and then map them onto the channel's polarisation. The tangent-linear driver follows
 * the forward steps, and the adjoint driver reverses them, sharing the record's adjoints out over
 * the types in reverse order. A coverage-weighted surface temperature with its tangent-linear and
 * adjoint is also provided.
 */
#include "srt/SRT_SfcOptics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "common/HeskArray.hpp"
#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_IR_Ice_SfcOptics.hpp"
#include "srt/SRT_IR_Land_SfcOptics.hpp"
#include "srt/SRT_IR_Snow_SfcOptics.hpp"
#include "srt/SRT_MW_Ice_SfcOptics.hpp"
#include "srt/SRT_MW_Land_SfcOptics.hpp"
#include "srt/SRT_MW_Snow_SfcOptics.hpp"
#include "srt/SRT_MW_Water_SfcOptics.hpp"
#include "srt/SRT_VIS_Water_SfcOptics.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace SRT_SfcOptics {

using SRT_SfcOptics_Define::SRT_SfcOptics;
using SRT_Surface_Define::SRT_Surface;

// The coverages are used as given, not clamped or normalised: land 0.6 at 300 K and water 0.4 at
// 290 K give 180 + 116 = 296 K.
std::int32_t srt_compute_surfacet(const SRT_Surface& Surface, SRT_SfcOptics& SfcOptics)
{
    SfcOptics.Surface_Temperature =
        Surface.Land_Coverage * Surface.Land_Temperature + Surface.Water_Coverage * Surface.Water_Temperature +
        Surface.Snow_Coverage * Surface.Snow_Temperature + Surface.Ice_Coverage * Surface.Ice_Temperature;
    return Message_Handler::SUCCESS;
}

// The sum is linear in the temperatures, so the perturbation is the forward coverages times the
// temperature perturbations; coverage perturbations do not enter.
std::int32_t srt_compute_surfacet_tl(const SRT_Surface& Surface, const SRT_Surface& Surface_TL,
                                     SRT_SfcOptics& SfcOptics_TL)
{
    SfcOptics_TL.Surface_Temperature =
        Surface.Land_Coverage * Surface_TL.Land_Temperature + Surface.Water_Coverage * Surface_TL.Water_Temperature +
        Surface.Snow_Coverage * Surface_TL.Snow_Temperature + Surface.Ice_Coverage * Surface_TL.Ice_Temperature;
    return Message_Handler::SUCCESS;
}

std::int32_t srt_compute_surfacet_ad(const SRT_Surface& Surface, SRT_SfcOptics& SfcOptics_AD,
                                     SRT_Surface& Surface_AD)
{
    // The adjoint is read before it is zeroed, and zeroing it keeps it from being counted again by
    // a later adjoint pass.
    const double a = SfcOptics_AD.Surface_Temperature;
    Surface_AD.Land_Temperature += Surface.Land_Coverage * a;
    Surface_AD.Water_Temperature += Surface.Water_Coverage * a;
    Surface_AD.Snow_Temperature += Surface.Snow_Coverage * a;
    Surface_AD.Ice_Temperature += Surface.Ice_Coverage * a;
    SfcOptics_AD.Surface_Temperature = 0.0;
    return Message_Handler::SUCCESS;
}

namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;
using SRT_GeometryInfo_Define::SRT_GeometryInfo;

// Capacity of the work arrays: the record's angles and Stokes components.
constexpr std::int32_t kMaxAngles = 5;
// The work arrays have a fixed size, so holds and check_call reject angle and Stokes counts above
// these limits before any loop indexes them.
constexpr std::int32_t kMaxStokes = 4;
// Coverage-combined emissivity or direct reflectivity per (angle, Stokes component),
// and reflectivity R(i, l)(j, k): from angle j, component k into angle i, component l.
using Stokes_Vector = hesk::Table2<double, kMaxAngles, kMaxStokes>;
using Stokes_Matrix = hesk::Table2<Stokes_Vector, kMaxAngles, kMaxStokes>;

enum class Sfc { Land, Water, Snow, Ice };
constexpr std::array<Sfc, 4> kForwardOrder = {Sfc::Land, Sfc::Water, Sfc::Snow, Sfc::Ice};
// The adjoint visits the types in the reverse of the forward order, as its transpose.
constexpr std::array<Sfc, 4> kAdjointOrder = {Sfc::Ice, Sfc::Snow, Sfc::Water, Sfc::Land};

// Failure texts per surface type (land, water, snow, ice), each followed by
// "channel index " and the index. The visible water optics report with the infrared
// water text, the tangent-linear water optics with the forward's.
constexpr std::array<std::string_view, 4> kText = {
    "Error computing IR land SfcOptics at ", "Error computing IR water SfcOptics at ",
    "Error computing IR snow SfcOptics at ", "Error computing IR ice SfcOptics at "};
constexpr std::array<std::string_view, 4> kText_TL = {
    "Error computing IR land SfcOptics_TL at ", "Error computing IR water SfcOptics at ",
    "Error computing IR snow SfcOptics_TL at ", "Error computing IR ice SfcOptics_TL at "};
constexpr std::array<std::string_view, 4> kText_AD = {
    "Error computing IR land SfcOptics_AD at ", "Error computing IR water SfcOptics_AD at ",
    "Error computing IR snow SfcOptics_AD at ", "Error computing IR ice SfcOptics_AD at "};
constexpr std::array<std::string_view, 4> kText_MW = {
    "Error computing MW land SfcOptics at ", "Error computing MW water SfcOptics at ",
    "Error computing MW snow SfcOptics at ", "Error computing MW ice SfcOptics at "};
constexpr std::array<std::string_view, 4> kText_MW_TL = {
    "Error computing MW land SfcOptics_TL at ", "Error computing MW water SfcOptics_TL at ",
    "Error computing MW snow SfcOptics_TL at ", "Error computing MW ice SfcOptics_TL at "};
constexpr std::array<std::string_view, 4> kText_MW_AD = {
    "Error computing MW land SfcOptics_AD at ", "Error computing MW water SfcOptics_AD at ",
    "Error computing MW snow SfcOptics_AD at ", "Error computing MW ice SfcOptics_AD at "};
constexpr std::string_view kChannelIndex = "channel index ";
constexpr std::string_view kSensorTypeText = "Unrecognised sensor type for channel index ";
constexpr std::string_view kPolarizationText = "Unrecognised polarization flag for microwave ";
constexpr std::string_view kAnglesText = "Angle count outside the surface optics record for channel index ";
constexpr std::string_view kStokesText = "Stokes count outside the surface optics record for channel index ";

// Indexes the message tables, which depend on the enum order land, water, snow, ice matching the
// text order.
std::size_t slot(Sfc t) { return static_cast<std::size_t>(t); }

// The coverage of a type when it takes part (strictly above 0), else 0.
double share(const SRT_Surface& Surface, Sfc t)
{
    double c = 0.0;
    switch (t) {
    case Sfc::Land: c = Surface.Land_Coverage; break;
    case Sfc::Water: c = Surface.Water_Coverage; break;
    case Sfc::Snow: c = Surface.Snow_Coverage; break;
    case Sfc::Ice: c = Surface.Ice_Coverage; break;
    }
    // Zero or negative coverages give 0, which the drivers treat as absent: a coverage of -0.1
    // skips that type.
    return c > 0.0 ? c : 0.0;
}

// Reports a failure: the text (with "channel index " when given) and the index in four
// columns. The message is built only here, on the failure path.
std::int32_t fail(std::string_view Routine, std::string_view Text, bool With_Channel_Words, std::int32_t ChannelIndex,
                  std::int32_t Status, std::optional<std::string_view> Message_Log)
{
    std::string m(Text);
    // The sensor-type, angle and Stokes texts already end in "channel index " and pass false; the
    // type and polarisation texts pass true, so the polarisation message reads "…microwave channel
    // index" followed by the number.
    if (With_Channel_Words) m += kChannelIndex;
    m += hesk::fmt::I(ChannelIndex, 4);
    Message_Handler::display_message(Routine, m, Status, Message_Log);
    return Status;
}

// Whether a record holds nZ angles of the first Stokes component in all three arrays.
bool holds(const SRT_SfcOptics& X, std::int32_t nZ)
{
    // A count of zero needs no storage, so it passes even with unallocated arrays.
    if (nZ < 0 || nZ > kMaxAngles) return false;
    if (nZ == 0) return true;
    // Only the angle extents are checked here (both angle dimensions of Reflectivity); the Stokes
    // extents matter only for microwave and are checked in check_call.
    return X.Emissivity.allocated() && X.Reflectivity.allocated() && X.Direct_Reflectivity.allocated() &&
           X.Emissivity.size(1) >= nZ && X.Reflectivity.size(1) >= nZ && X.Reflectivity.size(3) >= nZ &&
           X.Direct_Reflectivity.size(1) >= nZ;
}

// The first-component entries the drivers write, and the whole direct reflectivity,
// set to zero (the visible channels' linear forms and their higher azimuth components).
void zero_visible(SRT_SfcOptics& X, std::int32_t nZ)
{
    // Only the entries at angles 1..nZ of the first component are cleared; other entries of
    // Emissivity and Reflectivity keep their values.
    for (std::int32_t i = 1; i <= nZ; ++i) {
        X.Emissivity(i, 1) = 0.0;
        for (std::int32_t j = 1; j <= nZ; ++j) X.Reflectivity(i, 1, j, 1) = 0.0;
    }
    X.Direct_Reflectivity.fill(0.0);
}

// The sensor kinds whose surface optics are computed here.
enum class Branch { Infrared, Visible, Microwave, Unrecognised };
Branch branch(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex)
{
    switch (Coeffs.sc(SensorIndex).Sensor_Type) {
    case SpcCoeff_Define::INFRARED_SENSOR: return Branch::Infrared;
    case SpcCoeff_Define::VISIBLE_SENSOR: return Branch::Visible;
    case SpcCoeff_Define::MICROWAVE_SENSOR: return Branch::Microwave;
    default: return Branch::Unrecognised;
    }
}

// The checks every driver makes before it touches a record: FAILURE (reported) for an
// unsupported sensor or an angle count the records cannot hold, else SUCCESS.
std::int32_t check_call(Branch b, std::int32_t nZ, const SRT_SfcOptics& SfcOptics, const SRT_SfcOptics& X,
                        std::string_view Routine, std::int32_t ChannelIndex,
                        std::optional<std::string_view> Message_Log)
{
    // The sensor type is checked first, then the angle capacity of both records, and for microwave
    // then the Stokes capacity; the first failure is reported and returned.
    if (b == Branch::Unrecognised) return fail(Routine, kSensorTypeText, false, ChannelIndex, FAILURE, Message_Log);
    if (!holds(SfcOptics, nZ) || !holds(X, nZ))
        return fail(Routine, kAnglesText, false, ChannelIndex, FAILURE, Message_Log);
    if (b == Branch::Microwave && nZ > 0) {
        // Vertical and horizontal are always computed, and every component in use.
        const std::int32_t nL = SfcOptics.n_Stokes;
        // At least two components are needed even when nL is 1, because accumulate_mw always reads
        // vertical and horizontal: for nL = 1 the need is 2, for nL = 4 it is 4.
        const std::int32_t need = std::max<std::int32_t>(2, nL);
        auto fits = [&](const SRT_SfcOptics& r) {
            return r.Emissivity.size(2) >= need && r.Reflectivity.size(2) >= need && r.Reflectivity.size(4) >= need;
        };
        if (nL < 1 || nL > kMaxStokes || !fits(SfcOptics) || !fits(X))
            return fail(Routine, kStokesText, false, ChannelIndex, FAILURE, Message_Log);
    }
    return SUCCESS;
}

// ---- Microwave: vertical and horizontal optics and the polarisation mapping ----

// Adds c x components 1 and 2 of a type's optics (or perturbations) into the work
// arrays, the whole block (i, 1:2, j, 1:2).
void accumulate_mw(double c, const SRT_SfcOptics& X, std::int32_t nZ, Stokes_Vector& E, Stokes_Matrix& R)
{
    // Only Stokes components 1 and 2 are read from the record, at every angle pair.
    for (std::int32_t i = 1; i <= nZ; ++i)
        for (std::int32_t l = 1; l <= 2; ++l) {
            E(i, l) += c * X.Emissivity(i, l);
            for (std::int32_t j = 1; j <= nZ; ++j)
                for (std::int32_t k = 1; k <= 2; ++k) R(i, l)(j, k) += c * X.Reflectivity(i, l, j, k);
        }
}

// Adds c x components 1 and 2 of the work arrays into the record (an adjoint's share).
void hand_out_mw(double c, const Stokes_Vector& E, const Stokes_Matrix& R, std::int32_t nZ, SRT_SfcOptics& X)
{
    // Only components 1 and 2 are handed back, matching what accumulate_mw read in the forward
    // pass.
    for (std::int32_t i = 1; i <= nZ; ++i)
        for (std::int32_t l = 1; l <= 2; ++l) {
            X.Emissivity(i, l) += c * E(i, l);
            for (std::int32_t j = 1; j <= nZ; ++j)
                for (std::int32_t k = 1; k <= 2; ++k) X.Reflectivity(i, l, j, k) += c * R(i, l)(j, k);
        }
}

// Polarisation codes outside 1..12 are rejected by the drivers when the channel uses one Stokes
// component.
bool valid_polarization(std::int32_t code) { return code >= 1 && code <= 12; }

// Weights (a, b, mixed) of one polarisation code: the channel sees a V + b H of
// Stokes component `first` and `second`; mixed codes take only diagonal reflectivities.
struct Mapping {
    std::int32_t first = 1, second = 2;
    double a = 1.0, b = 0.0;
    bool mixed = false;
};

// The mapping of a valid code at angle i (s from the forward record's angle).
Mapping mapping(std::int32_t code, const SRT_SfcOptics& Fwd, const SRT_GeometryInfo& GeometryInfo, std::int32_t i)
{
    // s is (Distance_Ratio × sin θ)² with θ the forward angle in degrees; it is computed only for
    // the mixed codes. With a ratio of 1 and θ = 30°, sin θ = 0.5 and s = 0.25, so VL mixed gives
    // a = 0.75, b = 0.25 and HL mixed gives a = 0.25, b = 0.75.
    auto s = [&]() {
        const double x = GeometryInfo.Distance_Ratio * std::sin(Fwd.Angle(i) * (std::numbers::pi / 180.0));
        return x * x;
    };
    switch (code) {
    // The first Stokes code gives (V + H)/2 and the second (V − H)/2, both from components 1 and
    // 2.
    case SpcCoeff_Define::FIRST_STOKES_COMPONENT: return {1, 2, 0.5, 0.5, false};
    case SpcCoeff_Define::SECOND_STOKES_COMPONENT: return {1, 2, 0.5, -0.5, false};
    case SpcCoeff_Define::THIRD_STOKES_COMPONENT: return {3, 3, 1.0, 0.0, false};
    case SpcCoeff_Define::FOURTH_STOKES_COMPONENT: return {4, 4, 1.0, 0.0, false};
    case SpcCoeff_Define::HL_POLARIZATION: return {2, 2, 1.0, 0.0, false};
    case SpcCoeff_Define::VL_MIXED_POLARIZATION: {
        const double si = s();
        return {1, 2, 1.0 - si, si, true};
    }
    case SpcCoeff_Define::HL_MIXED_POLARIZATION: {
        const double si = s();
        return {1, 2, si, 1.0 - si, true};
    }
    default: return {1, 1, 1.0, 0.0, false};  // 5, 7, 8, 11, 12: vertical
    }
}

// Writes the channel's optics (or perturbations) from the combined components:
// component 1 of the record for one component in use, else every component in use.
void map_forward(std::int32_t code, std::int32_t nL, const SRT_SfcOptics& Fwd, const SRT_GeometryInfo& GeometryInfo,
                 const Stokes_Vector& E, const Stokes_Matrix& R, std::int32_t nZ, SRT_SfcOptics& X)
{
    // With more than one component in use, the combined components are copied as they are, and the
    // polarisation code plays no part.
    if (nL != 1) {
        for (std::int32_t i = 1; i <= nZ; ++i)
            for (std::int32_t l = 1; l <= nL; ++l) {
                X.Emissivity(i, l) = E(i, l);
                for (std::int32_t j = 1; j <= nZ; ++j)
                    for (std::int32_t k = 1; k <= nL; ++k) X.Reflectivity(i, l, j, k) = R(i, l)(j, k);
            }
        return;
    }
    for (std::int32_t i = 1; i <= nZ; ++i) {
        // The mapping is taken per angle because the mixed weights depend on each angle.
        const Mapping m = mapping(code, Fwd, GeometryInfo, i);
        const std::int32_t p = m.first, q = m.second;
        X.Emissivity(i, 1) = m.a * E(i, p) + m.b * E(i, q);
        for (std::int32_t j = 1; j <= nZ; ++j) {
            // Mixed codes write only the diagonal entries j = i; off-diagonal reflectivities are
            // not written by this loop.
            if (m.mixed && j != i) continue;
            X.Reflectivity(i, 1, j, 1) = m.a * R(i, p)(j, p) + m.b * R(i, q)(j, q);
        }
    }
}

// The transpose of map_forward: the work arrays from the record's adjoints.
void map_adjoint(std::int32_t code, std::int32_t nL, const SRT_SfcOptics& Fwd, const SRT_GeometryInfo& GeometryInfo,
                 const SRT_SfcOptics& X_AD, std::int32_t nZ, Stokes_Vector& E, Stokes_Matrix& R)
{
    // The multi-component case is a plain copy, its own transpose, and it assigns rather than
    // adds.
    if (nL != 1) {
        for (std::int32_t i = 1; i <= nZ; ++i)
            for (std::int32_t l = 1; l <= nL; ++l) {
                E(i, l) = X_AD.Emissivity(i, l);
                for (std::int32_t j = 1; j <= nZ; ++j)
                    for (std::int32_t k = 1; k <= nL; ++k) R(i, l)(j, k) = X_AD.Reflectivity(i, l, j, k);
            }
        return;
    }
    for (std::int32_t i = 1; i <= nZ; ++i) {
        const Mapping m = mapping(code, Fwd, GeometryInfo, i);
        const std::int32_t p = m.first, q = m.second;
        // Each record adjoint goes back to the components it was formed from, with the same
        // weights: for the first Stokes code an emissivity adjoint of 2 adds 1 to both E(i, 1) and
        // E(i, 2).
        const double e = X_AD.Emissivity(i, 1);
        E(i, p) += m.a * e;
        E(i, q) += m.b * e;
        for (std::int32_t j = 1; j <= nZ; ++j) {
            if (m.mixed && j != i) continue;
            const double r = X_AD.Reflectivity(i, 1, j, 1);
            R(i, p)(j, p) += m.a * r;
            R(i, q)(j, q) += m.b * r;
        }
    }
}

std::int32_t polarization(const SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t SensorIndex,
                          std::int32_t ChannelIndex)
{
    // The code is read per channel from the sensor's coefficients.
    return Coeffs.sc(SensorIndex).Polarization(ChannelIndex);
}

// Runs one microwave surface type's optics, writing into the shared record and keeping that type's
// saved state in SOV for the tangent-linear and adjoint routines.
std::int32_t mw_forward(Sfc t, const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                        const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex, std::int32_t ChannelIndex,
                        SRT_SfcOptics& SfcOptics, SRT_SOV& SOV, std::optional<std::string_view> Message_Log)
{
    switch (t) {
    case Sfc::Land:
        return SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                               ChannelIndex, SfcOptics, SOV.MW_Land, Message_Log);
    case Sfc::Water:
        return SRT_MW_Water_SfcOptics::compute_mw_water_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                                 ChannelIndex, SfcOptics, SOV.MW_Water);
    case Sfc::Snow:
        return SRT_MW_Snow_SfcOptics::compute_mw_snow_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                               ChannelIndex, SfcOptics, SOV.MW_Snow, Message_Log);
    case Sfc::Ice:
        return SRT_MW_Ice_SfcOptics::compute_mw_ice_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                             ChannelIndex, SfcOptics, SOV.MW_Ice, Message_Log);
    }
    // Reached only by a value outside the four enumerators.
    return FAILURE;
}

std::int32_t mw_tl(Sfc t, const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                   const SRT_SfcOptics& SfcOptics, const SRT_Surface& Surface_TL, const SRT_GeometryInfo& GeometryInfo,
                   std::int32_t SensorIndex, std::int32_t ChannelIndex, SRT_SfcOptics& SfcOptics_TL, SRT_SOV& SOV,
                   std::optional<std::string_view> Message_Log)
{
    switch (t) {
    case Sfc::Land:
        return SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics_tl(Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, SfcOptics_TL,
                                                                  SOV.MW_Land, Message_Log);
    case Sfc::Water:
        return SRT_MW_Water_SfcOptics::compute_mw_water_sfcoptics_tl(Coeffs, Surface, SfcOptics, Surface_TL,
                                                                    GeometryInfo, SensorIndex, ChannelIndex,
                                                                    SfcOptics_TL, SOV.MW_Water);
    case Sfc::Snow:
        return SRT_MW_Snow_SfcOptics::compute_mw_snow_sfcoptics_tl(Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, SfcOptics_TL,
                                                                  SOV.MW_Snow, Message_Log);
    case Sfc::Ice:
        return SRT_MW_Ice_SfcOptics::compute_mw_ice_sfcoptics_tl(Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                                SensorIndex, ChannelIndex, SfcOptics_TL, SOV.MW_Ice,
                                                                Message_Log);
    }
    return FAILURE;
}

std::int32_t mw_ad(Sfc t, const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                   const SRT_SfcOptics& SfcOptics, SRT_SfcOptics& SfcOptics_AD, const SRT_GeometryInfo& GeometryInfo,
                   std::int32_t SensorIndex, std::int32_t ChannelIndex, SRT_Surface& Surface_AD, SRT_SOV& SOV,
                   std::optional<std::string_view> Message_Log)
{
    switch (t) {
    case Sfc::Land:
        return SRT_MW_Land_SfcOptics::compute_mw_land_sfcoptics_ad(Surface, SfcOptics, SfcOptics_AD, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, Surface_AD,
                                                                  SOV.MW_Land, Message_Log);
    case Sfc::Water:
        return SRT_MW_Water_SfcOptics::compute_mw_water_sfcoptics_ad(Coeffs, Surface, SfcOptics, SfcOptics_AD,
                                                                    GeometryInfo, SensorIndex, ChannelIndex,
                                                                    Surface_AD, SOV.MW_Water);
    case Sfc::Snow:
        return SRT_MW_Snow_SfcOptics::compute_mw_snow_sfcoptics_ad(Surface, SfcOptics, SfcOptics_AD, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, Surface_AD,
                                                                  SOV.MW_Snow, Message_Log);
    case Sfc::Ice:
        return SRT_MW_Ice_SfcOptics::compute_mw_ice_sfcoptics_ad(Surface, SfcOptics, SfcOptics_AD, GeometryInfo,
                                                                SensorIndex, ChannelIndex, Surface_AD, SOV.MW_Ice,
                                                                Message_Log);
    }
    return FAILURE;
}

// The microwave branch of the forward and tangent-linear drivers: each type present
// computes (Tangent: its perturbations), the combination is mapped onto the channel.
template <typename TypeCall>
std::int32_t microwave_combine(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                               const SRT_SfcOptics& Fwd, const SRT_GeometryInfo& GeometryInfo,
                               std::int32_t SensorIndex, std::int32_t ChannelIndex, SRT_SfcOptics& X,
                               std::string_view Routine, const std::array<std::string_view, 4>& Texts,
                               std::optional<std::string_view> Message_Log, TypeCall call)
{
    // The angle and Stokes counts come from the forward record, also in the tangent-linear pass,
    // where X is the perturbation record.
    const std::int32_t nZ = Fwd.n_Angles, nL = Fwd.n_Stokes;
    Stokes_Vector E;
    Stokes_Matrix R;
    for (const Sfc t : kForwardOrder) {
        const double c = share(Surface, t);
        if (c == 0.0) continue;
        // The call overwrites X with this type's result, so it must be read into the work arrays
        // before the next type runs.
        const std::int32_t s = call(t);
        // A type's own status is passed on as it is, not replaced by FAILURE.
        if (s != SUCCESS) return fail(Routine, Texts[slot(t)], true, ChannelIndex, s, Message_Log);
        accumulate_mw(c, X, nZ, E, R);
    }
    const std::int32_t code = polarization(Coeffs, SensorIndex, ChannelIndex);
    // The code is checked only after every type has run, and only for one component in use; with
    // more components it is not used.
    if (nL == 1 && !valid_polarization(code))
        return fail(Routine, kPolarizationText, true, ChannelIndex, FAILURE, Message_Log);
    // The mapping overwrites the last type's values in X with the combined, channel-mapped result.
    map_forward(code, nL, Fwd, GeometryInfo, E, R, nZ, X);
    return SUCCESS;
}

// Adds c x the first Stokes component of a type's optics (or their perturbations) at
// angles 1..nZ into the work arrays.
void accumulate(double c, const SRT_SfcOptics& X, std::int32_t nZ, Stokes_Vector& E, Stokes_Matrix& R,
                Stokes_Vector& D)
{
    for (std::int32_t i = 1; i <= nZ; ++i) {
        // The direct reflectivity is combined only here, for infrared and visible; the microwave
        // path leaves it untouched.
        E(i, 1) += c * X.Emissivity(i, 1);
        D(i, 1) += c * X.Direct_Reflectivity(i, 1);
        for (std::int32_t j = 1; j <= nZ; ++j) R(i, 1)(j, 1) += c * X.Reflectivity(i, 1, j, 1);
    }
}

// Writes the work arrays' first component back into the record.
void write_back(const Stokes_Vector& E, const Stokes_Matrix& R, const Stokes_Vector& D, std::int32_t nZ,
                SRT_SfcOptics& X)
{
    // The combination replaces what the last type routine left in the record, at angles 1..nZ of
    // the first component.
    for (std::int32_t i = 1; i <= nZ; ++i) {
        X.Emissivity(i, 1) = E(i, 1);
        X.Direct_Reflectivity(i, 1) = D(i, 1);
        for (std::int32_t j = 1; j <= nZ; ++j) X.Reflectivity(i, 1, j, 1) = R(i, 1)(j, 1);
    }
}

// Adds c x the work arrays' first component into the record (an adjoint's share).
void hand_out(double c, const Stokes_Vector& E, const Stokes_Matrix& R, const Stokes_Vector& D, std::int32_t nZ,
              SRT_SfcOptics& X)
{
    for (std::int32_t i = 1; i <= nZ; ++i) {
        // The share is added, not assigned, onto whatever the record holds at this point.
        X.Emissivity(i, 1) += c * E(i, 1);
        X.Direct_Reflectivity(i, 1) += c * D(i, 1);
        for (std::int32_t j = 1; j <= nZ; ++j) X.Reflectivity(i, 1, j, 1) += c * R(i, 1)(j, 1);
    }
}

std::int32_t type_forward(Sfc t, bool Visible, const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                          const SRT_Surface& Surface, const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                          std::int32_t ChannelIndex, SRT_SfcOptics& SfcOptics, SRT_SOV& SOV,
                          std::optional<std::string_view> Message_Log)
{
    switch (t) {
    case Sfc::Land:
        return SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                               ChannelIndex, SfcOptics, SOV.IR_Land, Message_Log);
    case Sfc::Water:
        // Only water has a visible routine; visible land, snow and ice use the infrared routines.
        if (Visible)
            return SRT_VIS_Water_SfcOptics::compute_vis_water_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                                       ChannelIndex, SfcOptics, Message_Log);
        return SRT_IR_Water_SfcOptics::compute_ir_water_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                                 ChannelIndex, SfcOptics, SOV.IR_Water);
    case Sfc::Snow:
        return SRT_IR_Snow_SfcOptics::compute_ir_snow_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                               ChannelIndex, SfcOptics, SOV.IR_Snow, Message_Log);
    case Sfc::Ice:
        return SRT_IR_Ice_SfcOptics::compute_ir_ice_sfcoptics(Coeffs, Surface, GeometryInfo, SensorIndex,
                                                             ChannelIndex, SfcOptics, SOV.IR_Ice, Message_Log);
    }
    return FAILURE;
}

// There is no visible case, because the tangent-linear driver returns before the type loop for
// visible channels.
std::int32_t type_tl(Sfc t, const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                     const SRT_SfcOptics& SfcOptics, const SRT_Surface& Surface_TL,
                     const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex, std::int32_t ChannelIndex,
                     SRT_SfcOptics& SfcOptics_TL, SRT_SOV& SOV, std::optional<std::string_view> Message_Log)
{
    switch (t) {
    case Sfc::Land:
        return SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics_tl(Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, SfcOptics_TL,
                                                                  SOV.IR_Land, Message_Log);
    case Sfc::Water:
        return SRT_IR_Water_SfcOptics::compute_ir_water_sfcoptics_tl(Coeffs, Surface, SfcOptics, Surface_TL,
                                                                    GeometryInfo, SensorIndex, ChannelIndex,
                                                                    SfcOptics_TL, SOV.IR_Water);
    case Sfc::Snow:
        return SRT_IR_Snow_SfcOptics::compute_ir_snow_sfcoptics_tl(Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, SfcOptics_TL,
                                                                  SOV.IR_Snow, Message_Log);
    case Sfc::Ice:
        return SRT_IR_Ice_SfcOptics::compute_ir_ice_sfcoptics_tl(Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                                SensorIndex, ChannelIndex, SfcOptics_TL, SOV.IR_Ice,
                                                                Message_Log);
    }
    return FAILURE;
}

// Each call takes the type's share of the record's adjoints and adds into Surface_AD, using the
// state the forward pass saved in SOV.
std::int32_t type_ad(Sfc t, const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                     const SRT_SfcOptics& SfcOptics, SRT_SfcOptics& SfcOptics_AD,
                     const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex, std::int32_t ChannelIndex,
                     SRT_Surface& Surface_AD, SRT_SOV& SOV, std::optional<std::string_view> Message_Log)
{
    switch (t) {
    case Sfc::Land:
        return SRT_IR_Land_SfcOptics::compute_ir_land_sfcoptics_ad(Surface, SfcOptics, SfcOptics_AD, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, Surface_AD,
                                                                  SOV.IR_Land, Message_Log);
    case Sfc::Water:
        return SRT_IR_Water_SfcOptics::compute_ir_water_sfcoptics_ad(Coeffs, Surface, SfcOptics, SfcOptics_AD,
                                                                    GeometryInfo, SensorIndex, ChannelIndex,
                                                                    Surface_AD, SOV.IR_Water);
    case Sfc::Snow:
        return SRT_IR_Snow_SfcOptics::compute_ir_snow_sfcoptics_ad(Surface, SfcOptics, SfcOptics_AD, GeometryInfo,
                                                                  SensorIndex, ChannelIndex, Surface_AD,
                                                                  SOV.IR_Snow, Message_Log);
    case Sfc::Ice:
        return SRT_IR_Ice_SfcOptics::compute_ir_ice_sfcoptics_ad(Surface, SfcOptics, SfcOptics_AD, GeometryInfo,
                                                                SensorIndex, ChannelIndex, Surface_AD, SOV.IR_Ice,
                                                                Message_Log);
    }
    return FAILURE;
}

}  // namespace

// Forward driver: after the checks, microwave goes to microwave_combine; infrared and visible are
// combined here from each type present.
std::int32_t srt_compute_sfcoptics(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                                   const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                                   std::int32_t ChannelIndex, SRT_SfcOptics& SfcOptics, SRT_SOV& SOV,
                                   std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view kRoutine = "SRT_Compute_SfcOptics";
    const std::int32_t nZ = SfcOptics.n_Angles;
    const Branch b = branch(Coeffs, SensorIndex);
    // The record is both the forward record and the output, so it is checked once against itself.
    if (const std::int32_t s = check_call(b, nZ, SfcOptics, SfcOptics, kRoutine, ChannelIndex, Message_Log);
        s != SUCCESS)
        return s;
    if (b == Branch::Microwave)
        return microwave_combine(Coeffs, Surface, SfcOptics, GeometryInfo, SensorIndex, ChannelIndex, SfcOptics,
                                 kRoutine, kText_MW, Message_Log, [&](Sfc t) {
                                     return mw_forward(t, Coeffs, Surface, GeometryInfo, SensorIndex, ChannelIndex,
                                                       SfcOptics, SOV, Message_Log);
                                 });
    const bool visible = b == Branch::Visible;
    // Visible optics are computed only for azimuth index 0; for any other index the written
    // entries are zeroed and no type runs.
    if (visible && SfcOptics.Azimuth_Index != 0) {
        zero_visible(SfcOptics, nZ);
        return SUCCESS;
    }

    Stokes_Vector E, D;
    Stokes_Matrix R;
    for (const Sfc t : kForwardOrder) {
        const double c = share(Surface, t);
        if (c == 0.0) continue;
        const std::int32_t s = type_forward(t, visible, Coeffs, Surface, GeometryInfo, SensorIndex, ChannelIndex,
                                            SfcOptics, SOV, Message_Log);
        if (s != SUCCESS) return fail(kRoutine, kText[slot(t)], true, ChannelIndex, s, Message_Log);
        accumulate(c, SfcOptics, nZ, E, R, D);
    }
    // Without this step the record would hold only the last type's unweighted optics.
    write_back(E, R, D, nZ, SfcOptics);
    return SUCCESS;
}

std::int32_t srt_compute_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                                      const SRT_SfcOptics& SfcOptics, const SRT_Surface& Surface_TL,
                                      const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                                      std::int32_t ChannelIndex, SRT_SfcOptics& SfcOptics_TL, SRT_SOV& SOV,
                                      std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view kRoutine = "SRT_Compute_SfcOptics_TL";
    // The counts come from the forward record, which must already have been computed for this
    // channel.
    const std::int32_t nZ = SfcOptics.n_Angles;
    const Branch b = branch(Coeffs, SensorIndex);
    if (const std::int32_t s = check_call(b, nZ, SfcOptics, SfcOptics_TL, kRoutine, ChannelIndex, Message_Log);
        s != SUCCESS)
        return s;
    if (b == Branch::Microwave)
        return microwave_combine(Coeffs, Surface, SfcOptics, GeometryInfo, SensorIndex, ChannelIndex, SfcOptics_TL,
                                 kRoutine, kText_MW_TL, Message_Log, [&](Sfc t) {
                                     return mw_tl(t, Coeffs, Surface, SfcOptics, Surface_TL, GeometryInfo,
                                                  SensorIndex, ChannelIndex, SfcOptics_TL, SOV, Message_Log);
                                 });
    // The visible optics depend on nothing that is perturbed.
    if (b == Branch::Visible) {
        zero_visible(SfcOptics_TL, nZ);
        return SUCCESS;
    }

    Stokes_Vector E, D;
    Stokes_Matrix R;
    for (const Sfc t : kForwardOrder) {
        const double c = share(Surface, t);
        if (c == 0.0) continue;
        const std::int32_t s = type_tl(t, Coeffs, Surface, SfcOptics, Surface_TL, GeometryInfo, SensorIndex,
                                       ChannelIndex, SfcOptics_TL, SOV, Message_Log);
        if (s != SUCCESS) return fail(kRoutine, kText_TL[slot(t)], true, ChannelIndex, s, Message_Log);
        accumulate(c, SfcOptics_TL, nZ, E, R, D);
    }
    write_back(E, R, D, nZ, SfcOptics_TL);
    return SUCCESS;
}

std::int32_t srt_compute_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs, const SRT_Surface& Surface,
                                      const SRT_SfcOptics& SfcOptics, SRT_SfcOptics& SfcOptics_AD,
                                      const SRT_GeometryInfo& GeometryInfo, std::int32_t SensorIndex,
                                      std::int32_t ChannelIndex, SRT_Surface& Surface_AD, SRT_SOV& SOV,
                                      std::optional<std::string_view> Message_Log)
{
    constexpr std::string_view kRoutine = "SRT_Compute_SfcOptics_AD";
    const std::int32_t nZ = SfcOptics.n_Angles;
    const Branch b = branch(Coeffs, SensorIndex);
    if (const std::int32_t s = check_call(b, nZ, SfcOptics, SfcOptics_AD, kRoutine, ChannelIndex, Message_Log);
        s != SUCCESS)
        return s;
    // Visible adjoints are cleared and nothing is added to Surface_AD.
    if (b == Branch::Visible) {
        zero_visible(SfcOptics_AD, nZ);
        return SUCCESS;
    }
    if (b == Branch::Microwave) {
        const std::int32_t nL = SfcOptics.n_Stokes;
        // The code is checked before any type adjoint runs, so a bad code leaves Surface_AD
        // unchanged.
        const std::int32_t code = polarization(Coeffs, SensorIndex, ChannelIndex);
        if (nL == 1 && !valid_polarization(code))
            return fail(kRoutine, kPolarizationText, true, ChannelIndex, FAILURE, Message_Log);
        Stokes_Vector E;
        Stokes_Matrix R;
        // E and R now hold vertical and horizontal adjoints gathered from the channel's mapped
        // adjoints.
        map_adjoint(code, nL, SfcOptics, GeometryInfo, SfcOptics_AD, nZ, E, R);
        // Clearing the record lets hand_out_mw give each type just its coverage share.
        SfcOptics_AD.Emissivity.fill(0.0);
        SfcOptics_AD.Reflectivity.fill(0.0);
        // Only vertical and horizontal reach the surface types.
        for (const Sfc t : kAdjointOrder) {
            const double c = share(Surface, t);
            if (c == 0.0) continue;
            // For example, a land coverage of 0.7 hands 0.7 × each combined adjoint into the
            // record before land's adjoint reads it.
            hand_out_mw(c, E, R, nZ, SfcOptics_AD);
            const std::int32_t s = mw_ad(t, Coeffs, Surface, SfcOptics, SfcOptics_AD, GeometryInfo, SensorIndex,
                                         ChannelIndex, Surface_AD, SOV, Message_Log);
            // A failure returns at once, with the adjoints of the types already visited still
            // added into Surface_AD.
            if (s != SUCCESS) return fail(kRoutine, kText_MW_AD[slot(t)], true, ChannelIndex, s, Message_Log);
        }
        return SUCCESS;
    }

    // Take the combined adjoints out and clear the record: each type is then handed
    // exactly its coverage share of the emissivity, reflectivity and direct
    // reflectivity adjoints, which its adjoint consumes.
    Stokes_Vector E, D;
    Stokes_Matrix R;
    for (std::int32_t i = 1; i <= nZ; ++i) {
        E(i, 1) = SfcOptics_AD.Emissivity(i, 1);
        D(i, 1) = SfcOptics_AD.Direct_Reflectivity(i, 1);
        for (std::int32_t j = 1; j <= nZ; ++j) R(i, 1)(j, 1) = SfcOptics_AD.Reflectivity(i, 1, j, 1);
    }
    SfcOptics_AD.Emissivity.fill(0.0);
    SfcOptics_AD.Reflectivity.fill(0.0);
    SfcOptics_AD.Direct_Reflectivity.fill(0.0);

    // The same reverse order as the microwave branch: ice first, land last.
    for (const Sfc t : kAdjointOrder) {
        const double c = share(Surface, t);
        if (c == 0.0) continue;
        // Each type gets its share just before its adjoint runs, since every type adjoint reads
        // the same record.
        hand_out(c, E, R, D, nZ, SfcOptics_AD);
        const std::int32_t s = type_ad(t, Coeffs, Surface, SfcOptics, SfcOptics_AD, GeometryInfo, SensorIndex,
                                       ChannelIndex, Surface_AD, SOV, Message_Log);
        if (s != SUCCESS) return fail(kRoutine, kText_AD[slot(t)], true, ChannelIndex, s, Message_Log);
    }
    return SUCCESS;
}

}  // namespace SRT_SfcOptics
