// Recalibration constants by instrument: both sets, every value, and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"
#include "test_avhrr_support.hpp"

namespace HESK_TEST_FILE {

namespace L1b = VOND_LoadAVHRRLevel1B;
using avhrr_test::Capture;
using avhrr_test::error_lines;
using avhrr_test::stop_of;

namespace {

// One channel's nine constants as decimals, in record order; the expected value of each
// field is the 32-bit real nearest to it (strtof rounds to nearest).
struct Row {
    // Instrument number handed to get_calib_coefficients; all three rows of an Instrument repeat
    // it, but expect_set reads only the first row's, so the other two serve as labels. Besides 14
    // to 19, -1 has rows in both sets.
    std::int32_t avhrr;
    // Decimal text rather than floats, so the expected value is made by strtof at comparison time;
    // index k follows the order of fields(), with k = 0 as nonlinearity and k = 8 as
    // orbit_temp_slope.
    std::array<const char*, 9> v;
};
using Instrument = std::array<Row, 3>;  // 3.7, 11, 12 um

// clang-format off
const std::vector<Instrument> kDefault = {
    {{{14, {"-5e-9", "0", "2683.14", "2.65776", "1.00169", "0.0014", "0", "0", "0"}},
      {14, {"1.8307022e-5", "-0.00465605", "930.514", "0.627327", "0.998278", "1.2322167", "0.0371985", "0", "0"}},
      {14, {"1.0808404e-5", "-0.000478083", "835.84", "0.468771", "0.998695", "1.082536", "0.00109675", "0", "0"}}}},
    {{{15, {"-5e-9", "0", "2693.67", "1.79289", "0.998704", "0.00061680883", "0", "0", "0"}},
      {15, {"1.7445034e-5", "0", "930.725", "0.533396", "0.998533", "0.5578498", "0", "0", "0"}},
      {15, {"1.1596027e-5", "0", "838.477", "0.366515", "0.99893", "0.47486475", "0", "0", "0"}}}},
    {{{16, {"-5e-9", "-0.000532987", "2700.63", "1.61173", "0.997916", "-0.00146173", "0", "0", "0"}},
      {16, {"8.607111e-6", "-0.00439342", "918.956", "0.613784", "0.998183", "1.16813", "0", "0", "0"}},
      {16, {"4.02563e-6", "0.00275383", "834.208", "0.359189", "0.998856", "0.968917", "0", "0", "0"}}}},
    {{{17, {"-5e-9", "0", "2665.02", "1.92299", "0.998811", "0.00048679", "0", "0", "0"}},
      {17, {"3.226122e-5", "0", "942.392", "0.51338", "0.998565", "0.9", "0", "0", "0"}},
      {17, {"1.3657313e-5", "0", "840.489", "0.290894", "0.999043", "0.9", "0", "0", "0"}}}},
    {{{18, {"-5e-9", "0.00493813", "2658.37", "1.79343", "0.997407", "0.00106776", "0", "0", "0"}},
      {18, {"2.0571179e-5", "0.00343038", "934.436", "0.536755", "0.998524", "0.911067", "0", "0", "0"}},
      {18, {"7.6080005e-6", "0.004707", "834.548", "0.324453", "0.998947", "0.852883", "0", "0", "0"}}}},
    {{{19, {"0", "0", "2670", "1.673956", "0.997364", "0", "0", "0", "0"}},
      {19, {"0", "0", "928.9", "0.5395879", "0.9985342", "0", "0", "0", "0"}},
      {19, {"0", "0", "831.9", "0.3606376", "0.9989132", "0", "0", "0", "0"}}}},
    {{{-1, {"-5e-9", "0", "2684.29", "2.27349", "0.997935", "0.0014", "0", "0", "0"}},
      {-1, {"1.82018e-5", "-0.00564703", "927.2", "0.55126", "0.998509", "1.37261", "0.0403441", "0", "0"}},
      {-1, {"1.10115e-5", "0.00111601", "837.7", "0.34716", "0.998947", "1.11838", "-0.00479986", "0", "0"}}}},
};

// Starts at 15: there is no row for 14, which matches the refusal expected for 14 under selector 1
// below. Its rows for 19 equal the default rows.
const std::vector<Instrument> kAlternative = {
    {{{15, {"-5e-9", "0.01402121", "2693.67", "1.79289", "0.998704", "0.00061680883", "0.004969502", "0", "0"}},
      {15, {"1.7445034e-5", "0.029412672", "930.725", "0.533396", "0.998533", "0.5578498", "2.2423613", "0", "0"}},
      {15, {"1.1596027e-5", "0.02318254", "838.477", "0.366515", "0.99893", "0.47486475", "1.7638984", "0", "0"}}}},
    {{{16, {"-5e-9", "0.014300421", "2700.63", "1.61173", "0.997916", "0.00020755702", "0.004918755", "0", "0"}},
      {16, {"8.754405e-6", "0.030398188", "921.989", "0.661622", "0.998165", "0.5792743", "2.5610335", "0", "0"}},
      {16, {"3.7901655e-6", "0.02837691", "831.384", "0.40896", "0.998784", "0.47407687", "2.4094641", "0", "0"}}}},
    {{{17, {"-5e-9", "0.019350447", "2665.02", "1.92299", "0.998811", "0.00048679", "0.0055925655", "0", "0"}},
      {17, {"3.226122e-5", "0.0297", "942.392", "0.51338", "0.998565", "0.705993", "2.428578", "0", "0"}},
      {17, {"1.3657313e-5", "0.0234", "840.489", "0.290894", "0.999043", "0.6118483", "1.853718", "0", "0"}}}},
    {{{18, {"-5e-9", "0.012621663", "2658.37", "1.79343", "0.997407", "0.00095855", "0.0024209758", "0", "0"}},
      {18, {"2.0571179e-5", "0.019886473", "934.436", "0.536755", "0.998524", "0.7717288", "1.5294462", "0", "0"}},
      {18, {"7.6080005e-6", "0.017329559", "834.548", "0.324453", "0.998947", "0.5186498", "1.048327", "0", "0"}}}},
    {{{19, {"0", "0", "2670", "1.673956", "0.997364", "0", "0", "0", "0"}},
      {19, {"0", "0", "928.9", "0.5395879", "0.9985342", "0", "0", "0", "0"}},
      {19, {"0", "0", "831.9", "0.3606376", "0.9989132", "0", "0", "0", "0"}}}},
    {{{-1, {"-5e-9", "0.021368548", "2684.29", "2.27349", "0.997935", "0.00095782976", "0.0057592816", "0", "0"}},
      {-1, {"1.8444565e-5", "0.027956922", "931.826", "0.397824", "0.999694", "0.84437793", "2.2689228", "0", "0"}},
      {-1, {"1.1196305e-5", "0.02602114", "838.374", "0.26804", "0.999062", "0.62847435", "2.0601702", "0", "0"}}}},
};
// clang-format on

std::array<float, 9> fields(const L1b::AvhrrCalibCoefficients& c)
{
    // Order must match Row::v, because expect_set compares by position; swapping two entries here
    // would fail both fields in every row where their values differ.
    return {c.nonlinearity,     c.bb_factor_correction, c.central_wavenumber,
            c.band_corr_a,      c.band_corr_b,          c.radiance_offset,
            c.bb_radiance_offset, c.orbit_temp_offset,  c.orbit_temp_slope};
}

// Records preset to a marker, so that a field left unwritten shows.
L1b::AvhrrCalibCoefficients marked()
{
    // 12345 appears in neither table, so a field the call leaves unwritten still holds it and
    // fails its comparison.
    const float m = 12345.0f;
    return {m, m, m, m, m, m, m, m, m};
}

// Selector is forwarded unchanged; the tests expect nullopt and 0 to give the default set and any
// non-zero value to give the alternative.
void expect_set(const std::vector<Instrument>& set, std::optional<std::int32_t> selector)
{
    for (const auto& inst : set) {
        SCOPED_TRACE("AVHRR " + std::to_string(inst[0].avhrr));
        // Each instrument gets freshly marked records, so values written for the previous
        // instrument cannot hide a field left unwritten this time.
        std::array<L1b::AvhrrCalibCoefficients, 3> got{marked(), marked(), marked()};
        Capture cap;
        L1b::get_calib_coefficients(inst[0].avhrr, got[0], got[1], got[2], selector);
        // A successful lookup must print nothing while cap is alive.
        EXPECT_EQ(cap.out.str(), "");
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const auto f = fields(got[ch]);
            // Exact equality holds only if the stored constant is the float nearest the decimal;
            // for "0.9" that is the float nearest 0.9, not the double.
            for (std::size_t k = 0; k < 9; ++k)
                EXPECT_EQ(f[k], std::strtof(inst[ch].v[k], nullptr)) << "channel " << ch << " field " << k + 1;
        }
    }
}

}  // namespace

