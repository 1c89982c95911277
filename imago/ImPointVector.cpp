/*
 * Provides the arithmetic of typed points and vectors and two storage helpers used by the
 * navigation. Differences, offsets and vector products carry the type of their first operand, and
 * M0PTrange brings the longitude of angular types into (-pi, pi]. Raw conversions between
 * Cartesian and spherical triples and turns about z serve the planet model. A row matrix keeps a
 * header, a row-pointer array and one contiguous data block, and its rows are re-pointed whenever
 * the shape or the block changes. A handle table keeps one heap copy of a record per 1-based
 * handle in a growing slot array. Every allocation goes through ImTextUtil, where a result of 0
 * means failure.
 */
#include "imago/ImPointVector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numbers>

#include "imago/ImTextUtil.hpp"
#include "imago/ImVecRotate.hpp"

namespace ImPointVector {

namespace {

constexpr double kPvTwoPi = 2.0 * std::numbers::pi;

ImVecRotate::Vec3 pv_vec3(const Vector& v) { return {v.x, v.y, v.z}; }

// Re-attaches a type to a raw triple from the rotation helpers.
Vector pv_typed(std::int32_t type, const ImVecRotate::Vec3& c) { return Vector{type, c[0], c[1], c[2]}; }

// Points every row of M into its data block at the allocated column count.
void pv_point_rows(RowMatrix& m, std::int32_t rows, std::int32_t columns)
{
    // Row i starts i * columns doubles into the block, so columns must be the allocated width, not
    // the width in use.
    for (std::int32_t i = 0; i < rows; ++i)
        m.rows[i] = m.data + static_cast<std::size_t>(i) * static_cast<std::size_t>(columns);
}

std::size_t pv_area(std::int32_t rows, std::int32_t columns)
{
    // Negative dimensions count as zero, so the product never comes from a negative int.
    return static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(columns, 0));
}

}  // namespace

// ---- points ----

Point M0PTmake(std::int32_t type, double x, double y, double z) { return Point{type, x, y, z}; }

// The vector from a to b (b - a), carrying a's type.
Vector M0PTdiff(const Point& a, const Point& b) { return Vector{a.type, b.x - a.x, b.y - a.y, b.z - a.z}; }

Point M0PToffset(const Point& p, const Vector& v) { return Point{p.type, p.x + v.x, p.y + v.y, p.z + v.z}; }

// Exact comparison, with no tolerance.
std::int32_t M0PTidentical(const Point& a, const Point& b)
{
    return a.type == b.type && a.x == b.x && a.y == b.y && a.z == b.z ? 1 : 0;
}

Vector M0PTvc(const Point& p) { return Vector{p.type, p.x, p.y, p.z}; }

// The cast to unsigned folds negatives into large values, so a single compare accepts only 0 to 4.
std::int32_t M0PTvalid_type(std::int32_t type) { return static_cast<std::uint32_t>(type) < 5u ? 1 : 0; }

std::int32_t M0PTis_celestial(std::int32_t type) { return type == 3 || type == 4 ? 1 : 0; }

void M0PTrange(Point& p)
{
    // Only types 0, 2 and 3 hold a longitude in x; the Cartesian types 1 and 4 are left alone.
    if (p.type != 0 && p.type != 2 && p.type != 3) return;
    // Whole turns one at a time, as the angle is normally within a turn or two; an
    // angle many turns out is reduced at once first, and one that is not finite is left
    // as it is (no number of turns brings it into range).
    if (!std::isfinite(p.x)) return;
    // remainder leaves a value in [-pi, pi], which the loops finish; -pi becomes pi. For example x
    // = 3.5 pi gives 1.5 pi after one turn, then -0.5 pi after a second.
    if (std::fabs(p.x) > 64.0 * kPvTwoPi) p.x = std::remainder(p.x, kPvTwoPi);
    while (p.x > std::numbers::pi) p.x -= kPvTwoPi;
    while (p.x <= -std::numbers::pi) p.x += kPvTwoPi;
}

