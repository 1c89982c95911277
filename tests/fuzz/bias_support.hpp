// What the radiance-bias history targets share: the set-up read of the history "hist.12"
// in a target's folder, as a run of an image taken 1976-01-11 12:00 (day 11) makes it
// (time step 3 hours, a 10-day window; channel 8 with day and night functions of type 1
// and, with two channels, channel 9 with a single function of type 3), and the day and
// night blocks an image adds to the history.
#pragma once

#include <cstdint>
#include <string>

#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "fuzz_support.hpp"

namespace hesk_fuzz {

// The seconds since 1975 of the image the targets run.
inline constexpr double kBiasImageSeconds = 32443200.0;

template <typename T>
void put_value(std::string& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The day and night blocks of an image of day 11 of 1976 taken t seconds after 1975, one
// entry of channel 8 each: one coefficient (0.5, ten pixels) in the day block, and in the
// night block one coefficient too when night_function is set, else none (-999, no pixels).
inline std::string bias_image_blocks(double t, bool night_function)
{
    std::string b;
    for (std::int32_t u = 1; u <= 2; ++u) {
        const bool function = u == 1 || night_function;
        for (const std::int32_t v : {1976, 1, 11, 11}) put_value(b, v);
        put_value(b, 12.0f);
        put_value(b, t);
        put_value(b, std::int32_t{1});
        put_value(b, u);
        put_value(b, std::int32_t{8});
        put_value(b, function ? std::int32_t{1} : std::int32_t{-999});
        put_value(b, function ? std::int32_t{10} : std::int32_t{0});
        if (function) put_value(b, 0.5);
    }
    return b;
}

// The set-up of the image's bias correction, which reads the history of dir (after
// undoing an append a rollback record beside it leaves), with one or two channels.
inline void set_up_bias_history(const PrivateDir& dir, int channels)
{
    namespace rbc = VOND_RadianceBiasCorrect;
    HeskGlobals::JobDescriptor job;
    job.Bias_Correct = true;
    job.BIAS_CORRECT_DIR = dir.path().string();
    job.BIAS_CORRECT_FILE = "hist";
    job.BIAS_TIME_STEP = 3.0f;
    job.BIAS_NO_DAYS_AVERAGE = 10;
    job.Bias_Clear_Threshold = 0.5f;
    job.NChan = channels;
    job.Bias_Single(1) = 0;
    job.Bias_Algo1(1) = 1;
    job.Bias_Algo2(1) = 1;
    if (channels > 1) {
        job.Bias_Single(2) = 1;
        job.Bias_Algo1(2) = 3;
    }

    HeskGlobals::ImageData img;
    img.Npts.elem = 1;
    img.Npts.line = 1;
    img.NChan = channels;
    img.ChanMap(1) = 8;
    if (channels > 1) img.ChanMap(2) = 9;
    img.Start_Time.year = 1976;
    img.Start_Time.month = 1;
    img.Start_Time.day = 11;
    img.Start_Time.daynum = 11;
    img.Start_Time.hour = 12;
    img.Start_Time.minute = 0;

    rbc::RadianceBiasState bias;
    run_reader([&] {
        rbc::vond_initialize_radiance_bias_function(job, img, bias);
        rbc::vond_setup_bias_function(img, bias);
    });
}

}  // namespace hesk_fuzz
