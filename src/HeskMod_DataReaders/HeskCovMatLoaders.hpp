// Readers of background error covariance files into a CovarianceMatrix.
//
// File layout (free-format text, each read starting on a new line and running on to
// further lines while it needs values):
//   17 header lines, one item each, ignored (an empty line does not count);
//   n (matrix dimension), nm (number of matrices), nv (number of state variables);
//   nv lines: state id (forecast-field code), number of values of the state;
//   nm times: band index j with its lower and upper latitude bound (degrees), then
//   the n x t values of the matrix (t = the sum of the value counts), first index fastest.
// The bounds go to entry j, the values to the matrix in file order. The multiplicative
// switch of each state is not part of the file and is left as it is, unless the reader
// takes it as an optional third number of the state line (CovFileRules::state_kind).
//
// Checks before anything is allocated: the text's size says nothing of how many values
// it holds (a repeat count stands for many), so n and t are each limited to
// kMaxCovDimension (a state vector of the forecast model is a few hundred values); a
// file stating more is refused with its name and the stated size. Then every value must
// be finite, the variances (i, i) of each matrix not negative, and the latitude bounds
// of each band within -90 to 90 with the lower not above the upper. Each refusal is a
// critical message naming the file, the item and the value.
#pragma once

#include <cstdint>
#include <string_view>

#include "HeskMod_Globals/HeskGlobals.hpp"

namespace HeskCovMatLoaders {

using HeskGlobals::CovarianceMatrix;

// Largest matrix dimension n and sum of the state value counts t of a file.
inline constexpr std::int32_t kMaxCovDimension = 2000;

// Fixed file of load_mo_cov_mat, looked for in the current directory.
inline constexpr std::string_view kMoCovFile = "ATOVS_Bmatrix_43_ppmv.asc";

// Module named by the messages of the readers here.
inline constexpr std::string_view kModule = "HeskMod_DataReaders/HeskCovMatLoaders";

// How a reader of the layout names itself and reads its state lines.
struct CovFileRules {
    std::string_view routine;  // routine and module named by critical messages
    std::string_view module;
    // Each state line is read whole: id, size and optionally the covariance kind
    // (stored in State_Mult; 1 when absent). A line without id and size is critical
    // ("Error reading line (COV MATRIX)"). Otherwise the kinds are left as they are.
    bool state_kind = false;
};

// Read the file named by directory and file name (trailing blanks of both removed) by
// the rules given; otherwise as load_cov_mat.
std::int32_t read_cov_mat(std::string_view dir, std::string_view file, CovarianceMatrix& cov,
                          const CovFileRules& rules);

// Read the file named by directory and file name (trailing blanks of both removed).
// A missing file writes its error block to the log and ends the run. A short or
// malformed file, or a size that does not fit the record, is critical. An existing
// values array is released first. Result: 0, or a non-zero status when the values
// array could not be allocated (the matrices are then not read).
std::int32_t load_cov_mat(std::string_view dir, std::string_view file, CovarianceMatrix& cov);

// The same for the fixed file kMoCovFile. A record whose values are already allocated
// is refused with a non-zero status before anything of it changes.
std::int32_t load_mo_cov_mat(CovarianceMatrix& cov);

// Matches the states a job retrieves (its item "States") to the state ids of the
// covariance loaded from the file named by dir and file: each must be one of them, named
// once, with every variance of its rows on the diagonal of every matrix above 0 (the
// retrieval divides by them; a 0 on a state not retrieved is left alone). The first that
// is not stops the run with a critical message naming the job file and its item, the
// covariance file and the state.
void check_retrieved_states(std::string_view job_file, std::int32_t nstates, const std::int32_t* states,
                            std::string_view dir, std::string_view file, const CovarianceMatrix& cov);

// The order of the states, which every reader of B and of the tangent linears takes as
// row 1 the surface temperature and row 2 the water vapour, H's rows following the
// covariance's list and B the job's. The covariance's first state must be a surface
// temperature (id 7, 5 or 4, whose tangent linear is the surface derivative) and id 10
// may stand only second, each of one value. With a physical method (physical true), the
// job's list (read at line states_line of job_file) must be exactly the covariance's
// first id then 10: two states, in that order. The first that is not stops the run
// with a critical message naming the covariance file and its list, or the job file,
// the line and the list.
void check_state_order(std::string_view job_file, std::int32_t states_line, bool physical, std::int32_t nstates,
                       const std::int32_t* states, std::string_view dir, std::string_view file,
                       const CovarianceMatrix& cov);

// Each matrix of the covariance must be symmetric, |v(i,j) - v(j,i)| <= 1e-5
// sqrt(v(i,i) v(j,j)) for every pair (a value printed with six digits passes; the
// values are kept as written), and positive definite over the rows of the states the
// job retrieves (its Cholesky factorisation in double precision succeeds; a state not
// retrieved may keep a variance of 0). B's scaling by the pixel's TCWVb keeps that
// block positive definite for any finite, non-zero TCWVb, so no pixel needs the check
// again. A matrix that fails stops the run with a critical message naming the
// covariance file, the matrix with its latitude bounds, and the pair (i, j) with both
// values or the order of the leading minor that is not positive.
void check_covariance_matrices(std::string_view job_file, std::int32_t nstates, const std::int32_t* states,
                               std::string_view dir, std::string_view file, const CovarianceMatrix& cov);

}  // namespace HeskCovMatLoaders
