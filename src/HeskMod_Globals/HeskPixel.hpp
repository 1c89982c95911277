// The record of the pixel being processed.
//
// One PixelData serves the whole image: the per-pixel loop allocates its matrices and
// class vectors once, resets it at the start of every pixel and releases it after the
// last one. Fields a step does not rewrite keep the previous pixel's values.
// Channel lists have 30 slots, indexed either by map index or by position in the
// image channel list Chan, as each field says. In every class vector entry 1 is the
// clear class and entry 2 the cloudy class. Matrices are 1-based and column-major.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "common/HeskDateTime.hpp"

namespace HeskPixel {

using HeskGlobals::GeoPoint;
using HeskGlobals::ImagePoint;

// One forecast grid point around the pixel and its interpolation weight.
struct GridCorner {
    std::int32_t x = 0;   // longitude (column) index
    std::int32_t y = 0;   // latitude (row) index
    float w = 0.0f;
};

struct PixelData {
    ImagePoint Pos;       // line and element inside the processed segment, 1-based
    ImagePoint Offset;    // first segment line - 1, first segment element - 1
    GeoPoint Loc;
    HeskDateTime::DateTime Time;
    std::int32_t SurfaceType = 0;   // 0 land, 1 sea, 2 third class, 127 no data; -1 unset
    std::int32_t Flags = 0;
    std::int32_t DayNight = 0;      // 0 day, 1 twilight, 2 night; -1 unset
    float SatZA = 0.0f;
    float SolZA = 0.0f;
    float RelAz = 0.0f;
    float SSTb = 0.0f;
    float SSTb_Error = 0.0f;
    float TCWVb = 0.0f;
    float TCWVb_Error = 0.0f;
    float two_m_temp = 0.0f;
    float Wind_Speed = 0.0f;
    float Wind_Speed_Error = 0.0f;
    float Elevation = 0.0f;
    float Orography = 0.0f;
    hesk::List<std::int32_t, 2> Grid_Lat_Index{};
    hesk::List<std::int32_t, 2> Grid_Lon_Index{};
    float Grid_Lat_Frac = 0.0f;
    float Grid_Lon_Frac = 0.0f;
    hesk::List<GridCorner, 4> Corner{};
    std::int32_t Surface_Mismatch = 0;
    std::int32_t NChan = 0;
    hesk::List<std::int32_t, 30> Chan{};        // map index of each image channel
    std::int32_t NSpec = 0;
    std::int32_t NText = 0;
    hesk::List<std::int32_t, 30> Spec_Chan{};   // positions in Chan
    hesk::List<std::int32_t, 30> Text_Chan{};   // positions in Chan
    hesk::List<float, 30> Obs{};                // by map index
    hesk::List<float, 30> Noise{};
    hesk::List<float, 30> BTb{};
    hesk::List<float, 30> BTb_NoBias{};
    hesk::List<float, 30> RTM_Error{};
    hesk::List<float, 30> Noise_Init{};
    hesk::List<float, 30> LSD{};
    hesk::List<std::int32_t, 30> LSD_Count{};
    hesk::List<float, 30> LSD_Error{};
    hesk::List<double, 30> ObsMinusBkg{};       // by position
    hesk::List<float, 30> Emissivity{};         // by map index
    hesk::List<float, 30> OpticalDepth{};
    float dBT_Atm = 0.0f;
    float dBT_Glint = 0.0f;
    hesk::List<float, 30> Bias_Correction{};    // by map index
    std::int32_t NState = 0;
    hesk::Array<double, 2> H;   // (NState, NChan)
    hesk::Array<double, 2> B;   // (NState, NState)
    hesk::Array<double, 2> R;   // (NChan, NChan)
    hesk::Array<double, 2> S;   // (NChan, NChan)
    double DetS = 0.0;
    std::int32_t Cov_Band = 0;
    float CldPDFSpec_LUT = 0.0f;
    float CldPDFSpec_Vis = 0.0f;
    float ST = 0.0f;
    std::int32_t NClass = 0;
    hesk::Array<double, 1> Prior;      // (NClass)
    hesk::Array<double, 1> PDF_Spec;
    hesk::Array<double, 1> PDF_Text;
    hesk::Array<double, 1> Prob;
    hesk::Array<double, 1> Prob_Spec;
    hesk::Array<double, 1> Prob_Text;
    hesk::List<double, 3> Retrieval_Diag{};
};

// Debug print of the pixel's observation time: the ten date-time fields, one
// integer per free-format line, on standard output.
void test(const PixelData& pixel);

}  // namespace HeskPixel
