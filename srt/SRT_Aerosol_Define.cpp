/*
 * Each aerosol record operation is passed to the shared layer-record helpers, together with the
 * record's two per-layer arrays, the largest type code and the texts those helpers print. kArrays
 * fixes the order in which create, zero, add, checks and compares visit the arrays. kPrinted does
 * the same for printing. A new per-layer array must be listed in kArrays for any of these
 * operations to handle it, and in kPrinted for inspect to show it.
 */
#include "srt/SRT_Aerosol_Define.hpp"

#include "srt/Message_Handler.hpp"
#include "srt/SRT_Layer_Record_Utility.hpp"

namespace SRT_Aerosol_Define {
namespace {

namespace lr = SRT_Layer_Record_Utility;

constexpr std::string_view kVersion = "SRT_Aerosol_Define 1.0";
constexpr std::int32_t kMaxType = 8;
// Codes 0..kMaxType need kMaxType + 1 names, so raising kMaxType without adding a name to
// aerosol_type_name stops the build.
static_assert(aerosol_type_name.size() == kMaxType + 1);

// The per-layer arrays of a record, in the order the checks and compares take them.
constexpr lr::LayerArrays<SRT_Aerosol, 2> kArrays = {&SRT_Aerosol::Effective_Radius, &SRT_Aerosol::Concentration};

// The per-array messages follow kArrays' order: the radius text first, then the concentration
// text.
constexpr lr::ValidityTexts<2> kValidity = {"SRT_Aerosol_IsValid",
                                            "Aerosol structure not allocated",
                                            "Aerosol structure dimension invalid",
                                            "Invalid Aerosol type",
                                            {"Negative Aerosol effective radius found",
                                             "Negative Aerosol concentration found"}};

constexpr std::array<lr::PrintedArray<SRT_Aerosol>, 2> kPrinted = {
    {{"Aerosol Reff    :", &SRT_Aerosol::Effective_Radius}, {"Aerosol concentration:", &SRT_Aerosol::Concentration}}};

}  // namespace

bool srt_aerosol_associated(const SRT_Aerosol& Aerosol) { return Aerosol.Is_Allocated; }

// Assigning a default record releases both arrays and clears Is_Allocated, so
// srt_aerosol_associated is false afterwards.
void srt_aerosol_destroy(SRT_Aerosol& Aerosol) { Aerosol = SRT_Aerosol{}; }

void srt_aerosol_create(SRT_Aerosol& Aerosol, std::int32_t n_Layers) { lr::create(Aerosol, n_Layers, kArrays); }

void srt_aerosol_zero(SRT_Aerosol& Aerosol) { lr::zero(Aerosol, kArrays); }

SRT_Aerosol srt_aerosol_addlayercopy(const SRT_Aerosol& Aerosol, std::int32_t n_Added)
{
    return lr::add_layer_copy(Aerosol, n_Added, kArrays);
}

SRT_Aerosol srt_aerosol_add(const SRT_Aerosol& x, const SRT_Aerosol& y) { return lr::add(x, y, kArrays); }

// kMaxType is the type limit given to the shared validity check; the texts it reports come from
// kValidity.
bool srt_aerosol_isvalid(const SRT_Aerosol& Aerosol) { return lr::is_valid(Aerosol, kMaxType, kArrays, kValidity); }

bool srt_aerosol_compare(const SRT_Aerosol& x, const SRT_Aerosol& y, std::optional<std::int32_t> n_SigFig)
{
    return lr::compare(x, y, n_SigFig, kArrays);
}

bool srt_aerosol_equal(const SRT_Aerosol& x, const SRT_Aerosol& y) { return lr::equal(x, y, kArrays); }

void srt_aerosol_inspect(const SRT_Aerosol& Aerosol) { lr::inspect(Aerosol, "Aerosol", aerosol_type_name, kPrinted); }

void srt_aerosol_defineversion(std::string& Id) { Id = kVersion; }

void setlayers_scalar(std::int32_t n_Layers, SRT_Aerosol& Aerosol) { lr::set_layers(n_Layers, Aerosol, kArrays); }

// setlayers_scalar reports nothing, so every call returns SUCCESS, an empty span included.
std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Aerosol> Aerosols)
{
    for (SRT_Aerosol& r : Aerosols) setlayers_scalar(n_Layers, r);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_Aerosol_Define
