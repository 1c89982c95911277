// Physical SST retrievals of one pixel against the closed forms of a linear problem:
// optimal estimation and maximum likelihood, NRO and MTLS; the day and night channel
// lists; rejected pixels and matrices without an inverse; the hand-over to the product.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "test_retrieval_physical_fixtures.hpp"

namespace HESK_TEST_FILE {

namespace rst = VOND_RetrieveST;
using vond_test::Dense;
using vond_test::stop_status;

namespace {

const std::vector<int> kDay = {1, 3, 4};    // map indices 6, 8, 9
const std::vector<int> kNight = {4, 2, 3};  // map indices 9, 7, 8

class PhysicalRetrieval : public vond_test::ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        rst::release_physical_matrices(retrieval_.work);
        write_text("SST_REG_COEFF.ASC", vond_test::kCoeffFile);
    }
    void TearDown() override
    {
        rst::release_physical_matrices(retrieval_.work);
        ModuleTest::TearDown();
    }
    void init(const std::string& method, const std::vector<int>& day = kDay, const std::vector<int>& night = kNight)
    {
        vond_test::init_physical(retrieval_, dir_.string(), method, day, night);
    }
};

struct Solution {
    double x1 = 0.0, x2 = 0.0, cost = 0.0;
};

// x = xa + (K^T R^-1 K + B^-1)^-1 K^T R^-1 dy, K the listed channels x states; without
// B^-1 for maximum likelihood. Cost with the diagonals of B and R only.
Solution expected_oe(const HeskPixel::PixelData& p, const std::vector<int>& list, bool ml, bool prior)
{
    const Dense K = vond_test::listed_jacobian(p, list);
    const std::vector<double> dy = vond_test::listed_departures(p, list, prior);
    Dense R = vond_test::zeros(list.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = 0; j < list.size(); ++j) R[i][j] = p.R(list[i], list[j]);
    const Dense Rinv = vond_test::inverse(R);
    const Dense KtRinv = vond_test::mul(vond_test::transpose(K), Rinv);
    Dense A = vond_test::mul(KtRinv, K);
    if (!ml) {
        const Dense Binv = vond_test::inverse({{p.B(1, 1), p.B(1, 2)}, {p.B(2, 1), p.B(2, 2)}});
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) A[i][j] += Binv[i][j];
    }
    const std::vector<double> dx = vond_test::mulv(vond_test::inverse(A), vond_test::mulv(KtRinv, dy));
    Solution s;
    s.x1 = (prior ? static_cast<double>(p.ST) : static_cast<double>(p.SSTb)) + dx[0];
    s.x2 = static_cast<double>(p.TCWVb) + dx[1];
    s.cost = dx[0] * dx[0] / p.B(1, 1) + dx[1] * dx[1] / p.B(2, 2);
    const std::vector<double> Kdx = vond_test::mulv(K, dx);
    for (std::size_t k = 0; k < list.size(); ++k) s.cost += (Kdx[k] - dy[k]) * (Kdx[k] - dy[k]) / R[k][k];
    return s;
}

// Retrieved state and stored SST: the state in double precision, the SST rounded from it.
void expect_state(const HeskPixel::PixelData& p, double x1, double x2, double sst_base = 0.0)
{
    EXPECT_NEAR(p.Retrieval_Diag(2), x1, 1e-9);
    EXPECT_NEAR(p.Retrieval_Diag(3), x2, 1e-9);
    EXPECT_EQ(p.ST, static_cast<float>(sst_base + p.Retrieval_Diag(2)));
    EXPECT_EQ(p.Flags & 4, 0);
}

TEST_F(PhysicalRetrieval, OptimalEstimationAndMaximumLikelihoodMatchTheLinearSolution)
{
    struct Case {
        const char* method;
        float solza;
        float regression_sst;  // 0: no regression prior
        const std::vector<int>* list;
        bool ml;
    };
    const Case cases[] = {
        {"PHYSICAL", 30.0f, 0.0f, &kDay, false},
        {"PHYSICAL", 89.99f, 0.0f, &kDay, false},
        {"PHYSICAL", 90.0f, 0.0f, &kNight, false},  // 90 degrees is night
        {"PHYSICAL_ML", 30.0f, 0.0f, &kDay, true},
        {"PHYSICAL_ML", 120.0f, 0.0f, &kNight, true},
        {"PHYSICAL-MSG3", 30.0f, 291.5f, &kDay, false},  // regression SST as the prior
        {"PHYSICAL-MSG3", 30.0f, 290.25f, &kDay, false}, // equal to SSTb: as without it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " at " + std::to_string(c.solza));
        init(c.method);
        auto p = vond_test::physical_pixel();
        p.SolZA = c.solza;
        const bool prior = c.regression_sst != 0.0f;
        if (prior) p.ST = c.regression_sst;
        const Solution s = expected_oe(p, *c.list, c.ml, prior);
        rst::st_retrieval_func(retrieval_, p, rst::st_get_number_of_states(retrieval_.rtv), false);
        expect_state(p, s.x1, s.x2);
        EXPECT_NEAR(p.Retrieval_Diag(1), s.cost, 1e-9 * std::max(1.0, s.cost));
        if (c.regression_sst == 290.25f) {
            const Solution plain = expected_oe(p, *c.list, false, false);
            EXPECT_NEAR(p.Retrieval_Diag(2), plain.x1, 1e-9);
        }
    }
}

