// SST retrieval: set-up from the job's method string, the regression retrievals and
// the per-pixel dispatch.
//
// The method string selects a regression (its identifier names a table of the
// coefficient file "SST_REG_COEFF.ASC" in the data directory) or a physical retrieval
// ("PHYSICAL" optimal estimation, "PHYSICAL_ML" its maximum-likelihood variant,
// "PHYSICAL_NRM" NRO, "PHYSICAL_MTLS" MTLS). A physical method may name a regression
// after a "-" whose SST then serves as its prior; "-SMOOTH" anywhere asks for the
// retrieved field to be smoothed after the pixel loop.
//
// The state is set once per run by init_st_retrieval and read for the rest of it.
//
// The physical retrievals: optimal estimation with its maximum-likelihood variant,
// NRO and MTLS, their work matrices, and the smoothing of the retrieved field after
// the pixel loop.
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
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_Product.hpp"
#include "common/HeskArray.hpp"

namespace VOND_RetrieveST {

using HeskPixel::PixelData;

inline constexpr const char* kModule = "VOND/VOND_RetrieveST";
inline constexpr std::size_t kIDLength = 50;

// The retrieval set-up and the regression coefficients.
struct RetrievalSetup {
    std::string ID;               // method without "-SMOOTH", or the regression identifier
    std::int32_t Func_ID = 0;     // regression function 1..10; 0 none matched
    std::int32_t NRows = 0;
    std::int32_t NCols = 0;       // column 1 day, column 2 night (or land)
    hesk::Array<float, 2> Coeff;  // (NRows, NCols); row k holds coefficient k
    bool Loaded = false;          // the coefficient stage has run
};

using ChannelList = hesk::List<std::int32_t, 30>;

// Module state.
extern RetrievalSetup rtv;
extern bool smooth_st;
extern bool physical_sst;
extern bool physical_ml;
extern bool physical_nro;
extern bool physical_mtls;
extern bool physical_use_regression_sst;
extern std::int32_t nday;
extern ChannelList day_list;      // positions in the pixel's channel list
extern std::int32_t nnight;
extern ChannelList night_list;
extern std::int32_t stored_num_states;
extern ChannelList stored_states;
extern bool initialized_use_37;
extern bool use_37_value;
extern bool allocated_matrix;     // the physical retrievals hold work matrices

// Set the retrieval up from the job: data directory, method string, day and night
// channel lists (positions), and the retrieved states.
void init_st_retrieval(std::string_view data_dir, std::string_view method, std::int32_t nday_in,
                       const ChannelList& day_in, std::int32_t nnight_in, const ChannelList& night_in,
                       std::int32_t nstates, const ChannelList& states);

// Release the coefficient table; 0 on success.
std::int32_t release_st_coeff();

// Whether the 3.x um channel takes part in the retrieval by day; false above 90
// degrees solar zenith.
bool use_37_daytime(const PixelData& pixel);

bool st_use_physical();
bool st_use_regression();
bool st_use_mtls();
bool st_physical_use_regression_sst();
std::int32_t st_get_number_of_states();
std::int32_t st_get_states(std::int32_t i);

// Retrieve the pixel's SST: nothing for a pixel flagged 8; the regression when
// use_regression is true; else the selected physical retrieval.
void st_retrieval_func(PixelData& pixel, std::int32_t nstates, bool use_regression);

// The regression retrieval of one pixel with the loaded table.
void st_retrieval_func_coef(PixelData& pixel);

// The physical retrievals, one pixel each (their work matrices and the smoothing
// st_smooth are declared below).
void st_physical_oe(PixelData& pixel, std::int32_t nstates);
void st_physical_nro(PixelData& pixel, std::int32_t nstates);
void st_physical_mtls(PixelData& pixel, std::int32_t nstates);

// Release the physical retrievals' work matrices.
std::int32_t clean_up_st();

// Select 1 optimal estimation, 2 maximum likelihood, 3 NRO, 4 MTLS.
void set_physical_retrieve_oe(std::int32_t mode);

// Sort ascending in place by recursive partitioning around the mean of the first and
// last values of each part.
void qsort(std::span<double> values);
// One partitioning step into values below, equal to and above the pivot; returns the
// end of the lower part and the start of the upper part.
std::pair<std::size_t, std::size_t> partition(std::span<double> values);

// Bring the module state back to its start. For tests.
void reset_retrieval_state();

// ---- Physical retrievals ----------------------------------------------------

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
// above, with the dispatcher.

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
