#include "VOND/VOND_ProcessImagery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "common/HeskConstants.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskLogLine.hpp"
#include "HeskMod_Bayesian/HeskBayesian.hpp"
#include "HeskMod_Emissivity/HeskLSEModel.hpp"
#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_Misc/HeskNavigation.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"
#include "HeskMod_SystemTools/HeskImageMemory.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "HeskMod_ProcessImagery/HeskTestPointDump.hpp"
#include "HeskMod_RTM/HeskRunRTM.hpp"
#include "VOND/VOND_LoadCldPrior.hpp"
#include "VOND/VOND_PixelLoaders.hpp"
#include "VOND/VOND_RadianceBiasCorrect.hpp"
#include "VOND/VOND_RetrieveST.hpp"

namespace VOND_ProcessImagery {

namespace {

constexpr char kModule[] = "VOND/VOND_ProcessImagery";
using hesk::kDegToRad;
using HeskGlobals::kMapIr03x;
using HeskGlobals::kMapIr10x;
using HeskGlobals::kMapVis006;

// The verdict of a rejected pixel in the product.
bool reject_missing(std::int32_t e, std::int32_t l, ProductData& prd)
{
    prd.Flags(e, l) = 128;
    prd.PClr(e, l) = kMissing;
    prd.PClrSpec(e, l) = kMissing;
    return true;
}

bool reject_flag(std::int32_t e, std::int32_t l, ProductData& prd, std::int16_t flag)
{
    prd.Flags(e, l) = flag;
    return true;
}

// Whether an image array is present and covers the segment.
template <typename A>
bool covers(const A& a, const ImageData& image)
{
    return a.allocated() && a.size(1) >= image.Npts.elem && a.size(2) >= image.Npts.line;
}

// The satellite and hours at which scattered light is looked for.
bool scattered_light_possible(const ImageData& image, const SatelliteInfo& sat)
{
    if (sat.Platform_ID != 15 || sat.Number != 2) return false;
    const std::int32_t hour = image.Start_Time.hour;
    return hour >= 12 && hour <= 15;
}

}  // namespace

namespace {

// The screening of one pixel, whichever way its values are reached: through the arrays
// at (e, l) or through the rows of its line.
template <typename At>
HESK_ARRAY_INLINE bool screen(const At& at, bool sea_only)
{
    if (!(at.lat() >= -998.0f)) return at.reject_missing();
    if (!(at.lon() >= -998.0f)) return at.reject_missing();
    const std::int8_t mask = at.mask();
    if (mask == 127) return at.reject_missing();
    // An image without an 11 um channel has no valid value anywhere.
    if (!at.has_t11()) return at.reject_missing();
    const float t = at.t11();
    if (!(t > -1073741824.0f)) return at.reject_missing();

    float threshold = 260.0f;
    if (mask != 1) {
        if (sea_only) return at.reject_flag(1);
        threshold = 200.0f;
    }
    if (!(t >= threshold)) return at.reject_flag(4);
    if (at.satza() > 65.0f) return at.reject_flag(4);
    return false;
}

struct ArrayPixel {
    std::int32_t e, l;
    const ImageData& image;
    ProductData& prd;
    const hesk::Array<float, 2>& t11_array;
    float lat() const { return image.Lat(e, l); }
    float lon() const { return image.Lon(e, l); }
    std::int8_t mask() const { return image.LandSeaMask(e, l); }
    bool has_t11() const { return t11_array.allocated(); }
    float t11() const { return t11_array(e, l); }
    float satza() const { return image.SatZA(e, l); }
    bool reject_missing() const { return VOND_ProcessImagery::reject_missing(e, l, prd); }
    bool reject_flag(std::int16_t flag) const { return VOND_ProcessImagery::reject_flag(e, l, prd, flag); }
};

struct RowPixel {
    const ScreenRows& r;
    std::int64_t i;
    float lat() const { return r.lat[i]; }
    float lon() const { return r.lon[i]; }
    std::int8_t mask() const { return r.mask[i]; }
    bool has_t11() const { return r.t11 != nullptr; }
    float t11() const { return r.t11[i]; }
    float satza() const { return r.satza[i]; }
    bool reject_missing() const
    {
        r.flags[i] = 128;
        r.pclr[i] = kMissing;
        r.pclr_spec[i] = kMissing;
        return true;
    }
    bool reject_flag(std::int16_t flag) const
    {
        r.flags[i] = flag;
        return true;
    }
};

}  // namespace

bool coarsescreen(std::int32_t e, std::int32_t l, const ImageData& image, ProductData& prd)
{
    return screen(ArrayPixel{e, l, image, prd, image.Chan_Data(kMapIr10x)}, image.Sea_Only);
}

ScreenRows screen_rows(const ImageData& image, ProductData& prd, std::int32_t l)
{
    ScreenRows r;
    r.lat = &image.Lat(1, l);
    r.lon = &image.Lon(1, l);
    r.satza = &image.SatZA(1, l);
    r.solza = &image.SolZA(1, l);
    r.mask = &image.LandSeaMask(1, l);
    const hesk::Array<float, 2>& t11 = image.Chan_Data(kMapIr10x);
    if (t11.allocated()) r.t11 = &t11(1, l);
    r.flags = &prd.Flags(1, l);
    r.pclr = &prd.PClr(1, l);
    r.pclr_spec = &prd.PClrSpec(1, l);
    return r;
}

bool coarsescreen(const ScreenRows& rows, std::int32_t e, bool sea_only)
{
    return screen(RowPixel{rows, e - 1}, sea_only);
}

bool check_scattered_light(const ImageData& image, const SatelliteInfo& sat)
{
    if (!scattered_light_possible(image, sat)) return false;
    const hesk::Array<float, 2>& vis = image.Chan_Data(kMapVis006);
    // The whole-image count runs before the pixel loop checks the image: without the
    // arrays it reads, the image shows no scattered light.
    if (!covers(vis, image) || !covers(image.SolZA, image) || !covers(image.SatZA, image)) return false;
    float count = 0.0f;
    for (std::int32_t l = 1; l <= image.Npts.line; ++l)
        for (std::int32_t e = 1; e <= image.Npts.elem; ++e)
            if (image.SolZA(e, l) > 95.0f && !(image.SatZA(e, l) > 65.0f) && vis(e, l) > 0.0025f) count += 1.0f;
    return count >= 1000000.0f;
}

bool check_scattered_light_elem(std::int32_t e, std::int32_t l, const ImageData& image, const SatelliteInfo& sat,
                                ProductData& prd)
{
    if (!scattered_light_possible(image, sat)) return false;
    const hesk::Array<float, 2>& vis = image.Chan_Data(kMapVis006);
    if (!vis.allocated()) return false;
    if (image.SolZA(e, l) > 90.0f && vis(e, l) > 0.0025f) return reject_missing(e, l, prd);
    return false;
}

namespace {

// empirical_bt_correction, inlined into the pixel loop.
HESK_ARRAY_INLINE void correct_visible_bts(PixelData& pixel)
{
    static constexpr float kLandError[3] = {0.04552866f, 0.05819081f, 0.06100718f};
    static constexpr float kSeaOffset[3] = {0.004638087f, 0.009675321f, 0.015566365f};
    static constexpr float kOtherOffset[3] = {0.026055051f, 0.035073154f, 0.039256386f};
    const std::int32_t surface = pixel.SurfaceType;
    const float* offset = surface == 1 ? kSeaOffset : kOtherOffset;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const std::int32_t m = kMapVis006 + k;
        if (surface == 0) pixel.RTM_Error(m) = kLandError[k];
        const float bt = pixel.BTb(m) + offset[k];
        pixel.BTb(m) = bt;
        pixel.BTb_NoBias(m) = bt;
    }
}

// Element at of the corners' tangent-linear blocks c: the weighted sum over the corners
// in corner order, as interpolatefield4 forms it, then widened to double. Inline at
// every use, so that the corners' blocks and weights stay in registers.
[[gnu::always_inline]] inline double corner_element(const float* const* c, float w1, float w2, float w3, float w4,
                                                    std::int64_t at)
{
    const float v = HeskInterpolators::corner_sum(w1, w2, w3, w4, c[0][at], c[1][at], c[2][at], c[3][at]);
    return static_cast<double>(v);
}

}  // namespace

