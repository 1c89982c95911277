// The work record of one channel's radiative-transfer solution. The channel's solution
// puts its inputs here (angles, weights, Planck radiances, flags) and every solution
// leaves in it the intermediate values its tangent-linear and adjoint forms read back
// for the same channel; nothing else may be computed in between.
//
// The record has a fixed part sized for at most MAX_N_LAYERS layers and MAX_N_ANGLES
// angles, which serves every channel (the clear emission solution uses only this
// part), and matrix members that rtv_create allocates when the solution may scatter.
// The forward and K-matrix drivers each own one RTV: they reset it on entry
// (RTV{} or rtv_destroy), call rtv_create(RTV, 5, 6, layer count) per profile and
// sensor when the profile has clouds or aerosols or the sensor is a visible one, test
// rtv_associated, and rtv_destroy it after that sensor's channels. Nothing in the
// record is allocated per channel.
//
// Levels run 0 (top of the atmosphere) to n_Layers (surface); layer k lies between
// levels k-1 and k. The last member, SRT_SOV, is the surface-optics work record that
// the solution hands whole to the surface optics.
#pragma once

#include <cstdint>

#include "common/HeskArray.hpp"
#include "srt/SRT_SfcOptics.hpp"

namespace RTV_Define {

// Capacities of the fixed part.
inline constexpr std::int32_t MAX_N_LAYERS = 200;
inline constexpr std::int32_t MAX_N_ANGLES = 5;

// Per-layer values 1..200, per-level (or per-layer with an unused element 0) values
// 0..200, and per-angle values 1..5.
using Layer_Values = hesk::List<double, MAX_N_LAYERS>;
using Level_Values = hesk::List<double, MAX_N_LAYERS + 1, 0>;
using Angle_Values = hesk::List<double, MAX_N_ANGLES>;

struct RTV {
    // ---- Fixed part ----
    std::int32_t n_Layers = 0;        // layers of the current profile
    std::int32_t n_Added_Layers = 0;  // layers added above the caller's profile
    std::int32_t n_Angles = 0;        // quadrature nodes plus an appended sensor angle; 1 for emission
    double Cos_Solar_Zenith = 0.0;
    double Scaled_Solar_Irradiance = 0.0;  // channel solar irradiance x Earth-Sun distance factor
    double Up_Radiance = 0.0;              // emission of the atmosphere alone at the top
    double Down_Solar_Radiance = 0.0;      // attenuated direct sun at the surface x cos / pi
    double Down_Secant = 0.0;              // secant of the downwelling path
    double Total_Optical_Depth = 0.0;
    Layer_Values Layer_Transmittance_Up;    // (1:200) along the sensor path
    Layer_Values Layer_Transmittance_Down;  // (1:200) along the downwelling path
    Level_Values Level_Radiance_Up;         // (0:200)
    Level_Values Level_Radiance_Down;       // (0:200)
    double Surface_Planck_Radiance = 0.0;
    Level_Values Layer_Planck_Radiance;     // (0:200), element k for layer k, element 0 stays 0
    Angle_Values Stream_Cosine;             // (1:5) quadrature nodes first, the sensor angle last
    Angle_Values Stream_Weight;             // (1:5) 0 for an appended sensor angle
    std::int32_t Diffuse_Flag = 1;          // surface reflection treated as diffuse
    std::int32_t n_Streams = 0;             // quadrature nodes per hemisphere; 0 for emission
    std::int32_t Azimuth_Order = 0;         // Fourier azimuth component being solved
    std::int32_t Max_Azimuth_Order = 0;
    std::int32_t Solar_Flag = 0;
    std::int32_t Visible_Flag = 0;
    std::int32_t Scattering_Flag = 0;       // the adding solution is used for the channel
    std::int32_t Is_Allocated = 0;          // every matrix member is allocated

