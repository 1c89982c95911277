// SST retrieval: set-up from the job's method string, the regression retrievals,
// the physical retrievals and the per-pixel dispatch, and the smoothing of the
// retrieved field after the pixel loop.
//
// The method string selects a regression (its identifier names a table of the
// coefficient file "SST_REG_COEFF.ASC" in the data directory) or a physical retrieval
// ("PHYSICAL" optimal estimation, "PHYSICAL_ML" its maximum-likelihood variant,
// "PHYSICAL_NRM" NRO, "PHYSICAL_MTLS" MTLS). A physical method may name a regression
// after a "-" whose SST then serves as its prior; "-SMOOTH" anywhere asks for the
// retrieved field to be smoothed after the pixel loop.
//
// Run state: one Retrieval record, owned by the run's main routine and passed by
// reference. Its set-up part (RetrievalSetup) is filled once by init_st_retrieval and
// only read for the rest of the run; its work part (RetrievalWork) holds what lives
// from the first pixel retrieved to the end of the run: the 3.x um decision and the
// work matrices of the physical retrievals. clean_up_st releases the work matrices and
// release_st_coeff the coefficient table at the end of the run.
//
// Every physical retrieval works on a state of exactly two double-precision values,
// SST (K) then total column water vapour (kg/m^2), from the day or the night channel
// list that init_st_retrieval stored (positions in the pixel's channel list). The
// pixel's H is states x channels. The work matrices are sized at the first pixel
// retrieved (and again only when the method, the state count or a list length
// changes) and reused for every later pixel, so the steady state allocates nothing.
// Each retrieval picks the day or the night set of the work record per pixel.
//
// Results go into the pixel: ST (single precision), Flags (bit value 4 for a rejected
// pixel) and Retrieval_Diag: (1) the retrieval's cost or quality, (2) and (3) its
// retrieved state or increments.
//
// The coefficient file is text whose size says nothing of the values it holds (a
// repeat count stands for many): a table stating more than kMaxCoeffRows rows (the
// functions read at most 11) is refused before it is allocated, naming the file, the
// table and the stated count; a coefficient that is not finite is refused the same way.
//
// The module's sources: VOND_RetrieveST_Setup.cpp (set-up, queries),
// VOND_RetrieveST_Regression.cpp, VOND_RetrieveST_Physical.cpp and
// VOND_RetrieveST_Smooth.cpp (hand-over to the product and smoothing); the per-pixel
// dispatch and the 3.x um question are defined in this header.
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
inline constexpr std::int32_t kMaxCoeffRows = 1000;  // largest row count of a coefficient table

using ChannelList = hesk::List<std::int32_t, 30>;
using Matrix = hesk::Array<double, 2>;
using Vector = hesk::Array<double, 1>;

// What init_st_retrieval sets: the method, its switches, the channel lists and states
// of the physical retrievals, and the regression coefficients.
struct RetrievalSetup {
    std::string ID;               // method without "-SMOOTH", or the regression identifier
    std::int32_t Func_ID = 0;     // regression function 1..10; 0 none matched
    std::int32_t NRows = 0;
    std::int32_t NCols = 0;       // column 1 day, column 2 night (or land)
    hesk::Array<float, 2> Coeff;  // (NRows, NCols); row k holds coefficient k
    bool Loaded = false;          // the coefficient stage has run

    bool smooth_st = false;
    bool physical_sst = false;
    bool physical_ml = false;
    bool physical_nro = false;
    bool physical_mtls = false;
    bool physical_use_regression_sst = false;
    std::int32_t nday = 0;
    ChannelList day_list{};       // positions in the pixel's channel list
    std::int32_t nnight = 0;
    ChannelList night_list{};
    std::int32_t stored_num_states = 0;
    ChannelList stored_states{};
};

// The retrieval the work set was made for: the methods give the same names different
// shapes, and maximum likelihood keeps no inverse of B.
enum class SetOwner { None, OE, ML, NRO, MTLS };