void empirical_bt_correction(PixelData& pixel) { correct_visible_bts(pixel); }

namespace {

// tangent_linears, with the pixel's corners known to be those of the last call when cell
// is given and its count of cells is the one of that call.
HESK_ARRAY_INLINE void corner_tangent_linears(const RtmData& rtm, PixelData& pixel, CornerColumns& work,
                                              const HeskInterpolators::GridCellWork* cell)
{
    const hesk::Array<float, 4>& tl = rtm.TL;
    if (!tl.allocated()) return;
    const std::int64_t n1 = tl.size(1), n2 = tl.size(2);
    const std::int64_t ns = std::min(pixel.H.size(1), n1);
    const std::int64_t nc = std::min(pixel.H.size(2), n2);
    if (ns <= 0 || nc <= 0) return;
    // The (state, channel) block of each corner is contiguous. Where the corners are
    // those of the last call on this grid, their blocks are where that call found them.
    // Without the cell step's count every comparison is made, and their outcomes joined
    // without a branch for each.
    bool same = work.grid == tl.data();
    if (cell) {
        same = same & work.by_cell & (work.cells == cell->cells);
    } else {
        const std::uint64_t c1 = corner_point(pixel.Corner(1)), c2 = corner_point(pixel.Corner(2));
        const std::uint64_t c3 = corner_point(pixel.Corner(3)), c4 = corner_point(pixel.Corner(4));
        same = same & (work.corner[0] == c1) & (work.corner[1] == c2) & (work.corner[2] == c3) &
               (work.corner[3] == c4);
    }
    if (!same) {
        work.grid = tl.data();
        for (int k = 0; k < 4; ++k) {
            work.corner[k] = corner_point(pixel.Corner(k + 1));
            work.at[k] = &tl(tl.lbound(1), tl.lbound(2), pixel.Corner(k + 1).x, pixel.Corner(k + 1).y);
        }
        work.by_cell = cell != nullptr;
        work.cells = cell ? cell->cells : 0;
    }
    // Element (k, j) of H is the corners' element (k - 1) + (j - 1) n1.
    const float* const* c = work.at;
    const float w1 = pixel.Corner(1).w, w2 = pixel.Corner(2).w, w3 = pixel.Corner(3).w, w4 = pixel.Corner(4).w;
    if (ns == 2 && nc == 3) {
        // Two states and three channel positions, the usual retrieval of the usual job:
        // the six elements without a loop.
        double* const h1 = &pixel.H(1, 1);
        double* const h2 = &pixel.H(1, 2);
        double* const h3 = &pixel.H(1, 3);
        h1[0] = corner_element(c, w1, w2, w3, w4, 0);
        h1[1] = corner_element(c, w1, w2, w3, w4, 1);
        h2[0] = corner_element(c, w1, w2, w3, w4, n1);
        h2[1] = corner_element(c, w1, w2, w3, w4, n1 + 1);
        h3[0] = corner_element(c, w1, w2, w3, w4, 2 * n1);
        h3[1] = corner_element(c, w1, w2, w3, w4, 2 * n1 + 1);
        return;
    }
    if (ns == 2) {
        // Two states: both rows of a column at once, without the loop over the rows.
        for (std::int64_t j = 0; j < nc; ++j) {
            double* h = &pixel.H(1, j + 1);
            const std::int64_t o = j * n1;
            h[0] = corner_element(c, w1, w2, w3, w4, o);
            h[1] = corner_element(c, w1, w2, w3, w4, o + 1);
        }
        return;
    }
    for (std::int64_t j = 0; j < nc; ++j) {
        double* h = &pixel.H(1, j + 1);
        const std::int64_t o = j * n1;
        for (std::int64_t k = 0; k < ns; ++k) h[k] = corner_element(c, w1, w2, w3, w4, o + k);
    }
}

}  // namespace

void tangent_linears(const RtmData& rtm, PixelData& pixel, CornerColumns& work)
{
    corner_tangent_linears(rtm, pixel, work, nullptr);
}

void tangent_linears(const RtmData& rtm, PixelData& pixel, CornerColumns& work,
                     const HeskInterpolators::GridCellWork& cell)
{
    corner_tangent_linears(rtm, pixel, work, &cell);
}

