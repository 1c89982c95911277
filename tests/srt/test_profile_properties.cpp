// Moist-air properties and gas unit conversions: the reference values, the round trips
// that must invert to rounding, the profile-form rules, and every failure message.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/HeskArray.hpp"
#include "srt/Atmospheric_Properties.hpp"
#include "srt/Geopotential.hpp"
#include "srt/Level_Layer_Conversion.hpp"
#include "srt/Units_Conversion.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace ap = Atmospheric_Properties;
namespace uc = Units_Conversion;
namespace geo = Geopotential;
namespace llc = Level_Layer_Conversion;

namespace {

using V = std::vector<double>;

// Ratio of the molecular weights of water vapour and dry air, the same 18.01528 and 28.9648 that
// the units test names mw_h2o and mw_dry, about 0.622; the virtual temperature and saturation
// mixing ratio references below both use it.
constexpr double kEps = 18.01528 / 28.9648;

// Saturation vapour pressure as the plain sum of c_k t^k (not nested), an independent
// evaluation of the fit.
double svp_reference(bool ice, double T)
{
    // Coefficients c0 to c8 of the fit over liquid water; c0 is the value at 0 C, which the
    // properties test expects svpw to return bit for bit.
    const double w[9] = {6.11583699,     0.444606896,    0.0143177157,   0.000264224321, 2.99291081e-06,
                         2.03154182e-08, 7.02620698e-11, 3.7953431e-14,  -3.21582393e-16};
    // The same nine-term fit over ice, selected by the ice flag; its c0 is what svpi must return
    // exactly at 0 C.
    const double i[9] = {6.09868993,     0.499320233,    0.0184672631,   0.000402737184, 5.65392987e-06,
                         5.21693933e-08, 3.07839583e-10, 1.0578516e-12,  1.61444444e-15};
    // The fit runs in degrees Celsius, so 293.15 K gives t = 20 and 253.15 K gives t = -20.
    const double t = T - 273.15;
    double s = 0.0;
    // Each term is computed with std::pow rather than nested multiplication, so it can differ from
    // the module's evaluation only by rounding, hence the 1e-13 tolerances; at t = 0 every pow(0,
    // k) for k > 0 is zero and pow(0, 0) is 1, leaving exactly c0.
    for (int k = 0; k < 9; ++k) s += (ice ? i[k] : w[k]) * std::pow(t, k);
    return s;
}

double smr_reference(double P, double es) { return 1000.0 * kEps * es / (P - es); }

// Rounded to three significant digits, as reference values are quoted.
double sig3(double x)
{
    // log10 of zero is minus infinity, so zero is returned before the exponent is formed.
    if (x == 0.0) return 0.0;
    // Exponent that leaves three digits before the point: for 23.37, floor(log10) is 1, so e = -1
    // and x / 10^e is 233.7.
    const double e = std::floor(std::log10(std::fabs(x))) - 2.0;
    // 233.7 rounds to 234 and times 0.1 gives 23.4; since multiples of 0.1 are not exact in
    // binary, rows that use sig3 still compare with a relative 1e-12 rather than exactly.
    return std::round(x / std::pow(10.0, e)) * std::pow(10.0, e);
}

// One expectation row: a label printed on failure, the computed value, the reference and a
// relative tolerance.
struct Value {
    const char* what;
    double got;
    double expected;
    double rel;  // relative tolerance; 0 means exact
};

// Checks each row independently with non-fatal expectations, so one wrong value does not hide
// later rows.
void check(const std::vector<Value>& cases)
{
    for (const auto& c : cases) {
        // A zero tolerance demands bitwise equality; otherwise the allowed error is rel *
        // |expected|, so a nonzero tolerance on an expected zero still admits no error.
        if (c.rel == 0.0)
            EXPECT_EQ(c.got, c.expected) << c.what;
        else
            EXPECT_NEAR(c.got, c.expected, c.rel * std::fabs(c.expected)) << c.what;
    }
}

}  // namespace

