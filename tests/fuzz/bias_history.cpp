// A radiance-bias history file, read as the run reads it at set-up
// (VOND_RadianceBiasCorrect::vond_setup_bias_function): "hist.12" of an image taken
// 1976-01-11 12:00 (day 11), time step 3 hours, a 10-day window; channel 8 with day and
// night functions of type 1, channel 9 with a single function of type 3.
#include "bias_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("hist.12"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::set_up_bias_history(dir, 2);
    return 0;
}
