// A small spectral-coefficient set and surface-optics records for the surface-optics
// tests: five sensors of every kind the surface optics branch on, and a record in use
// for a few angles with normalised weights.
#pragma once

#include <cstdint>

#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SpcCoeff_Define.hpp"

namespace sfc_test {

inline constexpr std::int32_t kInfrared = 1;    // channels: 1000 cm-1 (10 um), 2500 cm-1 (4 um, solar)
inline constexpr std::int32_t kVisible = 2;     // channels: 0.55 um (solar), 0.65 um (no solar flag)
inline constexpr std::int32_t kMicrowave = 3;
inline constexpr std::int32_t kUltraviolet = 4;
inline constexpr std::int32_t kInvalid = 5;

inline void make_coefficients(SRT_CoeffStore::SRT_Coefficients& C)
{
    C.sc.allocate(5);
    const std::int32_t types[] = {SpcCoeff_Define::INFRARED_SENSOR, SpcCoeff_Define::VISIBLE_SENSOR,
                                  SpcCoeff_Define::MICROWAVE_SENSOR, SpcCoeff_Define::ULTRAVIOLET_SENSOR,
                                  SpcCoeff_Define::INVALID_SENSOR};
    for (std::int32_t n = 1; n <= 5; ++n) {
        SpcCoeff_Define::allocate_spccoeff(2, C.sc(n));
        C.sc(n).Sensor_Type = types[n - 1];
        C.sc(n).Wavenumber(1) = 1000.0;
        C.sc(n).Wavenumber(2) = 2500.0;
        C.sc(n).Channel_Flag(2) = 1;  // solar
        C.sc(n).Polarization(1) = C.sc(n).Polarization(2) = 5;
    }
    C.sc(kVisible).Wavenumber(1) = 10000.0 / 0.55;
    C.sc(kVisible).Channel_Flag(1) = 1;
    C.sc(kVisible).Wavenumber(2) = 10000.0 / 0.65;
    C.sc(kVisible).Channel_Flag(2) = 0;
}

// A record allocated for 5 angles and 4 components with nZ angles in use; weights
// 0.2, 0.3, 0.5 (and so on) as the solution would leave them.
inline void make_record(SRT_SfcOptics_Define::SRT_SfcOptics& s, std::int32_t nZ)
{
    SRT_SfcOptics_Define::srt_allocate_sfcoptics(5, 4, s);
    s.n_Angles = nZ;
    s.n_Stokes = 1;
    const double w[] = {0.2, 0.3, 0.5, 0.0, 0.0};
    for (std::int32_t i = 1; i <= 5; ++i) {
        s.Angle(i) = 10.0 * i;
        s.Weight(i) = w[i - 1];
    }
}

}  // namespace sfc_test