void tangent_linears(const RtmData& rtm, PixelData& pixel)
{
    CornerColumns work;
    tangent_linears(rtm, pixel, work);
}

// ---- The pixel loop -------------------------------------------------------------------------

SstSource sst_source(const HeskGlobals::SstClimatology& clim)
{
    std::string_view desc = clim.Description;
    while (!desc.empty() && desc.back() == ' ') desc.remove_suffix(1);
    if (desc == "ORFE Pathfinder climatology (Dorva & Tremblane 1999)") return SstSource::Climatology;
    if (desc == "VOND RTG data file" || desc == "VOND Vastrell OI v2") return SstSource::Analysis;
    return SstSource::Other;
}

bool highres_sst(const AuxData& aux, PixelData& pixel) { return highres_sst(aux, sst_source(aux.SST_Clim), pixel); }

bool highres_sst(const AuxData& aux, SstSource source, PixelData& pixel)
{
    const HeskGlobals::SstClimatology& clim = aux.SST_Clim;
    const HeskGlobals::ModelGrid& g = clim.Grid;
    if (pixel.Loc.lon < 0.0f) pixel.Loc.lon += 360.0f;
    const bool half = g.Registration == 1;

    float y = pixel.Loc.lat - g.Lat0;
    if (half) y -= 0.5f * g.DLat;
    std::int32_t iy = hesk::floor_int(y / g.DLat) + g.Row0;
    iy = std::clamp(iy, 1, std::max(g.NRows, 1));

    float x = pixel.Loc.lon - g.Lon0;
    if (half) x -= 0.5f * g.DLon;
    std::int32_t ix = hesk::floor_int(x / g.DLon) + g.Col0;
    if (ix <= 0) ix += g.NCols;
    if (ix > g.NCols) ix -= g.NCols;
    ix = std::clamp(ix, 1, std::max(g.NCols, 1));  // a longitude far outside the grid stays on it

    const float value = clim.SST(ix, iy, 1);
    if (source == SstSource::Climatology) {
        if (!(value >= 271.3f)) return false;  // ice or missing
        pixel.SSTb = value;
        return true;
    }
    if (source == SstSource::Analysis) {
        if (!(value > kMissing)) return false;  // no analysis in the cell (-1.0E30 or not a number)
        pixel.SSTb = value;
        return true;
    }
    HeskErrorHandler::hesk_critical(true, "No matching high res data to be applied", "Process_Imagery", kModule);
    return false;
}

namespace {

constexpr char kLoopRoutine[] = "Process_Imagery";

bool image_covers_segment(const ImageData& image)
{
    if (image.Npts.line <= 0 || image.Npts.elem <= 0) return true;
    if (!covers(image.Lat, image) || !covers(image.Lon, image) || !covers(image.SatZA, image) ||
        !covers(image.SolZA, image) || !covers(image.LandSeaMask, image))
        return false;
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        const std::int32_t m = image.ChanMap(j);
        if (m < 1 || m > HeskGlobals::Hesk_Max_Chans || !covers(image.Chan_Data(m), image)) return false;
    }
    return true;
}

// Work arrays of the loop that live for one call.
struct LoopWork {
    HeskPixel::PixelData pixel;
    // What is the same for every pixel of the image or of a line, worked out once: the
    // channels' scaled errors, and the time of the line being processed.
    HeskPixelLoaders::ScaledErrorMemo noise{};
    // The slots of the pixel's channel lists the run can write, which alone its reset
    // clears, and the rows of the image channels on the pixel's line.
    HeskPixelLoaders::PixelReset reset{};
    HeskNavigation::LineTime line{};
    std::int32_t line_index = 0;  // the line whose time `line` holds; 0 for none yet
    // The class (1 day, 2 twilight, 3 night) whose channel lists the pixel's Spec_Chan and
    // Text_Chan hold; 0 when they hold none (before the first pixel, or after a land
    // pixel cleared its textural list). Only the first pass writes these lists.
    int lists_class = 0;
    SstSource sst_source = SstSource::Other;  // of the high-resolution SST grid
    // Whether the run's radiative-transfer models include the visible one, which reads
    // the pixel's relative azimuth at every pixel.
    bool visible_model = false;
    CornerColumns corner_columns;  // of the last pixel's corners in the tangent-linear grid
    HeskInterpolators::GridCellWork grid_cell;  // the last pixel's forecast-grid cell
    HeskPixelLoaders::BackgroundGrids background;  // the grids of the background state and temperatures
    // The cell count of grid_cell when the corners were last checked for run_rtm, and
    // whether they were done: while the count stays, the corners are the same.
    std::uint64_t done_cells = 0;
    bool corners_done = false;
    VOND_PixelLoaders::BMatrixReuse b_matrix;  // of the last pixel's B
    HeskPixelLoaders::TextureWork texture;  // the textural channels' column sums of the line
    // The density tables as the pixels look them up; nothing in the loop loads or
    // releases a table.
    HeskPDFLoaders::RunTables tables{};
    // The pixel's class vectors, which keep their arrays from allocate_pixel to release_pixel.
    HeskBayesian::ClassVectors classes{};
};

// The pixel's surface type from its land/sea mask value and, where the image has one,
// its land-cover class (23 or more is water).
std::int32_t surface_type_at(const ImageData& image, std::int32_t mask, std::int32_t e, std::int32_t l)
{
    std::int32_t st = mask;
    if (image.Land_Cover.allocated() && image.Land_Cover(e, l) >= 23) st = 1;
    return st;
}

std::int32_t surface_type_at(const ImageData& image, std::int32_t e, std::int32_t l)
{
    return surface_type_at(image, image.LandSeaMask(e, l), e, l);
}

// The rows of one line of what the second pass reads and writes at every pixel, found
// once per line: element e - 1 of a row is the value at (e, l).
struct SecondPassRows {
    ScreenRows line;  // position, angles, mask, flags and probabilities, as screening finds them
    const float* tcwvb = nullptr;
    float* st = nullptr;
    const float* sstb = nullptr;
    const float* pclr_text = nullptr;
    const float* clr_pdf_spec = nullptr;
    const float* cld_pdf_spec = nullptr;
    const float* clr_pdf_text = nullptr;
    const float* cld_pdf_text = nullptr;
    // By channel position.
    hesk::List<const float*, HeskGlobals::Hesk_Max_Chans> obs{};
    hesk::List<const float*, HeskGlobals::Hesk_Max_Chans> btb{};
    hesk::List<const float*, HeskGlobals::Hesk_Max_Chans> dbtdsst{};
    hesk::List<const float*, HeskGlobals::Hesk_Max_Chans> dbtdtcwv{};
    hesk::List<float*, HeskGlobals::Hesk_Max_Chans> bias{};
};