// ---- vectors ----

Point M0VCpt(const Vector& v) { return Point{v.type, v.x, v.y, v.z}; }

Vector M0VCcross(const Vector& a, const Vector& b)
{
    return Vector{a.type, a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Like M0PTdiff, the result is b - a.
Vector M0VCdiff(const Vector& a, const Vector& b) { return Vector{a.type, b.x - a.x, b.y - a.y, b.z - a.z}; }

double M0VCinner(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector M0VCscale(double s, const Vector& v) { return Vector{v.type, s * v.x, s * v.y, s * v.z}; }

double M0VCmag(const Vector& v) { return std::sqrt(M0VCinner(v, v)); }

Vector M0VCnorm(const Vector& v)
{
    const double sq = M0VCinner(v, v);
    // A vector already of unit length within kVectorEpsilon, judged on the squared length, is
    // returned as it is, which saves the root.
    if (std::fabs(sq - 1.0) <= kVectorEpsilon) return v;
    const double len = std::sqrt(sq);
    // A zero or NaN length returns v unchanged instead of dividing.
    if (!(len > 0.0)) return v;
    return Vector{v.type, v.x / len, v.y / len, v.z / len};
}

std::int32_t M0VCzero(const Vector& v) { return M0VCmag(v) < kVectorEpsilon ? 1 : 0; }

double M0VCangle(const Vector& a, const Vector& b)
{
    double c = M0VCinner(a, b) / (M0VCmag(a) * M0VCmag(b));
    // Rounding can push the cosine of parallel vectors just past ±1, where acos would give NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c);
}

Vector M0VCrotate(double angle, const Vector& axis, const Vector& v)
{
    ImVecRotate::Vec3 out{};
    ImVecRotate::m0vcrot(pv_vec3(axis), angle, pv_vec3(v), out);
    // The result keeps v's type, not the axis's.
    return pv_typed(v.type, out);
}

Vector M0VCproject(const Vector& n, const Vector& v)
{
    ImVecRotate::Vec3 out{};
    ImVecRotate::m0vcpro(pv_vec3(n), pv_vec3(v), out);
    return pv_typed(v.type, out);
}

std::int32_t M0VCvalid_type(std::int32_t type) { return type == 1 || type == 4 ? 1 : 0; }

std::int32_t M0VCis_celestial(std::int32_t type) { return M0PTis_celestial(type); }

std::int32_t M0VCstr(char** text, const Vector& v)
{
    constexpr std::size_t kBytes = 80;
    // A null pointer gets an 80-byte buffer that the caller then owns; a buffer passed in must
    // hold 80 bytes, since snprintf may write that many.
    if (*text == nullptr) {
        void* place = nullptr;
        if (ImTextUtil::M0newMemory(&place, kBytes) == 0) return -1;
        *text = static_cast<char*>(place);
    }
    // Any type other than 4 or 1 prints as "NIL".
    const char* name = v.type == 4 ? "CC" : v.type == 1 ? "CT" : "NIL";
    std::snprintf(*text, kBytes, "type=%3s (x,y,z)=%13.6f %13.6f %13.6f", name, v.x, v.y, v.z);
    return 0;
}

// ---- raw coordinates ----

void M0xyz_adr(const double xyz[3], double adr[3])
{
    const double r = std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
    const double lat = std::asin(xyz[2] / r);
    // Latitude comes out in [-pi/2, pi/2] from asin, and longitude in (-pi, pi] from atan2.
    const double lon = std::atan2(xyz[1], xyz[0]);
    adr[0] = lon;
    adr[1] = lat;
    adr[2] = r;
}

void M0adr_xyz(const double adr[3], double xyz[3])
{
    const double lon = adr[0], lat = adr[1], r = adr[2];
    xyz[0] = r * std::cos(lat) * std::cos(lon);
    xyz[1] = r * std::cos(lat) * std::sin(lon);
    xyz[2] = r * std::sin(lat);
}

void M0zrot(const double src[3], double dst[3], double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    // Copying first lets src and dst be the same array, as ImPlanet passes them.
    const double x = src[0], y = src[1], z = src[2];
    // The turn is counter-clockwise seen from +z: an angle of pi/2 takes (1, 0, z) to (0, 1, z).
    dst[0] = c * x - s * y;
    dst[1] = s * x + c * y;
    dst[2] = z;
}

// ---- row matrices ----

std::int32_t M0MTnew(RowMatrix** matrix, std::int32_t rows, std::int32_t columns)
{
    void* header = nullptr;
    if (ImTextUtil::M0newMemory(&header, sizeof(RowMatrix)) == 0) return -1;
    // The header is built in place in the raw block.
    RowMatrix* m = new (header) RowMatrix{};
    void* row_array = nullptr;
    if (ImTextUtil::M0newMemory(&row_array, static_cast<std::size_t>(std::max(rows, 0)) * sizeof(double*)) == 0) {
        // Each failure frees what was allocated before it, and the return value (-1, -2 or -3)
        // tells which step failed.
        ImTextUtil::M0freeMemory(&header);
        return -2;
    }
    void* block = nullptr;
    if (ImTextUtil::M0newMemory(&block, pv_area(rows, columns) * sizeof(double)) == 0) {
        ImTextUtil::M0freeMemory(&row_array);
        ImTextUtil::M0freeMemory(&header);
        return -3;
    }
    m->rows = static_cast<double**>(row_array);
    m->data = static_cast<double*>(block);
    // The counts in use and the allocated counts start equal.
    m->row_count = m->allocated_rows = std::max(rows, 0);
    m->column_count = m->allocated_columns = std::max(columns, 0);
    pv_point_rows(*m, m->allocated_rows, m->allocated_columns);
    *matrix = m;
    return 0;
}

std::int32_t M0MTresize(RowMatrix** matrix, std::int32_t rows, std::int32_t columns)
{
    RowMatrix& m = **matrix;
    const std::int32_t old_rows = m.allocated_rows;
    const std::int32_t old_columns = m.allocated_columns;
    // The allocation never shrinks; asking for fewer rows or columns only lowers the counts in
    // use.
    const std::int32_t new_rows = std::max(rows, old_rows);
    const std::int32_t new_columns = std::max(columns, old_columns);
    const double* old_data = m.data;
    // The data block is regrown only when the area grows.
    if (pv_area(old_rows, old_columns) < pv_area(new_rows, new_columns)) {
        void* block = m.data;
        if (ImTextUtil::M0resizeMemory(&block, pv_area(new_rows, new_columns) * sizeof(double)) == 0) return -1;
        m.data = static_cast<double*>(block);
    }
    if (new_rows > old_rows) {
        void* row_array = m.rows;
        if (ImTextUtil::M0resizeMemory(&row_array, static_cast<std::size_t>(new_rows) * sizeof(double*)) == 0) {
            // The data block may have moved: the old rows point into it again, so the
            // matrix keeps its old shape and stays usable.
            pv_point_rows(m, old_rows, old_columns);
            return -2;
        }
        m.rows = static_cast<double**>(row_array);
    }
    // Rows are re-pointed when the stride, the row count or the block address has changed.
    if (new_rows != old_rows || new_columns != old_columns || m.data != old_data)
        pv_point_rows(m, new_rows, new_columns);
    // Widening shifts row i from i * old to i * new columns. Going from the last row down keeps a
    // row from being overwritten before it moves: with 3 rows widened from 2 to 4 columns, row 2
    // moves from offset 4 to 8, then row 1 from 2 to 4.
    if (columns > old_columns) {
        // Rows move to their wider places from the last in use down to row 1 (row 0
        // stays where it is), each carrying the columns that were in use.
        for (std::int32_t i = m.row_count - 1; i >= 1; --i)
            std::memmove(m.data + static_cast<std::size_t>(i) * static_cast<std::size_t>(new_columns),
                         m.data + static_cast<std::size_t>(i) * static_cast<std::size_t>(old_columns),
                         static_cast<std::size_t>(m.column_count) * sizeof(double));
    }
    m.allocated_rows = new_rows;
    m.allocated_columns = new_columns;
    // The requested shape becomes the shape in use, even when it is smaller than the allocation.
    m.row_count = rows;
    m.column_count = columns;
    return 0;
}

void M0MTdel(RowMatrix** matrix)
{
    // A null matrix is a no-op; otherwise the block, the row array and the header are freed and
    // the caller's pointer is nulled.
    if (*matrix == nullptr) return;
    void* block = (*matrix)->data;
    void* row_array = (*matrix)->rows;
    ImTextUtil::M0freeMemory(&block);
    ImTextUtil::M0freeMemory(&row_array);
    void* header = *matrix;
    ImTextUtil::M0freeMemory(&header);
    *matrix = nullptr;
}

// ---- handle tables ----

std::int32_t M0NDnew(std::int64_t record_size, HandleTable** table)
{
    void* place = nullptr;
    if (ImTextUtil::M0newMemory(&place, sizeof(HandleTable)) == 0) return -1;
    *table = new (place) HandleTable{nullptr, record_size, 0};
    return 0;
}

std::int32_t M0NDadd(HandleTable* table, std::int32_t handle, const void* record, std::size_t size)
{
    // Handles are 1-based, and handle n lives in slot n - 1.
    if (table == nullptr || handle < 1) return -1;
    // For example, handle 5 added to a table of 2 slots grows it to 5, with slots 2 to 4 left
    // null.
    if (handle > table->slot_count) {
        void* slots = table->slots;
        const std::size_t bytes = static_cast<std::size_t>(handle) * sizeof(void*);
        const int done = slots == nullptr ? ImTextUtil::M0newMemory(&slots, bytes)
                                          : ImTextUtil::M0resizeMemory(&slots, bytes);
        if (done == 0) return -1;
        table->slots = static_cast<void**>(slots);
        for (std::int32_t i = table->slot_count; i < handle; ++i) table->slots[i] = nullptr;
        table->slot_count = handle;
    }
    void* copy = nullptr;
    // A failed copy returns -1, keeping the grown slot array and the old record.
    if (ImTextUtil::M0newMemory(&copy, size) == 0) return -1;
    if (size > 0) std::memcpy(copy, record, size);
    void*& slot = table->slots[handle - 1];
    // Replacing a record frees the previous one.
    if (slot != nullptr) ImTextUtil::M0freeMemory(&slot);
    slot = copy;
    return 0;
}

std::int32_t M0NDget(const HandleTable* table, std::int32_t handle, std::size_t size, void* destination)
{
    // Returns -1 for a null table, a handle out of range or an empty slot, and leaves destination
    // unchanged in those cases.
    if (table == nullptr || handle < 1 || handle > table->slot_count) return -1;
    const void* slot = table->slots[handle - 1];
    if (slot == nullptr) return -1;
    // size must not exceed the size given to M0NDadd, since the copy reads that many bytes from
    // the stored record.
    if (size > 0) std::memcpy(destination, slot, size);
    return 0;
}

void M0NDdel(HandleTable** table)
{
    if (*table == nullptr) return;
    // Frees each record, then the slot array, then the table, and nulls the pointer so a repeated
    // call is a no-op.
    for (std::int32_t i = 0; i < (*table)->slot_count; ++i)
        if ((*table)->slots[i] != nullptr) ImTextUtil::M0freeMemory(&(*table)->slots[i]);
    void* slots = (*table)->slots;
    if (slots != nullptr) ImTextUtil::M0freeMemory(&slots);
    void* place = *table;
    ImTextUtil::M0freeMemory(&place);
    *table = nullptr;
}

}  // namespace ImPointVector
