// The per-pixel processing of one image: coarse screening, the scattered-light tests,
// the empirical correction of the visible background values, the 3.x um solar
// correction and the loop over every pixel of the job's segment that builds each
// pixel's record, its clear-sky probability and retrieved temperature and stores them
// in the product.
//
// Product flag bits: 1 land, 2 land/sea mask class 2, 4 unusable (too cold, too
// oblique, or a day-time 3.x um value not above 200 K), 8 sun glint at 3.x um, 32 day,
// 64 night, 96 twilight, 128 no usable data (navigation failed, no mask value, no
// valid 11 um value, scattered light). A pixel rejected with 128 or at the 3.x um test
// carries -1.0E30 in PClr and PClrSpec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_RTM/HeskRunRTM.hpp"
#include "VOND/VOND_PixelLoaders.hpp"
#include "VOND/VOND_Product.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "VOND/VOND_RetrieveST.hpp"

namespace VOND_ProcessImagery {

using HeskGlobals::AuxData;
using HeskGlobals::ImageData;
using HeskGlobals::RtmData;
using HeskGlobals::SatelliteInfo;
using HeskPixel::PixelData;
using VOND_Product::ProductData;
using VOND_RadianceBiasCorrect::RadianceBiasState;

// Missing product value of a rejected pixel's probabilities.
inline constexpr float kMissing = -1.0e30f;

// What the pixel loop keeps for the run, owned by the run's main routine: the segment
// size of the six 3.x um correction arrays last created in ImageData and whether the
// progress line of that set was written, and the work of the per-pixel steps (the last
// B and its reduction, the clear textural density's model, the table interpolation of
// the solar terms).
struct ProcessImageryState {
    std::int32_t atmos_corr_nelem = 0;
    std::int32_t atmos_corr_nline = 0;
    std::int32_t print_calc03x = 0;
    VOND_PixelLoaders::BMatrixWork b_matrix;
    HeskPDFLoaders::ClearTextPdfWork clear_text_pdf;
    HeskInterpolators::LinearInterpWork interp;
};

// ---- Screening ---------------------------------------------------------------------------

// Reject a pixel that cannot be processed, writing its verdict into the product at
// (e, l): failed navigation, no mask value or no valid 11 um value (flag 128 and the
// missing probabilities); not sea while the job processes sea only (flag 1); an 11 um
// value colder than 260 K over sea or 200 K elsewhere, or a satellite zenith above 65
// degrees (flag 4). True when the pixel is rejected.
bool coarsescreen(std::int32_t e, std::int32_t l, const ImageData& image, ProductData& prd);

// What coarsescreen reads and writes at the pixels of one line l, found once for the
// line (the image's position, satellite zenith and mask arrays and the product's flags
// and probabilities must cover it): element e - 1 of a row is the value at (e, l). The
// row of the 11 um values is null when the image has no such channel.
struct ScreenRows {
    const float* lat = nullptr;
    const float* lon = nullptr;
    const float* satza = nullptr;
    const float* solza = nullptr;  // read by the first pass for a pixel that passed
    const std::int8_t* mask = nullptr;
    const float* t11 = nullptr;
    std::int16_t* flags = nullptr;
    float* pclr = nullptr;
    float* pclr_spec = nullptr;
};
ScreenRows screen_rows(const ImageData& image, ProductData& prd, std::int32_t l);

// coarsescreen of the pixel at element e of the rows' line: the same verdict and
// product values. sea_only is the image's Sea_Only.
bool coarsescreen(const ScreenRows& rows, std::int32_t e, bool sea_only);

// Whether stray sunlight can contaminate the image: the second MTSAT between 12 and 15
// hours with at least 1,000,000 pixels beyond 95 degrees solar zenith, at most 65
// degrees satellite zenith and a 0.6 um reflectance above 0.0025.
bool check_scattered_light(const ImageData& image, const SatelliteInfo& sat);

// Reject with flag 128 a pixel of such an image beyond 90 degrees solar zenith with a
// 0.6 um reflectance above 0.0025. True when the pixel is rejected.
bool check_scattered_light_elem(std::int32_t e, std::int32_t l, const ImageData& image, const SatelliteInfo& sat,
                                ProductData& prd);

// Fixed empirical offsets of the background reflectances of map indices 3, 4 and 5
// (sea and other surfaces apart), and over land their radiative-transfer errors.
void empirical_bt_correction(PixelData& pixel);

// The pixel's H from the radiative-transfer tangent linears at its four corners: for
// every state and channel position that both H and the tangent-linear grid hold, the
// single-precision corner-weighted sum that interpolatefield4 gives, widened to double.
// The rest of H is left as it was, and all of it without a tangent-linear grid.
void tangent_linears(const RtmData& rtm, PixelData& pixel);

// Where the last call found its corners' blocks in a tangent-linear grid: neighbouring
// pixels mostly share their corners. It serves one grid whose shape stays as it is
// while the work is in use (the values may change).
struct CornerColumns {
    const float* grid = nullptr;  // the grid's data when the blocks were found
    std::uint64_t corner[4] = {};  // each corner's column and row, as corner_point gives them
    const float* at[4] = {};
    // Whether the blocks were found for corners the cell step gave, and its count of
    // cells then (see HeskInterpolators::GridCellWork).
    bool by_cell = false;
    std::uint64_t cells = 0;
};
void tangent_linears(const RtmData& rtm, PixelData& pixel, CornerColumns& work);

// The same for a pixel whose corners the last grid step with cell gave: while the cell
// count stays as it was, the blocks are those found before, without a look at the
// corners. The same values.
void tangent_linears(const RtmData& rtm, PixelData& pixel, CornerColumns& work,
                     const HeskInterpolators::GridCellWork& cell);

// A corner's column and row as one 64-bit word: two corners are the same grid point
// exactly when their words are equal, which one comparison tells.
HESK_ARRAY_INLINE std::uint64_t corner_point(const HeskPixel::GridCorner& c)
{
    static_assert(offsetof(HeskPixel::GridCorner, y) == offsetof(HeskPixel::GridCorner, x) + 4);
    std::uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&c) + offsetof(HeskPixel::GridCorner, x), sizeof v);
    return v;
}

