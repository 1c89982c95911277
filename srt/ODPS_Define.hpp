// Transmittance coefficients of one sensor for the pressure-space model (algorithm 2).
//
// A fixed internal pressure grid of n_Layers layers (levels 0 at the top to n_Layers,
// hPa) carries reference temperature and absorber profiles and the absorber limits.
// For component j and channel l with N = n_Predictors(j,l) > 0, C holds n_Layers x N
// values from Pos_Index(j,l) on, layer fastest: C(Pos_Index + (p-1) n_Layers + (k-1)).
// The optional OPTRAN part (n_OCoeffs > 0) corrects component OComponent_Index in the
// channels with OSignificance 1: with n = OP_Index(0,l) predictors and order m = Order(l)
// its (n+1)(m+1) coefficients are OC(OPos_Index(l) + i(m+1) + q), in the absorber-level
// coordinate ln((A - Alpha_C2) / Alpha_C1) / Alpha.
// The eleven main arrays exist together; C exactly when n_Coeffs > 0; the five OPTRAN
// arrays exactly when n_OCoeffs > 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace ODPS_Define {

inline constexpr std::int32_t ODPS_RELEASE = 2;
inline constexpr std::int32_t ODPS_VERSION = 1;
inline constexpr std::int32_t ODPS_ALGORITHM = 2;
inline constexpr std::int32_t SENSOR_ID_LENGTH = 20;
inline constexpr std::int32_t N_OPINDEX = 6;  // OPTRAN predictor slots per channel
inline constexpr std::string_view MODULE_VERSION_ID = "ODPS_Define 2.1";

// What the OPTRAN code can address: at most 6 predictors per channel out of its 14, and
// polynomials of order at most 10.
inline constexpr std::int32_t MAX_OPTRAN_PREDICTOR_NUMBER = 14;
inline constexpr std::int32_t MAX_OPTRAN_ORDER = 10;

inline constexpr std::array<std::string_view, 5> sensor_type_name = {"Invalid    ", "Microwave  ", "Infrared   ",
                                                                     "Visible    ", "Ultraviolet"};

struct ODPS {
    std::int32_t n_Allocates = 0;
    std::int32_t Release = ODPS_RELEASE;
    std::int32_t Version = ODPS_VERSION;
    std::int32_t Algorithm = ODPS_ALGORITHM;
    std::int32_t n_Layers = 0;
    std::int32_t n_Components = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_Channels = 0;
    std::int32_t n_Coeffs = 0;
    std::int32_t n_OPIndex = N_OPINDEX;
    std::int32_t n_OCoeffs = 0;
    std::int32_t Group_Index = 0;
    std::string Sensor_Id;  // at most 20 characters, trailing blanks removed
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = 0;
    hesk::Array<double, 1> Ref_Level_Pressure;    // (0:n_Layers), hPa, increasing downwards
    hesk::Array<double, 1> Ref_Pressure;          // (n_Layers), hPa
    hesk::Array<double, 1> Ref_Temperature;       // (n_Layers), K
    hesk::Array<double, 2> Ref_Absorber;          // (n_Layers, n_Absorbers)
    hesk::Array<double, 2> Min_Absorber;          // (n_Layers, n_Absorbers)
    hesk::Array<double, 2> Max_Absorber;          // (n_Layers, n_Absorbers)
    hesk::Array<std::int32_t, 1> Sensor_Channel;  // (n_Channels)
    hesk::Array<std::int32_t, 1> Component_ID;    // (n_Components)
    hesk::Array<std::int32_t, 1> Absorber_ID;     // (n_Absorbers)
    hesk::Array<std::int32_t, 2> n_Predictors;    // (n_Components, n_Channels)
    hesk::Array<std::int32_t, 2> Pos_Index;       // (n_Components, n_Channels)
    hesk::Array<float, 1> C;                      // (n_Coeffs)
    // OPTRAN part.
    hesk::Array<std::int32_t, 1> OSignificance;  // (n_Channels)
    hesk::Array<std::int32_t, 1> Order;          // (n_Channels)
    hesk::Array<std::int32_t, 2> OP_Index;       // (0:6, n_Channels)
    hesk::Array<std::int32_t, 1> OPos_Index;     // (n_Channels)
    hesk::Array<double, 1> OC;                   // (n_OCoeffs)
    double Alpha = 0.0;
    double Alpha_C1 = 0.0;
    double Alpha_C2 = 0.0;
    std::int32_t OComponent_Index = -1;
};

