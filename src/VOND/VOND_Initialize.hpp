// The descriptor steps of a run: the job descriptor file, the satellite information
// file and the imagery description, the forecast-model descriptor and the auxiliary
// selections, and the radiative-transfer descriptors, read into the run records.
//
// The job file takes '$' environment references for its directories, files, NEdT
// overrides and segment size (an unset or blank variable is a critical error), tests
// the status of chosen lines with their own messages, reads the retrieval-method
// extras, the optional switches (missing trailing lines take their defaults) and the
// radiance-bias items. The steps themselves are shared with the generic loaders
// (HeskInitialize), in their job form.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"

namespace VOND_Initialize {

using HeskGlobals::AuxData;
using HeskGlobals::ImageData;
using HeskGlobals::JobDescriptor;
using HeskGlobals::RtmData;
using HeskGlobals::SatelliteInfo;

// Set File and Name of the job from the file name and an optional directory (joined
// by one "/"). Returns 0 when a file of that path exists, -1 otherwise.
std::int32_t set_job_file(JobDescriptor& job, std::string_view name,
                          std::optional<std::string_view> dir = std::nullopt);

// Read the job descriptor (File set) and every descriptor file it names, in order:
// job, satellite, imagery description, auxiliary information with the forecast-model
// descriptor, radiative-transfer descriptors; then the radiance-bias settings of the
// job go to the run's bias state. Returns 0.
std::int32_t initialize_process(JobDescriptor& job, SatelliteInfo& sat, ImageData& img, AuxData& aux,
                                RtmData& rtm, VOND_RadianceBiasCorrect::RadianceBiasState& bias);

// Read the job file named by File. Returns 0.
std::int32_t load_job_descriptor(JobDescriptor& job);

// Read the satellite information file (data directory, satellite name, two-digit
// number, ".INF"). Returns 0.
std::int32_t load_satellite_info(const JobDescriptor& job, SatelliteInfo& sat);

// Fill the description part of ImageData from the job and the satellite record; a
// '$' land/sea mask file name is resolved from the environment. Returns 0.
std::int32_t load_imagery_info(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img);

// Read the forecast-model descriptor and fill the channel selections, table
// identifiers, test point and visible-table identifier of AuxData. Returns 0.
std::int32_t load_auxiliary_info(const JobDescriptor& job, AuxData& aux);

// Read the forecast-model descriptor into AuxData's ForecastModelData. Returns 0.
std::int32_t load_fcm_descriptor(const JobDescriptor& job, AuxData& aux);

// Read the model information and channel-map files of every model of the job into
// RtmData. Returns 0.
std::int32_t load_rtm_descriptor(const JobDescriptor& job, const SatelliteInfo& sat, const AuxData& aux,
                                 RtmData& rtm);

}  // namespace VOND_Initialize
