// Loaders that fill the run records from the descriptor files at the start of a job:
// the job descriptor into JobDescriptor, the satellite information file into
// SatelliteInfo, the imagery description into ImageData, the forecast-model
// descriptor and the auxiliary selections into AuxData, and the radiative-transfer
// descriptors into RtmData.
//
// Two forms of the loaders read the same kinds of files with the same steps:
// - the generic form (the operations of this module): a plain job layout that takes
//   every value literally and ends with the number of classes, 80-character paths,
//   a fourth line of the model information file;
// - the job form that the processor runs (VOND_Initialize): '$' environment
//   references, status tests on chosen lines with their own messages, the
//   retrieval-method extras, the optional switches and the radiance-bias items,
//   256-character paths.
// The steps live here once, in the loader forms at the end of this header, and each
// form's operations call them with their LoaderForm.
//
// Descriptor files are read with the shared free-format reader. A line read without a
// status test that is missing or unreadable stops the run with exit status 2 and a
// text naming the item, the file and the line. Every count, channel id, map index,
// field code, field slot and list length read from a file is checked against the
// list it indexes; a bad one is a critical error naming the file, the item and the
// value. A read that leaves an item untouched (an unquoted '/' at the start of its
// value ends the read) is reported as a warning; the item keeps its previous value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskInitialize {

using HeskGlobals::AuxData;
using HeskGlobals::ImageData;
using HeskGlobals::JobDescriptor;
using HeskGlobals::RtmData;
using HeskGlobals::SatelliteInfo;

inline constexpr std::string_view module_name = "HeskMod_Initialize/HeskInitialize";

// Set File and Name of the job: the path is the name, or the directory and the name
// joined by one "/" (held in 100 characters); Name is the file name up to its last
// "." (empty without one). Returns 0 when a file of that path exists, -1 otherwise.
std::int32_t set_job_file(JobDescriptor& job, std::string_view name,
                          std::optional<std::string_view> dir = std::nullopt);

// The five generic loading steps in order: job descriptor, satellite information,
// imagery description, auxiliary information (with the forecast-model descriptor)
// and radiative-transfer descriptors. Returns 0.
std::int32_t initialize_process(JobDescriptor& job, SatelliteInfo& sat, ImageData& img, AuxData& aux,
                                RtmData& rtm);

// Read the job descriptor file (File set) in the generic layout. Returns 0.
std::int32_t load_job_descriptor(JobDescriptor& job);

// Read the satellite information file named by the job into SatelliteInfo. Returns 0.
std::int32_t load_satellite_info(const JobDescriptor& job, SatelliteInfo& sat);

// Copy the imagery description and the per-channel constants into ImageData; the
// land/sea mask file name is copied literally. Returns 0.
std::int32_t transfer_imagery_info(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img);

// Read the forecast-model descriptor and fill the auxiliary selections. Returns 0.
std::int32_t load_auxiliary_info(const JobDescriptor& job, AuxData& aux);

// Read the forecast-model descriptor into the ForecastModelData of AuxData. Returns 0.
std::int32_t load_fcm_descriptor(const JobDescriptor& job, AuxData& aux);

// Read the radiative-transfer model information and channel-map files. Returns 0.
std::int32_t load_rtm_descriptor(const JobDescriptor& job, const SatelliteInfo& sat, const AuxData& aux,
                                 RtmData& rtm);

// ---------------------------------------------------------------------------------
// Loader forms shared by the generic operations above and the job's own loaders.

enum class LoaderForm { Generic, Vond };

// Length in which each form holds the descriptor paths it builds.
std::size_t path_length(LoaderForm form);

// The descriptor file name of a satellite: the data directory, the satellite name (its
// first 20 characters), the satellite number in two digits and ".INF".
std::string satellite_file_name(const JobDescriptor& job, LoaderForm form);

void read_job_file(JobDescriptor& job, LoaderForm form);
void read_satellite_file(const JobDescriptor& job, SatelliteInfo& sat, LoaderForm form);
void fill_imagery_info(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img, LoaderForm form);
void fill_auxiliary_info(const JobDescriptor& job, AuxData& aux, LoaderForm form);
void read_fcm_file(const JobDescriptor& job, AuxData& aux, LoaderForm form);
void read_rtm_files(const JobDescriptor& job, const SatelliteInfo& sat, const AuxData& aux, RtmData& rtm,
                    LoaderForm form);

}  // namespace HeskInitialize
