// The per-pixel numerical paths must not touch the heap: the small inversions, the
// decomposition of a retrieval's measurement matrix, the grid cell and field sums at a
// pixel, the table interpolation once its buffer exists, and the glint and Planck
// physics. Every allocation of this test program is counted.
#include <gtest/gtest.h>

#include "hesk_allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "HeskMod_Maths/HeskInterpolators.hpp"
#include "HeskMod_Maths/HeskMatrixOps.hpp"
#include "HeskMod_Physics/HeskScattPhysics.hpp"

namespace HESK_TEST_FILE {

// Only heap allocations made between the two counter reads fail the test, so set-up may allocate
// freely.
TEST(HotPaths, NoHeapAllocationPerCall)
{
    // Set-up, which may allocate.
    std::vector<std::vector<double>> mats;
    // Orders 1 to 7 are stored column by column (index i + j*n). The extra 5.0 on the diagonal
    // makes each matrix diagonally dominant, so it can be inverted. For n = 2 this gives [6, 0.5;
    // 0.5, 5.333].
    for (int n = 1; n <= 7; ++n) {
        std::vector<double> a(static_cast<std::size_t>(n * n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i + j * n)] = (i == j ? 5.0 : 0.0) + 1.0 / (1 + i + j);
        mats.push_back(a);
    }
    // Y takes 49 = 7*7 values, the largest inverse. w, u and v fit the singular values and the 4x2
    // and 2x2 factors of J.
    std::vector<double> Y(49), w(2), u(8), v(4);
    const std::vector<double> J = {0.9, 0.8, 0.7, 0.6, -0.2, -0.35, -0.5, -0.65};

    HeskGlobals::ModelGrid g;
    g.LatLon_Grid = true;
    g.NCols = 36;
    g.NRows = 19;
    g.Lat0 = -90.0f;
    g.DLat = 10.0f;
    g.DLon = 10.0f;
    hesk::Array<std::int32_t, 2> types(36, 19);
    types.fill(0);
    // One cell of type 1, matched by the pixel's surface type 1, sets up the widened-cell case of
    // the first modelindices call.
    types(20, 9) = 1;
    hesk::Array<float, 2> field(36, 19);
    hesk::Array<float, 4> tl(2, 3, 36, 19);
    hesk::Array<float, 2> tl_out(2, 3);
    HeskPixel::PixelData pixel;
    pixel.Loc.lat = -5.0f;
    pixel.Loc.lon = 185.0f;
    pixel.SurfaceType = 1;
    hesk::List<std::int32_t, 4> flags;
    flags.fill(0);
    flags(2) = 1;
    hesk::List<float, 4> values;
    values.fill(1.0f);
    const std::vector<float> tx = {0, 1, 2, 3}, ty = {0, 1, 4, 9};
    const float at = 1.5f;
    float res = 0.0f;
    HeskInterpolators::LinearInterpWork table_work;
    // These warm-up calls size table_work's buffer so the timed calls reuse it. Without them, the
    // first timed use could allocate and break the count.
    HeskInterpolators::linear_interp(tx, ty, std::span<const float>(&at, 1), std::span<float>(&res, 1), table_work);
    HeskScattPhysics::cox_munk_correction(0.5f, 0.4f, 2.9f, 6.0f, table_work);  // the reflectivity table's buffer

    const long before = hesk_test::allocations.load();
    double d = 0.0;
    std::int32_t st = 0;
    // st is overwritten by every invert and determ call, so the final status check sees only the
    // last determ.
    for (int n = 1; n <= 7; ++n) {
        HeskMatrixOps::invert(mats[static_cast<std::size_t>(n - 1)].data(), n, Y.data(), d, st);
        HeskMatrixOps::determ(HeskMatrixOps::CView(mats[static_cast<std::size_t>(n - 1)].data(), n, n), n, st);
    }
    HeskMatrixOps::svdsingle(HeskMatrixOps::CView(J.data(), 4, 2), HeskMatrixOps::VecView(w.data(), 2), 0,
                             HeskMatrixOps::View(u.data(), 4, 2), 1, HeskMatrixOps::View(v.data(), 2, 2));
    HeskInterpolators::modelindices(pixel, g, types);  // widened cell
    pixel.SurfaceType = 0;
    HeskInterpolators::modelindices(pixel, g, types);
    // Results are summed so the timed calls feed an outcome that the final checks read.
    float sum = HeskInterpolators::interpolatefield2(field, pixel.Corner);
    HeskInterpolators::interpolatefield4(tl, pixel.Corner, tl_out);
    sum += HeskInterpolators::interpolate(flags, 0.3f, 0.4f, values);
    HeskInterpolators::linear_interp(tx, ty, std::span<const float>(&at, 1), std::span<float>(&res, 1), table_work);
    sum += HeskScattPhysics::cox_munk_correction(0.5f, 0.4f, 2.9f, 6.0f, table_work);
    sum += HeskScattPhysics::atm_scatt_rad(0.5f, 0.4f, 27.0f, table_work);
    sum += HeskScattPhysics::rad_to_t(HeskScattPhysics::t_to_rad(290.0f, 2700.0f, 1.0f, 0.999f), 2700.0f, 1.0f, 0.999f);
    const long after = hesk_test::allocations.load();

    // A nonzero difference means at least one hot-path call reached the heap.
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(st, 0);
    EXPECT_GT(sum, 0.0f);
}

}  // namespace HESK_TEST_FILE
