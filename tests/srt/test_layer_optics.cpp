// The layer-optics record: allocation, reallocation, destroy with and without keeping
// the scalars, the counter check and the deep copy.
#include <gtest/gtest.h>

#include "srt/Message_Handler.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt_test_support.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace SRT_AtmScatter_Define;
using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

TEST(LayerOpticsRecord, AllocatesZeroedArraysAndRefusesEmptyDimensions)
{
    srt_test::StdoutCapture out;
    SRT_AtmScatter a;
    // Dimensions are layers, Legendre terms and phase elements. Phase_Coefficient holds 7*1*3
    // values because its Legendre index starts at 0, giving terms 0 to 6.
    ASSERT_EQ(srt_allocate_atmscatter(3, 6, 1, a), SUCCESS);
    EXPECT_EQ(a.Phase_Coefficient.size(), 7 * 1 * 3);
    EXPECT_EQ(a.Phase_Coefficient.lbound(1), 0);
    EXPECT_EQ(a.Max_Legendre_Terms, 6);
    EXPECT_EQ(a.n_Legendre_Terms, 6);
    EXPECT_EQ(a.n_Allocates, 1);
    for (double v : a.Phase_Coefficient) EXPECT_EQ(v, 0.0);

    // Each tuple sets one dimension to zero. The refusal must leave the earlier allocation and its
    // sizes intact.
    for (auto [l, t, p] : {std::tuple{0, 6, 1}, std::tuple{3, 0, 1}, std::tuple{3, 6, 0}}) {
        out.clear();
        EXPECT_EQ(srt_allocate_atmscatter(l, t, p, a), FAILURE);
        EXPECT_NE(out.text().find("Input dimensions must be > 0."), std::string::npos);
        EXPECT_EQ(a.n_Layers, 3);  // the allocated record is intact
        EXPECT_TRUE(srt_associated_atmscatter(a));
    }
}

TEST(LayerOpticsRecord, ReallocationKeepsTheOffsetAndTheCounter)
{
    SRT_AtmScatter a;
    ASSERT_EQ(srt_allocate_atmscatter(3, 6, 1, a), SUCCESS);
    a.Legendre_Offset = 5;
    a.Optical_Depth(2) = 1.5;
    // Allocating an already allocated record replaces the arrays with zeroed ones. Legendre_Offset
    // is kept and the counter stays at 1.
    ASSERT_EQ(srt_allocate_atmscatter(5, 4, 1, a), SUCCESS);
    EXPECT_EQ(a.Legendre_Offset, 5);
    EXPECT_EQ(a.n_Allocates, 1);
    EXPECT_EQ(a.Optical_Depth.size(), 5);
    EXPECT_EQ(a.Optical_Depth(2), 0.0);

    // Passing 1 keeps the scalars: all dimensions go to zero, but Legendre_Offset survives.
    ASSERT_EQ(srt_destroy_atmscatter(a, 1), SUCCESS);
    EXPECT_EQ(a.Legendre_Offset, 5);
    EXPECT_EQ(a.n_Layers + a.Max_Legendre_Terms + a.n_Legendre_Terms + a.Max_Phase_Elements + a.n_Phase_Elements, 0);
    EXPECT_FALSE(srt_associated_atmscatter(a, 1));
    // A plain destroy of a record without arrays still succeeds, and it resets the scalars,
    // including the offset and the counter.
    EXPECT_EQ(srt_destroy_atmscatter(a), SUCCESS);  // never allocated now: only the scalars
    EXPECT_EQ(a.Legendre_Offset, 0);
    EXPECT_EQ(a.n_Allocates, 0);
}

TEST(LayerOpticsRecord, CounterOutOfStepIsReported)
{
    srt_test::StdoutCapture out;
    SRT_AtmScatter a;
    a.n_Allocates = 1;  // counter without arrays
    // The counter is incremented to 2 and the arrays are still allocated, but the mismatch is
    // reported and FAILURE is returned.
    EXPECT_EQ(srt_allocate_atmscatter(2, 4, 1, a), FAILURE);
    EXPECT_EQ(a.n_Allocates, 2);
    EXPECT_TRUE(srt_associated_atmscatter(a));
    EXPECT_NE(out.text().find("Allocation counter /= 1, Value = 2"), std::string::npos);
}

TEST(LayerOpticsRecord, AssignCopiesDeeplyAndRefusesAnEmptyInput)
{
    srt_test::StdoutCapture out;
    SRT_AtmScatter in, o;
    // Copying from a record without arrays fails and leaves the output unallocated.
    EXPECT_EQ(srt_assign_atmscatter(in, o), FAILURE);
    EXPECT_FALSE(srt_associated_atmscatter(o, 1));

    ASSERT_EQ(srt_allocate_atmscatter(2, 6, 1, in), SUCCESS);
    // n_Legendre_Terms is set below Max_Legendre_Terms to check that the copy carries both values
    // separately.
    in.n_Legendre_Terms = 4;
    in.Legendre_Offset = 5;
    in.Optical_Depth(1) = 0.25;
    in.Phase_Coefficient(0, 1, 2) = 0.5;
    ASSERT_EQ(srt_assign_atmscatter(in, o), SUCCESS);
    EXPECT_EQ(o.Max_Legendre_Terms, 6);
    EXPECT_EQ(o.n_Legendre_Terms, 4);
    EXPECT_EQ(o.Legendre_Offset, 5);
    EXPECT_EQ(o.Optical_Depth(1), 0.25);
    EXPECT_EQ(o.Phase_Coefficient(0, 1, 2), 0.5);
    // Changing the source after the copy must not show in o, which proves the arrays were copied
    // rather than shared.
    in.Optical_Depth(1) = 1.0;
    EXPECT_EQ(o.Optical_Depth(1), 0.25);

    // Zeroing clears the arrays but keeps the scalar offset.
    srt_zero_atmscatter(o);
    EXPECT_EQ(o.Phase_Coefficient(0, 1, 2), 0.0);
    EXPECT_EQ(o.Legendre_Offset, 5);
}

}  // namespace

}  // namespace HESK_TEST_FILE