// What the retrievals keep from the first pixel to the end of the run: the 3.x um
// decision and the work matrices of the physical retrievals (one set for the selected
// method; shapes per method). n states, d day channels, m night channels.
struct RetrievalWork {
    bool initialized_use_37 = false;
    bool use_37_value = false;
    bool allocated_matrix = false;             // the physical retrievals hold work matrices

    Vector zret;                               // retrieved state or increment (n)
    Matrix bmat, bmatinv;                      // cached pixel B and its inverse (n x n)
    Vector binv;                               // reciprocals of the diagonal of bmat
    Vector deltaobs_day, deltaobs_night;       // departures of the listed channels
    Matrix hmat_day, hmat_night;               // listed columns (rows in MTLS) of H
    Matrix rmat_day, rmat_night;               // R restricted to the list
    Matrix rmatinv_day, rmatinv_night;         // its inverse; in NRO and MTLS the normal matrix
    Vector rinv_day, rinv_night;               // reciprocals of the diagonal of rmat
    Matrix smat_day, smat_night;               // S of optimal estimation; the decomposed matrix
    Vector lm_day, lm_night;                   // singular values
    Matrix u_day, u_night;                     // work space of the decomposition
    Matrix v_day, v_night;                     // right singular vectors (MTLS)
    Matrix identity_day, identity_night;       // n x n identity
    Matrix invmat;                             // inverse of the normal matrix
    Matrix temp_day, temp_night;               // NRO: H^T invmat
    Matrix gain_day, gain_night;               // MTLS: K A^-1
    Matrix v2, temp2, temp3, mrm, temp4;       // MTLS quality: W^T, W, W W^T, K^T G, I - K^T G
    Vector rtv3, temp5;                        // MTLS quality vectors

    // Bookkeeping of the set.
    SetOwner set_owner = SetOwner::None;
    std::int32_t nstate_stored = 0;
    std::int32_t nday_array = 0;
    std::int32_t nnight_array = 0;
    bool bmat_cached = false;     // bmat holds the B of an earlier pixel
    bool bmat_singular = false;   // and that B has no inverse
    // MTLS: positions of the two channels (3.x um and a window channel) that form the
    // difference and mean rows of each list.
    std::int32_t day_extra_chan_1 = 0, day_extra_chan_2 = 0;
    std::int32_t night_extra_chan_1 = 0, night_extra_chan_2 = 0;
};

// The retrieval's run record.
struct Retrieval {
    RetrievalSetup rtv;
    RetrievalWork work;
};

// ---- Set-up and queries -------------------------------------------------------------

// Set the retrieval up from the job: data directory, method string, day and night
// channel lists (positions), and the retrieved states. Whatever r held before is
// released first.
void init_st_retrieval(Retrieval& r, std::string_view data_dir, std::string_view method, std::int32_t nday_in,
                       const ChannelList& day_in, std::int32_t nnight_in, const ChannelList& night_in,
                       std::int32_t nstates, const ChannelList& states);

// Release the coefficient table; 0 on success.
std::int32_t release_st_coeff(RetrievalSetup& rtv);

// Whether the 3.x um channel takes part in the retrieval by day; false above 90
// degrees solar zenith. Decided at the first call of the run (decide_use_37) and kept
// in r.work; defined here, so that each pixel asks without a call.
void decide_use_37(Retrieval& r, const PixelData& pixel);
inline bool use_37_daytime(Retrieval& r, const PixelData& pixel)
{
    if (!r.work.initialized_use_37) decide_use_37(r, pixel);
    if (pixel.SolZA > 90.0f) return false;
    return r.work.use_37_value;
}

bool st_use_physical(const RetrievalSetup& rtv);
bool st_use_regression(const RetrievalSetup& rtv);
bool st_use_mtls(const RetrievalSetup& rtv);
bool st_physical_use_regression_sst(const RetrievalSetup& rtv);
std::int32_t st_get_number_of_states(const RetrievalSetup& rtv);
std::int32_t st_get_states(const RetrievalSetup& rtv, std::int32_t i);

