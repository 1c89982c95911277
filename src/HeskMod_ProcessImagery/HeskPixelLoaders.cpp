#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_DataReaders/HeskPDFLoaders.hpp"
#include "HeskMod_Initialize/HeskForecastModel.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"
#include "common/HeskConvert.hpp"
#include "common/HeskConstants.hpp"

namespace HeskPixelLoaders {

namespace {

constexpr char kModule[] = "HeskMod_ProcessImagery/HeskPixelLoaders";

// exp(-z^2 / 2) in single precision.
inline float gauss(float z) { return std::exp(-(z * z) / 2.0f); }

}  // namespace

// ---- Pixel record ----------------------------------------------------------------------

std::int32_t allocate_pixel(PixelData& pixel)
{
    using HeskErrorHandler::hesk_critical;
    const std::int32_t ns = pixel.NState;
    const std::int32_t nc = pixel.NChan;
    bool ok = true;
    ok = hesk::try_allocate(pixel.H, ns, nc) && ok;
    ok = hesk::try_allocate(pixel.B, ns, ns) && ok;
    ok = hesk::try_allocate(pixel.R, nc, nc) && ok;
    ok = hesk::try_allocate(pixel.S, nc, nc) && ok;
    hesk_critical(!ok, "Unable to allocate space for pixel H/B/R/S matricies", "Allocate_Pixel", kModule);

    const std::int32_t nk = pixel.NClass;
    ok = true;
    ok = hesk::try_allocate(pixel.Prior, nk) && ok;
    ok = hesk::try_allocate(pixel.PDF_Spec, nk) && ok;
    ok = hesk::try_allocate(pixel.PDF_Text, nk) && ok;
    ok = hesk::try_allocate(pixel.Prob, nk) && ok;
    ok = hesk::try_allocate(pixel.Prob_Spec, nk) && ok;
    ok = hesk::try_allocate(pixel.Prob_Text, nk) && ok;
    hesk_critical(!ok, "Unable to allocate space for pixel probabilities", "Allocate_Pixel", kModule);
    return 0;
}

ScaledErrorChannels scaled_error_channels(const ImageData& image)
{
    ScaledErrorChannels channels{};
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        const std::int32_t m = image.ChanMap(j);
        channels(m) = scaled_error_channel(m, image.NEdT(image.ChanID(j)), 300.0f, image.CWN(m),
                                           image.Planck_Offset(m), image.Planck_Slope(m));
    }
    return channels;
}

ScaledErrorMemo scaled_error_memo(const ImageData& image)
{
    ScaledErrorMemo memo;
    memo.channels = scaled_error_channels(image);
    constexpr std::int64_t n = std::int64_t{1} << ScaledErrorMemo::kSlotBits;
    hesk::List<std::int64_t, HeskGlobals::Hesk_Max_Chans> first{};  // first slot of a channel's block
    std::int64_t blocks = 0;
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        const std::int32_t m = image.ChanMap(j);
        memo.blocks(m).nedt = memo.channels(m).nedt;
        if (memo.channels(m).map > 5) first(m) = n * blocks++;
    }
    memo.slots = std::make_unique<ScaledErrorMemo::Slot[]>(static_cast<std::size_t>(n * blocks));
    // Every slot starts with the temperature whose bits are all zero, and its error.
    for (std::int32_t j = 1; j <= image.NChan; ++j) {
        const std::int32_t m = image.ChanMap(j);
        const ScaledErrorChannel& c = memo.channels(m);
        if (c.map <= 5) continue;
        const ScaledErrorMemo::Slot start{0u, scaled_error(c, std::bit_cast<float>(0u))};
        memo.blocks(m).slots = memo.slots.get() + first(m);
        std::fill_n(memo.blocks(m).slots, n, start);
    }
    return memo;
}

std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image)
{
    return initialize_pixel(pixel, image, scaled_error_channels(image));
}