// ---- The pixel loop -------------------------------------------------------------------------

// Process every pixel of the segment, line by line: screening, the pixel record and
// its day, twilight or night class, the background state and brightness temperatures,
// their corrections, the error matrices, the densities, prior and classification, the
// retrieval (by the method, see below) and the product. When the radiance-bias
// estimation makes a new bias from this image, a second pass re-applies it to the
// surviving pixels, rebuilt from the product and the image, and re-runs the
// retrieval. Then the bias means are written and the SST field is smoothed.
// The regression (or a physical method with a regression prior) retrieves in the
// first pass; a physical method retrieves in the first pass only without bias
// correction, otherwise in the second. RtmData must have been made by allocate_rtm
// for the forecast grid (or hold done grid points). retrieval is the run's
// retrieval record, set up by init_st_retrieval; its work part fills from the first
// pixel retrieved. bias is the run's radiance-bias state, state what the loop keeps for
// the run, bridge the radiative-transfer bridge's state: the first pass has the
// clear-sky results of each pixel's four forecast grid corners computed (those not done
// yet) before it reads them, and takes the land-surface emissivities of pixels where the
// image has land-cover classes. The first pass counts the biases of the history's
// functions: where one gives biases beyond where it holds (vond_end_bias_fit_count), it
// is dropped and the call returns after that pass, with bias.fit_count.redo set; the
// caller then processes the image again (with state and the background errors as they
// were before the first call).
void process_imagery(const SatelliteInfo& sat, ImageData& image, AuxData& aux, RtmData& rtm, ProductData& prd,
                     VOND_RetrieveST::Retrieval& retrieval, RadianceBiasState& bias, ProcessImageryState& state,
                     HeskRunRTM::RunRTMState& bridge);

// Look-up of the pixel's background SST in the high-resolution grid of AuxData:
// a negative longitude of the pixel is moved to 0..360 first; the source named by the
// grid's description decides whether the value replaces SSTb (the Pathfinder
// climatology only from 271.3 K up, the RTG and OI analyses where the cell holds a
// value: not -1.0E30, not a number). True when it did.
// Another description is critical.
bool highres_sst(const AuxData& aux, PixelData& pixel);

// The source a high-resolution SST grid's description names, told once for an image
// instead of at every pixel; highres_sst with it gives the same result as without.
enum class SstSource { Climatology, Analysis, Other };
SstSource sst_source(const HeskGlobals::SstClimatology& clim);
bool highres_sst(const AuxData& aux, SstSource source, PixelData& pixel);

// ---- 3.x um solar correction ---------------------------------------------------------------

// Day-time 3.x um correction of the pixel at (e, l) of a segment of nelem x nline:
// the sun-glint radiance (and, unless solar_in_model says the radiative-transfer model
// already includes the solar term, the atmospheric scattered radiance) are taken off
// the observed radiance. The glint and scattering terms, their errors and the corrected
// brightness temperature go to the six arrays of ImageData (created and cleared at the
// first call for a segment size, which state keeps); with the full correction the
// pixel's 3.x um Obs and Noise become the corrected value and its error. Flag bit 8
// marks strong glint or a radiance the terms would leave at or below zero. prd is not
// used. Returns 0.
std::int32_t calc03xsolarcorrection(PixelData& pixel, std::int32_t nelem, std::int32_t nline, std::int32_t e,
                                    std::int32_t l, const RtmData& rtm, ImageData& image, const AuxData& aux,
                                    ProductData& prd, bool solar_in_model, ProcessImageryState& state);

}  // namespace VOND_ProcessImagery