// Calling with no selector value must give exactly the default set.
TEST(AvhrrCalibCoefficients, DefaultSetEveryValue) { expect_set(kDefault, std::nullopt); }

// An explicit 0 must behave like an absent selector.
TEST(AvhrrCalibCoefficients, SelectorZeroIsTheDefaultSet) { expect_set(kDefault, 0); }

TEST(AvhrrCalibCoefficients, AlternativeSetEveryValue)
{
    expect_set(kAlternative, 1);
    // The alternative set is expected for every non-zero selector, negatives included.
    expect_set(kAlternative, -7);  // any non-zero selector
}

// Every number without constants must stop with status 1 and print only the error block naming
// Get_Calib_Coefficients; the allowed range in the message differs between the sets.
TEST(AvhrrCalibCoefficients, NumbersWithoutConstantsEndTheRun)
{
    const std::string dflt = "  ERROR: Cannot match AVHRR number with allowed cases (14-19,MetOp-A)";
    const std::string alt = "  ERROR: Cannot match AVHRR number with allowed cases (15-19,MetOp-A)";
    struct Case {
        std::int32_t avhrr;
        std::optional<std::int32_t> selector;
        // Refers to dflt or alt, which are declared earlier in the same scope and so outlive
        // cases.
        const std::string& first;
    };
    std::vector<Case> cases;
    // 0 to 13 lie below the lowest default number, 14.
    for (std::int32_t n = 0; n <= 13; ++n) cases.push_back({n, std::nullopt, dflt});
    // -2 and -3 show that -1 is the only negative number accepted.
    for (std::int32_t n : {20, 21, -2, -3}) cases.push_back({n, std::nullopt, dflt});
    // 14 is accepted by the default set but must be refused with selector 1, since the alternative
    // set has no row for it.
    for (std::int32_t n : {14, 13, 20, -2, 0}) cases.push_back({n, 1, alt});
    for (const auto& c : cases) {
        SCOPED_TRACE("AVHRR " + std::to_string(c.avhrr) + (c.selector ? " alternative" : " default"));
        // Left uninitialised; only the stop status and the printed output are checked.
        L1b::AvhrrCalibCoefficients a, b, d;
        Capture cap;
        // stop_of runs the call and reports how it stopped; the lambda captures by reference, so c
        // and the records stay valid throughout.
        const auto stop = stop_of([&] { L1b::get_calib_coefficients(c.avhrr, a, b, d, c.selector); });
        EXPECT_EQ(stop.status, 1);
        // The whole captured output must equal the expected error lines, so any extra output also
        // fails.
        EXPECT_EQ(cap.lines(), error_lines(c.first, "Get_Calib_Coefficients"));
    }
}

