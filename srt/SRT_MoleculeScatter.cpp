#include "srt/SRT_MoleculeScatter.hpp"

#include "srt/Message_Handler.hpp"

namespace SRT_MoleculeScatter {

// Molecular scattering is not available yet: every call fails.
std::int32_t srt_compute_moleculescatter(double, const SRT_Atmosphere_Define::SRT_Atmosphere&,
                                         SRT_AtmScatter_Define::SRT_AtmScatter&, std::optional<std::string_view>) {
    return Message_Handler::FAILURE;
}

std::int32_t srt_compute_moleculescatter_ad(double, const SRT_AtmScatter_Define::SRT_AtmScatter&,
                                            SRT_Atmosphere_Define::SRT_Atmosphere&, std::optional<std::string_view>) {
    return Message_Handler::FAILURE;
}

std::int32_t srt_compute_moleculescatter_tl(double, const SRT_Atmosphere_Define::SRT_Atmosphere&,
                                            SRT_AtmScatter_Define::SRT_AtmScatter&, std::optional<std::string_view>) {
    return Message_Handler::FAILURE;
}

}  // namespace SRT_MoleculeScatter
