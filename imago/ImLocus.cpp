/*
 * Finds when a ground point crosses an instrument's scan surface, keeping search state for each
 * handle in a handle table the caller owns. Each entry is read into a local LocusState with
 * locus_record and must be written back with lo_store, so a change that is not stored is lost, and
 * a stored copy must never point at a freed list. M0in_locus picks the plan: either an open
 * sampled search with M0in_open, or, for a cone inside the earth's disk, the lag from M0tm_locus
 * followed by a closed search with M0in_closed behind each abeam instant. M0locus_root refines
 * every bracketed sign change.
 */
#include "imago/ImLocus.hpp"

#include <cmath>

#include "imago/ImPlanet.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImLocus {

namespace {

using ImDateStamp::M0DTavg;
using ImDateStamp::M0DTdiff;
using ImDateStamp::M0DTearlier;
using ImDateStamp::M0DTinc;
using ImPointVector::Vector;
using ImScanGeom::Attitude;

// Seconds either side of the middle of the scan in which the reference point of the
// cone is looked for abeam.
constexpr double kLagWindow = 150.0;
// Most sampling steps of an open window (a million quarter orbits, some 48 years).
constexpr double kMostSteps = 1e6;

// Stores S for HANDLE: false when it cannot be stored.
bool lo_store(HandleTable* loci, std::int32_t handle, const LocusState& s)
{
    return ImPointVector::M0NDadd(loci, handle, &s, sizeof s) == 0;
}

// Empties S's list, storing the state without it before the memory goes, so that no
// stored state keeps a freed list: false when that store fails (nothing freed).
bool lo_drop_list(HandleTable* loci, std::int32_t handle, LocusState& s)
{
    DateStamp* list = s.list;
    s.list = nullptr;
    s.count = s.capacity = s.next = 0;
    if (list == nullptr) return true;
    if (!lo_store(loci, handle, s)) {
        s.list = list;
        return false;
    }
    void* p = list;
    ImTextUtil::M0freeMemory(&p);
    return true;
}

// The unit vector from P to Q.
Vector lo_unit(const Point& p, const Point& q) { return ImPointVector::M0VCnorm(ImPointVector::M0PTdiff(p, q)); }

}  // namespace

void release_locus_table(HandleTable*& loci)
{
    if (loci != nullptr)
        for (std::int32_t k = 0; k < loci->slot_count; ++k)
            if (loci->slots[k] != nullptr) {
                // Each stored state owns its list, so every list pointer is freed before the table
                // itself goes.
                void* p = static_cast<LocusState*>(loci->slots[k])->list;
                ImTextUtil::M0freeMemory(&p);
            }
    ImPointVector::M0NDdel(&loci);
}

LocusState locus_record(const HandleTable* loci, std::int32_t handle)
{
    LocusState s;
    // A handle with no stored state, or a failed read, yields a default state: an empty list, no
    // function and a lag of 0, meaning not yet computed.
    if (ImPointVector::M0NDget(loci, handle, sizeof s, &s) != 0) s = LocusState{};
    return s;
}

std::int32_t M0locus_init(HandleTable*& loci, std::int32_t handle)
{
    // The table is created on first use, with one LocusState per handle.
    if (loci == nullptr && ImPointVector::M0NDnew(static_cast<std::int64_t>(sizeof(LocusState)), &loci) != 0)
        return -1;
    LocusState s = locus_record(loci, handle);
    // The old list is freed first. The second store then also resets the window, the function and
    // the cached lag, so the cone lag is computed again on the next search.
    if (!lo_drop_list(loci, handle, s)) return -2;
    return lo_store(loci, handle, LocusState{}) ? 0 : -2;
}

double M0locus(ScanTables& t, std::int32_t handle, const DateStamp& instant, double c, const Point& g)
{
    Point s;
    Attitude att;
    ImScanGeom::M0DIpt_sat(t, handle, instant, s, att);
    const Point ground = ImPlanet::M0PLpt_convert(t.planets, handle, instant, 4, g);
    // Positive when the along-track cosine of the look direction is below c, and 0 when the point
    // lies on the cone.
    return c - ImPointVector::M0VCinner(att.along, lo_unit(s, ground));
}

