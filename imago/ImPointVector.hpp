// The value types of the planetary navigation: typed points and vectors, growable row
// matrices and tables of one record per navigation handle.
//
// Point types (`Point::type`), every coordinate 64-bit:
//   0 planet-fixed geodetic:  x longitude (rad, east +), y geodetic latitude (rad),
//                             z height above the planet model's surface (km)
//   1 planet-fixed Cartesian: x, y, z km (z along the rotation axis, x through
//                             longitude 0); text form "CT"
//   2 planet-fixed spherical: longitude (rad), geocentric latitude (rad), distance (km)
//   3 celestial spherical:    right ascension (rad), declination (rad), distance (km)
//   4 celestial Cartesian:    x, y, z km (x towards the vernal equinox); text "CC"
// Codes 3 and 4 are celestial; a `Vector` has the same layout and is of type 1 or 4.
// Operations that combine two values give the result the type of their first argument
// (of the point, or of v, where the table of each says so). The planet model converts
// between the types (ImPlanet).
//
// The spherical triple "adr" of the raw coordinate routines is (angle east of x, angle
// above the equator, radius).
//
// `RowMatrix` and `HandleTable` own heap memory taken with the runtime's memory routines
// (ImTextUtil::M0newMemory, M0resizeMemory, M0freeMemory); their creators return 0 or a
// negative code for memory they could not get, and every other operation is pure
// computation. A handle table keeps a private copy of each record, indexed by the
// navigation handle (1, 2, 3, ...); a module reads its record with M0NDget into a local
// copy, changes the copy and stores it back whole with M0NDadd. The tables of the
// planetary navigation (planets, element sets, ...) are owned by the caller that runs
// the navigation and released with M0NDdel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ImPointVector {

struct Point {
    std::int32_t type = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct Vector {
    std::int32_t type = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Machine epsilon of 64-bit reals: the tolerance of M0VCnorm and M0VCzero.
inline constexpr double kVectorEpsilon = 2.220446049250313e-16;

// ---- points ----
Point M0PTmake(std::int32_t type, double x, double y, double z);
Vector M0PTdiff(const Point& a, const Point& b);    // b - a, type of a
Point M0PToffset(const Point& p, const Vector& v);  // p + v, type of p
std::int32_t M0PTidentical(const Point& a, const Point& b);
Vector M0PTvc(const Point& p);
std::int32_t M0PTvalid_type(std::int32_t type);  // 0..4
std::int32_t M0PTis_celestial(std::int32_t type);  // 3 or 4
// For types 0, 2 and 3 the x angle is brought into (-pi, pi] by whole turns.
void M0PTrange(Point& p);

// ---- vectors ----
Point M0VCpt(const Vector& v);
Vector M0VCcross(const Vector& a, const Vector& b);  // a x b, type of a
Vector M0VCdiff(const Vector& a, const Vector& b);   // b - a, type of a
double M0VCinner(const Vector& a, const Vector& b);
Vector M0VCscale(double s, const Vector& v);
double M0VCmag(const Vector& v);
// v / |v|; v itself when v.v is within kVectorEpsilon of 1, and when v is zero (it has
// no direction).
Vector M0VCnorm(const Vector& v);
std::int32_t M0VCzero(const Vector& v);  // 1 when |v| < kVectorEpsilon
// Angle (rad) between a and b, the cosine clamped to [-1, 1].
double M0VCangle(const Vector& a, const Vector& b);
// v turned right-handed about AXIS by ANGLE (rad), type of v.
Vector M0VCrotate(double angle, const Vector& axis, const Vector& v);
// v projected on the plane perpendicular to n, type of v.
Vector M0VCproject(const Vector& n, const Vector& v);
std::int32_t M0VCvalid_type(std::int32_t type);  // 1 or 4
std::int32_t M0VCis_celestial(std::int32_t type);  // 3 or 4
// Writes "type=%3s (x,y,z)=%13.6f %13.6f %13.6f" (type "CC", "CT" or "NIL"), at most 80
// bytes with the terminating zero, into *text; a null *text gets an 80-byte buffer of
// its own first (the caller frees it with M0freeMemory). 0, or -1 when that fails.
std::int32_t M0VCstr(char** text, const Vector& v);

// ---- raw coordinates (three 64-bit reals) ----
void M0xyz_adr(const double xyz[3], double adr[3]);
void M0adr_xyz(const double adr[3], double xyz[3]);
// dst = src turned about z by ANGLE (rad); src and dst may be the same array.
void M0zrot(const double src[3], double dst[3], double angle);

// ---- row matrices ----
// Row i (0-based) starts at element i x allocated_columns of `data`; rows[i] points
// there.
struct RowMatrix {
    double** rows = nullptr;
    double* data = nullptr;
    std::int32_t row_count = 0;
    std::int32_t column_count = 0;
    std::int32_t allocated_rows = 0;
    std::int32_t allocated_columns = 0;
};
// 0; -1 no header, -2 no row array, -3 no data block (nothing kept on failure).
std::int32_t M0MTnew(RowMatrix** matrix, std::int32_t rows, std::int32_t columns);
// Grows the allocation to at least ROWS x COLUMNS keeping every value at its row and
// column, then sets the dimensions in use: 0; -1 the data block could not grow, -2 the
// row array could not (the matrix stays usable with its old dimensions either way).
std::int32_t M0MTresize(RowMatrix** matrix, std::int32_t rows, std::int32_t columns);
void M0MTdel(RowMatrix** matrix);

// ---- handle tables ----
struct HandleTable {
    void** slots = nullptr;  // null for an empty slot
    std::int64_t record_size = 0;
    std::int32_t slot_count = 0;
};
// 0, or -1 when out of memory.
std::int32_t M0NDnew(std::int64_t record_size, HandleTable** table);
// Stores a copy of SIZE bytes of RECORD at HANDLE (>= 1), growing the table to HANDLE
// slots when needed: 0, or -1 when memory runs out or the handle is below 1.
std::int32_t M0NDadd(HandleTable* table, std::int32_t handle, const void* record, std::size_t size);
// Copies SIZE bytes of the record at HANDLE: 0, or -1 when there is none.
std::int32_t M0NDget(const HandleTable* table, std::int32_t handle, std::size_t size, void* destination);
void M0NDdel(HandleTable** table);

}  // namespace ImPointVector