TEST_F(PhysicalRetrieval, EmptyListReturnsThePriorWithNoCost)
{
    init("PHYSICAL", {}, kNight);
    auto p = vond_test::physical_pixel();
    rst::st_physical_oe(retrieval_, p, 2);
    expect_state(p, p.SSTb, p.TCWVb);
    EXPECT_EQ(p.Retrieval_Diag(1), 0.0);
}

TEST_F(PhysicalRetrieval, CachedInverseOfBFollowsThePixelsB)
{
    init("PHYSICAL");
    auto p = vond_test::physical_pixel();
    auto b1 = p.B;
    auto b2 = p.B;
    b2(2, 2) = 4.0;   // one element changed
    auto singular = p.B;
    singular(1, 1) = 1.0;
    singular(1, 2) = singular(2, 1) = 2.0;
    singular(2, 2) = 4.0;

    // B1, B2, B1 again: each pixel gets the solution of its own B.
    for (const auto* b : {&b1, &b2, &b1, &b1}) {
        p.B = *b;
        p.Flags = 0;
        const Solution s = expected_oe(p, kDay, false, false);
        rst::st_physical_oe(retrieval_, p, 2);
        expect_state(p, s.x1, s.x2);
    }
    // A B without an inverse rejects the pixel, also when the next pixel brings it
    // again, and the cache recovers with a good B.
    for (int k = 0; k < 2; ++k) {
        p.B = singular;
        p.Flags = 1;
        rst::st_physical_oe(retrieval_, p, 2);
        EXPECT_EQ(p.ST, -1.0e30f);
        EXPECT_EQ(p.Flags, 5);
    }
    p.B = b1;
    p.Flags = 0;
    const Solution s = expected_oe(p, kDay, false, false);
    rst::st_physical_oe(retrieval_, p, 2);
    expect_state(p, s.x1, s.x2);
}