namespace {

// Set every element of a class vector of the pixel record to v: the two of two classes,
// the usual length, in one 16-byte store, other lengths through a fill.
HESK_ARRAY_INLINE void reset_class_vector(hesk::Array<double, 1>& a, double v)
{
    if (a.size() == 2) [[likely]] {
        const double pair[2] = {v, v};
        std::memcpy(a.data(), pair, sizeof pair);
    } else {
        a.fill(v);
    }
}

// Clear the channel lists of the reset, every slot of each.
HESK_ARRAY_INLINE void clear_all_slots(PixelData& pixel)
{
    zero_slots(pixel.Obs);
    zero_slots(pixel.Noise);
    zero_slots(pixel.LSD);
    zero_slots(pixel.LSD_Count);
    zero_slots(pixel.BTb);
    zero_slots(pixel.RTM_Error);
    zero_slots(pixel.ObsMinusBkg);
    zero_slots(pixel.Emissivity);
}

// Set the 16 bytes at p to zero bytes, the value 0 of the lists' element types.
HESK_ARRAY_INLINE void clear_block(void* p)
{
    constexpr unsigned char zeros[16] = {};
    std::memcpy(p, zeros, 16);
}

// Clear the channel lists of the reset at the slots of s, group by group: a group is
// the same four slots of each map-index list (all of four-byte elements) and two
// positions of ObsMinusBkg. MapGroups and PositionGroups, where not 0, are the counts
// of groups s has.
template <int MapGroups, int PositionGroups>
HESK_ARRAY_INLINE void clear_groups(PixelData& pixel, const ResetSlots& s)
{
    const int map_groups = MapGroups > 0 ? MapGroups : s.map_groups;
    const int position_groups = PositionGroups > 0 ? PositionGroups : s.position_groups;
#pragma GCC unroll 2
    for (int g = 0; g < map_groups; ++g) {
        const std::size_t k = static_cast<std::size_t>(s.map_first[g]);
        clear_block(pixel.Obs.data() + k);
        clear_block(pixel.Noise.data() + k);
        clear_block(pixel.LSD.data() + k);
        clear_block(pixel.LSD_Count.data() + k);
        clear_block(pixel.BTb.data() + k);
        clear_block(pixel.RTM_Error.data() + k);
    }
    if (s.emissivity)
        for (int g = 0; g < map_groups; ++g) clear_block(pixel.Emissivity.data() + s.map_first[g]);
#pragma GCC unroll 2
    for (int g = 0; g < position_groups; ++g)
        clear_block(pixel.ObsMinusBkg.data() + static_cast<std::size_t>(s.position_first[g]));
}

HESK_ARRAY_INLINE void clear_slots(PixelData& pixel, const ResetSlots& s)
{
    // Two groups of each, the usual image of three to four channels, without the loops.
    if (s.map_groups == 2 && s.position_groups == 2)
        clear_groups<2, 2>(pixel, s);
    else
        clear_groups<0, 0>(pixel, s);
}

// Whether every slot of the reset's channel lists outside the groups of s holds zero
// bits, the value the full reset gives (a negative zero does not).
bool zero_outside(const PixelData& pixel, const ResetSlots& s)
{
    const auto bits = [](auto x) {
        return std::bit_cast<std::conditional_t<sizeof(x) == 8, std::uint64_t, std::uint32_t>>(x);
    };
    const std::uint32_t emissivity_slots = s.emissivity ? s.map_slots : 0u;
    std::uint64_t found = 0;
    for (int k = 0; k < HeskGlobals::Hesk_Max_Chans; ++k) {
        // All ones for a slot outside the groups, else zero.
        const std::uint32_t map_outside = ((s.map_slots >> k) & 1u) - 1u;
        const std::uint32_t emissivity_outside = ((emissivity_slots >> k) & 1u) - 1u;
        const std::uint64_t position_outside = std::uint64_t{((s.position_slots >> k) & 1u)} - 1u;
        found |= map_outside & (bits(pixel.Obs.v[k]) | bits(pixel.Noise.v[k]) | bits(pixel.LSD.v[k]) |
                                bits(pixel.LSD_Count.v[k]) | bits(pixel.BTb.v[k]) | bits(pixel.RTM_Error.v[k]));
        found |= emissivity_outside & bits(pixel.Emissivity.v[k]);
        found |= position_outside & bits(pixel.ObsMinusBkg.v[k]);
    }
    return found == 0;
}

// Stop the run when a slot of the reset's channel lists outside the groups of s holds a
// value, which would pass from pixel to pixel.
[[gnu::cold, gnu::noinline]] void check_zero_outside(const PixelData& pixel, const ResetSlots& s)
{
    HeskErrorHandler::hesk_critical(!zero_outside(pixel, s), "Pixel record written outside the slots of its reset",
                                    "Initialize_Pixel", kModule);
}

// Whether each of the six class vectors is allocated with two elements.
bool class_vectors_of_two(const PixelData& pixel)
{
    const auto two = [](const hesk::Array<double, 1>& a) { return a.allocated() && a.size() == 2; };
    return two(pixel.Prior) && two(pixel.PDF_Spec) && two(pixel.PDF_Text) && two(pixel.Prob) &&
           two(pixel.Prob_Spec) && two(pixel.Prob_Text);
}

// The observation of channel position j, map index m, from observation(j, m) and its
// error from error(m, bt), for positions 1 to count (N where N is not 0).
template <int N, typename Observation, typename Error>
HESK_ARRAY_INLINE void set_observations(PixelData& pixel, const ImageData& image, std::int32_t count,
                                        Observation&& observation, Error&& error)
{
    const std::int32_t n = N > 0 ? N : count;
#pragma GCC unroll 4
    for (std::int32_t j = 1; j <= n; ++j) {
        const std::int32_t m = image.ChanMap(j);
        const float obs = observation(j, m);
        const float noise = error(j, m, obs);
        pixel.Obs(m) = obs;
        pixel.Noise(m) = noise;
        pixel.Noise_Init(m) = noise;
    }
}

// initialize_pixel with the channel lists cleared by clear(pixel) and the observation of
// channel position j, map index m, from observation(j, m), and its error from
// error(j, m, bt). class_pairs: every class vector is known to hold two elements.
template <typename Clear, typename Observation, typename Error>
HESK_ARRAY_INLINE void reset_pixel(PixelData& pixel, const ImageData& image, Clear&& clear,
                                   Observation&& observation, Error&& error, bool class_pairs)
{
    pixel.Flags = 0;
    clear(pixel);

    // Three channels, the usual image, without the loop.
    if (image.NChan == 3)
        set_observations<3>(pixel, image, 3, observation, error);
    else
        set_observations<0>(pixel, image, image.NChan, observation, error);

    pixel.SSTb = 0.0f;
    pixel.SSTb_Error = 0.0f;
    pixel.TCWVb = 0.0f;
    pixel.TCWVb_Error = 0.0f;
    pixel.SurfaceType = -1;
    pixel.DayNight = -1;

    if (class_pairs) {
        // Each class vector known to hold two elements: one 16-byte store apiece.
        const double pair[2] = {-1.0, -1.0};
        std::memcpy(pixel.Prior.data(), pair, sizeof pair);
        std::memcpy(pixel.PDF_Spec.data(), pair, sizeof pair);
        std::memcpy(pixel.PDF_Text.data(), pair, sizeof pair);
        std::memcpy(pixel.Prob.data(), pair, sizeof pair);
        std::memcpy(pixel.Prob_Spec.data(), pair, sizeof pair);
        std::memcpy(pixel.Prob_Text.data(), pair, sizeof pair);
    } else {
        reset_class_vector(pixel.Prior, -1.0);
        reset_class_vector(pixel.PDF_Spec, -1.0);
        reset_class_vector(pixel.PDF_Text, -1.0);
        reset_class_vector(pixel.Prob, -1.0);
        reset_class_vector(pixel.Prob_Spec, -1.0);
        reset_class_vector(pixel.Prob_Text, -1.0);
    }

    pixel.ST = 0.0f;
}

// initialize_pixel with every slot of the channel lists cleared.
template <typename Error>
void reset_pixel(PixelData& pixel, const ImageData& image, Error&& error)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    reset_pixel(
        pixel, image, clear_all_slots, [&](std::int32_t, std::int32_t m) { return image.Chan_Data(m)(e, l); }, error,
        false);
    zero_matrix(pixel.S);
}

}  // namespace

std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image, const ScaledErrorChannels& channels)
{
    reset_pixel(pixel, image, [&](std::int32_t, std::int32_t m, float bt) { return scaled_error(channels(m), bt); });
    return 0;
}

std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image, ScaledErrorMemo& memo)
{
    reset_pixel(pixel, image, [&](std::int32_t, std::int32_t m, float bt) { return scaled_error(memo, m, bt); });
    return 0;
}

ResetSlots reset_slots(const ImageData& image, const RtmData& rtm, const AuxData& aux)
{
    constexpr std::int32_t n = HeskGlobals::Hesk_Max_Chans;
    ResetSlots s;  // full until every writer's slot is known
    const auto in_list = [](std::int32_t k) { return k >= 1 && k <= n; };
    const auto count = [](std::int32_t c) { return c >= 0 && c <= n; };
    bool written[n + 1] = {};
    bool known = count(image.NChan) && count(rtm.NChan);
    const auto take = [&](std::int32_t m) {
        if (in_list(m))
            written[m] = true;
        else
            known = false;
    };
    for (std::int32_t j = 1; known && j <= image.NChan; ++j) take(image.ChanMap(j));
    for (std::int32_t i = 1; known && i <= rtm.NChan; ++i) take(rtm.ChanMap(i));
    for (std::int32_t m = HeskGlobals::kMapVis006; m < HeskGlobals::kMapVis006 + 3; ++m) take(m);
    take(HeskGlobals::kMapIr03x);
    // The textural channels of the day, twilight and night lists, by their positions.
    for (std::int32_t c = 1; known && c <= 3; ++c) {
        if (!count(aux.NSel(2, c))) known = false;
        for (std::int32_t k = 1; known && k <= aux.NSel(2, c); ++k) {
            const std::int32_t q = aux.Text_List(k, c);
            if (in_list(q))
                take(image.ChanMap(q));
            else
                known = false;
        }
    }
    if (!known) return s;

    // A group of four slots from each written slot not yet in one; the last group of a
    // list ends at its last slot.
    std::int32_t covered = 0;  // slots 1 to covered are in a group or not written
    for (std::int32_t m = 1; m <= n; ++m) {
        if (!written[m] || m <= covered) continue;
        const std::int32_t first = std::min(m, n - 3);
        s.map_first[s.map_groups++] = first - 1;
        s.map_slots |= 0xFu << (first - 1);
        covered = first + 3;
    }
    for (std::int32_t j = 1; j <= image.NChan; j += 2) {
        const std::int32_t first = std::min(j, n - 1);
        s.position_first[s.position_groups++] = first - 1;
        s.position_slots |= 0x3u << (first - 1);
    }
    s.emissivity = image.Land_Cover.allocated();
    s.full = false;
    return s;
}

std::int32_t initialize_pixel(PixelData& pixel, const ImageData& image, ScaledErrorMemo& memo, PixelReset& reset)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    const ResetSlots& s = reset.slots;
    // A slot written outside the reset's slots would carry a value from pixel to pixel:
    // checked builds look at every pixel, every build at the first of each line.
#ifdef HESK_BOUNDS_CHECK
    constexpr bool every_pixel = true;
#else
    constexpr bool every_pixel = false;
