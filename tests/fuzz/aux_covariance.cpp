// A background error covariance file, read as the auxiliary-data sequence reads it
// (VOND_LoadAuxData::vond_load_cov_mat: each state line read whole, with its optional
// covariance kind), then checked as the run's set-up checks it against the sample job's
// physical retrieval of the states 7 and 10.
#include "HeskMod_DataReaders/HeskCovMatLoaders.hpp"
#include "VOND/VOND_LoadAuxData.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("BKG_COV.ASC"), hesk_fuzz::as_text(data, size));
    HeskGlobals::CovarianceMatrix cov;
    hesk_fuzz::run_reader([&] {
        VOND_LoadAuxData::vond_load_cov_mat(dir.slash(), "BKG_COV.ASC", cov);
        const std::int32_t states[2] = {7, 10};
        HeskCovMatLoaders::check_retrieved_states("job", 2, states, dir.slash(), "BKG_COV.ASC", cov);
        HeskCovMatLoaders::check_state_order("job", 60, true, 2, states, dir.slash(), "BKG_COV.ASC", cov);
        HeskCovMatLoaders::check_covariance_matrices("job", 2, states, dir.slash(), "BKG_COV.ASC", cov);
    });
    return 0;
}
