// The check of the radiance-bias history's files that a run makes under the history's
// lock before it appends its image (VOND_RadianceBiasCorrect::vond_append_bias_history):
// the input's text before its first NUL is the ".mean_diff" companion, the bytes after
// it both the history "hist.12" and its ".averaged" companion (one block layout; the
// binary part comes second, as its bytes hold NULs). No set-up read came first, so the
// history is walked whole. The run appends channel 8's day and night blocks of an image
// taken 1976-01-11 12:00 and its statistics entry.
#include <string>
#include <vector>

#include "bias_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace rbc = VOND_RadianceBiasCorrect;
    using Kind = rbc::BiasAppend::Kind;
    const auto& dir = hesk_fuzz::fresh_dir();
    const hesk_fuzz::TwoParts parts = hesk_fuzz::split_at_nul(hesk_fuzz::as_text(data, size));
    const std::string history = dir.file("hist.12");
    const std::string_view blocks = parts.second.value_or(std::string_view{});
    hesk_fuzz::write_file(history, blocks);
    hesk_fuzz::write_file(history + ".averaged", blocks);
    hesk_fuzz::write_file(history + ".mean_diff", parts.first);

    const std::string blocks_of_image = hesk_fuzz::bias_image_blocks(hesk_fuzz::kBiasImageSeconds, true);
    const std::vector<std::uint8_t> image(blocks_of_image.begin(), blocks_of_image.end());
    const std::string means = "  0.32443200000000E+08\n 1\n 8 0.25 0.125 -0.5 -0.25\n";
    rbc::RadianceBiasState bias;
    bias.use_radiance_bias_correct = true;
    bias.pending.push_back({Kind::History, history, image});
    bias.pending.push_back({Kind::Averaged, history + ".averaged", image});
    bias.pending.push_back({Kind::MeanDiff, history + ".mean_diff", {means.begin(), means.end()}});
    hesk_fuzz::run_reader([&] { rbc::vond_append_bias_history(bias); });
    return 0;
}
