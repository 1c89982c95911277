// SST retrieval, physical half of the module VOND_RetrieveST: the optimal-estimation
// retrieval with its maximum-likelihood variant, the NRO and MTLS retrievals, their
// work matrices, and the smoothing of the retrieved field after the pixel loop.
// The set-up from the method string, the regressions and the per-pixel dispatch are
// in VOND/VOND_RetrieveST.hpp.
//
// Every physical retrieval works on a state of exactly two double-precision values,
// SST (K) then total column water vapour (kg/m^2), from the day or the night channel
// list that init_st_retrieval stored (positions in the pixel's channel list). The
// pixel's H is states x channels. The work matrices are module state: they are sized
// at the first pixel retrieved (and again only when the state count or a list length
// changes) and reused for every later pixel, so the steady state allocates nothing.
// The day and night sets are chosen per pixel by pointing the views at them.
//
// Results go into the pixel: ST (single precision), Flags (bit value 4 for a rejected
// pixel) and Retrieval_Diag: (1) the retrieval's cost or quality, (2) and (3) its
// retrieved state or increments.
#pragma once

#include <cstdint>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "common/HeskArray.hpp"

namespace VOND_RetrieveST {

using Matrix = hesk::Array<double, 2>;
using Vector = hesk::Array<double, 1>;

// The SST written for a pixel without land/sea information or whose normal matrix (or
// another matrix of the step) cannot be inverted.
inline constexpr float kMissingST = -1.0e30f;

// ---- Work matrices (one set for the selected method; shapes per method) -----------
// n states, d day channels, m night channels.
extern Vector zb;                              // prior state (n)
extern Vector zret;                            // retrieved state or increment (n)
extern Matrix bmat, bmatinv;                   // cached pixel B and its inverse (n x n)
extern Vector binv;                            // reciprocals of the diagonal of bmat
extern Vector deltaobs_day, deltaobs_night;    // departures of the listed channels
extern Matrix hmat_day, hmat_night;            // listed columns (rows in MTLS) of H
extern Matrix rmat_day, rmat_night;            // R restricted to the list
extern Matrix rmatinv_day, rmatinv_night;      // its inverse; in NRO and MTLS the normal matrix
extern Vector rinv_day, rinv_night;            // reciprocals of the diagonal of rmat
extern Matrix smat_day, smat_night;            // S of optimal estimation; the decomposed matrix
extern Vector lm_day, lm_night;                // singular values
extern Matrix u_day, u_night;                  // work space of the decomposition
extern Matrix v_day, v_night;                  // right singular vectors (MTLS)
extern Matrix identity_day, identity_night;    // n x n identity
extern Matrix invmat;                          // inverse of the normal matrix
extern Matrix temp_day, temp_night;            // NRO: H^T invmat
extern Matrix gain_day, gain_night;            // MTLS: K A^-1
extern Matrix v2, temp2, temp3, mrm, temp4;    // MTLS quality: W^T, W, W W^T, K^T G, I - K^T G
extern Vector rtv3, temp5;                     // MTLS quality vectors

// Views: the day or the night set of the current pixel.
extern Vector* deltaobs;
extern Matrix* hmat;
extern Matrix* rmat;
extern Matrix* rmatinv;
extern Vector* rinv;
extern Matrix* smat;

// Bookkeeping of the set.
extern std::int32_t nstate_stored;
extern std::int32_t nday_array;
extern std::int32_t nnight_array;
extern bool bmat_cached;     // bmat holds the B of an earlier pixel
extern bool bmat_singular;   // and that B has no inverse
// MTLS: positions of the two channels (3.x um and a window channel) that form the
// difference and mean rows of each list.
extern std::int32_t day_extra_chan_1, day_extra_chan_2;
extern std::int32_t night_extra_chan_1, night_extra_chan_2;

// ---- Retrievals -------------------------------------------------------------------
// st_physical_oe, st_physical_nro and st_physical_mtls (pixel, nstate) are declared
// with the dispatcher in VOND/VOND_RetrieveST.hpp.

// S = H Rinv H^T for H (nstate x nchan) and Rinv (nchan x nchan); S is nstate x nstate.
void calc_s_matrix_oe(const Matrix& H, const Matrix& Rinv, Matrix& S, std::int32_t nstate, std::int32_t nchan);

// One optimal-estimation step: zret += S^-1 H Rinv deltaobs. Returns the cost
// sum binv(i) dx(i)^2 + sum rinv(k) r(k)^2 with r = H^T dx - deltaobs. status is 0,
// or 1 when S cannot be inverted: zret is then left as it was and the cost is 0.
// nchan and nstate are at most 30.
double map_retrieval_fast(const Matrix& H, const Matrix& Rinv, const Vector& binv, const Vector& rinv,
                          const Matrix& S, const Vector& deltaobs, Vector& zret, std::int32_t nchan,
                          std::int32_t nstate, std::int32_t& status);

// Release the work matrices of the physical retrievals and forget their sizes.
std::int32_t release_physical_matrices();

// ---- After the retrieval --------------------------------------------------------------

// Copy a retrieval's result into the product at the pixel's element and line: ST
// always; in the second pass of an MTLS run also its quality, rounded to single
// precision, into MTLS_Quality.
void st_store_retrieval(const PixelData& pixel, VOND_Product::ProductData& prd, bool second_pass);

// Smooth the retrieved SST field when the method string asked for it: each usable
// pixel's difference from the 10.x um brightness temperature is replaced by its
// clear-sky-weighted mean over a window of three elements by four lines.
void st_smooth(const HeskGlobals::ImageData& img, VOND_Product::ProductData& prd);

}  // namespace VOND_RetrieveST
