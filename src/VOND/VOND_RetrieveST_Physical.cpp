// The physical retrievals: optimal estimation with its maximum-likelihood variant,
// NRO and MTLS, and their work matrices in the run's RetrievalWork.
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "VOND/VOND_RetrieveST_Internal.hpp"

namespace VOND_RetrieveST {

using HeskErrorHandler::hesk_critical;
using HeskMatrixOps::CView;
using HeskMatrixOps::multiply_into;
using HeskMatrixOps::transposed;
using HeskMatrixOps::View;
using internal::reject;

namespace {

constexpr const char* kOERoutine = "ST_Physical_OE";
constexpr const char* kNRORoutine = "ST_Physical_NRO";
constexpr const char* kMTLSRoutine = "ST_Physical_MTLS";
// Some messages name the module as it was once spelled; the log keeps those texts.
constexpr const char* kModuleShort = "VOND_RetrieveST";
constexpr const char* kModuleOld = "VOND_RetrievaST";
constexpr const char* kPairRoutine = "PHYSICAL_MTLS";

// The checks of the per-pixel path test their condition before calling the critical
// handler, so that a pixel that passes pays for no call.

// Largest state count and list length the fixed work buffers hold.
constexpr std::int32_t kMaxWork = 30;

template <typename A>
void release(A& a)
{
    if (a.allocated()) a.deallocate();
}

// The leading rows x cols block of a matrix, and the first n values of a vector as an
// n x 1 matrix: the operands of the products.
View lead(Matrix& a, std::int64_t rows, std::int64_t cols) { return View(a).block(1, 1, rows, cols); }
CView column(const Vector& v, std::int64_t n) { return CView(v.data(), n, 1); }
View column(Vector& v, std::int64_t n) { return View(v.data(), n, 1); }

// Whether the work set must be (re)made for this retrieval and these sizes.
bool needs_setup(const RetrievalSetup& rtv, const RetrievalWork& w, SetOwner owner, std::int32_t nstate)
{
    return !w.allocated_matrix || owner != w.set_owner || nstate != w.nstate_stored || rtv.nnight != w.nnight_array ||
           rtv.nday != w.nday_array;
}

// Run an allocation step; a failure is critical.
template <typename F>
void allocate_set(RetrievalWork& w, F&& allocate, const char* routine)
{
    bool failed = false;
    try {
        allocate();
    } catch (const std::bad_alloc&) {
        failed = true;
    } catch (const std::length_error&) {
        failed = true;
    }
    if (failed) release_physical_matrices(w);
    hesk_critical(failed, "Cannot allocate arrays", routine, kModule);
}

void record_sizes(const RetrievalSetup& rtv, RetrievalWork& w, SetOwner owner, std::int32_t nstate)
{
    w.set_owner = owner;
    w.nstate_stored = nstate;
    w.nday_array = rtv.nday;
    w.nnight_array = rtv.nnight;
    w.allocated_matrix = true;
}

void set_identity(Matrix& I, std::int32_t n)
{
    I.fill(0.0);
    for (std::int32_t i = 1; i <= n; ++i) I(i, i) = 1.0;
}

// Check, once per work set, that the pixel's record can serve the stored lists: every
// listed position names one of the pixel's channels, with a map index inside the
// observation table, and H (and B and R where the method reads them) are large enough.
// A list that breaks this would make every pixel read outside its record.
void check_pixel_record(const RetrievalSetup& rtv, const PixelData& pixel, std::int32_t nstate, bool uses_b_and_r,
                        const char* routine)
{
    auto fail = [&](const std::string& what) { hesk_critical(true, what, routine, kModule); };
    if (!pixel.H.allocated() || pixel.H.size(1) < nstate || pixel.H.size(2) < pixel.NChan)
        fail("The pixel's H matrix does not hold " + std::to_string(nstate) + " states x " +
             std::to_string(pixel.NChan) + " channels");
    if (uses_b_and_r) {
        if (!pixel.B.allocated() || pixel.B.size(1) < nstate || pixel.B.size(2) < nstate)
            fail("The pixel's B matrix does not hold " + std::to_string(nstate) + " x " + std::to_string(nstate) +
                 " states");
        if (!pixel.R.allocated() || pixel.R.size(1) < pixel.NChan || pixel.R.size(2) < pixel.NChan)
            fail("The pixel's R matrix does not hold " + std::to_string(pixel.NChan) + " x " +
                 std::to_string(pixel.NChan) + " channels");
    }
    auto check_list = [&](const ChannelList& list, std::int32_t n, const char* which) {
        for (std::int32_t k = 1; k <= n; ++k) {
            const std::int32_t p = list(k);
            if (p < 1 || p > pixel.NChan)
                fail(std::string(which) + " channel list entry " + std::to_string(k) + " is position " +
                     std::to_string(p) + ", outside the " + std::to_string(pixel.NChan) + " channels of the image");
            const std::int32_t map = pixel.Chan(p);
            if (map < 1 || map > 30)
                fail(std::string(which) + " channel list position " + std::to_string(p) + " has map index " +
                     std::to_string(map) + ", outside 1 to 30");
        }
    };
    check_list(rtv.day_list, rtv.nday, "Day");
    check_list(rtv.night_list, rtv.nnight, "Night");
}

// Observation minus background of channel position p, single precision. With the
// regression prior the departures are re-based on the pixel's regression SST (held in
// ST): D = SSTb - ST moves every channel by D times its SST tangent linear; a position
// past the pixel's channels then has none.
HESK_ARRAY_INLINE float departure(const RetrievalSetup& rtv, const PixelData& pixel, std::int32_t p)
{
    if (!rtv.physical_use_regression_sst) return static_cast<float>(pixel.ObsMinusBkg(p));
    if (p > pixel.NChan) return 0.0f;
    const float D = pixel.SSTb - pixel.ST;
    return static_cast<float>(static_cast<double>(D) * pixel.H(1, p) + pixel.ObsMinusBkg(p));
}

// Every listed channel must be observed at 200 or more; a reflectance, a missing
// value or not-a-number fails.
HESK_ARRAY_INLINE bool listed_channels_valid(const PixelData& pixel, const ChannelList& list, std::int32_t n)
{
    for (std::int32_t k = 1; k <= n; ++k)
        if (!(pixel.Obs(pixel.Chan(list(k))) >= 200.0f)) return false;
    return true;
}

// A matrix of the step could not be inverted: no SST for this pixel.
void reject_singular(PixelData& pixel)
{
    pixel.ST = kMissingST;
    pixel.Flags |= 4;
}

// The normal matrix of NRO or MTLS is singular.
void mark_singular_normal(PixelData& pixel)
{
    pixel.ST = kMissingST;
    pixel.Retrieval_Diag(2) = static_cast<double>(kMissingST);
    pixel.Retrieval_Diag(3) = static_cast<double>(kMissingST);
    pixel.Retrieval_Diag(1) = static_cast<double>(1.0e30f);
}

// Whether a physical retrieval runs for the pixel: a pixel without land/sea
// information gets the missing SST; only two states are retrieved.
HESK_ARRAY_INLINE bool retrievable(PixelData& pixel, std::int32_t nstate, const char* routine)
{
    if (pixel.SurfaceType == 127) {
        pixel.ST = kMissingST;
        return false;
    }
    if (nstate != 2) [[unlikely]]
        hesk_critical(true, "Currently only supports 2 state variables", routine, kModule);
    return true;
}

// The regularised least-squares step of NRO and MTLS, h (channels x states) holding
// the tangent linear of channel k to state i at (k, i): the normal matrix
// N = h^T h + reg I, its inverse in invmat, the gain G = h N^-1 (channels x states)
// and the increment zret = G^T y, which gives the pixel its SST. False, with the pixel
// marked, when N is singular.
bool regularised_step(RetrievalWork& w, PixelData& pixel, CView h, float reg, const Matrix& I, Matrix& N, Matrix& G,
                      const Vector& y)
{
    const std::int64_t nchan = h.n1;
    const std::int32_t nstate = static_cast<std::int32_t>(h.n2);
    multiply_into(transposed(h), h, lead(N, nstate, nstate));
    for (std::int32_t j = 1; j <= nstate; ++j)
        for (std::int32_t i = 1; i <= nstate; ++i) N(i, j) = static_cast<double>(reg) * I(i, j) + N(i, j);

    double det = 0.0;
    std::int32_t status = 0;
    HeskMatrixOps::invert(N, nstate, w.invmat, det, status);
    if (status != 0) {
        mark_singular_normal(pixel);
        return false;
    }

    multiply_into(h, lead(w.invmat, nstate, nstate), lead(G, nchan, nstate));
    multiply_into(transposed(lead(G, nchan, nstate)), column(y, nchan), column(w.zret, nstate));

    pixel.Retrieval_Diag(2) = w.zret(1);
    pixel.Retrieval_Diag(3) = w.zret(2);
    pixel.ST = static_cast<float>(static_cast<double>(pixel.SSTb) + w.zret(1));
    return true;
}

// ---- Optimal estimation -------------------------------------------------------------

void setup_oe(const RetrievalSetup& rtv, RetrievalWork& w, const PixelData& pixel, std::int32_t n)
{
    check_pixel_record(rtv, pixel, n, true, kOERoutine);
    release_physical_matrices(w);
    const std::int32_t d = rtv.nday;
    const std::int32_t m = rtv.nnight;
    allocate_set(
        w,
        [&] {
            w.zret.allocate(n);
            w.bmat.allocate(n, n);
            w.bmatinv.allocate(n, n);
            w.binv.allocate(n);
            w.deltaobs_day.allocate(d);
            w.deltaobs_night.allocate(m);
            w.hmat_day.allocate(n, d);
            w.hmat_night.allocate(n, m);
            w.rmat_day.allocate(d, d);
            w.rmat_night.allocate(m, m);
            w.rmatinv_day.allocate(d, d);
            w.rmatinv_night.allocate(m, m);
            w.rinv_day.allocate(d);
            w.rinv_night.allocate(m);
            w.smat_day.allocate(n, n);
            w.smat_night.allocate(n, n);
        },
        kOERoutine);
    record_sizes(rtv, w, rtv.physical_ml ? SetOwner::ML : SetOwner::OE, n);
    w.bmat.fill(0.0);
    // The cache holds no B yet, so the first pixel's B is taken and inverted whatever
    // its values.
    w.bmat_cached = false;
    w.bmat_singular = false;
}

// ---- NRO ------------------------------------------------------------------------------

void setup_nro(const RetrievalSetup& rtv, RetrievalWork& w, const PixelData& pixel, std::int32_t n)
{
    check_pixel_record(rtv, pixel, n, false, kNRORoutine);
    release_physical_matrices(w);
    const std::int32_t d = rtv.nday;
    const std::int32_t m = rtv.nnight;
    allocate_set(
        w,
        [&] {
            w.zret.allocate(n);
            w.deltaobs_day.allocate(d);
            w.deltaobs_night.allocate(m);
            w.hmat_day.allocate(n, d);
            w.hmat_night.allocate(n, m);
            w.smat_day.allocate(n + 1, d);
            w.smat_night.allocate(n + 1, m);
            w.lm_day.allocate(d + 2);
            w.lm_night.allocate(m + 2);
            w.identity_day.allocate(n, n);
            w.identity_night.allocate(n, n);
            w.rmatinv_day.allocate(n, n);
            w.rmatinv_night.allocate(n, n);
            w.invmat.allocate(n, n);
            w.temp_day.allocate(d, n);
            w.temp_night.allocate(m, n);
            w.u_day.allocate(n + 1, d);
            w.u_night.allocate(n + 1, m);
            w.v_day.allocate(d, d);
            w.v_night.allocate(m, m);
        },
        kNRORoutine);
    record_sizes(rtv, w, SetOwner::NRO, n);
    set_identity(w.identity_day, n);
    set_identity(w.identity_night, n);
}

// ---- MTLS -----------------------------------------------------------------------------

// The first two listed positions whose map index is the 3.x um band or the 10.x um
// band and longer: they form the difference and mean rows of the extended system.
void find_pair(const PixelData& pixel, const ChannelList& list, std::int32_t n, std::int32_t& first,
               std::int32_t& second)
{
    first = 0;
    second = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t p = list(k);
        const std::int32_t map = pixel.Chan(p);
        if (map == HeskGlobals::kMapIr03x || map >= HeskGlobals::kMapIr10x) {
            if (first == 0)
                first = p;
            else if (second == 0)
                second = p;
        }
    }
}

void setup_mtls(const RetrievalSetup& rtv, RetrievalWork& w, const PixelData& pixel, std::int32_t s)
{
    check_pixel_record(rtv, pixel, s, false, kMTLSRoutine);
    release_physical_matrices(w);
    const std::int32_t d = rtv.nday + 2;
    const std::int32_t e = rtv.nnight + 2;
    allocate_set(
        w,
        [&] {
            w.zret.allocate(s);
            w.deltaobs_day.allocate(d);
            w.deltaobs_night.allocate(e);
            w.hmat_day.allocate(d, s);
            w.hmat_night.allocate(e, s);
            w.smat_day.allocate(d, s + 1);
            w.smat_night.allocate(e, s + 1);
            w.lm_day.allocate(d);
            w.lm_night.allocate(e);
            w.u_day.allocate(d, s + 1);
            w.u_night.allocate(e, s + 1);
            w.v_day.allocate(d, d);
            w.v_night.allocate(e, e);
            w.identity_day.allocate(s, s);
            w.identity_night.allocate(s, s);
            w.rmatinv_day.allocate(s, s);
            w.rmatinv_night.allocate(s, s);
            w.gain_day.allocate(d, s);
            w.gain_night.allocate(e, s);
            w.invmat.allocate(s, s);
            w.v2.allocate(s, s);
            w.temp2.allocate(s, s);
            w.temp3.allocate(s, s);
            w.rtv3.allocate(s);
            w.mrm.allocate(s, s);
            w.temp4.allocate(s, s);
            w.temp5.allocate(s);
        },
        kMTLSRoutine);
    record_sizes(rtv, w, SetOwner::MTLS, s);
    set_identity(w.identity_day, s);
    set_identity(w.identity_night, s);

    find_pair(pixel, rtv.day_list, rtv.nday, w.day_extra_chan_1, w.day_extra_chan_2);
    const bool day_missing = w.day_extra_chan_1 == 0 || w.day_extra_chan_2 == 0;
    if (day_missing) release_physical_matrices(w);
    hesk_critical(day_missing, "3.9 or 11 mu channel missing from day list (PHYSICAL_MTLS)", kPairRoutine,
                  kModuleOld);
    find_pair(pixel, rtv.night_list, rtv.nnight, w.night_extra_chan_1, w.night_extra_chan_2);
    const bool night_missing = w.night_extra_chan_1 == 0 || w.night_extra_chan_2 == 0;
    if (night_missing) release_physical_matrices(w);
    hesk_critical(night_missing, "3.9 or 11 mu channel missing from night list (PHYSICAL_MTLS)", kPairRoutine,
                  kModuleOld);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Optimal estimation and maximum likelihood.

namespace {

// The products of the optimal-estimation step on contiguous column-major blocks. The
// orders n (states) and c (channels) come either as run-time values or as
// compile-time constants (OeOrder<K>): the 2-state, 2- and 3-channel steps of the
// pixel chain then run fully unrolled, while every other size takes the same body
// with loops. Each element is summed from zero over the inner index in increasing
// order, as multiply_into forms it, so both give the same bits.
template <std::int32_t K>
using OeOrder = std::integral_constant<std::int32_t, K>;

// Room for a block of orders N x C: exact for compile-time orders, the work limit else.
template <typename N, typename C>
constexpr std::int32_t oe_room()
{
    if constexpr (std::is_integral_v<N> || std::is_integral_v<C>)
        return kMaxWork * kMaxWork;
    else
        return N::value * C::value;
}

// Room for a local block of orders N x C: exact for compile-time orders, one element
// (unused) else, where the work record's arrays serve instead.
template <typename N, typename C>
constexpr std::int32_t oe_local()
{
    if constexpr (std::is_integral_v<N> || std::is_integral_v<C>)
        return 1;
    else
        return N::value * C::value;
}

// Call f with the orders as compile-time constants where the pixel chain has them.
template <typename F>
decltype(auto) with_oe_orders(std::int32_t n, std::int32_t c, F&& f)
{
    if (n == 2 && c == 2) return f(OeOrder<2>{}, OeOrder<2>{});
    if (n == 2 && c == 3) return f(OeOrder<2>{}, OeOrder<3>{});
    return f(n, c);
}

void check_oe_sizes(std::int32_t nstate, std::int32_t nchan)
{
    if (nchan > kMaxWork || nstate > kMaxWork) [[unlikely]] {
        hesk_critical(nchan > kMaxWork, "More than 30 channels in the S matrix", "Calc_S_Matrix_OE", kModule);
        hesk_critical(true, "More than 30 states in the S matrix", "Calc_S_Matrix_OE", kModule);
    }
}

// T = H Rinv (n x c) for H (n x c, leading dimension ldh) and Rinv (c x c, ldr).
template <typename N, typename C>
HESK_ARRAY_INLINE void oe_h_rinv(N n, C c, const double* H, std::int64_t ldh, const double* Rinv, std::int64_t ldr,
                                 double* T)
{
    for (std::int32_t j = 0; j < c; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::int32_t k = 0; k < c; ++k) sum += H[i + k * ldh] * Rinv[k + j * ldr];
            T[i + j * n] = sum;
        }
}

// S = T H^T (n x n, leading dimension lds). S is symmetric: its upper triangle is
// summed and stands for the lower one too.
template <typename N, typename C>
HESK_ARRAY_INLINE void oe_s_from_t(N n, C c, const double* T, const double* H, std::int64_t ldh, double* S,
                                   std::int64_t lds)
{
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i <= j; ++i) {
            double sum = 0.0;
            for (std::int32_t k = 0; k < c; ++k) sum += T[i + k * n] * H[j + k * ldh];
            S[i + j * lds] = sum;
            S[j + i * lds] = sum;
        }
}

// The step after the inverse of S: gain G = Sinv T, increment dx = G deltaobs added to
// zret, residual r = H^T dx - deltaobs, and the cost from the diagonals of B and R.
template <typename N, typename C>
HESK_ARRAY_INLINE double oe_update(N n, C c, const double* H, std::int64_t ldh, const double* T, const double* Sinv,
                                   const double* binv, const double* rinv, const double* deltaobs, double* zret)
{
    double G[oe_room<N, C>()];
    double dx[oe_room<N, N>()];
    for (std::int32_t j = 0; j < c; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::int32_t k = 0; k < n; ++k) sum += Sinv[i + k * n] * T[k + j * n];
            G[i + j * n] = sum;
        }
    for (std::int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::int32_t k = 0; k < c; ++k) sum += G[i + k * n] * deltaobs[k];
        dx[i] = sum;
    }
    for (std::int32_t i = 0; i < n; ++i) zret[i] = zret[i] + dx[i];

    double cost = 0.0;
    for (std::int32_t i = 0; i < n; ++i) cost += binv[i] * dx[i] * dx[i];
    for (std::int32_t k = 0; k < c; ++k) {
        double sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i) sum += H[i + k * ldh] * dx[i];
        const double rk = sum - deltaobs[k];
        cost += rinv[k] * rk * rk;
    }
    return cost;
}