// What the second pass keeps from pixel to pixel, for the pass.
struct SecondPassWork {
    VOND_PixelLoaders::BMatrixReuse b_matrix;  // of the last B made with the reduction
    // The image's channels and their current bias functions: the pass changes neither.
    VOND_RadianceBiasCorrect::BiasChannels bias_channels;
    // R outside its diagonal holds the zeros of the pass's first vond_get_r_matrix: only
    // that function writes R in this pass, and its diagonal alone changes.
    bool r_off_diagonal_zero = false;
    // The retrieval's settings, the same for every pixel of the pass, which runs no other
    // retrieval and no set-up or release of its work in between.
    VOND_RetrieveST::OePass oe;
    bool physical = false;
    bool mtls = false;
    std::int32_t nstates = 0;
};

SecondPassRows second_pass_rows(const ImageData& image, ProductData& prd, std::int32_t l)
{
    SecondPassRows r;
    r.line = screen_rows(image, prd, l);
    r.tcwvb = &prd.TCWVb(1, l);
    r.st = &prd.ST(1, l);
    r.sstb = &prd.SSTb(1, l);
    r.pclr_text = &prd.PClrText(1, l);
    r.clr_pdf_spec = &prd.ClrPDFSpec(1, l);
    r.cld_pdf_spec = &prd.CldPDFSpec(1, l);
    r.clr_pdf_text = &prd.ClrPDFText(1, l);
    r.cld_pdf_text = &prd.CldPDFText(1, l);
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        r.obs(j) = &image.Chan_Data(image.ChanMap(j))(1, l);
        r.btb(j) = &prd.BTb(1, l, j);
        r.dbtdsst(j) = &prd.dBTdSST(1, l, j);
        r.dbtdtcwv(j) = &prd.dBTdTCWV(1, l, j);
        r.bias(j) = &prd.Bias_Correction(1, l, j);
    }
    return r;
}

// Forecast-grid cell, corners and weights of the pixel.
void grid_position(const AuxData& aux, PixelData& pixel)
{
    const HeskGlobals::ForecastModelData& fcm = aux.Model;
    if (fcm.Grid.LatLon_Grid)
        HeskInterpolators::modelindices(pixel, fcm.Grid, fcm.Surface_Type);
    else
        HeskInterpolators::modelindices_imagecoords(pixel, fcm.Grid,
                                                    fcm.Surface_Type.allocated() ? &fcm.Surface_Type : nullptr);
}

// The same with the last pixel's cell on a latitude/longitude grid kept in work. On a
// grid in image coordinates every pixel counts as a new cell in work, so that the steps
// that keep what they found from the corners find it again.
void grid_position(const AuxData& aux, PixelData& pixel, HeskInterpolators::GridCellWork& work)
{
    const HeskGlobals::ForecastModelData& fcm = aux.Model;
    if (fcm.Grid.LatLon_Grid) {
        HeskInterpolators::modelindices(pixel, fcm.Grid, fcm.Surface_Type, work);
    } else {
        grid_position(aux, pixel);
        ++work.cells;
    }
}