#endif
    if ((every_pixel || reset.line != l) && !s.full) check_zero_outside(pixel, s);
    if (every_pixel || reset.line != l) reset.class_pairs = class_vectors_of_two(pixel);
    if (reset.line != l) {
        for (std::int32_t j = 1; j <= image.NChan; ++j) {
            const std::int32_t m = image.ChanMap(j);
            reset.rows(j) = &image.Chan_Data(m)(1, l);
            reset.blocks(j) = memo.blocks(m);
        }
        reset.line = l;
    }
    const auto observation = [&](std::int32_t j, std::int32_t) { return reset.rows(j)[e - 1]; };
    const auto error = [&](std::int32_t j, std::int32_t m, float bt) {
        return scaled_error(memo, reset.blocks(j), m, bt);
    };
    if (s.full) {
        reset_pixel(pixel, image, clear_all_slots, observation, error, reset.class_pairs);
        zero_matrix(pixel.S);
    } else {
        // S is left as it is: in a run the spectral density alone writes it (its copy of
        // the covariance it inverts) and nothing reads it.
        reset_pixel(pixel, image, [&](PixelData& p) { clear_slots(p, s); }, observation, error, reset.class_pairs);
    }
    return 0;
}

std::int32_t release_pixel(PixelData& pixel)
{
    // Releasing memory cannot fail here; every allocated array is given back.
    auto release = [](auto& a) {
        if (a.allocated()) a.deallocate();
    };
    release(pixel.H);
    release(pixel.B);
    release(pixel.R);
    release(pixel.S);
    release(pixel.Prior);
    release(pixel.PDF_Spec);
    release(pixel.PDF_Text);
    release(pixel.Prob);
    release(pixel.Prob_Spec);
    release(pixel.Prob_Text);
    return 0;
}

float get_scaled_error_from_nedt(std::int32_t map, float nedt, float bt, float tref, float cwn, float offset,
                                 float slope)
{
    return scaled_error(scaled_error_channel(map, nedt, tref, cwn, offset, slope), bt);
}

ScaledErrorChannel scaled_error_channel(std::int32_t map, float nedt, float tref, float cwn, float offset, float slope)
{
    using HeskScattPhysics::t_to_rad;
    ScaledErrorChannel c{map, nedt, cwn, offset, slope, 0.0f};
    if (map <= 5) return c;
    // The NEdT as a radiance noise around the reference temperature.
    const float l0 = t_to_rad(tref, cwn, offset, slope);
    const float lp = t_to_rad(tref + nedt, cwn, offset, slope);
    const float lm = t_to_rad(tref - nedt, cwn, offset, slope);
    c.radiance_noise = 0.5f * (std::fabs(lm - l0) + std::fabs(lp - l0));
    return c;
}

float scaled_error(const ScaledErrorChannel& c, float bt)
{
    using HeskScattPhysics::rad_to_t;
    using HeskScattPhysics::t_to_rad;
    if (c.map <= 5 || bt <= 200.0f) return c.nedt;

    // The same radiance noise expressed at the observed temperature.
    const float dl = c.radiance_noise;
    const float l = t_to_rad(bt, c.cwn, c.offset, c.slope);
    if (l - dl <= 0.0f) return c.nedt;
    return 0.5f * (std::fabs(bt - rad_to_t(l + dl, c.cwn, c.offset, c.slope)) +
                   std::fabs(bt - rad_to_t(l - dl, c.cwn, c.offset, c.slope)));
}

float prob_visobs_cld_func1(float r, std::int32_t m)
{
    if (!(r >= 0.0f)) return 100.0f;
    if (m == HeskGlobals::kMapVis006 || m == HeskGlobals::kMapVis008) {
        const float x = std::log(r);
        const double sum = 0.39894228040143265 * gauss((x + 0.35f) * 18.181818f) +
                           1.662259538827032 * gauss((x + 1.3f) * 3.3333333f) +
                           2.713893066156149 * gauss((x + 2.3f) * 1.6666666f) +
                           0.5540864785401268 * gauss((x + 0.63f) * 6.6666665f) +
                           0.39894228040143265 * gauss((x + 1.77f) * 5.0f);
        return static_cast<float>(sum);
    }
    if (m == HeskGlobals::kMapNir01) {
        const float x = std::sqrt(r);
        const double sum = 1.9947113722836476 * gauss((x - 0.21f) * 20.0f) +
                           1.3298075484963046 * gauss((x - 0.62f) * 16.666668f) +
                           3.989422744567295 * gauss((x - 0.42f) * 12.5f);
        return static_cast<float>(sum);
    }
    const float d1 = r - 0.35f;
    const float d2 = std::pow(r, -0.003f) - 1.0075f;
    return std::exp(-50.0f * (d1 * d1)) + 5.335f * std::exp(-166666.66f * (d2 * d2));
}

// ---- Background state and clear-sky brightness temperatures --------------------------------

namespace {

// A two-dimensional forecast field is present exactly when its grid exists.
inline const hesk::Array<float, 2>* field2d(const ForecastModelData& fcm, std::int32_t code)
{
    if (code < 1 || code > HeskGlobals::Hesk_Max_Fields) return nullptr;
    const hesk::Array<float, 2>& f = fcm.Srf(code);
    return f.allocated() ? &f : nullptr;
}

}  // namespace

std::int32_t get_background_state(const ForecastModelData& fcm, PixelData& pixel)
{
    using HeskInterpolators::interpolatefield2;
    std::int32_t status = 0;
    const std::int32_t code = HeskForecastModel::get_surftemp_index(fcm, pixel.SurfaceType);
    if (const auto* f = field2d(fcm, code)) {
        pixel.SSTb = interpolatefield2(*f, pixel.Corner);
        pixel.SSTb_Error = fcm.SST_Bkg_Error;
    } else {
        status = -1;
    }
    if (const auto* f = field2d(fcm, 10)) {
        pixel.TCWVb = interpolatefield2(*f, pixel.Corner);
        pixel.TCWVb_Error = fcm.TCWV_Bkg_Error;
    } else {
        status = -1;
    }
    if (const auto* f = field2d(fcm, 6)) {
        pixel.two_m_temp = interpolatefield2(*f, pixel.Corner);
    } else {
        status = -1;
    }
    if (const auto* f = field2d(fcm, 13)) {
        const float w = interpolatefield2(*f, pixel.Corner);
        pixel.Wind_Speed = (w >= 0.0f) ? w : 0.0f;
        pixel.Wind_Speed_Error = fcm.Wind_Bkg_Error;
    } else {
        status = -1;
    }
    const auto* oro = field2d(fcm, 1);
    pixel.Orography = (pixel.SurfaceType == 0 && oro) ? interpolatefield2(*oro, pixel.Corner) : 0.0f;
    return status;
}

