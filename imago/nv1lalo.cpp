#include "imago/nv1lalo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "imago/ImAreaAccess.hpp"
#include "imago/ImAreaAux.hpp"
#include "imago/ImAreaFormat.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImEarthSun.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImFrames.hpp"
#include "imago/ImHeldArea.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImNavContract.hpp"

namespace nv1lalo {

namespace {

constexpr std::int32_t kLaloXyz = 1;
constexpr std::int32_t kServ = 1;
constexpr std::int32_t kFram = 2;
constexpr std::int32_t kArea = 3;
constexpr std::size_t kLaloWords = 82;
constexpr std::int64_t kLaloHead = 512;
constexpr std::int64_t kLaloMaxBytes = std::numeric_limits<std::int32_t>::max();

// A line of the grid loader on the standard error stream.
void lalo_say(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

float lalo_real(std::int32_t word)
{
    float value = 0.0f;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// Bytes of the file NAME (through the search path), or -1 when it cannot be told.
std::int64_t lalo_file_bytes(const std::string& name)
{
    const auto path = ImFileNames::Impathname(name);
    if (!path) return -1;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

void lalo_reverse(std::vector<float>& values)
{
    if (!values.empty()) ImByteOrder::fbytec(values.data(), static_cast<std::int32_t>(values.size()));
}

// Where a refusal of the grids names them.
std::string lalo_where(std::int32_t source, std::int32_t number, const std::string& file)
{
    if (source == kServ) return "LALO NAV: held area " + std::to_string(number);
    if (source == kFram) return "LALO NAV: frame " + std::to_string(number);
    return "LALO NAV: " + file;
}

// A grid offset OFFSET of BYTES bytes within a source of SIZE bytes.
bool lalo_fits(std::int64_t offset, std::int64_t bytes, std::int64_t size)
{
    return offset >= 0 && bytes >= 0 && offset + bytes <= size;
}

// The cell of a search: its corners (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j) with
// the longitudes as searched, or none when a corner is missing or out of range.
struct Cell {
    std::array<float, 4> lat{};
    std::array<float, 4> lon{};
};

bool lalo_node(const Grids& g, std::int64_t k, float& lat, float& lon)
{
    if (k < 0 || k >= static_cast<std::int64_t>(g.lat.size())) return false;
    lat = g.lat[static_cast<std::size_t>(k)];
    lon = g.lon[static_cast<std::size_t>(k)];
    return true;
}

// Newton's inverse of the bilinear interpolation in cell C: the fractions u (along the
// row) and v (along the column) of the point (LAT, LON).
void getFracXY(const Cell& c, double lat, double lon, double& u, double& v)
{
    const double a0 = c.lat[0], a1 = c.lat[1], a2 = c.lat[2], a3 = c.lat[3];
    const double o0 = c.lon[0], o1 = c.lon[1], o2 = c.lon[2], o3 = c.lon[3];
    u = 0.5;
    v = 0.5;
    for (int step = 0; step < 8; ++step) {
        const double ra = a0 + (a3 - a0) * v + (a1 - a0) * u + (a0 + a2 - a1 - a3) * u * v - lat;
        const double ro = o0 + (o3 - o0) * v + (o1 - o0) * u + (o0 + o2 - o1 - o3) * u * v - lon;
        if (std::fabs(ra) < 1e-4 && std::fabs(ro) < 1e-4) return;
        const double au = (a1 - a0) + (a0 + a2 - a1 - a3) * v;
        const double av = (a3 - a0) + (a0 + a2 - a1 - a3) * u;
        const double ou = (o1 - o0) + (o0 + o2 - o1 - o3) * v;
        const double ov = (o3 - o0) + (o0 + o2 - o1 - o3) * u;
        const double det = au * ov - av * ou;
        if (det == 0.0) return;
        u -= (ra * ov - av * ro) / det;
        v -= (au * ro - ra * ou) / det;
    }
}

// A node the search may use: not the missing marker (latitude and longitude both 0) and
// within +-90 and +-360. A node on the equator or on the Greenwich meridian alone is a
// place like any other: taking either 0 as missing lost every cell touching those lines.
bool lalo_usable(float lat, float lon)
{
    return !(lat == 0.0f && lon == 0.0f) && std::fabs(lat) <= 90.0f && std::fabs(lon) <= 360.0f;
}

// Search boxes of the grids in force: one per row and one per column of nodes, then each
// widened by the next, so box k covers the band between rows (columns) k and k + 1.
std::int32_t getrange(Grids& g)
{
    try {
        g.row_boxes.assign(static_cast<std::size_t>(g.nl), Box{});
        g.col_boxes.assign(static_cast<std::size_t>(g.ne), Box{});
    } catch (const std::bad_alloc&) {
        lalo_say("Can't allocate space for minmaxarray.");
        g.boxes_generation = 0;
        return -1;
    }
    const auto widen = [](Box& b, float lat, float lon) {
        b.min_lat = std::min(b.min_lat, lat);
        b.max_lat = std::max(b.max_lat, lat);
        b.min_lon = std::min(b.min_lon, lon);
        b.max_lon = std::max(b.max_lon, lon);
    };
    for (std::int32_t r = 0; r < g.nl; ++r)
        for (std::int32_t c = 0; c < g.ne; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(g.ne) + static_cast<std::size_t>(c);
            const float lat = g.lat[k], lon = g.lon[k];
            if (!lalo_usable(lat, lon)) continue;
            widen(g.row_boxes[static_cast<std::size_t>(r)], lat, lon);
            widen(g.col_boxes[static_cast<std::size_t>(c)], lat, lon);
        }
    const auto merge = [&](std::vector<Box>& boxes) {
        for (std::size_t k = 1; k < boxes.size(); ++k) {
            Box& b = boxes[k - 1];
            const Box& n = boxes[k];
            b.min_lat = std::min(b.min_lat, n.min_lat);
            b.max_lat = std::max(b.max_lat, n.max_lat);
            b.min_lon = std::min(b.min_lon, n.min_lon);
            b.max_lon = std::max(b.max_lon, n.max_lon);
        }
    };
    merge(g.row_boxes);
    merge(g.col_boxes);
    g.boxes_generation = g.generation;
    return 0;
}

bool lalo_in_box(const std::vector<Box>& boxes, std::int32_t k, float lat, float lon)
{
    if (k < 0 || k >= static_cast<std::int32_t>(boxes.size())) return false;
    const Box& b = boxes[static_cast<std::size_t>(k)];
    // A band whose longitudes span 300 degrees or more runs across longitude 0/360 (or
    // round a pole): its box holds no longitude range, and the cells decide.
    const bool all_round = b.max_lon - b.min_lon >= 300.0f;
    return lat >= b.min_lat && lat <= b.max_lat && (all_round || (lon >= b.min_lon && lon <= b.max_lon));
}

// Brings the longitudes of a cell's four corners (in order round the cell) together: when
// they span 300 degrees or more the cell runs across longitude 0/360, and those above 180
// lose 360 (SHIFTED tells so). False when the cell holds a pole, on a corner, on an edge or
// inside: neither direction can interpolate in such a cell, and both skip it, as they
// skip the cell of a missing node. Seen from a pole, the corners of a cell that holds it
// lie all round it (their longitudes, brought together, span more than 180 degrees) or,
// with the pole on an edge, the edge's two ends lie opposite (a span of exactly 180). The
// corners are 32-bit reals, and a pole on an edge reads a span a few millionths of a
// degree either side of 180: a span within kPoleSpanSlack of 180 counts as holding the
// pole (the pole then lies within half a metre of the edge of a 100 km cell).
//
// One kind of cell holding a pole is kept: a pole that is a whole edge of it (two
// neighbouring corners at it, as in a grid of latitudes and longitudes reaching the pole).
// A pole corner's own longitude has no meaning, and producers write one value (often 0)
// for the whole pole row: each pole corner takes the longitude of its neighbour off the
// pole (the next node of its column when the pole is a row of nodes, of its row when it
// is a column), which makes the cell the grid's own rectangle of latitudes and
// longitudes. A single corner at a pole (a projected grid's node there) has no such
// neighbour.
constexpr float kPoleSpanSlack = 1e-3f;

bool lalo_gather(const std::array<float, 4>& lat, std::array<float, 4>& lon, bool& shifted)
{
    std::array<bool, 4> pole{};
    int north = 0, south = 0;
    for (std::size_t n = 0; n < 4; ++n) {
        north += lat[n] >= 90.0f;
        south += lat[n] <= -90.0f;
        pole[n] = std::fabs(lat[n]) >= 90.0f;
    }
    if (north + south != 0) {
        // Two corners at the same pole, neighbours round the cell (not opposite corners).
        const bool pole_edge = (north == 2 || south == 2) && north + south == 2 && pole[0] != pole[2];
        if (!pole_edge) return false;
        const std::array<float, 4> own = lon;
        for (std::size_t n = 0; n < 4; ++n)
            if (pole[n]) lon[n] = own[pole[(n + 1) % 4] ? (n + 3) % 4 : (n + 1) % 4];
    }
    const auto [lo, hi] = std::minmax_element(lon.begin(), lon.end());
    shifted = *hi - *lo >= 300.0f;
    if (shifted)
        for (float& v : lon)
            if (v > 180.0f) v -= 360.0f;
    const auto [glo, ghi] = std::minmax_element(lon.begin(), lon.end());
    return *ghi - *glo < 180.0f - kPoleSpanSlack;
}

// The corners of cell (row I, column J), 1-based, indexed with the slot's NE, their
// longitudes brought together; false when one lies outside the grids or is missing or out
// of range, or when the cell holds a pole. LON becomes the point's longitude as searched
// in this cell.
bool lalo_cell(const Grids& g, std::int32_t ne, std::int32_t i, std::int32_t j, Cell& c, float& lon)
{
    const std::int64_t base = std::int64_t{i - 1} * ne + (j - 1);
    const std::array<std::int64_t, 4> k{base, base + 1, base + ne + 1, base + ne};
    for (std::size_t n = 0; n < 4; ++n) {
        if (!lalo_node(g, k[n], c.lat[n], c.lon[n])) return false;
        if (!lalo_usable(c.lat[n], c.lon[n])) return false;
    }
    bool shifted = false;
    if (!lalo_gather(c.lat, c.lon, shifted)) return false;
    if (shifted && lon > 180.0f) lon -= 360.0f;
    return true;
}

// Earth to grid position (counted from 0): 0, or -1 when no cell holds the point.
std::int32_t getxy(Grids& g, std::int32_t nl, std::int32_t ne, float lat, float lon, double& elem, double& line)
{
    if (g.date_line && lon < 0.0f) lon += 360.0f;
    if (nl <= 1) return -1;
    const std::int32_t start_row = g.last_row > 0 ? g.last_row : 1;
    const std::int32_t start_col = g.last_col > 0 ? g.last_col : 1;
    // From the remembered row to the last, then once more over every row (the first row
    // visited from the remembered column).
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t i = pass == 0 ? start_row : 1; i <= nl - 1; ++i) {
            if (!lalo_in_box(g.row_boxes, i - 1, lat, lon)) continue;
            for (std::int32_t j = pass == 0 && i == start_row ? start_col : 1; j <= ne - 1; ++j) {
                if (!lalo_in_box(g.col_boxes, j - 1, lat, lon)) continue;
                Cell c;
                float plon = lon;
                if (!lalo_cell(g, ne, i, j, c, plon)) continue;
                const auto [olo, ohi] = std::minmax_element(c.lon.begin(), c.lon.end());
                const auto [alo, ahi] = std::minmax_element(c.lat.begin(), c.lat.end());
                if (plon < *olo || plon > *ohi || lat < *alo || lat > *ahi) continue;
                const std::array<float, 10> vertices{c.lon[0], c.lat[0], c.lon[1], c.lat[1], c.lon[2],
                                                     c.lat[2], c.lon[3], c.lat[3], c.lon[0], c.lat[0]};
                const float point[2] = {plon, lat};
                if (inside(vertices, 5, point) == 0) continue;
                g.last_row = i - 1;
                g.last_col = j - 1;
                double u = 0.0, v = 0.0;
                getFracXY(c, lat, plon, u, v);
                elem = (j - 1) + u;
                line = (i - 1) + v;
                return 0;
            }
        }
    }
    g.last_row = 0;
    return -1;
}

// Image position to earth by the grids: 0, or -1 outside them, at a missing node or in a
// cell that holds a pole. The corners' longitudes are brought together first, so a cell
// across longitude 0/360 interpolates across it (the result may lie below 0).
std::int32_t readnav(const State& s, const Grids& g, float line, float elem, float& lat, float& lon)
{
    const std::int64_t l = static_cast<std::int64_t>(line) - s.line0;
    const std::int64_t e = static_cast<std::int64_t>(elem) - s.elem0;
    const std::int64_t k = e / s.re + std::int64_t{s.ne} * (l / s.rl);
    // The corners in order round the cell: q0 (row, column), q1 the next column, q2 the
    // next row and column, q3 the next row.
    std::array<float, 4> qa{}, qo{};
    const std::array<std::int64_t, 4> nodes{k, k + 1, k + s.ne + 1, k + s.ne};
    for (std::size_t n = 0; n < 4; ++n) {
        if (!lalo_node(g, nodes[n], qa[n], qo[n])) return -1;
        if (qa[n] == 0.0f && qo[n] == 0.0f) return -1;
    }
    bool shifted = false;
    if (!lalo_gather(qa, qo, shifted)) return -1;
    const float gf = static_cast<float>(e % s.re) / static_cast<float>(s.re);
    const float ff = static_cast<float>(l % s.rl) / static_cast<float>(s.rl);
    lat = qa[0] + (qa[1] - qa[0]) * gf + (qa[3] - qa[0]) * ff + (qa[2] + qa[0] - qa[3] - qa[1]) * ff * gf;
    lon = qo[0] + (qo[1] - qo[0]) * gf + (qo[3] - qo[0]) * ff + (qo[2] + qo[0] - qo[3] - qo[1]) * ff * gf;
    return 0;
}

// A buffer of SIZE bytes, or a message and false when memory is short.
bool lalo_buffer(std::vector<std::uint8_t>& buffer, std::int64_t size, const char* short_of_memory)
{
    try {
        buffer.resize(static_cast<std::size_t>(size));
        return true;
    } catch (const std::bad_alloc&) {
        lalo_say(short_of_memory);
        return false;
    }
}

// The two grids of BYTES bytes each taken from a buffer at their offsets.
void lalo_take(Grids& g, const std::vector<std::uint8_t>& buffer, std::int64_t lat_at, std::int64_t lon_at,
               std::int64_t bytes)
{
    const std::size_t n = static_cast<std::size_t>(bytes / 4);
    g.lat.resize(n);
    g.lon.resize(n);
    std::memcpy(g.lat.data(), buffer.data() + lat_at, static_cast<std::size_t>(bytes));
    std::memcpy(g.lon.data(), buffer.data() + lon_at, static_cast<std::size_t>(bytes));
}

// The grids of a SERV block: the held area's auxiliary block copied, the grids taken at
// their offsets.
std::int32_t lalo_serv(Grids& g, std::int32_t handle, std::span<const std::int32_t> block, std::int64_t bytes)
{
    const std::string where = lalo_where(kServ, handle, "");
    const std::int64_t size = block[77];
    const std::int64_t lat_at = block[78], lon_at = block[79];
    if (size < 4 || size > kLaloMaxBytes || !lalo_fits(lat_at, bytes, size) || !lalo_fits(lon_at, bytes, size)) {
        lalo_say(where + ": grids of " + std::to_string(bytes) + " bytes at " + std::to_string(lat_at) + " and " +
                 std::to_string(lon_at) + " do not lie in an auxiliary block of " + std::to_string(size) + " bytes");
        return -7;
    }
    std::vector<std::uint8_t> aux;
    if (!lalo_buffer(aux, size, "SERVER NAV: memory allocation failed.")) return -3;
    if (ImHeldArea::m0aaux(handle, aux) != 0) {
        lalo_say("SERVER NAV: read from aux failed.");
        return -4;
    }
    lalo_take(g, aux, lat_at, lon_at, bytes);
    std::int32_t marker = 0;
    std::memcpy(&marker, aux.data(), 4);
    if (marker != ImAreaAux::kAuxMarker) {
        lalo_reverse(g.lat);
        lalo_reverse(g.lon);
    }
    return 0;
}

// The grids of a FRAM block: the frame's navigation, a 512-byte head and the two grids.
std::int32_t lalo_fram(Grids& g, std::int32_t frame, std::int64_t bytes)
{
    const std::string where = lalo_where(kFram, frame, "");
    const std::int64_t total = kLaloHead + 2 * bytes;
    const std::int32_t panel = ImFrames::M0panel(frame);
    const auto file = panel < 0 ? std::nullopt : ImFrames::frame_file(frame, panel);
    const std::int64_t file_size = file ? lalo_file_bytes(*file) : -1;
    if (total > kLaloMaxBytes || file_size < 256 + total) {
        lalo_say(where + ": grids of " + std::to_string(bytes) + " bytes each are not in its navigation");
        return -7;
    }
    std::vector<std::uint8_t> nav;
    if (!lalo_buffer(nav, total, "FRAME NAV: memory allocation failed.")) return -5;
    if (ImFrames::m0frtonv_(frame, nav.data(), static_cast<std::int32_t>(total)) != 0) {
        lalo_say(where + ": the navigation could not be read");
        return -8;
    }
    lalo_take(g, nav, kLaloHead, kLaloHead + bytes, bytes);
    return 0;
}

// The grids of an AREA block, read from the area's file.
std::int32_t lalo_area(Grids& g, std::int32_t area, std::span<const std::int32_t> block, std::int64_t bytes)
{
    std::string name;
    const std::int32_t length = block[3];
    if (length >= 1) {
        if (length > 244) {
            lalo_say("AREA NAV: unable to create file name");
            return -6;
        }
        name.assign(reinterpret_cast<const char*>(block.data() + 4), static_cast<std::size_t>(length));
    } else {
        if (area < 1 || area > 9999) {
            lalo_say("AREA NAV: unable to create file name");
            return -6;
        }
        name = "AREA" + ImByteOrder::cfj(area).substr(8, 4);
    }
    const std::string where = lalo_where(kArea, area, name);
    const std::int64_t file_size = lalo_file_bytes(name);
    const std::int64_t lat_at = block[80], lon_at = block[81];
    if (file_size < 0) {
        lalo_say(where + ": the file cannot be read");
        return -8;
    }
    if (!lalo_fits(lat_at, bytes, file_size) || !lalo_fits(lon_at, bytes, file_size)) {
        lalo_say(where + ": grids of " + std::to_string(bytes) + " bytes at " + std::to_string(lat_at) + " and " +
                 std::to_string(lon_at) + " run past the end of the file (" + std::to_string(file_size) + " bytes)");
        return -7;
    }
    std::array<std::uint8_t, kLaloHead> head{};
    ImAreaFormat::AreaDirectory dir;
    std::int32_t marker = 0;
    try {
        g.lat.resize(static_cast<std::size_t>(bytes / 4));
        g.lon.resize(static_cast<std::size_t>(bytes / 4));
    } catch (const std::bad_alloc&) {
        lalo_say("AREA NAV: memory allocation failed.");
        return -5;
    }
    bool complete = ImFileCache::Imread(name, 256, kLaloHead, head.data()) == 0 &&
                ImFileCache::Imread(name, lat_at, bytes, g.lat.data()) == 0 &&
                ImFileCache::Imread(name, lon_at, bytes, g.lon.data()) == 0 &&
                ImFileCache::Imread(name, 0, ImAreaFormat::kDirectoryBytes, dir.v.data()) == 0;
    if (complete) {
        if (ImAreaAccess::isafmt(area) != 0) ImAreaFormat::fahed(dir);
        complete = dir(60) >= 0 && ImFileCache::Imread(name, dir(60), 4, &marker) == 0;
    }
    if (!complete) {
        lalo_say(where + ": the grids could not be read");
        return -8;
    }
    if (marker != ImAreaAux::kAuxMarker) {
        lalo_reverse(g.lat);
        lalo_reverse(g.lon);
    }
    return 0;
}

}  // namespace

std::int32_t inside(std::span<const float> vertices, const std::int32_t& count, const float point[2])
{
    const float px = point[0], py = point[1];
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    if (vertices.size() < 2 * n || n < 2) return 0;
    for (std::size_t k = 0; k < n; ++k)
        if (vertices[2 * k] == px && vertices[2 * k + 1] == py) return 1;
    int sign = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const float ax = vertices[2 * k], ay = vertices[2 * k + 1];
        const float bx = vertices[2 * k + 2], by = vertices[2 * k + 3];
        const float cross = (px - ax) * (by - ay) - (py - ay) * (bx - ax);
        if (cross == 0.0f) {
            const bool within = px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
                                py <= std::max(ay, by);
            return within ? 1 : 0;
        }
        const int s = cross > 0.0f ? 1 : -1;
        if (sign == 0) sign = s;
        if (s != sign) return 0;
    }
    return 1;
}

std::int32_t laloinit(Grids& g, const std::int32_t& source, const std::int32_t& number,
                      std::span<const std::int32_t> block)
{
    // The previous grids go first: a refused load leaves no grids behind.
    const std::uint64_t generation = g.generation + 1;
    g = Grids{};
    g.generation = generation;
    if (source != kServ && source != kFram && source != kArea) {
        lalo_say("SOURCE is not recognized.");
        return -2;
    }
    const std::int32_t nl = block[65], ne = block[66], rl = block[71], re = block[72];
    // The sizes are checked before the byte count is formed: the words come from the
    // file, and a product of two large counts would not fit in 64 bits.
    const bool sized = nl >= 1 && ne >= 1 && rl >= 1 && re >= 1 && nl <= kLaloMaxBytes / 4 / ne;
    const std::int64_t bytes = sized ? std::int64_t{4} * nl * ne : 0;
    if (!sized) {
        std::string name;
        if (source == kArea) ImAreaAccess::aranam(number, name);
        lalo_say(lalo_where(source, number, name) + ": grid of NL " + std::to_string(nl) + " x NE " +
                 std::to_string(ne) + " nodes every RL " + std::to_string(rl) + " lines and RE " + std::to_string(re) +
                 " elements cannot be navigated");
        return -7;
    }
    std::int32_t status = 0;
    if (source == kServ) status = lalo_serv(g, number, block, bytes);
    if (source == kFram) status = lalo_fram(g, number, bytes);
    if (source == kArea) status = lalo_area(g, number, block, bytes);
    if (status != 0) {
        g = Grids{};
        g.generation = generation;
        return status;
    }
    g.nl = nl;
    g.ne = ne;
    g.date_line = lalo_real(block[70]) - lalo_real(block[68]) > 300.0f;
    for (std::size_t k = 0; k < g.lat.size(); ++k) {
        if (g.lat[k] < -998.0f || g.lon[k] < -998.0f) g.lat[k] = g.lon[k] = 0.0f;
        if (g.date_line && g.lon[k] < 0.0f) g.lon[k] += 360.0f;
    }
    return 0;
}

std::int32_t nv1inilalo(State& s, Grids& g, const std::int32_t& ifunc, std::span<const std::int32_t> iparms)
{
    if (ifunc == 1) {
        if (iparms.size() < kLaloWords || iparms[0] != ImByteOrder::lit("LALO")) return -1;
        std::int32_t source = 0;
        if (iparms[1] == ImByteOrder::lit("SERV")) source = kServ;
        if (iparms[1] == ImByteOrder::lit("FRAM")) source = kFram;
        if (iparms[1] == ImByteOrder::lit("AREA")) source = kArea;
        if (source == 0) return -1;
        s.nl = iparms[65];
        s.ne = iparms[66];
        s.min_lat = lalo_real(iparms[67]);
        s.min_lon = lalo_real(iparms[68]);
        s.max_lat = lalo_real(iparms[69]);
        s.max_lon = lalo_real(iparms[70]);
        s.rl = iparms[71];
        s.re = iparms[72];
        s.line0 = iparms[75];
        s.elem0 = iparms[76];
        s.source = source;
        s.number = iparms[2];
        s.boxes_built = false;
        s.ready = laloinit(g, source, s.number, iparms) == 0;
        return s.ready ? 0 : -2;
    }
    if (ifunc == 2 && !iparms.empty()) return ImNavContract::output_mode(iparms[0], ImNavContract::kXyzFirst, s.mode);
    return 0;
}

std::int32_t nv1saelalo(State& s, Grids& g, const float& line, const float& elem, const float& /*dummy*/,
                        float& out1, float& out2, float& out3)
{
    if (!s.ready) return -1;
    const double last_line = static_cast<double>(s.line0) + static_cast<double>(s.nl - 1) * s.rl;
    const double last_elem = static_cast<double>(s.elem0) + static_cast<double>(s.ne - 1) * s.re;
    if (!(line >= static_cast<float>(s.line0) && line < last_line && elem >= static_cast<float>(s.elem0) &&
          elem < last_elem))
        return -1;
    float lat = 0.0f, lon = 0.0f;
    if (readnav(s, g, line, elem, lat, lon) != 0) return -1;
    if (lon > 180.0f) lon -= 360.0f;
    if (std::fabs(lat) > 90.0f || std::fabs(lon) > 180.0f) return -1;
    if (s.mode == kLaloXyz) {
        ImEarthSun::llcart(lat, -lon, out1, out2, out3);
    } else {
        out1 = lat;
        out2 = -lon;
    }
    return 0;
}

std::int32_t nv1easlalo(State& s, Grids& g, const float& in1, const float& in2, const float& in3, float& line,
                        float& elem, float& /*dummy*/)
{
    if (!s.ready) return -1;
    if (!s.boxes_built || g.boxes_generation != g.generation) {
        if (getrange(g) != 0) {
            ImMessages::edest("Unable to initialize navigation", 0);
            return -1;
        }
        s.boxes_built = true;
    }
    float lat = in1, lon = -in2;
    if (s.mode == kLaloXyz) {
        ImEarthSun::cartll(in1, in2, in3, lat, lon);
        lon = -lon;
    }
    if (lat < s.min_lat || lat > s.max_lat || lon < s.min_lon || lon > s.max_lon) return -1;
    double ge = 0.0, gl = 0.0;
    if (getxy(g, s.nl, s.ne, lat, lon, ge, gl) != 0) return -1;
    line = static_cast<float>(s.rl * gl + s.line0);
    elem = static_cast<float>(s.re * ge + s.elem0);
    return 0;
}

std::int32_t nv1optlalo(State& /*s*/, Grids& /*g*/, const std::int32_t& /*cfunc*/, std::span<const float> /*xin*/,
                        std::span<float> /*xout*/)
{
    return -1;
}

}  // namespace nv1lalo
