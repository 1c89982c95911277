// The radiative-transfer solution of one channel. Here: the stream count that decides
// whether a channel has to treat scattering, the normalisation of a scattering layer's
// phase matrices on the quadrature, the emission solution of a channel without
// scattering, the layer matrix operator and the adding solution of a scattering
// channel, each with its tangent-linear and adjoint forms.
//
// Per channel the drivers call srt_compute_nstreams first. A channel that needs no
// scattering treatment is solved by srt_emission: a downward pass from the top to the
// surface, the surface term, and an upward pass along the sensor path, every layer
// isothermal at its own Planck radiance and purely absorbing. The forward leaves its
// transmittances and level radiances in the work record RTV; srt_emission_tl and
// srt_emission_ad read them back for the same channel (no other channel in between).
// Layers run 1 (top) to n_Layers (surface), levels 0 to n_Layers; at most
// RTV_Define::MAX_N_LAYERS layers and MAX_N_ANGLES angles. Radiances are in the
// channel's Planck radiance units. Of the surface optics only Stokes component 1 is
// read or written.
#pragma once

#include <cstdint>
#include <string>

#include "common/HeskArray.hpp"
#include "common/HeskMatView.hpp"
#include "srt/RTV_Define.hpp"
#include "srt/SRT_Atmosphere_Define.hpp"
#include "srt/SRT_CoeffStore.hpp"
#include "srt/SRT_AtmScatter_Define.hpp"
#include "srt/SRT_RTSolution_Define.hpp"
#include "srt/SRT_SfcOptics_Define.hpp"
#include "srt/SRT_GeometryInfo_Define.hpp"
#include "srt/SRT_Surface_Define.hpp"

