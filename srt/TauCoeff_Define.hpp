// The gas-absorption coefficient container: for every sensor of the initialisation its
// algorithm id (1 absorber-space, 2 pressure-space, 3 the SSU model), the position of
// its coefficient set in that algorithm's store and the position of its Zeeman set.
// One record lives in the caller's coefficient record (SRT_Coefficients::TC); the
// loader of SRT_TauCoeff fills it, the absorption dispatch reads it for every profile
// and channel, and srt_destroy_taucoeff empties it.
//
// The store references only say which store the container was filled from; they point
// at the stores of the same coefficient record and own nothing.
#pragma once

#include <cstdint>
#include <string>

#include "common/HeskArray.hpp"
#include "srt/ODAS_TauCoeff.hpp"
#include "srt/ODPS_TauCoeff.hpp"
#include "srt/ODSSU_TauCoeff.hpp"
#include "srt/ODZeeman_TauCoeff.hpp"

namespace TauCoeff_Define {

// Algorithm ids written in the third record of a coefficient file.
inline constexpr std::int32_t ODAS_ALGORITHM = 1;
inline constexpr std::int32_t ODPS_ALGORITHM = 2;
inline constexpr std::int32_t ODSSU_ALGORITHM = 3;

struct TauCoeff {
    std::int32_t n_Sensors = 0;
    std::int32_t n_ODAS = 0;
    std::int32_t n_ODPS = 0;
    std::int32_t n_ODSSU = 0;
    std::int32_t n_ODZeeman = 0;
    hesk::Array<std::int32_t, 1> Algorithm_ID;     // (n_Sensors)
    hesk::Array<std::int32_t, 1> Sensor_Index;     // (n_Sensors): 1..n_Sensors
    hesk::Array<std::int32_t, 1> Algorithm_Index;  // (n_Sensors): position in its algorithm's store
    hesk::Array<std::int32_t, 1> Zeeman_Index;     // (n_Sensors): 0 without a Zeeman set
    hesk::Array<std::string, 1> Sensor_Id;         // (n_Sensors), trailing blanks removed
    hesk::Array<std::int32_t, 1> WMO_Satellite_ID;
    hesk::Array<std::int32_t, 1> WMO_Sensor_ID;
    hesk::Array<std::int32_t, 1> Sensor_Type;
    const ODAS_TauCoeff::TC_Store* ODAS_Store = nullptr;  // set after the ODAS load
    const ODPS_TauCoeff::TC_Store* ODPS_Store = nullptr;  // set after the ODPS load
    const ODSSU_TauCoeff::TC_Store* ODSSU_Store = nullptr;  // set after the SSU load
    const ODZeeman_TauCoeff::TC_Store* ODZeeman_Store = nullptr;  // set after the Zeeman load
};

// True when any of Algorithm_ID, Sensor_Index, Algorithm_Index is allocated or a store
// reference is set.
bool taucoeff_associated(const TauCoeff& TC);

// Allocates the eight per-sensor arrays for n_Sensors entries (integers 0, ids empty)
// and empties the references; a record in use is destroyed first. The four model
// counts are left as they are. FAILURE with "n_Sensors must be > 0." below 1.
std::int32_t taucoeff_create(TauCoeff& TC, std::int32_t n_Sensors);

// n_Sensors to 0, arrays freed, references emptied; the model counts are left as they
// are. A record not in use: SUCCESS and nothing else.
std::int32_t taucoeff_destroy(TauCoeff& TC);

// A carriage return and line feed, then the five counts, each as two blanks, its label
// and the count right-adjusted in two places.
std::string taucoeff_info(const TauCoeff& TC);

// Output becomes a copy of the input's n_Sensors, per-sensor arrays and references
// (no store is copied); an input not in use leaves the output empty.
std::int32_t taucoeff_assign(TauCoeff& TC_out, const TauCoeff& TC_in);

// The five counts and the eight per-sensor arrays agree; the references are not compared.
bool taucoeff_equal(const TauCoeff& A, const TauCoeff& B);

}  // namespace TauCoeff_Define