// Select 1 optimal estimation, 2 maximum likelihood, 3 NRO, 4 MTLS.
void set_physical_retrieve_oe(RetrievalSetup& rtv, std::int32_t mode);

// Sort ascending in place by recursive partitioning around the mean of the first and
// last values of each part.
void qsort(std::span<double> values);
// One partitioning step into values below, equal to and above the pivot; returns the
// end of the lower part and the start of the upper part.
std::pair<std::size_t, std::size_t> partition(std::span<double> values);

// ---- Per-pixel retrieval ------------------------------------------------------------

// Retrieve the pixel's SST: nothing for a pixel flagged 8; the regression when
// use_regression is true; else the selected physical retrieval. Defined after the
// retrievals, so that each pixel goes to its retrieval in one call.
inline void st_retrieval_func(Retrieval& r, PixelData& pixel, std::int32_t nstates, bool use_regression);

// The regression retrieval of one pixel with the loaded table.
void st_retrieval_func_coef(const RetrievalSetup& rtv, PixelData& pixel);

// ---- Physical retrievals ----------------------------------------------------------

// The SST written for a pixel without land/sea information or whose normal matrix (or
// another matrix of the step) cannot be inverted.
inline constexpr float kMissingST = -1.0e30f;

// The physical retrievals, one pixel each.
void st_physical_oe(Retrieval& r, PixelData& pixel, std::int32_t nstate);
void st_physical_nro(Retrieval& r, PixelData& pixel, std::int32_t nstate);
void st_physical_mtls(Retrieval& r, PixelData& pixel, std::int32_t nstate);

// A pass over the image that retrieves its pixels with one setting throughout: the same
// method, lists and state count, the same pixel record, and no other retrieval, set-up
// or release of the work matrices in between. The work set is checked (and made) at
// the pass's first pixel that reaches the optimal estimation; nothing in such a pass can
// unfit it afterwards, so the later pixels go straight to their step.
struct OePass {
    bool checked = false;
};
// st_physical_oe within such a pass: the same results, the check made once.
void st_physical_oe(Retrieval& r, PixelData& pixel, std::int32_t nstate, OePass& pass);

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
std::int32_t release_physical_matrices(RetrievalWork& work);

// Release the physical retrievals' work matrices at the end of the run; 0 on success.
std::int32_t clean_up_st(RetrievalWork& work);

inline void st_retrieval_func(Retrieval& r, PixelData& pixel, std::int32_t nstates, bool use_regression)
{
    if ((pixel.Flags & 8) != 0) return;
    if (use_regression)
        st_retrieval_func_coef(r.rtv, pixel);
    else if (r.rtv.physical_nro)
        st_physical_nro(r, pixel, nstates);
    else if (r.rtv.physical_mtls)
        st_physical_mtls(r, pixel, nstates);
    else
        st_physical_oe(r, pixel, nstates);
}

// The physical retrieval (use_regression false) of a pixel in a pass as OePass describes.
inline void st_retrieval_func(Retrieval& r, PixelData& pixel, std::int32_t nstates, OePass& pass)
{
    if ((pixel.Flags & 8) != 0) return;
    if (r.rtv.physical_nro)
        st_physical_nro(r, pixel, nstates);
    else if (r.rtv.physical_mtls)
        st_physical_mtls(r, pixel, nstates);
    else
        st_physical_oe(r, pixel, nstates, pass);
}

// ---- After the retrieval --------------------------------------------------------------

// Copy a retrieval's result into the product at the pixel's element and line: ST
// always; in the second pass of an MTLS run also its quality, rounded to single
// precision, into MTLS_Quality.
void st_store_retrieval(const RetrievalSetup& rtv, const PixelData& pixel, VOND_Product::ProductData& prd,
                        bool second_pass);

// Smooth the retrieved SST field when the method string asked for it: each usable
// pixel's difference from the 10.x um brightness temperature is replaced by its
// clear-sky-weighted mean over a window of three elements by four lines.
void st_smooth(const RetrievalSetup& rtv, const HeskGlobals::ImageData& img, VOND_Product::ProductData& prd);

}  // namespace VOND_RetrieveST
