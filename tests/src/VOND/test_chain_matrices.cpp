#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/HeskStop.hpp"
#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"
#include "test_chain_fixtures.hpp"
#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "VOND/VOND_PixelLoaders.hpp"
#include "VOND/VOND_ProcessImagery.hpp"
#include "VOND/VOND_RetrieveST.hpp"

namespace HESK_TEST_FILE {

using namespace VOND_PixelLoaders;
using chain_test::ChainTest;

namespace {

// Covariance of two states (7 surface temperature, 10 water vapour) in three latitude
// bands; band k holds diag(4 k, 2.1 k) with off-diagonal 0.3.
class ChainMatrices : public ChainTest {
protected:
    void SetUp() override
    {
        ChainTest::SetUp();
        clean_up_st_all(bwork, retrieval.work);
        HeskGlobals::CovarianceMatrix& c = aux.Cov;
        c.NStates = 2;
        c.NDim = 2;
        c.NMatrices = 3;
        c.State_ID(1) = 7;
        c.State_ID(2) = 10;
        c.State_NVals(1) = c.State_NVals(2) = 1;
        const float lo[] = {-90.0f, -30.0f, 30.0f}, hi[] = {-30.0f, 30.0f, 90.0f};
        c.Values.allocate(2, 2, 3);
        for (int k = 1; k <= 3; ++k) {
            c.Lat_Lo(k) = lo[k - 1];
            c.Lat_Hi(k) = hi[k - 1];
            c.Values(1, 1, k) = 4.0f * k;
            c.Values(2, 2, k) = 2.1f * k;
            c.Values(1, 2, k) = c.Values(2, 1, k) = 0.3f;
        }
        aux.Model.SST_Bkg_Error = -5.0f;
        aux.Model.TCWV_Bkg_Error = -5.0f;
        pixel.NState = 2;
        pixel.NChan = 2;
        pixel.NClass = 2;
        pixel.B.allocate(2, 2);
        pixel.R.allocate(2, 2);
        pixel.SurfaceType = 1;
    }
    void TearDown() override
    {
        clean_up_st_all(bwork, retrieval.work);
        ChainTest::TearDown();
    }
    void retrieval_states(std::initializer_list<int> ids)
    {
        retrieval.rtv.stored_num_states = static_cast<std::int32_t>(ids.size());
        int i = 1;
        for (int id : ids) retrieval.rtv.stored_states(i++) = id;
    }
    VOND_RetrieveST::Retrieval retrieval;
    HeskGlobals::AuxData aux;
    BMatrixWork bwork;
    HeskPixel::PixelData pixel;
};

}  // namespace

TEST_F(ChainMatrices, SeaPixelTakesTheBandOfItsLatitude)
{
    const struct {
        float lat;
        int band;
    } cases[] = {{-45.0f, 1}, {-30.0f, 1}, {0.0f, 2}, {60.0f, 3}, {95.0f, 3}};
    for (const auto& c : cases) {
        pixel.Loc.lat = c.lat;
        EXPECT_EQ(vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork), 0);
        EXPECT_EQ(pixel.Cov_Band, c.band) << c.lat;
        EXPECT_EQ(pixel.B(1, 1), static_cast<double>(4.0f * c.band));
        EXPECT_EQ(pixel.B(2, 2), static_cast<double>(2.1f * c.band));
        EXPECT_EQ(pixel.B(1, 2), static_cast<double>(0.3f));
    }
    EXPECT_EQ(aux.Model.SST_Bkg_Error, -5.0f);  // untouched over sea
    EXPECT_EQ(aux.Model.TCWV_Bkg_Error, -5.0f);
    // A covariance of one band always uses it.
    aux.Cov.NMatrices = 1;
    pixel.Loc.lat = 80.0f;
    vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork);
    EXPECT_EQ(pixel.Cov_Band, 1);
}

