/*
 * Lifecycle, comparison and printing for the record that holds one channel's radiative-transfer
 * solution. Create always starts from the default record and only then allocates the two per-layer
 * arrays, so a record is either fully allocated with n_Layers set or back at defaults. Compare and
 * equal look only at the final radiance and brightness temperature, with equal also requiring the
 * same layer count. Inspect prints the scalar terms and adds the per-layer arrays only for an
 * allocated record.
 */
#include "srt/SRT_RTSolution_Define.hpp"

#include <cstdlib>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_RTSolution_Define {
namespace {
constexpr std::string_view kVersion = "SRT_RTSolution_Define 1.0";
}

bool srt_rtsolution_associated(const SRT_RTSolution& RTS) { return RTS.Is_Allocated; }

// Assigning a default record drops both arrays and clears Is_Allocated and n_Layers in one step,
// so every other field also goes back to its default.
void srt_rtsolution_destroy(SRT_RTSolution& RTS) { RTS = SRT_RTSolution{}; }

void srt_rtsolution_create(SRT_RTSolution& RTS, std::int32_t n_Layers)
{
    // Resetting first means that a zero or negative count, or a failed allocation, leaves the
    // default record rather than arrays left over from an earlier create.
    srt_rtsolution_destroy(RTS);
    if (n_Layers <= 0) return;
    if (!hesk::try_allocate(RTS.Upwelling_Radiance, n_Layers) || !hesk::try_allocate(RTS.Layer_Optical_Depth, n_Layers)) {
        // If the second allocation fails, this also releases the first, so a failed create never
        // leaves a half-allocated record.
        srt_rtsolution_destroy(RTS);
        return;
    }
    RTS.n_Layers = n_Layers;
    RTS.Is_Allocated = true;
}

bool srt_rtsolution_compare(const SRT_RTSolution& x, const SRT_RTSolution& y, std::optional<std::int32_t> n_SigFig)
{
    // A negative count is taken by magnitude: -4 compares to 4 significant figures, and an absent
    // count gives 6.
    const std::int32_t n = n_SigFig ? std::abs(*n_SigFig) : 6;
    // n_Layers, the surface terms and the per-layer arrays take no part, so records with different
    // layer counts can still compare true.
    return Compare_Float_Numbers::cwt_real_double(x.Radiance, y.Radiance, n) &&
           Compare_Float_Numbers::cwt_real_double(x.Brightness_Temperature, y.Brightness_Temperature, n);
}

bool srt_rtsolution_equal(const SRT_RTSolution& x, const SRT_RTSolution& y)
{
    return x.n_Layers == y.n_Layers && Compare_Float_Numbers::equalto_real_double(x.Radiance, y.Radiance) &&
           Compare_Float_Numbers::equalto_real_double(x.Brightness_Temperature, y.Brightness_Temperature);
}

void srt_rtsolution_inspect(const SRT_RTSolution& RTS)
{
    using SRT_Print_Utility::es13;
    using SRT_Print_Utility::labelled;
    using SRT_Print_Utility::print_line;
    constexpr std::size_t w = 24;
    print_line(" RTSolution OBJECT");
    print_line(labelled(3, "Surface Emissivity", w, es13(RTS.Surface_Emissivity)));
    print_line(labelled(3, "Up Radiance", w, es13(RTS.Up_Radiance)));
    print_line(labelled(3, "Down Radiance", w, es13(RTS.Down_Radiance)));
    print_line(labelled(3, "Down Solar Radiance", w, es13(RTS.Down_Solar_Radiance)));
    print_line(labelled(3, "Surface Planck Radiance", w, es13(RTS.Surface_Planck_Radiance)));
    // The arrays are printed only for an allocated record; the flag, not the array sizes, decides.
    if (RTS.Is_Allocated) {
        print_line("   n_Layers : " + hesk::fmt::I(RTS.n_Layers, 0));
        print_line("   Upwelling Radiance");
        SRT_Print_Utility::print_reals(RTS.Upwelling_Radiance.data(), RTS.Upwelling_Radiance.size());
        print_line("   Layer Optical Depth");
        SRT_Print_Utility::print_reals(RTS.Layer_Optical_Depth.data(), RTS.Layer_Optical_Depth.size());
    }
    print_line(labelled(3, "Radiance", w, es13(RTS.Radiance)));
    print_line(labelled(3, "Brightness Temperature", w, es13(RTS.Brightness_Temperature)));
}

void srt_rtsolution_defineversion(std::string& Id) { Id = kVersion; }

}  // namespace SRT_RTSolution_Define