// Scalar moist-air properties against independently computed references and against their
// three-digit rounded values; the zero results at the 50 hPa minimum and for es above P are
// expected without any failure line.
TEST(AtmosphericProperties, ReferenceValues)
{
    // References at 20 C over water and at -20 C over ice and over water, each reused by several
    // rows so the ice/water choice of smr can be told apart (0.643 against 0.782 g/kg).
    const double es20 = svp_reference(false, 293.15);
    const double eiM20 = svp_reference(true, 253.15);
    const double ewM20 = svp_reference(false, 253.15);
    // Virtual temperature for 10 g/kg, i.e. r = 0.01 kg/kg: T (r + eps) / (eps (1 + r)) = 300 *
    // 0.63198 / 0.62820, about 301.8, which three digits make 302; the reverse mode (third
    // argument 1) must map it back to 300, while mode 2 behaves as the forward form.
    const double tv300 = 300.0 * (0.01 + kEps) / (1.01 * kEps);
    // Potential temperature with reference pressure 101325 Pa and exponent 2/7: 280 * (101325 /
    // 80000)^(2/7) = 280 * 1.0699, about 299.6, which rounds to 300; at the reference pressure
    // theta must equal T exactly.
    const double th = 280.0 * std::pow(101325.0 / 80000.0, 2.0 / 7.0);
    // Capture starts before any call so the final check sees every line the module prints to
    // stdout during the table.
    srt_test::StdoutCapture out;
    check({
        {"svpw at 0 C is c0", ap::svpw(273.15), 6.11583699, 0.0},
        {"svpi at 0 C is c0", ap::svpi(273.15), 6.09868993, 0.0},
        {"svpw 20 C", ap::svpw(293.15), es20, 1e-13},
        {"svpw 20 C about 23.4", sig3(ap::svpw(293.15)), 23.4, 1e-12},
        {"svpw 30 C about 42.4", sig3(ap::svpw(303.15)), 42.4, 1e-12},
        {"svpi -20 C about 1.03", sig3(ap::svpi(253.15)), 1.03, 1e-12},
        {"svpi -20 C", ap::svpi(253.15), eiM20, 1e-13},
        {"smr 1000 hPa 20 C", ap::smr(1000.0, 293.15), smr_reference(1000.0, es20), 1e-13},
        {"smr 1000 hPa 20 C about 14.9", sig3(ap::smr(1000.0, 293.15)), 14.9, 1e-12},
        {"smr at the 50 hPa minimum", ap::smr(50.0, 293.15), 0.0, 0.0},
        {"smr just above the minimum", ap::smr(50.5, 293.15), smr_reference(50.5, es20), 1e-13},
        {"smr over ice", ap::smr(1000.0, 253.15, 273.15), smr_reference(1000.0, eiM20), 1e-13},
        {"smr over ice about 0.643", sig3(ap::smr(1000.0, 253.15, 273.15)), 0.643, 1e-12},
        {"smr over water about 0.782", sig3(ap::smr(1000.0, 253.15)), 0.782, 1e-12},
        {"smr over water at -20 C", ap::smr(1000.0, 253.15), smr_reference(1000.0, ewM20), 1e-13},
        {"smr at the ice temperature is over water", ap::smr(1000.0, 273.15, 273.15),
         smr_reference(1000.0, 6.11583699), 1e-13},
        {"smr with es above P", ap::smr(10.0, 373.15, std::nullopt, 1.0), 0.0, 0.0},
        {"tv 300 K 10 g/kg", ap::tv(300.0, 10.0), tv300, 1e-14},
        {"tv about 302", sig3(ap::tv(300.0, 10.0)), 302.0, 1e-12},
        {"tv reverse", ap::tv(tv300, 10.0, 1), 300.0, 1e-14},
        {"tv reverse 2 is forward", ap::tv(300.0, 10.0, 2), tv300, 1e-14},
        {"density dry air", ap::density(1013.25, 273.15, 28.9648), 28.9648 * 101325.0 / (273.15 * 8314.472), 1e-14},
        {"density about 1.29", sig3(ap::density(1013.25, 273.15, 28.9648)), 1.29, 1e-12},
        {"mw_air 10 hPa of 1000", ap::mw_air(1000.0, 10.0), 28.9648 - (28.9648 - 18.01528) * 0.01, 1e-13},
        {"mw_air dry", ap::mw_air(1000.0, 0.0), 28.9648, 0.0},
        {"theta at the reference", ap::theta(280.0, 101325.0), 280.0, 0.0},
        {"theta at 80000", ap::theta(280.0, 80000.0), th, 1e-14},
        {"theta about 300", sig3(ap::theta(280.0, 80000.0)), 300.0, 1e-12},
        {"theta reverse", ap::theta(th, 80000.0, 1), 280.0, 1e-14},
    });
    // Silent zero returns (below the pressure minimum, es above P) are not failures and must print
    // nothing.
    EXPECT_EQ(out.text(), "");
}

// Gas unit conversions against formulas built from molecular weights, the gas constant and
// Boltzmann's constant, plus some inverses and the pressure-minimum behaviour of the humidity
// conversions.
TEST(UnitsConversion, ReferenceValues)
{
    // Molecular weights in g/mol; in the calls below Molecule_ID 1 is water and 3 is ozone, while
    // 0 and 33 are rejected by the failure table.
    const double mw_h2o = 18.01528, mw_o3 = 47.9982, mw_dry = 28.9648;
    // 1 hPa is 100 Pa, so n = p / (k T) = 100 / (1.3806504e-23 * 273.15), about 2.65e22 per cubic
    // metre; the exact row allows a relative 1e-6 and the rounded row pins the first three digits.
    const double nd1 = 1.0 * 100.0 / (1.3806504e-23 * 273.15);  // ideal gas with Boltzmann's constant
    // Worked checks in this table: 10 g/kg water is x = 10 * 28.9648 / 1000 / 18.01528, about
    // 0.01608, so pp = x / (1 + x) * 1000, about 15.8 hPa; 10 hPa of 1000 is 622 * 10 / 990, about
    // 6.28 g/kg; specific amount is mr / (1 + mr / 1000), so 10 g/kg gives 10 / 1.01.
    srt_test::StdoutCapture out;
    check({
        {"mr_to_ppmv 1 g/kg water", uc::mr_to_ppmv(1.0), 1000.0 * mw_dry / mw_h2o, 1e-14},
        {"mr_to_ppmv about 1.61e3", sig3(uc::mr_to_ppmv(1.0)), 1610.0, 1e-12},
        {"ppmv_to_mr back to 1", uc::ppmv_to_mr(uc::mr_to_ppmv(1.0)), 1.0, 1e-14},
        {"ozone 1 ppmv", uc::ppmv_to_mr(1.0, 3), 1e-3 * mw_o3 / mw_dry, 1e-14},
        {"ozone about 1.66e-3", sig3(uc::ppmv_to_mr(1.0, 3)), 1.66e-3, 1e-12},
        {"pp_to_nd 1 hPa 273.15 K", uc::pp_to_nd(1.0, 273.15), nd1, 1e-6},
        {"pp_to_nd about 2.65e22", sig3(uc::pp_to_nd(1.0, 273.15)), 2.65e22, 1e-12},
        {"nd_to_pp back to 1 hPa", uc::nd_to_pp(uc::pp_to_nd(1.0, 273.15), 273.15), 1.0, 1e-13},
        {"pp_to_mr 10 hPa of 1000", uc::pp_to_mr(1000.0, 10.0), 1000.0 * mw_h2o / mw_dry * 10.0 / 990.0, 1e-14},
        {"pp_to_mr about 6.28", sig3(uc::pp_to_mr(1000.0, 10.0)), 6.28, 1e-12},
        {"pp_to_mr id absent ignores Water_Vapor", uc::pp_to_mr(1000.0, 10.0, std::nullopt, 50.0),
         uc::pp_to_mr(1000.0, 10.0), 0.0},
        {"pp_to_mr id 1 ignores Water_Vapor", uc::pp_to_mr(1000.0, 10.0, 1, 50.0), uc::pp_to_mr(1000.0, 10.0), 0.0},
        {"mr_to_pp 10 g/kg at 1000", uc::mr_to_pp(1000.0, 10.0),
         (10.0 * mw_dry / 1000.0 / mw_h2o) / (1.0 + 10.0 * mw_dry / 1000.0 / mw_h2o) * 1000.0, 1e-14},
        {"mr_to_pp about 15.8", sig3(uc::mr_to_pp(1000.0, 10.0)), 15.8, 1e-12},
        {"pp_to_ppmv 1 hPa of 1000", uc::pp_to_ppmv(1000.0, 1.0), 1e6 / 999.0, 1e-14},
        {"mr_to_sa 10 g/kg", uc::mr_to_sa(10.0), 10.0 / 1.01, 1e-15},
        {"sa_to_mr back to 10", uc::sa_to_mr(10.0 / 1.01), 10.0, 1e-14},
        {"zero ppmv is zero pressure", uc::ppmv_to_pp(1000.0, 0.0), 0.0, 0.0},
        {"md_to_pp of pp_to_md, ozone", uc::md_to_pp(uc::pp_to_md(0.01, 250.0, 3), 250.0, 3), 0.01, 1e-14},
        {"pp_to_md water", uc::pp_to_md(10.0, 290.0), 10.0 * mw_h2o * 100.0 / (290.0 * 8.314472), 1e-14},
        {"rh 100 accepted", uc::rh_to_mr(1000.0, 293.15, 100.0),
         smr_reference(1000.0, svp_reference(false, 293.15)), 1e-13},
        {"rh_to_mr at the 50 hPa minimum", uc::rh_to_mr(50.0, 293.15, 80.0), 0.0, 0.0},
        {"mr_to_rh at the 50 hPa minimum", uc::mr_to_rh(50.0, 293.15, 5.0), 0.0, 0.0},
        {"mr_to_rh with its own minimum", uc::mr_to_rh(40.0, 250.0, 0.1, std::nullopt, 10.0),
         100.0 * 0.1 / smr_reference(40.0, svp_reference(false, 250.0)), 1e-13},
    });
    // Every row used valid input, including the 100 percent humidity and the two 50 hPa minimum
    // cases, so stdout must stay empty.
    EXPECT_EQ(out.text(), "");
}