TEST_F(ChainMatrices, EveryStateCountTakesItsBandElementByElement)
{
    // Two states take a path of their own; every count must widen each element of the
    // band's block into its own place. The values differ in every element, so a swap of
    // rows and columns shows.
    for (int ns : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(ns) + " states");
        HeskGlobals::AuxData a;
        a.Cov.NStates = ns;
        a.Cov.NMatrices = 2;
        a.Cov.Lat_Lo(1) = -90.0f;
        a.Cov.Lat_Hi(1) = 0.0f;
        a.Cov.Lat_Lo(2) = 0.0f;
        a.Cov.Lat_Hi(2) = 90.0f;
        a.Cov.Values.allocate(ns + 1, ns + 2, 2);  // a block larger than the state
        for (int k = 1; k <= 2; ++k)
            for (int j = 1; j <= ns + 2; ++j)
                for (int i = 1; i <= ns + 1; ++i) a.Cov.Values(i, j, k) = 0.1f * i + 1.3f * j + 10.7f * k;
        HeskPixel::PixelData p;
        p.NState = ns;
        p.B.allocate(ns, ns);
        p.Loc.lat = 45.0f;
        HeskPixelLoaders::get_b_matrix(a, p);
        EXPECT_EQ(p.Cov_Band, 2);
        for (int j = 1; j <= ns; ++j)
            for (int i = 1; i <= ns; ++i)
                EXPECT_EQ(p.B(i, j), static_cast<double>(a.Cov.Values(i, j, 2))) << i << "," << j;
    }
}

TEST_F(ChainMatrices, LandWidensTheSurfaceTemperatureError)
{
    pixel.SurfaceType = 0;
    pixel.Loc.lat = -60.0f;  // band 1: B(1,1) = 4 K^2
    const struct {
        float satza, orography, variance;
    } cases[] = {{0.0f, 0.0f, 9.0f}, {60.0f, 0.0f, 36.0f}, {0.0f, 600.0f, 16.0f}};
    for (const auto& c : cases) {
        pixel.SatZA = c.satza;
        pixel.Orography = c.orography;
        vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork);
        EXPECT_NEAR(pixel.B(1, 1), c.variance, 1e-4 * c.variance);
        EXPECT_NEAR(aux.Model.SST_Bkg_Error, std::sqrt(c.variance), 1e-5);
        // Water vapour: the 32-bit square of its 32-bit root.
        const float s = static_cast<float>(std::sqrt(static_cast<double>(2.1f)));
        EXPECT_EQ(pixel.B(2, 2), static_cast<double>(s * s));
        EXPECT_EQ(aux.Model.TCWV_Bkg_Error, s);
        EXPECT_EQ(pixel.B(1, 2), static_cast<double>(0.3f));
    }
}

TEST_F(ChainMatrices, ReductionToTheRetrievalStates)
{
    pixel.Loc.lat = -60.0f;
    retrieval_states({10, 7});
    vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork);
    EXPECT_EQ(pixel.B(1, 1), static_cast<double>(2.1f));
    EXPECT_EQ(pixel.B(2, 2), 4.0);
    EXPECT_EQ(pixel.B(1, 2), static_cast<double>(0.3f));
    EXPECT_EQ(bwork.nstored_b_matrix, 2);
    EXPECT_EQ(bwork.ntemp_b_matrix, 2);
    EXPECT_EQ(bwork.stored_b_matrix(2, 2), 2.1f);  // the full B before the reduction
    // A later pixel of the same B is reduced again from its fresh B.
    vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork);
    EXPECT_EQ(pixel.B(1, 1), static_cast<double>(2.1f));
    EXPECT_EQ(pixel.B(2, 2), 4.0);
}

