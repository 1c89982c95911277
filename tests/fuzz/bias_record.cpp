// The rollback record of an unfinished append to the radiance-bias history, as a run finds
// it beside the history at its set-up (VOND_RadianceBiasCorrect::vond_setup_bias_function,
// which undoes it under the history's lock and then reads the history): the input is the
// record "hist.12.appending", with "@I0@", "@I1@" and "@I2@" replaced by the inodes of
// the history "hist.12" and of its ".averaged" and ".mean_diff" companions, which the
// target writes as a run killed after its first write leaves them: the history holds one
// image (104 bytes: channel 8's day block of one coefficient and its night block without
// one) and the first 40 bytes of a second, the companions the first image only (104
// bytes, and a 51-byte entry). Image 1976-01-11 12:00, time step 3 hours, 10 days.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bias_support.hpp"

namespace {

std::string inode_text(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : std::string("0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string history = dir.file("hist.12");
    const std::string first = hesk_fuzz::bias_image_blocks(32356800.0, false);
    const std::string second = hesk_fuzz::bias_image_blocks(32439600.0, false);
    hesk_fuzz::write_file(history, first + second.substr(0, 40));
    hesk_fuzz::write_file(history + ".averaged", first);
    hesk_fuzz::write_file(history + ".mean_diff", "  0.32356800000000E+08\n 1\n 8 0.25 0.125 -0.5 -0.25\n");

    std::string record(hesk_fuzz::as_text(data, size));
    const std::string files[3] = {history, history + ".averaged", history + ".mean_diff"};
    for (int k = 0; k < 3; ++k) {
        const std::string tag = "@I" + std::to_string(k) + "@";
        const std::string inode = inode_text(files[k]);
        for (std::size_t p; (p = record.find(tag)) != std::string::npos;) record.replace(p, tag.size(), inode);
    }
    hesk_fuzz::write_file(history + ".appending", record);

    hesk_fuzz::set_up_bias_history(dir, 1);
    return 0;
}
