// Satellite positions from one set of mean orbital elements: the Brouwer theory of a
// satellite in the field of the zonal harmonics J2 to J5, in Lyddane's form for small
// eccentricity and inclination, with Kepler's equation, elements to position and
// velocity, mean motion to semi-major axis and back, and a store of one element set
// per navigation handle.
//
// Elements are always in the order a (km), e, i, Omega (the node, "h"), omega (the
// argument of perigee, "g"), M (the mean anomaly, "l"); angles in radians unless a
// routine says degrees. Instants are astronomical Julian dates, intervals seconds.
//
// How a caller predicts positions: keep one `BrouwerModel` per orbit being followed
// (it holds the epoch set-up: mean elements, secular rates, long-period coefficients)
// and call `predict_state` with the element set, its epoch and the earth's constants;
// the set-up is made again whenever the element set or its epoch differs from the one
// the model was set up with, so models are never shared by accident between sets.
// `m0blpred` does the same for the element set a handle holds. The polar-orbiter
// navigation types keep their model in their slot state and pass their own element
// block and constants in.
//
// The theory works in earth radii and the time unit 1/k, k = sqrt(mu / ae^3) per
// second; its constants are k2 = -C20/2, A30 = C30, k4 = 3 C40 / 8, A50 = C50. Element
// sets at (or, with a zero eccentricity, near) the critical inclination
// (1 - 5 cos^2 i = 0) are propagated without the long-period terms, which would divide
// by zero there.
#pragma once

#include <array>
#include <cstdint>

#include "imago/ImPointVector.hpp"

namespace ImBrouwer {

// a, e, i, Omega, omega, M.
using Elements = std::array<double, 6>;

// The earth's constants of the model (m0blgetcons gives these values).
struct EarthConstants {
    double ae = 6378.135;         // equatorial radius, km
    double mu = 398600.8;         // gravitational parameter, km^3/s^2
    double c20 = -0.0010826158;   // zonal coefficients (C_n0 = -J_n)
    double c30 = 2.53881e-6;
    double c40 = 1.65597e-6;
    double c50 = 2.1848266e-7;
};

// The epoch set-up of the theory, kept between evaluations.
struct BrouwerModel {
    bool set_up = false;
    // Mean elements at epoch (a in earth radii) and the mean motion n0 (per unit time).
    double a0 = 0.0, e0 = 0.0, i0 = 0.0, h0 = 0.0, g0 = 0.0, l0 = 0.0, n0 = 0.0;
    // Secular rates of l, g and h.
    double ldot = 0.0, gdot = 0.0, hdot = 0.0;
    // Long-period terms omitted (critical inclination).
    bool critical = false;
    // Long-period coefficients (zero when critical).
    double a21 = 0.0;
    double b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0, b7 = 0.0, b8 = 0.0;
    double b9 = 0.0, b10 = 0.0, b11 = 0.0, b12 = 0.0, b13 = 0.0, b14 = 0.0, b15 = 0.0;
    // The element set and epoch the set-up was made for (predict_state).
    bool keyed = false;
    double key_epoch = 0.0;
    Elements key{};
};

// Auxiliary values of a pass: mean eccentric anomaly, mean argument of latitude, mean
// argument of perigee, mean motion (rad/s), mean true anomaly.
using AuxValues = std::array<double, 5>;

// One element set of the store: epoch (astronomical Julian date) and the elements,
// angles in radians.
struct ElementSet {
    double epoch = 0.0;
    Elements elements{};
};

// Stores the set at HANDLE (the angles given in degrees): 0; -1 the store failed; -2 the
// table could not be created (it is created at the first call, from a null pointer, and
// released by the caller with ImPointVector::M0NDdel).
std::int32_t M0BLsetels(ImPointVector::HandleTable*& sets, std::int32_t handle, double epoch, double a, double e,
                        double i_deg, double node_deg, double perigee_deg, double anomaly_deg);
// The set at HANDLE (zeros when there is none).
void m0blgetels(const ImPointVector::HandleTable* sets, std::int32_t handle, double& epoch, Elements& elements);
void m0blgetcons(double& ae, double& mu, double& c20, double& c30, double& c40, double& c50);

// Mean motion (revolutions per day) to semi-major axis (km), and back; i in degrees.
double m0mmtoa(double mean_motion, double e, double i_deg);
double m0atomm(double a, double e, double i_deg);
// Eccentric anomaly of mean anomaly M, reduced by whole turns (sign as the remainder).
double m0dkeplr(double m, double e);
// Position (km) and velocity (km/s) of the elements (a in km) about a body of MU.
void m0celem(const Elements& elements, double mu, double pos[3], double vel[3]);

// One pass of the theory at SECONDS after epoch:
//   IPASS 1 sets the epoch up from MEAN (taken as the epoch mean elements, a in km;
//     with IDMEAN 1 the secular rates and long-period coefficients are computed);
//   IPASS 2 propagates the set-up;
//   IPERT 0 gives mean elements only, 2 adds every periodic term.
// MEAN is given back as the current mean elements (a in km), OSCULATING the osculating
// ones (equal to the mean ones with IPERT 0); the result is the osculating radius (km).
double m0brolyd(BrouwerModel& model, const EarthConstants& cons, double seconds, std::int32_t ipert,
                std::int32_t ipass, std::int32_t idmean, Elements& mean, Elements& osculating, AuxValues& aux);

// Position and velocity at SECONDS after EPOCH from ELEMENTS (mean elements, a in km),
// setting MODEL up again when the set or epoch differs from its last; the result is the
// osculating radius (km).
double predict_state(BrouwerModel& model, const EarthConstants& cons, double epoch, const Elements& elements,
                     double seconds, double pos[3], double vel[3]);

// Position (km) and velocity (km/s) at INSTANT of the set at HANDLE, with the model's
// constants.
void m0blpred(const ImPointVector::HandleTable* sets, BrouwerModel& model, std::int32_t handle, double instant,
              double pos[3], double vel[3]);

}  // namespace ImBrouwer
