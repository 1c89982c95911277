/*
 * Propagates one set of mean elements with Brouwer's zonal theory in Lyddane's form. bl_set_up
 * fills a BrouwerModel at epoch with normalised mean elements, secular rates and long-period
 * coefficients; m0brolyd advances the mean angles by those rates, adds short- and long-period
 * corrections and recombines them into osculating elements; m0celem turns these into position and
 * velocity. predict_state keys the model by epoch and elements so the set-up runs only when they
 * change, and m0blpred feeds it the set stored at a handle in an ImPointVector table of ElementSet
 * records.
 */
#include "imago/ImBrouwer.hpp"

#include <cmath>
#include <numbers>

namespace ImBrouwer {

namespace {

constexpr double kBlTwoPi = 2.0 * std::numbers::pi;
constexpr double kBlDegree = 0.017453292519943;
constexpr double kBlCriticalI = 1e-6;

// x reduced into [0, 2 pi).
double bl_turn(double x)
{
    // std::fmod keeps the sign of x, so a negative remainder is lifted by one turn: -0.5 becomes
    // about 5.783.
    double r = std::fmod(x, kBlTwoPi);
    if (r < 0.0) r += kBlTwoPi;
    return r;
}

// Zero counts as positive, so r = 0 in the first guess of m0atomm subtracts |q/t + t|.
double bl_sign(double x) { return x >= 0.0 ? 1.0 : -1.0; }

// Epoch set-up: mean elements, rates and, unless critical, the long-period coefficients.
void bl_set_up(BrouwerModel& m, const EarthConstants& cons, const Elements& mean, bool rates)
{
    m.set_up = true;
    // The axis is held in earth radii and n0 = a0^-3/2 in the theory's time unit: a = 7000 km
    // gives a0 about 1.0975 and n0 about 0.8698.
    m.a0 = mean[0] / cons.ae;
    m.e0 = mean[1];
    m.i0 = mean[2];
    m.h0 = mean[3];
    m.g0 = mean[4];
    m.l0 = mean[5];
    m.n0 = std::sqrt(1.0 / (m.a0 * m.a0 * m.a0));

    const double k2 = -0.5 * cons.c20, a30 = cons.c30, k4 = 0.375 * cons.c40, a50 = cons.c50;
    const double e = m.e0, e2 = e * e;
    const double eta = std::sqrt(1.0 - e2), eta2 = eta * eta, eta3 = eta2 * eta;
    const double a2r = m.a0 * m.a0;
    // g2 and g4 scale the harmonics by powers of a0; the primed forms divide further by powers of
    // eta^2 = 1 - e^2, so e must stay below 1 or every derived value becomes NaN.
    const double g2 = k2 / a2r;
    const double g2p = g2 / (eta2 * eta2);
    const double g4 = k4 / (a2r * a2r);
    const double g4p = g4 / (eta2 * eta2 * eta2 * eta2);
    const double th = std::cos(m.i0), th2 = th * th, th4 = th2 * th2;

    // Without rates, ldot, gdot and hdot keep what the model held before, and m0brolyd still
    // reports n0 + ldot as the mean motion in aux.
    if (rates) {
        const double n0 = m.n0;
        m.ldot = eta * n0 *
                 (g2p * (1.5 * (3.0 * th2 - 1.0) +
                         (3.0 / 32.0) * g2p *
                             ((30.0 - 96.0 * eta - 90.0 * eta2) * th2 + (16.0 * eta + 25.0 * eta2 - 15.0) +
                              (144.0 * eta + 25.0 * eta2 + 105.0) * th4)) +
                  (15.0 / 16.0) * g4p * e2 * (35.0 * th4 - 30.0 * th2 + 3.0));
        m.gdot = n0 * ((5.0 / 16.0) * g4p *
                           ((126.0 * eta2 - 270.0) * th2 + (385.0 - 189.0 * eta2) * th4 + 21.0 - 9.0 * eta2) +
                       g2p * ((3.0 / 32.0) * g2p *
                                  ((45.0 * eta2 + 360.0 * eta + 385.0) * th4 +
                                   (90.0 - 192.0 * eta - 126.0 * eta2) * th2 + (25.0 * eta2 + 24.0 * eta - 35.0)) +
                              1.5 * (5.0 * th2 - 1.0)));
        m.hdot = n0 * ((5.0 / 4.0) * g4p * th * (3.0 - 7.0 * th2) * (5.0 - 3.0 * eta2) +
                       g2p * ((3.0 / 8.0) * g2p *
                                  ((12.0 * eta + 9.0 * eta2 - 5.0) * th - (5.0 * eta2 + 36.0 * eta + 35.0) * th2 * th) -
                              3.0 * th));
    }

    // Critical inclination: the long-period terms divide by I = 1 - 5 cos^2 i. The test
    // takes the size of its ratio, so that retrograde orbits near the critical
    // inclination (where cos^5 i is negative) are caught as the prograde ones are. A set
    // at the critical inclination itself (I within kBlCriticalI of 0, about 0.00001
    // degree, where I is rounding and the ratio is 0/0 for e = 0) counts as critical too.
    const double big_i = 1.0 - 5.0 * th2;
    const double crit = 25.0 * th4 * th * g2p * e2 / (big_i * big_i);
    // The negated test also makes a NaN ratio count as critical, since every comparison with NaN
    // is false.
    m.critical = std::fabs(big_i) <= kBlCriticalI || !(std::fabs(crit) <= 0.01);
    // The coefficients are cleared before the early return, so a critical set never carries over
    // the long-period terms of the set the model held before; m0brolyd multiplies by them and so
    // adds nothing.
    m.a21 = 0.0;
    m.b1 = m.b2 = m.b3 = m.b4 = m.b5 = m.b6 = m.b7 = m.b8 = 0.0;
    m.b9 = m.b10 = m.b11 = m.b12 = m.b13 = m.b14 = m.b15 = 0.0;
    if (m.critical) return;

    const double s = std::sin(m.i0), s2 = s * s;
    const double a3r = a2r * m.a0, a5r = a3r * a2r;
    const double eta6 = eta3 * eta3;
    // g3p and g5p scale the odd harmonics as g2p and g4p do the even ones; r3, r4 and r5 give the
    // higher harmonics relative to g2p so the terms below share that factor.
    const double g3p = a30 / (a3r * eta6);
    const double g5p = a50 / (a5r * eta6 * eta2 * eta2);
    const double r3 = g3p / g2p, r4 = g4p / g2p, r5 = g5p / g2p;
    const double th6 = th4 * th2;
    const double tan_half = std::tan(0.5 * m.i0);

    // Several of these factors divide by big_i, which is why the critical test and its return come
    // first.
    const double a1 = 0.125 * g2p * eta2 * (1.0 - 11.0 * th2 - 40.0 * th4 / big_i);
    const double a2 = (5.0 / 12.0) * r4 * eta2 * (1.0 - 3.0 * th2 - 8.0 * th4 / big_i);
    const double a3 = r5 * (3.0 * e2 + 4.0);
    const double a4 = r5 * (1.0 - 9.0 * th2 - 24.0 * th4 / big_i);
    const double a5 = a3 * (1.0 - 9.0 * th2 - 24.0 * th4 / big_i);
    const double a6 = r3 / 4.0;
    const double a8p = r5 * e * (1.0 - 5.0 * th2 - 16.0 * th4 / big_i);
    const double a8 = e * a8p;
    const double a10 = eta2 * s;
    const double a11 = e2 + 2.0;
    const double a12 = 3.0 * e2 + 2.0;
    const double a13 = a12 * th2;
    const double a14 = (5.0 * e2 + 2.0) * th4 / big_i;
    const double a15 = e2 * th6 / (big_i * big_i);
    const double a16 = th2 / big_i;
    const double a17 = th4 / (big_i * big_i);
    const double a18 = e * s;
    const double a19 = a18 / (1.0 + eta);
    const double a21 = e * th;
    const double a22 = e2 * th;
    const double a26 = 16.0 * a16 + 40.0 * a17 + 3.0;
    const double a27 = 0.125 * a22 * (11.0 + 200.0 * a17 + 80.0 * a16);

    // m0brolyd reads b1 to b3 in l+g+h, b4 to b6 in e times dl, a21 with b7 to b9 in di, b10 to
    // b12 in the node term and b13 to b15 in de.
    m.a21 = a21;
    m.b1 = eta * (a1 - a2) - g2p * ((a11 - 400.0 * a15 - 40.0 * a14 - 11.0 * a13) / 16.0 + a27) +
           r4 * ((5.0 / 12.0) * a26 * a22 + (5.0 / 24.0) * (a11 - 80.0 * a15 - 8.0 * a14 - 3.0 * a13));
    m.b2 = a6 * a19 * (2.0 + eta - e2) + (5.0 / 64.0) * a5 * a19 * eta2 - (15.0 / 32.0) * a4 * a18 * eta3 +
           (a6 + (5.0 / 64.0) * a5) * a21 * tan_half + (5.0 / 64.0) * (9.0 * e2 + 26.0) * a4 * a18 +
           (15.0 / 32.0) * a3 * a21 * a26 * s * (1.0 - th);
    m.b3 = (35.0 / 576.0) * r5 * e * (80.0 * a17 + 5.0 + 32.0 * a16) * a22 * s * (th - 1.0) -
           (35.0 / 1152.0) * a8p * (a22 * tan_half + (2.0 * e2 + 3.0 * (1.0 - eta3)) * s);
    m.b4 = e * eta * (a1 - a2);
    m.b5 = eta * a10 * (a6 + (5.0 / 64.0) * a4 * (9.0 * e2 + 4.0));
    // b9 comes before b6, which is built from it.
    m.b9 = (35.0 / 384.0) * a8 * eta2;
    m.b6 = eta * s * m.b9;
    m.b7 = (eta2 * a18 / big_i) * (0.125 * g2p * (1.0 - 15.0 * th2) - (5.0 / 12.0) * r4 * (1.0 - 7.0 * th2));
    m.b8 = eta2 * (a6 + (5.0 / 64.0) * a5);
    m.b10 = s * ((5.0 / 12.0) * r4 * a22 * a26 - g2p * a27);
    m.b11 = a21 * (a6 + (5.0 / 64.0) * a5 + (15.0 / 32.0) * a3 * a26 * s2);
    m.b12 = -((35.0 / 576.0) * r5 * e * s2 * a22 * (80.0 * a17 + 32.0 * a16 + 5.0) + (35.0 / 1152.0) * a8 * a21);
    m.b13 = e * (a1 - a2);
    m.b14 = a10 * (a6 + (5.0 / 64.0) * a5);
    m.b15 = (35.0 / 384.0) * a10 * a8;
}

bool bl_same_set(const BrouwerModel& m, double epoch, const Elements& elements)
{
    // Exact comparison: a change in one bit of the epoch or of an element forces a new set-up, and
    // a NaN epoch never matches, so such a set is set up at every call.
    return m.keyed && m.key_epoch == epoch && m.key == elements;
}

}  // namespace

std::int32_t M0BLsetels(ImPointVector::HandleTable*& sets, std::int32_t handle, double epoch, double a, double e,
                        double i_deg, double node_deg, double perigee_deg, double anomaly_deg)
{
    if (sets == nullptr && ImPointVector::M0NDnew(static_cast<std::int64_t>(sizeof(ElementSet)), &sets) != 0)
        return -2;
    // Angles are stored in radians; a and e are kept as given, a in km.
    const ElementSet set{epoch,
                         {a, e, i_deg * kBlDegree, node_deg * kBlDegree, perigee_deg * kBlDegree,
                          anomaly_deg * kBlDegree}};
    return ImPointVector::M0NDadd(sets, handle, &set, sizeof set) == 0 ? 0 : -1;
}

void m0blgetels(const ImPointVector::HandleTable* sets, std::int32_t handle, double& epoch, Elements& elements)
{
    ElementSet set;
    // Any failed get replaces the whole record by zeros, so the outputs never depend on what the
    // call left in set.
    if (ImPointVector::M0NDget(sets, handle, sizeof set, &set) != 0) set = ElementSet{};
    epoch = set.epoch;
    elements = set.elements;
}

void m0blgetcons(double& ae, double& mu, double& c20, double& c30, double& c40, double& c50)
{
    // A default EarthConstants holds the model's values, the same ones m0blpred uses.
    const EarthConstants c;
    ae = c.ae;
    mu = c.mu;
    c20 = c.c20;
    c30 = c.c30;
    c40 = c.c40;
    c50 = c.c50;
}

double m0mmtoa(double mean_motion, double e, double i_deg)
{
    // Revolutions per day to radians per minute: 15 rev/day gives n0 = 2 pi * 15 / 1440, about
    // 0.06545.
    const double n0 = kBlTwoPi * mean_motion / 1440.0;
    const double ci = std::cos(i_deg * kBlDegree);
    // d is 0 where 3 cos^2 i = 1, about 54.7 degrees; there d1 and d0 vanish, a0 = a1 and the
    // result is 6378.135 * a1.
    const double d = 0.000811962 * (3.0 * ci * ci - 1.0) * std::pow(1.0 - e * e, -1.5);
    // a1 comes from n0 by the inverse 2/3 power; the series in d1 corrects it to a0, and the
    // result is scaled by 6378.135 km, the default ae, and divided by 1 - d0.
    const double a1 = std::pow(0.0743669161 / n0, 2.0 / 3.0);
    const double d1 = d / (a1 * a1);
    const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1)));
    const double d0 = d / (a0 * a0);
    return 6378.135 * a0 / (1.0 - d0);
}