// T = H Rinv and S = T H^T, H (n x c) and Rinv (c x c) with leading dimensions ldh and
// ldr, S with lds.
void oe_t_and_s(std::int32_t n, std::int32_t c, const double* H, std::int64_t ldh, const double* Rinv,
                std::int64_t ldr, double* T, double* S, std::int64_t lds)
{
    with_oe_orders(n, c, [&](auto nn, auto cc) {
        oe_h_rinv(nn, cc, H, ldh, Rinv, ldr, T);
        oe_s_from_t(nn, cc, T, H, ldh, S, lds);
    });
}

// Inverse Y and determinant d of the contiguous matrix A of order k. A compile-time
// order of 2 or 3 calls its closed form directly, which is what invert chooses for it.
template <typename K>
HESK_ARRAY_INLINE void oe_invert(K k, const double* A, double* Y, double& d, std::int32_t& status)
{
    if constexpr (std::is_integral_v<K>) {
        HeskMatrixOps::invert(A, k, Y, d, status);
    } else if constexpr (K::value == 2 || K::value == 3) {
        d = 0.0;
        status = 0;
        if constexpr (K::value == 2)
            HeskMatrixOps::invert2x2(CView(A, 2, 2), View(Y, 2, 2), d, status);
        else
            HeskMatrixOps::invert3x3(CView(A, 3, 3), View(Y, 3, 3), d, status);
    } else {
        HeskMatrixOps::invert(A, K::value, Y, d, status);
    }
}

