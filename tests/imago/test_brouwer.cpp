// The orbit model: Kepler's equation over eccentricities 0 to 0.9, mean motion and
// semi-major axis inverting each other over inclinations 0 to 180 degrees, elements to
// state conserving energy and angular momentum, positions over a few orbits against
// the test's own numerical integration of the J2 to J5 equations of motion, the
// critical inclination, the circular equatorial orbit, and element sets per handle.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "imago/ImBrouwer.hpp"

namespace HESK_TEST_FILE {

namespace {

using namespace ImBrouwer;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
using V3 = std::array<double, 3>;

TEST(Kepler, ResidualOverEccentricitiesAndAnomalies)
{
    EXPECT_EQ(m0dkeplr(0.0, 0.7), 0.0);
    EXPECT_NEAR(m0dkeplr(kPi, 0.1), kPi, 1e-15);
    // The stop at 5e-16 is finer than the spacing of doubles above 4 rad, so some
    // solutions end on the last step; the residual stays within a few units in the last
    // place of 2 pi.
    const double ulp = std::nextafter(2 * kPi, 10.0) - 2 * kPi;
    double worst = 0.0;
    for (double e = 0.0; e <= 0.9001; e += 0.05)
        for (int k = 1; k < 400; ++k) {
            const double m = 2 * kPi * k / 400.0;
            const double big_e = m0dkeplr(m, e);
            ASSERT_GE(big_e, 0.0);
            ASSERT_LT(big_e, 2 * kPi);
            const double residual = std::fabs(big_e - e * std::sin(big_e) - m);
            worst = std::max(worst, residual);
            EXPECT_LE(residual, 3 * ulp) << e << " " << m;
        }
    EXPECT_GT(worst, 0.0);
}

TEST(MeanMotion, AxisAndMeanMotionInvertEachOther)
{
    EXPECT_NEAR(m0mmtoa(14.2, 0.001, 98.7), 7200.0, 30.0);
    // Unperturbed, 14.2 revolutions a day is (mu / n^2)^(1/3) in these units.
    const double n0 = 2 * kPi * 14.2 / 1440.0;
    EXPECT_NEAR(m0mmtoa(14.2, 0.001, 98.7), 6378.135 * std::pow(0.0743669161 / n0, 2.0 / 3.0), 10.0);
    for (double n : {1.0, 6.0, 14.2, 16.0})
        for (double e : {0.0, 0.001, 0.1})
            for (double inc = 0.0; inc <= 180.0; inc += 2.5) {
                const double a = m0mmtoa(n, e, inc);
                const double back = m0atomm(a, e, inc);
                ASSERT_TRUE(std::isfinite(back)) << n << " " << e << " " << inc;
                EXPECT_NEAR(back, n, 1e-6 * n) << n << " " << e << " " << inc;
            }
    // At the magic angle itself the perturbation vanishes.
    const double magic = std::acos(1.0 / std::sqrt(3.0)) / kDeg;
    EXPECT_NEAR(m0atomm(m0mmtoa(14.2, 0.0, magic), 0.0, magic), 14.2, 1e-9);
}

double energy(const V3& r, const V3& v, double mu)
{
    return 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - mu / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const V3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

TEST(ElementsToState, ConservesEnergyAndAngularMomentum)
{
    const double mu = 398600.8;
    struct Case {
        Elements el;
    } cases[] = {{{7200.0, 0.001, 98.7 * kDeg, 0.5, 1.0, 0.0}},
                 {{26560.0, 0.7, 63.4 * kDeg, 4.0, 4.9, 2.0}},
                 {{42164.0, 0.0, 0.0, 0.0, 0.0, 3.0}},
                 {{-20000.0, 1.5, 30.0 * kDeg, 1.0, 2.0, 0.4}}};  // hyperbolic
    for (const Case& c : cases) {
        const double a = c.el[0], e = c.el[1];
        for (double m = -3.0; m <= 3.0; m += 0.75) {
            Elements el = c.el;
            el[5] = m;
            double p[3], v[3];
            m0celem(el, mu, p, v);
            const V3 r{p[0], p[1], p[2]}, vel{v[0], v[1], v[2]};
            EXPECT_NEAR(energy(r, vel, mu), -mu / (2.0 * a), 1e-9 * mu / std::fabs(a)) << a << " " << m;
            const V3 h = cross(r, vel);
            EXPECT_NEAR(norm(h), std::sqrt(mu * a * (1.0 - e * e)), 1e-9 * norm(h)) << a << " " << m;
            // The angular momentum is along the orbit normal of i and the node.
            const double i = el[2], node = el[3];
            EXPECT_NEAR(h[2] / norm(h), std::cos(i), 1e-12);
            EXPECT_NEAR(h[0] / norm(h), std::sin(i) * std::sin(node), 1e-12);
        }
    }
    // At M = 0 the satellite is at perigee, a (1 - e) from the centre.
    double p[3], v[3];
    m0celem({7000.0, 0.2, 0.3, 0.4, 0.5, 0.0}, mu, p, v);
    EXPECT_NEAR(norm({p[0], p[1], p[2]}), 5600.0, 1e-9);
}

// The zonal field J2 to J5 of the model's constants, by the test itself: the potential
// and its gradient by central differences, integrated with fourth-order Runge-Kutta.
struct Field {
    EarthConstants c;
    double potential(const V3& r) const
    {
        const double rr = norm(r), s = r[2] / rr, q = c.ae / rr;
        const double p2 = 0.5 * (3 * s * s - 1), p3 = 0.5 * (5 * s * s * s - 3 * s);
        const double p4 = (35 * s * s * s * s - 30 * s * s + 3) / 8.0;
        const double p5 = (63 * std::pow(s, 5) - 70 * s * s * s + 15 * s) / 8.0;
        return c.mu / rr *
               (1.0 + c.c20 * q * q * p2 + c.c30 * std::pow(q, 3) * p3 + c.c40 * std::pow(q, 4) * p4 +
                c.c50 * std::pow(q, 5) * p5);
    }
    V3 accel(const V3& r) const
    {
        const double h = 1e-2;
        V3 g{};
        for (int k = 0; k < 3; ++k) {
            V3 a = r, b = r;
            a[k] += h;
            b[k] -= h;
            g[k] = (potential(a) - potential(b)) / (2 * h);
        }
        return g;
    }
};

TEST(Brouwer, PositionsFollowTheIntegratedEquationsOfMotion)
{
    const EarthConstants cons;
    const Field field{cons};
    struct Case {
        Elements el;
    } cases[] = {{{7200.0, 0.001, 98.7 * kDeg, 30 * kDeg, 90 * kDeg, 10 * kDeg}},
                 {{7000.0, 0.05, 50.0 * kDeg, 200 * kDeg, 300 * kDeg, 120 * kDeg}}};
    for (const Case& c : cases) {
        BrouwerModel model;
        double p[3], v[3];
        predict_state(model, cons, 2451545.0, c.el, 0.0, p, v);
        V3 r{p[0], p[1], p[2]}, vel{v[0], v[1], v[2]};
        const double dt = 5.0;
        double worst = 0.0;
        for (int step = 1; step <= 3600; ++step) {  // five hours, three orbits
            const auto f = [&](const V3& rr, const V3& vv, V3& dr, V3& dv) {
                dr = vv;
                dv = field.accel(rr);
            };
            V3 k1r, k1v, k2r, k2v, k3r, k3v, k4r, k4v, tr, tv;
            f(r, vel, k1r, k1v);
            for (int i = 0; i < 3; ++i) tr[i] = r[i] + 0.5 * dt * k1r[i], tv[i] = vel[i] + 0.5 * dt * k1v[i];
            f(tr, tv, k2r, k2v);
            for (int i = 0; i < 3; ++i) tr[i] = r[i] + 0.5 * dt * k2r[i], tv[i] = vel[i] + 0.5 * dt * k2v[i];
            f(tr, tv, k3r, k3v);
            for (int i = 0; i < 3; ++i) tr[i] = r[i] + dt * k3r[i], tv[i] = vel[i] + dt * k3v[i];
            f(tr, tv, k4r, k4v);
            for (int i = 0; i < 3; ++i) {
                r[i] += dt / 6 * (k1r[i] + 2 * k2r[i] + 2 * k3r[i] + k4r[i]);
                vel[i] += dt / 6 * (k1v[i] + 2 * k2v[i] + 2 * k3v[i] + k4v[i]);
            }
            if (step % 60 != 0) continue;
            predict_state(model, cons, 2451545.0, c.el, step * dt, p, v);
            worst = std::max(worst, norm({p[0] - r[0], p[1] - r[1], p[2] - r[2]}));
        }
        // First-order theory against the full field: a few hundred metres after three
        // orbits (a wrong sign in one short-period term is some kilometres).
        EXPECT_LT(worst, 1.0) << c.el[0];
        RecordProperty("worst_km", std::to_string(worst));
    }
}

TEST(Brouwer, CriticalAndCircularEquatorialSetsPropagate)
{
    const EarthConstants cons;
    // At the critical inclination, prograde and retrograde, circular or not, and just
    // beside it with an eccentricity: no long-period terms, and a sound orbit.
    const double critical = std::acos(1.0 / std::sqrt(5.0));
    const double d = 1e-4;
    for (double inc : {critical, kPi - critical, critical + d, critical - d, kPi - critical + d, kPi - critical - d})
        for (double e : {0.0, 0.01}) {
            if (e == 0.0 && std::fabs(1.0 - 5.0 * std::cos(inc) * std::cos(inc)) > 1e-6) continue;
            BrouwerModel model;
            double p[3], v[3];
            predict_state(model, cons, 2451545.0, {7200.0, e, inc, 1.0, 2.0, 3.0}, 3000.0, p, v);
            EXPECT_TRUE(model.critical) << inc << " " << e;
            for (double x : p) EXPECT_TRUE(std::isfinite(x)) << inc << " " << e;
            EXPECT_NEAR(norm({p[0], p[1], p[2]}), 7200.0, 100.0) << inc << " " << e;
        }
    BrouwerModel sun_sync;
    double p[3], v[3];
    predict_state(sun_sync, cons, 2451545.0, {7200.0, 0.001, 98.7 * kDeg, 1.0, 2.0, 3.0}, 0.0, p, v);
    EXPECT_FALSE(sun_sync.critical);
    EXPECT_NE(sun_sync.b1, 0.0);

    // Circular and equatorial: no node (h set to 0), the orbit stays in the equator and
    // turns at the mean motion.
    BrouwerModel model;
    Elements mean{7000.0, 0.0, 0.0, 0.0, 0.0, 0.5};
    Elements osc{};
    AuxValues aux{};
    m0brolyd(model, cons, 0.0, 0, 1, 1, mean, osc, aux);
    mean = {7000.0, 0.0, 0.0, 0.0, 0.0, 0.5};
    const double radius = m0brolyd(model, cons, 1000.0, 2, 2, 1, mean, osc, aux);
    EXPECT_EQ(osc[2], 0.0);
    EXPECT_EQ(osc[3], 0.0);
    for (double x : osc) EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(radius, 7000.0, 20.0);
    const double n = std::sqrt(cons.mu / (7000.0 * 7000.0 * 7000.0));
    // Mean motion (rad/s) with the first-order rate of the mean anomaly of an equatorial
    // circular orbit, n (1 + 3/2 J2 (ae / a)^2).
    const double ratio = cons.ae / 7000.0;
    EXPECT_NEAR(aux[3], n * (1.0 - 1.5 * cons.c20 * ratio * ratio), 1e-5 * n);
    m0celem(osc, cons.mu, p, v);
    EXPECT_NEAR(p[2], 0.0, 1e-9);
    EXPECT_NEAR(std::remainder(std::atan2(p[1], p[0]) - (0.5 + n * 1000.0), 2 * kPi), 0.0, 0.01);
}

TEST(ElementSets, StoredPerHandleAndNeverMixedUp)
{
    ImPointVector::HandleTable* sets = nullptr;
    ASSERT_EQ(M0BLsetels(sets, 1, 2451545.0, 7200.0, 0.001, 98.7, 30.0, 90.0, 10.0), 0);
    ASSERT_EQ(M0BLsetels(sets, 2, 2451545.0, 7300.0, 0.002, 98.9, 31.0, 80.0, 10.0), 0);  // same anomaly
    double epoch = 0.0;
    Elements el{};
    m0blgetels(sets, 2, epoch, el);
    EXPECT_EQ(epoch, 2451545.0);
    EXPECT_EQ(el[0], 7300.0);
    EXPECT_EQ(el[2], 98.9 * 0.017453292519943);
    double ae, mu, c20, c30, c40, c50;
    m0blgetcons(ae, mu, c20, c30, c40, c50);
    EXPECT_EQ(ae, 6378.135);
    EXPECT_EQ(mu, 398600.8);
    EXPECT_EQ(c20, -0.0010826158);
    EXPECT_EQ(c50, 2.1848266e-7);

    // One model used for both sets in turn gives what a fresh model gives for each.
    const double when = 2451545.1;
    BrouwerModel shared, fresh1, fresh2;
    double p1[3], p2[3], q1[3], q2[3], v[3];
    m0blpred(sets, shared, 1, when, p1, v);
    m0blpred(sets, shared, 2, when, p2, v);
    m0blpred(sets, fresh1, 1, when, q1, v);
    m0blpred(sets, fresh2, 2, when, q2, v);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p1[k], q1[k]);
        EXPECT_EQ(p2[k], q2[k]);
    }
    EXPECT_GT(norm({p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]}), 10.0);
    ImPointVector::M0NDdel(&sets);
}

}  // namespace

}  // namespace HESK_TEST_FILE
