// The steps shared by the per-layer records of the model (one cloud, one aerosol
// species): create, zero, add layers on top, add two records, check, compare and print.
// A record taking part has Is_Allocated, Max_Layers, n_Layers, n_Added_Layers and Type,
// and names its per-layer arrays (1..Max_Layers) as a list of member pointers, in the
// order the checks and printouts take them; the steps differ only in that list and in
// the record's texts. Internal to srt/: each record's module keeps its own public names.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskArray.hpp"
#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace SRT_Layer_Record_Utility {

using Layers = hesk::Array<double, 1>;

// The per-layer arrays of record type R.
template <typename R, std::size_t N>
using LayerArrays = std::array<Layers R::*, N>;

// The texts of a record's validity check: the routine reported, and one message for each
// fault, with one negative-value message per array.
template <std::size_t N>
struct ValidityTexts {
    std::string_view routine;
    std::string_view not_allocated;
    std::string_view bad_dimension;
    std::string_view bad_type;
    std::array<std::string_view, N> negative;
};

// One array the printout shows, under its label.
template <typename R>
struct PrintedArray {
    std::string_view label;
    Layers R::*array;
};

// Both records hold arrays of the same allocated extent.
template <typename R, std::size_t N>
bool same_extent(const R& x, const R& y, const LayerArrays<R, N>& arrays)
{
    for (Layers R::*a : arrays)
        if ((x.*a).size() != (y.*a).size()) return false;
    return true;
}

// Every per-layer array holds at least layers 1..n.
template <typename R, std::size_t N>
bool holds_layers(const R& r, std::int32_t n, const LayerArrays<R, N>& arrays)
{
    for (Layers R::*a : arrays)
        if (!(r.*a).allocated() || (r.*a).size() < n) return false;
    return true;
}

// A record with n_Layers layers, all values 0 and Type 0; a count below 1 or a failed
// allocation leaves the default record.
template <typename R, std::size_t N>
void create(R& r, std::int32_t n_Layers, const LayerArrays<R, N>& arrays)
{
    r = R{};
    if (n_Layers < 1) return;
    for (Layers R::*a : arrays) {
        if (!hesk::try_allocate(r.*a, n_Layers)) {
            r = R{};
            return;
        }
    }
    r.Max_Layers = n_Layers;
    r.n_Layers = n_Layers;
    r.Is_Allocated = true;
}

// Per-layer values to 0 over the whole allocated extent; counts and Type stay.
template <typename R, std::size_t N>
void zero(R& r, const LayerArrays<R, N>& arrays)
{
    if (!r.Is_Allocated) return;
    for (Layers R::*a : arrays) (r.*a).fill(0.0);
}

// A copy with max(n_Added, 0) zero layers on top: the in-use layers move down by that count.
template <typename R, std::size_t N>
R add_layer_copy(const R& src, std::int32_t n_Added, const LayerArrays<R, N>& arrays)
{
    const std::int32_t na = std::max(n_Added, 0);
    const std::int32_t n = src.n_Layers;
    R r;
    create(r, n + na, arrays);
    if (!r.Is_Allocated) return r;
    if (n > 0 && !holds_layers(src, n, arrays)) {
        r = R{};
        return r;
    }
    r.n_Added_Layers = src.n_Added_Layers + na;
    r.Type = src.Type;
    for (Layers R::*a : arrays)
        for (std::int32_t k = 1; k <= n; ++k) (r.*a)(na + k) = (src.*a)(k);
    return r;
}

// x + y layer by layer; the default record unless both are associated with the same
// Type, n_Layers and n_Added_Layers.
template <typename R, std::size_t N>
R add(const R& x, const R& y, const LayerArrays<R, N>& arrays)
{
    R r;
    if (!x.Is_Allocated || !y.Is_Allocated) return r;
    if (x.Type != y.Type || x.n_Layers != y.n_Layers || x.n_Added_Layers != y.n_Added_Layers) return r;
    const std::int32_t n = x.n_Layers;
    if (n > 0 && (!holds_layers(x, n, arrays) || !holds_layers(y, n, arrays))) return r;
    // The copy allocates: a failed allocation gives the default record, not an exception.
    try {
        r = x;
    } catch (const std::bad_alloc&) {
        return R{};
    }
    for (Layers R::*a : arrays)
        for (std::int32_t k = 1; k <= n; ++k) (r.*a)(k) += (y.*a)(k);
    return r;
}

