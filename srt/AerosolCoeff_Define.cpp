/*
 * Manages the in-memory aerosol coefficient record: creating its arrays from six counts, resetting
 * it, checking its release, deriving frequencies, and giving a summary line, a full printout and
 * an equality test. aerosolcoeff_create starts from a reset record and sets Is_Allocated only
 * after every array is in place. The routines that read arrays test that flag first. A shared
 * visitor fixes the order of the real arrays so the printout and the comparison walk them alike.
 */
#include "srt/AerosolCoeff_Define.hpp"

#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/HeskFormat.hpp"
#include "srt/Compare_Float_Numbers.hpp"
#include "srt/Message_Handler.hpp"
#include "srt/SRT_Print_Utility.hpp"
#include "srt/Spectral_Units_Conversion.hpp"

namespace AerosolCoeff_Define {
namespace {

using hesk::fmt::I;

// The real arrays of the record in printout order, with their printed names.
template <typename Rec, typename F>
void for_each_real_array(Rec& A, F&& f)
{
    // aerosolcoeff_equal pairs the arrays of two records by their place in this order, so both
    // records must pass through it the same way.
    f("Wavelength", A.Wavelength);
    f("Frequency", A.Frequency);
    f("Reff", A.Reff);
    f("RH", A.RH);
    f("ke", A.ke);
    f("w", A.w);
    f("g", A.g);
    f("pcoeff", A.pcoeff);
}

}  // namespace

bool aerosolcoeff_associated(const AerosolCoeff& A) { return A.Is_Allocated; }

std::int32_t aerosolcoeff_destroy(AerosolCoeff& A)
{
    // Assigning a default record drops every array and zeroes the counts and flag.
    A = AerosolCoeff{};
    return Message_Handler::SUCCESS;
}

void aerosolcoeff_create(AerosolCoeff& A, std::int32_t n_Wavelengths, std::int32_t n_Radii, std::int32_t n_Types,
                         std::int32_t n_RH, std::int32_t n_Legendre_Terms, std::int32_t n_Phase_Elements)
{
    // Bad counts or a failed allocation leave the default record, never a partly allocated one.
    aerosolcoeff_destroy(A);
    // n_Legendre_Terms may be zero; every other count must be at least 1.
    if (n_Wavelengths < 1 || n_Radii < 1 || n_Types < 1 || n_RH < 1 || n_Legendre_Terms < 0 || n_Phase_Elements < 1)
        return;
    try {
        A.Type.allocate(n_Types);
        A.Type_Name.allocate(n_Types);
        A.Wavelength.allocate(n_Wavelengths);
        A.Frequency.allocate(n_Wavelengths);
        A.Reff.allocate(n_Radii, n_Types);
        A.RH.allocate(n_RH);
        for (auto* a : {&A.ke, &A.w, &A.g}) a->allocate(n_Wavelengths, n_Radii, n_Types);
        // The Legendre axis starts at 0, so it holds n_Legendre_Terms + 1 entries; 6 terms give 7.
        A.pcoeff.allocate_bounds({1, 1, 1, 0, 1},
                                 {n_Wavelengths, n_Radii, n_Types, n_Legendre_Terms, n_Phase_Elements});
    } catch (const std::bad_alloc&) {
        aerosolcoeff_destroy(A);
        return;
    } catch (const std::length_error&) {
        aerosolcoeff_destroy(A);
        return;
    }
    A.n_Wavelengths = n_Wavelengths;
    A.n_Radii = n_Radii;
    A.n_Types = n_Types;
    A.n_RH = n_RH;
    A.Max_Legendre_Terms = A.n_Legendre_Terms = n_Legendre_Terms;
    A.Max_Phase_Elements = A.n_Phase_Elements = n_Phase_Elements;
    A.Is_Allocated = true;
}

bool aerosolcoeff_validrelease(const AerosolCoeff& A)
{
    if (A.Release == AEROSOLCOEFF_RELEASE) return true;
    const std::string tail =
        "AerosolCoeff release is " + I(A.Release, 0) + ". Valid release is " + I(AEROSOLCOEFF_RELEASE, 0) + ".";
    // An older file release asks for a data update, a newer one for a software update; either way
    // only an information message is shown and false is returned.
    Message_Handler::display_message("AerosolCoeff_ValidRelease",
                                     (A.Release < AEROSOLCOEFF_RELEASE ? "A AerosolCoeff data update is needed. "
                                                                       : "A AerosolCoeff software update is needed. ") +
                                         tail,
                                     Message_Handler::INFORMATION);
    return false;
}

void aerosolcoeff_frequency(AerosolCoeff& A)
{
    if (!aerosolcoeff_associated(A)) return;
    for (std::int32_t i = 1; i <= A.n_Wavelengths; ++i) {
        const double wl = A.Wavelength(i);
        // A wavelength below double epsilon gets frequency 0 instead of being converted.
        A.Frequency(i) =
            wl < std::numeric_limits<double>::epsilon() ? 0.0 : Spectral_Units_Conversion::micron_to_inverse_cm(wl);
    }
}

void aerosolcoeff_info(const AerosolCoeff& A, std::string& Info)
{
    Info = "\r\n AerosolCoeff RELEASE.VERSION: " + I(A.Release, 2) + "." + I(A.Version, 2, 2) +
           "  N_WAVELENGTHS=" + I(A.n_Wavelengths, 4) + "  N_RADII=" + I(A.n_Radii, 3) +
           "  N_TYPES=" + I(A.n_Types, 2) + "  N_RH=" + I(A.n_RH, 3) +
           "  N_LEGENDRE_TERMS=" + I(A.n_Legendre_Terms, 2) + "  N_PHASE_ELEMENTS=" + I(A.n_Phase_Elements, 2);
}

void aerosolcoeff_inspect(const AerosolCoeff& A)
{
    using SRT_Print_Utility::print_line;
    print_line(" AerosolCoeff OBJECT");
    print_line("   Data source      : " + A.Data_Source);
    const struct {
        std::string_view label;
        std::int32_t value;
    } counts[] = {{"n_Wavelengths    :", A.n_Wavelengths},    {"n_Radii          :", A.n_Radii},
                  {"n_Types          :", A.n_Types},          {"n_RH             :", A.n_RH},
                  {"n_Legendre_Terms :", A.n_Legendre_Terms}, {"n_Phase_Elements :", A.n_Phase_Elements}};
    for (const auto& c : counts) print_line("   " + std::string(c.label) + " " + I(c.value, 0));
    // Counts print even for an unallocated record; names and arrays only when allocated.
    if (!aerosolcoeff_associated(A)) return;
    print_line("   AerosolCoeff Type_Name:");
    for (std::int32_t i = 1; i <= A.n_Types; ++i) {
        // A type code outside 1..n_Types is printed as invalid instead of showing its name.
        const bool valid = A.Type(i) >= 1 && A.Type(i) <= A.n_Types;
        print_line("     " + I(i, 2) + (valid ? ") " + A.Type_Name(i) : std::string(") Invalid type")));
    }
    for_each_real_array(A, [](std::string_view name, const auto& a) {
        print_line("   AerosolCoeff " + SRT_Print_Utility::padded(name, 10) + ":");
        SRT_Print_Utility::print_reals(a.data(), a.size());
    });
}

bool aerosolcoeff_equal(const AerosolCoeff& x, const AerosolCoeff& y)
{
    // An unallocated record never compares equal, not even to itself.
    if (!aerosolcoeff_associated(x) || !aerosolcoeff_associated(y)) return false;
    if (x.n_Wavelengths != y.n_Wavelengths || x.n_Radii != y.n_Radii || x.n_Types != y.n_Types || x.n_RH != y.n_RH ||
        x.Max_Legendre_Terms != y.Max_Legendre_Terms || x.n_Legendre_Terms != y.n_Legendre_Terms ||
        x.Max_Phase_Elements != y.Max_Phase_Elements || x.n_Phase_Elements != y.n_Phase_Elements)
        return false;
    // Data_Source, Release and Version take no part in the comparison.
    for (std::int32_t i = 1; i <= x.n_Types; ++i)
        if (x.Type(i) != y.Type(i) || x.Type_Name(i) != y.Type_Name(i)) return false;
    std::vector<const double*> ys;
    // The pointers of y are gathered first, then the arrays of x are walked in the same order;
    // equal counts make each pair the same length.
    for_each_real_array(y, [&](std::string_view, const auto& a) { ys.push_back(a.data()); });
    bool same = true;
    std::size_t k = 0;
    for_each_real_array(x, [&](std::string_view, const auto& a) {
        const double* b = ys[k++];
        // Once a mismatch sets same to false, the remaining elements and arrays are skipped.
        for (std::int64_t i = 0; same && i < a.size(); ++i)
            same = Compare_Float_Numbers::equalto_real_double(a.data()[i], b[i]);
    });
    return same;
}

void aerosolcoeff_defineversion(std::string& Id) { Id = MODULE_VERSION_ID; }

}  // namespace AerosolCoeff_Define