// Release 2, Version 1, Algorithm 2, Group_Index -1, blank id, type 0, WMO ids unset.
void clear_odps(ODPS& O);

// Without ANY_Test = 1: all main arrays, C when n_Coeffs > 0 and the OPTRAN arrays when
// n_OCoeffs > 0; with it: any of them.
bool associated_odps(const ODPS& O, std::optional<std::int32_t> ANY_Test = std::nullopt);

std::int32_t destroy_odps(ODPS& O, std::optional<std::int32_t> No_Clear = std::nullopt, std::string* RCS_Id = nullptr,
                          std::optional<std::string_view> Message_Log = std::nullopt);

// Main arrays and, for n_Coeffs > 0, C; an allocated record is freed first (keeping its
// scalars), its OPTRAN part with it.
std::int32_t allocate_odps(std::int32_t n_Layers, std::int32_t n_Components, std::int32_t n_Absorbers,
                           std::int32_t n_Channels, std::int32_t n_Coeffs, ODPS& O, std::string* RCS_Id = nullptr,
                           std::optional<std::string_view> Message_Log = std::nullopt);

// The OPTRAN arrays for the record's n_Channels; values left for the caller.
std::int32_t allocate_odps_optran(std::int32_t n_OCoeffs, ODPS& O, std::string* RCS_Id = nullptr,
                                  std::optional<std::string_view> Message_Log = std::nullopt);

std::int32_t checkrelease_odps(const ODPS& O, std::string* RCS_Id = nullptr,
                               std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t checkalgorithm_odps(const ODPS& O, std::string* RCS_Id = nullptr,
                                 std::optional<std::string_view> Message_Log = std::nullopt);

void info_odps(const ODPS& O, std::string& Info, std::string* RCS_Id = nullptr);

// Deep copy of an allocated record, with its OPTRAN part when it has one (a target that
// had one and receives none loses it; its OPTRAN scalars then stay as they were).
// ODPS_out keeps its own Algorithm and n_OPIndex.
std::int32_t assign_odps(const ODPS& ODPS_in, ODPS& ODPS_out, std::string* RCS_Id = nullptr,
                         std::optional<std::string_view> Message_Log = std::nullopt);

// SUCCESS when both records hold the same data, compared exactly, reals included; each
// difference is reported, and without Check_All = 1 the comparison stops at the first.
// Records of different dimensions are reported once and compared no further.
std::int32_t equal_odps(const ODPS& ODPS_LHS, const ODPS& ODPS_RHS, std::optional<std::int32_t> Check_All = std::nullopt,
                        std::string* RCS_Id = nullptr, std::optional<std::string_view> Message_Log = std::nullopt);

// Most absorbers ODPS2 may add to ODPS1 in a concatenation by absorber.
inline constexpr std::int32_t MAX_NEW_ABSORBERS = 32;

// Merges the components (and the absorbers ODPS1 lacks) of ODPS2 into ODPS1: the same
// grid, channels, group and sensor are required. ODPS1's components come first, then
// ODPS2's; C is repacked channel by channel; absorbers in both keep ODPS1's reference
// data; the result has no OPTRAN part. Every check is made before ODPS1 is touched, and
// ODPS1 is replaced only by a complete result: a failure leaves it as it was.
std::int32_t concatenate_absorber_odps(ODPS& ODPS1, const ODPS& ODPS2, std::string* RCS_Id = nullptr,
                                       std::optional<std::string_view> Message_Log = std::nullopt);

// Appends the channels of ODPS2 to ODPS1: the same grid, components, absorbers, group and
// sensor are required, and either both or neither carry an OPTRAN part. ODPS2's
// coefficients follow ODPS1's, its positions shifted accordingly. As above, a failure
// leaves ODPS1 as it was.
std::int32_t concatenate_channel_odps(ODPS& ODPS1, const ODPS& ODPS2, std::string* RCS_Id = nullptr,
                                      std::optional<std::string_view> Message_Log = std::nullopt);

// Empty when the absorption code can use an allocated record safely, else what is wrong,
// naming the entry and its value: no negative predictor count and a block inside C for
// every positive one; reference level pressures positive and strictly increasing,
// reference layer pressures, temperatures and amounts positive, Min_Absorber <=
// Max_Absorber; and with OPTRAN, for every channel that uses it, 0..6 predictors
// numbered 1..14, order 0..10 and a block inside OC, OComponent_Index a component, and
// constants giving a finite coordinate for zero water vapour.
std::string odps_index_fault(const ODPS& O);

}  // namespace ODPS_Define
