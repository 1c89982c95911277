// Operations on the pixel record: its allocation, its reset at the start of every
// pixel and its release; the observation error of a channel from its NEdT; the
// background state and clear-sky brightness temperatures of the pixel, its background
// error covariance, observed-minus-background vector, texture and the textural and
// cloudy densities taken from the look-up tables.
//
// One PixelData serves the whole image. Its matrices and class vectors are allocated
// once; initialize_pixel resets only what every pixel must start without, and the
// fields a step does not write keep what the previous pixel left.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "HeskMod_Globals/HeskGlobals.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_Globals/HeskPixel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"

namespace HeskPixelLoaders {

using HeskGlobals::AuxData;
using HeskGlobals::ForecastModelData;
using HeskGlobals::ImageData;
using HeskGlobals::RtmData;
using HeskPixel::PixelData;

// Clear and cloudy textural density of a pixel without a textural test (no textural
// channels, as over land): neutral, so the total clear probability is the spectral one.
inline constexpr double kNoTexturalTest = 1.0;

// ---- Pixel record ----------------------------------------------------------------------

// Set every slot of a channel list of the pixel record to zero, in plain 16-byte stores.
// The per-pixel reset clears a dozen such lists: as a library fill each of them costs
// more in start-up than its few stores. All-zero bytes are the value 0 of every element
// type the lists hold.
template <typename T, int N>
inline void zero_slots(hesk::List<T, N>& list)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_arithmetic_v<T>, "a list of numbers");
    constexpr std::size_t bytes = sizeof(list.v);
    constexpr unsigned char zeros[16] = {};
    unsigned char* p = reinterpret_cast<unsigned char*>(list.data());
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (std::memcpy(p + 16 * K, zeros, 16), ...);
    }(std::make_index_sequence<bytes / 16>{});
    if constexpr (bytes % 16 != 0) std::memcpy(p + bytes - bytes % 16, zeros, bytes % 16);
}

// Set every element of a small matrix of the pixel record (S, R) to zero: one of two or
// three channels element by element, without the call to memset a library fill of
// zeros makes; any other size through the fill.
inline void zero_matrix(hesk::Array<double, 2>& a)
{
    const auto set = [&]<std::size_t... K>(std::index_sequence<K...>) { ((a.data()[K] = 0.0), ...); };
    const auto n = a.size();
    if (n == 4)
        set(std::make_index_sequence<4>{});
    else if (n == 9)
        set(std::make_index_sequence<9>{});
    else
        a.fill(0.0);
}

// Allocate H (NState x NChan), B (NState x NState), R and S (NChan x NChan) and the six
// class vectors (NClass). NState, NChan and NClass must be set. A failed allocation of
// either group is critical. Returns 0.
std::int32_t allocate_pixel(PixelData& pixel);

// Reset the record for the pixel at Pos (Pos and Offset already set): flags, the
// observations and their NEdT-scaled errors of the image channels, texture, background
// values, surface type and class (-1), class vectors (-1.0), emissivities and S.
// Returns 0.
std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image);

// Release every array of the record that is allocated. Returns 0, or -1 when a release
// fails.
std::int32_t release_pixel(PixelData& pixel);

// Error of an observation of brightness temperature bt from the channel's NEdT quoted
// at tref: the NEdT as a radiance noise, expressed again as a temperature at bt.
// Reflectance channels (map index 5 or below), observations at or below 200 K and a
// radiance window that reaches zero keep the quoted NEdT.
float get_scaled_error_from_nedt(std::int32_t map, float nedt, float bt, float tref, float cwn, float offset,
                                 float slope);