namespace SRT_RTSolution {

// The stream count of a channel: 0 for a profile without clouds and aerosols (clear:
// Scattering_Flag false, n_Total_Streams 0); otherwise 2, 4 or 6 from the size
// parameter q = Wavenumber x (largest effective radius of every cloud and aerosol, in
// micrometres) x 2 pi 1e-4 (2 below 0.01 or not a number, 4 below 1, else 6), with
// Scattering_Flag true and n_Total_Streams the count plus 2.
std::int32_t srt_compute_nstreams(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                  const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere, std::int32_t SensorIndex,
                                  std::int32_t ChannelIndex, SRT_RTSolution_Define::SRT_RTSolution& RTSolution);

// Normalises the phase matrices of layer KL in place (Phase_Forward, Phase_Backward,
// columns 1..n_Angles; the solar column stays) so that every quadrature row k
// satisfies sum_j (F(k,j) + B(k,j)) w(j) = 1 with both blocks symmetric; rows are fixed
// in order, each scaled to what the rows before it left by mirroring. An appended
// sensor angle (n_Streams < n_Angles, weight 0) is normalised over the quadrature
// angles last. Phase_Norm and Phase_Partial_Sum of the layer keep the row sums.
void normalize_phase(std::int32_t KL, RTV_Define::RTV& RTV);

// Phase matrices of every scattering layer for the current azimuth order m and the
// angles in use (Stream_Cosine 1..n_Angles and, with Solar_Flag, the sun in column
// n_Angles + 1): Legendre_Function rows m..L of each direction's column get the
// normalised associated Legendre functions (L = n_Legendre_Terms of the layer optics;
// rows below m keep what they held); for each layer whose Single_Scatter_Albedo
// exceeds 1e-10 the raw matrices get
//   forward(i, j)  = sum over l = m..L-1 of P_l(i) beta_l P_l(j),
//   backward(i, j) = the same with (-1)^(l-m),
// beta_l the layer's Phase_Coefficient(l, 1); Phase_Forward and Phase_Backward get the
// same, for order 0 with every value that is not >= 0 raised to 1e-7 and the layer
// normalised (normalize_phase). Other layers keep their contents. SUCCESS; FAILURE
// with a message, and nothing written, when a count does not fit the work record or
// the layer optics (angles, layers, Legendre terms beyond either table).
std::int32_t srt_phase_matrix(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics, RTV_Define::RTV& RTV);

// The module's version text.
void srt_rtsolution_version(std::string& Id);

// The emission solution. Inputs: the layer count, the angle count (the sensor angle is
// the last; the caller passes 1), Diffuse_Flag (downwelling path with secant 5/3 when
// set, else 1/u), u = cosine of the sensor zenith angle, the layers' total optical
// depths (1..n_Layers), the layers' Planck radiances (element k for layer k) and the
// surface's, the surface optics (Emissivity at angle n_Angles, Reflectivity(1,1,1,1),
// Direct_Reflectivity(1,1)), the cosmic background and the scaled solar irradiance,
// the channel's solar flag and the source zenith angle (radians). The direct sun
// enters only for a solar channel with the sun above the horizon. Outputs in RTV:
// Down_Secant, Total_Optical_Depth, Layer_Transmittance_Down/_Up, Level_Radiance_Down/
// _Up (the channel radiance is Level_Radiance_Up(0)), Up_Radiance (the atmosphere
// alone) and Down_Solar_Radiance.
void srt_emission(std::int32_t n_Layers, std::int32_t n_Angles, std::int32_t Diffuse_Flag, double u,
                  const hesk::Array<double, 1>& Optical_Depth, const RTV_Define::Level_Values& Layer_Planck_Radiance,
                  double Surface_Planck_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                  double Cosmic_Background_Radiance, double Scaled_Solar_Irradiance, bool Solar_Channel,
                  double Source_Zenith_Angle, RTV_Define::RTV& RTV);

// The perturbation of the channel radiance from perturbations of the optical depths,
// the Planck radiances and the surface optics, linearised at the forward state that
// srt_emission left in RTV (its optical depths are not read again: the saved
// transmittances serve). The cosmic background, the angles and the solar irradiance
// carry no perturbation.
void srt_emission_tl(std::int32_t n_Layers, std::int32_t n_Angles, double u,
                     const hesk::Array<double, 1>& Optical_Depth,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance, double Surface_Planck_Radiance,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, double Scaled_Solar_Irradiance,
                     bool Solar_Channel, double Source_Zenith_Angle, const RTV_Define::RTV& RTV,
                     const hesk::Array<double, 1>& Optical_Depth_TL,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance_TL, double Surface_Planck_Radiance_TL,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL, double& Radiance_TL);

// The transpose of srt_emission_tl. Its outputs are overwritten, not accumulated: the
// whole of Optical_Depth_AD and Layer_Planck_Radiance_AD, Surface_Planck_Radiance_AD,
// and component 1 of SfcOptics_AD's Emissivity, Reflectivity and Direct_Reflectivity
// over angles 1..n_Angles are set to 0 first, then filled from Radiance_AD (which is
// only read).
void srt_emission_ad(std::int32_t n_Layers, std::int32_t n_Angles, double u,
                     const hesk::Array<double, 1>& Optical_Depth,
                     const RTV_Define::Level_Values& Layer_Planck_Radiance, double Surface_Planck_Radiance,
                     const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics, double Scaled_Solar_Irradiance,
                     bool Solar_Channel, double Source_Zenith_Angle, const RTV_Define::RTV& RTV, double Radiance_AD,
                     hesk::Array<double, 1>& Optical_Depth_AD, RTV_Define::Level_Values& Layer_Planck_Radiance_AD,
                     double& Surface_Planck_Radiance_AD, SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD);

// ---- The solution of one channel and azimuth component, and its adjoint ----
//
// The forward and K-matrix drivers call srt_compute_rtsolution once per channel and
// azimuth component (Azimuth_Order of RTV and Azimuth_Index of SfcOptics set by them,
// Radiance of RTSolution set to 0 before component 0), after the layer optics of the
// channel are complete; the K-matrix driver calls srt_compute_rtsolution_ad right
// after each forward component, so that RTV still holds that component's forward
// values. A channel without scattering streams, or whose layers all have a
// single-scatter albedo below 1e-10, is solved by the emission solution on the sensor
// angle alone; otherwise by the adding solution on the double-Gauss streams (with the
// sensor angle appended when it is not a node).

// An angle-by-angle matrix of one layer's linear forms, (i, j) 1-based.
using Angle_Matrix = hesk::Table2<double, RTV_Define::MAX_N_ANGLES, RTV_Define::MAX_N_ANGLES>;

// ---- The layer matrix operator ----
//
// One scattering layer KL of single-scatter albedo w, optical depth tau and optical
// depth tau_top above it, on the angles in use (nZ: the n_Streams quadrature nodes and
// an appended sensor angle of weight 0): its reflection and transmission matrices (the
// direct beam on the diagonal) and its upward and downward sources, into the layer's
// members of RTV. F and P are the layer's forward and backward phase matrices (nZ rows,
// nZ + 1 columns, the last the sun), Bl its Planck radiance. A layer of depth 1e-8 or
// more is solved by the matrix-operator method (the albedo capped at 0.999999 in the
// coupling matrices), keeping every intermediate matrix per layer; a thinner one (or a
// depth that is not a number) takes the first-order form. The thermal source (order 0)
// follows from each row's energy balance; with Visible_Flag the solar particular
// solution adds the attenuated direct beam's source. The sources are added to what the
// caller left in Layer_Source_Down (Layer_Source_Up of a thick layer is set).
// A failed inversion or eigen-decomposition is reported under "SRT_AMOM_layer" and
// returns FAILURE; SUCCESS otherwise.
std::int32_t srt_amom_layer(std::int32_t n_Streams, std::int32_t nZ, std::int32_t KL, double w, double tau,
                            double tau_top, const RTV_Define::Angle_Values& Stream_Cosine,
                            const RTV_Define::Angle_Values& Stream_Weight, hesk::MatView<const double> Phase_Forward_KL,
                            hesk::MatView<const double> Phase_Backward_KL, double Planck_KL, RTV_Define::RTV& RTV);

// The perturbations of the layer's transmission, reflection and sources from
// perturbations of w, tau, tau_top, the phase matrices and the Planck radiance, at the
// forward state srt_amom_layer left in RTV for the same layer and order (read only; no
// thermal inverse is computed again, the solar system is solved again). The caller
// zeroes the four outputs: a thin layer leaves the sources untouched above order 0. A
// failed inversion of the solar system (reported under "SRT_AMOM_layer_TL") or of the
// eigenvectors returns FAILURE.
std::int32_t srt_amom_layer_tl(std::int32_t n_Streams, std::int32_t nZ, std::int32_t KL, double w, double tau,
                               double tau_top, const RTV_Define::Angle_Values& Stream_Cosine,
                               const RTV_Define::Angle_Values& Stream_Weight,
                               hesk::MatView<const double> Phase_Forward_KL,
                               hesk::MatView<const double> Phase_Backward_KL, double Planck_KL, double w_TL,
                               double tau_TL, double tau_top_TL, hesk::MatView<const double> Phase_Forward_KL_TL,
                               hesk::MatView<const double> Phase_Backward_KL_TL, double Planck_KL_TL,
                               const RTV_Define::RTV& RTV, Angle_Matrix& Layer_Transmission_TL,
                               Angle_Matrix& Layer_Reflection_TL, RTV_Define::Angle_Values& Layer_Source_Up_TL,
                               RTV_Define::Angle_Values& Layer_Source_Down_TL);

// The transpose of srt_amom_layer_tl: the adjoints of the layer's transmission,
// reflection and sources (used as work space, not meaningful afterwards) into the
// adjoints of w, tau, tau_top, the phase matrices and the Planck radiance, which are
// added to. A failed inversion of the solar system (reported under "SRT_AMOM_layer_AD",
// before anything is written) or of the eigenvectors returns FAILURE.
std::int32_t srt_amom_layer_ad(std::int32_t n_Streams, std::int32_t nZ, std::int32_t KL, double w, double tau,
                               double tau_top, const RTV_Define::Angle_Values& Stream_Cosine,
                               const RTV_Define::Angle_Values& Stream_Weight,
                               hesk::MatView<const double> Phase_Forward_KL,
                               hesk::MatView<const double> Phase_Backward_KL, double Planck_KL, Angle_Matrix& Trans_AD,
                               Angle_Matrix& Refl_AD, RTV_Define::Angle_Values& Source_Up_AD,
                               RTV_Define::Angle_Values& Source_Down_AD, const RTV_Define::RTV& RTV, double& w_AD,
                               double& tau_AD, double& tau_top_AD, hesk::MatView<double> Phase_Forward_KL_AD,
                               hesk::MatView<double> Phase_Backward_KL_AD, double& Planck_KL_AD);

// ---- The adding solution ----
//
// The radiance of the current azimuth order on the angles in RTV, from the surface up:
// the surface's reflection (Reflectivity at the angles in use), its emission (order 0)
// and the reflected direct sun (Solar_Flag) form the bottom level; each layer is added
// on top (layers with a single-scatter albedo above 1e-10 through srt_amom_layer, the
// others as purely absorbing per angle), and at the top the reflected cosmic background
// (order 0). The top-of-atmosphere radiances end in RTV.Level_Radiance(:, 0), and every
// intermediate matrix in RTV for the linear forms. Counts that do not fit the work
// record, a failure of the layer operator, or a singular adding matrix (reported under
// "SRT_ADA") return FAILURE.
std::int32_t srt_ada(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                     double Cosmic_Background_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                     RTV_Define::RTV& RTV);

// The perturbation of the top-of-atmosphere radiances (per angle, Radiance_TL) from
// perturbations of the Planck radiances, the layer optics (AtmOptics_TL: optical depth
// and single-scatter albedo), the surface optics (SfcOptics_TL: emissivity, reflectivity
// and direct reflectivity, component 1) and the phase matrices, at the state srt_ada
// left in RTV (read only). The surface emission is perturbed on order 0 only. FAILURE
// when the counts do not fit or a layer's linear form fails.
std::int32_t srt_ada_tl(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                        double Cosmic_Background_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                        const RTV_Define::RTV& RTV, const RTV_Define::Level_Values& Layer_Planck_Radiance_TL,
                        double Surface_Planck_Radiance_TL, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL,
                        const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                        const hesk::Array<double, 3>& Phase_Forward_TL, const hesk::Array<double, 3>& Phase_Backward_TL,
                        RTV_Define::Angle_Values& Radiance_TL);

// Adjoint of srt_ada from the per-angle top-of-atmosphere adjoint (consumed: all 0 on
// return). Set: Layer_Planck_Radiance_AD, Surface_Planck_Radiance_AD (the surface
// emission is differentiated at every order), SfcOptics_AD's Emissivity and Reflectivity
// at the angles in use, and the whole of Phase_Forward_AD and Phase_Backward_AD (n_Angles
// by n_Angles + 1 by n_Layers at least; 0 for layers that do not scatter). Added to:
// AtmOptics_AD's Optical_Depth and Single_Scatter_Albedo, SfcOptics_AD's
// Direct_Reflectivity (solar term). FAILURE when the counts do not fit or a layer's
// adjoint fails.
std::int32_t srt_ada_ad(std::int32_t n_Layers, const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                        double Cosmic_Background_Radiance, const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                        const RTV_Define::RTV& RTV, RTV_Define::Angle_Values& Toa_Radiance_AD,
                        RTV_Define::Level_Values& Layer_Planck_Radiance_AD, double& Surface_Planck_Radiance_AD,
                        SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD,
                        SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD, hesk::Array<double, 3>& Phase_Forward_AD,
                        hesk::Array<double, 3>& Phase_Backward_AD);

// Top-of-atmosphere radiance and brightness temperature of one channel for RTV's
// Azimuth_Order, added into RTSolution.Radiance (weighted by the cosine of the order
// times the relative azimuth); Brightness_Temperature is set on order 0 only. Fills
// the surface angles and weights of SfcOptics and, with the caller's emissivity
// (Compute_Switch 0), completes its emissivity and reflectivity at those angles;
// with Compute_Switch 1 the surface optics are computed, and a failure there ends the
// call with "Error computing SfcOptics for <sensor> channel <n>" under
// "SRT_Compute_RTSolution" and that status. The emission road also fills the
// solution's component radiances and, when its layer arrays exist, the upwelling
// radiance and optical depth of the caller's layers (the last RTSolution.n_Layers
// layers of the working profile; the drivers check that they fit). SUCCESS, or the
// failing step's status.
std::int32_t srt_compute_rtsolution(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                    const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                    const SRT_Surface_Define::SRT_Surface& Surface,
                                    const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                                    SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                    const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                    std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                    SRT_RTSolution_Define::SRT_RTSolution& RTSolution, RTV_Define::RTV& RTV);

// Adjoint of srt_compute_rtsolution for the component RTV holds. Seeds: RTSolution_AD's
// Radiance (weighted by the component's cosine, never cleared) and, on order 0, its
// Brightness_Temperature (through the inverse Planck function; then set to 0).
// Accumulated: Atmosphere_AD.Temperature (order 0), SfcOptics_AD.Surface_Temperature
// (order 0), and Surface_AD through the surface-optics adjoint when Compute_Switch is 1.
// Set: the emission road's whole AtmOptics_AD.Optical_Depth, SfcOptics_AD's emissivity,
// reflectivity and direct reflectivity at the angles in use, its angles and weights,
// RTSolution_AD.Surface_Emissivity (the derivative with respect to one emissivity e
// used as emissivity e and reflectivity 1 - e; set on component 0, added to on the
// later components) and, when its layer arrays exist,
// RTSolution_AD.Layer_Optical_Depth of the caller's layers. A surface-optics adjoint
// failure ends the call with "Error computing SfcOptics_AD for <sensor> channel <n>"
// under "SRT_Compute_RTSolution_AD" and its status.
std::int32_t srt_compute_rtsolution_ad(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       const SRT_Surface_Define::SRT_Surface& Surface,
                                       const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                                       const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                       const SRT_RTSolution_Define::SRT_RTSolution& RTSolution,
                                       SRT_RTSolution_Define::SRT_RTSolution& RTSolution_AD,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                       SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_AD,
                                       SRT_Surface_Define::SRT_Surface& Surface_AD,
                                       SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD,
                                       SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_AD, RTV_Define::RTV& RTV);

// Tangent-linear of srt_compute_rtsolution for the component RTV holds, called right
// after the forward of the same channel and component: nothing the forward decided
// (streams, angles, road, sensor angle) is decided again. Perturbations in: the layer
// temperatures of Atmosphere_TL, the surface through the surface-optics tangent-linear
// (Compute_Switch 1) or the caller's emissivity and direct reflectivity in
// Emissivity(1, 1) and Direct_Reflectivity(1, 1) of SfcOptics_TL (Compute_Switch 0),
// SfcOptics_TL.Surface_Temperature, and the optical depth, single-scatter albedo and
// phase coefficients (phase element 1) of AtmOptics_TL. Filled: SfcOptics_TL's
// angles, weights and optics at the angles in use. Written to RTSolution_TL: the
// optical depths of the caller's layers (when its layer arrays exist), then, once the
// solution's perturbation has succeeded, Surface_Emissivity, Radiance (added to,
// weighted by the component's cosine) and, on order 0, Brightness_Temperature. A
// surface-optics failure ends the call with "Error computing SfcOptics_TL for <sensor>
// channel <n>" under "SRT_Compute_RTSolution_TL" and its status; a failure of the
// adding solution's perturbation returns its status. The phase-matrix perturbations
// are RTV's tangent-linear work space.
std::int32_t srt_compute_rtsolution_tl(const SRT_CoeffStore::SRT_Coefficients& Coeffs,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere,
                                       const SRT_Surface_Define::SRT_Surface& Surface,
                                       const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                                       const SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics,
                                       const SRT_RTSolution_Define::SRT_RTSolution& RTSolution,
                                       const SRT_Atmosphere_Define::SRT_Atmosphere& Atmosphere_TL,
                                       const SRT_Surface_Define::SRT_Surface& Surface_TL,
                                       const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL,
                                       SRT_SfcOptics_Define::SRT_SfcOptics& SfcOptics_TL,
                                       const SRT_GeometryInfo_Define::SRT_GeometryInfo& GeometryInfo,
                                       std::int32_t SensorIndex, std::int32_t ChannelIndex,
                                       SRT_RTSolution_Define::SRT_RTSolution& RTSolution_TL, RTV_Define::RTV& RTV);

// A phase matrix slice of one layer: rows 1..5 angles, columns 1..6 (the last the sun).
using Phase_Slice = hesk::Table2<double, RTV_Define::MAX_N_ANGLES, RTV_Define::MAX_N_ANGLES + 1>;

// Tangent-linear of normalize_phase for layer KL, azimuth order 0: F and B are the
// layer's matrices as they stood before the normalisation; the perturbations (i, j, KL)
// of Phase_Forward_TL and Phase_Backward_TL (columns 1..n_Angles) are taken in place
// from those of F and B to those of the normalised matrices. Reads Phase_Norm and
// Phase_Partial_Sum that normalize_phase left in RTV. With an appended sensor angle
// the last column's common divisor is linearised at the values it divided (normalised
// once on the quadrature rows), as the forward does.
void normalize_phase_tl(std::int32_t KL, const RTV_Define::RTV& RTV, const Phase_Slice& F, const Phase_Slice& B,
                        hesk::Array<double, 3>& Phase_Forward_TL, hesk::Array<double, 3>& Phase_Backward_TL);

// Tangent-linear of srt_phase_matrix: for every layer with a single-scatter albedo
// above 1e-10, the phase-matrix perturbations (set; other layers are not written) from
// AtmOptics_TL.Phase_Coefficient (phase element 1); the Legendre functions are
// constants. On order 0 a floored forward value has no perturbation and the layer's
// perturbations go through normalize_phase_tl.
void srt_phase_matrix_tl(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                         const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_TL,
                         hesk::Array<double, 3>& Phase_Forward_TL, hesk::Array<double, 3>& Phase_Backward_TL,
                         const RTV_Define::RTV& RTV);

// Adjoint of normalize_phase for layer KL, azimuth order 0: F and B are the layer's
// matrices as they stood before the normalisation; the adjoints (i, j, KL) of
// Phase_Forward_AD and Phase_Backward_AD are taken back in place to those of F and B.
// Reads Phase_Norm and Phase_Partial_Sum that normalize_phase left in RTV. With an
// appended sensor angle the last column's common divisor is differentiated at the
// values it divided (normalised once on the quadrature rows).
void normalize_phase_ad(std::int32_t KL, const RTV_Define::RTV& RTV, const Phase_Slice& F, const Phase_Slice& B,
                        hesk::Array<double, 3>& Phase_Forward_AD, hesk::Array<double, 3>& Phase_Backward_AD);

// Adjoint of srt_phase_matrix: for every layer with a single-scatter albedo above
// 1e-10, the phase-matrix adjoints (consumed) into AtmOptics_AD.Phase_Coefficient
// (phase element 1, added to); the Legendre functions are constants.
void srt_phase_matrix_ad(const SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics,
                         hesk::Array<double, 3>& Phase_Forward_AD, hesk::Array<double, 3>& Phase_Backward_AD,
                         SRT_AtmScatter_Define::SRT_AtmScatter& AtmOptics_AD, const RTV_Define::RTV& RTV);

}  // namespace SRT_RTSolution
