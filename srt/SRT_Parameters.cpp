/*
 * Reads and writes the max_n_channels member of a coefficient record, with MAX_N_CHANNELS_UNSET
 * (-1) as the unset mark; any stored value other than -1, 0 included, counts as set.
 */
#include "srt/SRT_Parameters.hpp"

namespace SRT_Parameters {

void srt_set_max_nchannels(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::int32_t n) { Coeffs.max_n_channels = n; }

void srt_reset_max_nchannels(SRT_CoeffStore::SRT_Coefficients& Coeffs)
{
    Coeffs.max_n_channels = MAX_N_CHANNELS_UNSET;
}

std::int32_t srt_get_max_nchannels(const SRT_CoeffStore::SRT_Coefficients& Coeffs) { return Coeffs.max_n_channels; }

bool srt_isset_max_nchannels(const SRT_CoeffStore::SRT_Coefficients& Coeffs)
{
    return Coeffs.max_n_channels != MAX_N_CHANNELS_UNSET;
}

}  // namespace SRT_Parameters