// get_scaled_error_from_nedt in two steps, for callers that scale many observations of
// one channel: the channel's radiance noise once (scaled_error_channel), then each
// observation (scaled_error), the same value get_scaled_error_from_nedt gives.
struct ScaledErrorChannel {
    std::int32_t map = 0;
    float nedt = 0.0f;
    float cwn = 0.0f;
    float offset = 0.0f;
    float slope = 0.0f;
    float radiance_noise = 0.0f;  // the NEdT at tref as a radiance (thermal channels only)
};
ScaledErrorChannel scaled_error_channel(std::int32_t map, float nedt, float tref, float cwn, float offset,
                                        float slope);
float scaled_error(const ScaledErrorChannel& channel, float bt);

// The channels of the image's list by map index, at the reference temperature
// initialize_pixel uses (300 K).
using ScaledErrorChannels = hesk::List<ScaledErrorChannel, HeskGlobals::Hesk_Max_Chans>;
ScaledErrorChannels scaled_error_channels(const ImageData& image);

// initialize_pixel with the image's channels already prepared by scaled_error_channels.
std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image, const ScaledErrorChannels& channels);

// The scaled errors of an image's channels, remembered by the exact bits of the observed
// temperature. An image calibrated from integer counts holds few distinct temperatures
// per channel, so most observations find their error already worked out, with the bits
// scaled_error gives. Each thermal channel of the image has a block of slots, a slot
// being chosen by the temperature's bits: a slot that holds another temperature is given
// the new one. Every slot holds a temperature with its error from the start, so a slot
// never answers for a temperature it was not worked out for. Owned by the caller of the
// pixel loop, one per image; it can be moved, not copied, as its channels point into
// its own slots.
struct ScaledErrorMemo {
    static constexpr int kSlotBits = 11;  // 2048 slots per thermal channel
    struct Slot {
        std::uint32_t bits = 0;  // the temperature, as its bits
        float error = 0.0f;      // scaled_error of that temperature
    };
    // What a look-up of a channel reads before its slot, together in one record: its
    // block of slots (none for a channel that keeps its NEdT) and its NEdT.
    struct Block {
        Slot* slots = nullptr;
        float nedt = 0.0f;
    };
    ScaledErrorChannels channels{};
    hesk::List<Block, HeskGlobals::Hesk_Max_Chans> blocks{};
    std::unique_ptr<Slot[]> slots;
};
ScaledErrorMemo scaled_error_memo(const ImageData& image);

// scaled_error of the image channel of map index m for the observation bt, from the memo
// where it holds bt.
inline float scaled_error(ScaledErrorMemo& memo, const ScaledErrorMemo::Block& b, std::int32_t m, float bt);
inline float scaled_error(ScaledErrorMemo& memo, std::int32_t m, float bt)
{
    return scaled_error(memo, memo.blocks(m), m, bt);
}

// The same with the channel's block b of the memo, a copy of memo.blocks(m) (its slots
// are the memo's own).
inline float scaled_error(ScaledErrorMemo& memo, const ScaledErrorMemo::Block& b, std::int32_t m, float bt)
{
    if (b.slots == nullptr || bt <= 200.0f) return b.nedt;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(bt);
    const std::uint32_t h = (bits * 2654435761u) >> (32 - ScaledErrorMemo::kSlotBits);
    ScaledErrorMemo::Slot& s = b.slots[h];
    if (s.bits != bits) [[unlikely]] {
        s.bits = bits;
        s.error = scaled_error(memo.channels(m), bt);
    }
    return s.error;
}

// initialize_pixel with the image's errors taken from the memo.
std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image, ScaledErrorMemo& memo);

