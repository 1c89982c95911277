// The check of the radiance-bias history's files that a run makes under the history's
// lock before it appends its image (VOND_RadianceBiasCorrect::vond_append_bias_history):
// the input's text before its first NUL is the ".mean_diff" companion, the bytes after
// it both the history "hist.12" and its ".averaged" companion (one block layout; the
// binary part comes second, as its bytes hold NULs). No set-up read came first, so the
// history is walked whole. The run appends channel 8's day and night blocks of an image
// taken 1976-01-11 12:00 and its statistics entry.
#include <cstring>
#include <string>
#include <vector>

#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "fuzz_support.hpp"

namespace {

template <typename T>
void put(std::vector<std::uint8_t>& b, T v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// The day and night blocks of one image, one entry each (channel 8, one coefficient).
std::vector<std::uint8_t> image_blocks()
{
    std::vector<std::uint8_t> b;
    for (std::int32_t u = 1; u <= 2; ++u) {
        for (const std::int32_t v : {1976, 1, 11, 11}) put(b, v);
        put(b, 12.0f);
        put(b, 32443200.0);  // seconds since 1975 of the image
        put(b, std::int32_t{1});
        put(b, u);
        for (const std::int32_t v : {8, 1, 10}) put(b, v);
        put(b, 0.5);
    }
    return b;
}

}  // namespace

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

    const std::vector<std::uint8_t> image = image_blocks();
    const std::string means = "  0.32443200000000E+08\n 1\n 8 0.25 0.125 -0.5 -0.25\n";
    rbc::RadianceBiasState bias;
    bias.use_radiance_bias_correct = true;
    bias.pending.push_back({Kind::History, history, image});
    bias.pending.push_back({Kind::Averaged, history + ".averaged", image});
    bias.pending.push_back({Kind::MeanDiff, history + ".mean_diff", {means.begin(), means.end()}});
    hesk_fuzz::run_reader([&] { rbc::vond_append_bias_history(bias); });
    return 0;
}