// Conversions that must invert each other to rounding, including the pairs for a gas
// other than water vapour, whose water-vapour argument changes unit between the two.
TEST(UnitsConversion, RoundTrips)
{
    // A fixed state for the pairs that need one: pressure in hPa, temperature in K and the layer
    // thickness passed to the column-density pair.
    const double P = 850.0, T = 275.0, dz = 432.0;
    // A label, a function that applies a conversion and then its inverse, and the inputs to push
    // through it.
    struct Trip {
        const char* what;
        std::function<double(double)> there_and_back;
        V xs;
    };
    // Zero appears only in pairs that accept it; the ozone pairs with water vapour use small
    // positive amounts so the gas stays below the total in each unit.
    const Trip trips[] = {
        {"mr-ppmv water", [](double x) { return uc::ppmv_to_mr(uc::mr_to_ppmv(x)); }, {0.0, 0.003, 5.0, 30.0}},
        {"mr-ppmv ozone", [](double x) { return uc::ppmv_to_mr(uc::mr_to_ppmv(x, 3), 3); }, {1e-6, 0.01}},
        {"ppmv-mr ozone", [](double x) { return uc::mr_to_ppmv(uc::ppmv_to_mr(x, 3), 3); }, {0.02, 8.0}},
        {"pp-nd", [&](double x) { return uc::nd_to_pp(uc::pp_to_nd(x, T), T); }, {0.0, 1e-5, 12.0, 1000.0}},
        {"pp-mr water", [&](double x) { return uc::mr_to_pp(P, uc::pp_to_mr(P, x)); }, {0.0, 0.1, 20.0, 400.0}},
        {"pp-mr ozone with water vapour",
         [&](double x) {
             // pp_to_mr takes the water vapour as a mixing ratio but mr_to_pp takes it as a
             // partial pressure, so 8 g/kg is converted once so that both directions describe the
             // same air.
             const double w_mr = 8.0, w_pp = uc::mr_to_pp(P, w_mr);
             // Molecule_ID 3 makes both calls treat x as ozone in the presence of the water vapour
             // above.
             return uc::mr_to_pp(P, uc::pp_to_mr(P, x, 3, w_mr), 3, w_pp);
         },
         {1e-5, 3e-3}},
        {"ppmv-pp water", [&](double x) { return uc::pp_to_ppmv(P, uc::ppmv_to_pp(P, x)); }, {0.0, 10.0, 2e4}},
        {"ppmv-pp ozone with water vapour",
         [&](double x) {
             // Here the forward call takes the water as a partial pressure and the inverse takes
             // it in ppmv, so 12000 ppmv is converted to hPa at P first.
             const double w_ppmv = 12000.0, w_pp = uc::ppmv_to_pp(P, w_ppmv);
             return uc::pp_to_ppmv(P, uc::ppmv_to_pp(P, x, w_pp), w_ppmv);
         },
         {0.05, 7.0}},
        {"mr-sa water", [](double x) { return uc::sa_to_mr(uc::mr_to_sa(x)); }, {0.0, 1.0, 25.0}},
        {"mr-sa other gas with water vapour",
         [](double x) {
             // mr_to_sa wants the water as a specific amount and sa_to_mr as a mixing ratio, so
             // the 15 g/kg specific amount is turned into its mixing ratio for the inverse.
             const double w_sa = 15.0, w_mr = uc::sa_to_mr(w_sa);
             return uc::sa_to_mr(uc::mr_to_sa(x, w_sa), w_mr);
         },
         {1e-3, 2.0}},
        {"ppmv-kmol water", [&](double x) { return uc::kmol_to_ppmv(P, T, dz, uc::ppmv_to_kmol(P, T, dz, x)); },
         {0.0, 30.0, 3e4}},
        {"ppmv-kmol ozone with water vapour",
         [&](double x) {
             // The water column comes from 9000 ppmv over +dz, while the pair below runs with -dz;
             // an exact return and an empty stdout are expected all the same.
             const double w_ppmv = 9000.0, w_col = uc::ppmv_to_kmol(P, T, dz, w_ppmv);
             return uc::kmol_to_ppmv(P, T, -dz, uc::ppmv_to_kmol(P, T, -dz, x, w_col), w_ppmv);
         },
         {0.1, 6.0}},
        {"ppmv-nd ozone with water vapour",
         [&](double x) {
             // The forward call takes the water as a number density and the inverse as ppmv, so
             // 9000 ppmv is converted at P and T first.
             const double w_ppmv = 9000.0, w_nd = uc::ppmv_to_nd(P, T, w_ppmv);
             return uc::nd_to_ppmv(P, T, uc::ppmv_to_nd(P, T, x, w_nd), w_ppmv);
         },
         {0.1, 6.0}},
        {"rh-mr below saturation",
         [](double x) { return uc::mr_to_rh(700.0, 265.0, uc::rh_to_mr(700.0, 265.0, x, 273.15), 273.15); },
         {0.0, 35.0, 99.5}},
    };
    // One capture around every trip, so a failure line from any conversion fails the test.
    srt_test::StdoutCapture out;
    // The tolerance is 4e-15 * x, a few rounding steps relative to x; at x = 0 it is zero, so
    // those round trips must return exactly zero.
    for (const auto& t : trips)
        for (const double x : t.xs) EXPECT_NEAR(t.there_and_back(x), x, 4e-15 * x) << t.what << " at " << x;
    EXPECT_EQ(out.text(), "");
}

