/*
 * Typed tests run one set of checks over the cloud and aerosol layer records, using two traits
 * structs that map each record's functions, arrays and expected printed texts onto one shared
 * interface. LayerRecord::filled builds records whose array values are known from their positions,
 * so each test can work out its expected sums, shifts and printouts. The tests cover allocation
 * defaults, copying with added layers, the guards in addition, the order of validity messages,
 * resetting the layer count, the two comparisons, and the printed layout captured from stdout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/SRT_Aerosol_Define.hpp"
#include "srt/SRT_Cloud_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

using srt_test::StdoutCapture;

namespace {

// What the tests need to know of each record: its operations, arrays, names and texts.
struct CloudTraits {
    using R = SRT_Cloud_Define::SRT_Cloud;
    // Indices 0 to n_arrays-1 are the ones that arr, negative and filled use.
    static constexpr int n_arrays = 3;
    static hesk::Array<double, 1>& arr(R& r, int i)
    {
        // Index 0 gives the radius, index 1 the variance, and any other index falls through to
        // Water_Content.
        return i == 0 ? r.Effective_Radius : i == 1 ? r.Effective_Variance : r.Water_Content;
    }
    static void create(R& r, int n) { SRT_Cloud_Define::srt_cloud_create(r, n); }
    static void destroy(R& r) { SRT_Cloud_Define::srt_cloud_destroy(r); }
    static bool associated(const R& r) { return SRT_Cloud_Define::srt_cloud_associated(r); }
    static void zero(R& r) { SRT_Cloud_Define::srt_cloud_zero(r); }
    static R addlayercopy(const R& r, int n) { return SRT_Cloud_Define::srt_cloud_addlayercopy(r, n); }
    static R add(const R& x, const R& y) { return SRT_Cloud_Define::srt_cloud_add(x, y); }
    static bool isvalid(const R& r) { return SRT_Cloud_Define::srt_cloud_isvalid(r); }
    static bool compare(const R& x, const R& y, std::optional<int> n = std::nullopt)
    {
        return SRT_Cloud_Define::srt_cloud_compare(x, y, n);
    }
    static bool equal(const R& x, const R& y) { return SRT_Cloud_Define::srt_cloud_equal(x, y); }
    static void inspect(const R& r) { SRT_Cloud_Define::srt_cloud_inspect(r); }
    static void setlayers(int n, R& r) { SRT_Cloud_Define::setlayers_scalar(n, r); }
    // The highest Type the validity test expects to pass; max_type + 1 is used to provoke the
    // bad_type message.
    static constexpr int max_type = 6;
    // line() puts this prefix in front of every expected validity message.
    static constexpr const char* routine = " SRT_Cloud_IsValid(INFORMATION) : ";
    static constexpr const char* not_allocated = "Cloud structure not allocated";
    static constexpr const char* dimension = "Cloud structure dimension invalid";
    static constexpr const char* bad_type = "Invalid cloud type";
    // Indexed by array index, so negative[i] is the message for a bad value in arr(r, i).
    static constexpr const char* negative[3] = {"Negative cloud effective radius found",
                                                "Negative cloud effective variance found",
                                                "Negative cloud water content found"};
    // Printed arrays with their labels.
    static constexpr int printed[2] = {0, 2};
    // Entries 0 and 1 label the count and type lines; entries 2 and 3 head the two arrays listed
    // in printed, in that order.
    static constexpr const char* labels[4] = {"Cloud n_Layers:", "Cloud type    :", "Cloud Reff    :",
                                              "Cloud water content:"};
    // Expected after the type label when Type is 2; type0_name is expected for a
    // default-constructed record.
    static constexpr const char* type2_name = "Ice    ";
    static constexpr const char* type0_name = "Invalid";
};

// Mirrors CloudTraits with two arrays, so every index from 1 up selects Concentration.
struct AerosolTraits {
    using R = SRT_Aerosol_Define::SRT_Aerosol;
    static constexpr int n_arrays = 2;
    static hesk::Array<double, 1>& arr(R& r, int i) { return i == 0 ? r.Effective_Radius : r.Concentration; }
    static void create(R& r, int n) { SRT_Aerosol_Define::srt_aerosol_create(r, n); }
    static void destroy(R& r) { SRT_Aerosol_Define::srt_aerosol_destroy(r); }
    static bool associated(const R& r) { return SRT_Aerosol_Define::srt_aerosol_associated(r); }
    static void zero(R& r) { SRT_Aerosol_Define::srt_aerosol_zero(r); }
    static R addlayercopy(const R& r, int n) { return SRT_Aerosol_Define::srt_aerosol_addlayercopy(r, n); }
    static R add(const R& x, const R& y) { return SRT_Aerosol_Define::srt_aerosol_add(x, y); }
    static bool isvalid(const R& r) { return SRT_Aerosol_Define::srt_aerosol_isvalid(r); }
    static bool compare(const R& x, const R& y, std::optional<int> n = std::nullopt)
    {
        return SRT_Aerosol_Define::srt_aerosol_compare(x, y, n);
    }
    static bool equal(const R& x, const R& y) { return SRT_Aerosol_Define::srt_aerosol_equal(x, y); }
    static void inspect(const R& r) { SRT_Aerosol_Define::srt_aerosol_inspect(r); }
    static void setlayers(int n, R& r) { SRT_Aerosol_Define::setlayers_scalar(n, r); }
    static constexpr int max_type = 8;
    static constexpr const char* routine = " SRT_Aerosol_IsValid(INFORMATION) : ";
    static constexpr const char* not_allocated = "Aerosol structure not allocated";
    static constexpr const char* dimension = "Aerosol structure dimension invalid";
    static constexpr const char* bad_type = "Invalid Aerosol type";
    static constexpr const char* negative[2] = {"Negative Aerosol effective radius found",
                                                "Negative Aerosol concentration found"};
    // Both aerosol arrays are printed, against the cloud's radius and water content only.
    static constexpr int printed[2] = {0, 1};
    static constexpr const char* labels[4] = {"Aerosol n_Layers:", "Aerosol type    :", "Aerosol Reff    :",
                                              "Aerosol concentration:"};
    static constexpr const char* type2_name = "Sea salt (SSAM) ";
    static constexpr const char* type0_name = "Invalid         ";
};

template <typename T>
class LayerRecord : public ::testing::Test {
protected:
    // A record of n layers and the given type whose array i holds 10*(i+1) + k at layer k.
    static typename T::R filled(int n, int type)
    {
        typename T::R r;
        T::create(r, n);
        r.Type = type;
        for (int i = 0; i < T::n_arrays; ++i)
            for (int k = 1; k <= n; ++k) T::arr(r, i)(k) = 10.0 * (i + 1) + k;
        return r;
    }
    static std::string line(const std::string& message) { return T::routine + message; }
};

using Kinds = ::testing::Types<CloudTraits, AerosolTraits>;
TYPED_TEST_SUITE(LayerRecord, Kinds);

// A count of zero or below leaves the record unallocated with both counts at 0, while a positive
// count reallocates and resets the fields.
TYPED_TEST(LayerRecord, CreateAndDestroyKeepDefaults)
{
    using T = TypeParam;
    typename T::R r;
    for (int n : {0, -1}) {
        T::create(r, n);
        EXPECT_FALSE(T::associated(r));
        EXPECT_EQ(r.Max_Layers, 0);
        EXPECT_EQ(r.n_Layers, 0);
        EXPECT_FALSE(T::arr(r, 0).allocated());
    }
    r = this->filled(3, 2);
    r.n_Added_Layers = 4;
    T::create(r, 2);  // releases what the record held
    EXPECT_TRUE(T::associated(r));
    EXPECT_EQ(r.Max_Layers, 2);
    EXPECT_EQ(r.n_Layers, 2);
    // create resets Type and n_Added_Layers even though the record held 2 and 4 before.
    EXPECT_EQ(r.Type, 0);
    EXPECT_EQ(r.n_Added_Layers, 0);
    for (int i = 0; i < T::n_arrays; ++i) {
        // The new arrays run from 1 to n and start out as zeros.
        EXPECT_EQ(T::arr(r, i).lbound(1), 1);
        EXPECT_EQ(T::arr(r, i).ubound(1), 2);
        EXPECT_EQ(T::arr(r, i)(1), 0.0);
        EXPECT_EQ(T::arr(r, i)(2), 0.0);
    }
    T::destroy(r);
    EXPECT_FALSE(T::associated(r));
    EXPECT_EQ(r.Max_Layers, 0);
    EXPECT_EQ(r.Type, 0);
    EXPECT_FALSE(T::arr(r, T::n_arrays - 1).allocated());
}

// Worked case: 3 layers plus a count of 2 gives 5 layers and 1 + 2 = 3 added layers, with the old
// layer k moved to k + 2 and the new layers 1 and 2 zeroed.
TYPED_TEST(LayerRecord, AddLayerCopyMovesValuesDownByTheCount)
{
    using T = TypeParam;
    auto in = this->filled(3, 2);
    in.n_Added_Layers = 1;
    const auto out = T::addlayercopy(in, 2);
    ASSERT_TRUE(T::associated(out));
    EXPECT_EQ(out.n_Layers, 5);
    EXPECT_EQ(out.Max_Layers, 5);
    EXPECT_EQ(out.n_Added_Layers, 3);
    EXPECT_EQ(out.Type, 2);
    for (int i = 0; i < T::n_arrays; ++i) {
        // arr takes a non-const reference; the cast is only used for reading.
        auto& a = T::arr(const_cast<typename T::R&>(out), i);
        EXPECT_EQ(a(1), 0.0);
        EXPECT_EQ(a(2), 0.0);
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(a(k + 2), 10.0 * (i + 1) + k);
    }

    // A negative count copies the in-use layers only.
    auto shrunk = this->filled(3, 2);
    // Going below the allocated extent zeroes the arrays, so array 0 is refilled with 1, 2, 3 to
    // show which layers the copy keeps.
    T::setlayers(2, shrunk);
    for (int k = 1; k <= 3; ++k) T::arr(shrunk, 0)(k) = k;
    const auto copy = T::addlayercopy(shrunk, -1);
    ASSERT_TRUE(T::associated(copy));
    EXPECT_EQ(copy.Max_Layers, 2);
    // With a count of -1 only layers 1..2 survive: Max_Layers becomes 2 and the added count stays
    // 0.
    EXPECT_EQ(copy.n_Added_Layers, 0);
    EXPECT_EQ(T::arr(const_cast<typename T::R&>(copy), 0)(2), 2.0);
}

// add returns an empty record, unassociated with n_Layers 0, when the types, layer counts or
// added-layer counts differ, or when an operand is unallocated.
TYPED_TEST(LayerRecord, AddRefusesAnyMismatch)
{
    using T = TypeParam;
    using R = typename T::R;
    const R x = this->filled(2, 1);
    struct Case {
        const char* what;
        // A plain function pointer is enough here, because these lambdas capture nothing; the "not
        // allocated" case reaches T::destroy through the type alias.
        void (*change)(R&);
    };
    const Case cases[] = {
        {"type", [](R& y) { y.Type = 2; }},
        {"layer count", [](R& y) { y.n_Layers = 1; }},
        {"added layers", [](R& y) { y.n_Added_Layers = 1; }},
        {"not allocated", [](R& y) { T::destroy(y); }},
    };
    for (const auto& c : cases) {
        R y = this->filled(2, 1);
        c.change(y);
        const R sum = T::add(x, y);
        EXPECT_FALSE(T::associated(sum)) << c.what;
        EXPECT_EQ(sum.n_Layers, 0) << c.what;
    }
    const R sum = T::add(x, this->filled(2, 1));
    ASSERT_TRUE(T::associated(sum));
    for (int i = 0; i < T::n_arrays; ++i)
        for (int k = 1; k <= 2; ++k)
            EXPECT_EQ(T::arr(const_cast<R&>(sum), i)(k), 2.0 * (10.0 * (i + 1) + k));
}

// isvalid prints one prefixed line per problem: the allocation or dimension problem, or else the
// bad type followed by one line per array with a bad value, in array order.
TYPED_TEST(LayerRecord, ValidityMessagesInOrder)
{
    using T = TypeParam;
    using R = typename T::R;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        R record;
        bool valid;
        std::vector<std::string> messages;
    };
    std::vector<Case> cases;
    cases.push_back({"valid", this->filled(3, T::max_type), true, {}});
    // A default record fails on allocation alone and prints no other message.
    cases.push_back({"not allocated", R{}, false, {this->line(T::not_allocated)}});
    {
        R r;
        T::create(r, 3);
        // create leaves Type at 0, which is outside the valid range.
        cases.push_back({"fresh record has type 0", r, false, {this->line(T::bad_type)}});
    }
    {
        R r = this->filled(3, 1);
        // n_Layers of 0 on an allocated record gives the dimension message only.
        T::setlayers(0, r);
        cases.push_back({"no layers in use", r, false, {this->line(T::dimension)}});
    }
    {
        R r = this->filled(3, T::max_type + 1);
        T::arr(r, 0)(1) = -1.0;
        // Array 0 has two bad layers, and the last array has one.
        T::arr(r, 0)(3) = -2.0;  // one message per kind
        T::arr(r, T::n_arrays - 1)(2) = -1.0;
        cases.push_back({"type and two negative arrays", r, false,
                         {this->line(T::bad_type), this->line(T::negative[0]), this->line(T::negative[T::n_arrays - 1])}});
    }
    {
        R r = this->filled(3, 1);
        // A NaN fails the non-negative check, so it reports under the negative message for array
        // 1.
        T::arr(r, 1)(2) = nan;  // a NaN is invalid
        cases.push_back({"NaN", r, false, {this->line(T::negative[1])}});
    }
    for (const auto& c : cases) {
        // Each case gets a fresh capture, so the messages are matched per case and in order.
        StdoutCapture cap;
        EXPECT_EQ(T::isvalid(c.record), c.valid) << c.what;
        EXPECT_EQ(cap.lines(), c.messages) << c.what;
    }
}

// setlayers below Max_Layers keeps the allocation, Type and added count and zeroes the arrays over
// the full extent; at or above Max_Layers it calls create again.
TYPED_TEST(LayerRecord, LayerCountResetBothWays)
{
    using T = TypeParam;
    auto r = this->filled(3, 2);
    r.n_Added_Layers = 1;
    T::setlayers(2, r);  // below the allocated extent: keep, zero
    EXPECT_TRUE(T::associated(r));
    EXPECT_EQ(r.n_Layers, 2);
    EXPECT_EQ(r.Max_Layers, 3);
    EXPECT_EQ(r.Type, 2);
    EXPECT_EQ(r.n_Added_Layers, 1);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(T::arr(r, 0)(k), 0.0);

    T::setlayers(3, r);  // equal to the extent: re-created
    EXPECT_EQ(r.n_Layers, 3);
    EXPECT_EQ(r.Type, 0);
    EXPECT_EQ(r.n_Added_Layers, 0);

    T::setlayers(5, r);
    EXPECT_EQ(r.Max_Layers, 5);
    EXPECT_EQ(T::arr(r, 0).ubound(1), 5);
}

TYPED_TEST(LayerRecord, CompareAndEqualOverTheirExtents)
{
    using T = TypeParam;
    auto x = this->filled(3, 2);
    auto y = this->filled(3, 2);
    y.n_Added_Layers = 5;  // not compared
    EXPECT_TRUE(T::compare(x, y));
    EXPECT_TRUE(T::equal(x, y));

    // A relative change of 2e-5 differs in the sixth significant figure, so the default precision
    // fails while 4 figures, given either as 4 or as -4, passes.
    T::arr(y, 0)(2) = T::arr(x, 0)(2) * (1.0 + 2e-5);  // agrees to 4 figures, not to 6
    EXPECT_FALSE(T::compare(x, y));
    EXPECT_TRUE(T::compare(x, y, 4));
    EXPECT_TRUE(T::compare(x, y, -4));
    EXPECT_FALSE(T::equal(x, y));

    // Equal reads layers 1..n_Layers, compare the whole allocated extent.
    T::setlayers(2, x);
    T::setlayers(2, y);
    // Layer 3 lies outside n_Layers = 2, so only compare, which reads the whole allocated extent,
    // sees it.
    T::arr(x, 0)(3) = 7.0;
    EXPECT_TRUE(T::equal(x, y));
    EXPECT_FALSE(T::compare(x, y));

    // Counts that agree over arrays of different extent: not the same record.
    auto z = this->filled(2, 2);
    // z is zeroed to match y's zeroed values, which leaves the allocated extent (3 against 2) as
    // the only difference.
    T::zero(z);
    EXPECT_FALSE(T::equal(y, z));
    EXPECT_FALSE(T::compare(y, z));
    // An unallocated record never compares equal to an allocated one.
    EXPECT_FALSE(T::compare(y, typename T::R{}));
}

// The expected printout is the count line, the type-name line, then for each printed array a label
// line followed by rows of up to five values, each a space plus ES13.6.
TYPED_TEST(LayerRecord, PrintoutLayout)
{
    using T = TypeParam;
    auto r = this->filled(6, 2);
    T::arr(r, T::printed[0])(1) = -1.5e-3;
    StdoutCapture cap;
    T::inspect(r);
    std::vector<std::string> expected = {"     " + std::string(T::labels[0]) + " 6",
                                         "     " + std::string(T::labels[1]) + " " + T::type2_name};
    for (int p = 0; p < 2; ++p) {
        expected.push_back("     " + std::string(T::labels[2 + p]));
        std::string row;
        for (int k = 1; k <= 6; ++k) {
            row += " " + hesk::fmt::ES(T::arr(r, T::printed[p])(k), 13, 6);
            // Six layers give one row of five and a last row of one; k == 6 flushes that
            // remainder, so this only fits n = 6.
            if (k == 5 || k == 6) {
                expected.push_back(row);
                row.clear();
            }
        }
    }
    EXPECT_EQ(cap.lines(), expected);
    // expected[3] is the first data row (after the count, type and label lines), and this checks
    // the sign and exponent format of -1.5e-3.
    EXPECT_EQ(expected[3].substr(0, 14), " -1.500000E-03");

    cap.clear();
    // A default record prints a count of 0 and the invalid type name, and no array blocks.
    T::inspect(typename T::R{});
    const std::vector<std::string> empty = {"     " + std::string(T::labels[0]) + " 0",
                                            "     " + std::string(T::labels[1]) + " " + T::type0_name};
    EXPECT_EQ(cap.lines(), empty);
}

}  // namespace

}  // namespace HESK_TEST_FILE
