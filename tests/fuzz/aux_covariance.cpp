// A background error covariance file, read as the auxiliary-data sequence reads it
// (VOND_LoadAuxData::vond_load_cov_mat: each state line read whole, with its optional
// covariance kind).
#include "VOND/VOND_LoadAuxData.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = hesk_fuzz::fresh_dir();
    hesk_fuzz::write_file(dir.file("BKG_COV.ASC"), hesk_fuzz::as_text(data, size));
    HeskGlobals::CovarianceMatrix cov;
    hesk_fuzz::run_reader([&] { VOND_LoadAuxData::vond_load_cov_mat(dir.slash(), "BKG_COV.ASC", cov); });
    return 0;
}