namespace {

// The surface-temperature terms of the pixel's corners: the tangent linears of a corner's
// channels lie together, the states of one channel position after another, so each
// corner's run is found once and channel position i is (i - 1) runs of states further
// on; the departure of the pixel's surface temperature from the forecast's at a corner
// is the same for every channel.
// Filled only for a pixel that has the terms, so without default values: the usual
// pixel, which has none, does not write them.
struct SurfaceTempTerms {
    const float* tl[4];
    float dts[4];
    std::int64_t states;
};

// The corners' values v of channel position i with their terms added, the
// surface-temperature term before the emissivity term.
HESK_ARRAY_INLINE void add_surface_temp_terms(float (&v)[4], const SurfaceTempTerms& ts, std::int64_t i)
{
    const std::int64_t at = (i - 1) * ts.states;
    v[0] += ts.dts[0] * ts.tl[0][at];
    v[1] += ts.dts[1] * ts.tl[1][at];
    v[2] += ts.dts[2] * ts.tl[2][at];
    v[3] += ts.dts[3] * ts.tl[3][at];
}

// The emissivity term from the pixel's emissivity and the corners' emissivities e and
// derivatives d.
HESK_ARRAY_INLINE void add_emissivity_terms(float (&v)[4], float emissivity, const float (&e)[4], const float (&d)[4])
{
    v[0] += (emissivity - e[0]) * d[0];
    v[1] += (emissivity - e[1]) * d[1];
    v[2] += (emissivity - e[2]) * d[2];
    v[3] += (emissivity - e[3]) * d[3];
}

// The weighted sum of the corners' values, from +0 in corner order.
HESK_ARRAY_INLINE float corner_bt(const float (&w)[4], const float (&v)[4])
{
    float sum = 0.0f;
    sum += w[0] * v[0];
    sum += w[1] * v[1];
    sum += w[2] * v[2];
    sum += w[3] * v[3];
    return sum;
}

// The background brightness temperatures of the radiative-transfer channels (see
// get_background_bts). Adjusted says whether a corner value may take a surface-temperature
// (ts given) or emissivity term (land_emissivity); without either, the usual case, the
// loop carries neither test.
template <bool Adjusted>
void channel_bts(const RtmData& rtm, PixelData& pixel, HeskInterpolators::CornerPlaces& corners, bool visible_model,
                 const SurfaceTempTerms* ts, bool land_emissivity)
{
    for (std::int32_t i = 1; i <= rtm.NChan; ++i) {
        const std::int32_t m = rtm.ChanMap(i);
        const hesk::Array<float, 2>& G = rtm.BT(m);
        if (m <= HeskGlobals::kMapNir01) {
            const float v = visible_model ? G(pixel.Corner(1).x, pixel.Corner(1).y) : corners.sum(G);
            pixel.BTb(m) = v;
            pixel.BTb_NoBias(m) = v;
            pixel.RTM_Error(m) = rtm.RTM_Error(m);
            continue;
        }
        // Each corner's value: the grid's, with the surface-temperature and emissivity
        // terms added in that order; then the corners' weighted sum in corner order.
        float v[4];
        corners.values(G, v);
        if constexpr (Adjusted) {
            if (ts) add_surface_temp_terms(v, *ts, i);
            const hesk::Array<float, 2>& E = rtm.Emissivity(m);
            const hesk::Array<float, 2>& D = rtm.dBT_dEmis(m);
            if (land_emissivity && E.allocated() && D.allocated()) {
                float e[4], d[4];
                corners.values(E, e);
                corners.values(D, d);
                add_emissivity_terms(v, pixel.Emissivity(m), e, d);
            }
        }
        const float w[4] = {corners.weight(1), corners.weight(2), corners.weight(3), corners.weight(4)};
        const float sum = corner_bt(w, v);
        pixel.BTb(m) = sum;
        pixel.BTb_NoBias(m) = sum;
        pixel.RTM_Error(m) = pixel.Surface_Mismatch != 0 ? 2.0f : rtm.RTM_Error(m);
        if (rtm.OpticalDepth(m).allocated()) pixel.OpticalDepth(m) = corners.sum(rtm.OpticalDepth(m));
    }
}

}  // namespace

std::int32_t get_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel, bool sst_better,
                                bool land_emissivity)
{
    bool visible_model = false;
    for (std::int32_t k = 1; k <= rtm.NRTM; ++k)
        if (rtm.IDs(k) == 5) visible_model = true;

    const hesk::Array<float, 2>* tsfield = nullptr;
    if (sst_better) tsfield = field2d(fcm, HeskForecastModel::get_surftemp_index(fcm, pixel.SurfaceType));

    // The results grids of the channels share the forecast grid's bounds: the corners'
    // places are found once for all of them.
    HeskInterpolators::CornerPlaces corners(pixel.Corner);

    SurfaceTempTerms terms;
    if (tsfield && rtm.NChan >= 1) {
        terms.states = rtm.TL.allocated() ? rtm.TL.size(1) : 0;
        float t[4];
        corners.values(*tsfield, t);
        for (int k = 1; k <= 4; ++k) {
            terms.tl[k - 1] = &rtm.TL(1, 1, pixel.Corner(k).x, pixel.Corner(k).y);
            terms.dts[k - 1] = pixel.SSTb - t[k - 1];
        }
    }
    const SurfaceTempTerms* ts = tsfield ? &terms : nullptr;
    if (ts || land_emissivity)
        channel_bts<true>(rtm, pixel, corners, visible_model, ts, land_emissivity);
    else
        channel_bts<false>(rtm, pixel, corners, visible_model, ts, land_emissivity);
    return 0;
}

// ---- The grids kept for a run -----------------------------------------------------------------

namespace {

using Grids = BackgroundGrids;

// Whether F shares the bounds of the first grid kept (set to F when it is the first).
bool same_bounds(const hesk::Array<float, 2>*& first, const hesk::Array<float, 2>& F)
{
    if (!F.allocated()) return false;
    if (!first) {
        first = &F;
        return true;
    }
    return F.lbound(1) == first->lbound(1) && F.lbound(2) == first->lbound(2) && F.size(1) == first->size(1) &&
           F.size(2) == first->size(2);
}

// The values of the field of the given code in f, null when it is absent; false when it
// is present with other bounds than the first grid kept.
bool keep_field(const hesk::Array<float, 2>*& first, const ForecastModelData& fcm, std::int32_t code, const float*& f)
{
    f = nullptr;
    const hesk::Array<float, 2>* F = field2d(fcm, code);
    if (!F) return true;
    if (!same_bounds(first, *F)) return false;
    f = F->data();
    return true;
}

// The surface-temperature fields get_surftemp_index chooses for surface type 1 and for
// every other type.
bool keep_surftemp(const hesk::Array<float, 2>*& first, const ForecastModelData& fcm, const float*& sea,
                   const float*& other)
{
    return keep_field(first, fcm, HeskForecastModel::get_surftemp_index(fcm, 1), sea) &&
           keep_field(first, fcm, HeskForecastModel::get_surftemp_index(fcm, 0), other);
}

void keep_state(Grids& g, const ForecastModelData& fcm)
{
    g.state_for = &fcm;
    g.state_places.held = false;
    g.state_bounds = nullptr;
    g.state_kept = keep_surftemp(g.state_bounds, fcm, g.sst_sea, g.sst_other) &&
                   keep_field(g.state_bounds, fcm, 10, g.tcwv) && keep_field(g.state_bounds, fcm, 6, g.t2m) &&
                   keep_field(g.state_bounds, fcm, 13, g.wind) && keep_field(g.state_bounds, fcm, 1, g.oro);
}

// The places of the pixel's four corners in the grids of F's bounds.
struct Places {
    std::size_t a0, a1, a2, a3;
};

HESK_ARRAY_INLINE Places places(const hesk::Array<float, 2>& F, const PixelData& pixel)
{
    const auto& c = pixel.Corner;
    return {F.linear(c(1).x, c(1).y), F.linear(c(2).x, c(2).y), F.linear(c(3).x, c(3).y), F.linear(c(4).x, c(4).y)};
}

// The places found again into kept for the cell step's count of cells: once per cell,
// out of line.
[[gnu::noinline]] void keep_places(const hesk::Array<float, 2>& F, const PixelData& pixel, std::uint64_t cells,
                                   Grids::CornerPlaces& kept)
{
    const Places a = places(F, pixel);
    kept.held = true;
    kept.cells = cells;
    kept.at[0] = a.a0;
    kept.at[1] = a.a1;
    kept.at[2] = a.a2;
    kept.at[3] = a.a3;
}

// The places, kept in kept while the cell step's count of cells in cell (when given)
// stays the one they were found at: the corners' columns and rows are then the same.
HESK_ARRAY_INLINE Places places(const hesk::Array<float, 2>& F, const PixelData& pixel,
                                const HeskInterpolators::GridCellWork* cell, Grids::CornerPlaces& kept)
{
    if (!cell) return places(F, pixel);
    if (!(kept.held && kept.cells == cell->cells)) keep_places(F, pixel, cell->cells, kept);
    return {kept.at[0], kept.at[1], kept.at[2], kept.at[3]};
}

// The weighted sum of a kept grid at the four corners, as interpolatefield2 forms it.
HESK_ARRAY_INLINE float kept_sum(const Places& a, const float (&w)[4], const float* f)
{
    return HeskInterpolators::corner_sum(w[0], w[1], w[2], w[3], f[a.a0], f[a.a1], f[a.a2], f[a.a3]);
}

// get_background_state with the kept grids; with cell, the corners' places kept as well.
HESK_ARRAY_INLINE std::int32_t kept_background_state(const ForecastModelData& fcm, PixelData& pixel,
                                                     BackgroundGrids& work,
                                                     const HeskInterpolators::GridCellWork* cell)
{
    if (work.state_for != &fcm) keep_state(work, fcm);
    if (!work.state_kept) return get_background_state(fcm, pixel);
    const Grids& g = work;
    std::int32_t status = 0;
    const std::int32_t type = pixel.SurfaceType;
    const float* sst = type == 1 ? g.sst_sea : g.sst_other;
    const float* oro = type == 0 ? g.oro : nullptr;
    if (!g.state_bounds) {
        // No field at all: nothing is read, and every pixel value stays as it was.
        pixel.Orography = 0.0f;
        return -1;
    }
    const Places a = places(*g.state_bounds, pixel, cell, work.state_places);
    const float w[4] = {pixel.Corner(1).w, pixel.Corner(2).w, pixel.Corner(3).w, pixel.Corner(4).w};
    if (sst) {
        pixel.SSTb = kept_sum(a, w, sst);
        pixel.SSTb_Error = fcm.SST_Bkg_Error;
    } else {
        status = -1;
    }
    if (g.tcwv) {
        pixel.TCWVb = kept_sum(a, w, g.tcwv);
        pixel.TCWVb_Error = fcm.TCWV_Bkg_Error;
    } else {
        status = -1;
    }
    if (g.t2m) {
        pixel.two_m_temp = kept_sum(a, w, g.t2m);
    } else {
        status = -1;
    }
    if (g.wind) {
        const float v = kept_sum(a, w, g.wind);
        pixel.Wind_Speed = (v >= 0.0f) ? v : 0.0f;
        pixel.Wind_Speed_Error = fcm.Wind_Bkg_Error;
    } else {
        status = -1;
    }
    pixel.Orography = oro ? kept_sum(a, w, oro) : 0.0f;
    return status;
}

}  // namespace

