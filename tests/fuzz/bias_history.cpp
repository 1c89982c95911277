// A radiance-bias history file, read as the run reads it at set-up
// (VOND_RadianceBiasCorrect::vond_setup_bias_function): "hist.12" of an image taken
// 1976-01-11 12:00 (day 11), time step 3 hours, a 10-day window; channel 8 with day and
// night functions of type 1, channel 9 with a single function of type 3.
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace rbc = VOND_RadianceBiasCorrect;
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("hist.12"), hesk_fuzz::as_text(data, size));

    HeskGlobals::JobDescriptor job;
    job.Bias_Correct = true;
    job.BIAS_CORRECT_DIR = dir.path().string();
    job.BIAS_CORRECT_FILE = "hist";
    job.BIAS_TIME_STEP = 3.0f;
    job.BIAS_NO_DAYS_AVERAGE = 10;
    job.Bias_Clear_Threshold = 0.5f;
    job.NChan = 2;
    job.Bias_Single(1) = 0;
    job.Bias_Algo1(1) = 1;
    job.Bias_Algo2(1) = 1;
    job.Bias_Single(2) = 1;
    job.Bias_Algo1(2) = 3;

    HeskGlobals::ImageData img;
    img.Npts.elem = 1;
    img.Npts.line = 1;
    img.NChan = 2;
    img.ChanMap(1) = 8;
    img.ChanMap(2) = 9;
    img.Start_Time.year = 1976;
    img.Start_Time.month = 1;
    img.Start_Time.day = 11;
    img.Start_Time.daynum = 11;
    img.Start_Time.hour = 12;
    img.Start_Time.minute = 0;

    rbc::RadianceBiasState bias;
    hesk_fuzz::run_reader([&] {
        rbc::vond_initialize_radiance_bias_function(job, img, bias);
        rbc::vond_setup_bias_function(img, bias);
    });
    return 0;
}
