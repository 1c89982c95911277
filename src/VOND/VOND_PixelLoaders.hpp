// Per-pixel steps of this edition that build on the pixel record: the cloudy
// probability densities of the pixel from the look-up tables.
//
// Background and observation error matrices of the pixel, built on the generic B of
// the pixel record: over land the surface-temperature error is widened with terrain
// height and slant path; before a physical retrieval B is reduced to the retrieval's
// state variables in the retrieval's order. R is diagonal: the radiative-transfer
// error grown with the slant path, plus the observation error.
//
// The caller keeps, from pixel to pixel, the last full B (as 32-bit reals) and its
// last reduction in a BMatrixWork; both are created at the first reduction and
// released by clean_up_st_all at the end of the run.
#pragma once

#include <cstdint>

#include "HeskMod_Bayesian/HeskBayesian.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "common/HeskArray.hpp"

namespace VOND_PixelLoaders {

using HeskGlobals::AuxData;
using HeskPixel::PixelData;

// ---- Cloudy probability densities ----------------------------------------------------
// Entry 2 (cloudy) of the pixel's PDF_Spec and PDF_Text. The spectral density is floored
// at 1e-10 and the textural one at 3e-5 (table form) or 1e-10 (netCDF form), so every
// stored density is positive. A pixel without textural channels has no textural test:
// its textural density is the neutral 1.0 in both forms.

// From the cloudy spectral and textural tables of the pixel's class; by day the spectral
// density is multiplied by the analytic cloudy density of each visible reflectance.
// Also writes CldPDFSpec_LUT (table value) and CldPDFSpec_Vis (visible factor, -999.9
// when none is formed). Returns 0.
std::int32_t vond_get_cloudy_pdf_from_lut_old(const AuxData& aux, PixelData& pixel);

// The same through the run's forms of aux's tables (prepare_run_tables of aux).
std::int32_t vond_get_cloudy_pdf_from_lut_old(const AuxData& aux, PixelData& pixel,
                                              const HeskPDFLoaders::RunTables& tables);

// vond_get_cloudy_pdf_from_lut_old through the run's tables, then
// HeskPixelLoaders::get_clear_txt_pdf_from_lut through them and
// VOND_LoadCldPrior::get_cloud_prior with constant_prior: the same values in the pixel,
// stored through vectors (class_vectors of the pixel's arrays as they are now) where
// they are two classes from 1, in one step without the calls and reloads between them.
void densities_and_prior(const AuxData& aux, PixelData& pixel, const HeskPDFLoaders::RunTables& tables,
                         HeskPDFLoaders::ClearTextPdfWork& work, bool constant_prior,
                         const HeskBayesian::ClassVectors& vectors);

// The same from the netCDF tables of AuxData (an unloaded table gives the floor); by day
// the visible factor comes from the visible-reflectance table when it is loaded.
// Returns 0.
std::int32_t get_cloudy_pdf_from_lut_new(const AuxData& aux, PixelData& pixel);

// ---- Error matrices ---------------------------------------------------------

// What the reduction of B keeps between pixels, for the run.
struct BMatrixWork {
    hesk::Array<float, 2> stored_b_matrix;  // last full B, n x n
    std::int32_t nstored_b_matrix = 0;
    hesk::Array<float, 2> temp_b_matrix;    // last reduction, m x m
    std::int32_t ntemp_b_matrix = 0;
};

// The pixel's B from the covariance of its latitude band; over land the surface-
// temperature (id 7) and water-vapour (id 10) variances are recomputed and their
// standard deviations stored in the forecast model's SST_Bkg_Error and TCWV_Bkg_Error,
// which later pixels take as their background errors. With reduce, the leading m x m
// block of B becomes B of the retrieval's m states in the retrieval's order (those of
// rtv); a retrieval with more states than B is critical. work keeps the last full B and
// its reduction. Returns 0.
std::int32_t vond_get_b_matrix(AuxData& aux, PixelData& pixel, bool reduce, const VOND_RetrieveST::RetrievalSetup& rtv,
                               BMatrixWork& work);

// What one pass over the image keeps of the last B it made. A pixel that is not land
// takes B from its band's block alone (and, with a multiplicative water-vapour
// covariance, from its TCWVb): when these and the reduction are the last pixel's, the
// call would make of B, Cov_Band and the work exactly what the last call left in them.
struct BMatrixReuse {
    bool by_tcwv = false;  // B depends on the pixel's TCWVb
    bool valid = false;    // the pixel record and the work hold the last call's B
    bool reduce = false;   // of the last call
    std::int32_t band = 0;
    std::uint32_t tcwv_bits = 0;
};

// The start of a pass: nothing kept yet; whether B depends on TCWVb, from the covariance.
BMatrixReuse b_matrix_reuse(const AuxData& aux);

// vond_get_b_matrix for the pixels of one pass over one pixel record and one work, while
// nothing else writes the record's B, the work, the covariance or the retrieval's
// states. A pixel that is not land, in the last pixel's band, with the last call's
// reduce and (where B depends on it) with its TCWVb, keeps what the last call left; any
// other pixel makes B afresh. Returns 0.
std::int32_t vond_get_b_matrix(AuxData& aux, PixelData& pixel, bool reduce, const VOND_RetrieveST::RetrievalSetup& rtv,
                               BMatrixWork& work, BMatrixReuse& reuse);

// R = diag((RTM_Error / cos SatZA)^2 + Noise^2) over the pixel's channel positions.
// Returns 0.
std::int32_t vond_get_r_matrix(PixelData& pixel);

// The diagonal of R alone, as vond_get_r_matrix writes it, for a record whose other
// elements still hold the zeros an earlier call wrote. Returns 0.
std::int32_t vond_get_r_matrix_diagonal(PixelData& pixel);

// Release the two work matrices of B, then the retrieval's work matrices; returns the
// retrieval's release status.
std::int32_t clean_up_st_all(BMatrixWork& work, VOND_RetrieveST::RetrievalWork& retrieval_work);

}  // namespace VOND_PixelLoaders