// Allocated, at least one layer, Type in 1..max_type and no array value negative. An
// unallocated or empty record is reported and refused at once; otherwise every bad type
// or array is reported.
template <typename R, std::size_t N>
bool is_valid(const R& r, std::int32_t max_type, const LayerArrays<R, N>& arrays, const ValidityTexts<N>& texts)
{
    using Message_Handler::display_message;
    using Message_Handler::INFORMATION;
    if (!r.Is_Allocated) {
        display_message(texts.routine, texts.not_allocated, INFORMATION);
        return false;
    }
    if (r.n_Layers < 1) {
        display_message(texts.routine, texts.bad_dimension, INFORMATION);
        return false;
    }
    bool valid = true;
    if (r.Type < 1 || r.Type > max_type) {
        display_message(texts.routine, texts.bad_type, INFORMATION);
        valid = false;
    }
    // A NaN is as invalid as a negative value: it would come back later as a NaN result.
    for (std::size_t i = 0; i < N; ++i) {
        const Layers& a = r.*arrays[i];
        if (std::any_of(a.begin(), a.end(), [](double v) { return !(v >= 0.0); })) {
            display_message(texts.routine, texts.negative[i], INFORMATION);
            valid = false;
        }
    }
    return valid;
}

// Values within |n_SigFig| significant figures (default 6) over the whole allocated extent.
template <typename R, std::size_t N>
bool compare(const R& x, const R& y, std::optional<std::int32_t> n_SigFig, const LayerArrays<R, N>& arrays)
{
    if (!x.Is_Allocated || !y.Is_Allocated) return false;
    if (x.n_Layers != y.n_Layers || x.Type != y.Type) return false;
    if (!same_extent(x, y, arrays)) return false;
    const std::int32_t n = n_SigFig ? std::abs(*n_SigFig) : 6;
    for (Layers R::*a : arrays) {
        const double* px = (x.*a).data();
        const double* py = (y.*a).data();
        for (std::int64_t k = 0; k < (x.*a).size(); ++k)
            if (!Compare_Float_Numbers::cwt_real_double(px[k], py[k], n)) return false;
    }
    return true;
}

// Values equal within one spacing over layers 1..n_Layers.
template <typename R, std::size_t N>
bool equal(const R& x, const R& y, const LayerArrays<R, N>& arrays)
{
    if (!x.Is_Allocated || !y.Is_Allocated) return false;
    if (x.n_Layers != y.n_Layers || x.Type != y.Type) return false;
    if (!same_extent(x, y, arrays)) return false;
    const std::int32_t n = x.n_Layers;
    if (n > 0 && !holds_layers(x, n, arrays)) return false;
    for (Layers R::*a : arrays)
        for (std::int32_t k = 1; k <= n; ++k)
            if (!Compare_Float_Numbers::equalto_real_double((x.*a)(k), (y.*a)(k))) return false;
    return true;
}

// The layer count and type name under the record's noun ("Cloud n_Layers: 3"), then, if
// allocated, the printed arrays under their labels. type_names[0] names an invalid type.
template <typename R, std::size_t T, std::size_t P>
void inspect(const R& r, std::string_view noun, const std::array<std::string_view, T>& type_names,
             const std::array<PrintedArray<R>, P>& printed)
{
    using SRT_Print_Utility::print_line;
    constexpr auto max_type = static_cast<std::int32_t>(T) - 1;
    const std::string five(5, ' ');
    const std::string name(noun);
    print_line(five + name + " n_Layers: " + hesk::fmt::I(r.n_Layers, 0));
    const std::int32_t t = (r.Type >= 1 && r.Type <= max_type) ? r.Type : 0;
    print_line(five + name + " type    : " + std::string(type_names[static_cast<std::size_t>(t)]));
    if (!r.Is_Allocated) return;
    for (const PrintedArray<R>& p : printed) {
        print_line(five + std::string(p.label));
        SRT_Print_Utility::print_reals((r.*p.array).data(), (r.*p.array).size());
    }
}

// Layer-count reset: a smaller count keeps the record and zeroes it, any other count
// re-creates it (Type and n_Added_Layers back to 0).
template <typename R, std::size_t N>
void set_layers(std::int32_t n_Layers, R& r, const LayerArrays<R, N>& arrays)
{
    if (n_Layers < r.Max_Layers) {
        r.n_Layers = n_Layers;
        zero(r, arrays);
    } else {
        create(r, n_Layers, arrays);
    }
}

}  // namespace SRT_Layer_Record_Utility
