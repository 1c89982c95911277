// Clear-sky spectral probability density and the Bayesian classifier.
//
// The clear-sky spectral density of a pixel is a multivariate Gaussian of its
// observed-minus-background vector dy over the spectral channels, with covariance
// S = H^T B H + R (background errors mapped into brightness temperatures through the
// tangent linears H, plus the observation and radiative-transfer errors R). Bayes'
// theorem then combines the class priors with the spectral and textural densities
// into three posterior sets: total, spectral only and textural only.
//
// Class vectors: entry 1 clear, entry 2 cloudy. All arithmetic is in double precision.
#pragma once

#include <cstdint>
#include <span>

#include "common/HeskArray.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"

namespace HeskBayesian {

using HeskPixel::PixelData;

// Floor of the clear-sky spectral density: underflow and not-a-number become this.
inline constexpr double kMinClearSpecPdf = 1.0e-15;

// Flag bit of a pixel whose probabilities could not be formed (unusable pixel).
inline constexpr std::int32_t kFlagUnusable = 4;

// Clear-sky spectral density of the pixel (0 when it has no spectral channels). When S
// cannot be inverted a warning block naming the pixel goes to the log and -1 comes back;
// otherwise the density is at least 1e-15. status, when given, receives the inversion
// status (0 success, 1 singular). S counts as inverted only when its determinant is
// positive and finite and, where that determinant is below 1e-6 times the product of
// S's diagonal, S^-1 S is within 0.01 of the identity in every element: a singular S
// (a channel listed twice) that the inversion lets through is refused, never turned
// into a huge density.
double clrskypdf_spec(PixelData& pixel, std::int32_t* status = nullptr);

// Density of dy (n values, one per spectral channel of the pixel) with
// S = H^T B H + R over the spectral channels. Writes the leading n x n block of the
// pixel's S and its determinant DetS (whatever the inversion status). Result -1 when
// S is singular or was not really inverted (status 1).
double joint_pdf2(std::span<const double> dy, PixelData& pixel, std::int32_t n, std::int32_t nstate,
                  std::int32_t& status);

// out(i, j) = h_i^T B h_j for i, j = 1..n, h_i the column of H of spectral channel i.
// out is column-major n x n (at least n * n values).
void calc_s_matrix(const PixelData& pixel, std::span<double> out, std::int32_t n, std::int32_t nstate);

// Fill Prob_Spec, Prob_Text and Prob from Prior, PDF_Spec and PDF_Text. A step whose
// products are negative or not finite, or sum to nothing, cannot give probabilities:
// that set becomes clear 0, cloudy 1 and the pixel is flagged unusable (bit 4).
// Returns 0.
std::int32_t bayesianclassifier(PixelData& pixel);

// The class vectors of a pixel record of two classes, every vector from the same lower
// bound: the first of their two values. Found once for a run whose pixel record keeps
// its arrays from pixel to pixel (allocated before the first pixel, released after the
// last); every pointer is null for a record of any other shape.
struct ClassVectors {
    double* prior = nullptr;
    double* pdf_spec = nullptr;
    double* pdf_text = nullptr;
    double* prob = nullptr;
    double* prob_spec = nullptr;
    double* prob_text = nullptr;
    bool from_one = false;  // the vectors' lower bound is 1: element k of each at [k - 1]
};

// The class vectors of pixel as they are now allocated.
ClassVectors class_vectors(PixelData& pixel);

// PDF_Spec(1) = clrskypdf_spec(pixel), then bayesianclassifier(pixel): the same values,
// flags and log, with the clear spectral density handed to the classifier in a register,
// except that the pixel's S and DetS are not written: the pixel chain reads neither (only
// the pixel reset sets S again). vectors are those of class_vectors(pixel) for the
// pixel's arrays as they are now.
void clear_density_and_classes(PixelData& pixel, const ClassVectors& vectors);

// Whole-array form: dy of n values, B (nstate x nstate), H (nstate x n), R (n x n).
// S = H^T B H made exactly symmetric, plus R. S and its determinant are copied to
// s_out and det_out when given (s_out is sized n x n), whatever the status. An S that
// was not really inverted is singular, as in clrskypdf_spec.
double joint_pdf(std::span<const double> dy, const hesk::Array<double, 2>& B, const hesk::Array<double, 2>& H,
                 const hesk::Array<double, 2>& R, hesk::Array<double, 2>* s_out = nullptr,
                 double* det_out = nullptr, std::int32_t* status = nullptr);

// Posterior of the clear class from its prior and the two class densities.
double bayesprob(double prior_clear, double pdf_clear, double pdf_cloudy);

}  // namespace HeskBayesian