// First pass over one pixel that passed screening.
void first_pass_pixel(const SatelliteInfo& sat, ImageData& image, AuxData& aux, RtmData& rtm, ProductData& prd,
                      VOND_RetrieveST::Retrieval& retrieval, RadianceBiasState& bias, ProcessImageryState& state,
                      HeskRunRTM::RunRTMState& bridge, LoopWork& w, const ScreenRows& rows, std::int32_t e,
                      std::int32_t l, bool regression, bool no_bias)
{
    const std::int64_t i = e - 1;  // the pixel's place in the line's rows
    PixelData& p = w.pixel;
    HeskPixelLoaders::initialize_pixel(p, image, w.noise, w.reset);
    if (w.line_index != l) {
        w.line = HeskNavigation::line_time(image, p);
        w.line_index = l;
    }
    // The relative azimuth has two readers in this pass: the visible radiative-transfer
    // model and the 3.x um solar correction. It is worked out just before the first of
    // them that runs for the pixel, with navigate's value; until then it holds a NaN,
    // never an earlier pixel's value. Most runs have neither, and skip its arc tangents.
    // It is taken at the image's place: by the 3.x um correction the high-resolution SST
    // look-up may have moved the pixel's longitude into 0..360.
    HeskNavigation::navigate_place(p, rows.lat[i], rows.lon[i], rows.satza[i], rows.solza[i], w.line);
    p.RelAz = std::numeric_limits<float>::quiet_NaN();
    bool sst_better = false;
    bool land_emissivity = false;

    p.Elevation = image.Elevation.allocated() ? static_cast<float>(image.Elevation(e, l)) : 0.0f;
    const std::int32_t mask = rows.mask[i];
    p.SurfaceType = mask;
    if (mask == 0) p.Flags += 1;
    if (mask == 2) p.Flags += 2;

    const float solza = p.SolZA;
    if (solza <= 80.0f) {
        p.DayNight = 0;
        p.Flags += 32;
    } else if (solza < 95.0f) {
        p.DayNight = 1;
        p.Flags += 96;
    } else {
        p.DayNight = 2;  // also a solar zenith that is not a number
        p.Flags += 64;
    }
    const int c = p.DayNight + 1;
    p.NSpec = aux.NSel(1, c);
    p.NText = aux.NSel(2, c);
    if (w.lists_class != c) {
        for (int k = 1; k <= HeskGlobals::Hesk_Max_Chans; ++k) {
            p.Spec_Chan(k) = aux.Spec_List(k, c);
            p.Text_Chan(k) = aux.Text_List(k, c);
        }
        w.lists_class = c;
    }

    // Emissivity holds the zeros initialize_pixel gave it.
    // Where the image carries land-cover classes, the pixel's own land-surface
    // emissivities; classes of 23 or more are water.
    if (image.Land_Cover.allocated()) {
        HeskGlobals::NwpProfile& lp = bridge.pixel_profile;
        lp.sat_zenith = p.SatZA;
        lp.land_class = image.Land_Cover(e, l);
        HeskLSEModel::get_profile_lse(bridge.lse, lp);
        for (std::int32_t k = 1; k <= std::clamp(rtm.NChan, 0, HeskGlobals::Hesk_Max_Chans); ++k) {
            const std::int32_t m = rtm.ChanMap(k);
            if (m >= 1 && m <= HeskGlobals::Hesk_Max_Chans) p.Emissivity(m) = lp.emissivity(m);
        }
        p.SurfaceType = surface_type_at(image, e, l);
        if (p.SurfaceType == 0) land_emissivity = true;
    }

    grid_position(aux, p, w.grid_cell);

    p.Wind_Speed = p.SurfaceType == 1 ? 8.63f : 0.0f;
    p.Wind_Speed_Error = 4.186f;
    HeskPixelLoaders::get_background_state(aux.Model, p, w.background, w.grid_cell);

    if (p.SurfaceType == 1) {
        if (aux.SST_Clim.SST.allocated() && highres_sst(aux, w.sst_source, p)) sst_better = true;
    } else {
        if (image.Surface_Temp.allocated()) {
            p.SSTb = image.Surface_Temp(e, l);
            sst_better = true;
        }
        if (!image.Elevation.allocated()) p.Elevation = p.Orography;
    }

    // The radiative-transfer driver runs unless it has nothing to do for the pixel.
    if (w.visible_model) {
        p.RelAz = HeskNavigation::relative_azimuth(sat, image, w.line, e, l);
        HeskRunRTM::run_rtm(bridge, sat, image, aux, p, rtm);
    } else if (!(w.corners_done && w.done_cells == w.grid_cell.cells)) {
        // Corners found done stay done for the rest of the call: only run_rtm changes
        // the done flags, from 0 to 1, and nothing in the loop reallocates the grids.
        w.corners_done = HeskRunRTM::grid_points_done(rtm, p);
        w.done_cells = w.grid_cell.cells;
        if (!w.corners_done) HeskRunRTM::run_rtm(bridge, sat, image, aux, p, rtm);
    }
    tangent_linears(rtm, p, w.corner_columns, w.grid_cell);
    // The pixel's optical depths are read only by the product store, where it keeps them.
    HeskPixelLoaders::get_background_bts(rtm, aux.Model, p, sst_better, land_emissivity, prd.keep_optical_depths,
                                         w.background, w.grid_cell);
    correct_visible_bts(p);

    // The glint and scattering terms are the pixel's own: zero unless its 3.x um
    // correction below sets them, never what an earlier pixel left in the record.
    p.dBT_Atm = 0.0f;
    p.dBT_Glint = 0.0f;
    if (VOND_RetrieveST::use_37_daytime(retrieval, p)) {
        if (p.Obs(kMapIr03x) > 200.0f) {
            if (!w.visible_model) p.RelAz = HeskNavigation::relative_azimuth(sat, image, w.line, e, l);
            calc03xsolarcorrection(p, image.Npts.elem, image.Npts.line, e, l, rtm, image, aux, prd, rtm.Solar_3x != 0,
                                   state);
        } else {
            p.Flags = 4;
            prd.Flags(e, l) = 4;
            prd.PClr(e, l) = kMissing;
            prd.PClrSpec(e, l) = kMissing;
            return;
        }
    }

    VOND_RadianceBiasCorrect::vond_apply_radiance_bias(p, bias, image.Bias_For_Cloud);

    if (p.SurfaceType == 0) {
        p.NText = 0;
        HeskPixelLoaders::zero_slots(p.Text_Chan);
        w.lists_class = 0;
    }

    VOND_PixelLoaders::vond_get_b_matrix(aux, p, false, retrieval.rtv, state.b_matrix, w.b_matrix);
    VOND_PixelLoaders::vond_get_r_matrix(p);
    HeskPixelLoaders::get_obs_bkg_difference(p);
    HeskPixelLoaders::local_std_dev(p, image, w.texture);
    VOND_PixelLoaders::densities_and_prior(aux, p, w.tables, state.clear_text_pdf, !image.NonConst_Prior, w.classes);

    HeskBayesian::clear_density_and_classes(p, w.classes);

    const std::int32_t nstates = VOND_RetrieveST::st_get_number_of_states(retrieval.rtv);
    if (regression) {
        VOND_RetrieveST::st_retrieval_func(retrieval, p, nstates, true);
        prd.ST(e, l) = p.ST;
    } else if (no_bias) {
        VOND_RetrieveST::st_retrieval_func(retrieval, p, nstates, false);
        prd.ST(e, l) = p.ST;
    }
    VOND_Product::storeproduct(p, prd);
    if (aux.Test_Point && no_bias) HeskTestPointDump::testpointdump(aux, rtm, p);
}

