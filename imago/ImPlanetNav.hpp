// The generic planetary navigation: a navigation engine addressed by a navigation
// handle. Set-up installs the planet "earth", clears the locus search and builds the
// scan geometry of a "DMSP" or "POEB" navigation block (ImScanGeom); then image
// samples map to the earth and back, and the satellite's position and orbital period
// are answered. The entries take every argument by reference, as the navigation types
// do; the DMSP navigation type is the caller.
//
// Units: latitude and longitude in degrees, longitude positive towards the west;
// heights and x, y, z (planet-fixed) in km; lines, elements and detectors as 32-bit
// reals. The output is geodetic latitude, longitude and height (type 0, the default) or
// x, y, z (type 1), chosen by set-up with IFUNC 2.
//
// Every record of a handle (planet, element set, scan geometry, locus state, output
// type) lives in a `PlanetNav` the caller owns; it frees them all when it goes. A
// handle whose set-up (IFUNC 1) failed or never happened is answered -1 by image to
// earth and the options and -4 (not seen) by earth to image, without reading another
// handle's records or a geometry the failed set-up released.
#pragma once

#include <cstdint>
#include <span>

#include "imago/ImLocus.hpp"
#include "imago/ImScanGeom.hpp"

namespace ImPlanetNav {

using ImPointVector::HandleTable;

// Output type of a handle, and whether its set-up succeeded.
struct GpnavState {
    std::int32_t type = 0;  // 0 latitude/longitude/height, 1 x, y, z
    std::int32_t spare = 0;
    std::int32_t ready = 0;
};

// The records of every handle.
struct PlanetNav {
    ImScanGeom::ScanTables scan;
    HandleTable* loci = nullptr;    // ImLocus::LocusState
    HandleTable* states = nullptr;  // GpnavState
    PlanetNav() = default;
    PlanetNav(const PlanetNav&) = delete;
    PlanetNav& operator=(const PlanetNav&) = delete;
    ~PlanetNav();
};

// IFUNC 1: set-up from the navigation block (the output type kept); IFUNC 2: the output
// type from the first word, "LL  " or "XYZ ". 0, or -1 the state table cannot be
// created, -2 the planet cannot be installed, -3 the locus search cannot be cleared,
// -4 the block gives no scan geometry (ImScanGeom::M0DIinit), -5 an output code not
// offered, -6 the state cannot be stored, -10 another IFUNC.
std::int32_t imgpnini(PlanetNav& nav, const std::int32_t& handle, const std::int32_t& ifunc,
                      std::span<const std::int32_t> block);
// Image to earth: 0, -1 the sample lies outside the image (or the handle is not set
// up), -2 the line of sight misses the earth.
std::int32_t imgpnfwd(PlanetNav& nav, const std::int32_t& handle, const float& line, const float& element,
                      const float& detector, float& lat_or_x, float& lon_or_y, float& height_or_z);
// Earth to image: 0, -1 memory ran out, -3 a candidate cannot be kept, -4 the point is
// not seen (or the handle is not set up, or a latitude lies beyond +-90).
std::int32_t imgpninv(PlanetNav& nav, const std::int32_t& handle, const float& lat_or_x, const float& lon_or_y,
                      const float& height_or_z, float& line, float& element, float& detector);
// Options, compared on four characters: 0, -1 the handle is not set up, -2 an option
// not offered (or a "SPOS" day outside 0 to 99999, or hours that are not finite).
//   "SPOS": IN (day yyddd, rounded to a whole day; hours), a two-digit year below 73
//           being 20yy; OUT (geodetic latitude, west longitude, distance from the
//           earth's centre in km, celestial x, y, z in km), as many as OUT holds; the
//           orbit model itself, without the fit.
//   "ORBT": OUT(1) the orbital period, s.
std::int32_t imgpnopt(PlanetNav& nav, const std::int32_t& handle, const std::int32_t& option,
                      std::span<const float> in, std::span<float> out);

}  // namespace ImPlanetNav
