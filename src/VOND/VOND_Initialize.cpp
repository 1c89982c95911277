/*
 * Runs the start-up reads of a job by forwarding each step to the shared HeskInitialize loaders in
 * their Vond form. initialize_process calls the steps in a fixed order because each later step
 * reads records that earlier ones filled. load_fcm_descriptor is not part of that sequence.
 */
#include "VOND/VOND_Initialize.hpp"

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskInitialize.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"

namespace VOND_Initialize {

namespace {
// The loader form every step here passes, so the shared readers apply the job's own layout.
constexpr auto kForm = HeskInitialize::LoaderForm::Vond;
}

std::int32_t set_job_file(JobDescriptor& job, std::string_view name, std::optional<std::string_view> dir)
{
    return HeskInitialize::set_job_file(job, name, dir);
}

std::int32_t initialize_process(JobDescriptor& job, SatelliteInfo& sat, ImageData& img, AuxData& aux, RtmData& rtm,
                                VOND_RadianceBiasCorrect::RadianceBiasState& bias)
{
    HeskErrorHandler::hesk_log(2, "  Initialize Data Structures");
    load_job_descriptor(job);
    load_satellite_info(job, sat);
    load_imagery_info(job, sat, img);
    load_auxiliary_info(job, aux);
    // Runs after the satellite and auxiliary reads, since the radiative-transfer reader takes both
    // records.
    load_rtm_descriptor(job, sat, aux, rtm);
    // Comes last, because the bias setup reads the imagery record just filled.
    VOND_RadianceBiasCorrect::vond_initialize_radiance_bias_function(job, img, bias);
    return 0;
}

std::int32_t load_job_descriptor(JobDescriptor& job)
{
    HeskInitialize::read_job_file(job, kForm);
    return 0;
}

std::int32_t load_satellite_info(const JobDescriptor& job, SatelliteInfo& sat)
{
    HeskInitialize::read_satellite_file(job, sat, kForm);
    return 0;
}

std::int32_t load_imagery_info(const JobDescriptor& job, const SatelliteInfo& sat, ImageData& img)
{
    HeskInitialize::fill_imagery_info(job, sat, img, kForm);
    return 0;
}

std::int32_t load_auxiliary_info(const JobDescriptor& job, AuxData& aux)
{
    HeskInitialize::fill_auxiliary_info(job, aux, kForm);
    return 0;
}

std::int32_t load_fcm_descriptor(const JobDescriptor& job, AuxData& aux)
{
    HeskInitialize::read_fcm_file(job, aux, kForm);
    return 0;
}

std::int32_t load_rtm_descriptor(const JobDescriptor& job, const SatelliteInfo& sat, const AuxData& aux,
                                 RtmData& rtm)
{
    HeskInitialize::read_rtm_files(job, sat, aux, rtm, kForm);
    return 0;
}

}  // namespace VOND_Initialize