    // ---- Matrix members (nA angles, nLeg Legendre terms, nL layers) ----
    hesk::Array<double, 3> Phase_Forward;       // (1:nA, 1:nA+1, 1:nL), column nA+1 the solar direction
    hesk::Array<double, 3> Phase_Backward;      // (1:nA, 1:nA+1, 1:nL)
    hesk::Array<double, 2> Legendre_Function;   // (0:nLeg, 1:nA+1)
    hesk::Array<double, 3> Phase_Forward_Raw;   // (1:nA, 1:nA+1, 1:nL)
    hesk::Array<double, 3> Phase_Backward_Raw;  // (1:nA, 1:nA+1, 1:nL)
    hesk::Array<double, 2> Phase_Norm;          // (1:nA, 1:nL)
    hesk::Array<double, 2> Phase_Partial_Sum;   // (0:nA, 1:nL)
    // Work space of the adjoint solution (K-matrix run): the adjoints of Phase_Forward
    // and Phase_Backward of the component being differentiated, made once with the
    // record instead of once per channel and component.
    hesk::Array<double, 3> Phase_Forward_AD;   // (1:nA, 1:nA+1, 1:nL)
    hesk::Array<double, 3> Phase_Backward_AD;  // (1:nA, 1:nA+1, 1:nL)
    // Work space of the tangent-linear solution, likewise: the perturbations of
    // Phase_Forward and Phase_Backward of the component being linearised.
    hesk::Array<double, 3> Phase_Forward_TL;   // (1:nA, 1:nA+1, 1:nL)
    hesk::Array<double, 3> Phase_Backward_TL;  // (1:nA, 1:nA+1, 1:nL)

    hesk::Array<double, 3> Adding_Inverse;        // (1:nA, 1:nA, 1:nL)
    hesk::Array<double, 3> Trans_Adding_Inverse;  // (1:nA, 1:nA, 1:nL)
    hesk::Array<double, 3> Level_Refl_Trans;      // (1:nA, 1:nA, 1:nL)
    hesk::Array<double, 3> Layer_Transmission;    // (1:nA, 1:nA, 1:nL)
    hesk::Array<double, 3> Layer_Reflection;      // (1:nA, 1:nA, 1:nL)
    hesk::Array<double, 3> Level_Reflection;      // (1:nA, 1:nA, 0:nL)
    hesk::Array<double, 2> Level_Radiance;        // (1:nA, 0:nL)

    hesk::Array<double, 2> Layer_Source_Up;     // (1:nA, 1:nL)
    hesk::Array<double, 2> Layer_Source_Down;   // (1:nA, 1:nL)
    hesk::Array<double, 2> Row_Sum;             // (1:nA, 1:nL)
    hesk::Array<double, 2> Eigenvalue_Squared;  // (1:nA, 1:nL)
    hesk::Array<double, 2> Exp_Decay;           // (1:nA, 1:nL)
    hesk::Array<double, 2> Eigenvalue;          // (1:nA, 1:nL)
    hesk::Array<double, 3> PPM_PPP;             // (1:nA, 1:nA, 1:nL) and likewise below
    hesk::Array<double, 3> PM;
    hesk::Array<double, 3> PP;
    hesk::Array<double, 3> PPM;
    hesk::Array<double, 3> PPP;
    hesk::Array<double, 3> PPM_Inverse;
    hesk::Array<double, 3> Eigenvector;
    hesk::Array<double, 3> Gm;
    hesk::Array<double, 3> Gm_Inverse;
    hesk::Array<double, 3> Gp;
    hesk::Array<double, 3> Eigenvector_Scaled;
    hesk::Array<double, 3> Eigenvector_Lambda;
    hesk::Array<double, 3> A1;
    hesk::Array<double, 3> A2;
    hesk::Array<double, 3> A3;
    hesk::Array<double, 3> A4;
    hesk::Array<double, 3> A5;
    hesk::Array<double, 3> A6;
    hesk::Array<double, 3> Gm_A5;
    hesk::Array<double, 3> Gm_A5_Inverse;

    // ---- Surface-optics work record ----
    SRT_SfcOptics::SRT_SOV SRT_SOV;
};

// Frees whatever the record holds and resets it to its defaults, then, when all three
// sizes are positive, allocates every matrix member (zeroed) and sets Is_Allocated.
// A size of 0 or less, or an allocation that fails, leaves Is_Allocated 0 and the
// record without matrix members. No message: the caller tests rtv_associated.
void rtv_create(RTV& rtv, std::int32_t n_Angles, std::int32_t n_Legendre_Terms, std::int32_t n_Layers);

// Frees every matrix member (and what the surface-optics work record holds) and resets
// the record to its defaults: every fixed member 0 except Diffuse_Flag, which is 1.
void rtv_destroy(RTV& rtv);

// Whether the matrix members are allocated (Is_Allocated).
bool rtv_associated(const RTV& rtv);

}  // namespace RTV_Define