TEST_F(PhysicalRetrieval, MatricesWithoutInverseRejectThePixel)
{
    struct Case {
        const char* what;
        const char* method;
        void (*change)(HeskPixel::PixelData&);
    };
    const Case cases[] = {
        // The cache starts empty: a first B of zeros is taken, and has no inverse.
        {"zero B at the first pixel", "PHYSICAL", [](HeskPixel::PixelData& p) { p.B.fill(0.0); }},
        {"singular B", "PHYSICAL",
         [](HeskPixel::PixelData& p) {
             p.B(1, 1) = 2.0;
             p.B(1, 2) = p.B(2, 1) = 1.0;
             p.B(2, 2) = 0.5;
         }},
        {"zero R", "PHYSICAL", [](HeskPixel::PixelData& p) { p.R.fill(0.0); }},
        // Maximum likelihood without B: channels that cannot tell SST from water vapour.
        {"singular normal matrix", "PHYSICAL_ML",
         [](HeskPixel::PixelData& p) {
             for (int k = 1; k <= 4; ++k) p.H(2, k) = 2.0 * p.H(1, k);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        init(c.method);
        rst::release_physical_matrices(retrieval_.work);
        auto p = vond_test::physical_pixel();
        c.change(p);
        p.Flags = 2;
        p.Retrieval_Diag(1) = 7.0;
        rst::st_retrieval_func(retrieval_, p, 2, false);
        EXPECT_EQ(p.ST, -1.0e30f);
        EXPECT_EQ(p.Flags, 6);
        EXPECT_EQ(p.Retrieval_Diag(1), 7.0);
    }
}

// NRO: dx = (H H^T + s^2 I)^-1 H dy, s the third singular value of [H; dy] in the order
// the decomposition gives them.
TEST_F(PhysicalRetrieval, NROMatchesTheRegularisedSolution)
{
    const std::vector<int> night4 = {4, 2, 3, 1};  // a longer night list
    struct Case {
        float solza;
        float regression_sst;
        const std::vector<int>* list;
    };
    const Case cases[] = {
        {30.0f, 0.0f, &kDay}, {90.0f, 0.0f, &night4}, {45.0f, 291.5f, &kDay}, {45.0f, 290.25f, &kDay}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.solza) + " " + std::to_string(c.regression_sst));
        const bool prior = c.regression_sst != 0.0f;
        init(prior ? "PHYSICAL_NRM-MSG3" : "PHYSICAL_NRM", kDay, night4);
        auto p = vond_test::physical_pixel();
        p.SolZA = c.solza;
        if (prior) p.ST = c.regression_sst;
        const auto before = p;
        rst::st_retrieval_func(retrieval_, p, 2, false);

        const std::vector<int>& list = *c.list;
        const Dense Kt = vond_test::transpose(vond_test::listed_jacobian(p, list));  // states x channels
        const std::vector<double> dy = vond_test::listed_departures(before, list, prior);
        // Singular values of the 3 x c matrix [H; dy]: roots of the eigenvalues of its Gram matrix.
        Dense M = Kt;
        M.push_back(dy);
        const auto e = vond_test::sym3_eigenvalues(vond_test::mul(M, vond_test::transpose(M)));
        std::vector<double> want = {std::sqrt(e[0]), std::sqrt(e[1]), std::sqrt(std::max(e[2], 0.0))};
        want.resize(list.size(), 0.0);
        const auto& lm = c.solza < 90.0f ? retrieval_.work.lm_day : retrieval_.work.lm_night;
        std::vector<double> got;
        for (std::size_t k = 1; k <= list.size(); ++k) got.push_back(lm(static_cast<int>(k)));
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << k;

        const double s2 = static_cast<double>(static_cast<float>(lm(3) * lm(3)));
        Dense N = vond_test::mul(Kt, vond_test::transpose(Kt));
        N[0][0] += s2;
        N[1][1] += s2;
        const std::vector<double> dx = vond_test::mulv(vond_test::inverse(N), vond_test::mulv(Kt, dy));
        // The increment is added to the background SST, prior or not.
        expect_state(p, dx[0], dx[1], p.SSTb);
        if (c.regression_sst == 290.25f) {
            const std::vector<double> plain = vond_test::mulv(
                vond_test::inverse(N), vond_test::mulv(Kt, vond_test::listed_departures(before, list, false)));
            EXPECT_NEAR(p.Retrieval_Diag(2), plain[0], 1e-9);
        }
    }
}