// The profile forms: one message and all -1 on a length mismatch (of the water-vapour
// array too), the elements converted in order up to the first failure, later elements
// -1, empty arrays without a message, and the property forms alike.
TEST(ProfileForms, Rank1Rules)
{
    // The per-element line pp_to_ppmv prints for a zero pressure, expected once in the stopping
    // case.
    const std::string ppmv_line = " PP_to_PPMV(FAILURE) : Input pressures < or = 0.0.";
    // Each case calls a profile form returning a 1-based hesk::Array, and lists its expected
    // elements and the lines it must print.
    struct Case {
        const char* what;
        std::function<hesk::Array<double, 1>()> call;
        V expected;
        std::vector<std::string> lines;
    };
    // In the stopping case only the first element, 1e6 / 999, is computed. For ozone the scalar ID
    // applies to each element, 1000 * 28.9648 / 47.9982 per g/kg. mw_air with 300 hPa of water at
    // 100 hPa returns 28.9648 - 10.94952 * 3, about -3.88, as computed, leaves the third element
    // -1 and prints nothing. svpw evaluates even at 100 K.
    const Case cases[] = {
        {"length mismatch",
         [] { return uc::pp_to_ppmv(V{1000.0, 900.0, 800.0}, V{1.0, 2.0}); },
         {-1.0, -1.0, -1.0},
         {" PP_to_PPMV(FAILURE) : Inconsistent input Pressure/Partial_Pressure array sizes."}},
        {"water-vapour length mismatch",
         [] { return uc::pp_to_ppmv(V{1000.0, 900.0}, V{1.0, 2.0}, V{5.0}); },
         {-1.0, -1.0},
         {" PP_to_PPMV(FAILURE) : Inconsistent input Pressure/Water_Vapor array sizes."}},
        {"stop at the first failing element",
         [] { return uc::pp_to_ppmv(V{1000.0, 0.0, 800.0, 700.0}, V{1.0, 2.0, 3.0, 4.0}); },
         {1e6 / 999.0, -1.0, -1.0, -1.0},
         {ppmv_line}},
        {"empty arrays", [] { return uc::pp_to_ppmv(V{}, V{}); }, {}, {}},
        {"scalar arguments apply to every element", [] { return uc::mr_to_ppmv(V{1.0, 2.0}, 3); },
         {28964.8 / 47.9982, 2.0 * 28964.8 / 47.9982}, {}},
        {"specific amount water-vapour mismatch", [] { return uc::sa_to_mr(V{1.0}, V{1.0, 2.0}); }, {-1.0},
         {" SA_to_MR(FAILURE) : Inconsistent input Specific_Amount/Water_Vapor array sizes."}},
        {"property form stops too",
         [] { return ap::tv(V{300.0, 0.0, 280.0}, V{0.0, 1.0, 1.0}); },
         {300.0, -1.0, -1.0},
         {" Virtual_Temperature(FAILURE) : Input temperature/water vapor mixing ratio < or = 0.0."}},
        {"a negative value without a failed check ends the loop silently",
         [] { return ap::mw_air(V{100.0, 100.0, 100.0}, V{0.0, 300.0, 0.0}); },
         {28.9648, 28.9648 - 10.94952 * 3.0, -1.0},
         {}},
        {"svpw has no early end", [] { return ap::svpw(V{100.0, 273.15}); },
         {svp_reference(false, 100.0), 6.11583699}, {}},
    };
    // A fresh capture per case, so each case sees only its own lines.
    for (const auto& c : cases) {
        srt_test::StdoutCapture out;
        const auto r = c.call();
        // Size is asserted first so the element loop never indexes past the result; a mismatch
        // ends the whole test rather than just this case.
        ASSERT_EQ(r.size(), static_cast<std::int64_t>(c.expected.size())) << c.what;
        // Results are 1-based, hence r(i + 1); the tolerance is relative to the expected value, so
        // a -1 must come back as -1 to 1e-12.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(r(i + 1), c.expected[i], 1e-12 * std::fabs(c.expected[i])) << c.what << " element " << i + 1;
        // The captured lines must match in number and order; empty arrays and the silent mw_air
        // stop expect none.
        EXPECT_EQ(out.lines(), c.lines) << c.what;
    }
}