std::int32_t get_background_state(const ForecastModelData& fcm, PixelData& pixel, BackgroundGrids& work)
{
    return kept_background_state(fcm, pixel, work, nullptr);
}

std::int32_t get_background_state(const ForecastModelData& fcm, PixelData& pixel, BackgroundGrids& work,
                                  const HeskInterpolators::GridCellWork& cell)
{
    return kept_background_state(fcm, pixel, work, &cell);
}

namespace {

void keep_bts(Grids& g, const RtmData& rtm, const ForecastModelData& fcm, bool optical_depths)
{
    g.bts_for = &rtm;
    g.bts_places.held = false;
    g.bts_fcm = &fcm;
    g.optical_depths = optical_depths;
    g.bts_kept = false;
    g.bts_bounds = nullptr;
    g.visible_model = false;
    for (std::int32_t k = 1; k <= rtm.NRTM; ++k)
        if (rtm.IDs(k) == 5) g.visible_model = true;
    if (rtm.NChan < 0 || rtm.NChan > HeskGlobals::Hesk_Max_Chans) return;
    if (!keep_surftemp(g.bts_bounds, fcm, g.ts_sea, g.ts_other)) return;
    g.nchan = rtm.NChan;
    for (std::int32_t i = 1; i <= rtm.NChan; ++i) {
        Grids::Channel& ch = g.chan[i - 1];
        const std::int32_t m = rtm.ChanMap(i);
        if (m < 1 || m > HeskGlobals::Hesk_Max_Chans || !same_bounds(g.bts_bounds, rtm.BT(m))) return;
        ch.map = m;
        ch.bt = rtm.BT(m).data();
        ch.od = nullptr;
        ch.emissivity = nullptr;
        ch.demis = nullptr;
        const hesk::Array<float, 2>& D = rtm.OpticalDepth(m);
        if (optical_depths && D.allocated()) {
            if (!same_bounds(g.bts_bounds, D)) return;
            ch.od = D.data();
        }
        const hesk::Array<float, 2>& E = rtm.Emissivity(m);
        const hesk::Array<float, 2>& G = rtm.dBT_dEmis(m);
        if (E.allocated() && G.allocated()) {
            if (!same_bounds(g.bts_bounds, E) || !same_bounds(g.bts_bounds, G)) return;
            ch.emissivity = E.data();
            ch.demis = G.data();
        }
    }
    // The tangent linears of a corner, (1, 1, x, y) onwards: where the grid's last two
    // dimensions have the bounds of the other grids, a corner's block lies its place in
    // those grids times the block's length after the first corner's.
    g.tl_first = nullptr;
    g.tl_block = 0;
    const hesk::Array<float, 4>& TL = rtm.TL;
    const hesk::Array<float, 2>* b = g.bts_bounds;
    if (b && TL.allocated() && TL.lbound(1) <= 1 && TL.ubound(1) >= 1 && TL.lbound(2) <= 1 && TL.ubound(2) >= 1 &&
        TL.lbound(3) == b->lbound(1) && TL.lbound(4) == b->lbound(2) && TL.size(3) == b->size(1) &&
        TL.size(4) == b->size(2) && b->size(1) >= 1 && b->size(2) >= 1) {
        g.tl_first = &TL(1, 1, TL.lbound(3), TL.lbound(4));
        g.tl_block = TL.size(1) * TL.size(2);
    }
    g.bts_kept = true;
}

// channel_bts from the kept grids: the same operations in the same order. ts holds the
// surface-temperature terms where the pixel has them.
template <bool Adjusted>
HESK_ARRAY_INLINE void kept_channel_bts(const RtmData& rtm, PixelData& pixel, const Grids& g, const Places& a,
                      [[maybe_unused]] const SurfaceTempTerms* ts, [[maybe_unused]] bool land_emissivity)
{
    const float w[4] = {pixel.Corner(1).w, pixel.Corner(2).w, pixel.Corner(3).w, pixel.Corner(4).w};
    for (std::int32_t i = 1; i <= g.nchan; ++i) {
        const Grids::Channel& ch = g.chan[i - 1];
        const std::int32_t m = ch.map;
        const float* G = ch.bt;
        if (m <= HeskGlobals::kMapNir01) {
            const float v = g.visible_model ? G[a.a0] : kept_sum(a, w, G);
            pixel.BTb(m) = v;
            pixel.BTb_NoBias(m) = v;
            pixel.RTM_Error(m) = rtm.RTM_Error(m);
            continue;
        }
        float v[4] = {G[a.a0], G[a.a1], G[a.a2], G[a.a3]};
        if constexpr (Adjusted) {
            if (ts) add_surface_temp_terms(v, *ts, i);
            if (land_emissivity && ch.emissivity) {
                const float* e = ch.emissivity;
                const float* d = ch.demis;
                const float ce[4] = {e[a.a0], e[a.a1], e[a.a2], e[a.a3]};
                const float cd[4] = {d[a.a0], d[a.a1], d[a.a2], d[a.a3]};
                add_emissivity_terms(v, pixel.Emissivity(m), ce, cd);
            }
        }
        const float sum = corner_bt(w, v);
        pixel.BTb(m) = sum;
        pixel.BTb_NoBias(m) = sum;
        pixel.RTM_Error(m) = pixel.Surface_Mismatch != 0 ? 2.0f : rtm.RTM_Error(m);
        if (ch.od) pixel.OpticalDepth(m) = kept_sum(a, w, ch.od);
    }
}

// get_background_bts with the kept grids; with cell, the corners' places kept as well.
HESK_ARRAY_INLINE std::int32_t kept_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel,
                                                   bool sst_better, bool land_emissivity, bool optical_depths,
                                                   BackgroundGrids& work, const HeskInterpolators::GridCellWork* cell)
{
    if (work.bts_for != &rtm || work.bts_fcm != &fcm || work.optical_depths != optical_depths)
        keep_bts(work, rtm, fcm, optical_depths);
    const Grids& g = work;
    const float* tsfield = sst_better ? (pixel.SurfaceType == 1 ? g.ts_sea : g.ts_other) : nullptr;
    // The surface-temperature terms read the corners' tangent linears whenever there is a
    // channel; a pixel that has them without the grid, or with no channel grid at all,
    // takes the way without the work.
    const bool ts = tsfield && rtm.NChan >= 1;
    if (!g.bts_kept || !g.bts_bounds || (ts && !g.tl_first))
        return get_background_bts(rtm, fcm, pixel, sst_better, land_emissivity);
    const Places a = places(*g.bts_bounds, pixel, cell, work.bts_places);
    if (!tsfield && !land_emissivity) {
        kept_channel_bts<false>(rtm, pixel, g, a, nullptr, false);
        return 0;
    }
    SurfaceTempTerms terms;
    if (ts) {
        terms.states = rtm.TL.size(1);
        const float* const tl = g.tl_first;
        const std::int64_t n = g.tl_block;
        terms.tl[0] = tl + static_cast<std::int64_t>(a.a0) * n;
        terms.tl[1] = tl + static_cast<std::int64_t>(a.a1) * n;
        terms.tl[2] = tl + static_cast<std::int64_t>(a.a2) * n;
        terms.tl[3] = tl + static_cast<std::int64_t>(a.a3) * n;
        const float sst = pixel.SSTb;
        terms.dts[0] = sst - tsfield[a.a0];
        terms.dts[1] = sst - tsfield[a.a1];
        terms.dts[2] = sst - tsfield[a.a2];
        terms.dts[3] = sst - tsfield[a.a3];
    }
    kept_channel_bts<true>(rtm, pixel, g, a, ts ? &terms : nullptr, land_emissivity);
    return 0;
}

}  // namespace