double m0atomm(double a, double e, double i_deg)
{
    const double big_a = a / 6378.135;
    const double ci = std::cos(i_deg * kBlDegree);
    const double d = 0.000811962 * (3.0 * ci * ci - 1.0) * std::pow(1.0 - e * e, -1.5);
    // First guess: the largest real root of x^3 - A x^2 + A D = 0 (the relation of the
    // unperturbed axis to A), by the closed form when it has one real root and by the
    // trigonometric form when it has three (3 cos^2 i > 1 makes D positive).
    const double q = big_a * big_a / 9.0;
    const double r = (27.0 * big_a * d - 2.0 * big_a * big_a * big_a) / 54.0;
    const double disc = r * r - q * q * q;
    double x0 = 0.0;
    if (disc >= 0.0) {
        const double t = std::cbrt(std::sqrt(disc) + std::fabs(r));
        x0 = big_a / 3.0 - bl_sign(r) * std::fabs(q / t + t);
    } else {
        const double theta = std::acos(r / std::sqrt(q * q * q));
        x0 = big_a / 3.0 - 2.0 * std::sqrt(q) * std::cos((theta + kBlTwoPi) / 3.0);
    }
    // Newton's method for the axis a1 whose mean motion m0mmtoa turns into x0:
    // x0 = a1 (1 - d1/3 - d1^2 - 134/81 d1^3), d1 = D / a1^2, times a1^5.
    const double d2 = d * d, d3 = d2 * d;
    double x = x0;
    // Up to 100 Newton steps, ending when a step is within 1e-7 or x is no longer finite; the last
    // x is used in either case.
    for (int k = 0; k < 100; ++k) {
        const double x2 = x * x, x4 = x2 * x2;
        const double f = x4 * x2 - x0 * x4 * x - (d / 3.0) * x4 - d2 * x2 - (134.0 / 81.0) * d3;
        const double fp = 6.0 * x4 * x - 5.0 * x0 * x4 - (4.0 * d / 3.0) * x2 * x - 2.0 * d2 * x;
        const double next = x - f / fp;
        const bool done = std::fabs(next - x) <= 1e-7;
        x = next;
        if (done || !std::isfinite(x)) break;
    }
    // Inverse of the first step of m0mmtoa: 0.0743669161 times x^-3/2 gives radians per minute,
    // and 1440 / 2 pi turns that into revolutions per day.
    return 0.0743669161 * std::pow(x, -1.5) * 1440.0 / kBlTwoPi;
}