// Runs over the default table, with selector omitted.
TEST(AvhrrCalibCoefficients, Avhrr19IsLinearAndNoInstrumentHasAnOrbitTemperatureTerm)
{
    for (const auto& inst : kDefault) {
        std::array<L1b::AvhrrCalibCoefficients, 3> c;
        // Relies on the selector parameter having a default, which DefaultSetEveryValue expects to
        // select the default set.
        L1b::get_calib_coefficients(inst[0].avhrr, c[0], c[1], c[2]);
        for (const auto& ch : c) {
            // dR = offset + slope (T - 288) adds nothing at any orbit temperature.
            EXPECT_EQ(ch.orbit_temp_offset, 0.0f);
            EXPECT_EQ(ch.orbit_temp_slope, 0.0f);
            // The linearity checks below apply to 19 only; its rows have zeros in fields 1, 2, 6
            // and 7.
            if (inst[0].avhrr != 19) continue;
            // Gain 0.98514 R_BB / D, space view at zero radiance, no quadratic term.
            EXPECT_EQ(ch.nonlinearity, 0.0f);
            EXPECT_EQ(ch.radiance_offset, 0.0f);
            EXPECT_EQ(ch.bb_factor_correction, 0.0f);
            EXPECT_EQ(ch.bb_radiance_offset, 0.0f);
            // The central wavenumbers for 19 (2670, 928.9, 831.9) keep this from passing on an
            // all-zero record.
            EXPECT_GT(ch.central_wavenumber, 0.0f);
        }
    }
}

}  // namespace HESK_TEST_FILE