std::int32_t get_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel, bool sst_better,
                                bool land_emissivity, bool optical_depths, BackgroundGrids& work)
{
    return kept_background_bts(rtm, fcm, pixel, sst_better, land_emissivity, optical_depths, work, nullptr);
}

std::int32_t get_background_bts(const RtmData& rtm, const ForecastModelData& fcm, PixelData& pixel, bool sst_better,
                                bool land_emissivity, bool optical_depths, BackgroundGrids& work,
                                const HeskInterpolators::GridCellWork& cell)
{
    return kept_background_bts(rtm, fcm, pixel, sst_better, land_emissivity, optical_depths, work, &cell);
}

// ---- Error covariances and differences ----------------------------------------------------

std::int32_t get_b_matrix(const AuxData& aux, PixelData& pixel)
{
    const HeskGlobals::CovarianceMatrix& cov = aux.Cov;
    const std::int32_t c = covariance_band(cov, pixel.Loc.lat);
    pixel.Cov_Band = c;

    const std::int32_t ns = pixel.NState;
    // The checks call the error handler only when they fail: its texts are not made per pixel.
    if (!cov.Values.allocated() || cov.Values.size(1) < ns || cov.Values.size(2) < ns || cov.Values.size(3) < c)
        HeskErrorHandler::hesk_critical(true, "Background covariance does not cover the state of the pixel",
                                        "Get_B_Matrix", "HeskPixelLoaders");
    if (ns < 1) return 0;
    // The band's ns x ns block and B, walked column by column through their own strides.
    const float* const v = &cov.Values(1, 1, c);
    const std::int64_t ldv = cov.Values.size(1);
    double* const b = &pixel.B(1, 1);
    const std::int64_t ldb = pixel.B.size(1);
    if (ns == 2) {
        // The two states of the pixel chain, element by element.
        b[0] = static_cast<double>(v[0]);
        b[1] = static_cast<double>(v[1]);
        b[ldb] = static_cast<double>(v[ldv]);
        b[ldb + 1] = static_cast<double>(v[ldv + 1]);
    } else {
        for (std::int32_t j = 0; j < ns; ++j)
            for (std::int32_t i = 0; i < ns; ++i) b[i + j * ldb] = static_cast<double>(v[i + j * ldv]);
    }

    // A multiplicative state is retrieved as a relative change of the background (the
    // model's row of H is the response to scaling the whole column), so its row and
    // column of B take that change of variable: the variance is divided by TCWVb^2 and
    // each covariance with another state by TCWVb once. Left unscaled, a covariance
    // given in absolute units would make B indefinite wherever TCWVb is large. A zero
    // (+0.0 or -0.0) stays as it is, so a diagonal covariance gives the same B for every
    // TCWVb, 0 and NaN included.
    const std::int32_t nk = std::min(cov.NStates, ns);
    for (std::int32_t k = 1; k <= nk; ++k) {
        if (cov.State_Mult(k) != 2) continue;
        if (cov.State_ID(k) != 10)
            HeskErrorHandler::hesk_critical(true, "Multiplicative Covariance is only supported for TCWV",
                                            "Get_B_Matrix", "HeskPixelLoaders");
        const float t2 = pixel.TCWVb * pixel.TCWVb;
        const double t = static_cast<double>(pixel.TCWVb);
        for (std::int32_t i = 0; i < ns; ++i) {
            if (i == k - 1) continue;
            double& row = b[(k - 1) + i * ldb];
            double& column = b[i + (k - 1) * ldb];
            if (row != 0.0) row = row / t;
            if (column != 0.0) column = column / t;
        }
        double& bkk = b[(k - 1) + (k - 1) * ldb];
        bkk = bkk / static_cast<double>(t2);
    }
    return 0;
}

std::int32_t get_r_matrix(PixelData& pixel)
{
    pixel.R.fill(0.0);
    const float mu = std::cos(pixel.SatZA * hesk::kDegToRad);
    for (std::int32_t j = 1; j <= pixel.NChan; ++j) {
        const std::int32_t m = pixel.Chan(j);
        const float e = pixel.RTM_Error(m) / mu;
        const float n2 = pixel.Noise(m) * pixel.Noise(m);
        const float r = pixel.SurfaceType == 1 ? e * e + n2 : 4.0f * (e * e) + n2;
        pixel.R(j, j) = static_cast<double>(r);
    }
    return 0;
}

std::int32_t get_obs_bkg_difference(PixelData& pixel)
{
    for (std::int32_t j = 1; j <= pixel.NChan; ++j) {
        const std::int32_t m = pixel.Chan(j);
        pixel.ObsMinusBkg(j) = static_cast<double>(pixel.Obs(m) - pixel.BTb(m));
    }
    return 0;
}

// ---- Texture -------------------------------------------------------------------------------