// The step from S (contiguous n x n) and T = H Rinv: the inverse of S, then the gain,
// the increment added to zret and the cost. status 1 (and cost 0) for a singular S.
template <typename N, typename C>
HESK_ARRAY_INLINE double oe_solve(N n, C c, const double* H, std::int64_t ldh, const double* T, const double* S,
                                  const double* binv, const double* rinv, const double* deltaobs, double* zret,
                                  std::int32_t& status)
{
    double Sinv[oe_room<N, N>()];
    double det = 0.0;
    oe_invert(n, S, Sinv, det, status);
    if (status != 0) return 0.0;
    return oe_update(n, c, H, ldh, T, Sinv, binv, rinv, deltaobs, zret);
}

double oe_step(std::int32_t n, std::int32_t c, const double* H, std::int64_t ldh, const double* T, const double* S,
               const double* binv, const double* rinv, const double* deltaobs, double* zret, std::int32_t& status)
{
    return with_oe_orders(n, c, [&](auto nn, auto cc) {
        return oe_solve(nn, cc, H, ldh, T, S, binv, rinv, deltaobs, zret, status);
    });
}

// The listed channels' columns of H (n x c, ldh) and their block of R (c x c, ldr)
// into the contiguous h and r; pos holds the listed positions from 0. At the fixed
// orders the copies are written out without a loop, each element as the loop takes it.
template <typename N, typename C>
HESK_ARRAY_INLINE void oe_gather_column(N n, C c, std::int32_t k, const std::int32_t* pos, const double* ph,
                                        std::int64_t ldh, const double* pr, std::int64_t ldr, double* h, double* r)
{
    const std::int32_t pk = pos[k];
    for (std::int32_t i = 0; i < n; ++i) h[i + k * n] = ph[i + pk * ldh];
    for (std::int32_t j = 0; j < c; ++j) r[j + k * c] = pr[pos[j] + pk * ldr];
}

