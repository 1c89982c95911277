/*
 * Supplies the sea-ice constants to the shared AMSR-E pipeline: the seven frequency nodes, 13
 * surface types and the Tb-only regression tables. pravel_amsre_ssiceem hands both methods to the
 * core entry. The entry picks amsre_ice_tbts when the surface temperature is plausible and
 * amsre_ice_tb otherwise. Each method regresses the six observed nodes and passes them to finish,
 * which adds node seven by type recognition and interpolates to the frequency.
 * siceemiss_extrapolate exposes the recognition step on a caller's arrays.
 */
#include "srt/PRAVEL_AMSRE_SICEEM_Module.hpp"

#include "srt/PRAVEL_AMSRE_Core.hpp"

namespace PRAVEL_AMSRE_SICEEM_Module {
namespace {

namespace C = PRAVEL_AMSRE_Core;

// Node order matches the regression rows and the brightness-temperature order. The seventh node
// has no observation and is filled only by extrapolation.
constexpr C::Spectrum frequency_amsrealg = {6.925, 10.65, 18.7, 23.8, 36.5, 89.0, 157.0};

// Types 1..13: mixed, vertical and horizontal spectra at the seven nodes.
constexpr C::Types kTypes = {
    13,
    {{
    {0.93, 0.94, 0.96, 0.97, 0.97, 0.94, 0.93},  // rs_ice_a
    {0.86, 0.87, 0.9, 0.91, 0.9, 0.9, 0.89},  // rs_ice_b
    {0.88, 0.88, 0.89, 0.88, 0.87, 0.84, 0.82},  // mixed_newice_snow
    {0.8, 0.81, 0.81, 0.81, 0.8, 0.79, 0.79},  // nare_newice
    {0.75, 0.78, 0.8, 0.81, 0.8, 0.77, 0.74},  // broken_ice
    {0.93, 0.93, 0.92, 0.92, 0.89, 0.78, 0.69},  // first_year_ice
    {0.89, 0.88, 0.87, 0.85, 0.82, 0.69, 0.59},  // composite_pack_ice
    {0.92, 0.9, 0.83, 0.78, 0.73, 0.62, 0.58},  // rs_ice_c
    {0.85, 0.85, 0.84, 0.81, 0.78, 0.63, 0.56},  // fast_ice
    {0.76, 0.76, 0.76, 0.76, 0.74, 0.65, 0.6},  // rs_ice_d
    {0.63, 0.65, 0.67, 0.68, 0.7, 0.74, 0.75},  // rs_ice_e
    {0.54, 0.6, 0.64, 0.67, 0.7, 0.71, 0.72},  // rs_ice_f
    {0.49, 0.51, 0.53, 0.55, 0.58, 0.65, 0.67},  // grease_ice
    }},
    {{
    {0.96, 0.97, 0.99, 0.99, 0.99, 0.98, 0.97},  // rs_ice_a
    {0.95, 0.96, 0.99, 0.98, 0.97, 0.94, 0.93},  // rs_ice_b
    {0.96, 0.96, 0.95, 0.94, 0.93, 0.88, 0.86},  // mixed_newice_snow
    {0.88, 0.89, 0.91, 0.91, 0.91, 0.88, 0.88},  // nare_newice
    {0.85, 0.87, 0.91, 0.91, 0.91, 0.87, 0.84},  // broken_ice
    {0.98, 0.98, 0.98, 0.97, 0.95, 0.84, 0.75},  // first_year_ice
    {0.98, 0.97, 0.95, 0.93, 0.89, 0.72, 0.62},  // composite_pack_ice
    {0.99, 0.96, 0.9, 0.86, 0.75, 0.66, 0.62},  // rs_ice_c
    {0.95, 0.95, 0.94, 0.91, 0.85, 0.69, 0.62},  // fast_ice
    {0.87, 0.87, 0.88, 0.88, 0.88, 0.77, 0.72},  // rs_ice_d
    {0.77, 0.78, 0.81, 0.82, 0.84, 0.86, 0.88},  // rs_ice_e
    {0.71, 0.73, 0.77, 0.78, 0.81, 0.86, 0.87},  // rs_ice_f
    {0.66, 0.67, 0.7, 0.72, 0.76, 0.82, 0.84},  // grease_ice
    }},
    {{
    {0.88, 0.92, 0.94, 0.94, 0.95, 0.92, 0.91},  // rs_ice_a
    {0.81, 0.82, 0.85, 0.86, 0.87, 0.88, 0.87},  // rs_ice_b
    {0.83, 0.84, 0.86, 0.85, 0.84, 0.82, 0.8},  // mixed_newice_snow
    {0.74, 0.75, 0.76, 0.76, 0.77, 0.73, 0.73},  // nare_newice
    {0.71, 0.73, 0.76, 0.77, 0.8, 0.72, 0.69},  // broken_ice
    {0.91, 0.9, 0.89, 0.88, 0.86, 0.76, 0.67},  // first_year_ice
    {0.85, 0.84, 0.83, 0.82, 0.79, 0.67, 0.57},  // composite_pack_ice
    {0.9, 0.87, 0.81, 0.78, 0.69, 0.6, 0.56},  // rs_ice_c
    {0.8, 0.8, 0.78, 0.76, 0.72, 0.6, 0.53},  // fast_ice
    {0.71, 0.71, 0.7, 0.7, 0.7, 0.59, 0.54},  // rs_ice_d
    {0.55, 0.59, 0.6, 0.61, 0.62, 0.67, 0.69},  // rs_ice_e
    {0.48, 0.51, 0.56, 0.57, 0.6, 0.64, 0.65},  // rs_ice_f
    {0.42, 0.42, 0.43, 0.45, 0.49, 0.54, 0.56},  // grease_ice
    }},
    0.07,
    0.98,
    3.14159,
    true};

// Seven coefficients per row and no channel-temperature term, so these tables need only brightness
// temperatures.
constexpr C::Tb_Rows amsre_ice_tb_v_coefficients = {{
    {0.0799129, 0.004331683, 0.001084224, -0.000515709, -0.002933915, 0.00185135, -0.0003274052},
    {0.07158321, 0.0003816421, 0.005035995, -0.0004778362, -0.002887104, 0.001810522, -0.0003391957},
    {0.03270859, 0.0004530001, 0.001045393, 0.003966585, -0.003404226, 0.002036799, -0.0004181631},
    {-0.02700096, 0.0004569501, 0.001030328, 0.0006318515, -0.000171854, 0.002480699, -0.0005160525},
    {-0.08879322, 0.0005363322, 0.0008525193, 0.0005024619, -0.004022416, 0.006835571, -0.0005370956},
    {-0.1957625, 0.0005532161, 0.0005157695, 0.003238119, -0.006930329, 0.003032141, 0.004195706},
}};
constexpr C::Tb_Rows amsre_ice_tb_h_coefficients = {{
    {0.02021182, 0.004262614, -7.804929e-5, 0.0008426569, -0.001493982, 0.000278705, -0.0001011866},
    {0.01653206, 0.000355715, 0.00383531, 0.0008627613, -0.001488548, 0.0002831013, -0.0001213957},
    {-0.01152211, 0.0004087178, -0.0001815605, 0.005274247, -0.001944484, 0.0005112629, -0.0002291541},
    {-0.07221824, 0.0005213008, -0.0003094664, 0.001806239, 0.001400489, 0.001048577, -0.0003927701},
    {-0.1264792, 0.0005468592, -0.000408894, 0.001439717, -0.002210939, 0.005290267, -0.000352591},
    {-0.2145033, 0.0009816564, -0.001162021, 0.003202067, -0.00416214, 0.00159591, 0.004212598},
}};

// The recognised type number is discarded. Extrapolation must come first so node seven exists
// before interpolating toward 157 GHz.
void finish(C::Spectrum& ev, C::Spectrum& eh, double Frequency, double Angle, double* em)
{
    C::extrapolate(ev, eh, Angle, kTypes);
    C::interpolate(frequency_amsrealg, ev, eh, Frequency, em);
}

}  // namespace

// Uses the core pointer overload, which copies seven values in and back out.
int siceemiss_extrapolate(double* ev, double* eh, double Angle) { return C::extrapolate(ev, eh, Angle, kTypes); }

void amsre_ice_tbts(double Frequency, double Angle, const double* tv, const double* th, double ts, double tice,
                    double* em)
{
    C::Spectrum ev{}, eh{};
    // Passing tice by address switches on the channel-temperature term. At 36.5 GHz that
    // temperature is tice + (ts - tice) x 29.575 / 82.075, about 36% of the way to ts.
    C::regress(C::amsre_ice_tbts_v_coefficients, C::amsre_ice_tbts_h_coefficients, tv, th, frequency_amsrealg, ts, &tice,
               ev, eh);
    // A spectrum rising to 89 GHz above 0.92 is scaled down to 0.92 there.
    if (ev[0] < ev[4] && ev[4] < ev[5] && ev[5] > 0.92) {
        const double s = 0.92 / ev[5];
        for (std::size_t k = 0; k < 6; ++k) {
            ev[k] *= s;
            eh[k] *= s;
        }
    }
    finish(ev, eh, Frequency, Angle, em);
}

void amsre_ice_tb(double Frequency, double Angle, const double* tv, const double* th, double* em)
{
    C::Spectrum ev{}, eh{};
    // Passing nullptr drops the temperature term, and ts is then never read, hence 0.0.
    C::regress(amsre_ice_tb_v_coefficients, amsre_ice_tb_h_coefficients, tv, th, frequency_amsrealg, 0.0, nullptr, ev,
               eh);
    finish(ev, eh, Frequency, Angle, em);
}

void pravel_amsre_ssiceem(double Frequency, double Angle, const double* tv, const double* th, double ts,
                          double& tice, double& esh, double& esv)
{
    // Limits {277, 300}: tice outside (100, 277) becomes ts, and the Tb-and-Ts method runs only
    // for 100 < ts < 300. The methods receive 55 degrees; Angle enters only through the angle
    // correction afterwards.
    C::entry(Frequency, Angle, tv, th, ts, tice, {277.0, 300.0}, esh, esv, amsre_ice_tbts, amsre_ice_tb);
}

}  // namespace PRAVEL_AMSRE_SICEEM_Module
