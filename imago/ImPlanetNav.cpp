/*
 * Runs the generic navigation entries over one PlanetNav. Each handle's output type and ready flag
 * live in nav.states; the planet, locus and scan-geometry records live in the tables that set-up
 * fills. imgpnini must succeed with IFUNC 1 before the other entries answer. Image to earth goes
 * from a sample's field of view through its time, the satellite's position and attitude and a
 * pointing vector to the ellipsoid. Earth to image searches each detector's locus for the time the
 * point is seen and turns the line of sight back into a sample. The options use the scan
 * geometry's period and orbit prediction.
 */
#include "imago/ImPlanetNav.hpp"

#include <cmath>
#include <new>
#include <vector>

#include "common/HeskConvert.hpp"
#include "imago/ImByteOrder.hpp"
#include "imago/ImPlanet.hpp"

namespace ImPlanetNav {

namespace {

using ImDateStamp::DateStamp;
using ImPointVector::Point;
using ImScanGeom::Attitude;
using ImScanGeom::FieldOfView;

constexpr double kGpDegrees = 57.295779513082;     // degrees per radian
constexpr double kGpRadians = 0.017453292519943;   // radians per degree

GpnavState gp_state(const PlanetNav& nav, std::int32_t handle)
{
    GpnavState s;
    // A handle never stored reads as type 0 and ready 0, which every entry treats as not set up.
    if (ImPointVector::M0NDget(nav.states, handle, sizeof s, &s) != 0) s = GpnavState{};
    return s;
}

bool gp_store(PlanetNav& nav, std::int32_t handle, const GpnavState& s)
{
    // Stores a copy of the whole state, replacing any earlier one of the handle.
    return ImPointVector::M0NDadd(nav.states, handle, &s, sizeof s) == 0;
}

}  // namespace

PlanetNav::~PlanetNav()
{
    // Releases every table the handle records live in; the planets table is held inside scan.
    ImLocus::release_locus_table(loci);
    ImScanGeom::release_scan_tables(scan);
    ImPointVector::M0NDdel(&states);
}

std::int32_t imgpnini(PlanetNav& nav, const std::int32_t& handle, const std::int32_t& ifunc,
                      std::span<const std::int32_t> block)
{
    // Created on first use, so the states pointer of a new PlanetNav starts null.
    if (nav.states == nullptr &&
        ImPointVector::M0NDnew(static_cast<std::int64_t>(sizeof(GpnavState)), &nav.states) != 0)
        return -1;
    // Read before either branch, so IFUNC 1 keeps an earlier output type and IFUNC 2 keeps the
    // ready flag.
    GpnavState s = gp_state(nav, handle);
    if (ifunc == 1) {
        // Not usable until every step has succeeded.
        s.ready = 0;
        // Storing ready 0 first means a failure in any later step leaves the handle answered as
        // not set up, even after an earlier successful set-up.
        if (!gp_store(nav, handle, s)) return -6;
        // This also creates the planets table on first use.
        if (ImPlanet::M0PLinit(nav.scan.planets, handle, "earth") != 0) return -2;
        if (ImLocus::M0locus_init(nav.loci, handle) != 0) return -3;
        if (ImScanGeom::M0DIinit(nav.scan, handle, block) != 0) return -4;
        s.ready = 1;
        return gp_store(nav, handle, s) ? 0 : -6;
    }
    if (ifunc != 2) return -10;
    // An empty block gives code 0, which is compared like any other word.
    const std::int32_t code = block.empty() ? 0 : block[0];
    if (code == ImByteOrder::lit("LL  "))
        s.type = 0;
    else if (code == ImByteOrder::lit("XYZ "))
        s.type = 1;
    else
        return -5;
    // Setting the type does not change readiness, so a handle given only IFUNC 2 is still refused
    // by the other entries.
    return gp_store(nav, handle, s) ? 0 : -6;
}

std::int32_t imgpnfwd(PlanetNav& nav, const std::int32_t& handle, const float& line, const float& element,
                      const float& detector, float& lat_or_x, float& lon_or_y, float& height_or_z)
{
    const GpnavState s = gp_state(nav, handle);
    if (s.ready == 0) return -1;
    FieldOfView fv;
    // M0DIfv_make takes line, detector, element in that order; a 0 result means the sample lies
    // outside the image.
    if (ImScanGeom::M0DIfv_make(nav.scan, handle, fv, line, detector, element) == 0) return -1;
    const DateStamp when = ImScanGeom::M0DIfv_time(nav.scan, handle, fv);
    Point sat;
    Attitude att;
    ImScanGeom::M0DIpt_sat(nav.scan, handle, when, sat, att);
    double first = 0.0, second = 0.0;
    ImScanGeom::M0DIfv_angles(nav.scan, handle, fv, first, second);
    Point ground;
    // The intersection is taken at height 0, on the ellipsoid itself.
    if (ImPlanet::M0PLintersect(nav.scan.planets, handle, ground, 0.0, sat,
                                ImScanGeom::M0DIvc_ptg(first, second, att)) == 0)
        return -2;
    double x = 0.0, y = 0.0, z = 0.0;
    // Type 1 gives planet-fixed x, y, z; any other type gives the geodetic triple, with longitude
    // in x and latitude in y, in radians.
    ImPlanet::M0PLpt_extract(nav.scan.planets, handle, when, s.type == 1 ? 1 : 0, ground, x, y, z);
    if (s.type == 1) {
        lat_or_x = static_cast<float>(x);
        lon_or_y = static_cast<float>(y);
    } else {
        lat_or_x = static_cast<float>(kGpDegrees * y);
        // The planet model counts longitude east and the output counts it west: x = 0.5 rad gives
        // -28.65 degrees.
        lon_or_y = static_cast<float>(-kGpDegrees * x);
    }
    height_or_z = static_cast<float>(z);
    return 0;
}

std::int32_t imgpninv(PlanetNav& nav, const std::int32_t& handle, const float& lat_or_x, const float& lon_or_y,
                      const float& height_or_z, float& line, float& element, float& detector)
{
    const GpnavState s = gp_state(nav, handle);
    if (s.ready == 0) return -4;
    // A latitude beyond the poles would be taken for one on the other side of the pole:
    // no place, so not seen.
    if (s.type != 1 && (!(std::fabs(lat_or_x) <= 90.0f) || !std::isfinite(lon_or_y))) return -4;
    // West degrees become east radians: 90 W gives x = -pi/2.
    Point point = s.type == 1 ? Point{1, lat_or_x, lon_or_y, height_or_z}
                              : Point{0, static_cast<float>(-lon_or_y * kGpRadians),
                                      static_cast<float>(lat_or_x * kGpRadians), height_or_z};
    DateStamp start, end;
    ImScanGeom::M0DItime_range(nav.scan, handle, start, end);
    // Planet-fixed type 2 does not depend on the instant, so the start time only fills the
    // argument.
    point = ImPlanet::M0PLpt_convert(nav.scan.planets, handle, start, 2, point);
    std::vector<FieldOfView> candidates;
    try {
        // Room for one candidate is reserved before the search, so a lack of memory shows as -1
        // before any work is done.
        candidates.reserve(1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::int32_t l0, l1, d0, d1, e0, e1;
    ImScanGeom::M0DIlimits(nav.scan, handle, l0, l1, d0, d1, e0, e1);
    // Each detector is searched in turn, and the scan angle of its first sample (first line, first
    // element) selects its locus.
    for (std::int32_t det = d0; det <= d1; ++det) {
        FieldOfView first_sample;
        ImScanGeom::M0DIfv_make(nav.scan, handle, first_sample, l0, det, e0);
        double theta = 0.0, unused = 0.0;
        ImScanGeom::M0DIfv_angles(nav.scan, handle, first_sample, theta, unused);
        // The search runs out of memory only: nothing is seen then.
        if (ImLocus::M0locus_init(nav.loci, handle) != 0) return -1;
        std::int32_t found = 0;
        DateStamp when;
        if (ImLocus::M0in_locus(nav.scan, nav.loci, handle, start, end, found, when, theta, point) != 0) return -1;
        if (found == 0) continue;
        Point sat;
        Attitude att;
        ImScanGeom::M0DIpt_sat(nav.scan, handle, when, sat, att);
        const Point g = ImPlanet::M0PLpt_convert(nav.scan.planets, handle, when, 4, point);
        double first = 0.0, second = 0.0;
        // M0PTdiff gives the vector from the satellite to the point, which is the line of sight.
        ImScanGeom::M0DIangles_ptg(first, second, att, ImPointVector::M0PTdiff(sat, g));
        FieldOfView fv;
        // A time from the locus whose angles fall outside the image is dropped.
        if (ImScanGeom::M0DIangles_fv(nav.scan, handle, when, fv, first, second) == 0) continue;
        try {
            candidates.push_back(fv);
        } catch (const std::bad_alloc&) {
            return -3;
        }
    }
    if (candidates.empty()) return -4;
    // The first candidate, from the lowest detector that sees the point, is the one reported.
    ImScanGeom::M0DIfv_extract(nav.scan, handle, candidates.front(), line, detector, element);
    return 0;
}

std::int32_t imgpnopt(PlanetNav& nav, const std::int32_t& handle, const std::int32_t& option,
                      std::span<const float> in, std::span<float> out)
{
    if (gp_state(nav, handle).ready == 0) return -1;
    if (option == ImByteOrder::lit("ORBT")) {
        // ORBT writes only when OUT has room and reads nothing from IN.
        if (!out.empty()) out[0] = static_cast<float>(ImScanGeom::M0DIperiod(nav.scan, handle));
        return 0;
    }
    if (option != ImByteOrder::lit("SPOS")) return -2;
    // Missing IN values read as day 0 and hour 0.
    const double day = in.empty() ? 0.0 : in[0];
    const double hours = in.size() > 1 ? in[1] : 0.0;
    // A day that is no yyddd, or hours that are no number, name no instant.
    if (!(day > -0.5 && day < 99999.5) || !std::isfinite(hours)) return -2;
    const std::int32_t yyddd = hesk::nint(day);
    const std::int32_t yy = yyddd / 1000;
    // For example yyddd 24015 gives yy 24, which is below 73, so the year is 1900 + 24 + 100.
    const std::int32_t year = 1900 + yy + (yy < 73 ? 100 : 0);
    // The day of year counts from 1, so day 15 adds (15 - 1) * 86400 s, plus the hours * 3600.
    const DateStamp when = ImDateStamp::M0DTinc(DateStamp{ImDateStamp::M0jd_make(year, 1, 1), 0.0},
                                                (yyddd % 1000 - 1) * 86400.0 + hours * 3600.0);
    Attitude att;
    const Point p = ImScanGeom::M0DIorbpred(nav.scan, handle, when, att);
    const HandleTable* planets = nav.scan.planets;
    // The same predicted point is converted three times: celestial Cartesian for x, y, z,
    // celestial spherical for the radius, and geodetic for latitude and longitude.
    const Point cartesian = ImPlanet::M0PLpt_convert(planets, handle, when, 4, p);
    const Point spherical = ImPlanet::M0PLpt_convert(planets, handle, when, 3, p);
    const Point geodetic = ImPlanet::M0PLpt_convert(planets, handle, when, 0, p);
    // Dividing x by -kGpRadians turns east radians into west degrees, as imgpnfwd does.
    const double values[6] = {geodetic.y / kGpRadians, geodetic.x / -kGpRadians, spherical.z,
                              cartesian.x,             cartesian.y,              cartesian.z};
    // A shorter OUT receives only the leading values.
    for (std::size_t k = 0; k < out.size() && k < 6; ++k) out[k] = static_cast<float>(values[k]);
    return 0;
}

}  // namespace ImPlanetNav