double M0ref_locus(ScanTables& t, std::int32_t handle, const DateStamp& instant, double /*c*/, const Point& g)
{
    Point s;
    Attitude att;
    ImScanGeom::M0DIpt_sat(t, handle, instant, s, att);
    const Point ground = ImPlanet::M0PLpt_convert(t.planets, handle, instant, 4, g);
    // A x C is the normal of the plane spanned by the two axes, so the value changes sign as the
    // point passes from one side of that plane to the other, which is the abeam instant.
    return -ImPointVector::M0VCinner(ImPointVector::M0VCcross(att.along, att.cross), lo_unit(ground, s));
}

std::int32_t M0locus_root(ScanTables& t, std::int32_t handle, LocusFunction f, const DateStamp& a,
                          const DateStamp& b, const DateStamp& guess, double c, const Point& g, DateStamp& root)
{
    // Brent's method on seconds after A.
    const auto value = [&](double x) { return f(t, handle, M0DTinc(a, x), c, g); };
    constexpr double tol = kRootTolerance;
    // Times are seconds after A. The estimate xe starts at GUESS, and its partner must have a
    // value of the other sign: A is taken when f(A) and f(GUESS) differ in sign, otherwise B.
    double xe = M0DTdiff(a, guess), fe = value(xe);
    const double fa = value(0.0);
    const double xb = M0DTdiff(a, b), fb = value(xb);
    // The partner brackets the root with the estimate.
    double xp = xb, fp = fb;
    if (fa * fe < 0.0) xp = 0.0, fp = fa;
    double xq = xp, fq = fp;  // the previous estimate
    double d = xe - xp, e = d;
    for (int step = 0; step < kMostRootSteps; ++step) {
        // Swaps so that the estimate has the smaller value; the old estimate becomes both the
        // partner and the previous point.
        if (std::fabs(fp) < std::fabs(fe)) {
            xq = xe, fq = fe;
            xe = xp, fe = fp;
            xp = xq, fp = fq;
        }
        const double m = 0.5 * (xp - xe);
        // The root is accepted once the bracket is at most 0.02 s wide. For example, xe = 100.000
        // with xp = 100.015 gives m = 0.0075, so the root is placed 100 s after A.
        if (std::fabs(m) <= tol || fe == 0.0) {
            root = M0DTinc(a, xe);
            return 1;
        }
        // Interpolation is tried only when the step before last was not tiny and the previous
        // value is larger than the estimate's. It is a secant step when the previous point and the
        // partner coincide within 1e-6 s, and inverse quadratic through the three points
        // otherwise.
        if (std::fabs(e) >= tol && std::fabs(fq) > std::fabs(fe)) {
            const double s = fe / fq;
            double p = 0.0, q = 0.0;
            if (std::fabs(xq - xp) < 1e-6) {
                p = 2.0 * m * s;
                q = 1.0 - s;
            } else {
                const double qq = fq / fp, r = fe / fp;
                p = s * (2.0 * m * qq * (qq - r) - (xe - xq) * (r - 1.0));
                q = (qq - 1.0) * (r - 1.0) * (s - 1.0);
            }
            // Normalises the sign so that p >= 0 and the step is p / q.
            if (p > 0.0)
                q = -q;
            else
                p = -p;
            // The interpolated step is kept only if it stays within three quarters of the way to
            // the partner and is under half the step before last; otherwise the method bisects.
            if (2.0 * p < 3.0 * m * q - std::fabs(tol * q) && 2.0 * p < std::fabs(e * q)) {
                e = d;
                d = p / q;
            } else {
                d = e = m;
            }
        } else {
            d = e = m;
        }
        xq = xe, fq = fe;
        // A step is never shorter than the tolerance, so the estimate always moves: a computed
        // 0.003 s becomes 0.01 s in the same direction.
        if (std::fabs(d) < tol) d = d > 0.0 ? tol : -tol;
        xe += d;
        fe = value(xe);
        // When the new value has the partner's sign, the root lies between the new and the old
        // estimate, so the old one becomes the partner and the step history is reset to their
        // distance.
        if ((fe > 0.0) == (fp > 0.0)) {
            xp = xq, fp = fq;
            d = e = xe - xq;
        }
    }
    return 0;
}