namespace {

// The sums of the local standard deviation of one channel over its box: the number of
// usable pixels, and the sum and sum of squares of their values after the offset.
struct LsdSums {
    std::int32_t n = 0;
    double sum = 0.0;
    double sum2 = 0.0;
};

// One pixel of the box for one channel: used when it has the centre's mask class and a
// positive value after the offset d (so never when the value is not a number). A pixel
// left out adds +0.0, which leaves both sums as they are: they start at +0.0 and only
// grow.
HESK_ARRAY_INLINE void add_box_pixel(LsdSums& s, bool same_class, float value, double d)
{
    const double v = static_cast<double>(value) - d;
    const bool used = same_class && v > 0.0;
    const double u = used ? v : 0.0;
    s.n += used ? 1 : 0;
    s.sum += u;
    s.sum2 += u * u;
}

// The box sums of NC (one or two) channels around (e, l) in one walk over the box: a
// line's mask classes are compared with the centre's once for both channels, and each
// channel's sums are added in the box's order, line by line, element by element. The
// two channels' chains of additions are independent of each other, so they overlap.
template <int NC>
void box_sums(const ImageData& image, const std::int32_t (&m)[NC], std::int32_t e, std::int32_t l, LsdSums (&out)[NC])
{
    static_assert(NC == 1 || NC == 2, "one or two channels");
    const hesk::Array<std::int8_t, 2>& mask = image.LandSeaMask;
    const hesk::Array<float, 2>& A = image.Chan_Data(m[0]);
    const hesk::Array<float, 2>& B = image.Chan_Data(m[NC - 1]);
    const std::int8_t centre = mask(e, l);
    const double da = A(e, l) > 240.0f ? 240.0 : 0.0;
    const double db = B(e, l) > 240.0f ? 240.0 : 0.0;
    LsdSums a, b;
    // Element k of the line whose rows of classes and values are given.
    const auto add = [&](const std::int8_t* classes, const float* ra, const float* rb, std::int32_t k) {
        const bool same = classes[k] == centre;
        add_box_pixel(a, same, ra[k], da);
        if constexpr (NC == 2) add_box_pixel(b, same, rb[k], db);
    };
    const std::int32_t l0 = std::max(l - 1, 1), l1 = std::min(l + 1, image.Npts.line);
    const std::int32_t e0 = std::max(e - 1, 1), e1 = std::min(e + 1, image.Npts.elem);
    const std::int32_t width = e1 - e0 + 1;
    if (width == 3 && l1 - l0 == 2) {
        // A box away from the segment's edges: three lines of three, at a fixed size.
        for (std::int32_t ll = l0; ll <= l1; ++ll) {
            const std::int8_t* classes = &mask(e0, ll);
            const float* ra = &A(e0, ll);
            const float* rb = &B(e0, ll);
            add(classes, ra, rb, 0);
            add(classes, ra, rb, 1);
            add(classes, ra, rb, 2);
        }
    } else {
        for (std::int32_t ll = l0; width > 0 && ll <= l1; ++ll) {
            const std::int8_t* classes = &mask(e0, ll);
            const float* ra = &A(e0, ll);
            const float* rb = &B(e0, ll);
            for (std::int32_t k = 0; k < width; ++k) add(classes, ra, rb, k);
        }
    }
    out[0] = a;
    if constexpr (NC == 2) out[1] = b;
}

// The uncertainty sqrt(2 / (n - 1)) of a texture from n usable pixels, in single
// precision. A box holds at most nine pixels, so the counts from 2 to 9 are all that
// occur: their values are kept as the bits the formula gives (a test holds every entry
// against it), which saves a division and a square root per channel and pixel. Any
// other count is worked out.
constexpr float kLsdErrorOfCount[10] = {0.0f,           0.0f,           0x1.6a09e6p+0f, 0x1p+0f, 0x1.a20bd8p-1f,
                                        0x1.6a09e6p-1f, 0x1.43d136p-1f, 0x1.279a74p-1f, 0x1.11aceep-1f, 0x1p-1f};

inline float lsd_error(std::int32_t n)
{
    if (static_cast<std::uint32_t>(n - 2) < 8u) return kLsdErrorOfCount[n];
    return std::sqrt(2.0f / static_cast<float>(n - 1));
}

// The local standard deviation from a box's sums; -1.0 when no pixel was usable or the
// variance is negative.
inline float lsd_from_sums(const LsdSums& s)
{
    if (s.n <= 0) return -1.0f;
    const double mean = s.sum / s.n;
    const double var = s.sum2 / s.n - mean * mean;
    if (var < 0.0) return -1.0f;
    return static_cast<float>(std::sqrt(var));
}

}  // namespace

float calculate_lsd(const ImageData& image, std::int32_t m, std::int32_t e, std::int32_t l, std::int32_t& count)
{
    count = 0;
    const std::int32_t channel[1] = {m};
    LsdSums s[1];
    box_sums(image, channel, e, l, s);
    count = s[0].n;
    return lsd_from_sums(s[0]);
}

namespace {

// The texture of channel m found from its box sums, with the channel's count: the noise
// stands in when at most one pixel was usable.
inline void take_box_texture(PixelData& pixel, std::int32_t m, const LsdSums& s)
{
    pixel.LSD_Count(m) = s.n;
    if (s.n > 1) {
        pixel.LSD(m) = lsd_from_sums(s);
        pixel.LSD_Error(m) = lsd_error(s.n);
    } else {
        pixel.LSD(m) = pixel.Noise_Init(m);
        pixel.LSD_Error(m) = pixel.Noise(m);
    }
}

// The image's own texture of channel m at (e, l).
inline void take_image_texture(PixelData& pixel, const ImageData& image, std::int32_t m, std::int32_t e,
                               std::int32_t l)
{
    pixel.LSD(m) = image.Chan_LSD(m)(e, l);
    pixel.LSD_Count(m) = 9;
    pixel.LSD_Error(m) = 0.5f;
}

}  // namespace

std::int32_t local_std_dev(PixelData& pixel, const ImageData& image)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    const auto take = [&](std::int32_t m, const LsdSums& s) { take_box_texture(pixel, m, s); };
    // Channels whose texture comes from the box are summed two at a time in one walk;
    // every channel's values depend on that channel alone, so the order in which the
    // channels are written does not change them.
    bool waiting = false;  // whether channel `pending` waits for a second one
    std::int32_t pending = 0;
    for (std::int32_t k = 1; k <= pixel.NText; ++k) {
        const std::int32_t m = pixel.Chan(pixel.Text_Chan(k));
        if (image.Chan_LSD(m).allocated()) {
            take_image_texture(pixel, image, m, e, l);
            continue;
        }
        if (!waiting) {
            pending = m;
            waiting = true;
            continue;
        }
        const std::int32_t pair[2] = {pending, m};
        LsdSums s[2];
        box_sums(image, pair, e, l, s);
        take(pending, s[0]);
        take(m, s[1]);
        waiting = false;
    }
    if (waiting) {
        const std::int32_t one[1] = {pending};
        LsdSums s[1];
        box_sums(image, one, e, l, s);
        take(pending, s[0]);
    }
    return 0;
}

namespace {

// The terms of line l of channel m into row: for every element, its value above 240,
// less 240, and its square, +0.0 for a value left out (not above 240, or not a number),
// whether it is used, and its mask class, or kTextureMixedColumn for a value at or
// above the limit of exact sums (also +infinity).
void texture_row(const ImageData& image, std::int32_t m, std::int32_t l, TextureValue* row)
{
    const std::int32_t ne = image.Npts.elem;
    const float* values = &image.Chan_Data(m)(1, l);
    const std::int8_t* classes = &image.LandSeaMask(1, l);
    for (std::int32_t i = 0; i < ne; ++i) {
        const float x = values[i];
        const bool used = x > 240.0f;
        const double v = static_cast<double>(x) - 240.0;
        const double u = used ? v : 0.0;
        TextureValue& r = row[i];
        r.u = u;
        r.u2 = u * u;
        r.code = x >= kTextureColumnLimit ? kTextureMixedColumn : static_cast<std::int16_t>(classes[i]);
        r.used = used;
    }
}

// The columns of elements 1 to ne into out from the terms of the NL (one to three) lines
// of the box, rows[k][i] being element i + 1 of its k-th line, and rows[centre] that of
// the line the box is around. A column is usable when its lines' codes agree: one mask
// class and no value at or above the limit. The lines are named one by one, so that a
// column is summed without a loop.
template <int NL>
void sum_columns(const TextureValue* const (&rows)[3], int centre, std::int32_t ne, TextureColumn* out)
{
    static_assert(NL >= 1 && NL <= 3, "one to three lines");
    const TextureValue* r0 = rows[0];
    const TextureValue* r1 = rows[NL > 1 ? 1 : 0];
    const TextureValue* r2 = rows[NL - 1];
    const TextureValue* rc = rows[centre];
    for (std::int32_t i = 0; i < ne; ++i) {
        const TextureValue& a = r0[i];
        TextureColumn col;
        col.n = a.used;
        col.sum = a.u;
        col.sum2 = a.u2;
        bool one_code = true;
        const auto add = [&](const TextureValue& t) {
            col.n += t.used;
            col.sum += t.u;
            col.sum2 += t.u2;
            one_code &= t.code == a.code;
        };
        if constexpr (NL > 1) add(r1[i]);
        if constexpr (NL > 2) add(r2[i]);
        col.key = one_code ? a.code : kTextureMixedColumn;
        col.centre = one_code & (a.code != kTextureMixedColumn) & rc[i].used;
        out[i] = col;
    }
}

// Brings t to the columns of channel m along line l: the terms of the box's lines are
// found for the lines the ring of three does not hold yet (one per line when the lines
// come in order), then summed into columns. The arrays are allocated for the segment's
// elements on first use; false when there is no room for them (every pixel then walks
// its box). Out of line: once per line and channel.
[[gnu::noinline]] bool texture_line(const ImageData& image, std::int32_t m, std::int32_t l, TextureLine& t)
{
    const std::int32_t ne = image.Npts.elem;
    if (t.columns.size() != ne + 2) {
        t.line = 0;
        t.row_line.fill(0);
        try {
            t.columns.allocate_bounds({0}, {ne + 1});
            t.rows.allocate(ne, 3);
        } catch (const std::bad_alloc&) {
            t.columns.deallocate();
            t.rows.deallocate();
            return false;
        }
    }
    const std::int32_t l0 = std::max(l - 1, 1), l1 = std::min(l + 1, image.Npts.line);
    const TextureValue* rows[3] = {};
    for (std::int32_t ll = l0; ll <= l1; ++ll) {
        const int slot = ll % 3 + 1;
        TextureValue* row = &t.rows(1, slot);
        if (t.row_line(slot) != ll) {
            texture_row(image, m, ll, row);
            t.row_line(slot) = ll;
        }
        rows[ll - l0] = row;
    }
    const int centre = l - l0;
    TextureColumn* c = &t.columns(1);
    if (l1 - l0 == 2)
        sum_columns<3>(rows, centre, ne, c);
    else if (l1 - l0 == 1)
        sum_columns<2>(rows, centre, ne, c);
    else
        sum_columns<1>(rows, centre, ne, c);
    TextureColumn edge;
    edge.key = c[0].key;
    t.columns(0) = edge;
    edge.key = c[ne - 1].key;
    t.columns(ne + 1) = edge;
    t.line = l;
    return true;
}

// The box sums of the pixel whose column is c[0] from its three columns, when they can
// stand for the box (see local_std_dev); false, with s as it was, when they cannot.
HESK_ARRAY_INLINE bool sums_from_columns(const TextureColumn* c, LsdSums& s)
{
    if (!(c[0].centre && c[-1].key == c[0].key && c[1].key == c[0].key)) return false;
    s.n = c[-1].n + c[0].n + c[1].n;
    s.sum = c[-1].sum + c[0].sum + c[1].sum;
    s.sum2 = c[-1].sum2 + c[0].sum2 + c[1].sum2;
    return true;
}

}  // namespace

