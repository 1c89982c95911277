// Infrared recalibration of a whole orbit: 201-line running means of the PRT
// temperatures and of the black-body and space views, a gain per line from them with
// the instrument's constants, coefficients of the earth-view radiance, and new
// brightness temperatures (or radiances) with their uncertainty. On request moon
// events, solar contamination of the views and earthshine in the 3.7 um channel are
// handled, and day-time gains are replaced by a fit of the night-time ones.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskStop.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

constexpr std::string_view kRecalRoutine = "Recalibrate_AVHRR";
constexpr std::int32_t kEndLines = 101;  // good lines counted from each end before the span
constexpr std::int32_t kHalfWindow = 100;
constexpr float kPrtFloor = 200.0f;      // smoothed PRTs above this make the orbit temperature
constexpr float kReferenceTemp = 288.0f;
constexpr float kBbEmissivity = 0.98514f;
constexpr float kNightZenith = 90.0f;    // night for the daytime interpolation: above this
constexpr float kBtErrorFloor = 10.0f;

bool missing(float v) { return v == kFillReal || std::isnan(v); }

void say(const std::string& line) { hesk::units::write_line(hesk::units::kStdout, line); }

// One infrared channel as the recalibration sees it.
struct Channel {
    hesk::Array<float, 1>* bb;
    hesk::Array<float, 1>* sp;
    hesk::Array<float, 1>* smoothBB;
    hesk::Array<float, 1>* smoothSp;
    hesk::Array<float, 2>* counts;
    hesk::Array<float, 2>* calib;
    hesk::Array<float, 2>* value;
    hesk::Array<float, 2>* error;
    AvhrrCalibCoefficients coefs;
    float dR = 0.0f;
    // One entry per span line: the gain and the black-body radiance, or the fill value
    // when the line has no gain for this channel.
    hesk::Array<float, 1> gain;
    hesk::Array<float, 1> rad;
    float sign = 1.0f;
    float rms = 0.0f;
};

// Marks line i bad: its calibration flag set and its calibrated values blanked.
void mark_bad(AvhrrScanData& d, std::int32_t i)
{
    d.badCalibration(i) = kTrue;
    set_calib_bad(d, i);
}

void mark_all_bad(AvhrrScanData& d)
{
    for (std::int32_t i = 1; i <= d.arraySize; ++i) mark_bad(d, i);
}

// Mean of v over the lines of the window of i that `use` accepts; the fill value when none.
template <typename Use>
float window_mean(const hesk::Array<float, 1>& v, std::int32_t i, std::int32_t n, Use&& use)
{
    const std::int32_t lo = std::max(1, i - kHalfWindow);
    const std::int32_t hi = std::min(n, i + kHalfWindow);
    float sum = 0.0f;
    std::int32_t m = 0;
    for (std::int32_t j = lo; j <= hi; ++j) {
        if (!use(j)) continue;
        sum += v(j);
        ++m;
    }
    return m == 0 ? kFillReal : sum / static_cast<float>(m);
}

// The 25 arrays of an earlier call released, new ones allocated with the fill value
// (false for the flags) so that no element is ever undefined.
void renew_recal_arrays(AvhrrScanData& d)
{
    const std::int32_t n = d.arraySize;
    const std::int32_t P = d.nelem;
    if (d.filled && d.recalibrated) {
        visit_recal_arrays(d, [](auto& a, const char* name, IntKind, bool) {
            if (!a.allocated()) {
                say(std::string(" ERROR: not allocated outData%") + name);
                hesk::stop_run(hesk::kExitCritical);
            }
        });
        say(" Deallocating new_calib3");
        visit_recal_arrays(d, [](auto& a, const char*, IntKind, bool) { a.deallocate(); });
        d.recalibrated = false;
    }
    visit_recal_arrays(d, [](auto& a, const char* name, IntKind, bool) {
        if (a.allocated()) {
            say(std::string(" ERROR: outData%") + name + " already allocated");
            hesk::stop_run(hesk::kExitCritical);
        }
    });
    say(" Allocating new_calib3");
    bool ok = true;
    visit_recal_arrays(d, [&](auto& a, const char* name, IntKind, bool) {
        ok = ok && allocate_lines(a, recal_values_per_line(name, P), n);
    });
    if (!ok) visit_recal_arrays(d, [](auto& a, const char*, IntKind, bool) { a.deallocate(); });
    check_ios(ok ? 0 : 1, "Allocating new calibration structure", kRecalRoutine, kSource, 0, " ");
    visit_recal_arrays(d, [](auto& a, const char*, IntKind kind, bool) {
        using T = typename std::remove_reference_t<decltype(a)>::value_type;
        if constexpr (std::is_same_v<T, float>)
            a.fill(kFillReal);
        else if (kind == IntKind::Logical)
            a.fill(kFalse);
    });
    d.recalibrated = true;
}

