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

#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "fuzz_support.hpp"

namespace {

template <typename T>
void put(std::string& b, T v)
{
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The day and night blocks of an image at t seconds since 1975.
std::string image_blocks(double t)
{
    std::string b;
    for (std::int32_t u = 1; u <= 2; ++u) {
        for (const std::int32_t v : {1976, 1, 11, 11}) put(b, v);
        put(b, 12.0f);
        put(b, t);
        put(b, std::int32_t{1});
        put(b, u);
        put(b, std::int32_t{8});
        put(b, u == 1 ? std::int32_t{1} : std::int32_t{-999});
        put(b, u == 1 ? std::int32_t{10} : std::int32_t{0});
        if (u == 1) put(b, 0.5);
    }
    return b;
}

std::string inode_text(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : std::string("0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace rbc = VOND_RadianceBiasCorrect;
    const auto& dir = hesk_fuzz::fresh_dir();
    const std::string history = dir.file("hist.12");
    const std::string first = image_blocks(32356800.0), second = image_blocks(32439600.0);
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

    HeskGlobals::JobDescriptor job;
    job.Bias_Correct = true;
    job.BIAS_CORRECT_DIR = dir.path().string();
    job.BIAS_CORRECT_FILE = "hist";
    job.BIAS_TIME_STEP = 3.0f;
    job.BIAS_NO_DAYS_AVERAGE = 10;
    job.Bias_Clear_Threshold = 0.5f;
    job.NChan = 1;
    job.Bias_Single(1) = 0;
    job.Bias_Algo1(1) = 1;
    job.Bias_Algo2(1) = 1;

    HeskGlobals::ImageData img;
    img.Npts.elem = 1;
    img.Npts.line = 1;
    img.NChan = 1;
    img.ChanMap(1) = 8;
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
