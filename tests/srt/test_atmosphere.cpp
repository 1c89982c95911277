/*
 * Tests the atmosphere record from creation and destruction through copying with added top layers,
 * absorber lookup, ordered validity messages, element-wise addition, zeroing, layer-count resets,
 * comparison and the printed inspection layout. A shared helper builds a valid profile whose
 * values follow simple formulas of the layer and cloud index, so the tests can predict sums,
 * shifted copies and printed rows exactly. Diagnostics go to standard output, and StdoutCapture
 * collects them, so the tests compare the exact lines each call prints, in order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

using srt_test::StdoutCapture;
using namespace SRT_Atmosphere_Define;
namespace cloud = SRT_Cloud_Define;
namespace aerosol = SRT_Aerosol_Define;

namespace {

// A valid profile of n layers: H2O (g/kg) and O3 (ppmv), pressures rising downwards,
// and the given numbers of clouds (type 1) and aerosols (type 1) with positive values.
SRT_Atmosphere profile(int n, int n_clouds = 0, int n_aerosols = 0)
{
    // Absorber slot 1 is H2O as a mass mixing ratio and slot 2 is O3 as a volume mixing ratio; the
    // validity checks require both of these gases.
    SRT_Atmosphere a;
    srt_atmosphere_create(a, n, 2, n_clouds, n_aerosols);
    a.Absorber_ID(1) = H2O_ID;
    a.Absorber_ID(2) = O3_ID;
    a.Absorber_Units(1) = MASS_MIXING_RATIO_UNITS;
    a.Absorber_Units(2) = VOLUME_MIXING_RATIO_UNITS;
    // There are n+1 levels, indexed from 0, so level k holds 100(k+1). For n = 3 the levels are
    // 100, 200, 300 and 400, and each layer pressure 100k+50 lies between its bounding levels k-1
    // and k.
    for (int k = 0; k <= n; ++k) a.Level_Pressure(k) = 100.0 * (k + 1);
    for (int k = 1; k <= n; ++k) {
        a.Pressure(k) = 100.0 * k + 50.0;
        // All values are positive so the profile passes validation. The addition test relies on
        // these formulas: layer 2's temperature of 202 doubles to 404.
        a.Temperature(k) = 200.0 + k;
        a.Absorber(k, 1) = 1.0 + k;
        a.Absorber(k, 2) = 0.1 * k;
    }
    for (int i = 1; i <= n_clouds; ++i) {
        a.Cloud(i).Type = cloud::WATER_CLOUD;
        for (int k = 1; k <= n; ++k) {
            // The radius depends on both the cloud index and the layer (cloud 1, layer 2 gives
            // 12), so a shifted or summed copy can be traced back to its source layer.
            a.Cloud(i).Effective_Radius(k) = 10.0 * i + k;
            a.Cloud(i).Water_Content(k) = 0.5 * k;
        }
    }
    for (int i = 1; i <= n_aerosols; ++i) {
        a.Aerosol(i).Type = aerosol::DUST_AEROSOL;
        for (int k = 1; k <= n; ++k) a.Aerosol(i).Concentration(k) = 2.0 * k;
    }
    return a;
}

// Builds the exact line the atmosphere's own validity check prints; cloud and aerosol messages
// carry their own prefixes and are spelled out in full where they are expected.
std::string info(const std::string& message) { return " SRT_Atmosphere_IsValid(INFORMATION) : " + message; }

// Checks the state a record has after a failed creation or after destruction: not associated,
// climatology back to the US standard value, all counts zero, and no arrays allocated. The counts
// are summed, so any single nonzero count fails the check.
void expect_default(const SRT_Atmosphere& a, const char* what)
{
    EXPECT_FALSE(srt_atmosphere_associated(a)) << what;
    EXPECT_EQ(a.Climatology, US_STANDARD_ATMOSPHERE) << what;
    EXPECT_EQ(a.Max_Layers + a.n_Layers + a.n_Absorbers + a.Max_Clouds + a.n_Clouds + a.Max_Aerosols + a.n_Aerosols +
                  a.n_Added_Layers,
              0)
        << what;
    EXPECT_FALSE(a.Level_Pressure.allocated()) << what;
    EXPECT_FALSE(a.Cloud.allocated()) << what;
}

}  // namespace

TEST(SrtAtmosphere, CreateAndDestroyDefaults)
{
    struct Case {
        int k, j, nc, na;
    };
    // Each case has exactly one invalid size: zero layers, zero absorbers, or a negative cloud or
    // aerosol count. Starting each case from a populated record shows that the failed create also
    // drops the data the record held.
    for (const Case c : {Case{0, 1, 0, 0}, Case{1, 0, 0, 0}, Case{1, 1, -1, 0}, Case{1, 1, 0, -1}}) {
        SRT_Atmosphere a = profile(3, 1, 1);
        srt_atmosphere_create(a, c.k, c.j, c.nc, c.na);
        expect_default(a, "invalid sizes");
    }

    SRT_Atmosphere a = profile(5, 2, 2);  // create on a record holding data releases it first
    a.Climatology = TROPICAL;
    // After creation, each extent equals its in-use count, and the climatology resets even though
    // it had been set to TROPICAL.
    srt_atmosphere_create(a, 3, 2, 1, 2);
    ASSERT_TRUE(srt_atmosphere_associated(a));
    EXPECT_EQ(a.Climatology, US_STANDARD_ATMOSPHERE);
    EXPECT_EQ(a.Max_Layers, 3);
    EXPECT_EQ(a.n_Layers, 3);
    EXPECT_EQ(a.n_Absorbers, 2);
    EXPECT_EQ(a.Max_Clouds, 1);
    EXPECT_EQ(a.n_Clouds, 1);
    EXPECT_EQ(a.Max_Aerosols, 2);
    EXPECT_EQ(a.n_Aerosols, 2);
    // Level arrays run from 0 to n_Layers while layer arrays start at 1, so for three layers
    // Level_Pressure spans 0..3.
    EXPECT_EQ(a.Level_Pressure.lbound(1), 0);
    EXPECT_EQ(a.Level_Pressure.ubound(1), 3);
    EXPECT_EQ(a.Pressure.lbound(1), 1);
    EXPECT_EQ(a.Absorber.size(1), 3);
    EXPECT_EQ(a.Absorber.size(2), 2);
    // Newly created arrays read zero until they are set, absorber ids as well as pressures.
    EXPECT_EQ(a.Absorber_ID(2), 0);
    EXPECT_EQ(a.Level_Pressure(0), 0.0);
    // Each cloud and aerosol in the lists is created with the atmosphere's layer extent.
    EXPECT_TRUE(cloud::srt_cloud_associated(a.Cloud(1)));
    EXPECT_EQ(a.Cloud(1).Max_Layers, 3);
    EXPECT_EQ(a.Aerosol(2).n_Layers, 3);

    // Re-creating with no clouds or aerosols leaves both lists unallocated.
    srt_atmosphere_create(a, 2, 1, 0, 0);
    EXPECT_FALSE(a.Cloud.allocated());
    EXPECT_FALSE(a.Aerosol.allocated());

    srt_atmosphere_destroy(a);
    expect_default(a, "destroyed");
}

TEST(SrtAtmosphere, AddLayerCopyMovesTheProfileDown)
{
    SRT_Atmosphere in = profile(3, 1, 1);
    in.n_Added_Layers = 1;
    in.Climatology = SUBARCTIC_WINTER;
    // Adding 2 layers to a 3-layer record gives n_Layers = 5, and n_Added_Layers accumulates 1 + 2
    // = 3. The climatology, ids and units carry over unchanged.
    const SRT_Atmosphere out = srt_atmosphere_addlayercopy(in, 2);
    ASSERT_TRUE(srt_atmosphere_associated(out));
    EXPECT_EQ(out.n_Layers, 5);
    EXPECT_EQ(out.n_Added_Layers, 3);
    EXPECT_EQ(out.Climatology, SUBARCTIC_WINTER);
    EXPECT_EQ(out.Absorber_ID(2), O3_ID);
    EXPECT_EQ(out.Absorber_Units(1), MASS_MIXING_RATIO_UNITS);
    // The new layers sit at the top: the first two levels and layers are zero, input level k lands
    // at level k+2, and input layer k lands at layer k+2.
    EXPECT_EQ(out.Level_Pressure(0), 0.0);
    EXPECT_EQ(out.Level_Pressure(1), 0.0);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(out.Level_Pressure(k + 2), in.Level_Pressure(k));
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(out.Pressure(k), 0.0);
        EXPECT_EQ(out.Temperature(k), 0.0);
        EXPECT_EQ(out.Absorber(k, 1), 0.0);
    }
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(out.Pressure(k + 2), in.Pressure(k));
        EXPECT_EQ(out.Temperature(k + 2), in.Temperature(k));
        EXPECT_EQ(out.Absorber(k + 2, 2), in.Absorber(k, 2));
        EXPECT_EQ(out.Cloud(1).Effective_Radius(k + 2), in.Cloud(1).Effective_Radius(k));
        EXPECT_EQ(out.Aerosol(1).Concentration(k + 2), in.Aerosol(1).Concentration(k));
    }
    // The cloud's own added count is the 2 from this call, while the atmosphere's count has
    // accumulated to 3.
    EXPECT_EQ(out.Cloud(1).n_Layers, 5);
    EXPECT_EQ(out.Cloud(1).n_Added_Layers, 2);
    EXPECT_EQ(out.Cloud(1).Type, cloud::WATER_CLOUD);
    EXPECT_EQ(out.Aerosol(1).Effective_Radius(1), 0.0);

    // A count of 0 or below copies the in-use part, extents equal to the counts.
    SRT_Atmosphere shrunk = profile(4, 2, 0);
    // With only 1 of 2 allocated clouds in use, the copy's cloud extent shrinks to 1. The
    // added-layer count stays at 2 because none are added.
    shrunk.n_Clouds = 1;
    shrunk.n_Added_Layers = 2;
    for (int n : {0, -3}) {
        const SRT_Atmosphere copy = srt_atmosphere_addlayercopy(shrunk, n);
        ASSERT_TRUE(srt_atmosphere_associated(copy));
        EXPECT_EQ(copy.Max_Layers, 4);
        EXPECT_EQ(copy.n_Added_Layers, 2);
        EXPECT_EQ(copy.Max_Clouds, 1);
        EXPECT_EQ(copy.Level_Pressure(4), shrunk.Level_Pressure(4));
        EXPECT_EQ(copy.Absorber(4, 1), shrunk.Absorber(4, 1));
    }
}

TEST(SrtAtmosphere, AbsorberLookUp)
{
    SRT_Atmosphere a = profile(2);
    EXPECT_EQ(srt_get_absorberidx(a, O3_ID), 2);
    EXPECT_EQ(srt_get_absorberidx(a, H2O_ID), 1);
    // Lookup returns the 1-based slot of an absorber id, or -1 when the id is absent.
    EXPECT_EQ(srt_get_absorberidx(a, CO2_ID), -1);
    srt_atmosphere_create(a, 2, 3, 0, 0);
    a.Absorber_ID(1) = H2O_ID;
    a.Absorber_ID(2) = O3_ID;
    a.Absorber_ID(3) = H2O_ID;
    EXPECT_EQ(srt_get_absorberidx(a, H2O_ID), -1);  // twice
    // A default record, which has no absorbers, also yields -1.
    EXPECT_EQ(srt_get_absorberidx(SRT_Atmosphere{}, H2O_ID), -1);
}

TEST(SrtAtmosphere, ValidityMessagesInOrder)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        SRT_Atmosphere atm;
        bool valid;
        std::vector<std::string> messages;
    };
    std::vector<Case> cases;
    // Each case pairs a record with its expected result and the exact captured lines; an empty
    // list means a valid record prints nothing.
    cases.push_back({"valid", profile(3, 2, 2), true, {}});
    // 200 layers is the maximum and is still valid; the 201-layer case below fails.
    cases.push_back({"200 layers", profile(200), true, {}});
    cases.push_back({"not allocated", SRT_Atmosphere{}, false, {info("Atmosphere structure not allocated")}});
    {
        SRT_Atmosphere a = profile(3);
        // With zero layers, only the dimension message appears and the negative temperature goes
        // unreported, so the dimension check ends the scan.
        setlayers_scalar(0, a);
        a.Temperature(1) = -1.0;
        cases.push_back({"no layers", a, false, {info("Atmosphere structure dimensions invalid")}});
    }
    {
        SRT_Atmosphere a = profile(201);
        a.Climatology = 0;  // not reached: the limit ends the check
        cases.push_back({"201 layers", a, false,
                         {info("No. of atmosphere structure layers [201(added:0)] is larger than maximum allowed [200]")}});
    }
    {
        // There is one fault for each later check, and all are reported in the listed order.
        // Replacing O3's id with 33 produces both an invalid-id message and a missing-O3 message.
        SRT_Atmosphere a = profile(4);
        a.Climatology = 7;
        a.Absorber_ID(2) = 33;
        a.Absorber_Units(1) = 11;
        a.Level_Pressure(0) = -1.0;
        a.Pressure(2) = -1.0;
        a.Temperature(1) = -1.0;
        a.Temperature(3) = -5.0;
        a.Absorber(4, 1) = -1.0;
        cases.push_back({"every later test", a, false,
                         {info("Invalid climatology"), info("Invalid absorber ID"),
                          info("O3 absorber profile must be specified"), info("Invalid absorber units ID"),
                          info("Negative level pressure found"), info("Negative layer pressure found"),
                          info("Negative layer temperature found"), info("Negative level absorber found")}});
    }
    {
        SRT_Atmosphere a = profile(3);
        a.Absorber_ID(1) = CO2_ID;
        cases.push_back({"no water vapour", a, false, {info("H2O absorber profile must be specified")}});
    }
    {
        SRT_Atmosphere a = profile(3);
        // NaN fails the non-negative checks just as a negative value does.
        a.Pressure(2) = nan;
        a.Absorber(1, 2) = nan;
        cases.push_back({"NaN is invalid", a, false,
                         {info("Negative layer pressure found"), info("Negative level absorber found")}});
    }
    {
        SRT_Atmosphere a = profile(3, 2, 1);
        // Both of cloud 1's faults are reported, but cloud 2 and the aerosol are not examined once
        // a cloud has failed.
        a.Cloud(1).Type = 0;
        a.Cloud(1).Water_Content(1) = -1.0;
        a.Cloud(2).Type = 0;
        a.Aerosol(1).Type = 0;
        cases.push_back({"first invalid cloud stops the scan", a, false,
                         {" SRT_Cloud_IsValid(INFORMATION) : Invalid cloud type",
                          " SRT_Cloud_IsValid(INFORMATION) : Negative cloud water content found"}});
    }
    {
        SRT_Atmosphere a = profile(3, 1, 2);
        // Only aerosol 1's type is reported; aerosol 2 is not reached.
        a.Aerosol(1).Type = 9;
        a.Aerosol(2).Type = 0;
        cases.push_back({"first invalid aerosol", a, false, {" SRT_Aerosol_IsValid(INFORMATION) : Invalid Aerosol type"}});
    }
    {
        SRT_Atmosphere a = profile(3, 1, 1);
        a.Temperature(1) = -1.0;
        a.Cloud(1).Type = 0;
        cases.push_back({"profile invalid: clouds not examined", a, false, {info("Negative layer temperature found")}});
    }
    // A new capture is made for each case, so each case's lines are compared on their own.
    for (const auto& c : cases) {
        StdoutCapture cap;
        EXPECT_EQ(srt_atmosphere_isvalid(c.atm), c.valid) << c.what;
        EXPECT_EQ(cap.lines(), c.messages) << c.what;
    }
}

TEST(SrtAtmosphere, AddRefusesAnyMismatch)
{
    const SRT_Atmosphere x = profile(3, 1, 1);
    struct Case {
        const char* what;
        void (*change)(SRT_Atmosphere&);
    };
    // Each change alters one attribute of an otherwise identical profile. Any single mismatch
    // should make the sum an unassociated record with zero layers.
    const Case cases[] = {
        {"added layers", [](SRT_Atmosphere& y) { y.n_Added_Layers = 1; }},
        {"climatology", [](SRT_Atmosphere& y) { y.Climatology = TROPICAL; }},
        {"layers", [](SRT_Atmosphere& y) { setlayers_scalar(2, y); }},
        {"clouds", [](SRT_Atmosphere& y) { y.n_Clouds = 0; }},
        {"aerosols", [](SRT_Atmosphere& y) { y.n_Aerosols = 0; }},
        {"absorber id", [](SRT_Atmosphere& y) { y.Absorber_ID(2) = CO2_ID; }},
        {"absorber units", [](SRT_Atmosphere& y) { y.Absorber_Units(2) = 2; }},
        {"not allocated", [](SRT_Atmosphere& y) { srt_atmosphere_destroy(y); }},
    };
    for (const auto& c : cases) {
        SRT_Atmosphere y = profile(3, 1, 1);
        c.change(y);
        const SRT_Atmosphere sum = srt_atmosphere_add(x, y);
        EXPECT_FALSE(srt_atmosphere_associated(sum)) << c.what;
        EXPECT_EQ(sum.n_Layers, 0) << c.what;
    }
    // Adding two identical profiles doubles every value: level 0 is 2×100, level 3 is 2×400, H2O
    // in layer 3 is 2×4, cloud radius at layer 2 is 2×12 and aerosol layer 3 is 2×6. The ids stay
    // as they are rather than being summed.
    const SRT_Atmosphere sum = srt_atmosphere_add(x, profile(3, 1, 1));
    ASSERT_TRUE(srt_atmosphere_associated(sum));
    EXPECT_EQ(sum.Level_Pressure(0), 200.0);
    EXPECT_EQ(sum.Level_Pressure(3), 800.0);
    EXPECT_EQ(sum.Temperature(2), 404.0);
    EXPECT_EQ(sum.Absorber(3, 1), 8.0);
    EXPECT_EQ(sum.Cloud(1).Effective_Radius(2), 24.0);
    EXPECT_EQ(sum.Aerosol(1).Concentration(3), 12.0);
    EXPECT_EQ(sum.Absorber_ID(2), O3_ID);
}

TEST(SrtAtmosphere, ZeroKeepsIdsUnitsAndCounts)
{
    SRT_Atmosphere a = profile(3, 1, 1);
    a.n_Added_Layers = 2;
    a.Climatology = TROPICAL;
    // Zeroing clears the data values and the added-layer count but keeps the climatology, counts,
    // ids, units and cloud type.
    srt_atmosphere_zero(a);
    EXPECT_EQ(a.n_Added_Layers, 0);
    EXPECT_EQ(a.Climatology, TROPICAL);
    EXPECT_EQ(a.n_Layers, 3);
    EXPECT_EQ(a.Absorber_ID(2), O3_ID);
    EXPECT_EQ(a.Absorber_Units(1), MASS_MIXING_RATIO_UNITS);
    EXPECT_EQ(a.Level_Pressure(0), 0.0);
    EXPECT_EQ(a.Temperature(3), 0.0);
    EXPECT_EQ(a.Absorber(2, 2), 0.0);
    EXPECT_EQ(a.Cloud(1).Effective_Radius(1), 0.0);
    EXPECT_EQ(a.Cloud(1).Type, cloud::WATER_CLOUD);
    EXPECT_EQ(a.Aerosol(1).Concentration(3), 0.0);
}

TEST(SrtAtmosphere, LayerCountResetBothWays)
{
    SRT_Atmosphere a = profile(4, 2, 1);
    a.n_Clouds = 1;
    EXPECT_EQ(setlayers_scalar(3, a), 0);  // below the extent: keep ids, zero values
    EXPECT_EQ(a.n_Layers, 3);
    EXPECT_EQ(a.Max_Layers, 4);
    EXPECT_EQ(a.Absorber_ID(2), O3_ID);
    EXPECT_EQ(a.Temperature(4), 0.0);
    EXPECT_EQ(a.Cloud(2).n_Layers, 3);  // the whole cloud list
    EXPECT_EQ(a.Cloud(1).Type, cloud::WATER_CLOUD);

    EXPECT_EQ(setlayers_scalar(4, a), 0);  // equal to the extent: re-created
    EXPECT_EQ(a.n_Layers, 4);
    // Re-creation resets absorber ids and cloud types to zero and keeps the cloud extent at 2 with
    // 1 in use.
    EXPECT_EQ(a.Absorber_ID(2), 0);
    EXPECT_EQ(a.Max_Clouds, 2);
    EXPECT_EQ(a.n_Clouds, 1);
    EXPECT_EQ(a.Cloud(1).Type, 0);
    EXPECT_EQ(a.Cloud(2).Max_Layers, 4);

    // A record that cannot be re-created reports per element.
    std::vector<SRT_Atmosphere> list(2);
    // Element 1 drops to zero layers in use. Element 2 has no arrays and fails to be re-created,
    // so the scalar failure line comes first, then the rank-1 line naming element 2, and the call
    // returns 3.
    list[0] = profile(3);
    StdoutCapture cap;
    EXPECT_EQ(setlayers_rank1(0, list), 3);
    EXPECT_EQ(list[0].n_Layers, 0);
    const std::vector<std::string> rank1 = {
        " SRT_SetLayers_Atmosphere(scalar)(FAILURE) : Error reallocating atmosphere structure",
        " SRT_SetLayers_Atmosphere(rank-1)(FAILURE) : Error resetting element 2 Atmosphere array n_Layers"};
    EXPECT_EQ(cap.lines(), rank1);

    cap.clear();
    // Only grid element (2,2) is left default; its failure is reported by its index pair, and the
    // other elements end with 2 layers.
    hesk::Array<SRT_Atmosphere, 2> grid(2, 2);
    grid(1, 1) = profile(2);
    grid(2, 1) = profile(2);
    grid(1, 2) = profile(2);
    EXPECT_EQ(setlayers_rank2(2, grid), 3);
    EXPECT_EQ(grid(2, 1).n_Layers, 2);
    const std::vector<std::string> rank2 = {
        " SRT_SetLayers_Atmosphere(scalar)(FAILURE) : Error reallocating atmosphere structure",
        " SRT_SetLayers_Atmosphere(rank-2)(FAILURE) : Error resetting element (2,2) Atmosphere array n_Layers"};
    EXPECT_EQ(cap.lines(), rank2);
}

TEST(SrtAtmosphere, CompareAndEqual)
{
    SRT_Atmosphere x = profile(3, 1, 1);
    SRT_Atmosphere y = profile(3, 1, 1);
    y.n_Added_Layers = 4;  // not compared
    EXPECT_TRUE(srt_atmosphere_compare(x, y));
    EXPECT_TRUE(srt_atmosphere_equal(x, y));

    y.Temperature(2) *= 1.0 + 2e-5;  // 4 figures, not 6
    EXPECT_FALSE(srt_atmosphere_compare(x, y));
    // A tolerance of 4 significant figures accepts the 2e-5 relative change; -4 is accepted the
    // same way.
    EXPECT_TRUE(srt_atmosphere_compare(x, y, 4));
    EXPECT_TRUE(srt_atmosphere_compare(x, y, -4));
    EXPECT_FALSE(srt_atmosphere_equal(x, y));

    y = profile(3, 1, 1);
    // A changed cloud value or a changed absorber units code fails both comparison and equality.
    y.Cloud(1).Water_Content(1) += 1.0;
    EXPECT_FALSE(srt_atmosphere_compare(x, y));
    EXPECT_FALSE(srt_atmosphere_equal(x, y));
    y = profile(3, 1, 1);
    y.Absorber_Units(1) = 2;
    EXPECT_FALSE(srt_atmosphere_compare(x, y));
    EXPECT_FALSE(srt_atmosphere_equal(x, y));

    // Equal reads layers 1..n_Layers, compare the whole allocated extent.
    SRT_Atmosphere p = profile(3);
    SRT_Atmosphere q = profile(3);
    setlayers_scalar(2, p);
    setlayers_scalar(2, q);
    // Layer 3 lies beyond the in-use count but inside the allocated extent, so only the compare
    // sees the change.
    p.Temperature(3) = 250.0;
    EXPECT_TRUE(srt_atmosphere_equal(p, q));
    EXPECT_FALSE(srt_atmosphere_compare(p, q));

    // Counts that agree over arrays of different extent: false, no read past an array.
    SRT_Atmosphere r = profile(2);
    srt_atmosphere_zero(r);
    EXPECT_FALSE(srt_atmosphere_equal(q, r));
    EXPECT_FALSE(srt_atmosphere_compare(q, r));
    // Equality is checked in both argument orders, so neither direction reads past the smaller
    // record's arrays.
    EXPECT_FALSE(srt_atmosphere_equal(r, q));

    // Clouds that are not all allocated do not enter equality.
    SRT_Atmosphere c1 = profile(2, 1, 0);
    SRT_Atmosphere c2 = profile(2, 1, 0);
    cloud::srt_cloud_destroy(c2.Cloud(1));
    EXPECT_TRUE(srt_atmosphere_equal(c1, c2));
    EXPECT_FALSE(srt_atmosphere_compare(c1, c2));
}

TEST(SrtAtmosphere, PrintoutLayout)
{
    SRT_Atmosphere a = profile(6, 1, 0);
    a.Absorber_Units(1) = 99;  // a unit code outside the table prints the invalid name
    StdoutCapture cap;
    srt_atmosphere_inspect(a);
    // Rebuilds the printed number rows: one space, then each value in ES13.6, with five values per
    // line and a shorter last line. Level pressure runs 0..6, so its seven values give a row of
    // five and a row of two.
    auto rows = [](auto value, int first, int last) {
        std::vector<std::string> v;
        std::string row;
        for (int k = first; k <= last; ++k) {
            row += " " + hesk::fmt::ES(value(k), 13, 6);
            if ((k - first + 1) % 5 == 0 || k == last) {
                v.push_back(row);
                row.clear();
            }
        }
        return v;
    };
    std::vector<std::string> expected = {" ATMOSPHERE OBJECT",          "   n_Layers   : 6", "   n_Absorbers: 2",
                                         "   n_Clouds   : 1",           "   n_Aerosols : 0",
                                         "   Climatology    :U.S. Standard Atmosphere", "   Level pressure:"};
    auto append = [&expected](const std::vector<std::string>& v) { expected.insert(expected.end(), v.begin(), v.end()); };
    append(rows([&](int k) { return a.Level_Pressure(k); }, 0, 6));
    expected.push_back("   Layer pressure:");
    append(rows([&](int k) { return a.Pressure(k); }, 1, 6));
    expected.push_back("   Layer temperature:");
    append(rows([&](int k) { return a.Temperature(k); }, 1, 6));
    expected.push_back("   Layer absorber:");
    // A units code outside the table prints the absorber name with "Invalid units" in place of the
    // unit name.
    expected.push_back("     H2O(Invalid units)");
    append(rows([&](int k) { return a.Absorber(k, 1); }, 1, 6));
    expected.push_back("     O3(Volume mixing ratio, ppmv)");
    append(rows([&](int k) { return a.Absorber(k, 2); }, 1, 6));
    expected.push_back("     Cloud n_Layers: 6");
    expected.push_back("     Cloud type    : Water  ");
    expected.push_back("     Cloud Reff    :");
    append(rows([&](int k) { return a.Cloud(1).Effective_Radius(k); }, 1, 6));
    expected.push_back("     Cloud water content:");
    append(rows([&](int k) { return a.Cloud(1).Water_Content(k); }, 1, 6));
    EXPECT_EQ(cap.lines(), expected);
    // Entry 7 of the expected list is the first level-pressure row. Spelling it out pins the
    // format independently of the rows helper: levels 0..4 print as 100 to 500.
    EXPECT_EQ(expected[7], "  1.000000E+02  2.000000E+02  3.000000E+02  4.000000E+02  5.000000E+02");

    cap.clear();
    // A default record with an out-of-range climatology prints only the header, the zero counts
    // and the invalid climatology name, with no array sections.
    SRT_Atmosphere d;
    d.Climatology = 9;
    srt_atmosphere_inspect(d);
    const std::vector<std::string> empty = {" ATMOSPHERE OBJECT", "   n_Layers   : 0", "   n_Absorbers: 0",
                                            "   n_Clouds   : 0",  "   n_Aerosols : 0",
                                            "   Climatology    :Invalid                 "};
    EXPECT_EQ(cap.lines(), empty);
}

}  // namespace HESK_TEST_FILE