template <typename N, typename C>
HESK_ARRAY_INLINE void oe_gather(N n, C c, const std::int32_t* pos, const double* ph, std::int64_t ldh,
                                 const double* pr, std::int64_t ldr, double* h, double* r)
{
    if constexpr (std::is_integral_v<C>) {
        for (std::int32_t k = 0; k < c; ++k) oe_gather_column(n, c, k, pos, ph, ldh, pr, ldr, h, r);
    } else {
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            (oe_gather_column(n, c, static_cast<std::int32_t>(K), pos, ph, ldh, pr, ldr, h, r), ...);
        }(std::make_index_sequence<C::value>{});
    }
}

// One pixel's optimal estimation from the prior zb with n states and the c
// channels of list L: the cached inverse of B renewed when the pixel's B differs, the
// checks that reject the pixel, then the listed channels' departures (single precision,
// as the departures are kept), H columns and R gathered into the day or night set, S,
// the step and the pixel's results.
template <typename N, typename C>
void oe_pixel(N n, C c, const RetrievalSetup& rtv, RetrievalWork& w, PixelData& pixel, bool day, const ChannelList& L,
              const double* zb)
{
    // The inverse of B is kept for as long as the pixels bring the same B.
    const double* const pb = &pixel.B(1, 1);
    const std::int64_t ldb = pixel.B.size(1);
    double* const cb = w.bmat.data();
    bool same = w.bmat_cached;
    for (std::int32_t j = 0; j < n && same; ++j)
        for (std::int32_t i = 0; i < n; ++i)
            if (pb[i + j * ldb] != cb[i + j * n]) {
                same = false;
                break;
            }
    if (!same) {
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) cb[i + j * n] = pb[i + j * ldb];
        double* const binv = w.binv.data();
        for (std::int32_t i = 0; i < n; ++i) binv[i] = 1.0 / cb[i + i * n];
        w.bmat_cached = true;
        w.bmat_singular = false;
        if (!rtv.physical_ml) {
            double det = 0.0;
            std::int32_t status = 0;
            oe_invert(n, cb, w.bmatinv.data(), det, status);
            w.bmat_singular = status != 0;
        }
    }

    if (!listed_channels_valid(pixel, L, c)) {
        reject(pixel);
        return;
    }
    // Without the inverse of B the prior cannot be weighted.
    if (!rtv.physical_ml && w.bmat_singular) {
        reject_singular(pixel);
        return;
    }
    if constexpr (std::is_integral_v<C>) check_oe_sizes(n, c);

    // At the fixed orders of the pixel chain the day or night set is held in locals: no
    // caller reads the work record's copies, and locals cannot alias the pixel's arrays,
    // so their values stay in registers between the steps. Other orders use the record.
    double lobs[oe_local<C, OeOrder<1>>()], lh[oe_local<N, C>()], lr[oe_local<C, C>()];
    double lrmi[oe_local<C, C>()], ls[oe_local<N, N>()], lri[oe_local<C, OeOrder<1>>()];
    constexpr bool fixed = !std::is_integral_v<N> && !std::is_integral_v<C>;
    double* const d_obs = fixed ? lobs : (day ? w.deltaobs_day : w.deltaobs_night).data();
    double* const h = fixed ? lh : (day ? w.hmat_day : w.hmat_night).data();
    double* const r = fixed ? lr : (day ? w.rmat_day : w.rmat_night).data();
    double* const rmi = fixed ? lrmi : (day ? w.rmatinv_day : w.rmatinv_night).data();
    double* const s = fixed ? ls : (day ? w.smat_day : w.smat_night).data();
    double* const ri = fixed ? lri : (day ? w.rinv_day : w.rinv_night).data();
    const double* const ph = &pixel.H(1, 1);
    const std::int64_t ldh = pixel.H.size(1);
    const double* const pr = &pixel.R(1, 1);
    const std::int64_t ldr = pixel.R.size(1);
    std::int32_t pos[kMaxWork];  // listed positions, from 0
    for (std::int32_t k = 0; k < c; ++k) pos[k] = L(k + 1) - 1;
    // The choice of the departures' form is made once for the list, so that each loop
    // below is free of branches (and runs unrolled at the fixed orders).
    if (rtv.physical_use_regression_sst) {
        for (std::int32_t k = 0; k < c; ++k) d_obs[k] = static_cast<double>(departure(rtv, pixel, pos[k] + 1));
    } else {
        const double* const omb = &pixel.ObsMinusBkg(1);
        for (std::int32_t k = 0; k < c; ++k) d_obs[k] = static_cast<double>(static_cast<float>(omb[pos[k]]));
    }
    oe_gather(n, c, pos, ph, ldh, pr, ldr, h, r);

    double det = 0.0;
    std::int32_t status = 0;
    oe_invert(c, r, rmi, det, status);
    if (status != 0) {
        reject_singular(pixel);
        return;
    }

    for (std::int32_t k = 0; k < c; ++k) ri[k] = 1.0 / r[k + k * c];

    // S = H Rinv H^T (plus the inverse of B), with T = H Rinv formed once for both S
    // and the gain of the step.
    double T[oe_room<N, C>()];
    oe_h_rinv(n, c, h, n, rmi, c, T);
    oe_s_from_t(n, c, T, h, n, s, n);
    if (!rtv.physical_ml) {
        const double* const bi = w.bmatinv.data();
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) s[i + j * n] = s[i + j * n] + bi[i + j * n];
    }

    double lzret[oe_local<N, OeOrder<1>>()];
    double* const zret = fixed ? lzret : w.zret.data();
    for (std::int32_t i = 0; i < n; ++i) zret[i] = zb[i];
    const double cost = oe_solve(n, c, h, n, T, s, w.binv.data(), ri, d_obs, zret, status);
    if (status != 0) {
        reject_singular(pixel);
        return;
    }
    pixel.Retrieval_Diag(1) = cost;
    pixel.Retrieval_Diag(2) = zret[0];
    pixel.Retrieval_Diag(3) = zret[1];
    pixel.ST = static_cast<float>(zret[0]);
}

}  // namespace

