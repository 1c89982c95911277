// After the retrieval: the hand-over of a pixel's result to the product and the
// smoothing of the retrieved field once the pixel loop is done.
#include <algorithm>
#include <string>

#include "HeskMod_ErrorHandler/HeskErrorHandler.hpp"
#include "HeskMod_Globals/HeskGlobals.hpp"
#include "VOND/VOND_RetrieveST.hpp"
#include "common/HeskArray.hpp"
#include "common/HeskLogLine.hpp"
#include "common/HeskUnits.hpp"

namespace VOND_RetrieveST {

using HeskErrorHandler::hesk_critical;

namespace {

// The smoothing's messages name the module as it was once spelled; the log keeps them.
constexpr const char* kSmoothModule = "VOND/VOND_RetrievaST";

}  // namespace

// ---------------------------------------------------------------------------------
// Into the product.

void st_store_retrieval(const RetrievalSetup& rtv, const PixelData& pixel, VOND_Product::ProductData& prd,
                        bool second_pass)
{
    const std::int32_t e = pixel.Pos.elem;
    const std::int32_t l = pixel.Pos.line;
    prd.ST(e, l) = pixel.ST;
    if (second_pass && rtv.physical_mtls) prd.MTLS_Quality(e, l) = static_cast<float>(pixel.Retrieval_Diag(1));
}

// ---------------------------------------------------------------------------------
// Smoothing.

void st_smooth(const RetrievalSetup& rtv, const HeskGlobals::ImageData& img, VOND_Product::ProductData& prd)
{
    if (!rtv.smooth_st) return;
    constexpr const char* kRoutine = "ST_Smooth";
    const std::int32_t ne = img.Npts.elem;
    const std::int32_t nl = img.Npts.line;

    auto covers = [ne, nl](const auto& a) { return a.allocated() && a.size(1) >= ne && a.size(2) >= nl; };
    hesk_critical(!covers(prd.ST) || !covers(prd.Flags) || !covers(prd.PClr),
                  "The product does not hold the processed segment of " + std::to_string(ne) + " x " +
                      std::to_string(nl) + " pixels",
                  kRoutine, kSmoothModule);
    // The smoothing works on the difference from the 10.x um brightness temperature:
    // without that channel the field is left as retrieved.
    const hesk::Array<float, 2>& bt = img.Chan_Data(HeskGlobals::kMapIr10x);
    if (!covers(bt)) {
        HeskErrorHandler::hesk_warning(true, "No 10.x um channel: the SST field is not smoothed", kRoutine,
                                       kSmoothModule);
        return;
    }

    hesk::Array<float, 2> outST;
    hesk_critical(!hesk::try_allocate(outST, ne, nl), "Cannot allocate outST", kRoutine, kSmoothModule);

    for (std::int32_t j = 1; j <= nl; ++j)
        for (std::int32_t i = 1; i <= ne; ++i) outST(i, j) = prd.ST(i, j);

    hesk::write_log_line(hesk::units::kStdout, "     Smoothing ST field ");

    auto usable = [&prd](std::int32_t i, std::int32_t j) { return (prd.Flags(i, j) & (2 | 4 | 8 | 128)) == 0; };
    for (std::int32_t j = 1; j <= nl; ++j)
        for (std::int32_t i = 1; i <= ne; ++i) {
            if (!usable(i, j)) continue;
            const std::int32_t i0 = std::max(i - 1, 1), i1 = std::min(i + 1, ne);
            const std::int32_t j0 = std::max(j - 2, 1), j1 = std::min(j + 1, nl);
            float W = 0.0f;
            float A = 0.0f;
            for (std::int32_t q = j0; q <= j1; ++q)
                for (std::int32_t p = i0; p <= i1; ++p) {
                    if (!usable(p, q)) continue;
                    const float w = (1.0f / (1.01f - prd.PClr(p, q))) * 0.01f;
                    W = W + w;
                    A = A + (prd.ST(p, q) - bt(p, q)) * w;
                }
            if (W > 0.0f) outST(i, j) = (1.0f / W) * A + bt(i, j);
        }

    for (std::int32_t j = 1; j <= nl; ++j)
        for (std::int32_t i = 1; i <= ne; ++i) prd.ST(i, j) = outST(i, j);
}

}  // namespace VOND_RetrieveST
