// Rotation of a 3-vector about an arbitrary axis and projection of a 3-vector onto the
// plane perpendicular to a direction, built from 4 x 4 homogeneous transformations made
// of rotations about the coordinate axes.
//
// Both routines turn the given direction d onto the +z axis with F = Ry(beta) Rx(alpha)
// (n = d/|d|, alpha = atan2(ny, nz) when ny^2 + nz^2 > 0 else 0, beta = -atan2(nx,
// sqrt(ny^2 + nz^2))), work there and turn back with Rx(-alpha) Ry(-beta). A zero axis
// or normal has no direction: both routines then give the input vector unchanged.
//
// The transformations are rebuilt on every call (nothing is kept between calls), so the
// routines are pure functions of their arguments.
//
// Matrices are sixteen 64-bit reals in column order: element (row i, column j), both
// 1-based, at position 4 (j - 1) + i - 1 of the array.
#pragma once

#include <array>
#include <cstdint>

namespace ImVecRotate {

using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;  // homogeneous (x, y, z, w)
using Mat4 = std::array<double, 16>;

// out = v rotated about AXIS by ANGLE radians (right-handed).
void m0vcrot(const Vec3& axis, const double& angle, const Vec3& v, Vec3& out);
// out = v minus its component along NORMAL.
void m0vcpro(const Vec3& normal, const Vec3& v, Vec3& out);

// Rotations by +ANGLE about x, y and z.
void xrot4(const double& angle, Mat4& m);
void yrot4(const double& angle, Mat4& m);
void zrot4(const double& angle, Mat4& m);
// c = a b (c may not be a or b).
void m4mul(const Mat4& a, const Mat4& b, Mat4& c);
// out = m h.
void vhtran(const Mat4& m, const Vec4& h, Vec4& out);
// h = (v, 1); v = (x/w, y/w, z/w).
void vctovh(const Vec3& v, Vec4& h);
void vhtovc(const Vec4& h, Vec3& v);
void vccopy(const Vec3& v, Vec3& out);
double vcmag(const Vec3& v);
// 1 when the three components are exactly equal, else 0.
std::int32_t lvceq(const Vec3& a, const Vec3& b);

}  // namespace ImVecRotate
