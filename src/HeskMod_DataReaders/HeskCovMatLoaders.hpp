// Readers of background error covariance files into a CovarianceMatrix.
//
// File layout (free-format text, each read starting on a new line and running on to
// further lines while it needs values):
//   17 header lines, one item each, ignored (an empty line does not count);
//   n (matrix dimension), nm (number of matrices), nv (number of state variables);
//   nv lines: state id (forecast-field code), number of values of the state;
//   nm times: band index j with its lower and upper latitude bound (degrees), then
//   the n x t values of the matrix (t = the sum of the value counts), first index fastest.
// The bounds go to entry j, the values to the matrix in file order (entries no band line
// names hold 0 to 0). A pixel takes matrix k of the band whose bounds are in entry k, so
// with more than one matrix each band line must number its matrix by its place in the
// file (1, 2, ...): a line numbered otherwise is critical, naming the file, the line, the
// number and the place. A lone matrix, which serves every latitude, may be written under
// any band number from 1 to 10. The multiplicative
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

// Tolerance, on the correlation scale, of the check that a whole matrix is positive
// semi-definite: the symmetry check's six printed digits.
inline constexpr double kSemiDefiniteTolerance = 1e-5;

// Least pivot of the factorisation over the retrieved states, as a fraction of its
// variance (for two states, |correlation| at most about 0.9999995).
inline constexpr double kPivotMargin = 1e-6;

// Each matrix of the covariance must be, for every job:
// - symmetric, |v(i,j) - v(j,i)| <= 1e-5 sqrt(v(i,i) v(j,j)) for every pair (a value
//   printed with six digits passes; the values are kept as written);
// - positive definite over the rows of the states the job retrieves, with a margin: each
//   pivot of its Cholesky factorisation in double precision at least kPivotMargin of its
//   variance (a state not retrieved may keep a variance of 0). The pixel's B is this
//   block rounded to 32 bits (the square of TCWVb by which B's multiplicative state is
//   scaled, the land pixels' variances, the reduction to the retrieval's states); the
//   margin, far above those roundings, is what keeps the block positive definite at every
//   pixel, so no pixel needs the check again;
// - positive semi-definite over every state, retrieved or not, since the cloud detection
//   of every job (regression jobs included) forms S = H^T B H + R over them all. Its
//   symmetric part is factorised by a semi-definite Cholesky on the correlation scale,
//   tau = kSemiDefiniteTolerance: a pivot below -tau v(j,j) fails; a pivot within
//   tau v(j,j) of 0 marks row j as depending on the rows before it, and each reduced
//   covariance of it with a later row i must then be within tau sqrt(v(i,i) v(j,j)), else
//   it fails; the row is then skipped. So a state of variance 0 whose covariances are all
//   0, or one wholly correlated with another, passes.
// A matrix that fails stops the run with a critical message naming the covariance file,
// the matrix with the latitude bounds written above it, and then the pair (i, j) that is
// not symmetric with both its values, the order of the leading minor that is not
// positive (with the pivot's fraction of its variance when it is positive but below the
// margin), or the row and state id where the whole matrix's factorisation fails.
void check_covariance_matrices(std::string_view job_file, std::int32_t nstates, const std::int32_t* states,
                               std::string_view dir, std::string_view file, const CovarianceMatrix& cov);

}  // namespace HeskCovMatLoaders