// Every failure of the five modules: the result (-1 or FAILURE), and the lines in
// order (an inner routine's line comes before the caller's).
TEST(ProfileUtilities, FailureMessages)
{
    // NaN fails every ordered comparison, so it trips positivity checks, as the Density and
    // Integrate_Sublevels rows expect.
    const double nan = std::nan("");
    // The tolerance is the double machine epsilon; a value at or below it counts as zero, so 1e-16
    // fails the positivity checks the way 0 would.
    constexpr double tiny = 1e-16;  // below the tolerance 2.220446049250313e-16
    // Four-slot output for geopotential heights; a one-element view of it triggers the too-small
    // check for a two-level profile.
    std::vector<double> h(4);
    // a1 is two levels of one absorber with 10 at the first; a_out and a_narrow are eight
    // sublevels of one absorber; lay is four layers of two absorbers.
    hesk::Array<double, 2> a1(2, 1), a_out(8, 1), a_narrow(8, 1), lay(4, 2);
    a1(1, 1) = 10.0;
    // Two sublevels of one absorber for the integrate rows: sub2 holds 1000 at both, and sub_neg
    // gets -1 at its second to hit the negative-absorber check.
    hesk::Array<double, 2> sub2(2, 1), sub_neg(2, 1);
    sub2(1, 1) = 1000.0;
    sub2(2, 1) = 1000.0;
    sub_neg(2, 1) = -1.0;
    // Two absorber columns in, so the one-column a_narrow output is too narrow for it.
    hesk::Array<double, 2> wide_in(2, 2);
    // Three levels of two absorbers, used where H2O_J_Index 2 must be valid and where a profile
    // needs a second layer.
    hesk::Array<double, 2> three(3, 2);
    // o1 and o2 fit the single layer of a two-level profile; o1 is too small for the two layers of
    // a three-level one; o8 and o8b hold eight sublevels.
    std::vector<double> o1(1), o2(1), o8(8), o8b(8);
    // Moist-air molecular weight when the water partial pressure is three times the total pressure
    // (2700 of 900, 3000 of 1000), in E format with six decimals.
    const std::string mw_neg = "-3.883760E+00";  // 28.9648 - 10.94952 * 3

    // A routine call, the result it must return and the exact lines it must print; rows carry no
    // label and are named by position.
    struct Case {
        std::function<double()> call;
        double result;
        std::vector<std::string> lines;
    };
    // Builds one failure line: a leading space, the routine name, "(FAILURE) : " and the text.
    auto F = [](std::string name, std::string text) { return " " + name + "(FAILURE) : " + text; };
    // Status the status-returning routines give on failure, compared as a double alongside the -1
    // results.
    const double FAIL = 3.0;
    // Within each routine the rows follow the order of its checks, each input passing the earlier
    // ones. For instance nd_to_ppmv at 1 hPa and 300 K has a total of 100 / (k * 300), about
    // 2.4e22 per cubic metre, so 1e23 exceeds it; effective_layer_tp with 1000 hPa at 300 K and
    // 500 hPa at 150 K has equal P / T, hence equal densities; integrate_sublevels with equal
    // heights makes PPMV_to_KMOL fail on a zero thickness before the caller reports.
    const Case cases[] = {
        // atmospheric properties
        {[] { return ap::tv(tiny, 1.0); }, -1, {F("Virtual_Temperature", "Input temperature/water vapor mixing ratio < or = 0.0.")}},
        {[] { return ap::tv(300.0, -1e-300); }, -1, {F("Virtual_Temperature", "Input temperature/water vapor mixing ratio < or = 0.0.")}},
        {[] { return ap::density(1000.0, 300.0, tiny); }, -1, {F("Density", "Input Pressures/Temperature/MW < or = 0.0 found.")}},
        {[&] { return ap::density(nan, 300.0, 28.0); }, -1, {F("Density", "Input Pressures/Temperature/MW < or = 0.0 found.")}},
        {[] { return ap::mw_air(tiny, 0.0); }, -1, {F("MW_Air", "Input pressures < or = 0.0.")}},
        {[] { return ap::mw_air(1000.0, -1.0); }, -1, {F("MW_Air", "Input pressures < or = 0.0.")}},
        {[] { return ap::smr(1000.0, tiny); }, -1, {F("Saturation_Mixing_Ratio", "Input argument values < or = 0.0 found.")}},
        {[] { return ap::theta(tiny, 1000.0); }, -1, {F("Potential_Temperature", "Input temperature/pressure < or = 0.0.")}},
        {[] { return ap::theta(280.0, 0.0); }, -1, {F("Potential_Temperature", "Input temperature/pressure < or = 0.0.")}},
        {[] { return ap::tv(V{1.0}, V{})(1); }, -1, {F("Virtual_Temperature", "Inconsistent input Temperature/Water_Vapor_Mixing_Ratio array sizes.")}},
        {[] { return ap::density(V{1.0}, V{}, 28.0)(1); }, -1, {F("Density", "Inconsistent input Pressure/Temperature array sizes.")}},
        {[] { return ap::density(V{1.0}, V{1.0}, V{})(1); }, -1, {F("DENSITY", "Inconsistent input array sizes.")}},
        {[] { return ap::mw_air(V{1.0}, V{})(1); }, -1, {F("MW_Air", "Inconsistent input array sizes.")}},
        {[] { return ap::smr(V{1.0}, V{})(1); }, -1, {F("Saturation_Mixing_Ratio", "Inconsistent input Pressure/Temperature array sizes.")}},
        {[] { return ap::theta(V{1.0}, V{})(1); }, -1, {F("Potential_Temperature", "Inconsistent input Temperature/Pressure array sizes.")}},
        // unit conversions, scalar checks in their order
        {[] { return uc::nd_to_pp(-1.0, 300.0); }, -1, {F("ND_to_PP", "Input number density < 0.0, or Temperature < or = 0.0")}},
        {[] { return uc::pp_to_nd(1.0, tiny); }, -1, {F("PP_to_ND", "Input partial Pressure < 0, or Temperature = 0.")}},
        {[] { return uc::kmol_to_ppmv(1000.0, 300.0, tiny, 1e-6); }, -1, {F("KMOL_to_PPMV", "Input values  < or = 0.0 found.")}},
        {[] { return uc::kmol_to_ppmv(1000.0, 300.0, 100.0, 1e-6, -1.0); }, -1, {F("KMOL_to_PPMV", "Input water vapor ppmv < 0.0")}},
        {[] { return uc::kmol_to_ppmv(1000.0, 300.0, 100.0, 1.0); }, -1, {F("KMOL_to_PPMV", "Input column density >= total column density.")}},
        {[] { return uc::kmol_to_ppmv(1000.0, 300.0, 100.0, 1.0, 10.0); }, -1, {F("KMOL_to_PPMV", "Input column density >= total column density.")}},
        {[] { return uc::ppmv_to_kmol(1000.0, 300.0, 0.0, 1.0); }, -1, {F("PPMV_to_KMOL", "Input values < or = 0.0 found.")}},
        {[] { return uc::ppmv_to_kmol(1000.0, 300.0, 10.0, -1.0); }, -1, {F("PPMV_to_KMOL", "Input values < or = 0.0 found.")}},
        {[] { return uc::ppmv_to_kmol(1000.0, 300.0, 10.0, 1.0, -1.0); }, -1, {F("PPMV_to_KMOL", "Input water vapor column density < 0.0")}},
        {[] { return uc::ppmv_to_kmol(1000.0, 300.0, 10.0, 1.0, 1.0); }, -1, {F("PPMV_to_KMOL", "Input water vapor column density >= total column density.")}},
        {[] { return uc::nd_to_ppmv(-1.0, 300.0, 1.0); }, -1, {F("ND_to_PPMV", "Input pressure, number density < 0.0, or Temperature < or = 0.0")}},
        {[] { return uc::nd_to_ppmv(1000.0, 300.0, 1.0, -1.0); }, -1, {F("ND_to_PPMV", "Input water vapor volume mixing ratio < 0.0.")}},
        {[] { return uc::nd_to_ppmv(0.0, 300.0, 0.0, 10.0); }, -1, {F("ND_to_PPMV", "Input number density >= total number density.")}},
        {[] { return uc::nd_to_ppmv(1.0, 300.0, 1e23); }, -1, {F("ND_to_PPMV", "Input number density >= total number density.")}},
        {[] { return uc::ppmv_to_nd(1000.0, 300.0, -1.0); }, -1, {F("PPMV_to_ND", "Input pressure,ppmv < 0.0, or temperature < or = 0.0")}},
        {[] { return uc::ppmv_to_nd(1000.0, 300.0, 1.0, -1.0); }, -1, {F("PPMV_to_ND", "Input water vapor number density < 0.0")}},
        {[] { return uc::ppmv_to_nd(1.0, 300.0, 1.0, 1e23); }, -1, {F("PPMV_to_ND", "Input water vapor number density >= total number density.")}},
        {[] { return uc::md_to_pp(1.0, 0.0); }, -1, {F("MD_to_PP", "Input mass density < 0, or temperature = 0.")}},
        {[] { return uc::md_to_pp(1.0, 300.0, 0); }, -1, {F("MD_to_PP", "Unrecognised Molecule_ID.")}},
        {[] { return uc::pp_to_md(-1.0, 300.0); }, -1, {F("PP_to_MD", "Input partial pressure < 0, or temperature = 0.")}},
        {[] { return uc::pp_to_md(1.0, 300.0, 33); }, -1, {F("PP_to_MD", "Unrecognised Molecule_ID.")}},
        {[] { return uc::pp_to_mr(tiny, 0.0); }, -1, {F("PP_to_MR", "Input Pressure/Partial_Pressure < or = 0.0.")}},
        {[] { return uc::pp_to_mr(1000.0, 1.0, 33); }, -1, {F("PP_to_MR", "Unrecognised Molecule_ID.")}},
        {[] { return uc::pp_to_mr(1000.0, 1.0, 3); }, -1, {F("PP_to_MR", "Must specify Water_Vapor mixing ratio for non-H2O Partial_Pressure input.")}},
        {[] { return uc::pp_to_mr(1000.0, 1.0, 3, -1.0); }, -1, {F("PP_to_MR", "Input Water_Vapor mixing ratio < 0.0.")}},
        {[] { return uc::pp_to_mr(1000.0, 1000.0); }, -1, {F("PP_to_MR", "Input Partial_Pressure >= Pressure.")}},
        {[] { return uc::pp_to_mr(1000.0, 1200.0, 3, 5.0); }, -1, {F("PP_to_MR", "Input Partial_Pressure >= Pressure.")}},
        {[] { return uc::mr_to_pp(1000.0, -1.0); }, -1, {F("MR_to_PP", "Input Pressure/Mixing_Ratio < or = 0.0.")}},
        {[] { return uc::mr_to_pp(1000.0, 1.0, 0); }, -1, {F("MR_to_PP", "Unrecognised Molecule_ID.")}},
        {[] { return uc::mr_to_pp(1000.0, 1.0, 2); }, -1, {F("MR_to_PP", "Must specify Water_Vapor partial pressure for non-H2O Mixing_Ratio input.")}},
        {[] { return uc::mr_to_pp(1000.0, 1.0, 2, -1.0); }, -1, {F("MR_to_PP", "Input Water_Vapor partial pressure < 0.0.")}},
        {[] { return uc::mr_to_pp(1000.0, 1.0, 2, 1000.0); }, -1, {F("MR_to_PP", "Input Water_Vapor partial pressure >= Pressure.")}},
        {[] { return uc::pp_to_ppmv(1000.0, -1.0); }, -1, {F("PP_to_PPMV", "Input pressures < or = 0.0.")}},
        {[] { return uc::pp_to_ppmv(1000.0, 1.0, -1.0); }, -1, {F("PP_to_PPMV", "Input Water_Vapor ppmv < 0.0.")}},
        {[] { return uc::pp_to_ppmv(1000.0, 1000.0); }, -1, {F("PP_to_PPMV", "Input Partial_Pressure >= Pressure.")}},
        {[] { return uc::ppmv_to_pp(tiny, 1.0); }, -1, {F("PPMV_to_PP", "Input Pressure = 0.0 or ppmv < or = 0.0.")}},
        {[] { return uc::ppmv_to_pp(1000.0, 1.0, -1.0); }, -1, {F("PPMV_to_PP", "Input Water_Vapor partial pressure < 0.0.")}},
        {[] { return uc::ppmv_to_pp(1000.0, 1.0, 1500.0); }, -1, {F("PPMV_to_PP", "Input Water_Vapor partial pressure >= Pressure.")}},
        {[] { return uc::ppmv_to_mr(-1.0); }, -1, {F("PPMV_to_MR", "Input ppmv < 0.0.")}},
        {[] { return uc::ppmv_to_mr(1.0, 0); }, -1, {F("PPMV_to_MR", "Unrecognised Molecule_ID.")}},
        {[] { return uc::mr_to_ppmv(-1.0); }, -1, {F("MR_to_PPMV", "Input mixing ratio < 0.")}},
        {[] { return uc::mr_to_ppmv(1.0, 33); }, -1, {F("MR_to_PPMV", "Unrecognised Molecule_ID.")}},
        {[] { return uc::mr_to_sa(-1.0); }, -1, {F("MR_to_SA", "Input mixing ratio < 0.0.")}},
        {[] { return uc::mr_to_sa(1.0, -1.0); }, -1, {F("MR_to_SA", "Input Water_Vapor specific humidity < 0.0.")}},
        {[] { return uc::mr_to_sa(1.0, 1000.0); }, -1, {F("MR_to_SA", "Input Water_Vapor specific humidity >= 1000 g/kg.")}},
        {[] { return uc::sa_to_mr(-1.0); }, -1, {F("SA_to_MR", "Input specific amount < 0.0.")}},
        {[] { return uc::sa_to_mr(1.0, -1.0); }, -1, {F("SA_to_MR", "Input Water_Vapor mixing ratio < 0.0.")}},
        {[] { return uc::sa_to_mr(1000.0); }, -1, {F("SA_to_MR", "Input specific amount >= 1000 g/kg.")}},
        {[] { return uc::mr_to_rh(1000.0, tiny, 1.0); }, -1, {F("MR_to_RH", "Input argument values < or = 0.0 found.")}},
        {[] { return uc::mr_to_rh(1000.0, 100.0, 1.0); }, -1, {F("MR_to_RH", "Error calculating saturation mixing ratio.")}},
        {[] { return uc::rh_to_mr(1000.0, 300.0, -1.0); }, -1, {F("RH_to_MR", "Input argument values < or = 0.0 found.")}},
        {[] { return uc::rh_to_mr(1000.0, 300.0, 100.0000001); }, -1, {F("RH_to_MR", "Input Relative_Humidity > 100%")}},
        {[] { return uc::rh_to_mr(1000.0, 100.0, 50.0); }, -1, {F("RH_to_MR", "Error calculating saturation mixing ratio.")}},
        // unit conversions, profile length checks
        {[] { return uc::nd_to_pp(V{1.0}, V{})(1); }, -1, {F("ND_to_PP", "Inconsistent input Number_Density/Temperature array sizes.")}},
        {[] { return uc::pp_to_nd(V{1.0}, V{})(1); }, -1, {F("PP_to_ND", "Inconsistent input Pressure/Temperature array sizes.")}},
        {[] { return uc::kmol_to_ppmv(V{1.0}, V{1.0}, V{1.0}, V{})(1); }, -1, {F("KMOL_to_PPMV", "Inconsistent input array sizes.")}},
        {[] { return uc::kmol_to_ppmv(V{1.0}, V{1.0}, V{1.0}, V{1.0}, V{})(1); }, -1, {F("KMOL_to_PPMV", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::ppmv_to_kmol(V{1.0}, V{}, V{1.0}, V{1.0})(1); }, -1, {F("PPMV_to_KMOL", "Inconsistent input array sizes.")}},
        {[] { return uc::ppmv_to_kmol(V{1.0}, V{1.0}, V{1.0}, V{1.0}, V{})(1); }, -1, {F("PPMV_to_KMOL", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::nd_to_ppmv(V{1.0}, V{1.0}, V{})(1); }, -1, {F("ND_to_PPMV", "Inconsistent input Pressure/Number_Density/Temperature array sizes.")}},
        {[] { return uc::nd_to_ppmv(V{1.0}, V{1.0}, V{1.0}, V{})(1); }, -1, {F("ND_to_PPMV", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::ppmv_to_nd(V{1.0}, V{}, V{1.0})(1); }, -1, {F("PPMV_to_ND", "Inconsistent input array sizes.")}},
        {[] { return uc::ppmv_to_nd(V{1.0}, V{1.0}, V{1.0}, V{})(1); }, -1, {F("PPMV_to_ND", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::md_to_pp(V{1.0}, V{})(1); }, -1, {F("MD_to_PP", "Inconsistent input Mass Density/Temperature array sizes.")}},
        {[] { return uc::pp_to_md(V{1.0}, V{})(1); }, -1, {F("PP_to_MD", "Inconsistent input Pressure/Temperature array sizes.")}},
        {[] { return uc::pp_to_mr(V{1.0}, V{})(1); }, -1, {F("PP_to_MR", "Inconsistent input Pressure/Partial_Pressure array sizes.")}},
        {[] { return uc::pp_to_mr(V{1.0}, V{0.1}, 3, V{})(1); }, -1, {F("PP_to_MR", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::mr_to_pp(V{1.0}, V{})(1); }, -1, {F("MR_to_PP", "Inconsistent input Pressure/Mixing_Ratio array sizes.")}},
        {[] { return uc::mr_to_pp(V{1.0}, V{0.1}, 3, V{})(1); }, -1, {F("MR_to_PP", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::ppmv_to_pp(V{1.0}, V{})(1); }, -1, {F("PPMV_to_PP", "Inconsistent input Pressure/ppmv array sizes.")}},
        {[] { return uc::ppmv_to_pp(V{1.0}, V{1.0}, V{})(1); }, -1, {F("PPMV_to_PP", "Inconsistent input Pressure/Water_Vapor array sizes.")}},
        {[] { return uc::mr_to_sa(V{1.0}, V{})(1); }, -1, {F("MR_to_SA", "Inconsistent input Mixing_Ratio/Water_Vapor array sizes.")}},
        {[] { return uc::mr_to_rh(V{1.0}, V{1.0}, V{})(1); }, -1, {F("MR_to_RH", "Inconsistent input array sizes.")}},
        {[] { return uc::rh_to_mr(V{1.0}, V{}, V{1.0})(1); }, -1, {F("RH_to_MR", "Inconsistent input array sizes.")}},
        // gravity and heights
        {[] { return geo::gravity(-6.4e6); }, -1, {F("Gravity", "Invalid Height (<Re) input argument")}},
        {[&] { return geo::geopotential_height(V{1000.0, 900.0}, V{290.0}, V{0.0, 0.0}, h); }, FAIL, {F("Geopotential_Height", "Inconsistent input array sizes.")}},
        {[&] { return geo::geopotential_height(V{1000.0, 900.0}, V{290.0, 285.0}, V{0.0, 0.0}, std::span<double>(h).first(1)); }, FAIL, {F("Geopotential_Height", "Output HEIGHT array too small to hold result.")}},
        {[&] { return geo::geopotential_height(V{1000.0, tiny}, V{290.0, 285.0}, V{0.0, 0.0}, h); }, FAIL, {F("Geopotential_Height", "Input Pressures < or = 0 found.")}},
        {[&] { return geo::geopotential_height(V{1000.0, 900.0}, V{290.0, 0.0}, V{0.0, 0.0}, h); }, FAIL, {F("Geopotential_Height", "Input Temperatures < or = 0 found.")}},
        {[&] { return geo::geopotential_height(V{1000.0, 900.0}, V{290.0, 285.0}, V{0.0, -1.0}, h); }, FAIL, {F("Geopotential_Height", "Input water vapor partial pressures < 0 found.")}},
        {[&] { return geo::geopotential_height(V{1000.0, 900.0}, V{290.0, 285.0}, V{0.0, 2700.0}, h); }, FAIL, {F("Geopotential_Height", "Error calculating MWair at level    2. Value = " + mw_neg)}},
        // level-to-layer conversion
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0}, V{1.0, 1.0}, V{0.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Inconsistent input array sizes.")}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0, 2.0}, V{3.0, 2.0, 1.0}, V{1.0, 1.0, 1.0}, V{0.0, 0.0, 0.0}, o1, o8); }, FAIL, {F("Effective_Layer_TP", "Output arrays to small to hold result.")}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 0.0}, V{1.0, 1.0}, V{0.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Input Pressures < or = 0 found.")}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 900.0}, V{tiny, 1.0}, V{0.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Input Temperatures < or = 0 found.")}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 900.0}, V{1.0, 1.0}, V{0.0, -1.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Input water vapor partial pressures < 0 found.")}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 900.0}, V{290.0, 285.0}, V{3000.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Error calculating MWair at Level 1. Value = " + mw_neg)}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 1000.0}, V{290.0, 285.0}, V{0.0, 3000.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Error calculating MWair at Level    2. Value = " + mw_neg)}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 1000.0}, V{290.0, 285.0}, V{0.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Layer    1 has equal heights, pressures or densities at its levels.")}},
        {[&] { return llc::effective_layer_tp(V{5.0, 5.0}, V{1000.0, 900.0}, V{290.0, 285.0}, V{0.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Layer    1 has equal heights, pressures or densities at its levels.")}},
        {[&] { return llc::effective_layer_tp(V{0.0, 1.0}, V{1000.0, 500.0}, V{300.0, 150.0}, V{0.0, 0.0}, o1, o2); }, FAIL, {F("Effective_Layer_TP", "Layer    1 has equal heights, pressures or densities at its levels.")}},
        {[&] { return llc::create_sublevels(V{1000.0, 900.0}, V{290.0}, a1, 2, o8, o8b, a_out); }, FAIL, {F("Create_Sublevels", "Inconsistent input array sizes.")}},
        {[&] { return llc::create_sublevels(V{1000.0, 900.0}, V{290.0, 285.0}, a1, 0, o8, o8b, a_out); }, FAIL, {F("Create_Sublevels", "Input N_PER_LAYER must be > 0.")}},
        {[&] { return llc::create_sublevels(V{1000.0, 900.0}, V{290.0, 285.0}, a1, 8, o8, o8b, a_out); }, FAIL, {F("Create_Sublevels", "Output arrays not large enough to hold result.")}},
        {[&] { return llc::create_sublevels(V{1000.0, 900.0}, V{290.0, 285.0}, wide_in, 2, o8, o8b, a_narrow); }, FAIL, {F("Create_Sublevels", "Output Sublevel_Absorber array does not have enough absorber dimension elements.")}},
        {[&] { return llc::create_sublevels(V{1000.0, tiny}, V{290.0, 285.0}, a1, 2, o8, o8b, a_out); }, FAIL, {F("Create_Sublevels", "Input Pressures < or = 0.0 found.")}},
        {[&] { return llc::integrate_sublevels(V{0.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub2, 1, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Inconsistent input array sizes.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, -1.0}, V{290.0, 285.0}, sub2, 1, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Input Pressures < or = 0.0 found.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 900.0}, V{290.0, nan}, sub2, 1, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Input Temperatures < or = 0.0 found.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub_neg, 1, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Input absorber amounts < 0.0 found.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub2, 0, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Input N_PER_LAYER must be > 0.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub2, 1, 0, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Input H2O_J_Index value is invalid.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub2, 1, 2, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Input H2O_J_Index value is invalid.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub2, 1, 1, std::span<double>(o8).first(0), o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Output arrays not large enough to hold result.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0, 20.0}, V{1000.0, 900.0, 800.0}, V{290.0, 285.0, 280.0}, three, 1, 2, o8, o8b, a_narrow); }, FAIL, {F("Integrate_Sublevels", "Output Layer_Absorber array does not have enough absorber dimension elements.")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0}, V{1000.0, 1000.0}, V{290.0, 285.0}, sub2, 1, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Equal pressures at Sublevels    1 and    2.")}},
        {[&] { return llc::integrate_sublevels(V{3.0, 3.0}, V{1000.0, 900.0}, V{290.0, 285.0}, sub2, 1, 1, o8, o8b, lay); }, FAIL, {F("PPMV_to_KMOL", "Input values < or = 0.0 found."), F("Integrate_Sublevels", "Error calculating water vapor column density at Sublevel    1")}},
        {[&] { return llc::integrate_sublevels(V{0.0, 9.0, 20.0}, V{1000.0, 900.0, 1000.0}, V{290.0, 285.0, 280.0}, three, 2, 1, o8, o8b, lay); }, FAIL, {F("Integrate_Sublevels", "Equal pressures at the bounding sublevels of Layer    1.")}},
    };
    // Counts rows from 1 so a failing expectation names the row.
    int row = 0;
    for (const auto& c : cases) {
        ++row;
        srt_test::StdoutCapture out;
        // Exact comparison: both -1 and the status value are exactly representable.
        EXPECT_EQ(c.call(), c.result) << "row " << row;
        // Lines must match in order, so an inner routine's line, such as PPMV_to_KMOL's, must come
        // before the caller's own.
        EXPECT_EQ(out.lines(), c.lines) << "row " << row;
    }
}

// The message log: lines go to the named file, "/dev/null" swallows them.
TEST(ProfileUtilities, MessageLog)
{
    // Temporary directory for the log file the conversion appends to.
    srt_test::TempDir dir;
    const std::string log = dir.file("profile.log");
    srt_test::StdoutCapture out;
    // The fourth argument names a message log: the failure line goes to that file instead of
    // stdout, and the result is still -1.
    EXPECT_EQ(uc::pp_to_ppmv(1000.0, 1000.0, std::nullopt, log), -1.0);
    // /dev/null takes the line and discards it, so it reaches neither stdout nor the log above.
    EXPECT_EQ(uc::pp_to_ppmv(1000.0, 1000.0, std::nullopt, "/dev/null"), -1.0);
    // Neither call may print to stdout when a log is named.
    EXPECT_EQ(out.text(), "");
    // The file holds exactly one line, from the first call, in the same format as on stdout.
    EXPECT_EQ(srt_test::file_lines(log),
              std::vector<std::string>{" PP_to_PPMV(FAILURE) : Input Partial_Pressure >= Pressure."});
}

}  // namespace HESK_TEST_FILE