std::int32_t M0in_open(ScanTables& t, HandleTable*& loci, std::int32_t handle, LocusFunction f,
                       const DateStamp& start, const DateStamp& end, std::int32_t& found, DateStamp& instant,
                       double c, const Point& g)
{
    if (loci == nullptr && ImPointVector::M0NDnew(static_cast<std::int64_t>(sizeof(LocusState)), &loci) != 0)
        return -2;
    LocusState s = locus_record(loci, handle);
    found = 0;
    // The stored list is reused only for the same function, point and window, and only while it
    // holds entries; anything else relists. Two different searches on one handle therefore
    // displace each other's lists.
    if (s.count == 0 || s.function != f || !ImPointVector::M0PTidentical(s.point, g) ||
        !ImDateStamp::M0DTidentical(s.window_start, start) || !ImDateStamp::M0DTidentical(s.window_end, end)) {
        if (!lo_drop_list(loci, handle, s)) return -2;
        s.point = g;
        s.window_start = start;
        s.window_end = end;
        s.function = f;
        s.guess = M0DTavg(start, end);
        const double length = M0DTdiff(start, end);
        // Example: a 6000 s window with a 6000 s period gives ceil(6000 / 1500) = 4 steps of 1500
        // s, while a 100 s window gives a single 100 s step. A window of zero or negative length
        // keeps n = 1 but is not sampled.
        const double steps = std::ceil(length / (ImScanGeom::M0DIperiod(t, handle) * 0.25));
        const double n = steps >= 1.0 ? steps : 1.0;
        s.step = length / n;
        // A window of more quarter orbits than any scan lasts lists nothing.
        const bool sampled = length > 0.0 && n <= kMostSteps;
        double before = sampled ? f(t, handle, start, c, g) : 0.0;
        for (double k = 1.0; sampled && k <= n; k += 1.0) {
            const double now = f(t, handle, M0DTinc(start, k * s.step), c, g);
            // Only a strict sign change is listed: a sample that is exactly 0 makes the product 0
            // for both neighbouring steps.
            if (before * now < 0.0) {
                void* p = s.list;
                // The list grows by one entry per sign change, so capacity always equals count.
                const std::size_t bytes = sizeof(DateStamp) * (static_cast<std::size_t>(s.count) + 1);
                if (ImTextUtil::M0resizeMemory(&p, bytes) == 0) {
                    lo_drop_list(loci, handle, s);
                    return -1;
                }
                s.list = static_cast<DateStamp*>(p);
                // Records the start of the step whose end sample changed sign.
                s.list[s.count++] = M0DTinc(start, (k - 1.0) * s.step);
                s.capacity = s.count;
            }
            before = now;
        }
        s.next = 0;
    }
    // Resumes at next. Each entry is consumed whether or not its root is found or visible, and
    // next is stored, so a repeated call goes on with the following step.
    while (s.next < s.count) {
        const DateStamp from = s.list[s.next++];
        const DateStamp to = M0DTinc(from, s.step);
        // The carried guess is used only when it lies strictly inside this step; otherwise the
        // midpoint of the step is used.
        if (!(M0DTearlier(from, s.guess) && M0DTearlier(s.guess, to))) s.guess = M0DTavg(from, to);
        DateStamp root;
        if (M0locus_root(t, handle, f, from, to, s.guess, c, g, root) == 0) continue;
        instant = root;
        // A root at which the point does not face the satellite is skipped, although INSTANT keeps
        // it.
        if (ImScanGeom::M0DIpt_visible(t, handle, root, g) != 0) {
            s.guess = root;
            found = 1;
            break;
        }
    }
    // After the last entry the list is dropped, so the next call with the same arguments samples
    // the window again.
    if (found == 0 && !lo_drop_list(loci, handle, s)) return -2;
    return lo_store(loci, handle, s) ? 0 : -2;
}

std::int32_t M0in_closed(ScanTables& t, std::int32_t handle, LocusFunction f, const DateStamp& a,
                         const DateStamp& b, std::int32_t& found, DateStamp& instant, double c, const Point& g)
{
    found = 0;
    // Equal signs at both ends mean no root, while a zero at either end counts as a change and
    // goes on to refinement. The return is always 0, and FOUND carries the result.
    if (f(t, handle, a, c, g) * f(t, handle, b, c, g) > 0.0) return 0;
    DateStamp root;
    if (M0locus_root(t, handle, f, a, b, M0DTavg(a, b), c, g, root) != 0) {
        instant = root;
        found = 1;
    }
    return 0;
}