// The slots of the record's channel lists that the pixel chain of a run can write, found
// once before its first pixel from what the writers index by:
// - Obs, Noise, LSD, LSD_Count, BTb, RTM_Error and Emissivity (by map index): the image's
//   channels (the observations and their errors of both passes, the bias correction,
//   the second pass's background values), the radiative-transfer channels (background
//   values and errors, land-surface emissivities), the three visible channels the
//   empirical correction adjusts, the 3.x um channel of the solar correction and the
//   image channels at the positions of the textural lists (the texture);
// - ObsMinusBkg (by position): 1 to the image's channel count.
// The slots are kept as groups of four map-index slots (two positions), each a 16-byte
// block inside its list. Emissivity is written before the second pass only for an image
// with land-cover classes (the pixel's land-surface emissivities): without them no reset
// clears it. When a writer's slot cannot be told (a map index or position outside its
// list), the reset stays full.
struct ResetSlots {
    static constexpr int kMaxMapGroups = 8;   // 30 slots in groups of four, the last overlapping
    static constexpr int kMaxPositionGroups = 15;
    bool full = true;  // every slot of the lists, until every writer's slot is known
    int map_groups = 0;
    std::int32_t map_first[kMaxMapGroups]{};  // the first slot of each group, from 0
    int position_groups = 0;
    std::int32_t position_first[kMaxPositionGroups]{};
    std::uint32_t map_slots = 0;       // the slots of the groups, slot k as bit k - 1
    std::uint32_t position_slots = 0;
    bool emissivity = true;            // whether Emissivity is cleared at the map-index groups
};
ResetSlots reset_slots(const ImageData& image, const RtmData& rtm, const AuxData& aux);

// What the first pass's reset keeps between pixels: the slots the run can write and the
// rows of the image channels on the pixel's line, by channel position (element e - 1 of
// a row is the value at (e, line)), found again when the line changes, and whether the
// six class vectors each hold two elements, looked at again with every line (checked
// builds: every pixel); the class vectors keep their arrays from allocate_pixel to
// release_pixel.
struct PixelReset {
    ResetSlots slots;
    std::int32_t line = 0;  // the line the rows are of; 0 for none yet
    hesk::List<const float*, HeskGlobals::Hesk_Max_Chans> rows{};
    // The memo's block of each channel position's channel, copied with the rows: the
    // run's one memo, whose blocks do not change once it is made.
    hesk::List<ScaledErrorMemo::Block, HeskGlobals::Hesk_Max_Chans> blocks{};
    bool class_pairs = false;
};

// initialize_pixel with the memo, for the pixels of one run whose record started zeroed
// and has been written by that run's chain alone: every slot of a channel list outside
// reset.slots then still holds its zero, so the reset clears reset.slots alone and
// leaves the record as the full reset does, but for S, which no step of a run reads
// (the spectral density writes it). A slot outside them that does not hold zero is
// critical: checked builds look at every pixel, other builds at the first pixel of
// every line. A reset that stays full is the full reset.
std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image, ScaledErrorMemo& memo, PixelReset& reset);

// Analytic cloudy probability density of a visible or near-infrared reflectance r of
// the channel of map index m; 100 for a reflectance that is not at least 0.
float prob_visobs_cld_func1(float r, std::int32_t m);

// ---- Background state and clear-sky brightness temperatures --------------------------------

// Background surface temperature (the field get_surftemp_index chooses for the pixel's
// surface type) with its error, water vapour with its error, 2 m temperature, wind speed
// (never negative) with its error, and orography (land only, else 0), each interpolated
// at the pixel's four corners. A missing field leaves its pixel values as they were.
// Returns 0 when surface temperature, water vapour, 2 m temperature and wind speed were
// all found, else -1.
std::int32_t get_background_state(const ForecastModelData& fcm, PixelData& pixel);

// Background brightness temperatures (reflectances for map indices 5 and below) of the
// radiative-transfer channels from the grids of the four corners: with sst_better, the
// pixel's SSTb replaces the forecast surface temperature through the surface-temperature
// tangent linear; with land_emissivity, the pixel's Emissivity replaces the grid's
// through the emissivity tangent linear. Sets BTb, BTb_NoBias, RTM_Error (2.0 for an
// infrared channel when no corner has the pixel's surface type) and OpticalDepth.
// A visible model in the list takes reflectances from the first corner alone. Returns 0.
std::int32_t get_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel,
                                bool sst_better = false, bool land_emissivity = false);

