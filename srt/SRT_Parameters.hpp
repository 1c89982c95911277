// The maximum number of channels that the loaded sensors offer: the total channel
// count of the spectral coefficients, -1 while unset. It is a member of the caller's
// coefficient record (SRT_CoeffStore::SRT_Coefficients), set by the spectral loader
// and reset by the releases.
#pragma once

#include <cstdint>

#include "srt/SRT_CoeffStore.hpp"

namespace SRT_Parameters {

inline constexpr std::int32_t MAX_N_CHANNELS_UNSET = -1;

void srt_set_max_nchannels(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t n);
void srt_reset_max_nchannels(SRT_CoeffStore::SRT_Coefficients& Coeffs);
std::int32_t srt_get_max_nchannels(const SRT_CoeffStore::SRT_Coefficients& Coeffs);
bool srt_isset_max_nchannels(const SRT_CoeffStore::SRT_Coefficients& Coeffs);

}  // namespace SRT_Parameters