double m0dkeplr(double m, double e)
{
    // M exactly 0 gives 0 with no iteration.
    if (m == 0.0) return 0.0;
    // Start from M + e sin M; each Newton step evaluates the derivative 1 - e cos at E - f/2, and
    // the loop ends after 12 steps or once a step is within 5e-16.
    double big_e = m + e * std::sin(m);
    for (int k = 0; k < 12; ++k) {
        const double f = big_e - e * std::sin(big_e) - m;
        const double next = big_e - f / (1.0 - e * std::cos(big_e - 0.5 * f));
        const bool done = std::fabs(next - big_e) <= 5e-16;
        big_e = next;
        if (done) break;
    }
    return std::fmod(big_e, kBlTwoPi);
}

void m0celem(const Elements& el, double mu, double pos[3], double vel[3])
{
    const double a = el[0], e = el[1], inc = el[2], node = el[3], peri = el[4], mean = el[5];
    double x0 = 0.0, y0 = 0.0, xd = 0.0, yd = 0.0;
    // The hyperbolic branch needs both a <= 0 and e > 1; any other pair, e > 1 with a positive a
    // included, goes through the elliptic one.
    if (a <= 0.0 && e > 1.0) {
        // Solves e sinh H - H = M from H = M/2 with the same half-step derivative as m0dkeplr, at
        // most 11 steps.
        double h = 0.5 * mean;
        for (int k = 0; k < 11; ++k) {
            const double f = e * std::sinh(h) - h - mean;
            const double next = h - f / (e * std::cosh(h - 0.5 * f) - 1.0);
            const bool done = std::fabs(h - next) <= 5e-17;
            h = next;
            if (done) break;
        }
        x0 = a * (std::cosh(h) - e);
        y0 = -a * std::sqrt(e * e - 1.0) * std::sinh(h);
        const double r = a * (1.0 - e * std::cosh(h));
        xd = -std::sqrt(-a * mu) * std::sinh(h) / r;
        yd = std::sqrt(-(e * e - 1.0) * a * mu) * std::cosh(h) / r;
    } else {
        double big_e = mean;
        for (int k = 0; k < 11; ++k) {
            const double f = big_e - e * std::sin(big_e) - mean;
            const double next = big_e - f / (1.0 - e * std::cos(big_e - 0.5 * f));
            const bool done = std::fabs(big_e - next) <= 5e-17;
            big_e = next;
            if (done) break;
        }
        // Perifocal position (x0 toward perigee) and velocity, with r = a(1 - e cos E) the
        // distance.
        x0 = a * (std::cos(big_e) - e);
        y0 = a * std::sqrt(1.0 - e * e) * std::sin(big_e);
        const double r = a * (1.0 - e * std::cos(big_e));
        xd = -std::sqrt(a * mu) * std::sin(big_e) / r;
        yd = std::sqrt((1.0 - e * e) * a * mu) * std::cos(big_e) / r;
    }
    const double cw = std::cos(peri), sw = std::sin(peri), cn = std::cos(node), sn = std::sin(node);
    const double ci = std::cos(inc), si = std::sin(inc);
    // P and Q are the perigee direction and the direction 90 degrees ahead in the reference frame,
    // built from node, inclination and argument of perigee; each output is P times the first
    // perifocal coordinate plus Q times the second.
    const double p1 = cw * cn - ci * sw * sn, q1 = -sw * cn - cw * sn * ci;
    const double p2 = ci * sw * cn + cw * sn, q2 = ci * cw * cn - sw * sn;
    const double p3 = sw * si, q3 = cw * si;
    pos[0] = p1 * x0 + q1 * y0;
    pos[1] = p2 * x0 + q2 * y0;
    pos[2] = p3 * x0 + q3 * y0;
    vel[0] = p1 * xd + q1 * yd;
    vel[1] = p2 * xd + q2 * yd;
    vel[2] = p3 * xd + q3 * yd;
}

