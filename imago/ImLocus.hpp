// Locus search: the instant, within a time window, at which a ground point lies on an
// instrument's scan surface (the plane of a cross-track scanner, the cone of a conical
// one) while it faces the satellite. Earth-to-image navigation of a scanning
// instrument (ImPlanetNav) asks it once per detector.
//
// A locus function of an instant t, with a parameter c and a ground point g (any point
// type; S and the attitude axes from ImScanGeom::M0DIpt_sat at t, G the point in
// celestial Cartesian at t):
//   M0locus      c - A . unit(G - S), A the along-track axis: 0 when g lies on the
//                cone of half-angle arccos c about A (for c = 0, in the plane across it);
//   M0ref_locus  -(A x C) . unit(S - G), C the cross-track axis: 0 when g is abeam of
//                the scan's reference direction (c is not used).
//
// An open window is sampled in steps of at most a quarter orbit; each step over which
// the function changes sign is listed and refined in turn (Brent's method to 0.01 s,
// at most kMostRootSteps steps; a root not reached in them counts as none), the first
// root at which the point faces the satellite being the answer. Asking again for the
// same point, window and function goes on with the next listed sign change; after the
// last, not found, and the next call lists them again. A cone that lies inside the
// earth's disk (a conical scanner) is searched behind each instant at which the point
// is abeam, over the time lag of the cone behind the abeam direction (computed once per
// state from the middle of the scan).
//
// One `LocusState` per navigation handle in a table the caller owns; its list is heap
// memory the state owns (release_locus_table frees all).
#pragma once

#include <cstdint>

#include "imago/ImScanGeom.hpp"

namespace ImLocus {

using ImDateStamp::DateStamp;
using ImPointVector::HandleTable;
using ImPointVector::Point;
using ImScanGeom::ScanTables;

// Steps of the root finder before it gives up.
inline constexpr int kMostRootSteps = 300;
// Its tolerance, s.
inline constexpr double kRootTolerance = 0.01;

using LocusFunction = double (*)(ScanTables& t, std::int32_t handle, const DateStamp& instant, double c,
                                 const Point& g);

struct LocusState {
    std::int32_t count = 0;     // sign changes listed
    std::int32_t capacity = 0;  // entries the list holds
    std::int32_t next = 0;      // index of the next one to refine
    DateStamp* list = nullptr;  // start of each sampling step with a sign change
    // What the list belongs to.
    Point point;
    DateStamp window_start;
    DateStamp window_end;
    LocusFunction function = nullptr;
    double step = 0.0;  // sampling step, s
    DateStamp guess;
    double lag = 0.0;  // conical time lag, s (0: not yet computed)
};

// Frees every list and the table.
void release_locus_table(HandleTable*& loci);
// The handle's state (an empty one when it has none).
LocusState locus_record(const HandleTable* loci, std::int32_t handle);

// Clears the handle's state: 0, -1 the table cannot be created, -2 the state cannot be
// stored.
std::int32_t M0locus_init(HandleTable*& loci, std::int32_t handle);

double M0locus(ScanTables& t, std::int32_t handle, const DateStamp& instant, double c, const Point& g);
double M0ref_locus(ScanTables& t, std::int32_t handle, const DateStamp& instant, double c, const Point& g);

// FOUND = 1 with the INSTANT when the point G is seen through first angle THETA (rad)
// in the window: 0, or a negative code of the steps below.
std::int32_t M0in_locus(ScanTables& t, HandleTable*& loci, std::int32_t handle, const DateStamp& start,
                        const DateStamp& end, std::int32_t& found, DateStamp& instant, double theta, const Point& g);
// The next root of F in the window at which G faces the satellite: 0, -1 the list
// cannot grow, -2 the state cannot be stored. INSTANT is the last root refined.
std::int32_t M0in_open(ScanTables& t, HandleTable*& loci, std::int32_t handle, LocusFunction f,
                       const DateStamp& start, const DateStamp& end, std::int32_t& found, DateStamp& instant,
                       double c, const Point& g);
// The root of F between A and B when F changes sign there (FOUND 1), else FOUND 0; 0.
std::int32_t M0in_closed(ScanTables& t, std::int32_t handle, LocusFunction f, const DateStamp& a,
                         const DateStamp& b, std::int32_t& found, DateStamp& instant, double c, const Point& g);
// The conical time lag (s) of the cone arccos C: 0; -1 the state cannot be stored (or
// M0in_open's codes); 1 when there is none (the cone's reference direction misses the
// earth, or its point is not abeam within 150 s of the middle of the scan).
std::int32_t M0tm_locus(ScanTables& t, HandleTable*& loci, std::int32_t handle, double& lag, double c);
// Brent's root of F between A and B starting from GUESS: 1 with the ROOT, 0 when the
// steps ran out.
std::int32_t M0locus_root(ScanTables& t, std::int32_t handle, LocusFunction f, const DateStamp& a,
                          const DateStamp& b, const DateStamp& guess, double c, const Point& g, DateStamp& root);

}  // namespace ImLocus