TEST_F(PhysicalRetrieval, NROStopsOnTooFewChannelsOnlyForPixelsItRetrieves)
{
    init("PHYSICAL_NRM", {1, 3}, kNight);
    auto p = vond_test::physical_pixel();
    p.Obs(8) = 150.0f;  // not retrieved: rejected before the channel count matters
    rst::st_physical_nro(retrieval_, p, 2);
    EXPECT_EQ(p.ST, 0.0f);
    EXPECT_EQ(p.Flags, 4);

    p = vond_test::physical_pixel();
    EXPECT_EQ(stop_status([&] { rst::st_physical_nro(retrieval_, p, 2); }), hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Number of measurement channels <= number of retrieved states"), std::string::npos)
        << log();
    EXPECT_NE(log().find(" ROUTINE - ST_Physical_NRO"), std::string::npos);
}

struct MtlsExpected {
    double x1, x2, quality;
};

// MTLS: the listed channels extended by the difference and the mean of the pair (a, b);
// lambda = (s2 / (2k))^2 with s2 the middle singular value of [K y]; x = (K^T K +
// lambda I)^-1 K^T y; quality |W W^T x| + 2 |(I - K^T K A^-1)^T x|, where W W^T =
// I - v v^T over the first two elements of the singular vector v of the smallest value.
MtlsExpected expected_mtls(const HeskPixel::PixelData& p, const std::vector<int>& list, int a, int b, bool prior)
{
    Dense K = vond_test::listed_jacobian(p, list);
    std::vector<double> y = vond_test::listed_departures(p, list, prior);
    const std::vector<double> tab = vond_test::listed_departures(p, {a, b}, prior);
    const float ta = static_cast<float>(tab[0]), tb = static_cast<float>(tab[1]);
    y.push_back(static_cast<double>(ta - tb));
    y.push_back(static_cast<double>((ta + tb) * 0.5f));
    K.push_back({p.H(1, a) - p.H(1, b), p.H(2, a) - p.H(2, b)});
    K.push_back({(p.H(1, a) + p.H(1, b)) * 0.5, (p.H(2, a) + p.H(2, b)) * 0.5});

    Dense Ky = K;
    for (std::size_t r = 0; r < Ky.size(); ++r) Ky[r].push_back(y[r]);
    const Dense C = vond_test::mul(vond_test::transpose(Ky), Ky);
    const auto e = vond_test::sym3_eigenvalues(C);
    const double s2 = std::sqrt(e[1]);
    const double ratio = s2 / (static_cast<double>(list.size()) * 2.0);
    const double lambda = static_cast<double>(static_cast<float>(ratio * ratio));

    const Dense KtK = vond_test::mul(vond_test::transpose(K), K);
    Dense A = KtK;
    A[0][0] += lambda;
    A[1][1] += lambda;
    const Dense Ainv = vond_test::inverse(A);
    const std::vector<double> x = vond_test::mulv(Ainv, vond_test::mulv(vond_test::transpose(K), y));

    const auto v = vond_test::sym3_eigenvector(C, e[2]);
    const double vx = v[0] * x[0] + v[1] * x[1];
    const std::vector<double> r = {x[0] - v[0] * vx, x[1] - v[1] * vx};
    const Dense M = vond_test::mul(KtK, Ainv);
    const Dense IminusM = {{1.0 - M[0][0], -M[0][1]}, {-M[1][0], 1.0 - M[1][1]}};
    const std::vector<double> q = vond_test::mulv(vond_test::transpose(IminusM), x);
    return {x[0], x[1], vond_test::norm(r) + 2.0 * vond_test::norm(q)};
}

TEST_F(PhysicalRetrieval, MTLSMatchesTheRegularisedSolutionAndItsQuality)
{
    struct Case {
        std::vector<int> day, night;
        float solza;
        int a, b;  // the pair: first two listed positions of map index 6 or above 7
        float regression_sst;
    };
    const Case cases[] = {
        {{1, 3, 4}, kNight, 30.0f, 1, 3, 0.0f},       // 6, 8, 9: 6 with 8
        {{3, 1, 4}, kNight, 30.0f, 3, 1, 0.0f},       // the pair reversed: the same increment
        {{3, 4, 1}, kNight, 30.0f, 3, 4, 0.0f},       // 8, 9, 6: 8 with 9
        {kDay, kNight, 90.0f, 4, 3, 0.0f},            // night 9, 7, 8: 7 never pairs
        {kDay, kNight, std::numeric_limits<float>::quiet_NaN(), 1, 3, 0.0f},  // not a number: day
        {kDay, kNight, 30.0f, 1, 3, 291.5f},          // departures about the regression SST
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b) + " at " + std::to_string(c.solza));
        const bool prior = c.regression_sst != 0.0f;
        init(prior ? "PHYSICAL_MTLS-MSG3" : "PHYSICAL_MTLS", c.day, c.night);
        auto p = vond_test::physical_pixel();
        p.SolZA = c.solza;
        if (prior) p.ST = c.regression_sst;
        const bool night = c.solza >= 90.0f;
        const MtlsExpected want = expected_mtls(p, night ? c.night : c.day, c.a, c.b, prior);
        rst::st_retrieval_func(retrieval_, p, 2, false);
        expect_state(p, want.x1, want.x2, p.SSTb);
        EXPECT_NEAR(p.Retrieval_Diag(1), want.quality, 1e-9 * std::max(1.0, want.quality));
    }
}

