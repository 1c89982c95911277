// The sample job's scene: every input examples/demo.job names, made from documented
// analytic fields and the scene's own random draws (SceneRandom.hpp) from a fixed seed,
// with the truth written beside it.
//
// Under a root directory (the one the job runs from) it writes
//   data/AREA0001            the MSG-2 SEVIRI image (bands 4, 9, 10: IR 3.9, 10.8, 12.0)
//   data/AREA0001.TRUTH.nc   the truth on the image: sst (K, fill over land), cloud
//                            fraction, cloud top temperature and IR 10.8 emissivity,
//                            land flag, latitude, longitude, view zenith
//   data/NAVO-lsmask-world8-var.dist5.5.nc   global land/sea mask, 0.1 degree, north first
//   data/GRID5001, GRID5002  forecast levels and surface fields on the model grid
//   data/NWP_GLOBAL_LANDSEA.DAT               the model grid's land mask (1 land)
//   data/Orvane_PP_extended_table.txt          ozone climatology table
//   data/clim<NN>e.sst       the five-day SST climatology of the image's date
//   data/BKG_COV_MSG.ASC     background covariance (SST, total column water vapour)
//   data/MSG_*_PDF_*.HDR/.DAT probability-density tables over the channels of the job's
//                            tests, from the scene's own clouds and noise: cloudy spectral
//                            night and twilight over IR 3.9, 10.8 and 12.0, day over IR
//                            10.8 and 12.0; cloudy and clear textural over IR 10.8
//   data/lat_cldprior_*.dat  cloud priors: the scene's cloud cover everywhere
//   SRT_Coefficients/Big_Endian/CoefFiles/    synthetic radiative-transfer coefficients
//                            of the retrieval
//   data/scene/SRT_Coefficients/Big_Endian/CoefFiles/   the scene's own coefficients
//                            (the model error below)
// The descriptor files (MSG02.INF, NWP_GLOBAL.INF, SRT*.INF) are not written: they are
// kept with the job. The model grid of the scene must be the grid NWP_GLOBAL.INF
// describes (Options::grid_*).
//
// Where: every infrared pixel of a segment of the full disk seen from 0 degrees east,
// placed with the scene's own fixed-grid projection (SceneGeometry.hpp). Off nadir (the
// sample) the segment's north-west corner is satellite line 9141 and element 7011 (1190
// infrared pixels south and 480 east of the sub-satellite point, 36.0 S 16.9 E): its
// view zenith runs from 45.4 degrees there to 59.0 at the far corner (44.8 S 28.7 E),
// half the pixels below 51.7 and nine in ten below 55.8. Centred, the segment is placed around the sub-satellite
// point (the full-disk benchmark's 3712 x 3712 scene covers the whole disk).
//
// The fields (phi latitude, lambda longitude in degrees; the image spans
// [phi_s, phi_n] x [lambda_w, lambda_e], centre (phi_c, lambda_c), half-heights h_phi, h_lambda):
//   large-scale SST    S0 = 301.5 - 0.08 |phi| K
//   front              + 1.5 tanh((phi - phi_f(lambda)) / 0.08 h_phi) K,
//                      phi_f = phi_c + 0.25 h_phi sin(pi (lambda - lambda_c) / h_lambda)
//   eddies             + sum of 6 Gaussian eddies, amplitude +-0.8 to 2 K, radius 0.05 to
//                      0.15 of the image width, centres drawn from the seed
//   truth SST          S0 + front + eddies
//   background SST     S0 + 1.5 tanh((phi - phi_c) / 1 degree) + 0.2 sin(20 lambda) + c K
//                      (the skin temperature of GRID5002 and the climatology): smooth,
//                      without the eddies and the front's meanders; the constant c makes
//                      its mean over the image's sea pixels that of the truth
//   land               the north-east corner of the image: north and east of the pixel
//                      a quarter of the image's lines and elements from that corner
//                      (phi_c + 0.5 h_phi and lambda_c + 0.5 h_lambda when that pixel is
//                      off the earth); the mask, the model land mask and the truth agree
//                      on it
//   air temperature    T(p) = max(200, Ta (p / 1000)^0.19) K, Ta = 300 - 0.1 |phi|
//   humidity           RH(p) = h (20 + 60 p / 1000) %, h = 1 + 0.25 sin(2 pi (lambda -
//                      lambda_c) / 4 degrees) (water vapour varying across the scene);
//                      total column water vapour integrated from it (Magnus formula)
//   wind               u = 5, v = 2 m/s; surface pressure 1012 hPa
//
// The model error between the scene and the retrieval: the scene's clear-sky radiances
// come from the same radiative-transfer model, but
//   - with its own coefficient files, whose absorption is perturbed: the water-vapour
//     absorption coefficients of every channel 8 % and the dry-gas ones 5 % above the
//     retrieval's (data/scene/ against SRT_Coefficients/);
//   - through a water-vapour field the forecast does not have: the relative humidity of
//     every level times 1 + w, w a sum of 8 Gaussian patches of amplitude +-0.1 to 0.25
//     (alternating in sign) and radius 0.4 to 1.2 degrees, centres drawn over the image
//     (capped at 100 %).
// The model runs on the scene's own grid of 0.25 degrees over the image (two runs per
// point, the surface at 295 K and 305 K, give the radiance as a + s B(Ts), exactly since
// the surface emission is the only term in Ts; a and s are interpolated bilinearly to
// the pixel and evaluated at the truth SST).
//
// Clouds (in image pixels; w the image width): 15 patches with wobbly outlines, their
// centres anywhere on the image:
//   5 thick high or middle clouds  top 220 to 265 K, radius 0.04 to 0.12 w, emissivity
//                                  0.90, 0.98, 0.99 (IR 3.9, 10.8, 12.0);
//   6 low clouds                   top 2 to 8 K below the truth SST at the cloud's centre,
//                                  radius 0.04 to 0.12 w, emissivity 0.80, 0.98, 0.98;
//   4 thin high clouds             top 215 to 235 K, radius 0.08 to 0.16 w, IR 10.8
//                                  emissivity e 0.05 to 0.35, 1 - (1 - e)^0.8 at IR 3.9
//                                  and 1 - (1 - e)^1.3 at IR 12.0, transmitting the rest.
// A pixel at distance r from a centre, whose outline lies at R(theta) = R (1 + a sin(3
// theta + phase)), gets the cover 3 (1 - r / R(theta)) + 0.6 n (n a standard normal
// draw of the pixel), held within [0, 1]: the edges are broken and a few isolated pixels
// around them hold a little cloud. The cloud of largest cover is the pixel's; its top
// varies by 1.5 n' K (0.5 n' K for low cloud). The radiance is (1 - f) L_clear + f (t
// L_clear + e B(T_top)) with cover f, emissivity e and transmittance t (0 for the thick
// and low clouds). Noise at the channels' NEdT (0.17, 0.08, 0.11 K) is added to the
// brightness temperature; counts come from the inverse of the image's calibration
// (10-bit, linear in radiance from 190 K to 330 K).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DemoScene {

