// Optional per-profile switches of a forward or K-matrix run: whether to check the
// inputs, caller-supplied emissivity and direct reflectivity per channel, whether to
// apply the antenna correction, and the inputs of the SSU and Zeeman absorption models.
#pragma once

#include <cstdint>
#include <string>

#include "common/HeskArray.hpp"
#include "srt/SSU_Input_Define.hpp"
#include "srt/Zeeman_Input_Define.hpp"

namespace SRT_Options_Define {

struct SRT_Options {
    bool Is_Allocated = false;
    bool Check_Input = true;  // false: the drivers skip the input checks
    std::int32_t n_Channels = 0;
    std::int32_t Channel = 0;  // a channel index carried for the caller
    bool Use_Emissivity = false;
    hesk::Array<double, 1> Emissivity;  // 1..n_Channels, in the drivers' channel order
    bool Use_Direct_Reflectivity = false;
    hesk::Array<double, 1> Direct_Reflectivity;  // 1..n_Channels
    bool Use_Antenna_Correction = false;
    SSU_Input_Define::SSU_Input SSU;
    Zeeman_Input_Define::Zeeman_Input Zeeman;
};

bool srt_options_associated(const SRT_Options& Opt);
// Defaults, then both per-channel arrays filled with 0; nothing for a count below 1,
// the default record when an allocation fails.
void srt_options_create(SRT_Options& Opt, std::int32_t n_Channels);
void srt_options_destroy(SRT_Options& Opt);
bool srt_options_isvalid(const SRT_Options& Opt);
bool srt_options_equal(const SRT_Options& x, const SRT_Options& y);
void srt_options_inspect(const SRT_Options& Opt);
void srt_options_defineversion(std::string& Id);

}  // namespace SRT_Options_Define
