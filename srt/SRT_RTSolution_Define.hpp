// The result of one channel for one profile: the surface emissivity used, the
// radiances that make up the solution, optionally the per-layer upwelling radiance and
// optical depth, and the final radiance and brightness temperature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/HeskArray.hpp"

namespace SRT_RTSolution_Define {

struct SRT_RTSolution {
    bool Is_Allocated = false;
    std::int32_t n_Layers = 0;
    bool Scattering_Flag = true;
    std::int32_t n_Total_Streams = 0;  // streams chosen for the channel plus two
    double Surface_Emissivity = 0.0;
    double Up_Radiance = 0.0;
    double Down_Radiance = 0.0;
    double Down_Solar_Radiance = 0.0;
    double Surface_Planck_Radiance = 0.0;
    hesk::Array<double, 1> Upwelling_Radiance;   // 1..n_Layers
    hesk::Array<double, 1> Layer_Optical_Depth;  // 1..n_Layers
    double Radiance = 0.0;
    double Brightness_Temperature = 0.0;  // kelvin
};

bool srt_rtsolution_associated(const SRT_RTSolution& RTS);
// Defaults, then both per-layer arrays for n_Layers layers filled with 0; nothing for a
// count below 1, the default record when an allocation fails.
void srt_rtsolution_create(SRT_RTSolution& RTS, std::int32_t n_Layers);
void srt_rtsolution_destroy(SRT_RTSolution& RTS);
// Radiance and brightness temperature within |n_SigFig| significant figures (default 6).
bool srt_rtsolution_compare(const SRT_RTSolution& x, const SRT_RTSolution& y,
                            std::optional<std::int32_t> n_SigFig = std::nullopt);
// Same n_Layers, radiance and brightness temperature equal within one spacing.
bool srt_rtsolution_equal(const SRT_RTSolution& x, const SRT_RTSolution& y);
void srt_rtsolution_inspect(const SRT_RTSolution& RTS);
void srt_rtsolution_defineversion(std::string& Id);

}  // namespace SRT_RTSolution_Define