// The box sums of a pixel from the columns of its line. With the offset of 240, every
// value x of a usable column that takes part (240 < x < 722) gives v = x - 240, exact in
// double: x and 240 are multiples of 2^-16 (x is at least 128) and v is below 2^9. So v
// is k 2^-16 with k below 2^25, and v * v = k^2 2^-32 with k^2 below 2^50, exact too.
// Any sum of at most nine of them is a multiple of 2^-32 below 9 * 482^2 = 2,090,916,
// under 2^21, so it has at most 53 significant bits: every addition of the sums of
// squares, in any order or grouping, is exact, and so is every addition of the sums of
// values (multiples of 2^-16 below 2^13). A left-out value adds +0.0 to sums that are
// +0.0 or above. The sum of the three columns is therefore the box walk's sum, bit for
// bit. The box walk keeps every other pixel: one of a line at the segment's edge
// is covered by the empty outer columns and the shorter columns of the first and last
// lines, but a centre not above 240 (offset 0), a box of mixed mask classes or a value
// at or above 722 (or not finite) go the long way.
std::int32_t local_std_dev(PixelData& pixel, const ImageData& image, TextureWork& work)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    for (std::int32_t k = 1; k <= pixel.NText; ++k) {
        const std::int32_t m = pixel.Chan(pixel.Text_Chan(k));
        if (image.Chan_LSD(m).allocated()) {
            take_image_texture(pixel, image, m, e, l);
            continue;
        }
        TextureLine& t = work.chan(m);
        LsdSums s;
        if (!((t.line == l || texture_line(image, m, l, t)) && sums_from_columns(&t.columns(e), s))) {
            const std::int32_t one[1] = {m};
            LsdSums b[1];
            box_sums(image, one, e, l, b);
            s = b[0];
        }
        take_box_texture(pixel, m, s);
    }
    return 0;
}

// ---- Densities from the tables ---------------------------------------------------------

std::int32_t get_clear_txt_pdf_from_lut(const AuxData& aux, PixelData& pixel, HeskPDFLoaders::ClearTextPdfWork& work)
{
    pixel.PDF_Text(1) = clear_txt_pdf_value(
        pixel, [&](int t) { return HeskPDFLoaders::look_up_clear_txt_pdf(aux.PDF(t), pixel, work); });
    return 0;
}

std::int32_t get_clear_txt_pdf_from_lut(const AuxData& aux, PixelData& pixel, HeskPDFLoaders::ClearTextPdfWork& work,
                                        const HeskPDFLoaders::RunTables& tables)
{
    pixel.PDF_Text(1) = clear_txt_pdf_value(aux, pixel, work, tables);
    return 0;
}

std::int32_t get_cloudy_pdf_from_lut(const AuxData& aux, PixelData& pixel)
{
    using namespace HeskGlobals;
    using HeskPDFLoaders::look_up_pdf;
    const float f = 1e-10f;
    auto floored = [f](float x) { return (x > f) ? x : f; };
    float p = 0.0f;

    if (pixel.DayNight == 1 || pixel.DayNight == 2) {
        p = look_up_pdf(aux.PDF(pixel.DayNight == 1 ? PDF_Spec_Twi : PDF_Spec_Night), pixel);
        pixel.CldPDFSpec_LUT = p;
        pixel.CldPDFSpec_Vis = -999.9f;
        p = floored(p);
    } else {
        const PdfTable& table = aux.PDF(PDF_Spec_Day);
        p = look_up_pdf(table, pixel);
        if (pixel.SurfaceType == 0) {
            pixel.CldPDFSpec_LUT = p;
            pixel.CldPDFSpec_Vis = -999.9f;
            p = floored(p);
        } else {
            // Dimensions of the table that look at reflectance channels.
            std::int32_t nvis = 0, first = 0, q1 = 0, q2 = 0;
            for (std::int32_t k = 1; k <= table.NDims && k <= Hesk_Max_PDF_Dims; ++k) {
                if (table.Chan_Index(k) >= 6) continue;
                ++nvis;
                if (nvis == 1) {
                    first = k;
                    q1 = table.Chan_Index(k);
                } else if (nvis == 2) {
                    q2 = table.Chan_Index(k);
                }
            }
            if (nvis == 1) {
                const std::int32_t m = pixel.Chan(pixel.Spec_Chan(first));
                const float g = prob_visobs_cld_func1(pixel.Obs(m), m);
                pixel.CldPDFSpec_LUT = p;
                pixel.CldPDFSpec_Vis = g;
                p = floored(p * g);
            } else if (nvis == 2) {
                // The two-channel table is a joint density of both reflectances: its
                // factor is applied once.
                pixel.CldPDFSpec_LUT = p;
                if (aux.Vis_Table.allocated()) {
                    auto bin = [&](std::int32_t q) {
                        const float r = std::max(pixel.Obs(q), 0.0f);
                        return std::clamp(hesk::ceil_int(r * 249.99998f), 1, 250);
                    };
                    const float g = aux.Vis_Table(bin(q1) + 250 * (bin(q2) - 1));
                    pixel.CldPDFSpec_Vis = g;
                    p = p * g;
                } else {
                    pixel.CldPDFSpec_Vis = -999.9f;
                }
                p = floored(p);
            }
        }
    }
    const int t = pixel.DayNight == 0 ? PDF_Text_Day : pixel.DayNight == 2 ? PDF_Text_Night : PDF_Text_Twi;
    const float txt = floored(look_up_pdf(aux.PDF(t), pixel));
    pixel.PDF_Spec(2) = static_cast<double>(p);
    pixel.PDF_Text(2) = static_cast<double>(txt);
    return 0;
}

}  // namespace HeskPixelLoaders