// The two states of the pixel chain take the reduction with its orders fixed, every
// other count the loops; both must give, bit for bit, the rule written out here: entry
// (s, r) is the 32-bit B(j, i) of the last states i and j with the retrieval's ids, a
// state B lacks keeps the earlier reduction (zero at first), B outside the block stays,
// and the full B is kept as 32-bit reals. B holds values that 32 bits round (the
// multiplicative water vapour), a not-a-number and a negative zero.
TEST_F(ChainMatrices, ReductionGivesTheBitsOfTheRuleAtEveryOrder)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const struct {
        std::vector<int> ids, states;
    } cases[] = {
        {{7, 10}, {7, 10}},         {{7, 10}, {10, 7}},    {{7, 10}, {7, 99}},         {{7, 10}, {99, 10}},
        {{7, 10}, {10}},            {{7, 7}, {7, 7}},      {{10, 7}, {7, 10}},         {{7, 10, 13}, {10, 7}},
        {{7, 10, 13}, {13, 7, 10}}, {{7, 10, 7}, {7, 10}}, {{7, 10, 13}, {7, 99, 13}}, {{7, 10}, {}},
    };
    for (const bool odd : {false, true})
        for (const auto& c : cases) {
            const int n = static_cast<int>(c.ids.size()), m = static_cast<int>(c.states.size());
            SCOPED_TRACE(std::to_string(n) + " states to " + std::to_string(m) + (odd ? ", odd values" : ""));
            clean_up_st_all(bwork, retrieval.work);
            HeskGlobals::CovarianceMatrix& cov = aux.Cov;
            cov.NStates = cov.NDim = n;
            cov.NMatrices = 1;
            cov.Values.allocate(n, n, 1);
            for (int i = 1; i <= n; ++i) {
                cov.State_ID(i) = c.ids[i - 1];
                cov.State_Mult(i) = c.ids[i - 1] == 10 ? 2 : 1;
                for (int j = 1; j <= n; ++j) cov.Values(i, j, 1) = (i == j ? 3.7f : 0.41f) * i + 0.13f * j;
            }
            if (odd) {
                cov.Values(1, 2, 1) = std::numeric_limits<float>::quiet_NaN();
                cov.Values(2, 1, 1) = -0.0f;
            }
            pixel.NState = n;
            pixel.TCWVb = 3.3f;
            pixel.B.allocate(n, n);
            retrieval_states({});
            retrieval.rtv.stored_num_states = m;
            for (int r = 1; r <= m; ++r) retrieval.rtv.stored_states(r) = c.states[r - 1];

            vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork);
            const hesk::Array<double, 2> full = pixel.B;
            int from[3] = {0, 0, 0};
            for (int r = 0; r < m; ++r)
                for (int i = 1; i <= n; ++i)
                    if (c.ids[i - 1] == c.states[r]) from[r] = i;
            // Two pixels of the same B: the second finds it kept and reduces again.
            for (int pass = 1; pass <= 2; ++pass) {
                vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork);
                for (int j = 1; j <= n; ++j)
                    for (int i = 1; i <= n; ++i) {
                        double want = full(i, j);
                        if (i <= m && j <= m)
                            want = from[i - 1] != 0 && from[j - 1] != 0
                                       ? static_cast<double>(static_cast<float>(full(from[i - 1], from[j - 1])))
                                       : 0.0;
                        EXPECT_EQ(bits(pixel.B(i, j)), bits(want)) << "B(" << i << ", " << j << ") pass " << pass;
                        EXPECT_EQ(bits(bwork.stored_b_matrix(i, j)), bits(static_cast<float>(full(i, j))));
                    }
            }
        }
}

