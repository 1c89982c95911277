#include "srt/SRT_CloudScatter.hpp"

#include "srt/Message_Handler.hpp"

namespace SRT_CloudScatter {

// Cloud scattering is not available yet: every call fails.
std::int32_t srt_compute_cloudscatter(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Atmosphere_Define::SRT_Atmosphere&,
                                         std::int32_t, std::int32_t, SRT_AtmScatter_Define::SRT_AtmScatter&, SRT_CSV&) {
    return Message_Handler::FAILURE;
}

std::int32_t srt_compute_cloudscatter_ad(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Atmosphere_Define::SRT_Atmosphere&,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter&, SRT_AtmScatter_Define::SRT_AtmScatter&,
                                            std::int32_t, std::int32_t, SRT_Atmosphere_Define::SRT_Atmosphere&,
                                            const SRT_CSV&) {
    return Message_Handler::FAILURE;
}

std::int32_t srt_compute_cloudscatter_tl(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Atmosphere_Define::SRT_Atmosphere&,
                                            const SRT_AtmScatter_Define::SRT_AtmScatter&,
                                            const SRT_Atmosphere_Define::SRT_Atmosphere&, std::int32_t, std::int32_t,
                                            SRT_AtmScatter_Define::SRT_AtmScatter&, const SRT_CSV&) {
    return Message_Handler::FAILURE;
}

}  // namespace SRT_CloudScatter
