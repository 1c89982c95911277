// The value types of the planetary navigation: rotation and projection of vectors
// against rotation matrices the test builds from Rodrigues' formula, the zero axis,
// point ranges, the unit-vector and angle edge cases, the raw coordinate routines, the
// text form, row matrices growing with their values in place, and handle tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "imago/ImPointVector.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImVecRotate.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImPointVector;
using ImVecRotate::Vec3;
constexpr double kPi = std::numbers::pi;

// v turned about unit axis k by angle a (Rodrigues).
Vec3 rodrigues(const Vec3& axis, double a, const Vec3& v)
{
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const Vec3 k{axis[0] / len, axis[1] / len, axis[2] / len};
    const double c = std::cos(a), s = std::sin(a);
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const Vec3 kxv{k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1.0 - c);
    return out;
}

TEST(VectorRotation, AgreesWithRodriguesForAxesInEveryOctant)
{
    const Vec3 axes[] = {{0, 0, 1}, {0, 0, 2}, {1, 0, 0}, {0, -3, 0}, {1, 2, 3}, {-1, 0.5, -2}, {0.3, -0.7, 0.1}};
    const double angles[] = {kPi / 2, -0.3, 2.5, 1e-6};
    const Vec3 v{1.5, -2.0, 0.25};
    for (const Vec3& axis : axes)
        for (double a : angles) {
            Vec3 out{};
            ImVecRotate::m0vcrot(axis, a, v, out);
            const Vec3 want = rodrigues(axis, a, v);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(out[i], want[i], 1e-13) << axis[0] << axis[1] << axis[2] << " " << a;
        }
    Vec3 out{};
    ImVecRotate::m0vcrot({0, 0, 2}, kPi / 2, {1, 0, 0}, out);
    EXPECT_NEAR(out[0], 0.0, 1e-15);
    EXPECT_NEAR(out[1], 1.0, 1e-15);
}

TEST(VectorRotation, ProjectionRemovesTheNormalComponent)
{
    Vec3 out{};
    ImVecRotate::m0vcpro({0, 0, 5}, {1, 2, 3}, out);
    EXPECT_NEAR(out[0], 1.0, 1e-14);
    EXPECT_NEAR(out[1], 2.0, 1e-14);
    EXPECT_NEAR(out[2], 0.0, 1e-14);
    // An oblique normal: v - (v.n) n / |n|^2.
    const Vec3 n{1, -2, 0.5}, v{0.3, 4.0, -1.0};
    ImVecRotate::m0vcpro(n, v, out);
    const double vn = (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], v[i] - vn * n[i], 1e-13);
}

TEST(VectorRotation, ZeroAxisOrNormalLeavesTheVector)
{
    const Vec3 v{1, 2, 3};
    Vec3 out{};
    ImVecRotate::m0vcrot({0, 0, 0}, 1.0, v, out);
    EXPECT_EQ(out, v);
    ImVecRotate::m0vcpro({0, 0, 0}, v, out);
    EXPECT_EQ(out, v);
    // Through the vector layer too: the result keeps v's type.
    const Vector r = M0VCrotate(1.0, Vector{1, 0, 0, 0}, Vector{4, 1, 2, 3});
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(r.x, 1.0);
    EXPECT_EQ(r.z, 3.0);
}