// A pass's pixels through the kept B, held bit for bit against the full call on a record
// and work of their own: B, Cov_Band, the kept full B and its reduction and the errors
// land pixels leave. The pixels change band, surface type, TCWVb (NaN, -0.0 and +0.0
// among them) and the reduction or keep them, under latitudes that are not numbers, a
// multiplicative water-vapour covariance or none, and reductions that leave a state out.
TEST_F(ChainMatrices, KeptBIsTheOneTheFullCallMakes)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float lat;
        int surface;
        float tcwvb, satza, orography;
        bool reduce = true;
    } pixels[] = {{-60.0f, 1, 30.0f, 10.0f, 0.0f, false},
                  {-60.0f, 1, 30.0f, 10.0f, 0.0f},
                  {-50.0f, 1, 30.0f, 20.0f, 0.0f},
                  {-50.0f, 1, 31.0f, 20.0f, 0.0f},
                  {0.0f, 1, 31.0f, 20.0f, 0.0f},
                  {0.0f, 0, 31.0f, 40.0f, 300.0f},
                  {0.0f, 0, 31.0f, 50.0f, 900.0f},
                  {0.0f, 1, 31.0f, 20.0f, 0.0f},
                  {nan, 2, 31.0f, 20.0f, 0.0f},
                  {80.0f, 1, nan, 20.0f, 0.0f},
                  {80.0f, 1, nan, 20.0f, 0.0f},
                  {80.0f, 1, -0.0f, 20.0f, 0.0f},
                  {80.0f, 1, 0.0f, 20.0f, 0.0f},
                  {80.0f, 1, 0.0f, 20.0f, 0.0f, false},
                  {80.0f, 1, 0.0f, 20.0f, 0.0f, false},
                  {80.0f, 1, 0.0f, 20.0f, 0.0f},
                  {-60.0f, 0, 30.0f, 10.0f, 100.0f},
                  {-60.0f, 1, 30.0f, 10.0f, 0.0f},
                  {-60.0f, 1, 30.0f, 60.0f, 0.0f}};
    const std::vector<int> reductions[] = {{7, 10}, {10, 7}, {7, 99}, {}};
    for (const int mult : {1, 2})
        for (const auto& states : reductions) {
            SCOPED_TRACE("water vapour " + std::string(mult == 2 ? "multiplicative" : "additive") + ", " +
                         std::to_string(states.size()) + " states, first " +
                         (states.empty() ? std::string("none") : std::to_string(states[0])));
            retrieval_states({});
            retrieval.rtv.stored_num_states = static_cast<std::int32_t>(states.size());
            for (std::size_t r = 0; r < states.size(); ++r) retrieval.rtv.stored_states(r + 1) = states[r];
            aux.Cov.State_Mult(2) = mult;
            HeskGlobals::AuxData full_aux = aux;
            BMatrixWork kept_work, full_work;
            HeskPixel::PixelData kept = pixel, full = pixel;
            BMatrixReuse reuse = b_matrix_reuse(aux);
            EXPECT_EQ(reuse.by_tcwv, mult == 2);
            for (const auto& px : pixels) {
                for (HeskPixel::PixelData* p : {&kept, &full}) {
                    p->Loc.lat = px.lat;
                    p->SurfaceType = px.surface;
                    p->TCWVb = px.tcwvb;
                    p->SatZA = px.satza;
                    p->Orography = px.orography;
                }
                vond_get_b_matrix(aux, kept, px.reduce, retrieval.rtv, kept_work, reuse);
                vond_get_b_matrix(full_aux, full, px.reduce, retrieval.rtv, full_work);
                SCOPED_TRACE("pixel at " + std::to_string(px.lat) + ", surface " + std::to_string(px.surface));
                EXPECT_EQ(kept.Cov_Band, full.Cov_Band);
                ASSERT_EQ(kept_work.nstored_b_matrix, full_work.nstored_b_matrix);
                ASSERT_EQ(kept_work.ntemp_b_matrix, full_work.ntemp_b_matrix);
                for (int j = 1; j <= 2; ++j)
                    for (int i = 1; i <= 2; ++i) {
                        EXPECT_EQ(bits(kept.B(i, j)), bits(full.B(i, j))) << "B(" << i << ", " << j << ")";
                        if (full_work.nstored_b_matrix == 0) continue;  // no reduction yet
                        EXPECT_EQ(bits(kept_work.stored_b_matrix(i, j)), bits(full_work.stored_b_matrix(i, j)));
                    }
                const std::int64_t nt = kept_work.temp_b_matrix.size();
                for (std::int64_t k = 0; k < nt; ++k)
                    EXPECT_EQ(bits(kept_work.temp_b_matrix.data()[k]), bits(full_work.temp_b_matrix.data()[k]));
                EXPECT_EQ(bits(aux.Model.SST_Bkg_Error), bits(full_aux.Model.SST_Bkg_Error));
                EXPECT_EQ(bits(aux.Model.TCWV_Bkg_Error), bits(full_aux.Model.TCWV_Bkg_Error));
            }
        }
}

TEST_F(ChainMatrices, RetrievalStateMissingFromTheCovarianceGetsZero)
{
    pixel.Loc.lat = -60.0f;
    retrieval_states({7, 99});
    vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork);
    EXPECT_EQ(pixel.B(1, 1), 4.0);
    EXPECT_EQ(pixel.B(2, 1), 0.0);
    EXPECT_EQ(pixel.B(1, 2), 0.0);
    EXPECT_EQ(pixel.B(2, 2), 0.0);
}

TEST_F(ChainMatrices, RepeatedCovarianceIdTakesItsLastEntry)
{
    // Both of B's states carry id 7: the pairs are visited row state outermost, so the
    // last one, B(2, 2), is what the single retrieval state keeps.
    pixel.Loc.lat = -60.0f;
    aux.Cov.State_ID(2) = 7;
    retrieval_states({7});
    vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork);
    EXPECT_EQ(pixel.B(1, 1), static_cast<double>(2.1f));
    EXPECT_EQ(pixel.B(2, 2), static_cast<double>(2.1f));  // outside the 1 x 1 block: as it was
    EXPECT_EQ(pixel.B(1, 2), static_cast<double>(0.3f));
}

TEST_F(ChainMatrices, RetrievalWithMoreStatesThanTheMatrixIsRefused)
{
    pixel.Loc.lat = -60.0f;
    retrieval_states({7, 10, 13});
    EXPECT_THROW(vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork), hesk::RunStop);
    EXPECT_NE(log().find("CRITICAL : Retrieval has more state variables than the background covariance"),
              std::string::npos);
    EXPECT_NE(log().find("VOND_Get_B_Matrix"), std::string::npos);
}

