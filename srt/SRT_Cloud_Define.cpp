/*
 * Carries out the cloud record's operations, mostly by forwarding each one to the shared
 * layer-record utility along with this file's tables. Those tables are the three per-layer arrays
 * in the order they are checked and compared, the texts reported when a record is not valid, and
 * the two arrays the printout shows. Creating, zeroing, adding layers, adding records, comparing
 * and printing all happen in the utility. This file only chooses which arrays take part and which
 * names and messages are used.
 */
#include "srt/SRT_Cloud_Define.hpp"

#include "srt/Message_Handler.hpp"
#include "srt/SRT_Layer_Record_Utility.hpp"

namespace SRT_Cloud_Define {
namespace {

namespace lr = SRT_Layer_Record_Utility;

constexpr std::string_view kVersion = "SRT_Cloud_Define 1.0";
constexpr std::int32_t kMaxType = 6;
// Type codes run from 0 to kMaxType and index cloud_type_name when a record is printed, so adding
// a type means extending both the constant and the name table, or this fails to compile.
static_assert(cloud_type_name.size() == kMaxType + 1);

// The per-layer arrays of a record, in the order the checks and compares take them.
constexpr lr::LayerArrays<SRT_Cloud, 3> kArrays = {&SRT_Cloud::Effective_Radius, &SRT_Cloud::Effective_Variance,
                                                   &SRT_Cloud::Water_Content};

constexpr lr::ValidityTexts<3> kValidity = {
    "SRT_Cloud_IsValid",
    "Cloud structure not allocated",
    "Cloud structure dimension invalid",
    "Invalid cloud type",
    {"Negative cloud effective radius found", "Negative cloud effective variance found",
     "Negative cloud water content found"}};

// The printout leaves the effective variance out.
constexpr std::array<lr::PrintedArray<SRT_Cloud>, 2> kPrinted = {
    {{"Cloud Reff    :", &SRT_Cloud::Effective_Radius}, {"Cloud water content:", &SRT_Cloud::Water_Content}}};

}  // namespace

bool srt_cloud_associated(const SRT_Cloud& Cloud) { return Cloud.Is_Allocated; }

// Resets the record by assigning a default one, which leaves Is_Allocated false and every count
// and the Type at 0.
void srt_cloud_destroy(SRT_Cloud& Cloud) { Cloud = SRT_Cloud{}; }

void srt_cloud_create(SRT_Cloud& Cloud, std::int32_t n_Layers) { lr::create(Cloud, n_Layers, kArrays); }

void srt_cloud_zero(SRT_Cloud& Cloud) { lr::zero(Cloud, kArrays); }

SRT_Cloud srt_cloud_addlayercopy(const SRT_Cloud& Cloud, std::int32_t n_Added)
{
    return lr::add_layer_copy(Cloud, n_Added, kArrays);
}

SRT_Cloud srt_cloud_add(const SRT_Cloud& x, const SRT_Cloud& y) { return lr::add(x, y, kArrays); }

// kMaxType is the highest Type code that validation accepts, and kValidity supplies the routine
// name and the message for each kind of fault.
bool srt_cloud_isvalid(const SRT_Cloud& Cloud) { return lr::is_valid(Cloud, kMaxType, kArrays, kValidity); }

bool srt_cloud_compare(const SRT_Cloud& x, const SRT_Cloud& y, std::optional<std::int32_t> n_SigFig)
{
    return lr::compare(x, y, n_SigFig, kArrays);
}

bool srt_cloud_equal(const SRT_Cloud& x, const SRT_Cloud& y) { return lr::equal(x, y, kArrays); }

void srt_cloud_inspect(const SRT_Cloud& Cloud) { lr::inspect(Cloud, "Cloud", cloud_type_name, kPrinted); }

void srt_cloud_defineversion(std::string& Id) { Id = kVersion; }

void setlayers_scalar(std::int32_t n_Layers, SRT_Cloud& Cloud) { lr::set_layers(n_Layers, Cloud, kArrays); }

std::int32_t setlayers_rank1(std::int32_t n_Layers, std::span<SRT_Cloud> Clouds)
{
    // Each record is reset in turn. SUCCESS is returned in every case, because setlayers_scalar
    // gives back no status to pass on.
    for (SRT_Cloud& r : Clouds) setlayers_scalar(n_Layers, r);
    return Message_Handler::SUCCESS;
}

}  // namespace SRT_Cloud_Define
