/*
 * Creates, resets, checks, summarizes, prints and compares the cloud coefficient record declared
 * in the header. cloudcoeff_create always starts from cloudcoeff_destroy and checks the counts,
 * then allocate_all sizes the arrays. The counts and Is_Allocated are set only after every
 * allocation has succeeded, so a failed call leaves the default record. for_each_array lists the
 * eighteen arrays in one fixed order. cloudcoeff_inspect and cloudcoeff_equal both walk that
 * order, and cloudcoeff_equal pairs the arrays of two records by it. A new array must therefore be
 * added to for_each_array as well as to allocate_all.
 */
#include "srt/CloudCoeff_Define.hpp"

#include <new>
#include <stdexcept>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"

namespace CloudCoeff_Define {
namespace {

using hesk::fmt::I;

// Every array of the record in file and printout order, with its printed name.
template <typename Rec, typename F>
void for_each_array(Rec& C, F&& f)
{
    f("Frequency_MW", C.Frequency_MW);
    f("Frequency_IR", C.Frequency_IR);
    f("Reff_MW", C.Reff_MW);
    f("Reff_IR", C.Reff_IR);
    f("Temperature", C.Temperature);
    f("Density", C.Density);
    f("ke_L_MW", C.ke_L_MW);
    f("w_L_MW", C.w_L_MW);
    f("g_L_MW", C.g_L_MW);
    f("pcoeff_L_MW", C.pcoeff_L_MW);
    f("ke_S_MW", C.ke_S_MW);
    f("w_S_MW", C.w_S_MW);
    f("g_S_MW", C.g_S_MW);
    f("pcoeff_S_MW", C.pcoeff_S_MW);
    f("ke_IR", C.ke_IR);
    f("w_IR", C.w_IR);
    f("g_IR", C.g_IR);
    f("pcoeff_IR", C.pcoeff_IR);
}

// Sizes every array from the eight counts and returns false if a std::bad_alloc or
// std::length_error is thrown. Arrays sized before the throw keep their storage, which is why
// cloudcoeff_create destroys the record after a false result. Any other exception propagates to
// the caller.
bool allocate_all(CloudCoeff& C, std::int32_t nmf, std::int32_t nmr, std::int32_t nif, std::int32_t nir,
                  std::int32_t nt, std::int32_t nd, std::int32_t nl, std::int32_t np)
{
    try {
        C.Frequency_MW.allocate(nmf);
        C.Frequency_IR.allocate(nif);
        C.Reff_MW.allocate(nmr);
        C.Reff_IR.allocate(nir);
        C.Temperature.allocate(nt);
        C.Density.allocate(nd);
        // The liquid microwave ke, w and g tables take temperature as their third extent; the
        // solid tables below take density instead.
        for (auto* a : {&C.ke_L_MW, &C.w_L_MW, &C.g_L_MW}) a->allocate(nmf, nmr, nt);
        // The Legendre dimension runs from 0 to nl, so nl = 0 still gives one term; this is why
        // cloudcoeff_create accepts zero Legendre terms.
        C.pcoeff_L_MW.allocate_bounds({1, 1, 1, 0, 1}, {nmf, nmr, nt, nl, np});
        for (auto* a : {&C.ke_S_MW, &C.w_S_MW, &C.g_S_MW}) a->allocate(nmf, nmr, nd);
        C.pcoeff_S_MW.allocate_bounds({1, 1, 1, 0, 1}, {nmf, nmr, nd, nl, np});
        // The infrared density index starts at 0, so nd = 2 gives three planes, 0..2, with 0 for
        // liquid as the header describes.
        for (auto* a : {&C.ke_IR, &C.w_IR, &C.g_IR}) a->allocate_bounds({1, 1, 0}, {nif, nir, nd});
        C.pcoeff_IR.allocate_bounds({1, 1, 0, 0}, {nif, nir, nd, nl});
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

}  // namespace

// Reports only the flag; the arrays themselves are not examined.
bool cloudcoeff_associated(const CloudCoeff& C) { return C.Is_Allocated; }

std::int32_t cloudcoeff_destroy(CloudCoeff& C)
{
    // Assigning a default-constructed record restores release, version, zero counts and empty
    // arrays in one step.
    C = CloudCoeff{};
    return Message_Handler::SUCCESS;
}

void cloudcoeff_create(CloudCoeff& C, std::int32_t n_MW_Frequencies, std::int32_t n_MW_Radii,
                       std::int32_t n_IR_Frequencies, std::int32_t n_IR_Radii, std::int32_t n_Temperatures,
                       std::int32_t n_Densities, std::int32_t n_Legendre_Terms, std::int32_t n_Phase_Elements)
{
    // Resetting first means an earlier table never survives an invalid or failed call.
    cloudcoeff_destroy(C);
    // Zero Legendre terms is allowed because that dimension starts at 0; every other count needs
    // at least one.
    if (n_MW_Frequencies < 1 || n_MW_Radii < 1 || n_IR_Frequencies < 1 || n_IR_Radii < 1 || n_Temperatures < 1 ||
        n_Densities < 1 || n_Legendre_Terms < 0 || n_Phase_Elements < 1)
        return;
    if (!allocate_all(C, n_MW_Frequencies, n_MW_Radii, n_IR_Frequencies, n_IR_Radii, n_Temperatures, n_Densities,
                      n_Legendre_Terms, n_Phase_Elements)) {
        // Releases whatever arrays allocate_all sized before it failed.
        cloudcoeff_destroy(C);
        return;
    }
    C.n_MW_Frequencies = n_MW_Frequencies;
    C.n_MW_Radii = n_MW_Radii;
    C.n_IR_Frequencies = n_IR_Frequencies;
    C.n_IR_Radii = n_IR_Radii;
    C.n_Temperatures = n_Temperatures;
    C.n_Densities = n_Densities;
    // The maximum and current Legendre and phase counts start out equal.
    C.Max_Legendre_Terms = C.n_Legendre_Terms = n_Legendre_Terms;
    C.Max_Phase_Elements = C.n_Phase_Elements = n_Phase_Elements;
    // Set last, so the flag is true only when every array has been sized.
    C.Is_Allocated = true;
}

bool cloudcoeff_validrelease(const CloudCoeff& C)
{
    // Only the release is compared; a different version still passes.
    if (C.Release == CLOUDCOEFF_RELEASE) return true;
    const std::string tail =
        "CloudCoeff release is " + I(C.Release, 0) + ". Valid release is " + I(CLOUDCOEFF_RELEASE, 0) + ".";
    // A record release below the code's release means the data file is older than the software,
    // and the other way round.
    Message_Handler::display_message("CloudCoeff_ValidRelease",
                                     (C.Release < CLOUDCOEFF_RELEASE ? "A CloudCoeff data update is needed. "
                                                                     : "A CloudCoeff software update is needed. ") +
                                         tail,
                                     Message_Handler::INFORMATION);
    return false;
}

void cloudcoeff_info(const CloudCoeff& C, std::string& Info)
{
    // The fields are read whether or not the record is allocated, so a default record shows
    // release 3, version 1 and zero counts.
    Info = "\r\n CloudCoeff RELEASE.VERSION: " + I(C.Release, 2) + "." + I(C.Version, 2, 2) +
           "  N_FREQUENCIES(MW)=" + I(C.n_MW_Frequencies, 4) + "  N_FREQUENCIES(IR)=" + I(C.n_IR_Frequencies, 4) +
           "  N_RADII(MW)=" + I(C.n_MW_Radii, 2) + "  N_RADII(IR)=" + I(C.n_IR_Radii, 2) +
           "  N_TEMPERATURES=" + I(C.n_Temperatures, 2) + "  N_DENSITIES=" + I(C.n_Densities, 2) +
           "  N_LEGENDRE_TERMS=" + I(C.n_Legendre_Terms, 2) + "  N_PHASE_ELEMENTS=" + I(C.n_Phase_Elements, 2);
}

void cloudcoeff_inspect(const CloudCoeff& C)
{
    using SRT_Print_Utility::print_line;
    print_line(" CloudCoeff OBJECT");
    const struct {
        std::string_view label;
        std::int32_t value;
    } counts[] = {{"n_MW_Frequencies :", C.n_MW_Frequencies}, {"n_MW_Radii       :", C.n_MW_Radii},
                  {"n_IR_Frequencies :", C.n_IR_Frequencies}, {"n_IR_Radii       :", C.n_IR_Radii},
                  {"n_Temperatures   :", C.n_Temperatures},   {"n_Densities      :", C.n_Densities},
                  {"n_Legendre_Terms :", C.n_Legendre_Terms}, {"n_Phase_Elements :", C.n_Phase_Elements}};
    // The counts are printed even for an unallocated record; the arrays follow only when it is
    // allocated.
    for (const auto& c : counts) print_line("   " + std::string(c.label) + " " + I(c.value, 0));
    if (!cloudcoeff_associated(C)) return;
    for_each_array(C, [](std::string_view name, const auto& a) {
        print_line("   CloudCoeff " + SRT_Print_Utility::padded(name, 12) + ":");
        // Each array is printed as its flat storage, in memory order.
        SRT_Print_Utility::print_reals(a.data(), a.size());
    });
}

bool cloudcoeff_equal(const CloudCoeff& x, const CloudCoeff& y)
{
    // Unallocated records never compare equal, not even a record with itself.
    if (!cloudcoeff_associated(x) || !cloudcoeff_associated(y)) return false;
    if (x.n_MW_Frequencies != y.n_MW_Frequencies || x.n_IR_Frequencies != y.n_IR_Frequencies ||
        x.n_MW_Radii != y.n_MW_Radii || x.n_IR_Radii != y.n_IR_Radii || x.n_Temperatures != y.n_Temperatures ||
        x.n_Densities != y.n_Densities || x.n_Legendre_Terms != y.n_Legendre_Terms ||
        x.n_Phase_Elements != y.n_Phase_Elements)
        return false;
    // The arrays of y in the same order, to walk beside those of x.
    std::vector<const double*> ys;
    // Collects y's storage in for_each_array order. Equal counts on allocated records mean equal
    // extents, so b[i] stays inside each array of y.
    for_each_array(y, [&](std::string_view, const auto& a) { ys.push_back(a.data()); });
    bool same = true;
    std::size_t k = 0;
    for_each_array(x, [&](std::string_view, const auto& a) {
        const double* b = ys[k++];
        // Once a mismatch is found, the rest of the arrays are still visited, but their inner
        // loops stop at once.
        for (std::int64_t i = 0; same && i < a.size(); ++i)
            same = Compare_Float_Numbers::equalto_real_double(a.data()[i], b[i]);
    });
    return same;
}

void cloudcoeff_defineversion(std::string& Id) { Id = MODULE_VERSION_ID; }

}  // namespace CloudCoeff_Define