TEST_F(PhysicalRetrieval, MTLSNeedsAPairInEachList)
{
    struct Case {
        std::vector<int> day, night;
        const char* message;
    };
    const Case cases[] = {
        {{2, 3}, kNight, "3.9 or 11 mu channel missing from day list (PHYSICAL_MTLS)"},  // 7 does not pair
        {kDay, {1}, "3.9 or 11 mu channel missing from night list (PHYSICAL_MTLS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        init("PHYSICAL_MTLS", c.day, c.night);
        auto p = vond_test::physical_pixel();
        p.SolZA = 120.0f;  // checked at the first pixel, whichever list it uses
        clear_log();
        EXPECT_EQ(stop_status([&] { rst::st_physical_mtls(retrieval_, p, 2); }), hesk::kExitCritical);
        EXPECT_NE(log().find(std::string("CRITICAL : ") + c.message), std::string::npos) << log();
        EXPECT_NE(log().find(" ROUTINE - PHYSICAL_MTLS"), std::string::npos);
    }
}

TEST_F(PhysicalRetrieval, SingularNormalMatrixGivesTheMissingValue)
{
    for (const char* method : {"PHYSICAL_NRM", "PHYSICAL_MTLS"}) {
        SCOPED_TRACE(method);
        init(method);
        auto p = vond_test::physical_pixel();
        // No sensitivity and no departures: every singular value and the normal matrix vanish.
        p.H.fill(0.0);
        for (int k = 1; k <= 4; ++k) p.ObsMinusBkg(k) = 0.0;
        p.Flags = 1;
        rst::st_retrieval_func(retrieval_, p, 2, false);
        EXPECT_EQ(p.ST, -1.0e30f);
        EXPECT_EQ(p.Retrieval_Diag(2), static_cast<double>(-1.0e30f));
        EXPECT_EQ(p.Retrieval_Diag(3), static_cast<double>(-1.0e30f));
        EXPECT_EQ(p.Retrieval_Diag(1), static_cast<double>(1.0e30f));
        EXPECT_EQ(p.Flags, 1);
    }
}

TEST_F(PhysicalRetrieval, EveryMethodSkipsMissingSurfaceAndChecksTheStateCount)
{
    const struct {
        const char* method;
        const char* routine;
    } methods[] = {{"PHYSICAL", "ST_Physical_OE"}, {"PHYSICAL_ML", "ST_Physical_OE"},
                   {"PHYSICAL_NRM", "ST_Physical_NRO"}, {"PHYSICAL_MTLS", "ST_Physical_MTLS"}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.method);
        init(m.method);
        auto p = vond_test::physical_pixel();
        p.SurfaceType = 127;
        p.Flags = 1;
        rst::st_retrieval_func(retrieval_, p, 3, false);  // no land/sea information: before the state count
        EXPECT_EQ(p.ST, -1.0e30f);
        EXPECT_EQ(p.Flags, 1);

        p = vond_test::physical_pixel();
        clear_log();
        EXPECT_EQ(stop_status([&] { rst::st_retrieval_func(retrieval_, p, 3, false); }), hesk::kExitCritical);
        EXPECT_NE(log().find("CRITICAL : Currently only supports 2 state variables"), std::string::npos);
        EXPECT_NE(log().find(std::string(" ROUTINE - ") + m.routine), std::string::npos);
    }
}

TEST_F(PhysicalRetrieval, ListedChannelsBelow200KRejectThePixel)
{
    struct Case {
        int map;
        float obs;
        float solza;
        bool rejected;
    };
    const Case cases[] = {
        {8, 200.0f, 30.0f, false},       // exactly 200 passes
        {8, 199.99f, 30.0f, true},
        {8, std::numeric_limits<float>::quiet_NaN(), 30.0f, true},
        {7, 150.0f, 30.0f, false},       // map 7 is only in the night list
        {7, 150.0f, 90.0f, true},
        {6, 0.3f, 120.0f, false},        // map 6 is only in the day list
        {6, 0.3f, 60.0f, true},
    };
    for (const char* method : {"PHYSICAL", "PHYSICAL_ML", "PHYSICAL_NRM", "PHYSICAL_MTLS"}) {
        init(method);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method) + " map " + std::to_string(c.map) + " obs " + std::to_string(c.obs) +
                         " solza " + std::to_string(c.solza));
            auto p = vond_test::physical_pixel();
            p.Obs(c.map) = c.obs;
            p.SolZA = c.solza;
            p.Flags = 1;
            p.Retrieval_Diag(1) = 11.0;
            p.Retrieval_Diag(2) = 12.0;
            p.Retrieval_Diag(3) = 13.0;
            rst::st_retrieval_func(retrieval_, p, 2, false);
            if (c.rejected) {
                EXPECT_EQ(p.ST, 0.0f);
                EXPECT_EQ(p.Flags, 5);
                EXPECT_EQ(p.Retrieval_Diag(1), 11.0);
                EXPECT_EQ(p.Retrieval_Diag(2), 12.0);
                EXPECT_EQ(p.Retrieval_Diag(3), 13.0);
            } else {
                EXPECT_GT(p.ST, 280.0f);
                EXPECT_EQ(p.Flags, 1);
                EXPECT_NE(p.Retrieval_Diag(2), 12.0);
            }
        }
    }
}

TEST_F(PhysicalRetrieval, ListOutsideThePixelsChannelsStopsAtSetUp)
{
    init("PHYSICAL", {1, 5}, kNight);
    auto p = vond_test::physical_pixel();
    EXPECT_EQ(stop_status([&] { rst::st_physical_oe(retrieval_, p, 2); }), hesk::kExitCritical);
    EXPECT_NE(log().find("CRITICAL : Day channel list entry 2 is position 5, outside the 4 channels of the image"),
              std::string::npos)
        << log();
}

