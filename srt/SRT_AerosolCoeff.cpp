/*
 * Reads the aerosol table into the caller's coefficient record through the binary reader, then
 * checks that its grids and counts are ones the aerosol optics can search. A table that fails the
 * check is destroyed again before FAILURE is returned. The grid check covers the frequencies and
 * then each type's radius column, stopping at the first fault, whose message names the offending
 * value.
 */
#include "srt/SRT_AerosolCoeff.hpp"

#include <cmath>
#include <string>

#include "srt/AerosolCoeff_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_AerosolCoeff {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// Strips leading blanks only, not tabs; an empty or all-blank input gives an empty string.
std::string trim_left(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string trim_right(std::string_view s)
{
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// Empty when the n consecutive values from First on are enough points in strictly
// ascending order.
std::string grid_fault(const std::string& name, const double* first, std::int64_t n)
{
    if (n < MIN_GRID_POINTS)
        return name + " has " + std::to_string(n) + " points, fewer than " + std::to_string(MIN_GRID_POINTS);
    for (std::int64_t i = 0; i < n; ++i) {
        if (!std::isfinite(first[i])) return name + " value #" + std::to_string(i + 1) + " is not a number";
        // The negated comparison also rejects equal neighbours: for 1, 2, 2, 3 the message names
        // value #3.
        if (i > 0 && !(first[i] > first[i - 1]))
            return name + " value #" + std::to_string(i + 1) + " = " + std::to_string(first[i]) + " does not ascend";
    }
    return {};
}

}  // namespace

std::string aerosolcoeff_optics_fault(const AerosolCoeff_Define::AerosolCoeff& A)
{
    std::string fault = grid_fault("Frequency (from Wavelength)", A.Frequency.data(), A.n_Wavelengths);
    // Each type's radius column is read as n_Radii consecutive values from Reff(1, t). The loop
    // stops at the first faulty column, so the n_Types and n_Legendre_Terms limits are reported
    // only once every grid passes.
    for (std::int32_t t = 1; fault.empty() && t <= A.n_Types; ++t)
        fault = grid_fault("Reff of type column " + std::to_string(t), &A.Reff(1, t), A.n_Radii);
    if (!fault.empty()) return fault;
    if (A.n_Types < MIN_TYPES)
        return "n_Types = " + std::to_string(A.n_Types) + " is below " + std::to_string(MIN_TYPES);
    if (A.n_Legendre_Terms < MIN_LEGENDRE_TERMS)
        return "n_Legendre_Terms = " + std::to_string(A.n_Legendre_Terms) + " is below " +
               std::to_string(MIN_LEGENDRE_TERMS);
    return {};
}

std::int32_t srt_aerosolcoeff_load(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::string_view AerosolCoeff_File,
                                   std::optional<std::string_view> File_Path, std::optional<bool> Quiet,
                                   std::optional<std::int32_t> Process_ID,
                                   std::optional<std::int32_t> Output_Process_ID)
{
    constexpr std::string_view routine = "SRT_AerosolCoeff_Load";
    // The name is kept whole, however long.
    std::string name = trim_left(AerosolCoeff_File);
    // The path is joined to the name with no separator added. Without a path, only leading blanks
    // are stripped from the name handed to the reader.
    if (File_Path) name = trim_left(trim_right(*File_Path)) + trim_right(name);
    bool noisy = !Quiet.value_or(false);
    // Quiet true silences every process. When both process IDs are given, messages show only where
    // Process_ID equals Output_Process_ID.
    if (noisy && Process_ID && Output_Process_ID) noisy = *Process_ID == *Output_Process_ID;
    const std::string proc = Process_ID ? "; Process ID: " + std::to_string(*Process_ID) : std::string();

    const std::int32_t st = AerosolCoeff_Binary_IO::aerosolcoeff_binary_readfile(name, Coeffs.aeroc, !noisy);
    if (st != SUCCESS) {
        Message_Handler::display_message(routine, "Error reading AerosolCoeff file " + trim_right(name) + proc, st);
        return st;
    }
    const std::string fault = aerosolcoeff_optics_fault(Coeffs.aeroc);
    if (!fault.empty()) {
        // Destroys the rejected table before reporting, so a table that fails the check is not
        // left in aeroc.
        AerosolCoeff_Define::aerosolcoeff_destroy(Coeffs.aeroc);
        Message_Handler::display_message(
            routine, "AerosolCoeff file " + trim_right(name) + " cannot serve the aerosol optics: " + fault, FAILURE);
        Message_Handler::display_message(routine, "Error reading AerosolCoeff file " + trim_right(name) + proc,
                                         FAILURE);
        return FAILURE;
    }
    return SUCCESS;
}

bool srt_aerosolcoeff_isloaded(const SRT_CoeffStore::SRT_Coefficients& Coeffs)
{
    return AerosolCoeff_Define::aerosolcoeff_associated(Coeffs.aeroc);
}

// Process_ID is accepted but not used.
std::int32_t srt_aerosolcoeff_destroy(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t>)
{
    return AerosolCoeff_Define::aerosolcoeff_destroy(Coeffs.aeroc);
}

}  // namespace SRT_AerosolCoeff