void calc_s_matrix_oe(const Matrix& H, const Matrix& Rinv, Matrix& S, std::int32_t nstate, std::int32_t nchan)
{
    check_oe_sizes(nstate, nchan);
    // T = H Rinv, then S = T H^T.
    double T[kMaxWork * kMaxWork];
    oe_t_and_s(nstate, nchan, H.data(), H.size(1), Rinv.data(), Rinv.size(1), T, S.data(), S.size(1));
}

double map_retrieval_fast(const Matrix& H, const Matrix& Rinv, const Vector& binv, const Vector& rinv,
                          const Matrix& S, const Vector& deltaobs, Vector& zret, std::int32_t nchan,
                          std::int32_t nstate, std::int32_t& status)
{
    if (nchan > kMaxWork || nstate > kMaxWork) [[unlikely]]
        hesk_critical(true, "More than 30 channels or states in the retrieval step", "MAP_Retrieval_Fast", kModule);
    // T = H Rinv, then the inverse of S, the gain, the increment and the cost.
    double T[kMaxWork * kMaxWork];
    with_oe_orders(nstate, nchan,
                   [&](auto n, auto c) { oe_h_rinv(n, c, H.data(), H.size(1), Rinv.data(), Rinv.size(1), T); });
    return oe_step(nstate, nchan, H.data(), H.size(1), T, S.data(), binv.data(), rinv.data(), deltaobs.data(),
                   zret.data(), status);
}