// Coefficients of the earth-view radiance of line i from gain G (with the radiance
// correction dR): R(C) = N + G (C_SP - C) + a2 (C_SP - C)^2 + dR.
void set_coefficients(const Channel& ch, std::int32_t i, float G, float sp, float dR)
{
    const float a2 = ch.coefs.nonlinearity;
    (*ch.calib)(1, i) = G * sp + ch.coefs.radiance_offset + a2 * sp * sp + dR;
    (*ch.calib)(2, i) = -2.0f * a2 * sp - G;
    (*ch.calib)(3, i) = a2;
}

// The line's smoothed views of the channel give a gain.
bool views_usable(const Channel& ch, std::int32_t i)
{
    const float bb = (*ch.smoothBB)(i);
    const float sp = (*ch.smoothSp)(i);
    return !missing(bb) && !missing(sp) && bb > 0.0f && sp > 0.0f;
}

}  // namespace

void recalibrate_avhrr(AvhrrScanData& d, std::int32_t radianceSwitch, const RecalibrationSwitches& sw,
                       std::array<float, 9>* nineReals)
{
    const auto on = [](const std::optional<std::int32_t>& s) { return s.has_value() && *s != 0; };
    const bool interpolate = on(sw.interpolateDaytime);
    const bool solar = on(sw.solarCorrection);
    const bool earthshine = on(sw.earthshine);
    const bool moon = on(sw.moon);
    const bool removeLines = on(sw.removeContaminatedLines);
    const bool allChannels = on(sw.allChannels);

    // 1. Notices.
    say("  Recalibrating AVHRR");
    if (interpolate) say("    Interpolating over daytime");
    if (solar) say("    Correcting for solar contamination if present");
    if (allChannels) say("    Correcting for solar contamination (All Chans) if present");
    if (earthshine) say("    Correcting for Earthshine in 3.7mu channel");
    if (moon) say("    Removing Moon events if present");
    if (removeLines) say("    Removing Solar contaminated lines if present");
    d.solar_correction = solar;

    // 2. The 25 recalibration arrays.
    renew_recal_arrays(d);
    const std::int32_t n = d.arraySize;
    const std::int32_t P = d.nelem;

    // 3. Solar flags of the Level 1B file.
    for (std::int32_t i = 1; i <= n; ++i) {
        if (d.orig_solar_contamination_3B(i) != kFalse || d.orig_solar_contamination_4(i) != kFalse ||
            d.orig_solar_contamination_5(i) != kFalse) {
            say("  WARNING: ");
            say("  WARNING: Solar contamination flagged in original Level 1B");
            say("  WARNING: ");
            break;
        }
    }

    // 4. The span: from after the 101st good line from the start to before the 101st
    // from the end.
    constexpr std::int32_t kNotFound = -1;
    std::int32_t first = kNotFound;
    for (std::int32_t i = 1, good = 0; i <= n; ++i)
        if (d.badCalibration(i) == kFalse && ++good == kEndLines) {
            first = i + 1;
            break;
        }
    if (first == kNotFound) {
        out_warning("Cannot find any valid AVHRR data", kRecalRoutine, kSource, 0, " ");
        mark_all_bad(d);
        return;
    }
    for (std::int32_t i = 1; i <= std::min(first, n); ++i) d.badTime(i) = kTrue;
    std::int32_t last = kNotFound;
    for (std::int32_t i = n, good = 0; i >= 1; --i)
        if (d.badCalibration(i) == kFalse && ++good == kEndLines) {
            last = i - 1;
            break;
        }
    if (last == kNotFound) {
        out_warning("Cannot find any valid AVHRR data", kRecalRoutine, kSource, 0, " ");
        mark_all_bad(d);
        return;
    }
    for (std::int32_t i = std::max(last, 1); i <= n; ++i) d.badTime(i) = kTrue;

    // 5. Running means of the PRTs over lines with good calibration and four PRTs.
    const auto prt_line = [&d](std::int32_t j) {
        return d.badCalibration(j) == kFalse && !missing(d.prt1(j)) && !missing(d.prt2(j)) && !missing(d.prt3(j)) &&
               !missing(d.prt4(j));
    };
    for (std::int32_t i = first; i <= last; ++i) {
        const float p1 = window_mean(d.prt1, i, n, prt_line);
        if (p1 == kFillReal) {
            for (auto* a : {&d.smoothPrt1, &d.smoothPrt2, &d.smoothPrt3, &d.smoothPrt4, &d.smoothPrt})
                (*a)(i) = kFillReal;
            continue;
        }
        d.smoothPrt1(i) = p1;
        d.smoothPrt2(i) = window_mean(d.prt2, i, n, prt_line);
        d.smoothPrt3(i) = window_mean(d.prt3, i, n, prt_line);
        d.smoothPrt4(i) = window_mean(d.prt4, i, n, prt_line);
        d.smoothPrt(i) = 0.25f * (d.smoothPrt1(i) + d.smoothPrt2(i) + d.smoothPrt3(i) + d.smoothPrt4(i));
    }

    // 6. Orbit temperature.
    {
        float sum = 0.0f;
        std::int32_t m = 0;
        for (std::int32_t i = first; i <= last; ++i) {
            if (!(d.smoothPrt1(i) > kPrtFloor && d.smoothPrt2(i) > kPrtFloor && d.smoothPrt3(i) > kPrtFloor &&
                  d.smoothPrt4(i) > kPrtFloor))
                continue;
            sum += 0.25f * (d.smoothPrt1(i) + d.smoothPrt2(i) + d.smoothPrt3(i) + d.smoothPrt4(i));
            ++m;
        }
        d.orbital_temperature = m > 0 ? sum / static_cast<float>(m) : 0.0f;
        if (m > 0) hesk::write_log_line(hesk::units::kStdout, "Average orbit temperature : ", d.orbital_temperature);
    }

    // 7. Running means of the views: channel 3B alone, channels 4 and 5 together.
    const auto calibrated = [&d](std::int32_t j) { return d.badCalibration(j) == kFalse; };
    for (std::int32_t i = first; i <= last; ++i) {
        d.smoothBB3(i) = window_mean(d.bb3, i, n, [&](std::int32_t j) { return calibrated(j) && !missing(d.bb3(j)); });
        d.smoothSp3(i) = window_mean(d.sp3, i, n, [&](std::int32_t j) { return calibrated(j) && !missing(d.sp3(j)); });
        const auto bb45 = [&](std::int32_t j) { return calibrated(j) && !missing(d.bb4(j)) && !missing(d.bb5(j)); };
        const auto sp45 = [&](std::int32_t j) { return calibrated(j) && !missing(d.sp4(j)) && !missing(d.sp5(j)); };
        d.smoothBB4(i) = window_mean(d.bb4, i, n, bb45);
        d.smoothBB5(i) = window_mean(d.bb5, i, n, bb45);
        d.smoothSp4(i) = window_mean(d.sp4, i, n, sp45);
        d.smoothSp5(i) = window_mean(d.sp5, i, n, sp45);
    }

    // 8. Moon events.
    if (moon) find_moon_events(first, last, d);

    // 9. Constants of the instrument, the band correction turned into the form the
    // conversions take.
    std::array<Channel, 3> ch{{
        {&d.bb3, &d.sp3, &d.smoothBB3, &d.smoothSp3, &d.Counts3, &d.new_calib3, &d.new_array3B, &d.new_array3B_error,
         {}, 0.0f, {}, {}, 1.0f, 0.0f},
        {&d.bb4, &d.sp4, &d.smoothBB4, &d.smoothSp4, &d.Counts4, &d.new_calib4, &d.new_array4, &d.new_array4_error,
         {}, 0.0f, {}, {}, 1.0f, 0.0f},
        {&d.bb5, &d.sp5, &d.smoothBB5, &d.smoothSp5, &d.Counts5, &d.new_calib5, &d.new_array5, &d.new_array5_error,
         {}, 0.0f, {}, {}, 1.0f, 0.0f},
    }};
    get_calib_coefficients(d.AVHRR_No, ch[0].coefs, ch[1].coefs, ch[2].coefs);
    constexpr std::array<std::string_view, 3> kDeltaText = {
        "Time dependent delta Rad (3.7) : ", "Time dependent delta Rad (10)  : ", "Time dependent delta Rad (12)  : "};
    for (std::size_t c = 0; c < 3; ++c) {
        AvhrrCalibCoefficients& k = ch[c].coefs;
        ch[c].dR = k.orbit_temp_offset + k.orbit_temp_slope * (d.orbital_temperature - kReferenceTemp);
        hesk::write_log_line(hesk::units::kStdout, kDeltaText[c], ch[c].dR);
        k.band_corr_a = -k.band_corr_a / k.band_corr_b;
        k.band_corr_b = 1.0f / k.band_corr_b;
    }
    d.recal_coefs3 = ch[0].coefs;
    d.recal_coefs4 = ch[1].coefs;
    d.recal_coefs5 = ch[2].coefs;
    if (nineReals != nullptr)
        for (std::size_t c = 0; c < 3; ++c) {
            (*nineReals)[c] = ch[c].coefs.central_wavenumber;
            (*nineReals)[3 + c] = ch[c].coefs.band_corr_a;
            (*nineReals)[6 + c] = ch[c].coefs.band_corr_b;
        }

    // 10. Work arrays of the span.
    for (std::int32_t i = first; i <= last; ++i) d.Interpolated(i) = kFalse;
    const std::int32_t ndata = last - first + 1;
    if (ndata <= 0) {
        out_warning("Cannot allocate gain_array/rad_array - ndata==0", kRecalRoutine, kSource, 0, " ");
        mark_all_bad(d);
        return;
    }
    hesk::Array<std::int32_t, 1> mask, saved, fitMask;
    hesk::Array<float, 1> solza;
    bool ok = hesk::try_allocate(mask, ndata) && hesk::try_allocate(saved, ndata) &&
              hesk::try_allocate(fitMask, ndata) && hesk::try_allocate(solza, ndata);
    for (Channel& c : ch) ok = ok && hesk::try_allocate(c.gain, ndata) && hesk::try_allocate(c.rad, ndata);
    if (!ok) out_error("Cannot allocate gain_array/rad_array", kRecalRoutine, kSource, 0, " ");
    mask.fill(kTrue);
    saved.fill(kTrue);
    for (Channel& c : ch) {
        c.gain.fill(kFillReal);
        c.rad.fill(kFillReal);
    }

    // 11. Gains and coefficients. A line whose views give no finite gain keeps the fill
    // value and has no entry in the channel's fits.
    for (Channel& c : ch) c.calib->fill(kFillReal);
    for (std::int32_t i = first; i <= last; ++i) {
        if (missing(d.smoothPrt(i))) continue;
        const std::int32_t k = i - first + 1;
        for (Channel& c : ch) {
            if (!views_usable(c, i)) continue;
            const AvhrrCalibCoefficients& q = c.coefs;
            const float rbb = convertradiance(d.smoothPrt(i), q.central_wavenumber, q.band_corr_a, q.band_corr_b);
            const float sp = (*c.smoothSp)(i);
            const float D = sp - (*c.smoothBB)(i);
            const float G = ((kBbEmissivity + q.bb_factor_correction) * rbb + q.bb_radiance_offset -
                             q.nonlinearity * D * D) /
                            D;
            if (!std::isfinite(G) || !std::isfinite(rbb)) continue;
            c.gain(k) = G;
            c.rad(k) = rbb;
            set_coefficients(c, i, G, sp, c.dR);
        }
    }
    for (Channel& c : ch) {
        float sum = 0.0f;
        std::int32_t m = 0;
        for (std::int32_t k = 1; k <= ndata; ++k)
            if (c.gain(k) != kFillReal) {
                sum += c.gain(k);
                ++m;
            }
        c.sign = (m > 0 && sum / static_cast<float>(m) < 0.0f) ? -1.0f : 1.0f;
    }
    // The good-line mask restricted to the lines that have a gain of channel c.
    const auto fit_mask = [&](const Channel& c) {
        for (std::int32_t k = 1; k <= ndata; ++k) fitMask(k) = (mask(k) != kFalse && c.gain(k) != kFillReal) ? 1 : 0;
    };

    // 12. Solar contamination and daytime interpolation.
    if (interpolate || solar || allChannels) {
        std::int32_t nightOnly = 1;
        bool r = false;
        const std::int32_t centre = P / 2;
        for (std::int32_t k = 1; k <= ndata; ++k) solza(k) = d.solZA(centre, first + k - 1);
        // 12.1 The search works on the lines with a 3.7 um gain; the others keep their
        // mask entries.
        if (solar || allChannels) {
            fit_mask(ch[0]);
            r = remove_solar_entries(ndata, solza, ch[0].gain, ch[0].rad, fitMask, nightOnly);
            for (std::int32_t k = 1; k <= ndata; ++k)
                if (ch[0].gain(k) != kFillReal) mask(k) = fitMask(k);
            if (!r) {
                for (std::int32_t k = 1; k <= ndata; ++k) saved(k) = mask(k);
            } else {
                for (std::int32_t k = 1; k <= ndata; ++k)
                    if (mask(k) == kFalse) mark_bad(d, first + k - 1);
            }
        }
        // 12.2
        if (removeLines) {
            bool warned = false;
            for (std::int32_t k = 1; k <= ndata; ++k) {
                if (mask(k) != kFalse) continue;
                mark_bad(d, first + k - 1);
                if (!warned) {
                    say("  WARNING: ");
                    say("  WARNING: Solar contamination removed from data");
                    say("  WARNING: ");
                    warned = true;
                }
            }
        }
        // 12.3 Day lines leave the fit.
        if (nightOnly != 0 && interpolate)
            for (std::int32_t k = 1; k <= ndata; ++k)
                if (!(solza(k) > kNightZenith)) mask(k) = kFalse;
        // 12.4
        if (earthshine && !r) earthshine_correct(d, ch[0].coefs, ndata, mask, first, last, nightOnly != 0, ch[0].gain);
        // 12.5 The fits, and the fitted gains on the lines out of the mask.
        if (!r && !removeLines) {
            std::array<float, 3> rms{0.0f, 0.0f, 0.0f}, maxdev{0.0f, 0.0f, 0.0f};
            std::array<std::array<float, 3>, 3> coefs{};
            const std::size_t nFit = allChannels ? 3 : 1;
            bool failed = false;
            for (std::size_t c = 0; c < nFit; ++c) {
                fit_mask(ch[c]);
                failed = get_poly_coefs(ndata, ch[c].rad, ch[c].gain, fitMask, rms[c], maxdev[c], coefs[c]) || failed;
            }
            if (failed) {
                out_warning("Cannot do solar contamination correction", kRecalRoutine, kSource, 0, " ");
            } else {
                if (nightOnly != 0 && interpolate) mask.fill(kFalse);
                d.solar_fit_rms3 = rms[0];
                d.solar_fit_maxdev3 = maxdev[0];
                d.solar_fit_coefs3 = coefs[0];
                if (allChannels) {
                    d.solar_fit_rms4 = rms[1];
                    d.solar_fit_maxdev4 = maxdev[1];
                    d.solar_fit_coefs4 = coefs[1];
                    d.solar_fit_rms5 = rms[2];
                    d.solar_fit_maxdev5 = maxdev[2];
                    d.solar_fit_coefs5 = coefs[2];
                } else {
                    d.solar_fit_rms4 = d.solar_fit_rms5 = kFillReal;
                    d.solar_fit_maxdev4 = d.solar_fit_maxdev5 = kFillReal;
                    d.solar_fit_coefs4.fill(kFillReal);
                    d.solar_fit_coefs5.fill(kFillReal);
                }
                for (std::size_t c = 0; c < nFit; ++c) ch[c].rms = rms[c];
                d.solar_contamination_3B.fill(kFalse);
                d.solar_contamination_4.fill(kFalse);
                d.solar_contamination_5.fill(kFalse);
                for (std::int32_t k = 1; k <= ndata; ++k) {
                    const std::int32_t i = first + k - 1;
                    if (missing(d.smoothPrt(i)) || mask(k) != kFalse) continue;
                    if (saved(k) == kFalse) {
                        d.solar_contamination_3B(i) = kTrue;
                        if (allChannels) {
                            d.solar_contamination_4(i) = kTrue;
                            d.solar_contamination_5(i) = kTrue;
                        }
                    }
                    d.Interpolated(i) = kTrue;
                    for (std::size_t c = 0; c < nFit; ++c) {
                        const Channel& cc = ch[c];
                        const AvhrrCalibCoefficients& q = cc.coefs;
                        const float sp = (*cc.smoothSp)(i);
                        const float rbb =
                            convertradiance(d.smoothPrt(i), q.central_wavenumber, q.band_corr_a, q.band_corr_b);
                        const float G = cc.sign * std::sqrt(coefs[c][0] + coefs[c][1] * rbb + coefs[c][2] * rbb * rbb);
                        // Without a space count, or without a fitted gain, the line keeps
                        // no coefficients for this channel.
                        if (missing(sp) || !(sp > 0.0f) || !std::isfinite(G)) {
                            for (std::int32_t j = 1; j <= 3; ++j) (*cc.calib)(j, i) = kFillReal;
                            continue;
                        }
                        set_coefficients(cc, i, G, sp, 0.0f);
                    }
                }
            }
        }
    } else if (earthshine) {
        // 13. Earthshine alone: eta is found and stored; the coefficients stand.
        earthshine_correct(d, ch[0].coefs, ndata, mask, first, last, true, ch[0].gain);
    }

    // 14. New values and their uncertainty.
    const bool radiances = radianceSwitch != 0;
    for (Channel& c : ch) {
        c.value->fill(kFillReal);
        const AvhrrCalibCoefficients& q = c.coefs;
        for (std::int32_t i = first; i <= last; ++i) {
            const float c1 = (*c.calib)(1, i);
            if (missing(c1)) continue;
            const float c2 = (*c.calib)(2, i);
            const float c3 = (*c.calib)(3, i);
            const bool interpolated = d.Interpolated(i) != kFalse;
            for (std::int32_t p = 1; p <= P; ++p) {
                const float C = (*c.counts)(p, i);
                if (missing(C)) continue;
                const float rad = c1 + c2 * C + c3 * C * C;
                const float err = interpolated ? C * c.rms : 0.0f;
                if (radiances) {
                    (*c.value)(p, i) = rad;
                    (*c.error)(p, i) = err;
                    continue;
                }
                const float T = earth_view_bt(rad, q.central_wavenumber, q.band_corr_a, q.band_corr_b);
                (*c.value)(p, i) = T;
                if (T == kFillReal) {  // no temperature, so no uncertainty of one
                    (*c.error)(p, i) = kFillReal;
                    continue;
                }
                if (!interpolated) {
                    (*c.error)(p, i) = 0.0f;
                    continue;
                }
                const float up = std::fabs(T - convertbt(rad + err, q.central_wavenumber, q.band_corr_a, q.band_corr_b));
                const float down =
                    rad - err > 0.0f
                        ? std::fabs(T - convertbt(rad - err, q.central_wavenumber, q.band_corr_a, q.band_corr_b))
                        : kBtErrorFloor;
                (*c.error)(p, i) = std::max(up, down);
            }
        }
    }

    // 15. The ends of the orbit outside the span.
    for (std::int32_t i = 1; i < first; ++i) mark_bad(d, i);
    for (std::int32_t i = last + 1; i <= n; ++i) mark_bad(d, i);
}

}  // namespace VOND_LoadAVHRRLevel1B