TEST(Points, RangeTypesAndIdentity)
{
    struct Case {
        std::int32_t type;
        double x, want;
    } cases[] = {{0, 7.0, 7.0 - 2 * kPi}, {2, -kPi, kPi}, {3, kPi, kPi}, {3, -7.0, -7.0 + 2 * kPi},
                 {0, 1e6 * kPi + 0.5, 0.5}, {1, 7.0, 7.0}, {4, -7.0, -7.0}};
    for (const Case& c : cases) {
        Point p = M0PTmake(c.type, c.x, 0.2, 3.0);
        M0PTrange(p);
        EXPECT_NEAR(p.x, c.want, 1e-9) << c.type << " " << c.x;
        EXPECT_GT(p.x, c.type == 1 || c.type == 4 ? -100.0 : -kPi);
    }
    Point inf = M0PTmake(0, INFINITY, 0, 0);
    M0PTrange(inf);  // no turn count brings it into range: left, and the call returns
    EXPECT_TRUE(std::isinf(inf.x));

    for (std::int32_t t = -1; t <= 6; ++t) {
        EXPECT_EQ(M0PTvalid_type(t), t >= 0 && t <= 4 ? 1 : 0) << t;
        EXPECT_EQ(M0VCvalid_type(t), t == 1 || t == 4 ? 1 : 0) << t;
        EXPECT_EQ(M0PTis_celestial(t), t == 3 || t == 4 ? 1 : 0) << t;
    }
    const Point a = M0PTmake(1, 1, 2, 3), b = M0PTmake(4, 4, 6, 8);
    const Vector d = M0PTdiff(a, b);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.x, 3.0);
    EXPECT_EQ(d.z, 5.0);
    EXPECT_EQ(M0PTidentical(M0PToffset(a, d), M0PTmake(1, 4, 6, 8)), 1);
    EXPECT_EQ(M0PTidentical(a, M0PTmake(4, 1, 2, 3)), 0);
}

TEST(Vectors, NormAngleAndZero)
{
    // Squared length within one epsilon of 1: returned bit for bit. (1 - 2^-53) squared
    // rounds to 1 - 2^-52, one epsilon below 1; dividing by the length would give 1.
    const Vector near_unit{1, std::nextafter(1.0, 0.0), 0.0, 0.0};
    ASSERT_EQ(M0VCinner(near_unit, near_unit), 1.0 - kVectorEpsilon);
    const Vector kept = M0VCnorm(near_unit);
    EXPECT_EQ(std::memcmp(&kept.x, &near_unit.x, sizeof(double)), 0);
    EXPECT_EQ(M0VCnorm(Vector{1, 1.0 + kVectorEpsilon, 0.0, 0.0}).x, 1.0);  // 4.4e-16 off: normalised
    const Vector n = M0VCnorm(Vector{4, 3, 0, 4});
    EXPECT_EQ(n.type, 4);
    EXPECT_DOUBLE_EQ(n.x, 0.6);
    EXPECT_DOUBLE_EQ(n.z, 0.8);
    const Vector zero = M0VCnorm(Vector{1, 0, 0, 0});
    EXPECT_EQ(zero.x, 0.0);  // no direction: zero back, not NaN

    // Parallel vectors whose computed cosine lands above 1: angle 0, not NaN.
    const Vector p{1, 0.1, 0.2, 0.3};
    int above = 0;
    for (int k = 1; k <= 400; ++k) {
        const Vector q = M0VCscale(0.37 * k, p);
        if (M0VCinner(p, q) / (M0VCmag(p) * M0VCmag(q)) <= 1.0) continue;
        ++above;
        EXPECT_EQ(M0VCangle(p, q), 0.0) << k;
    }
    EXPECT_GT(above, 0);
    EXPECT_NEAR(M0VCangle(p, M0VCscale(-2.0, p)), kPi, 1e-7);
    EXPECT_NEAR(M0VCangle(Vector{1, 1, 0, 0}, Vector{1, 1, 1, 0}), kPi / 4, 1e-15);

    EXPECT_EQ(M0VCzero(Vector{1, 1e-17, 0, 0}), 1);
    EXPECT_EQ(M0VCzero(Vector{1, 1e-15, 0, 0}), 0);
    const Vector c = M0VCcross(Vector{4, 1, 0, 0}, Vector{1, 0, 1, 0});
    EXPECT_EQ(c.type, 4);
    EXPECT_EQ(c.z, 1.0);
}

TEST(Vectors, TextForm)
{
    char* text = nullptr;
    ASSERT_EQ(M0VCstr(&text, Vector{4, 1.5, -2.25, 1000.0}), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "type= CC (x,y,z)=     1.500000     -2.250000   1000.000000");
    ASSERT_EQ(M0VCstr(&text, Vector{7, 0, 0, 0}), 0);
    EXPECT_EQ(std::string(text).substr(0, 9), "type=NIL ");
    void* place = text;
    ImTextUtil::M0freeMemory(&place);
}