enum class Placement {
    OffNadir,  // the sample: north-west corner at satellite line 9141, element 7011
    Centred,   // around the sub-satellite point
};

struct Options {
    std::int32_t lines = 200;     // image size; the job's segment covers it from (1, 1)
    std::int32_t elements = 200;
    Placement placement = Placement::OffNadir;
    std::uint64_t seed = 20100621;
    // The model grid (must match NWP_GLOBAL.INF): global and periodic in longitude,
    // rows from first_lat northwards, columns from first_lon eastwards.
    std::int32_t grid_rows = 181, grid_cols = 360;
    double first_lat = -90.0, first_lon = 0.0, step = 1.0;
};

// Satellite line and element of the off-nadir segment's north-west corner.
inline constexpr std::int32_t kOffNadirLine = 9141;
inline constexpr std::int32_t kOffNadirElement = 7011;

// Makes the scene under root (created when missing). False with a reason on failure.
bool make_scene(const std::string& root, const Options& options, std::string& error);

// The channels' noise (K) the image is made with, in the order IR 3.9, 10.8, 12.0.
inline constexpr double kNoise[3] = {0.17, 0.08, 0.11};
// The coefficient directories of the retrieval and of the scene, relative to the root.
inline constexpr char kRetrievalCoefficients[] = "SRT_Coefficients/Big_Endian/CoefFiles/";
inline constexpr char kSceneCoefficients[] = "data/scene/SRT_Coefficients/Big_Endian/CoefFiles/";

// The truth of a scene, read back from AREA0001.TRUTH.nc (line-major, lines x elements).
// sst is the fill value over land and cloud_top under a clear sky; latitude and
// longitude are -999 off the earth.
inline constexpr float kTruthFill = -999.0f;
struct Truth {
    std::int32_t lines = 0, elements = 0;
    std::vector<float> sst, cloud, cloud_top, cloud_emissivity, land, lat, lon, view_zenith;
};
bool read_truth(const std::string& path, Truth& truth, std::string& error);

// The product compared with the truth over the sea pixels within the 65-degree
// view-zenith limit of the run's screening. A pixel counts as found clear when its
// probability of clear is at least 0.5; truly clear is a cloud cover of 0, and every
// pixel that holds any cloud is truly cloudy. Cloud edges are the cloudy pixels only
// partly covered (cover below 1).
struct Assessment {
    std::int64_t pixels = 0;  // of the image
    std::int64_t sea = 0;     // sea pixels within the view-zenith limit: the ones scored
    std::int64_t found_clear = 0;
    std::int64_t clear_sea = 0, cloudy_sea = 0, edge_sea = 0;  // by the truth
    std::int64_t hits = 0, false_alarms = 0, edge_hits = 0;
    double hit_rate = 0.0;          // cloudy pixels flagged cloudy
    double false_alarm_rate = 0.0;  // clear pixels flagged cloudy
    double true_skill = 0.0;        // hit rate minus false-alarm rate
    double edge_hit_rate = 0.0;     // partly covered pixels flagged cloudy
    double interior_hit_rate = 0.0; // fully covered pixels flagged cloudy
    std::int64_t scored = 0;        // truly clear and found clear: the SST is scored there
    double sst_bias = 0.0, sst_sd = 0.0;          // retrieved minus truth (K)
    double prior_bias = 0.0, prior_sd = 0.0;      // background minus truth (K)
    double sst_min = 0.0, sst_max = 0.0;          // retrieved SST over found-clear sea
    double zenith_min = 0.0, zenith_max = 0.0;    // view zenith of the scored sea pixels
};
inline constexpr double kViewZenithLimit = 65.0;
bool assess(const std::string& product, const Truth& truth, Assessment& a, std::string& error);

// True when a netCDF call returned STATUS success; else false, with ERROR set to WHAT and
// the library's text.
bool nc_ok(int status, std::string& error, const std::string& what);

}  // namespace DemoScene
