#include "srt/SRT_IR_Water_SfcOptics.hpp"

#include "srt/Message_Handler.hpp"

namespace SRT_IR_Water_SfcOptics {

// The infrared water optics are not available yet: every call fails.
std::int32_t compute_ir_water_sfcoptics(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Surface_Define::SRT_Surface&,
                                        const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                        SRT_SfcOptics_Define::SRT_SfcOptics&, IRWater_Variables&)
{
    return Message_Handler::FAILURE;
}

std::int32_t compute_ir_water_sfcoptics_tl(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Surface_Define::SRT_Surface&,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics&, const SRT_Surface_Define::SRT_Surface&,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                           SRT_SfcOptics_Define::SRT_SfcOptics&, const IRWater_Variables&)
{
    return Message_Handler::FAILURE;
}

std::int32_t compute_ir_water_sfcoptics_ad(const SRT_CoeffStore::SRT_Coefficients&, const SRT_Surface_Define::SRT_Surface&,
                                           const SRT_SfcOptics_Define::SRT_SfcOptics&, SRT_SfcOptics_Define::SRT_SfcOptics&,
                                           const SRT_GeometryInfo_Define::SRT_GeometryInfo&, std::int32_t, std::int32_t,
                                           SRT_Surface_Define::SRT_Surface&, const IRWater_Variables&)
{
    return Message_Handler::FAILURE;
}

}  // namespace SRT_IR_Water_SfcOptics
