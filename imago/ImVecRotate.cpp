/*
 * Each call builds its matrices fresh as locals: vr_align finds the two angles that bring a
 * direction onto +z, the rotation builders and m4mul compose them, and vr_apply or vhtran carries
 * a vector through in homogeneous form. The fourth row of every rotation stays (0, 0, 0, 1), so w
 * stays 1 and vhtovc's division changes nothing.
 */
#include "imago/ImVecRotate.hpp"

#include <cmath>

namespace ImVecRotate {

namespace {

// Element (row i, column j), 1-based, of a column-ordered matrix.
double& vr_at(Mat4& m, int i, int j) { return m[static_cast<std::size_t>(4 * (j - 1) + i - 1)]; }
// Read-only twin of the overload above, for const matrices.
double vr_at(const Mat4& m, int i, int j) { return m[static_cast<std::size_t>(4 * (j - 1) + i - 1)]; }

Mat4 vr_identity()
{
    Mat4 m{};
    for (int i = 1; i <= 4; ++i) vr_at(m, i, i) = 1.0;
    return m;
}

// The angles that turn direction d onto +z; false for a zero direction.
bool vr_align(const Vec3& d, double& alpha, double& beta)
{
    const double len = vcmag(d);
    // Written as a negated test so that a NaN length is also refused.
    if (!(len > 0.0)) return false;
    const double nx = d[0] / len, ny = d[1] / len, nz = d[2] / len;
    const double r = std::sqrt(ny * ny + nz * nz);
    // With ny = nz = 0 the direction lies on the x axis: for d = (1, 0, 0), alpha = 0 and beta =
    // -atan2(1, 0) = -pi/2, and column 1 of Ry(-pi/2) is (0, 0, 1), taking x onto +z.
    alpha = r > 0.0 ? std::atan2(ny, nz) : 0.0;
    beta = -std::atan2(nx, r);
    return true;
}

// out = vhtovc(t (v, 1)).
void vr_apply(const Mat4& t, const Vec3& v, Vec3& out)
{
    Vec4 h{};
    Vec4 th{};
    vctovh(v, h);
    vhtran(t, h, th);
    vhtovc(th, out);
}

}  // namespace

void xrot4(const double& angle, Mat4& m)
{
    m = vr_identity();
    const double c = std::cos(angle), s = std::sin(angle);
    vr_at(m, 2, 2) = c;
    // Column order: column 2 becomes (0, c, s), the image of the y axis.
    vr_at(m, 3, 2) = s;
    vr_at(m, 2, 3) = -s;
    vr_at(m, 3, 3) = c;
}

void yrot4(const double& angle, Mat4& m)
{
    m = vr_identity();
    const double c = std::cos(angle), s = std::sin(angle);
    vr_at(m, 1, 1) = c;
    vr_at(m, 3, 1) = -s;
    vr_at(m, 1, 3) = s;
    vr_at(m, 3, 3) = c;
}

void zrot4(const double& angle, Mat4& m)
{
    m = vr_identity();
    const double c = std::cos(angle), s = std::sin(angle);
    vr_at(m, 1, 1) = c;
    vr_at(m, 2, 1) = s;
    vr_at(m, 1, 2) = -s;
    vr_at(m, 2, 2) = c;
}

void m4mul(const Mat4& a, const Mat4& b, Mat4& c)
{
    // c is written while a and b are still read, hence the rule that c be neither.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= 4; ++k) sum += vr_at(a, i, k) * vr_at(b, k, j);
            vr_at(c, i, j) = sum;
        }
}

void vhtran(const Mat4& m, const Vec4& h, Vec4& out)
{
    for (int i = 1; i <= 4; ++i) {
        double sum = 0.0;
        for (int k = 1; k <= 4; ++k) sum += vr_at(m, i, k) * h[static_cast<std::size_t>(k - 1)];
        out[static_cast<std::size_t>(i - 1)] = sum;
    }
}

void vctovh(const Vec3& v, Vec4& h) { h = {v[0], v[1], v[2], 1.0}; }

void vhtovc(const Vec4& h, Vec3& v) { v = {h[0] / h[3], h[1] / h[3], h[2] / h[3]}; }

void vccopy(const Vec3& v, Vec3& out) { out = v; }

double vcmag(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

std::int32_t lvceq(const Vec3& a, const Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] ? 1 : 0; }

void m0vcrot(const Vec3& axis, const double& angle, const Vec3& v, Vec3& out)
{
    double alpha = 0.0, beta = 0.0;
    if (!vr_align(axis, alpha, beta)) {
        out = v;
        return;
    }
    Mat4 rx{}, ry{}, rz{}, work{}, t{};
    // The rightmost factor acts first, so v is turned by Rx(alpha), then Ry(beta), then Rz(angle),
    // and then turned back.
    yrot4(beta, ry);
    xrot4(alpha, rx);
    m4mul(ry, rx, work);  // work = Ry(beta) Rx(alpha)
    zrot4(angle, rz);
    m4mul(rz, work, t);  // T = Rz(angle) work
    yrot4(-beta, ry);
    m4mul(ry, t, work);  // work = Ry(-beta) T
    xrot4(-alpha, rx);
    m4mul(rx, work, t);  // T = Rx(-alpha) work
    vr_apply(t, v, out);
}

void m0vcpro(const Vec3& normal, const Vec3& v, Vec3& out)
{
    double alpha = 0.0, beta = 0.0;
    if (!vr_align(normal, alpha, beta)) {
        out = v;
        return;
    }
    Mat4 rx{}, ry{}, forward{}, backward{};
    yrot4(beta, ry);
    xrot4(alpha, rx);
    m4mul(ry, rx, forward);
    // backward = Rx(-alpha) Ry(-beta), the inverse of forward.
    xrot4(-alpha, rx);
    yrot4(-beta, ry);
    m4mul(rx, ry, backward);
    Vec4 h{}, fh{}, bh{};
    vctovh(v, h);
    vhtran(forward, h, fh);
    // In the aligned frame the normal is +z, so clearing z removes the component along it.
    fh[2] = 0.0;
    vhtran(backward, fh, bh);
    vhtovc(bh, out);
}

}  // namespace ImVecRotate
