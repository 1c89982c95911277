// Recalibration constants of the infrared channels of each AVHRR instrument. Every
// value is fixed here; nothing is read from a file. Each literal is the 32-bit real
// nearest to the decimal written.
#include <array>

#include "VOND/VOND_LoadAVHRRLevel1B.hpp"

namespace VOND_LoadAVHRRLevel1B {

namespace {

// One instrument: its number and the constants of 3.7, 11 and 12 um.
struct InstrumentConstants {
    // Instrument number that find_instrument compares with AVHRR_No. Within each set every number
    // occurs once, so the first match is the only one: 14 to 19 and -1 in the default set, and 15
    // to 19 and -1 in the alternative set.
    std::int32_t avhrr;
    // The position in this array decides the output. get_calib_coefficients gives index 0 to
    // coefs3, index 1 to coefs4 and index 2 to coefs5, so the rows must stay in 3.7, 11, 12 um
    // order.
    std::array<AvhrrCalibCoefficients, 3> channel;
};

// Fields in record order: nonlinearity, bb_factor_correction, central_wavenumber,
// band_corr_a, band_corr_b, radiance_offset, bb_radiance_offset, orbit_temp_offset,
// orbit_temp_slope.
constexpr std::array<InstrumentConstants, 7> kDefaultSet = {{
    {14,
     {{{-5e-9f, 0.0f, 2683.14f, 2.65776f, 1.00169f, 0.0014f, 0.0f, 0.0f, 0.0f},
       {1.8307022e-5f, -0.00465605f, 930.514f, 0.627327f, 0.998278f, 1.2322167f, 0.0371985f, 0.0f, 0.0f},
       {1.0808404e-5f, -0.000478083f, 835.84f, 0.468771f, 0.998695f, 1.082536f, 0.00109675f, 0.0f, 0.0f}}}},
    {15,
     {{{-5e-9f, 0.0f, 2693.67f, 1.79289f, 0.998704f, 0.00061680883f, 0.0f, 0.0f, 0.0f},
       {1.7445034e-5f, 0.0f, 930.725f, 0.533396f, 0.998533f, 0.5578498f, 0.0f, 0.0f, 0.0f},
       {1.1596027e-5f, 0.0f, 838.477f, 0.366515f, 0.99893f, 0.47486475f, 0.0f, 0.0f, 0.0f}}}},
    {16,
     {{{-5e-9f, -0.000532987f, 2700.63f, 1.61173f, 0.997916f, -0.00146173f, 0.0f, 0.0f, 0.0f},
       {8.607111e-6f, -0.00439342f, 918.956f, 0.613784f, 0.998183f, 1.16813f, 0.0f, 0.0f, 0.0f},
       {4.02563e-6f, 0.00275383f, 834.208f, 0.359189f, 0.998856f, 0.968917f, 0.0f, 0.0f, 0.0f}}}},
    {17,
     {{{-5e-9f, 0.0f, 2665.02f, 1.92299f, 0.998811f, 0.00048679f, 0.0f, 0.0f, 0.0f},
       {3.226122e-5f, 0.0f, 942.392f, 0.51338f, 0.998565f, 0.9f, 0.0f, 0.0f, 0.0f},
       {1.3657313e-5f, 0.0f, 840.489f, 0.290894f, 0.999043f, 0.9f, 0.0f, 0.0f, 0.0f}}}},
    {18,
     {{{-5e-9f, 0.00493813f, 2658.37f, 1.79343f, 0.997407f, 0.00106776f, 0.0f, 0.0f, 0.0f},
       {2.0571179e-5f, 0.00343038f, 934.436f, 0.536755f, 0.998524f, 0.911067f, 0.0f, 0.0f, 0.0f},
       {7.6080005e-6f, 0.004707f, 834.548f, 0.324453f, 0.998947f, 0.852883f, 0.0f, 0.0f, 0.0f}}}},
    {19,
     {{{0.0f, 0.0f, 2670.0f, 1.673956f, 0.997364f, 0.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 928.9f, 0.5395879f, 0.9985342f, 0.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 831.9f, 0.3606376f, 0.9989132f, 0.0f, 0.0f, 0.0f, 0.0f}}}},
    {-1,  // MetOp-A
     {{{-5e-9f, 0.0f, 2684.29f, 2.27349f, 0.997935f, 0.0014f, 0.0f, 0.0f, 0.0f},
       {1.82018e-5f, -0.00564703f, 927.2f, 0.55126f, 0.998509f, 1.37261f, 0.0403441f, 0.0f, 0.0f},
       {1.10115e-5f, 0.00111601f, 837.7f, 0.34716f, 0.998947f, 1.11838f, -0.00479986f, 0.0f, 0.0f}}}},
}};

// The alternative set: no AVHRR 14; black-body corrections throughout except on 19.
constexpr std::array<InstrumentConstants, 6> kAlternativeSet = {{
    {15,
     {{{-5e-9f, 0.01402121f, 2693.67f, 1.79289f, 0.998704f, 0.00061680883f, 0.004969502f, 0.0f, 0.0f},
       {1.7445034e-5f, 0.029412672f, 930.725f, 0.533396f, 0.998533f, 0.5578498f, 2.2423613f, 0.0f, 0.0f},
       {1.1596027e-5f, 0.02318254f, 838.477f, 0.366515f, 0.99893f, 0.47486475f, 1.7638984f, 0.0f, 0.0f}}}},
    {16,
     {{{-5e-9f, 0.014300421f, 2700.63f, 1.61173f, 0.997916f, 0.00020755702f, 0.004918755f, 0.0f, 0.0f},
       {8.754405e-6f, 0.030398188f, 921.989f, 0.661622f, 0.998165f, 0.5792743f, 2.5610335f, 0.0f, 0.0f},
       {3.7901655e-6f, 0.02837691f, 831.384f, 0.40896f, 0.998784f, 0.47407687f, 2.4094641f, 0.0f, 0.0f}}}},
    {17,
     {{{-5e-9f, 0.019350447f, 2665.02f, 1.92299f, 0.998811f, 0.00048679f, 0.0055925655f, 0.0f, 0.0f},
       {3.226122e-5f, 0.0297f, 942.392f, 0.51338f, 0.998565f, 0.705993f, 2.428578f, 0.0f, 0.0f},
       {1.3657313e-5f, 0.0234f, 840.489f, 0.290894f, 0.999043f, 0.6118483f, 1.853718f, 0.0f, 0.0f}}}},
    {18,
     {{{-5e-9f, 0.012621663f, 2658.37f, 1.79343f, 0.997407f, 0.00095855f, 0.0024209758f, 0.0f, 0.0f},
       {2.0571179e-5f, 0.019886473f, 934.436f, 0.536755f, 0.998524f, 0.7717288f, 1.5294462f, 0.0f, 0.0f},
       {7.6080005e-6f, 0.017329559f, 834.548f, 0.324453f, 0.998947f, 0.5186498f, 1.048327f, 0.0f, 0.0f}}}},
    {19,
     {{{0.0f, 0.0f, 2670.0f, 1.673956f, 0.997364f, 0.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 928.9f, 0.5395879f, 0.9985342f, 0.0f, 0.0f, 0.0f, 0.0f},
       {0.0f, 0.0f, 831.9f, 0.3606376f, 0.9989132f, 0.0f, 0.0f, 0.0f, 0.0f}}}},
    {-1,  // MetOp-A
     {{{-5e-9f, 0.021368548f, 2684.29f, 2.27349f, 0.997935f, 0.00095782976f, 0.0057592816f, 0.0f, 0.0f},
       {1.8444565e-5f, 0.027956922f, 931.826f, 0.397824f, 0.999694f, 0.84437793f, 2.2689228f, 0.0f, 0.0f},
       {1.1196305e-5f, 0.02602114f, 838.374f, 0.26804f, 0.999062f, 0.62847435f, 2.0601702f, 0.0f, 0.0f}}}},
}};

// Templated on N so that one search serves both the 7-row default set and the 6-row alternative
// set. The returned pointer points into a constexpr array of static storage, so it stays valid
// after the call.
template <std::size_t N>
const InstrumentConstants* find_instrument(const std::array<InstrumentConstants, N>& set, std::int32_t avhrr)
{
    // Linear scan in table order. There are at most seven rows, so no index or sort is kept, and
    // adding an instrument only needs a new row with an unused number.
    for (const auto& row : set)
        if (row.avhrr == avhrr) return &row;
    // Reached for any number not in the set. Examples are 14 looked up in the alternative set,
    // which lacks it, or 20 in either set.
    return nullptr;
}

}  // namespace

// Copies one instrument's three channel records into the outputs. For example, AVHRR_No 16 with no
// selector takes the default row, so coefs4 gets central_wavenumber 918.956. With selector 1 it
// takes the alternative row, and coefs4 gets 921.989 plus a nonzero bb_radiance_offset of
// 2.5610335.
void get_calib_coefficients(std::int32_t AVHRR_No, AvhrrCalibCoefficients& coefs3, AvhrrCalibCoefficients& coefs4,
                            AvhrrCalibCoefficients& coefs5, std::optional<std::int32_t> selector)
{
    // An absent selector and a selector of 0 both mean the default set. Any other value, negative
    // ones included, picks the alternative set.
    const bool alternative = selector.has_value() && *selector != 0;
    const InstrumentConstants* row =
        alternative ? find_instrument(kAlternativeSet, AVHRR_No) : find_instrument(kDefaultSet, AVHRR_No);
    // The message names the instruments of the set that was searched. This is why the two texts
    // differ only in 14 versus 15 as the lowest allowed number.
    if (row == nullptr) {
        out_error(alternative ? "Cannot match AVHRR number with allowed cases (15-19,MetOp-A)"
                              : "Cannot match AVHRR number with allowed cases (14-19,MetOp-A)",
                  "Get_Calib_Coefficients", kSource, 0, " ");
    }
    // Each output receives a whole record of nine fields in the field order given above the
    // default set. No output is partly updated from the other set.
    coefs3 = row->channel[0];
    coefs4 = row->channel[1];
    coefs5 = row->channel[2];
}

}  // namespace VOND_LoadAVHRRLevel1B
