// The background covariance matrix file.
#include "VOND/VOND_LoadAuxData.hpp"

namespace VOND_LoadAuxData {

std::int32_t vond_load_cov_mat(std::string_view /*data_dir*/, std::string_view /*file*/, CovarianceMatrix& /*cov*/)
{
    return 0;
}

}  // namespace VOND_LoadAuxData
