// A background error covariance file, read as the run reads it
// (HeskCovMatLoaders::load_cov_mat), then checked as the set-up checks its matrices for a
// job that retrieves no state (a regression job): symmetric, and positive semi-definite
// over every state.
#include "HeskMod_DataReaders/HeskCovMatLoaders.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("BKG_COV.ASC"), hesk_fuzz::as_text(data, size));
    HeskGlobals::CovarianceMatrix cov;
    hesk_fuzz::run_reader([&] {
        HeskCovMatLoaders::load_cov_mat(dir.slash(), "BKG_COV.ASC", cov);
        const std::int32_t none[1] = {0};
        HeskCovMatLoaders::check_covariance_matrices("job", 0, none, dir.slash(), "BKG_COV.ASC", cov);
    });
    return 0;
}