TEST_F(ChainMatrices, MultiplicativeCovarianceOfWaterVapourOnly)
{
    pixel.Loc.lat = 0.0f;
    pixel.TCWVb = 5.0f;
    aux.Cov.State_Mult(2) = 2;
    vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork);
    EXPECT_DOUBLE_EQ(pixel.B(2, 2), static_cast<double>(4.2f) / 25.0);
    aux.Cov.State_Mult(1) = 2;
    EXPECT_THROW(vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork), hesk::RunStop);
    EXPECT_NE(log().find("CRITICAL : Multiplicative Covariance is only supported for TCWV"), std::string::npos);
    EXPECT_NE(log().find("Get_B_Matrix"), std::string::npos);
}

// The water-vapour state is a relative change of TCWVb: its variance is divided by
// TCWVb^2 (squared in single precision) and each covariance of its row and column by
// TCWVb once, in double; covariances between other states, and zeros of either sign,
// stay as they are. Three states with water vapour in the middle, so that a division
// of the wrong row, column or pair shows.
TEST_F(ChainMatrices, MultiplicativeStateScalesItsRowAndColumn)
{
    // The same bits: a NaN is one, a zero keeps its sign.
    const auto same = [](double got, double want) {
        return std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float c, tcwvb;
    } cases[] = {{0.15f, 30.0f}, {-2.5f, 30.0f}, {4.5f, 30.0f}, {0.15f, 24.5f}, {0.0f, 30.0f}, {-0.0f, 30.0f},
                 {0.0f, 0.0f},   {-0.0f, 0.0f},  {0.0f, nan},    {-0.0f, nan}};
    HeskGlobals::AuxData a;
    a.Cov.NStates = 3;
    a.Cov.NMatrices = 1;
    a.Cov.Lat_Lo(1) = -90.0f;
    a.Cov.Lat_Hi(1) = 90.0f;
    a.Cov.State_ID(1) = 7;
    a.Cov.State_ID(2) = 10;
    a.Cov.State_ID(3) = 5;
    a.Cov.State_Mult(2) = 2;
    a.Cov.Values.allocate(3, 3, 1);
    HeskPixel::PixelData p;
    p.NState = 3;
    p.B.allocate(3, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE("c " + std::to_string(c.c) + ", TCWVb " + std::to_string(c.tcwvb));
        const float v[3][3] = {{1.0f, c.c, 0.7f}, {c.c, 25.0f, -1.5f}, {0.7f, -1.5f, 2.0f}};
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) a.Cov.Values(i, j, 1) = v[i - 1][j - 1];
        p.TCWVb = c.tcwvb;
        HeskPixelLoaders::get_b_matrix(a, p);
        const double t = c.tcwvb;
        const double with_c = c.c == 0.0f ? static_cast<double>(c.c) : static_cast<double>(c.c) / t;
        EXPECT_PRED2(same, p.B(1, 2), with_c);
        EXPECT_PRED2(same, p.B(2, 1), with_c);
        EXPECT_PRED2(same, p.B(3, 2), static_cast<double>(-1.5f) / t);
        EXPECT_PRED2(same, p.B(2, 3), static_cast<double>(-1.5f) / t);
        EXPECT_PRED2(same, p.B(2, 2), 25.0 / static_cast<double>(c.tcwvb * c.tcwvb));
        EXPECT_EQ(p.B(1, 1), 1.0);
        EXPECT_EQ(p.B(3, 3), 2.0);
        EXPECT_EQ(p.B(1, 3), static_cast<double>(0.7f));
        EXPECT_EQ(p.B(3, 1), static_cast<double>(0.7f));
    }
}

TEST_F(ChainMatrices, ObservationErrorMatrix)
{
    pixel.Chan(1) = 8;
    pixel.Chan(2) = 9;
    pixel.RTM_Error(8) = 0.2f;
    pixel.RTM_Error(9) = 0.3f;
    pixel.Noise(8) = 0.1f;
    pixel.Noise(9) = 0.05f;
    pixel.R.fill(7.0);
    const struct {
        float satza;
        double r1, r2;
    } cases[] = {{0.0f, 0.05, 0.0925}, {60.0f, 0.17, 0.3625}};
    for (const auto& c : cases) {
        pixel.SatZA = c.satza;
        EXPECT_EQ(vond_get_r_matrix(pixel), 0);
        EXPECT_NEAR(pixel.R(1, 1), c.r1, 1e-6);
        EXPECT_NEAR(pixel.R(2, 2), c.r2, 1e-6);
        EXPECT_EQ(pixel.R(1, 2), 0.0);
        EXPECT_EQ(pixel.R(2, 1), 0.0);
    }
}