// The pixel's prior is the regression SST or the background SST, and the background
// TCWV (retrievable lets only two states through).
void st_physical_oe(Retrieval& rs, PixelData& pixel, std::int32_t nstate, OePass& pass)
{
    const RetrievalSetup& rtv = rs.rtv;
    RetrievalWork& w = rs.work;
    if (!retrievable(pixel, nstate, kOERoutine)) return;
    if (!pass.checked) [[unlikely]] {
        if (needs_setup(rtv, w, rtv.physical_ml ? SetOwner::ML : SetOwner::OE, nstate))
            setup_oe(rtv, w, pixel, nstate);
        pass.checked = true;
    }
    const double zb[2] = {static_cast<double>(rtv.physical_use_regression_sst ? pixel.ST : pixel.SSTb),
                          static_cast<double>(pixel.TCWVb)};
    const bool day = pixel.SolZA < 90.0f;
    const ChannelList& L = day ? rtv.day_list : rtv.night_list;
    const std::int32_t c = day ? rtv.nday : rtv.nnight;
    with_oe_orders(nstate, c, [&](auto nn, auto cc) { oe_pixel(nn, cc, rtv, w, pixel, day, L, zb); });
}

// A pixel on its own is a pass of one pixel.
void st_physical_oe(Retrieval& rs, PixelData& pixel, std::int32_t nstate)
{
    OePass pass;
    st_physical_oe(rs, pixel, nstate, pass);
}