// Second pass over one pixel: rebuilt from the product and the image, the new bias
// applied and the retrieval run again. Returns false when the pixel is passed over
// without its test-point block.
bool second_pass_pixel(ImageData& image, AuxData& aux, RtmData& rtm, ProductData& prd,
                       VOND_RetrieveST::Retrieval& retrieval, RadianceBiasState& bias, ProcessImageryState& state,
                       LoopWork& w, SecondPassWork& pw, const SecondPassRows& r, std::int32_t e, std::int32_t l)
{
    PixelData& p = w.pixel;
    const std::int64_t i = e - 1;  // the pixel's place in the line's rows
    p.Loc.lat = r.line.lat[i];
    p.Loc.lon = r.line.lon[i];
    const std::int32_t pflags = static_cast<std::uint16_t>(r.line.flags[i]);
    // A pixel the pass leaves carries no bias correction from this image.
    auto without_bias_correction = [&] {
        for (std::int32_t j = 1; j <= image.NChan; ++j) r.bias(j)[i] = 0.0f;
    };
    if (image.Sea_Only && (pflags & 1) != 0) {
        without_bias_correction();
        return false;
    }
    if ((pflags & (128 | 4 | 2)) != 0 || r.line.satza[i] > 65.0f) {
        without_bias_correction();
        return true;
    }

    p.Flags = pflags;
    p.SatZA = r.line.satza[i];
    p.SolZA = r.line.solza[i];
    p.TCWVb = r.tcwvb[i];
    p.ST = r.st[i];
    p.SSTb = r.sstb[i];
    const float pclr = r.line.pclr[i];
    p.Prob(1) = pclr;
    // The rest of the probabilities and the densities, the unbiased background and the
    // first errors below have one reader in this pass, the test-point dump: the bias, the
    // error matrices and the retrievals read none of them.
    const bool dump = aux.Test_Point;
    if (dump) {
        const float pspec = r.line.pclr_spec[i], ptext = r.pclr_text[i];
        p.Prob(2) = 1.0f - pclr;
        p.Prob_Spec(1) = pspec;
        p.Prob_Spec(2) = 1.0f - pspec;
        p.Prob_Text(1) = ptext;
        p.Prob_Text(2) = 1.0f - ptext;
        p.PDF_Spec(1) = r.clr_pdf_spec[i];
        p.PDF_Spec(2) = r.cld_pdf_spec[i];
        p.PDF_Text(1) = r.clr_pdf_text[i];
        p.PDF_Text(2) = r.cld_pdf_text[i];
    }

    // What the bias, the error matrices and the retrieval read of the pixel itself:
    // surface type, orography through the grid position, emissivity and the 3.x um terms.
    p.SurfaceType = surface_type_at(image, r.line.mask[i], e, l);
    const auto& oro = aux.Model.Srf(1);
    const bool land_orography = p.SurfaceType == 0 && oro.allocated();
    // In this pass only the land orography and the test-point dump read the grid
    // position; the first pass already found it for this pixel and raised what it raises.
    if (land_orography || aux.Test_Point) grid_position(aux, p);
    p.Orography = land_orography ? HeskInterpolators::interpolatefield2(oro, p.Corner) : 0.0f;
    // Emissivity holds the zeros the pass started with: nothing in the pass writes it.
    const bool corrected = image.Solar_Corrected && image.dBT_Atm.allocated();
    p.dBT_Atm = corrected ? image.dBT_Atm(e, l) : 0.0f;
    p.dBT_Glint = corrected ? image.dBT_Glint(e, l) : 0.0f;
    // The corrected 3.x um value exists only after the full correction: with the solar
    // term in the radiative-transfer model the first pass kept the observation.
    const bool take_corrected_03x = corrected && rtm.Solar_3x == 0 && p.SolZA <= 90.0f;

    // Chan holds the image's channel map since the loop's start: nothing in the chain
    // writes it.
    const std::int64_t hrows = p.H.size(1);
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        const std::int32_t m = image.ChanMap(j);
        p.Obs(m) = (m == kMapIr03x && take_corrected_03x) ? image.BT_MOD(e, l) : r.obs(j)[i];
        p.BTb(m) = r.btb(j)[i];
        p.Noise(m) = HeskPixelLoaders::scaled_error(w.noise, m, p.Obs(m));
        if (dump) {
            p.BTb_NoBias(m) = p.BTb(m);
            p.Noise_Init(m) = p.Noise(m);
        }
        if (hrows >= 1) {
            double* h = &p.H(1, j);
            h[0] = r.dbtdsst(j)[i];
            if (hrows >= 2) h[1] = r.dbtdtcwv(j)[i];
        }
    }

    VOND_RadianceBiasCorrect::vond_apply_radiance_bias(p, bias, pw.bias_channels);
    for (std::int32_t j = 1; j <= image.NChan; ++j) r.bias(j)[i] = p.Bias_Correction(p.Chan(j));

    if (pw.physical) {
        // In this pass only vond_get_b_matrix writes B and the work of its reduction.
        VOND_PixelLoaders::vond_get_b_matrix(aux, p, true, retrieval.rtv, state.b_matrix, pw.b_matrix);
        if (pw.r_off_diagonal_zero)
            VOND_PixelLoaders::vond_get_r_matrix_diagonal(p);
        else
            VOND_PixelLoaders::vond_get_r_matrix(p);
        pw.r_off_diagonal_zero = true;
        HeskPixelLoaders::get_obs_bkg_difference(p);
        VOND_RetrieveST::st_retrieval_func(retrieval, p, pw.nstates, pw.oe);
        if (p.Flags != pflags)
            r.line.flags[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p.Flags & 0xFFFF));
    } else {
        VOND_RetrieveST::st_retrieval_func(retrieval, p, aux.Cov.NStates, true);
    }
    r.st[i] = p.ST;
    if (pw.mtls) prd.MTLS_Quality(e, l) = static_cast<float>(p.Retrieval_Diag(1));
    return true;
}

}  // namespace