// R of one to four channels made afresh at every pixel, and on a second record made in
// full once and then by its diagonal alone, bit for bit: angles of 0, 60, 90 degrees
// and not a number, errors that are not numbers or infinite, and a record whose
// elements start as neither zero nor a number.
TEST_F(ChainMatrices, DiagonalOfRLeavesTheZerosOfTheFirstCall)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        float satza, noise, rtm_error;
    } pixels[] = {{0.0f, 0.1f, 0.2f}, {60.0f, 0.05f, 0.3f}, {90.0f, 0.1f, 0.2f}, {nan, 0.1f, 0.2f},
                  {30.0f, nan, 0.2f}, {30.0f, 0.1f, inf},   {45.0f, -0.2f, 0.0f}};
    for (int nchan = 1; nchan <= 4; ++nchan) {
        SCOPED_TRACE(std::to_string(nchan) + " channels");
        HeskPixel::PixelData fresh, kept;
        for (HeskPixel::PixelData* p : {&fresh, &kept}) {
            p->NChan = nchan;
            p->R.allocate(nchan, nchan);
            p->R.fill(std::nan(""));
            for (int k = 1; k <= nchan; ++k) p->Chan(k) = 5 + 2 * k;
        }
        bool first = true;
        for (const auto& px : pixels) {
            for (HeskPixel::PixelData* p : {&fresh, &kept}) {
                p->SatZA = px.satza;
                for (int k = 1; k <= nchan; ++k) {
                    p->Noise(5 + 2 * k) = px.noise * static_cast<float>(k);
                    p->RTM_Error(5 + 2 * k) = px.rtm_error + 0.01f * static_cast<float>(k);
                }
            }
            vond_get_r_matrix(fresh);
            if (first)
                vond_get_r_matrix(kept);
            else
                vond_get_r_matrix_diagonal(kept);
            first = false;
            for (int j = 1; j <= nchan; ++j)
                for (int i = 1; i <= nchan; ++i) {
                    EXPECT_EQ(bits(kept.R(i, j)), bits(fresh.R(i, j))) << "R(" << i << ", " << j << ") at " << px.satza;
                    if (i != j) {
                        EXPECT_EQ(bits(fresh.R(i, j)), bits(0.0)) << "R(" << i << ", " << j << ")";
                    }
                }
        }
    }
}

TEST_F(ChainMatrices, CleanUpReleasesTheWorkMatrices)
{
    pixel.Loc.lat = -60.0f;
    retrieval_states({7, 10});
    vond_get_b_matrix(aux, pixel, true, retrieval.rtv, bwork);
    ASSERT_TRUE(bwork.stored_b_matrix.allocated());
    EXPECT_EQ(clean_up_st_all(bwork, retrieval.work), 0);
    EXPECT_FALSE(bwork.stored_b_matrix.allocated());
    EXPECT_FALSE(bwork.temp_b_matrix.allocated());
    EXPECT_EQ(bwork.nstored_b_matrix, 0);
    EXPECT_EQ(bwork.ntemp_b_matrix, 0);
    EXPECT_EQ(clean_up_st_all(bwork, retrieval.work), 0);  // nothing of its own left
}

TEST_F(ChainMatrices, LandPixelErrorsReachLaterPixels)
{
    // A land pixel's B leaves its standard deviations in the forecast model ...
    pixel.SurfaceType = 0;
    pixel.Loc.lat = -60.0f;
    pixel.SatZA = 60.0f;
    pixel.Orography = 300.0f;
    vond_get_b_matrix(aux, pixel, false, retrieval.rtv, bwork);
    const float sst_error = aux.Model.SST_Bkg_Error;
    EXPECT_NEAR(sst_error, (1.5 * 2.0 + 0.5) * 2.0, 1e-4);
    // ... and the background step of the next pixel, a sea pixel, takes them as its errors.
    HeskPixel::PixelData next;
    for (int k = 1; k <= 4; ++k) next.Corner(k) = {1, 1, k == 1 ? 1.0f : 0.0f};
    next.SurfaceType = 1;
    for (int code : {7, 10}) {
        aux.Model.Srf(code).allocate(1, 1);
        aux.Model.Srf(code)(1, 1) = 290.0f;
    }
    HeskPixelLoaders::get_background_state(aux.Model, next);
    EXPECT_EQ(next.SSTb_Error, sst_error);
    EXPECT_EQ(next.TCWVb_Error, aux.Model.TCWV_Bkg_Error);
    EXPECT_EQ(next.TCWVb_Error, static_cast<float>(std::sqrt(static_cast<double>(2.1f))));
}