// The grids get_background_state and get_background_bts read, found once for a run of
// the pixel loop instead of at every pixel: the forecast fields (the surface-temperature
// field of either kind of surface type) and every channel's results grids. All of them
// share the forecast grid's bounds, so a corner lies at one place in each: the places
// are found once per pixel for all of them. The values are read at every pixel, so a
// grid whose values change (the radiative-transfer driver fills a corner when it first
// meets it) is read as it is. Where a grid has other bounds than the others, every
// pixel is summed as the two calls without the work sum it. The work serves one
// forecast model and one set of results grids, whose grids are neither allocated again
// nor released and whose model list and channels stay as they are while it is in use.
struct BackgroundGrids {
    // The part of get_background_state: the forecast model it was found for (none when
    // not yet found), whether its fields share one set of bounds, a field of those
    // bounds, and the fields' values (none for a field that is absent).
    const ForecastModelData* state_for = nullptr;
    bool state_kept = false;
    const hesk::Array<float, 2>* state_bounds = nullptr;
    const float* sst_sea = nullptr;    // the surface-temperature field of surface type 1
    const float* sst_other = nullptr;  // and of every other surface type
    const float* tcwv = nullptr;
    const float* t2m = nullptr;
    const float* wind = nullptr;
    const float* oro = nullptr;
    // The part of get_background_bts, for its results grids and forecast model.
    const RtmData* bts_for = nullptr;
    const ForecastModelData* bts_fcm = nullptr;
    bool optical_depths = false;  // whether the pixel's optical depths are wanted
    bool bts_kept = false;
    const hesk::Array<float, 2>* bts_bounds = nullptr;
    bool visible_model = false;
    const float* ts_sea = nullptr;  // the surface-temperature fields, as sst_sea and sst_other
    const float* ts_other = nullptr;
    // The tangent linears of the first corner of the grids, (1, 1) at their lower bounds,
    // and the length of a corner's block (none where the grid's corners do not lie as the
    // other grids' do: a pixel with surface-temperature terms then takes the way without
    // the work).
    const float* tl_first = nullptr;
    std::int64_t tl_block = 0;
    struct Channel {
        std::int32_t map = 0;
        const float* bt = nullptr;
        const float* od = nullptr;          // none without the grid
        const float* emissivity = nullptr;  // none unless both emissivity grids exist
        const float* demis = nullptr;
    };
    std::int32_t nchan = 0;
    Channel chan[HeskGlobals::Hesk_Max_Chans];
    // The corners' places in the grids of the state and of the temperatures, kept by the
    // forms with the cell step's work while its count of cells stays the one they were
    // found at.
    struct CornerPlaces {
        bool held = false;
        std::uint64_t cells = 0;
        std::size_t at[4] = {};
    };
    CornerPlaces state_places;
    CornerPlaces bts_places;
};

// The two with their grids kept in work: the same values. Without optical_depths the
// pixel's OpticalDepth is left as it was, for a run that stores no optical depths: the
// product store is the only reader of the pixel's values, and only when it keeps them.
std::int32_t get_background_state(const ForecastModelData& fcm, PixelData& pixel, BackgroundGrids& work);
std::int32_t get_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel, bool sst_better,
                                bool land_emissivity, bool optical_depths, BackgroundGrids& work);

// The two for a pixel whose corners the last grid step with cell gave: the corners'
// places in the grids are those found before while the cell count stays as it was
// (see HeskInterpolators::GridCellWork). The same values.
std::int32_t get_background_state(const ForecastModelData& fcm, PixelData& pixel, BackgroundGrids& work,
                                  const HeskInterpolators::GridCellWork& cell);
std::int32_t get_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel, bool sst_better,
                                bool land_emissivity, bool optical_depths, BackgroundGrids& work,
                                const HeskInterpolators::GridCellWork& cell);

// ---- Error covariances and differences ----------------------------------------------------

