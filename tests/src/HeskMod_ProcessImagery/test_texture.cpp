// The texture of a pass: local_std_dev with the column sums of its lines kept in a work
// record against the box walk of every pixel (local_std_dev without work), bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "HeskMod_ProcessImagery/HeskPixelLoaders.hpp"

namespace HESK_TEST_FILE {

using namespace HeskPixelLoaders;
using HeskGlobals::ImageData;
using HeskPixel::PixelData;

namespace {

// A fixed sequence of pseudo-random numbers.
struct Sequence {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 32);
    }
    // A float of full precision in [lo, hi).
    float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) * 0x1p-24f; }
};

// Values where the column sums must give way to the box walk, or only just need not: both
// sides of the offset and of the limit of exact sums, missing values, values that are not
// numbers or infinite.
const float kEdgeValues[] = {240.0f,
                             std::nextafter(240.0f, 0.0f),
                             std::nextafter(240.0f, 1000.0f),
                             kTextureColumnLimit,
                             std::nextafter(kTextureColumnLimit, 0.0f),
                             std::nextafter(kTextureColumnLimit, 1000.0f),
                             800.0f,
                             120.5f,
                             0.0f,
                             -1.0e30f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};

// How a test image is made: its size, how often a value is one of kEdgeValues or of full
// precision above the limit (where sums in another order may round differently), how its
// mask classes lie, and which channel positions are textural.
struct TextureCase {
    const char* name;
    int ne, nl;
    int edge_per_mille;   // values taken from kEdgeValues
    int large_per_mille;  // values from the limit to 128 times it
    int mask_kind;        // 0 one class; 1 blocks of two classes; 2 any of four classes at any pixel
    std::vector<std::int32_t> text;  // positions in Chan of the textural channels
};

constexpr std::int32_t kMaps[4] = {7, 8, 9, 10};  // Chan(1..4); map 9 has the image's texture
constexpr std::int32_t kTextureMap = 9;

ImageData make_image(const TextureCase& c, Sequence& seq)
{
    ImageData img;
    img.Npts = {c.nl, c.ne};  // lines, elements
    img.LandSeaMask.allocate(c.ne, c.nl);
    for (std::int32_t m : kMaps) img.Chan_Data(m).allocate(c.ne, c.nl);
    img.Chan_LSD(kTextureMap).allocate(c.ne, c.nl);
    const std::int8_t classes[4] = {1, 0, 2, 127};
    for (int l = 1; l <= c.nl; ++l)
        for (int e = 1; e <= c.ne; ++e) {
            std::int8_t cls = 1;
            if (c.mask_kind == 1) cls = ((e - 1) / 3 + (l - 1) / 4) % 3 == 2 ? 0 : 1;
            if (c.mask_kind == 2) cls = classes[seq.next() % 4];
            img.LandSeaMask(e, l) = cls;
            for (std::int32_t m : kMaps) {
                const std::uint32_t r = seq.next();
                float x = 0.0f;
                const int per_mille = static_cast<int>(r % 1000);
                if (per_mille < c.edge_per_mille)
                    x = kEdgeValues[(r >> 10) % std::size(kEdgeValues)];
                else if (per_mille < c.edge_per_mille + c.large_per_mille)
                    x = kTextureColumnLimit * std::exp2(seq.uniform(0.0f, 7.0f));
                else if ((r >> 10) % 8 == 0)
                    x = seq.uniform(700.0f, kTextureColumnLimit);  // the largest squares summed
                else if ((r >> 10) % 8 == 1)
                    x = seq.uniform(240.0f, 241.0f);  // the smallest, down to 2^-16 above 240
                else
                    x = seq.uniform(265.0f, 315.0f);
                img.Chan_Data(m)(e, l) = x;
            }
            img.Chan_LSD(kTextureMap)(e, l) = seq.uniform(0.0f, 2.0f);
        }
    return img;
}

PixelData textural_pixel(const std::vector<std::int32_t>& text, std::int32_t e, std::int32_t l)
{
    PixelData p;
    p.Pos = {l, e};
    for (int j = 1; j <= 4; ++j) {
        p.Chan(j) = kMaps[j - 1];
        p.Noise_Init(kMaps[j - 1]) = 0.1f * static_cast<float>(j);
        p.Noise(kMaps[j - 1]) = 0.2f * static_cast<float>(j);
    }
    p.NText = static_cast<std::int32_t>(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) p.Text_Chan(static_cast<int>(k) + 1) = text[k];
    return p;
}