double m0brolyd(BrouwerModel& m, const EarthConstants& cons, double seconds, std::int32_t ipert, std::int32_t ipass,
                std::int32_t idmean, Elements& mean, Elements& osculating, AuxValues& aux)
{
    // Only IPASS 1 reads MEAN as input; with any other IPASS the model's set-up stands and MEAN is
    // only written.
    if (ipass == 1) bl_set_up(m, cons, mean, idmean == 1);

    const double k = std::sqrt(cons.mu / (cons.ae * cons.ae * cons.ae));
    // tau is the elapsed time in the theory's unit: k in 1/s times seconds.
    const double tau = k * seconds;
    const double k2 = -0.5 * cons.c20;
    const double ap = m.a0, ep = m.e0, ip = m.i0;
    const double e2p = ep * ep;
    const double eta = std::sqrt(1.0 - e2p), eta2 = eta * eta, eta3 = eta2 * eta, eta6 = eta3 * eta3;
    const double g2 = k2 / (ap * ap);
    const double g2p = g2 / (eta2 * eta2);
    const double th = std::cos(ip), th2 = th * th;
    const double s = std::sin(ip);

    double lpp = m.l0, gpp = m.g0, hpp = m.h0;
    // The mean angles move only when IPERT is nonzero and IDMEAN is 1; otherwise l, g and h stay
    // at their epoch values whatever SECONDS is, so IPERT 0 reports the epoch means.
    if (ipert != 0 && idmean == 1) {
        lpp = bl_turn(m.l0 + (m.n0 + m.ldot) * tau);
        gpp = bl_turn(m.g0 + m.gdot * tau);
        hpp = bl_turn(m.h0 + m.hdot * tau);
    }

    // Mean anomalies.
    const double em = m0dkeplr(lpp, ep);
    // True anomaly from the eccentric one by atan2(eta sin E, cos E - e), turned into [0, 2 pi).
    const double fm = bl_turn(std::atan2(eta * std::sin(em), std::cos(em) - ep));

    mean = {cons.ae * ap, ep, ip, hpp, gpp, lpp};
    // n0 + ldot is per theory time unit; multiplying by k gives radians per second.
    aux = {em, gpp + fm, gpp, (m.n0 + m.ldot) * k, fm};

    // Any IPERT but 2 returns the mean set as osculating, with the radius a(1 - e cos E) in km.
    if (ipert != 2) {
        osculating = mean;
        return cons.ae * ap * (1.0 - ep * std::cos(em));
    }

    // The remaining terms are the short-period corrections in the mean f, g, e and i, added to the
    // long-period ones.
    const double e = ep, l = lpp, g = gpp, h = hpp;
    const double rho = 1.0 / (1.0 - e * std::cos(em));
    const double f = fm;
    const double cf = std::cos(f), sf = std::sin(f);
    const double big_q = 1.0 + rho + eta2 * rho * rho;
    const double big_s =
        3.0 * std::sin(2.0 * f + 2.0 * g) + 3.0 * e * std::sin(f + 2.0 * g) + e * std::sin(3.0 * f + 2.0 * g);

    // Semi-major axis.
    const double a_osc =
        ap * (1.0 + g2 * ((3.0 * th2 - 1.0) / eta6 *
                              (e * e * (eta + 1.0 / (1.0 + eta)) + e * cf * (3.0 + 3.0 * e * cf + e * e * cf * cf)) +
                          3.0 * (1.0 - th2) * rho * rho * rho * std::cos(2.0 * f + 2.0 * g)));

    // Long-period terms (zero when critical).
    const double de_lp = m.b14 * std::sin(g) + m.b13 * std::cos(2.0 * g) - m.b15 * std::sin(3.0 * g);
    // Corrections are carried as l+g+h, e times dl and a node term scaled by sin(i/2), which stay
    // finite for small e and i, and are recombined below.
    const double lgh_lp =
        bl_turn(l + g + h + m.b3 * std::cos(3.0 * g) + m.b1 * std::sin(2.0 * g) + m.b2 * std::cos(g));

    const double short_lg =
        3.0 * (1.0 - th2) *
            ((2.0 - big_q) * std::sin(f + 2.0 * g) + (big_q - 2.0 / 3.0) * std::sin(3.0 * f + 2.0 * g)) +
        2.0 * (3.0 * th2 - 1.0) * big_q * sf;
    const double edl = m.b4 * std::sin(2.0 * g) - m.b5 * std::cos(g) + m.b6 * std::cos(3.0 * g) -
                       0.25 * eta3 * g2p *
                           (2.0 * (3.0 * th2 - 1.0) * big_q * sf +
                            3.0 * (1.0 - th2) *
                                ((2.0 - big_q) * std::sin(f + 2.0 * g) +
                                 (big_q - 2.0 / 3.0) * std::sin(3.0 * f + 2.0 * g)));
    const double di =
        0.5 * th * g2p * s *
            (e * std::cos(3.0 * f + 2.0 * g) + 3.0 * (e * std::cos(f + 2.0 * g) + std::cos(2.0 * f + 2.0 * g))) -
        (m.a21 / eta2) * (m.b8 * std::sin(g) + m.b7 * std::cos(2.0 * g) - m.b9 * std::sin(3.0 * g));
    const double sdh = (m.b12 * std::cos(3.0 * g) + m.b11 * std::cos(g) + m.b10 * std::sin(2.0 * g) -
                        0.5 * g2p * th * s * (6.0 * (e * sf - l + f) - big_s)) /
                       (2.0 * std::cos(0.5 * ip));
    const double lgh = bl_turn(lgh_lp + e * g2p * eta2 / (4.0 * (1.0 + eta)) * short_lg +
                               1.5 * g2p * (5.0 * th2 - 2.0 * th - 1.0) * (e * sf + f - l) +
                               0.25 * g2p * (3.0 + 2.0 * th - 5.0 * th2) * big_s);
    const double de =
        de_lp + 0.5 * eta2 *
                    ((g2 / eta6) * (3.0 * th2 - 1.0) *
                         (e * eta + e / (1.0 + eta) + 3.0 * e * cf * cf + 3.0 * cf + e * e * cf * cf * cf) +
                     (3.0 * g2 / eta6) * (1.0 - th2) * (e + 3.0 * cf + 3.0 * e * cf * cf + e * e * cf * cf * cf) *
                         std::cos(2.0 * f + 2.0 * g) -
                     g2p * (1.0 - th2) * (std::cos(3.0 * f + 2.0 * g) + 3.0 * std::cos(f + 2.0 * g)));

    // Lyddane's recombination.
    const double ede = ep + de;
    const double e_osc = std::sqrt(edl * edl + ede * ede);
    // Equals l + atan2(edl, ede) reduced to [0, 2 pi): the angle of the vector (ede, edl) turned
    // by l.
    double l_osc = bl_turn(std::atan2(edl * std::cos(l) + ede * std::sin(l), ede * std::cos(l) - edl * std::sin(l)));
    // With no eccentricity the anomaly has no direction; 0 is taken, and g below takes up the
    // angle from lgh.
    if (e_osc == 0.0) l_osc = 0.0;
    const double sigma = std::sin(0.5 * ip) + di * std::cos(0.5 * ip) / 2.0;
    // sigma and sdh play for i and h the part ede and edl play for e and l: i follows from their
    // length, h from their angle added to the mean h.
    const double i_osc = 2.0 * std::asin(std::sqrt(sdh * sdh + sigma * sigma));
    double h_osc =
        bl_turn(std::atan2(sdh * std::cos(h) + sigma * std::sin(h), sigma * std::cos(h) - sdh * std::sin(h)));
    if (i_osc == 0.0) h_osc = 0.0;
    // g is what remains of l+g+h once the new l and h are taken out, so the sum of the three
    // angles keeps its corrections even when l or h was set to 0.
    const double g_osc = bl_turn(lgh - l_osc - h_osc);

    osculating = {cons.ae * a_osc, e_osc, i_osc, h_osc, g_osc, l_osc};
    const double e_anom = m0dkeplr(l_osc, e_osc);
    // The radius uses the osculating a and e with a fresh Kepler solution of the osculating l.
    return cons.ae * a_osc * (1.0 - e_osc * std::cos(e_anom));
}

