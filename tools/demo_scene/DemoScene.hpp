// The sample job's scene: every input examples/demo.job names, made from documented
// analytic fields and a fixed seed, with the truth written beside it.
//
// Under a root directory (the one the job runs from) it writes
//   data/AREA0001            the MSG-2 SEVIRI image (bands 4, 9, 10: IR 3.9, 10.8, 12.0)
//   data/AREA0001.TRUTH.nc   the truth on the image: sst (K, fill over land), cloud
//                            fraction, land flag, latitude, longitude
//   data/NAVO-lsmask-world8-var.dist5.5.nc   global land/sea mask, 0.1 degree, north first
//   data/GRID5001, GRID5002  forecast levels and surface fields on the model grid
//   data/NWP_GLOBAL_LANDSEA.DAT               the model grid's land mask (1 land)
//   data/Orvane_PP_extended_table.txt          ozone climatology table
//   data/clim<NN>e.sst       the five-day SST climatology of the image's date
//   data/BKG_COV_MSG.ASC     background covariance (SST, total column water vapour)
//   data/MSG_*_PDF_*.HDR/.DAT probability-density tables of the job's channel selections
//                            (histograms of the scene's own IR 10.8 brightness
//                            temperatures and 3 x 3 textures, cloudy and clear)
//   data/lat_cldprior_*.dat  cloud priors: the scene's cloud cover everywhere
//   SRT_Coefficients/Big_Endian/CoefFiles/    synthetic radiative-transfer coefficients
// The descriptor files (MSG02.INF, NWP_GLOBAL.INF, SRT*.INF) are not
// written: they are kept with the job. The model grid of the scene must be the grid
// NWP_GLOBAL.INF describes (Options::grid_*).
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
//                      its mean over the image's sea pixels that of the truth (a mean
//                      difference would be taken for a radiance bias by the run's
//                      mean-only bias correction)
//   land               the north-east corner of the image: phi > phi_c + 0.5 h_phi and
//                      lambda > lambda_c + 0.5 h_lambda (the mask, the model land mask
//                      and the truth agree on it)
//   air temperature    T(p) = max(200, Ta (p / 1000)^0.19) K, Ta = 300 - 0.1 |phi|
//   humidity           RH(p) = h (20 + 60 p / 1000) %, h = 1 + 0.25 sin(2 pi (lambda -
//                      lambda_c) / 4 degrees) (water vapour varying across the scene);
//                      total column water vapour integrated from it (Magnus formula)
//   wind               u = 5, v = 2 m/s; surface pressure 1012 hPa
// Clear-sky radiances come from the radiative-transfer model on the forecast grid:
// at every grid point two runs with the surface at 295 K and 305 K give the radiance
// as a + s B(Ts) (exactly, since the surface emission is the only term in Ts), a and s
// are interpolated bilinearly to the pixel and evaluated at the truth SST. Clouds: 14
// blobs over the western 70 % of the image (radii 3 to 14 % of the width, wobbly
// outlines), each with a top temperature of 225, 245, 265 or 280 K with 2 K texture;
// the cover fraction f falls from 1 inside to 0 at the edge over a third of the
// radius; the radiance is (1 - f e) L_clear + f e B(T_top) with cloud emissivity e 0.8,
// 1.0 and 0.97 in the three bands. Gaussian noise at the channels' NEdT (0.17, 0.08,
// 0.11 K) is added to the brightness temperature; counts come from the inverse of the
// image's calibration (10-bit, linear in radiance from 190 K to 330 K).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DemoScene {

struct Options {
    std::int32_t lines = 200;     // image size; the job's segment covers it from (1, 1)
    std::int32_t elements = 200;
    std::uint32_t seed = 20100621;
    // The model grid (must match NWP_GLOBAL.INF): global and periodic in longitude,
    // rows from first_lat northwards, columns from first_lon eastwards.
    std::int32_t grid_rows = 181, grid_cols = 360;
    double first_lat = -90.0, first_lon = 0.0, step = 1.0;
};

// Makes the scene under root (created when missing). False with a reason on failure.
bool make_scene(const std::string& root, const Options& options, std::string& error);

// The channels' noise (K) the image is made with, in the order IR 3.9, 10.8, 12.0.
inline constexpr double kNoise[3] = {0.17, 0.08, 0.11};

// The truth of a scene, read back from AREA0001.TRUTH.nc (line-major, lines x elements).
struct Truth {
    std::int32_t lines = 0, elements = 0;
    std::vector<float> sst, cloud, land, lat, lon;
};
bool read_truth(const std::string& path, Truth& truth, std::string& error);

// The product compared with the truth. A pixel counts as found clear when its
// probability of clear is at least 0.5; truly clear is a cloud fraction of 0, truly
// cloudy one of at least 0.3 (thinner cloud edges are not scored).
struct Assessment {
    std::int64_t pixels = 0, sea = 0, found_clear = 0;
    std::int64_t clear_sea = 0, cloudy_sea = 0;  // by the truth
    double hit_rate = 0.0;          // cloudy pixels flagged cloudy
    double false_alarm_rate = 0.0;  // clear pixels flagged cloudy
    std::int64_t scored = 0;        // truly clear and found clear: the SST is scored there
    double sst_bias = 0.0, sst_sd = 0.0;          // retrieved minus truth (K)
    double prior_bias = 0.0, prior_sd = 0.0;      // background minus truth (K)
    double sst_min = 0.0, sst_max = 0.0;          // retrieved SST over found-clear sea
};
bool assess(const std::string& product, const Truth& truth, Assessment& a, std::string& error);

}  // namespace DemoScene