// The pixel's H straight from the tangent-linear grid, held bit for bit against the
// general field interpolation widened to double: grids with fewer or more states and
// channels than H, corners on the grid's edges, weights and values that are not
// numbers, infinite, subnormal, -0.0 or the missing value, and no grid at all.
TEST(ChainTangentLinears, HeldBitForBitAgainstTheFieldInterpolation)
{
    const float nan = std::nanf(""), inf = INFINITY;
    const float specials[] = {nan, inf, -inf, -1.0e30f, 1.0e-40f, -0.0f, 3.0e38f};
    struct Case {
        const char* name;
        int tl_states, tl_chans, h_states, h_chans;
        int corners[4][2];
        float w[4];
    };
    const Case cases[] = {
        {"bilinear inside", 2, 3, 2, 3, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, {0.42f, 0.18f, 0.28f, 0.12f}},
        {"grid edges", 2, 3, 2, 3, {{1, 1}, {5, 1}, {5, 4}, {1, 4}}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"one corner", 2, 3, 2, 3, {{4, 3}, {4, 3}, {4, 3}, {4, 3}}, {1.0f, 0.0f, -0.0f, 0.0f}},
        {"weights not numbers", 2, 3, 2, 3, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, {nan, 0.5f, inf, -inf}},
        {"three states", 3, 3, 3, 3, {{2, 1}, {3, 1}, {3, 2}, {2, 2}}, {0.3f, 0.2f, 0.4f, 0.1f}},
        {"more states and channels than H", 3, 4, 2, 3, {{1, 2}, {2, 2}, {2, 3}, {1, 3}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"fewer states and channels than H", 1, 2, 3, 4, {{3, 1}, {4, 1}, {4, 2}, {3, 2}}, {0.7f, 0.1f, 0.15f, 0.05f}},
        {"no states", 0, 3, 2, 3, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"no grid", -1, 0, 2, 3, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, {0.25f, 0.25f, 0.25f, 0.25f}},
    };
    constexpr double kUntouched = -7.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeskGlobals::RtmData rtm;
        if (c.tl_states >= 0) {
            rtm.TL.allocate(c.tl_states, c.tl_chans, 5, 4);
            float* v = rtm.TL.data();
            for (std::int64_t i = 0; i < rtm.TL.size(); ++i)
                v[i] = i % 5 == 3 ? specials[(i / 5) % 7] : 0.01f * static_cast<float>(i % 97) - 0.4f;
        }
        HeskPixel::PixelData p;
        for (int k = 1; k <= 4; ++k) p.Corner(k) = {c.corners[k - 1][0], c.corners[k - 1][1], c.w[k - 1]};
        p.H.allocate(c.h_states, c.h_chans);
        p.H.fill(kUntouched);
        VOND_ProcessImagery::tangent_linears(rtm, p);

        hesk::Array<float, 2> expected;
        if (c.tl_states >= 0) expected = HeskInterpolators::interpolatefield4(rtm.TL, p.Corner);
        for (int j = 1; j <= c.h_chans; ++j)
            for (int k = 1; k <= c.h_states; ++k) {
                const bool set = k <= c.tl_states && j <= c.tl_chans;
                const double want = set ? static_cast<double>(expected(k, j)) : kUntouched;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(p.H(k, j)), std::bit_cast<std::uint64_t>(want))
                    << "H(" << k << ", " << j << ") = " << p.H(k, j) << ", expected " << want;
            }
    }
}

// Whether the four corners are the same grid points, in order, field by field.
bool by_fields(const hesk::List<HeskPixel::GridCorner, 4>& a, const hesk::List<HeskPixel::GridCorner, 4>& b)
{
    bool same = true;
    for (int k = 1; k <= 4; ++k) same = same && a(k).x == b(k).x && a(k).y == b(k).y;
    return same;
}

