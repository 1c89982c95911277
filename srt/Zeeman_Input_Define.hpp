// Per-profile input of the Zeeman absorption model: the Earth's magnetic field
// strength, the geometry of the field against the viewing direction and the Doppler shift.
#pragma once

#include <optional>
#include <string>

namespace Zeeman_Input_Define {

struct Zeeman_Input {
    double Field_Strength = 0.3;  // gauss
    double Cos_ThetaB = 0.0;      // cosine of the angle between field and propagation direction
    double Cos_PhiB = 0.0;        // cosine of the field's azimuth angle
    double Doppler_Shift = 0.0;   // kHz
};

void zeeman_input_setvalue(Zeeman_Input& z, std::optional<double> Field_Strength = std::nullopt,
                           std::optional<double> Cos_ThetaB = std::nullopt, std::optional<double> Cos_PhiB = std::nullopt,
                           std::optional<double> Doppler_Shift = std::nullopt);
void zeeman_input_getvalue(const Zeeman_Input& z, double* Field_Strength = nullptr, double* Cos_ThetaB = nullptr,
                           double* Cos_PhiB = nullptr, double* Doppler_Shift = nullptr);
bool zeeman_input_isvalid(const Zeeman_Input& z);
void zeeman_input_inspect(const Zeeman_Input& z);
bool zeeman_input_equal(const Zeeman_Input& x, const Zeeman_Input& y);
void zeeman_input_defineversion(std::string& Id);

}  // namespace Zeeman_Input_Define