void process_imagery(const SatelliteInfo& sat, ImageData& image, AuxData& aux, RtmData& rtm, ProductData& prd,
                     VOND_RetrieveST::Retrieval& retrieval, RadianceBiasState& bias, ProcessImageryState& state,
                     HeskRunRTM::RunRTMState& bridge)
{
    using HeskErrorHandler::hesk_critical;
    using HeskErrorHandler::hesk_warning;
    HeskErrorHandler::hesk_log(2, "  Process Imagery");

    // Preparation.
    image.Solar_Corrected = false;
    VOND_Product::resetproduct(prd, image);
    const VOND_RetrieveST::RetrievalSetup& rtv = retrieval.rtv;
    const bool regression =
        (VOND_RetrieveST::st_use_physical(rtv) && VOND_RetrieveST::st_physical_use_regression_sst(rtv)) ||
        VOND_RetrieveST::st_use_regression(rtv);
    const bool no_bias = VOND_RadianceBiasCorrect::vond_no_radiance_bias_function(bias);

    LoopWork w;
    PixelData& p = w.pixel;
    p.NChan = image.NChan;
    for (std::int32_t j = 1; j <= HeskGlobals::Hesk_Max_Chans; ++j) p.Chan(j) = image.ChanMap(j);
    p.NClass = 2;
    p.Offset = {image.Start.line - 1, image.Start.elem - 1};
    p.NState = aux.Cov.NStates;
    HeskPixelLoaders::allocate_pixel(p);
    w.classes = HeskBayesian::class_vectors(p);
    p.Cov_Band = 0;
    w.noise = HeskPixelLoaders::scaled_error_memo(image);
    // The record's lists start zeroed and only the chain below writes them.
    w.reset.slots = HeskPixelLoaders::reset_slots(image, rtm, aux);
    w.sst_source = sst_source(aux.SST_Clim);
    w.visible_model = HeskRunRTM::runs_visible_model(rtm);
    w.b_matrix = VOND_PixelLoaders::b_matrix_reuse(aux);
    w.tables = HeskPDFLoaders::prepare_run_tables(aux);

    VOND_RadianceBiasCorrect::vond_zero_radiance_bias_means(bias);
    rtm.NProfiles = 0;

    const bool scattered = check_scattered_light(image, sat);
    hesk_warning(scattered, "Scattered Light Present in Image", kLoopRoutine, kModule);

    const HeskGlobals::ForecastModelData& fcm = aux.Model;
    hesk_critical(HeskForecastModel::get_surftemp_index(fcm, 1) == -1, "No background SST available", kLoopRoutine,
                  kModule);
    hesk_critical(HeskForecastModel::get_surftemp_index(fcm, 0) == -1, "No background LST available", kLoopRoutine,
                  kModule);
    hesk_warning(!fcm.Srf(10).allocated(), "No background TCWV available", kLoopRoutine, kModule);
    hesk_warning(!fcm.Srf(13).allocated(), "No background wind speed available", kLoopRoutine, kModule);
    // The background brightness temperatures are read from the results grids of the
    // forecast grid: without them no pixel can be processed.
    hesk_critical(!rtm.TL.allocated(), "No radiative-transfer results grid allocated", kLoopRoutine, kModule);
    // Every pixel reads the image's geometry, mask and channels: an image that was not
    // loaded, or is smaller than the segment, stops the run before any pixel is read.
    hesk_critical(!image_covers_segment(image), "Image data do not cover the processed segment", kLoopRoutine,
                  kModule);

    // Pass 1: every pixel of the segment, line by line. It counts the biases the
    // history's functions give.
    VOND_RadianceBiasCorrect::vond_start_bias_fit_count(bias);
    for (std::int32_t l = 1; image.Npts.elem >= 1 && l <= image.Npts.line; ++l) {
        const ScreenRows rows = screen_rows(image, prd, l);
        for (std::int32_t e = 1; e <= image.Npts.elem; ++e) {
            p.Pos = {l, e};
            if (coarsescreen(rows, e, image.Sea_Only)) continue;
            if (scattered && check_scattered_light_elem(e, l, image, sat, prd)) continue;
            first_pass_pixel(sat, image, aux, rtm, prd, retrieval, bias, state, bridge, w, rows, e, l, regression,
                             no_bias);
        }
    }

    // A function of the history that does not hold for this image was dropped: the
    // caller processes the image again without it, and nothing of this pass is kept.
    if (VOND_RadianceBiasCorrect::vond_end_bias_fit_count(bias)) {
        hesk_warning(HeskPixelLoaders::release_pixel(p) != 0, "Error releasing pixel data structures", kLoopRoutine,
                     kModule);
        return;
    }

    // Pass 2 after a new bias from this image.
    if (VOND_RadianceBiasCorrect::vond_calculate_radiance_bias_function(image, prd, bias)) {
        // Every pixel of the pass gives its bias correction anew: the ones it leaves, zero.
        VOND_RadianceBiasCorrect::vond_zero_radiance_bias_means(bias);
        p.NChan = image.NChan;
        SecondPassWork pw;
        pw.b_matrix = VOND_PixelLoaders::b_matrix_reuse(aux);
        pw.bias_channels = VOND_RadianceBiasCorrect::bias_channels(p, bias);
        HeskPixelLoaders::zero_slots(p.Emissivity);
        // The radiative-transfer errors of the image's channels: nothing in the pass
        // writes them, so they are set once, not at every pixel.
        for (std::int32_t j = 1; j <= image.NChan; ++j) {
            const std::int32_t m = image.ChanMap(j);
            p.RTM_Error(m) = rtm.RTM_Error(m);
        }
        pw.physical = VOND_RetrieveST::st_use_physical(rtv);
        pw.mtls = VOND_RetrieveST::st_use_mtls(rtv);
        pw.nstates = VOND_RetrieveST::st_get_number_of_states(rtv);
        // A segment without elements has no rows to find.
        for (std::int32_t l = 1; image.Npts.elem >= 1 && l <= image.Npts.line; ++l) {
            const SecondPassRows rows = second_pass_rows(image, prd, l);
            for (std::int32_t e = 1; e <= image.Npts.elem; ++e) {
                p.Pos = {l, e};
                if (second_pass_pixel(image, aux, rtm, prd, retrieval, bias, state, w, pw, rows, e, l) &&
                    aux.Test_Point)
                    HeskTestPointDump::testpointdump(aux, rtm, p);
            }
        }
    }

    // Closing.
    VOND_RadianceBiasCorrect::vond_write_bias_means(image, bias);
    hesk_warning(HeskPixelLoaders::release_pixel(p) != 0, "Error releasing pixel data structures", kLoopRoutine,
                 kModule);
    VOND_RetrieveST::st_smooth(rtv, image, prd);
    if (HeskErrorHandler::hesk_verbosity > 3)
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit,
                             "      Number of Forecast Model Profiles Processed = ", rtm.NProfiles);
    HeskTestPointDump::close_test_point_dump(aux);
}

// ---- 3.x um solar correction ---------------------------------------------------------------