// Corners compared as one word each against the comparison field by field: a change
// of a column or a row at any corner, in either direction and across zero, the sign
// bit and the extremes, and the weights, which do not count.
TEST(ChainTangentLinears, CornerWordsCompareAsTheirFields)
{
    using Corners = hesk::List<HeskPixel::GridCorner, 4>;
    Corners base;
    const int points[4][2] = {{2, 3}, {3, 3}, {3, 4}, {2, 4}};
    for (int k = 1; k <= 4; ++k) base(k) = {points[k - 1][0], points[k - 1][1], 0.25f};
    const std::int32_t values[] = {0, 1, -1, 4, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()};
    const auto by_words = [](const Corners& a, const Corners& b) {
        bool same = true;
        for (int k = 1; k <= 4; ++k)
            same = same && VOND_ProcessImagery::corner_point(a(k)) == VOND_ProcessImagery::corner_point(b(k));
        return same;
    };
    int differ = 0;
    for (int k = 1; k <= 4; ++k)
        for (int field = 0; field < 3; ++field)
            for (std::int32_t v : values) {
                Corners other = base;
                if (field == 0) other(k).x = v;
                if (field == 1) other(k).y = v;
                if (field == 2) other(k).w = static_cast<float>(v);
                const bool want = by_fields(base, other);
                differ += want ? 0 : 1;
                EXPECT_EQ(by_words(base, other), want) << k << " " << field << " " << v;
                EXPECT_EQ(by_words(other, base), want) << k << " " << field << " " << v;
            }
    EXPECT_GT(differ, 30);  // most of the cases are changes
}

// The work kept between pixels: a pixel with the last pixel's corners reads the blocks
// found then, any other corner, corner order or grid is found anew; the values read are
// the grid's current ones. H is held against the field interpolation at every call. The
// form that takes the corners as the cell step's, unchanged while its count of cells
// stays, gives the same H, the count changing with the corners.
TEST(ChainTangentLinears, WorkKeptBetweenPixels)
{
    HeskGlobals::RtmData a, b;
    for (auto* rtm : {&a, &b}) {
        rtm->TL.allocate(2, 3, 5, 4);
        float* v = rtm->TL.data();
        for (std::int64_t i = 0; i < rtm->TL.size(); ++i) v[i] = 0.5f + 0.03f * static_cast<float>(i % 41);
    }
    b.TL.fill(-2.0f);
    struct Step {
        const char* name;
        HeskGlobals::RtmData* rtm;
        int corners[4][2];
        float change;  // added to the first grid's values before the call
    };
    const Step steps[] = {
        {"first pixel", &a, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, 0.0f},
        {"same corners", &a, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, 0.0f},
        {"same corners, new values", &a, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, 0.125f},
        {"next cell", &a, {{3, 2}, {4, 2}, {4, 3}, {3, 3}}, 0.0f},
        {"corners in another order", &a, {{4, 2}, {3, 2}, {4, 3}, {3, 3}}, 0.0f},
        {"one corner moved", &a, {{4, 2}, {3, 2}, {4, 3}, {3, 4}}, 0.0f},
        {"another grid", &b, {{4, 2}, {3, 2}, {4, 3}, {3, 4}}, 0.0f},
        {"back to the first grid", &a, {{4, 2}, {3, 2}, {4, 3}, {3, 4}}, 0.0f},
    };
    VOND_ProcessImagery::CornerColumns work, cell_work;
    HeskInterpolators::GridCellWork cell;
    HeskPixel::PixelData p, q;
    p.H.allocate(2, 3);
    q.H.allocate(2, 3);
    const float w[4] = {0.42f, 0.18f, 0.28f, 0.12f};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.change != 0.0f)
            for (std::int64_t i = 0; i < a.TL.size(); ++i) a.TL.data()[i] += s.change;
        const HeskInterpolators::Corners last = p.Corner;
        for (int k = 1; k <= 4; ++k) p.Corner(k) = {s.corners[k - 1][0], s.corners[k - 1][1], w[k - 1]};
        if (!by_fields(last, p.Corner)) ++cell.cells;
        q.Corner = p.Corner;
        VOND_ProcessImagery::tangent_linears(*s.rtm, p, work);
        VOND_ProcessImagery::tangent_linears(*s.rtm, q, cell_work, cell);
        const hesk::Array<float, 2> expected = HeskInterpolators::interpolatefield4(s.rtm->TL, p.Corner);
        for (int j = 1; j <= 3; ++j)
            for (int k = 1; k <= 2; ++k) {
                const auto want = std::bit_cast<std::uint64_t>(static_cast<double>(expected(k, j)));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(p.H(k, j)), want);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(q.H(k, j)), want);
            }
    }
}

}  // namespace HESK_TEST_FILE