// B of the pixel from the background covariance of its latitude band (Cov_Band): the
// first band whose lower limit lies above the latitude or whose upper limit is not below
// it, else the last band. A multiplicative state (total column water vapour) is a
// relative change of the background: its variance is divided by TCWVb squared (the
// square in single precision, the division in double) and each non-zero covariance of
// its row and column by TCWVb (in double); a multiplicative covariance of any other state
// is critical, as is a covariance that does not cover the pixel's NState states. The
// scaling is a change of variable, so B is positive (semi-)definite where the band's
// matrix is; what the 32-bit square (and later the land pixels' variances and the
// reduction to the retrieval's states) rounds away is covered by the margin the set-up
// keeps over the retrieved states (HeskCovMatLoaders::check_covariance_matrices).
// Returns 0.
std::int32_t get_b_matrix(const AuxData& aux, PixelData& pixel);

// The latitude band get_b_matrix takes for a pixel at latitude lat: the only one of a
// covariance of one band, else as above (a latitude that is not a number: the last band).
inline std::int32_t covariance_band(const HeskGlobals::CovarianceMatrix& cov, float lat)
{
    if (cov.NMatrices <= 1) return 1;
    for (std::int32_t k = 1; k <= cov.NMatrices; ++k)
        if (lat < cov.Lat_Lo(k) || lat <= cov.Lat_Hi(k)) return k;
    return cov.NMatrices;
}

// Diagonal R by channel position: (RTM_Error / cos SatZA)^2 + Noise^2 over sea, four
// times the first term elsewhere. Returns 0.
std::int32_t get_r_matrix(PixelData& pixel);

// Observed minus background by channel position, in 32-bit reals stored as doubles.
std::int32_t get_obs_bkg_difference(PixelData& pixel);

// ---- Texture -------------------------------------------------------------------------------

// Local standard deviation of channel m in the 3 x 3 box (cut at the segment's edges)
// around (e, l), over the pixels of the centre's land/sea mask class with a positive
// value after the offset (240 when the centre is above 240, else 0). count receives
// the number of pixels used; -1.0 when none was usable or the variance is negative.
float calculate_lsd(const ImageData& image, std::int32_t m, std::int32_t e, std::int32_t l, std::int32_t& count);

// Texture of the pixel's textural channels: the image's own texture where it has one,
// else the local standard deviation with its uncertainty sqrt(2 / (n - 1)), falling back
// to the noise when at most one pixel was usable. Returns 0.
std::int32_t local_std_dev(PixelData& pixel, const ImageData& image);

// The terms one pixel of a line gives the columns of the boxes that hold it, after the
// offset of 240: each line of a segment is in the boxes of three lines.
struct TextureValue {
    double u = 0.0;   // the value less 240 when it is above 240, else +0.0
    double u2 = 0.0;  // u * u
    // The pixel's mask class, or kTextureMixedColumn for a value at or above
    // kTextureColumnLimit, beyond which sums may depend on their order.
    std::int16_t code = 0;
    bool used = false;  // whether the value is above 240
};

// The sums of one column of a box: the pixels of one element on the lines of the box
// around a line (three, or two at the segment's first and last lines), after the offset
// of 240. Neighbouring pixels of a line share two of their box's three columns, so a
// line's columns are summed once for all its pixels.
struct TextureColumn {
    double sum = 0.0;   // of the values above 240, less 240
    double sum2 = 0.0;  // of their squares
    std::int32_t n = 0;  // the number of values above 240
    // The column's mask class when its pixels have one class and none of its values is
    // at least kTextureColumnLimit (so every sum is exact: see local_std_dev); else
    // kTextureMixedColumn, which equals no class.
    std::int16_t key = 0;
    bool centre = false;  // whether key is a class and the value on the line is above 240
};

inline constexpr std::int16_t kTextureMixedColumn = 0x100;
inline constexpr float kTextureColumnLimit = 722.0f;

