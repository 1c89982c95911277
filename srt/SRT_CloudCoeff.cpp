/*
 * Loads the cloud-coefficient file into the shared coefficient store and checks that its grids and
 * counts can serve the cloud optics. Load builds the file name from an optional path, decides
 * whether messages are shown, reads through the binary reader, and then runs
 * cloudcoeff_optics_fault on what was read. Coefficients that read but fail the check are
 * destroyed before FAILURE is returned. Isloaded and destroy both forward to CloudCoeff_Define on
 * the same store member.
 */
#include "srt/SRT_CloudCoeff.hpp"

#include <cmath>
#include <string>

#include "srt/CloudCoeff_Binary_IO.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_CloudCoeff {
namespace {

using Message_Handler::FAILURE;
using Message_Handler::SUCCESS;

// An empty or all-blank input gives an empty string.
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

// Empty when the grid has enough points in strictly ascending order.
std::string grid_fault(std::string_view name, const hesk::Array<double, 1>& a)
{
    // A grid with too few points is reported with its size before any value is looked at.
    if (a.size() < MIN_GRID_POINTS)
        return std::string(name) + " has " + std::to_string(a.size()) + " points, fewer than " +
               std::to_string(MIN_GRID_POINTS);
    // Indices run from 1; a non-finite value is reported first, and equal neighbours fail the
    // strict ascent, e.g. 1.0, 2.0, 2.0 fails at index 3.
    for (std::int64_t i = 1; i <= a.size(); ++i) {
        if (!std::isfinite(a(i))) return std::string(name) + "(" + std::to_string(i) + ") is not a number";
        if (i > 1 && !(a(i) > a(i - 1)))
            return std::string(name) + "(" + std::to_string(i) + ") = " + std::to_string(a(i)) + " does not ascend";
    }
    return {};
}

}  // namespace

// Returns the first fault in a fixed order: the five grids, then the density count, then the
// Legendre term count; an empty string means no fault.
std::string cloudcoeff_optics_fault(const CloudCoeff_Define::CloudCoeff& C)
{
    const struct {
        std::string_view name;
        const hesk::Array<double, 1>* grid;
    } grids[] = {{"Frequency_MW", &C.Frequency_MW},
                 {"Frequency_IR", &C.Frequency_IR},
                 {"Reff_MW", &C.Reff_MW},
                 {"Reff_IR", &C.Reff_IR},
                 {"Temperature", &C.Temperature}};
    for (const auto& g : grids) {
        std::string fault = grid_fault(g.name, *g.grid);
        if (!fault.empty()) return fault;
    }
    if (C.n_Densities < MIN_DENSITIES)
        return "n_Densities = " + std::to_string(C.n_Densities) + " is below " + std::to_string(MIN_DENSITIES);
    if (C.n_Legendre_Terms < MIN_LEGENDRE_TERMS)
        return "n_Legendre_Terms = " + std::to_string(C.n_Legendre_Terms) + " is below " +
               std::to_string(MIN_LEGENDRE_TERMS);
    return {};
}

std::int32_t srt_cloudcoeff_load(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::string_view CloudCoeff_File,
                                 std::optional<std::string_view> File_Path, std::optional<bool> Quiet,
                                 std::optional<std::int32_t> Process_ID, std::optional<std::int32_t> Output_Process_ID)
{
    constexpr std::string_view routine = "SRT_CloudCoeff_Load";
    // The name is kept whole, however long.
    std::string name = trim_left(CloudCoeff_File);
    // The path is trimmed on both sides and joined to the right-trimmed name with no separator
    // added, e.g. " data/ " and "cloud.bin " give "data/cloud.bin".
    if (File_Path) name = trim_left(trim_right(*File_Path)) + trim_right(name);
    bool noisy = !Quiet.value_or(false);
    // Messages show unless Quiet is set; when both process ids are given, only the process whose
    // id matches the output id is noisy.
    if (noisy && Process_ID && Output_Process_ID) noisy = *Process_ID == *Output_Process_ID;
    const std::string proc = Process_ID ? "; Process ID: " + std::to_string(*Process_ID) : std::string();

    // The reader receives the inverse of the noisy flag as its quiet setting.
    const std::int32_t st = CloudCoeff_Binary_IO::cloudcoeff_binary_readfile(name, Coeffs.cloudc, !noisy);
    if (st != SUCCESS) {
        Message_Handler::display_message(routine, "Error reading CloudCoeff file " + trim_right(name) + proc, st);
        return st;
    }
    const std::string fault = cloudcoeff_optics_fault(Coeffs.cloudc);
    if (!fault.empty()) {
        // The store does not keep coefficients that failed the check, so a later run will not use
        // them.
        CloudCoeff_Define::cloudcoeff_destroy(Coeffs.cloudc);
        Message_Handler::display_message(
            routine, "CloudCoeff file " + trim_right(name) + " cannot serve the cloud optics: " + fault, FAILURE);
        Message_Handler::display_message(routine, "Error reading CloudCoeff file " + trim_right(name) + proc, FAILURE);
        return FAILURE;
    }
    return SUCCESS;
}

bool srt_cloudcoeff_isloaded(const SRT_CoeffStore::SRT_Coefficients& Coeffs)
{
    return CloudCoeff_Define::cloudcoeff_associated(Coeffs.cloudc);
}

// Returns the status of the CloudCoeff_Define destroy call.
std::int32_t srt_cloudcoeff_destroy(SRT_CoeffStore::SRT_Coefficients& Coeffs, std::optional<std::int32_t>)
{
    return CloudCoeff_Define::cloudcoeff_destroy(Coeffs.cloudc);
}

}  // namespace SRT_CloudCoeff