// Every slot of the three texture lists, as bits.
void expect_same_texture(const PixelData& got, const PixelData& want, const char* name, std::int32_t e,
                         std::int32_t l)
{
    for (int m = 1; m <= HeskGlobals::Hesk_Max_Chans; ++m) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.LSD(m)), std::bit_cast<std::uint32_t>(want.LSD(m)))
            << name << ": map " << m << " at " << e << ", " << l;
        EXPECT_EQ(got.LSD_Count(m), want.LSD_Count(m)) << name << ": map " << m << " at " << e << ", " << l;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.LSD_Error(m)), std::bit_cast<std::uint32_t>(want.LSD_Error(m)))
            << name << ": map " << m << " at " << e << ", " << l;
    }
}

}  // namespace

// Every pixel of a segment, at its edges and inside, gets from the column sums of its
// line the bits the box walk gives it: with one, two or three textural channels and one
// of the image's own texture among them, on segments of one line or one element, over
// one mask class, blocks of two or any class at any pixel, with values on both sides
// of the offset and of the limit of exact sums, missing, not a number and infinite.
// The pixels are visited line by line as the pass does, then again from the last line
// back and with lines left out, so that the columns are found again for each line.
TEST(Texture, ColumnSumsMatchTheBoxWalkAtEveryPixel)
{
    const TextureCase cases[] = {
        {"clean, two channels", 9, 7, 0, 0, 0, {2, 3}},
        {"clean near the offset and the limit", 8, 6, 0, 0, 1, {1, 2, 4}},
        {"few edge values, blocks", 11, 9, 40, 0, 1, {2, 3}},
        {"many edge values, one channel", 16, 12, 150, 0, 0, {2}},
        {"above the limit", 12, 10, 0, 60, 0, {1, 4}},
        {"any class anywhere", 6, 6, 20, 10, 2, {4, 3, 1, 2}},
        {"one line", 9, 1, 30, 10, 1, {1, 2}},
        {"one element", 1, 8, 30, 10, 1, {2, 4}},
        {"two by two", 2, 2, 0, 0, 0, {2, 1}},
        {"one pixel", 1, 1, 0, 0, 0, {1, 2}},
        {"image's texture alone", 4, 3, 0, 0, 0, {3}},
    };
    Sequence seq{20261213u};
    for (const TextureCase& c : cases) {
        const ImageData img = make_image(c, seq);
        TextureWork work;
        const auto check = [&](std::int32_t e, std::int32_t l) {
            PixelData got = textural_pixel(c.text, e, l);
            PixelData want = textural_pixel(c.text, e, l);
            ASSERT_EQ(local_std_dev(got, img, work), 0);
            ASSERT_EQ(local_std_dev(want, img), 0);
            expect_same_texture(got, want, c.name, e, l);
        };
        for (int l = 1; l <= c.nl; ++l)
            for (int e = 1; e <= c.ne; ++e) check(e, l);
        for (int l = c.nl; l >= 1; l -= 2)
            for (int e = c.ne; e >= 1; e -= 2) check(e, l);
    }
}

// What lets the columns stand for the box: above the offset and below the limit, every
// sum of values after the offset and of their squares, of up to nine of them, is exact in
// double, so no order of adding them can change it. Boxes of values from just above 240
// (the finest steps) to just below the limit (the largest squares) are summed in the box
// walk's order and compared with the exact sums, in whole steps of 2^-16 and 2^-32.
TEST(Texture, SumsBelowTheLimitAreExact)
{
    Sequence seq{722u};
    const float top = std::nextafter(kTextureColumnLimit, 0.0f);
    for (int box = 0; box < 20000; ++box) {
        double sum = 0.0, sum2 = 0.0;
        std::int64_t steps = 0, steps2 = 0;  // of 2^-16 and of 2^-32
        for (int k = 0; k < 9; ++k) {
            const std::uint32_t r = seq.next();
            float x = top;
            if (r % 4 == 0)
                x = std::nextafter(240.0f, 1000.0f) + static_cast<float>(r >> 28) * 0x1p-16f;
            else if (r % 4 == 1)
                x = seq.uniform(240.0f, kTextureColumnLimit);
            else if (r % 4 == 2)
                x = seq.uniform(kTextureColumnLimit - 4.0f, kTextureColumnLimit);
            ASSERT_GT(x, 240.0f);
            ASSERT_LT(x, kTextureColumnLimit);
            const double v = static_cast<double>(x) - 240.0;
            const auto q = static_cast<std::int64_t>(std::ldexp(v, 16));
            ASSERT_EQ(std::ldexp(static_cast<double>(q), -16), v) << x;
            sum += v;
            sum2 += v * v;
            steps += q;
            steps2 += q * q;
            ASSERT_EQ(static_cast<std::int64_t>(std::ldexp(sum, 16)), steps) << "box " << box << ", value " << k;
            ASSERT_EQ(static_cast<std::int64_t>(std::ldexp(sum2, 32)), steps2) << "box " << box << ", value " << k;
        }
    }
}

}  // namespace HESK_TEST_FILE
