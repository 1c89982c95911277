/*
 * Builds the pixel's background error matrix B and its diagonal observation error matrix R.
 * vond_get_b_matrix starts from the latitude-band B that get_b_matrix loads. Over land it widens
 * the surface-temperature error. With reduce, it copies B into the retrieval's state order through
 * temp_b_matrix, after keeping a float copy of the full B in stored_b_matrix. The four file-scope
 * work fields persist between calls until clean_up_st_all releases them and zeroes their sizes.
 */
#include "VOND/VOND_PixelLoaders_Matrices.hpp"

#include <cmath>
#include <new>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "VOND/VOND_RetrieveST.hpp"

namespace VOND_PixelLoaders {

hesk::Array<float, 2> stored_b_matrix;
std::int32_t nstored_b_matrix = 0;
hesk::Array<float, 2> temp_b_matrix;
std::int32_t ntemp_b_matrix = 0;

namespace {

constexpr std::string_view kRoutine = "VOND_Get_B_Matrix";
constexpr std::string_view kModule = "VOND/VOND_PixelLoaders";

// Create a square work matrix of zeros; a failure is critical.
void allocate_square(hesk::Array<float, 2>& a, std::int32_t n, std::string_view message)
{
    // An existing matrix is released first, so allocate always starts from an empty array.
    if (a.allocated()) a.deallocate();
    bool ok = true;
    try {
        a.allocate(n, n);
    } catch (const std::bad_alloc&) {
        ok = false;
    } catch (const std::length_error&) {
        ok = false;
    }
    // Both allocation failures end as a critical error. Only a matrix that was made is then
    // zero-filled.
    HeskErrorHandler::hesk_critical(!ok, message, kRoutine, kModule);
    a.fill(0.0f);
}

}  // namespace

std::int32_t vond_get_b_matrix(AuxData& aux, PixelData& pixel, bool reduce)
{
    pixel.Cov_Band = -1;
    HeskPixelLoaders::get_b_matrix(aux, pixel);

    const std::int32_t n = aux.Cov.NStates;
    hesk::Array<double, 2>& B = pixel.B;

    // Over land the surface-temperature error grows with terrain height (1 K per 600 m)
    // and with the slant path; the new errors serve the later pixels as well.
    if (pixel.SurfaceType == 0) {
        // Converts SatZA from degrees to radians. At a zenith of 60 degrees mu is 0.5, so the
        // slant path doubles the error.
        const float mu = std::cos(pixel.SatZA * 0.017453292f);
        const float inv_mu = 1.0f / mu;
        // 1/600 K per metre: an orography of 1200 m adds 2 K.
        const float h_term = pixel.Orography * 0.0016666667f;
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t id = aux.Cov.State_ID(i);
            if (id == 7) {
                const double sigma = std::sqrt(B(i, i));
                // Example: sigma 1 K, 1200 m, SatZA 60 gives (1.5 + 2) * 2 = 7 K, so the variance
                // becomes 49.
                const float s = static_cast<float>((1.5 * sigma + h_term) * inv_mu);
                B(i, i) = static_cast<double>(s * s);
                aux.Model.SST_Bkg_Error = s;
            } else if (id == 10) {
                // Passing through float only rounds the variance. The standard deviation itself
                // becomes the model's background error.
                const float s = static_cast<float>(std::sqrt(B(i, i)));
                B(i, i) = static_cast<double>(s * s);
                aux.Model.TCWV_Bkg_Error = s;
            }
        }
    }
    if (!reduce) return 0;

    // The matrix is reallocated only when the state count changes, and a new matrix starts as
    // zeros.
    if (n != nstored_b_matrix) {
        allocate_square(stored_b_matrix, n, "Cannot allocate Stored_B_Matrix");
        nstored_b_matrix = n;
    }
    bool same = true;
    for (std::int32_t j = 1; j <= n && same; ++j)
        for (std::int32_t i = 1; i <= n; ++i)
            if (static_cast<double>(stored_b_matrix(i, j)) != B(i, j)) {
                same = false;
                break;
            }
    if (same && ntemp_b_matrix == 0) return 0;
    for (std::int32_t j = 1; j <= n; ++j)
        for (std::int32_t i = 1; i <= n; ++i) stored_b_matrix(i, j) = static_cast<float>(B(i, j));

    const std::int32_t m = VOND_RetrieveST::st_get_number_of_states();
    // The leading m x m block of B and the pixel's state count must both hold the retrieval's
    // states.
    HeskErrorHandler::hesk_critical(m > n || m > pixel.NState,
                                    "Retrieval has more state variables than the background covariance", kRoutine,
                                    kModule);
    if (m != ntemp_b_matrix) {
        allocate_square(temp_b_matrix, m, "Cannot allocate temp_b_matrix");
        ntemp_b_matrix = m;
    }

    // Rows and columns of B in the order of the retrieval's states.
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t id_i = aux.Cov.State_ID(i);
        for (std::int32_t j = 1; j <= n; ++j) {
            const std::int32_t id_j = aux.Cov.State_ID(j);
            // Each retrieval position whose state id matches gets B's element. A covariance state
            // the retrieval lacks is dropped.
            for (std::int32_t r = 1; r <= m; ++r) {
                if (VOND_RetrieveST::st_get_states(r) != id_i) continue;
                for (std::int32_t s = 1; s <= m; ++s)
                    if (VOND_RetrieveST::st_get_states(s) == id_j) temp_b_matrix(s, r) = static_cast<float>(B(j, i));
            }
        }
    }
    // Only the leading m x m block is overwritten; the rest of B keeps the full values.
    for (std::int32_t r = 1; r <= m; ++r)
        for (std::int32_t s = 1; s <= m; ++s) B(s, r) = static_cast<double>(temp_b_matrix(s, r));
    return 0;
}

std::int32_t vond_get_r_matrix(PixelData& pixel)
{
    // The off-diagonal elements stay zero.
    pixel.R.fill(0.0);
    const float mu = std::cos(pixel.SatZA * 0.017453292f);
    const float inv_mu = 1.0f / mu;
    for (std::int32_t k = 1; k <= pixel.NChan; ++k) {
        const std::int32_t c = pixel.Chan(k);
        // Example: RTM_Error 0.2 at SatZA 60 gives 0.4. With Noise 0.1, R is 0.16 + 0.01 = 0.17.
        const float e = inv_mu * pixel.RTM_Error(c);
        const float r = e * e + pixel.Noise(c) * pixel.Noise(c);
        pixel.R(k, k) = static_cast<double>(r);
    }
    return 0;
}

std::int32_t clean_up_st_all()
{
    if (temp_b_matrix.allocated()) temp_b_matrix.deallocate();
    if (stored_b_matrix.allocated()) stored_b_matrix.deallocate();
    // Zero sizes make the next reduction allocate afresh.
    ntemp_b_matrix = 0;
    nstored_b_matrix = 0;
    return VOND_RetrieveST::clean_up_st();
}

}  // namespace VOND_PixelLoaders
