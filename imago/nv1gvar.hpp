// Navigation type "GVAR": the three-axis-stabilised geostationary imagers and sounders
// whose navigation block carries an orbit-and-attitude model.
//
// The block (640 words, word 1 "GVAR") holds reference orbit and attitude values at an
// epoch and Fourier-type series for the orbit's longitude, radius, latitude and yaw and
// for the attitude angles roll, pitch, yaw and two misalignments. Most of its words are
// scaled integers: model word i sits at block word i + 1 (i up to 116), i + 13 (117 to
// 226) or i + 31 (227 on); the real ones are the stored integer / 10^7, except seven
// words / 100 (time constants and rates). The epoch is two words of binary-coded
// decimal: YYYYDDDH and HMMSSmmm.
//
// nv1inigvar(1, block) evaluates the model at the image time once and keeps the
// satellite position XS (earth radii), the orbit rotation B and the instrument-to-earth
// rotation BT; nv1saegvar turns line and element into the instrument's elevation and
// scan angles, builds the line of sight and intersects it with the earth ellipsoid;
// nv1easgvar is its inverse. The imager navigates in its own line/element grid; the
// sounder's image coordinates are ten times finer (instrument = (image + 9) / 10).
//
// A block is refused (-1, state unchanged) when its word 1 is not "GVAR", when it is
// shorter than the 383 words the model reads, when its instrument word is neither 1
// (imager) nor 2 (sounder), or when an attitude set counts more than 15 sinusoids or
// more than 4 monomials (its terms would run past the set).
//
// Every ini call restores the earth constants ("HGT " raises them until then). A slot
// holds one State; the entries take it by reference and allocate nothing.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "imago/ImNavContract.hpp"
#include "imago/ImSlotRow.hpp"

namespace nv1gvar {

inline constexpr std::int32_t kImager = 1;
inline constexpr std::int32_t kSounder = 2;
inline constexpr std::int32_t kBlockWords = 640;
inline constexpr std::int32_t kModelWords = 383;  // the last block word the model reads

// Off-earth markers of sae (both modes): latitude and longitude.
inline constexpr float kOffEarthLat = 999999.0f;
inline constexpr float kOffEarthLon = -999999.0f;

// Output modes of ini(2).
inline constexpr std::int32_t kLatLon = 1;
inline constexpr std::int32_t kXyz = 2;

// Earth constants (km; a/b ratios). The ini calls restore them; "HGT " raises them.
struct RadCom {
    double ae = 6378.137;
    double ferth = 0.003352656112592056;
    double aebe2 = 1.0067391395568848;
    double aebe3 = 0.006739139556884766;
    double aebe4 = -0.013343333266675472;
};

inline constexpr double kNominalOrbitRadius = 42164.365;  // km
inline constexpr double kPolarRadius = 6356.7533;         // km

// One instrument's geometry (radians, 32-bit as stored).
struct Instrument {
    float incmax = 0.0f;  // increments per cycle
    float elvinc = 0.0f;  // elevation per increment
    float scninc = 0.0f;  // scan per increment
    float elvln = 0.0f;   // elevation per line
    float scnpx = 0.0f;   // scan per pixel
    float elvmax = 0.0f;  // nadir elevation
    float scnmax = 0.0f;  // nadir scan
};

// The instrument table (1 imager, 2 sounder) and the nominal nadir angles, never changed.
struct InstCom {
    hesk::List<Instrument, 2> inst;
    hesk::List<float, 2> elvmax_nominal;
    hesk::List<float, 2> scnmax_nominal;
};

// Output mode, instrument, sub-satellite point (geodetic latitude, east longitude,
// radians) and flip factor.
struct GvrCom {
    std::int32_t mode = 0;
    std::int32_t instrument = 0;
    double sub_lat = 0.0;
    double sub_lon = 0.0;
    std::int32_t iflip = 1;
};

// Kept for "HGT ": the orbit rotation, radial offset (km) and orbit latitude (radians).
struct SavCom {
    hesk::Table2<double, 3, 3> b;
    double radial_offset = 0.0;
    double latitude = 0.0;
};

// Satellite position (earth radii), quadric term, instrument-to-earth rotation and the
// attitude angles (radians).
struct ElComm {
    hesk::List<double, 3> xs;
    double q3 = 0.0;
    hesk::Table2<double, 3, 3> bt;
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    float roll_misalignment = 0.0f;
    float pitch_misalignment = 0.0f;
};

struct State {
    GvrCom gvrcom;
    RadCom radcom;
    SavCom savcom;
    InstCom instco;
    ElComm elcomm;
    ImNavContract::SunCache sun;  // remembered day and time start at -1
};

// The decoded BCD epoch of block words 13 and 14.
struct Epoch {
    std::int32_t year = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
};
Epoch bcd_epoch(const std::int32_t& word13, const std::int32_t& word14);

// Minutes since 1950-01-01 00:00 of year, day of year, hour, minute and second.
double timexgvarnv1(const std::int32_t& year, const std::int32_t& day, const std::int32_t& hour,
                    const std::int32_t& minute, const double& second);
// Minutes since 1950 of the BCD epoch words.
double time50gvarnv1(const std::int32_t& word13, const std::int32_t& word14);

// The built-in instrument table.
void setcongvarnv1(InstCom& instco);

// The contract's entries: ini (1 loads a block, 2 chooses "LL" or "XY" output), image
// to earth, earth to image, options "SPOS", "HGT ", "ANG " (others -1).
std::int32_t nv1inigvar(State& state, const std::int32_t& ifunc, std::span<const std::int32_t> iparms);
std::int32_t nv1saegvar(State& state, const float& line, const float& elem, const float& dummy, float& out1,
                        float& out2, float& out3);
std::int32_t nv1easgvar(State& state, const float& in1, const float& in2, const float& in3, float& line,
                        float& elem, float& dummy);
std::int32_t nv1optgvar(State& state, const std::int32_t& cfunc, std::span<const float> xin,
                        std::span<float> xout);

// The type's row of the navigation slot table.
inline constexpr ImSlotRow::NavRow kRow =
    ImSlotRow::navigation_row<State, void, &nv1inigvar, &nv1saegvar, &nv1easgvar, &nv1optgvar>("GVAR");

}  // namespace nv1gvar