double predict_state(BrouwerModel& model, const EarthConstants& cons, double epoch, const Elements& elements,
                     double seconds, double pos[3], double vel[3])
{
    Elements mean = elements;
    Elements osc{};
    AuxValues aux{};
    // The set-up pass (IPASS 1, IPERT 0, zero seconds) runs only for a new set or epoch; it
    // overwrites mean with its epoch means, so mean is reset to the caller's elements.
    if (!bl_same_set(model, epoch, elements)) {
        m0brolyd(model, cons, 0.0, 0, 1, 1, mean, osc, aux);
        // The key is written only after the set-up, so the model is never keyed to a set it was
        // not set up for.
        model.keyed = true;
        model.key_epoch = epoch;
        model.key = elements;
        mean = elements;
    }
    // IPASS 2 and IPERT 2 advance the means to SECONDS and add every periodic term; mean is only
    // written here.
    const double radius = m0brolyd(model, cons, seconds, 2, 2, 1, mean, osc, aux);
    // The osculating a is in km, so with cons.mu in km^3/s^2 the position comes out in km and the
    // velocity in km/s.
    m0celem(osc, cons.mu, pos, vel);
    return radius;
}

void m0blpred(const ImPointVector::HandleTable* sets, BrouwerModel& model, std::int32_t handle, double instant,
              double pos[3], double vel[3])
{
    const EarthConstants cons;
    double epoch = 0.0;
    Elements elements{};
    m0blgetels(sets, handle, epoch, elements);
    // Days after epoch to seconds; one model passed with different handles is set up again each
    // time the set or epoch changes.
    predict_state(model, cons, epoch, elements, (instant - epoch) * 86400.0, pos, vel);
}

}  // namespace ImBrouwer
