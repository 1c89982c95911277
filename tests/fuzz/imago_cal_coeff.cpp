// The HIRS and MSU calibration-constant files: the whole input is both "HIRSCRPF" and
// "MSUSCRPF", read as the calibration modules read them: hircon (then pfcoef, on a
// valid "HIRSTAUL" written here with the record of satellite 5) and msucon, for
// satellite 5 on 1996-04-09. A search without a match stops the run (imabort): a
// refusal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.hpp"
#include "imago/ImCalSupport.hpp"
#include "imago/ImProcess.hpp"

namespace {

// HIRSTAUL up to the end of the record of satellite 5 (506 words at word 19 x 506);
// the record's words are the IBM float 1.0.
std::string taul_file()
{
    constexpr std::size_t kRecord = 19 * 506;
    std::string bytes(4 * (kRecord + 506), '\0');
    for (std::size_t k = kRecord; k < kRecord + 506; ++k) bytes.replace(4 * k, 4, "\x41\x10\x00\x00", 4);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("HIRSCRPF"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("MSUSCRPF"), hesk_fuzz::as_text(data, size));
    hesk_fuzz::write_file(dir.file("HIRSTAUL"), taul_file());
    ImProcess::reset_process_state();
    ::setenv("IMPATH", dir.path().c_str(), 1);
    hesk_fuzz::run_reader([&] {
        ImCalSupport::HirsCoefficients hirs;
        float out = 0.0f;
        ImCalSupport::hircon(hirs, 5, 1996100, out);
        if (hirs.gen147 != 5 || hirs.plnctn(1) != 1.0f) std::abort();
    });
    hesk_fuzz::run_reader([&] {
        ImCalSupport::MsuCoefficients msu;
        hesk::List<float, 12> out;
        ImCalSupport::msucon(msu, 5, 1996100, out);
    });
    ImProcess::reset_process_state();
    return 0;
}
