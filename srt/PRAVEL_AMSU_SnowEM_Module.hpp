// Microwave emissivity of snow-covered land for the AMSU sounders from their own
// observations (tba: AMSU-A at 23.8, 31.4, 50.3, 89 GHz; tbb: AMSU-B at 89, 150 GHz),
// the surface temperature and the snow depth. Of seven methods, the first whose inputs
// are valid estimates emissivities at 23.8, 31.4, 50.3, 89 and 150 GHz (a
// "discriminator" vector, -999.9 where missing), matches them to one of sixteen
// snow-type spectra (by thresholds, or by the smallest distance), shifts that spectrum
// onto the estimates and interpolates it to the channel frequency; without a usable
// method (or when no type comes within distance 10) the powder-snow value stands. The
// result is carried from the observation angle to the requested angle by the land
// model (snow depth 2 mm) and limited to [0.3, 1]. Degrees, GHz, kelvin, millimetres.
#pragma once

#include <array>
#include <optional>

namespace PRAVEL_AMSU_SnowEM_Module {

inline constexpr double MISSING = -999.9;
inline constexpr int UNDETERMINED_TYPE = -999;

void pravel_amsu_snowem(double Observation_Angle, double Angle, double Frequency, double Snow_Depth, double ts,
                        const double* tba, const double* tbb, double& esh, double& esv);

// The powder-snow value at the frequency.
double em_initialization(double Frequency);

// The matched spectrum's value at the frequency; the type is classified when it is
// UNDETERMINED_TYPE and written back, as are the adjustments of the vector. Empty when
// no type comes within distance 10.
std::optional<double> em_interpolate(double Frequency, std::array<double, 5>& e, int& Snow_Type);

// The six threshold tests of one row (-999.9 passes; tests 1, 2, 6 pass at or above,
// 3, 4, 5 at or below the threshold).
std::array<bool, 6> six_indices(const std::array<double, 6>& Index, const std::array<double, 6>& Threshold);

// The methods: each returns the emissivity or empty when em_interpolate finds no type.
std::optional<double> amsu_abts(double Frequency, const double* tb, double ts, int& Snow_Type);
std::optional<double> amsu_ats(double Frequency, const double* tba, double ts, int& Snow_Type);
std::optional<double> amsu_ab(double Frequency, const double* tb, int& Snow_Type);
std::optional<double> amsu_amsua(double Frequency, const double* tba, int& Snow_Type);
std::optional<double> amsu_bts(double Frequency, const double* tbb, double ts, int& Snow_Type);
std::optional<double> amsu_amsub(double Frequency, const double* tbb, int& Snow_Type);
std::optional<double> amsu_alandem_snow(double Observation_Angle, double Frequency, double Snow_Depth, double ts,
                                        int& Snow_Type);
std::optional<double> ems_adjust(double Observation_Angle, double Frequency, double Snow_Depth, double ts,
                                 const std::array<double, 3>& ev, const std::array<double, 3>& eh, int& Snow_Type);

}  // namespace PRAVEL_AMSU_SnowEM_Module