// ---------------------------------------------------------------------------------
// NRO.

void st_physical_nro(Retrieval& rs, PixelData& pixel, std::int32_t nstate)
{
    const RetrievalSetup& rtv = rs.rtv;
    RetrievalWork& w = rs.work;
    if (!retrievable(pixel, nstate, kNRORoutine)) return;
    if (needs_setup(rtv, w, SetOwner::NRO, nstate)) setup_nro(rtv, w, pixel, nstate);
    const std::int32_t n = nstate;

    const bool day = pixel.SolZA < 90.0f;
    const ChannelList& L = day ? rtv.day_list : rtv.night_list;
    const std::int32_t c = day ? rtv.nday : rtv.nnight;
    if (!listed_channels_valid(pixel, L, c)) {
        reject(pixel);
        return;
    }

    // The day or the night set of the work record.
    Vector& dobs = day ? w.deltaobs_day : w.deltaobs_night;
    Matrix& hm = day ? w.hmat_day : w.hmat_night;
    for (std::int32_t k = 1; k <= c; ++k) {
        const std::int32_t pk = L(k);
        dobs(k) = static_cast<double>(departure(rtv, pixel, pk));
        for (std::int32_t i = 1; i <= n; ++i) hm(i, k) = pixel.H(i, pk);
    }
    Matrix& A = day ? w.smat_day : w.smat_night;
    Matrix& normal = day ? w.rmatinv_day : w.rmatinv_night;
    Vector& lm = day ? w.lm_day : w.lm_night;
    Matrix& u = day ? w.u_day : w.u_night;
    Matrix& v = day ? w.v_day : w.v_night;
    const Matrix& identity = day ? w.identity_day : w.identity_night;
    Matrix& temp = day ? w.temp_day : w.temp_night;

    if (c <= n) [[unlikely]]
        hesk_critical(true, "Number of measurement channels <= number of retrieved states", kNRORoutine,
                      kModuleShort);

    // The tangent linears with the departures as a last row.
    for (std::int32_t k = 1; k <= c; ++k) {
        for (std::int32_t i = 1; i <= n; ++i) A(i, k) = hm(i, k);
        A(n + 1, k) = dobs(k);
    }
    const std::int32_t svd_status = HeskMatrixOps::svdsingle(
        HeskMatrixOps::CView(A), HeskMatrixOps::VecView(lm), 0, HeskMatrixOps::View(u), 0, HeskMatrixOps::View(v));
    if (svd_status != 0) [[unlikely]]
        hesk_critical(true, "Error in calculating SVD", kNRORoutine, kModuleOld);

    // Regularisation by the square of the (n+1)-th singular value as delivered; temp
    // holds H^T invmat, and the increment is (H H^T + sigma^2 I)^-1 H dy. hm is states
    // x channels: its transpose holds channel k's tangent linears in row k.
    const float sigma2 = static_cast<float>(lm(n + 1) * lm(n + 1));
    regularised_step(w, pixel, transposed(lead(hm, n, c)), sigma2, identity, normal, temp, dobs);
}

// ---------------------------------------------------------------------------------
// MTLS.