// The columns of one channel along one line, elements 0 to Npts.elem + 1 (the two outer
// ones are empty, with the key of their neighbour, so a box at the segment's first or
// last element adds nothing for its missing column), and the terms of the last three
// lines whose terms were found, line ll in rows(:, ll % 3 + 1).
struct TextureLine {
    std::int32_t line = 0;  // the line whose columns are held; 0 for none yet
    hesk::Array<TextureColumn, 1> columns;
    hesk::Array<TextureValue, 2> rows;
    hesk::List<std::int32_t, 3> row_line{};  // the line of each row of terms; 0 for none
};

// The texture's work of one pass over one image, by map index: the columns of the line
// being processed, found when a pixel of the line first needs them. They hold while the
// image's values and mask do not change, for one pass over one image.
struct TextureWork {
    hesk::List<TextureLine, HeskGlobals::Hesk_Max_Chans> chan{};
};

// local_std_dev, with the box sums of the usual pixel taken from the columns of its line
// in work. Every value it writes has the bits the form without work gives.
std::int32_t local_std_dev(PixelData& pixel, const ImageData& image, TextureWork& work);

// ---- Densities from the tables ---------------------------------------------------------

// Clear textural density (PDF_Text(1)) from the clear textural table of the pixel's
// class, floored at 1e-15 (also for a value that is not a number); the neutral
// kNoTexturalTest without textural channels. A table without values gives the
// theoretical density, worked out in work. Returns 0.
std::int32_t get_clear_txt_pdf_from_lut(const AuxData& aux, PixelData& pixel, HeskPDFLoaders::ClearTextPdfWork& work);

// The same through the run's forms of aux's tables (prepare_run_tables of aux).
std::int32_t get_clear_txt_pdf_from_lut(const AuxData& aux, PixelData& pixel, HeskPDFLoaders::ClearTextPdfWork& work,
                                        const HeskPDFLoaders::RunTables& tables);

// The clear textural density that get_clear_txt_pdf_from_lut stores, with the look-up in
// the table of index t (PDF_Clr_Text_Day, _Twi or _Night) given as look_up(t). Inline, so
// that a step that forms several densities of the pixel keeps this one in a register.
template <typename LookUp>
[[gnu::always_inline]] inline double clear_txt_pdf_value(const PixelData& pixel, LookUp look_up)
{
    using namespace HeskGlobals;
    // No textural test: a neutral density, so the texture neither raises nor lowers the
    // clear probability (the cloudy side takes the same value).
    if (pixel.NText <= 0) return kNoTexturalTest;
    const int t = pixel.DayNight == 0 ? PDF_Clr_Text_Day : pixel.DayNight == 1 ? PDF_Clr_Text_Twi : PDF_Clr_Text_Night;
    const double floor = static_cast<double>(1e-15f);
    const double v = look_up(t);
    return (v > floor) ? v : floor;
}

// clear_txt_pdf_value through the run's forms of aux's tables.
[[gnu::always_inline]] inline double clear_txt_pdf_value(const AuxData& aux, const PixelData& pixel,
                                                         HeskPDFLoaders::ClearTextPdfWork& work,
                                                         const HeskPDFLoaders::RunTables& tables)
{
    return clear_txt_pdf_value(pixel, [&](int t) {
        const auto c = static_cast<std::size_t>(t - HeskGlobals::PDF_Clr_Text_Day);
        const auto& direct = tables.classes[c].clear_textural;
        return HeskPDFLoaders::look_up_clear_txt_pdf(direct, aux.PDF(t), pixel, work);
    });
}

// Cloudy spectral and textural densities (PDF_Spec(2), PDF_Text(2)) from the cloudy
// tables of the pixel's class, with the visible-reflectance factor by day over water.
// Densities are floored at 1e-10. Returns 0.
std::int32_t get_cloudy_pdf_from_lut(const AuxData& aux, PixelData& pixel);

}  // namespace HeskPixelLoaders