TEST(RawCoordinates, SphericalRoundTripAndTurn)
{
    const double xyz[3] = {3.0, -4.0, 12.0};
    double adr[3] = {};
    M0xyz_adr(xyz, adr);
    EXPECT_NEAR(adr[0], std::atan2(-4.0, 3.0), 1e-15);
    EXPECT_NEAR(adr[1], std::asin(12.0 / 13.0), 1e-15);
    EXPECT_NEAR(adr[2], 13.0, 1e-14);
    double back[3] = {};
    M0adr_xyz(adr, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], xyz[i], 1e-13);
    double turned[3] = {1.0, 0.0, 5.0};
    M0zrot(turned, turned, kPi / 2);
    EXPECT_NEAR(turned[0], 0.0, 1e-15);
    EXPECT_NEAR(turned[1], 1.0, 1e-15);
    EXPECT_EQ(turned[2], 5.0);
}

TEST(RowMatrices, GrowingKeepsEveryValueAtItsRowAndColumn)
{
    RowMatrix* m = nullptr;
    ASSERT_EQ(M0MTnew(&m, 2, 3), 0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) m->rows[i][j] = 10 * i + j;
    ASSERT_EQ(M0MTresize(&m, 2, 5), 0);
    EXPECT_EQ(m->row_count, 2);
    EXPECT_EQ(m->column_count, 5);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m->rows[i][j], 10 * i + j) << i << j;
    EXPECT_EQ(m->rows[1] - m->rows[0], 5);
    // More rows and columns at once; then fewer in use, the allocation kept.
    ASSERT_EQ(M0MTresize(&m, 4, 7), 0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m->rows[i][j], 10 * i + j) << i << j;
    m->rows[3][6] = 99.0;
    ASSERT_EQ(M0MTresize(&m, 1, 2), 0);
    EXPECT_EQ(m->allocated_rows, 4);
    EXPECT_EQ(m->allocated_columns, 7);
    EXPECT_EQ(m->row_count, 1);
    EXPECT_EQ(m->rows[3][6], 99.0);
    M0MTdel(&m);
    EXPECT_EQ(m, nullptr);
}

TEST(HandleTables, GrowStoreCopiesAndReplace)
{
    HandleTable* t = nullptr;
    ASSERT_EQ(M0NDnew(sizeof(double), &t), 0);
    double value = 1.5;
    ASSERT_EQ(M0NDadd(t, 1, &value, sizeof value), 0);
    EXPECT_EQ(t->slot_count, 1);
    value = 3.5;
    ASSERT_EQ(M0NDadd(t, 3, &value, sizeof value), 0);
    EXPECT_EQ(t->slot_count, 3);
    EXPECT_EQ(t->slots[1], nullptr);
    double got = 0.0;
    EXPECT_EQ(M0NDget(t, 2, sizeof got, &got), -1);
    EXPECT_EQ(M0NDget(t, 4, sizeof got, &got), -1);
    EXPECT_EQ(M0NDget(t, 0, sizeof got, &got), -1);
    ASSERT_EQ(M0NDget(t, 1, sizeof got, &got), 0);
    EXPECT_EQ(got, 1.5);  // a copy: later changes of the caller's record do not reach it
    value = 7.0;
    ASSERT_EQ(M0NDadd(t, 1, &value, sizeof value), 0);  // replaces the record
    ASSERT_EQ(M0NDget(t, 1, sizeof got, &got), 0);
    EXPECT_EQ(got, 7.0);
    ASSERT_EQ(M0NDget(t, 3, sizeof got, &got), 0);
    EXPECT_EQ(got, 3.5);
    EXPECT_EQ(M0NDadd(t, 0, &value, sizeof value), -1);
    M0NDdel(&t);
    EXPECT_EQ(t, nullptr);
}

}  // namespace

}  // namespace HESK_TEST_FILE
