// Transmittance coefficients of one sensor for the absorber-space model (algorithm 1).
//
// For channel l and absorber j, np = Pre_Index(0,j,l) predictors (negative: the
// absorber plays no part in the channel) and polynomial order no = Order(j,l) select a
// block of (np+1)(no+1) consecutive values of C starting at Pos_Index(j,l): term t = 0
// (the constant) to np, each a polynomial in the absorber-space level of no+1
// coefficients, power 0 first; term t >= 1 multiplies predictor Pre_Index(t,j,l). The
// level of an amount A is ln((A - Alpha(3,j)) / Alpha(2,j)) / Alpha(1,j). Absorbers are
// addressed by position: water vapour, the dry absorber, ozone.
// The record is read once at initialisation and then only read; the eight arrays exist
// together (n_Allocates 1) or not at all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"

namespace ODAS_Define {

inline constexpr std::int32_t ODAS_RELEASE = 7;
inline constexpr std::int32_t ODAS_VERSION = 1;
inline constexpr std::int32_t ODAS_ALGORITHM = 1;
inline constexpr std::int32_t SENSOR_ID_LENGTH = 20;
inline constexpr std::string_view MODULE_VERSION_ID = "ODAS_Define 7.1";

// What the absorption code can hold and address: its work record keeps 6 predictor
// terms per absorber, its predictor set has 29 entries, and the level formula needs the
// first three constants of each absorber.
inline constexpr std::int32_t MAX_USED_PREDICTORS = 6;
inline constexpr std::int32_t MAX_PREDICTOR_NUMBER = 29;
inline constexpr std::int32_t MIN_ABSORBERS = 3;
inline constexpr std::int32_t MIN_ALPHAS = 3;

inline constexpr std::array<std::string_view, 5> sensor_type_name = {"Invalid    ", "Microwave  ", "Infrared   ",
                                                                     "Visible    ", "Ultraviolet"};

struct ODAS {
    std::int32_t n_Allocates = 0;
    std::int32_t Release = ODAS_RELEASE;
    std::int32_t Version = ODAS_VERSION;
    std::int32_t Algorithm = ODAS_ALGORITHM;
    std::int32_t n_Predictors = 0;
    std::int32_t n_Absorbers = 0;
    std::int32_t n_Channels = 0;
    std::int32_t n_Alphas = 0;
    std::int32_t n_Coeffs = 0;
    std::string Sensor_Id;  // at most 20 characters, trailing blanks removed
    std::int32_t WMO_Satellite_ID = 1023;
    std::int32_t WMO_Sensor_ID = 2047;
    std::int32_t Sensor_Type = 0;
    hesk::Array<std::int32_t, 1> Sensor_Channel;  // (n_Channels)
    hesk::Array<std::int32_t, 1> Absorber_ID;     // (n_Absorbers)
    hesk::Array<std::int32_t, 1> Max_Order;       // (n_Absorbers); negative: absorber unused
    hesk::Array<double, 2> Alpha;                 // (n_Alphas, n_Absorbers)
    hesk::Array<std::int32_t, 2> Order;           // (n_Absorbers, n_Channels)
    hesk::Array<std::int32_t, 3> Pre_Index;       // (0:n_Predictors, n_Absorbers, n_Channels)
    hesk::Array<std::int32_t, 2> Pos_Index;       // (n_Absorbers, n_Channels)
    hesk::Array<double, 1> C;                     // (n_Coeffs)
};

// Without ANY_Test = 1: all eight arrays exist; with it: at least one does.
bool associated_odas(const ODAS& O, std::optional<std::int32_t> ANY_Test = std::nullopt);

// All five counts at least 1. Frees what the record held (keeping its identity),
// allocates the arrays, fills Sensor_Channel with 0 and the rest with -1.
std::int32_t allocate_odas(std::int32_t n_Predictors, std::int32_t n_Absorbers, std::int32_t n_Channels,
                           std::int32_t n_Alphas, std::int32_t n_Coeffs, ODAS& O, std::string* RCS_Id = nullptr,
                           std::optional<std::string_view> Message_Log = std::nullopt);

// Counts to 0, identity cleared unless No_Clear = 1; the arrays are freed only when all
// eight exist.
std::int32_t destroy_odas(ODAS& O, std::optional<std::int32_t> No_Clear = std::nullopt, std::string* RCS_Id = nullptr,
                          std::optional<std::string_view> Message_Log = std::nullopt);

void clear_odas(ODAS& O);

std::int32_t checkrelease_odas(const ODAS& O, std::string* RCS_Id = nullptr,
                               std::optional<std::string_view> Message_Log = std::nullopt);
std::int32_t checkalgorithm_odas(const ODAS& O, std::string* RCS_Id = nullptr,
                                 std::optional<std::string_view> Message_Log = std::nullopt);

// The one-line summary, beginning with a carriage return and a line feed.
void info_odas(const ODAS& O, std::string& Info, std::string* RCS_Id = nullptr);

// Deep copy of an allocated record; ODAS_out keeps its own Algorithm.
std::int32_t assign_odas(const ODAS& ODAS_in, ODAS& ODAS_out, std::string* RCS_Id = nullptr,
                         std::optional<std::string_view> Message_Log = std::nullopt);

// SUCCESS when both records hold the same data; each difference is reported, and
// without Check_All = 1 the comparison stops at the first one.
std::int32_t equal_odas(const ODAS& ODAS_LHS, const ODAS& ODAS_RHS,
                        std::optional<std::int32_t> ULP_Scale = std::nullopt,
                        std::optional<std::int32_t> Check_All = std::nullopt, std::string* RCS_Id = nullptr,
                        std::optional<std::string_view> Message_Log = std::nullopt);

// Empty when the absorption code can index an allocated record safely, else what is
// wrong, naming the entry and its value: at least 3 absorbers and 3 constants; for every
// pair in use at most min(6, n_Predictors) predictors numbered 1..29, an order from 0 to
// max(Max_Order(j), 0) and a block inside C; for every absorber with Max_Order >= 0
// constants giving a finite level for a zero amount.
std::string odas_index_fault(const ODAS& O);

}  // namespace ODAS_Define