TEST_F(PhysicalRetrieval, MTLSQualityReachesTheProductInTheSecondPassOnly)
{
    auto img = vond_test::make_image(3, 2, {6, 7, 8, 9});
    auto prd = vond_test::make_product(img);
    for (const char* method : {"PHYSICAL_MTLS", "PHYSICAL"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(VOND_Product::resetproduct(prd, img), 0);
        const float none = prd.MTLS_Quality(2, 1);
        init(method);
        auto p = vond_test::physical_pixel();
        p.Pos.elem = 2;
        p.Pos.line = 1;
        rst::st_retrieval_func(retrieval_, p, 2, false);
        rst::st_store_retrieval(retrieval_.rtv, p, prd, false);
        EXPECT_EQ(prd.ST(2, 1), p.ST);
        EXPECT_EQ(prd.MTLS_Quality(2, 1), none);

        p.ObsMinusBkg(1) = 2.0;  // the second pass brings new departures
        rst::st_retrieval_func(retrieval_, p, 2, false);
        rst::st_store_retrieval(retrieval_.rtv, p, prd, true);
        EXPECT_EQ(prd.ST(2, 1), p.ST);
        const bool mtls = std::string(method) == "PHYSICAL_MTLS";
        EXPECT_EQ(prd.MTLS_Quality(2, 1), mtls ? static_cast<float>(p.Retrieval_Diag(1)) : none);
    }
}

TEST_F(PhysicalRetrieval, CleanUpReleasesTheMatricesAndARetrievalMakesThemAgain)
{
    init("PHYSICAL");
    auto p = vond_test::physical_pixel();
    rst::st_physical_oe(retrieval_, p, 2);
    EXPECT_TRUE(retrieval_.work.allocated_matrix);
    EXPECT_EQ(rst::clean_up_st(retrieval_.work), 0);
    EXPECT_FALSE(retrieval_.work.allocated_matrix);
    EXPECT_FALSE(retrieval_.work.bmat.allocated());

    const Solution s = expected_oe(p, kDay, false, false);
    rst::st_physical_oe(retrieval_, p, 2);
    expect_state(p, s.x1, s.x2);
}

TEST_F(PhysicalRetrieval, SwitchingTheMethodRemakesTheWorkMatrices)
{
    init("PHYSICAL");
    auto p = vond_test::physical_pixel();
    rst::st_retrieval_func(retrieval_, p, 2, false);

    rst::set_physical_retrieve_oe(retrieval_.rtv, 4);  // MTLS: the same names, other shapes
    const MtlsExpected m = expected_mtls(p, kDay, 1, 3, false);
    rst::st_retrieval_func(retrieval_, p, 2, false);
    expect_state(p, m.x1, m.x2, p.SSTb);

    rst::set_physical_retrieve_oe(retrieval_.rtv, 2);  // maximum likelihood after optimal estimation's sizes
    const Solution ml = expected_oe(p, kDay, true, false);
    rst::st_retrieval_func(retrieval_, p, 2, false);
    expect_state(p, ml.x1, ml.x2);
}

// The S matrix and the step are unrolled for the orders of the pixel chain (2 states,
// 2 or 3 channels) and run as loops otherwise; at every order they must give the bits of
// the plain products: T = H Rinv, S = T H^T (its upper triangle mirrored), Sinv T,
// G deltaobs and H^T dx.
TEST(OptimalEstimationStep, EveryOrderGivesTheBitsOfThePlainProducts)
{
    namespace mo = HeskMatrixOps;
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const int cases[][2] = {{2, 2}, {2, 3}, {2, 4}, {3, 3}, {2, 1}};
    for (const double phase : {0.0, 0.4, 1.1, 2.3}) {
        for (const auto& nc : cases) {
            const int n = nc[0], c = nc[1];
            SCOPED_TRACE("states " + std::to_string(n) + ", channels " + std::to_string(c) + ", phase " +
                         std::to_string(phase));
            rst::Matrix H, Rinv, S, Sref;
            rst::Vector binv, rinv, dobs, zret, zref;
            H.allocate(n, c);
            Rinv.allocate(c, c);
            S.allocate(n, n);
            Sref.allocate(n, n);
            binv.allocate(n);
            rinv.allocate(c);
            dobs.allocate(c);
            zret.allocate(n);
            zref.allocate(n);
            // Values with full mantissas and magnitudes that differ by channel, so that any
            // change of the order of operations shows.
            for (int k = 1; k <= c; ++k) {
                const double scale = k == 2 ? 1.0e-3 : (k == 3 ? 1.0e3 : 1.0);
                for (int i = 1; i <= n; ++i) H(i, k) = scale * std::sin(1.3 * i + 0.7 * k + phase) / 3.0;
                for (int j = 1; j <= c; ++j) Rinv(j, k) = (j == k ? 7.0 : 0.0) + 1.0 / (j + k + 0.3 + phase);
                rinv(k) = 1.0 / (0.11 * k + 0.05);
                dobs(k) = std::cos(2.1 * k + phase) * (k == 1 ? 1.7e4 : 1.7);
            }
            for (int i = 1; i <= n; ++i) {
                binv(i) = 1.0 / (0.3 * i + 0.1);
                zret(i) = zref(i) = 290.0 / i + 0.123;
            }

            std::vector<double> T(n * c), Sinv(n * n), G(n * c), dx(n), r(c);
            mo::multiply_into(mo::CView(H), mo::CView(Rinv), mo::View(T.data(), n, c));
            mo::multiply_into(mo::CView(T.data(), n, c), mo::transposed(mo::CView(H)), mo::View(Sref));
            for (int i = 1; i <= n; ++i)
                for (int j = i + 1; j <= n; ++j) Sref(j, i) = Sref(i, j);
            rst::calc_s_matrix_oe(H, Rinv, S, n, c);
            for (int q = 0; q < n * n; ++q) EXPECT_EQ(bits(S.data()[q]), bits(Sref.data()[q])) << "S element " << q;

            for (int i = 1; i <= n; ++i) Sref(i, i) = Sref(i, i) + binv(i);  // a prior on the diagonal
            double det = 0.0;
            std::int32_t status = 0;
            mo::invert(Sref.data(), n, Sinv.data(), det, status);
            ASSERT_EQ(status, 0);
            mo::multiply_into(mo::CView(Sinv.data(), n, n), mo::CView(T.data(), n, c), mo::View(G.data(), n, c));
            mo::multiply_into(mo::CView(G.data(), n, c), mo::CView(dobs.data(), c, 1), mo::View(dx.data(), n, 1));
            double cost = 0.0;
            for (int i = 1; i <= n; ++i) {
                zref(i) = zref(i) + dx[i - 1];
                cost += binv(i) * dx[i - 1] * dx[i - 1];
            }
            mo::multiply_into(mo::transposed(mo::CView(H)), mo::CView(dx.data(), n, 1), mo::View(r.data(), c, 1));
            for (int k = 1; k <= c; ++k) {
                const double rk = r[k - 1] - dobs(k);
                cost += rinv(k) * rk * rk;
            }

            status = 7;
            const double got = rst::map_retrieval_fast(H, Rinv, binv, rinv, Sref, dobs, zret, c, n, status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(bits(got), bits(cost));
            for (int i = 1; i <= n; ++i) EXPECT_EQ(bits(zret(i)), bits(zref(i))) << "state " << i;
        }
    }
}

// The pixel's retrieval takes the same fixed orders for lists of 2 and 3 channels and
// loops for the others; at every list length its cost and state must be the bits of the
// plain steps: R and H gathered, Rinv, T = H Rinv, S = T H^T mirrored plus Binv, then
// Sinv T, the increment and the cost from the diagonals of B and R.
TEST_F(PhysicalRetrieval, PixelStepGivesTheBitsOfThePlainStepsAtEveryListLength)
{
    namespace mo = HeskMatrixOps;
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const std::vector<int> lists[] = {{2}, {1, 3}, {1, 3, 4}, {4, 2, 3, 1}};
    for (const auto& list : lists) {
        SCOPED_TRACE(std::to_string(list.size()) + " channels");
        init("PHYSICAL", list, list);
        auto p = vond_test::physical_pixel();
        p.SolZA = 30.0f;
        const int c = static_cast<int>(list.size());

        std::vector<double> h(2 * c), r(c * c), rinv_m(c * c), T(2 * c), S(4), Binv(4), Sinv(4), G(2 * c), dx(2),
            res(c);
        for (int k = 0; k < c; ++k) {
            for (int i = 0; i < 2; ++i) h[i + 2 * k] = p.H(i + 1, list[k]);
            for (int j = 0; j < c; ++j) r[j + c * k] = p.R(list[j], list[k]);
        }
        const std::vector<double> dy = vond_test::listed_departures(p, list, false);
        double det = 0.0;
        std::int32_t status = 0;
        mo::invert(r.data(), c, rinv_m.data(), det, status);
        ASSERT_EQ(status, 0);
        mo::multiply_into(mo::CView(h.data(), 2, c), mo::CView(rinv_m.data(), c, c), mo::View(T.data(), 2, c));
        mo::multiply_into(mo::CView(T.data(), 2, c), mo::transposed(mo::CView(h.data(), 2, c)), mo::View(S.data(), 2, 2));
        S[1] = S[2];
        mo::invert(p.B.data(), 2, Binv.data(), det, status);
        for (int q = 0; q < 4; ++q) S[q] = S[q] + Binv[q];
        mo::invert(S.data(), 2, Sinv.data(), det, status);
        mo::multiply_into(mo::CView(Sinv.data(), 2, 2), mo::CView(T.data(), 2, c), mo::View(G.data(), 2, c));
        mo::multiply_into(mo::CView(G.data(), 2, c), mo::CView(dy.data(), c, 1), mo::View(dx.data(), 2, 1));
        const double x1 = static_cast<double>(p.SSTb) + dx[0];
        const double x2 = static_cast<double>(p.TCWVb) + dx[1];
        double cost = 0.0;
        for (int i = 0; i < 2; ++i) cost += 1.0 / p.B(i + 1, i + 1) * dx[i] * dx[i];
        mo::multiply_into(mo::transposed(mo::CView(h.data(), 2, c)), mo::CView(dx.data(), 2, 1),
                          mo::View(res.data(), c, 1));
        for (int k = 0; k < c; ++k) {
            const double rk = res[k] - dy[k];
            cost += 1.0 / r[k + c * k] * rk * rk;
        }

        rst::st_physical_oe(retrieval_, p, 2);
        EXPECT_EQ(bits(p.Retrieval_Diag(1)), bits(cost));
        EXPECT_EQ(bits(p.Retrieval_Diag(2)), bits(x1));
        EXPECT_EQ(bits(p.Retrieval_Diag(3)), bits(x2));
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE

namespace HESK_TEST_FILE {

namespace {

// A pass retrieves through OePass, checking the work set at its first retrieved pixel
// only. Over a run of pixels that reach every exit of the step (retrieved by day and by
// night, skipped, without land/sea information, rejected, singular B and R, a missing
// departure) its results must be the bits of the plain call, for optimal estimation with
// and without B and with the regression prior, and a pass that starts on released work
// must make it again.
TEST_F(PhysicalRetrieval, PassGivesTheBitsOfThePlainCallAtEveryPixel)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    using Change = void (*)(HeskPixel::PixelData&);
    const Change pixels[] = {
        [](HeskPixel::PixelData&) {},
        [](HeskPixel::PixelData& p) { p.SolZA = 120.0f; },
        [](HeskPixel::PixelData& p) { p.Flags = 8; },
        [](HeskPixel::PixelData& p) { p.SurfaceType = 127; },
        [](HeskPixel::PixelData& p) { p.Obs(8) = 150.0f; },
        [](HeskPixel::PixelData& p) { p.ObsMinusBkg(3) = std::numeric_limits<double>::quiet_NaN(); },
        [](HeskPixel::PixelData& p) { p.B.fill(0.0); },
        [](HeskPixel::PixelData& p) { p.R.fill(0.0); },
        [](HeskPixel::PixelData& p) { p.ST = 291.5f; },
        [](HeskPixel::PixelData& p) { p.B(2, 2) = 4.0; },
        [](HeskPixel::PixelData&) {},
    };
    for (const char* method : {"PHYSICAL", "PHYSICAL_ML", "PHYSICAL-MSG3"}) {
        SCOPED_TRACE(method);
        init(method);
        std::vector<HeskPixel::PixelData> plain;
        for (const Change change : pixels) {
            auto p = vond_test::physical_pixel();
            change(p);
            rst::st_retrieval_func(retrieval_, p, 2, false);
            plain.push_back(p);
        }
        rst::release_physical_matrices(retrieval_.work);
        rst::OePass pass;
        for (std::size_t k = 0; k < plain.size(); ++k) {
            SCOPED_TRACE("pixel " + std::to_string(k));
            auto p = vond_test::physical_pixel();
            pixels[k](p);
            rst::st_retrieval_func(retrieval_, p, 2, pass);
            EXPECT_TRUE(retrieval_.work.allocated_matrix);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(p.ST), std::bit_cast<std::uint32_t>(plain[k].ST));
            EXPECT_EQ(p.Flags, plain[k].Flags);
            for (int i = 1; i <= 3; ++i) EXPECT_EQ(bits(p.Retrieval_Diag(i)), bits(plain[k].Retrieval_Diag(i)));
        }
    }
}

}  // namespace

}  // namespace HESK_TEST_FILE