void st_physical_mtls(Retrieval& rs, PixelData& pixel, std::int32_t nstate)
{
    const RetrievalSetup& rtv = rs.rtv;
    RetrievalWork& w = rs.work;
    if (!retrievable(pixel, nstate, kMTLSRoutine)) return;
    if (needs_setup(rtv, w, SetOwner::MTLS, nstate)) setup_mtls(rtv, w, pixel, nstate);
    const std::int32_t s = nstate;

    // Night from 90 degrees on; a solar zenith that is not a number counts as day.
    const bool night = pixel.SolZA >= 90.0f;
    const ChannelList& L = night ? rtv.night_list : rtv.day_list;
    const std::int32_t k = night ? rtv.nnight : rtv.nday;
    const std::int32_t a = night ? w.night_extra_chan_1 : w.day_extra_chan_1;
    const std::int32_t b = night ? w.night_extra_chan_2 : w.day_extra_chan_2;
    if (!listed_channels_valid(pixel, L, k)) {
        reject(pixel);
        return;
    }

    // Extended system: the listed channels, then the difference and the mean of the pair.
    const std::int32_t m = k + 2;
    Vector& y = night ? w.deltaobs_night : w.deltaobs_day;
    Matrix& K = night ? w.hmat_night : w.hmat_day;
    for (std::int32_t j = 1; j <= k; ++j) {
        const std::int32_t pj = L(j);
        y(j) = static_cast<double>(departure(rtv, pixel, pj));
        for (std::int32_t i = 1; i <= s; ++i) K(j, i) = pixel.H(i, pj);
    }
    const float ta = departure(rtv, pixel, a), tb = departure(rtv, pixel, b);
    y(k + 1) = static_cast<double>(ta - tb);
    y(k + 2) = static_cast<double>((ta + tb) * 0.5f);
    for (std::int32_t i = 1; i <= s; ++i) {
        K(k + 1, i) = pixel.H(i, a) - pixel.H(i, b);
        K(k + 2, i) = (pixel.H(i, a) + pixel.H(i, b)) * 0.5;
    }

    Matrix& Ky = night ? w.smat_night : w.smat_day;
    Matrix& normal = night ? w.rmatinv_night : w.rmatinv_day;
    Vector& sigma = night ? w.lm_night : w.lm_day;
    Matrix& u = night ? w.u_night : w.u_day;
    Matrix& V = night ? w.v_night : w.v_day;
    const Matrix& I = night ? w.identity_night : w.identity_day;
    Matrix& G = night ? w.gain_night : w.gain_day;

    // [K y] and its singular values, with the right singular vectors.
    for (std::int32_t r = 1; r <= m; ++r) {
        for (std::int32_t i = 1; i <= s; ++i) Ky(r, i) = K(r, i);
        Ky(r, s + 1) = y(r);
    }
    const std::int32_t svd_status = HeskMatrixOps::svdsingle(
        HeskMatrixOps::CView(Ky), HeskMatrixOps::VecView(sigma), 0, HeskMatrixOps::View(u), 1, HeskMatrixOps::View(V));
    if (svd_status != 0) [[unlikely]]
        hesk_critical(true, "Error in calculating SVD", kMTLSRoutine, kModuleOld);

    // Descending order, the columns of V following their values; equal values stay.
    const std::int64_t vrows = V.size(1);
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (std::int32_t i = 1; i <= s; ++i)
            if (sigma(i) < sigma(i + 1)) {
                std::swap(sigma(i), sigma(i + 1));
                for (std::int64_t r = 1; r <= vrows; ++r) std::swap(V(r, i), V(r, i + 1));
                exchanged = true;
            }
    }

    const double ratio = sigma(2) / static_cast<double>(k * nstate);
    const float lambda = static_cast<float>(ratio * ratio);

    // Normal matrix A = K^T K + lambda I, gain G = K A^-1 and increment x = G^T y.
    if (!regularised_step(w, pixel, lead(K, m, s), lambda, I, normal, G, y)) return;

    // Quality: r = W W^T x, W the leading s x s block of the ordered V, and
    // q = (I - K^T G)^T x; quality = |r| + 2 |q|.
    for (std::int32_t j = 1; j <= s; ++j)
        for (std::int32_t i = 1; i <= s; ++i) {
            w.v2(i, j) = V(j, i);
            w.temp2(j, i) = V(j, i);
        }
    multiply_into(lead(w.temp2, s, s), lead(w.v2, s, s), lead(w.temp3, s, s));
    multiply_into(transposed(lead(w.temp3, s, s)), column(w.zret, s), column(w.rtv3, s));
    multiply_into(transposed(lead(K, m, s)), lead(G, m, s), lead(w.mrm, s, s));
    for (std::int32_t j = 1; j <= s; ++j)
        for (std::int32_t i = 1; i <= s; ++i) w.temp4(i, j) = I(i, j) - w.mrm(i, j);
    multiply_into(transposed(lead(w.temp4, s, s)), column(w.zret, s), column(w.temp5, s));
    double rr = 0.0, qq = 0.0;
    for (std::int32_t j = 1; j <= s; ++j) {
        rr += w.rtv3(j) * w.rtv3(j);
        qq += w.temp5(j) * w.temp5(j);
    }
    pixel.Retrieval_Diag(1) = std::sqrt(rr) + 2.0 * std::sqrt(qq);
}

// ---------------------------------------------------------------------------------
// Release.

std::int32_t release_physical_matrices(RetrievalWork& w)
{
    release(w.zret);
    release(w.bmat);
    release(w.bmatinv);
    release(w.binv);
    release(w.deltaobs_day);
    release(w.deltaobs_night);
    release(w.hmat_day);
    release(w.hmat_night);
    release(w.rmat_day);
    release(w.rmat_night);
    release(w.rmatinv_day);
    release(w.rmatinv_night);
    release(w.rinv_day);
    release(w.rinv_night);
    release(w.smat_day);
    release(w.smat_night);
    release(w.lm_day);
    release(w.lm_night);
    release(w.u_day);
    release(w.u_night);
    release(w.v_day);
    release(w.v_night);
    release(w.identity_day);
    release(w.identity_night);
    release(w.invmat);
    release(w.temp_day);
    release(w.temp_night);
    release(w.gain_day);
    release(w.gain_night);
    release(w.v2);
    release(w.temp2);
    release(w.temp3);
    release(w.mrm);
    release(w.temp4);
    release(w.rtv3);
    release(w.temp5);
    w.nstate_stored = 0;
    w.nday_array = 0;
    w.nnight_array = 0;
    w.set_owner = SetOwner::None;
    w.bmat_cached = false;
    w.bmat_singular = false;
    w.day_extra_chan_1 = w.day_extra_chan_2 = 0;
    w.night_extra_chan_1 = w.night_extra_chan_2 = 0;
    w.allocated_matrix = false;
    return 0;
}

std::int32_t clean_up_st(RetrievalWork& work)
{
    if (!work.allocated_matrix) return 0;
    return release_physical_matrices(work);
}

}  // namespace VOND_RetrieveST