std::int32_t M0tm_locus(ScanTables& t, HandleTable*& loci, std::int32_t handle, double& lag, double c)
{
    LocusState s = locus_record(loci, handle);
    // A lag of 0 means not yet computed. Once stored, the lag is reused until M0locus_init clears
    // the state.
    if (s.lag == 0.0) {
        DateStamp start, end;
        ImScanGeom::M0DItime_range(t, handle, start, end);
        const DateStamp mid = M0DTavg(start, end);
        Point sat;
        Attitude att;
        ImScanGeom::M0DIpt_sat(t, handle, mid, sat, att);
        // Looks along the cone at the middle of the scan (first angle arccos c, second angle 0)
        // and takes the point where that line meets the earth at height 0 as the reference point.
        const Vector look = ImScanGeom::M0DIvc_ptg(std::acos(c), 0.0, att);
        Point reference;
        if (ImPlanet::M0PLintersect(t.planets, handle, reference, 0.0, sat, look) == 0) return 1;
        std::int32_t found = 0;
        DateStamp abeam;
        // Searches 150 s either side of the middle for the instant the reference point is abeam;
        // this replaces the handle's list.
        const std::int32_t rc = M0in_open(t, loci, handle, M0ref_locus, M0DTinc(mid, -kLagWindow),
                                          M0DTinc(mid, kLagWindow), found, abeam, c, reference);
        if (rc != 0) return rc;
        if (found == 0) return 1;
        // Reread because M0in_open stored a new state and freed the list that the earlier copy
        // pointed at.
        s = locus_record(loci, handle);
        // M0DTdiff(X, Y) gives Y's seconds after X, as M0locus_root uses it, so the lag is the
        // middle minus the abeam instant: abeam 20 s before the middle gives a lag of 20.
        s.lag = M0DTdiff(abeam, mid);
        if (!lo_store(loci, handle, s)) return -1;
    }
    lag = s.lag;
    return 0;
}

std::int32_t M0in_locus(ScanTables& t, HandleTable*& loci, std::int32_t handle, const DateStamp& start,
                        const DateStamp& end, std::int32_t& found, DateStamp& instant, double theta, const Point& g)
{
    found = 0;
    Point sat;
    Attitude att;
    // The satellite at the middle of the window decides which plan applies.
    ImScanGeom::M0DIpt_sat(t, handle, M0DTavg(start, end), sat, att);
    const double c = std::cos(theta);
    // A scan surface reaching beyond the earth's disk (every cross-track scan).
    if (theta > ImPlanet::M0PLhorizon(t.planets, handle, sat))
        return M0in_open(t, loci, handle, M0locus, start, end, found, instant, c, g);
    // A cone inside the disk: behind each instant at which the point is abeam.
    double lag = 0.0;
    std::int32_t rc = M0tm_locus(t, loci, handle, lag, c);
    // A missing lag (code 1) ends the search with FOUND 0 and code 0; negative codes are passed
    // through.
    if (rc != 0) return rc < 0 ? rc : 0;
    for (;;) {
        std::int32_t abeam = 0;
        DateStamp ta;
        // The point, window and function are the same on every pass, so M0in_open hands out
        // successive abeam instants from one list and returns no abeam after the last.
        rc = M0in_open(t, loci, handle, M0ref_locus, start, end, abeam, ta, c, g);
        if (rc != 0) return rc;
        if (abeam == 0) return 0;
        // A positive lag searches after the abeam instant and a negative one before it, clipped to
        // the window. For example, lag 20 with abeam at T searches [T, T+20].
        DateStamp a = lag > 0.0 ? ta : M0DTinc(ta, lag);
        DateStamp b = lag > 0.0 ? M0DTinc(ta, lag) : ta;
        if (M0DTearlier(a, start)) a = start;
        if (M0DTearlier(end, b)) b = end;
        std::int32_t hit = 0;
        // M0in_closed always returns 0, so only HIT is read.
        M0in_closed(t, handle, M0locus, a, b, hit, instant, c, g);
        if (hit != 0) {
            found = 1;
            return 0;
        }
    }
}

}  // namespace ImLocus