std::int32_t calc03xsolarcorrection(PixelData& pixel, std::int32_t nelem, std::int32_t nline, std::int32_t e,
                                    std::int32_t l, const RtmData& rtm, ImageData& image, const AuxData& aux,
                                    ProductData& /*prd*/, bool solar_in_model, ProcessImageryState& state)
{
    using namespace HeskScattPhysics;
    constexpr std::string_view kRoutine = "Calculate03xSolarCorrection";

    // The six arrays of the segment, created once per segment size (and again for an
    // image record that does not hold them yet).
    if (nelem != state.atmos_corr_nelem || nline != state.atmos_corr_nline || !image.dBT_Atm.allocated()) {
        hesk::Array<float, 2>* arrays[6] = {&image.dBT_Atm, &image.edBT_Atm, &image.dBT_Glint,
                                            &image.edBT_Glint, &image.BT_MOD, &image.eBT_MOD};
        static constexpr char kMessages[6][41] = {
            "Error allocating dBT_Atm Matrix Space",    "Error allocating edBT_Atm Matrix Space",
            "Error allocating dBT_Glint Matrix Space",  "Error allocating edBT_Glint Matrix Space",
            "Error allocating BT_MOD Matrix Space",     "Error allocating eBT_MOD Matrix Space"};
        if (image.dBT_Atm.allocated())
            for (auto* a : arrays) a->deallocate();
        // Allocated unwritten: the fill below gives every element its start value.
        for (int k = 0; k < 6; ++k)
            HeskErrorHandler::hesk_critical(
                !HeskImageMemory::try_allocate_image(*arrays[k], image.Npts.elem, image.Npts.line), kMessages[k],
                kRoutine, kModule);
        image.Solar_Corrected = true;
        for (auto* a : arrays) a->fill(0.0f);
        state.atmos_corr_nelem = nelem;
        state.atmos_corr_nline = nline;
        state.print_calc03x = 0;
    }
    if (state.print_calc03x == 0) {
        hesk::write_log_line(HeskErrorHandler::hesk_log_file_unit,
                             solar_in_model ? "Calculating GLINT Flag for 03x channel"
                                            : "Calculating solar correction for 03x channel");
        state.print_calc03x = 1;
    }

    const float nu = image.CWN(kMapIr03x);
    const float a = image.Planck_Offset(kMapIr03x);
    const float b = image.Planck_Slope(kMapIr03x);
    const float satza = pixel.SatZA * kDegToRad;
    const float solza = pixel.SolZA * kDegToRad;

    // Two-way transmittance of the sun's path from the 3.x um optical depth of the cell.
    float trans = 0.5f;
    float wind = 0.0f;
    bool has_03x = false;
    for (std::int32_t i = 1; i <= rtm.NChan; ++i)
        if (rtm.ChanMap(i) == kMapIr03x) has_03x = true;
    if (has_03x && rtm.OpticalDepth(kMapIr03x).allocated()) {
        const std::int32_t xs[4] = {pixel.Grid_Lon_Index(1), pixel.Grid_Lon_Index(2), pixel.Grid_Lon_Index(2),
                                    pixel.Grid_Lon_Index(1)};
        const std::int32_t ys[4] = {pixel.Grid_Lat_Index(1), pixel.Grid_Lat_Index(1), pixel.Grid_Lat_Index(2),
                                    pixel.Grid_Lat_Index(2)};
        hesk::List<float, 4> values;
        hesk::List<std::int32_t, 4> flags;
        const hesk::Array<std::int32_t, 2>& stype = aux.Model.Surface_Type;
        int other = 0;
        for (int k = 1; k <= 4; ++k) {
            values(k) = rtm.OpticalDepth(kMapIr03x)(xs[k - 1], ys[k - 1]);
            flags(k) = (stype.allocated() && stype(xs[k - 1], ys[k - 1]) != pixel.SurfaceType) ? 1 : 0;
            other += flags(k);
        }
        for (int k = 1; k <= 4; ++k) {
            const bool missing = !(values(k) > -1.0e30f);
            if (other == 4)
                flags(k) = missing ? 1 : 0;
            else if (missing)
                flags(k) = 1;
        }
        const float tau = HeskInterpolators::interpolate(flags, pixel.Grid_Lon_Frac, pixel.Grid_Lat_Frac, values);
        if (tau != 0.0f && tau == tau) {
            wind = std::fabs(pixel.Wind_Speed) * 1.0225319f;
            trans = std::exp(-(std::cos(satza) / std::cos(solza) + 1.0f) * tau);
        }
    }

    // Sun glint.
    const float obs = pixel.Obs(kMapIr03x);
    const float rad = t_to_rad(obs, nu, a, b);
    const float glint =
        cox_munk_correction(satza, solza, pixel.RelAz * kDegToRad, wind, state.interp) * trans * 15.647779f;
    float bt_glint = 0.0f;
    if (rad > glint)
        bt_glint = rad_to_t(rad - glint, nu, a, b);
    else
        pixel.Flags |= 8;
    const float dbt_glint = obs - bt_glint;
    const float edbt_glint = 0.2f * dbt_glint;
    pixel.dBT_Glint = dbt_glint;
    image.dBT_Glint(e, l) = dbt_glint;
    image.edBT_Glint(e, l) = edbt_glint;

    // Scattered sunlight, unless the radiative-transfer model already includes it.
    if (!solar_in_model) {
        const float scatt = atm_scatt_rad(satza, solza, 27.0f, state.interp);
        float bt_corr = 0.0f;
        float dbt_atm = 0.0f;
        if (rad > glint + scatt) {
            bt_corr = rad_to_t(rad - glint - scatt, nu, a, b);
            image.BT_MOD(e, l) = bt_corr;
            dbt_atm = bt_glint - bt_corr;
        } else if (rad > scatt) {
            bt_corr = rad_to_t(rad - scatt, nu, a, b);
            image.BT_MOD(e, l) = bt_corr;
            dbt_atm = obs - bt_corr;
            pixel.Flags |= 8;
        } else {
            image.BT_MOD(e, l) = 0.0f;
            bt_corr = 0.0f;
            dbt_atm = obs;
            pixel.Flags |= 8;
        }
        pixel.dBT_Atm = dbt_atm;
        image.dBT_Atm(e, l) = dbt_atm;
        const float k = pixel.SatZA >= 80.0f ? 1.1517538f : 0.2f / std::cos(satza);
        const float edbt_atm = dbt_atm * k;
        image.edBT_Atm(e, l) = edbt_atm;
        const float noise = pixel.Noise(kMapIr03x);
        const float ebt_mod = std::sqrt(noise * noise + edbt_atm * edbt_atm + edbt_glint * edbt_glint);
        image.eBT_MOD(e, l) = ebt_mod;
        pixel.Obs(kMapIr03x) = bt_corr;
        pixel.Noise(kMapIr03x) = ebt_mod;
    }

    if (!(dbt_glint <= 1.0f)) pixel.Flags |= 8;
    return 0;
}

}  // namespace VOND_ProcessImagery
