// The steps shared by the coefficient records' modules (antenna correction, emissivity,
// transmittance sets): version ids, release and algorithm checks, the release/version
// text of summary lines and the reporting of a field-by-field comparison. Internal to
// srt/: each record's module keeps its own public names and texts; Kind is the record's
// name as its messages spell it ("ODAS", "AntCorr").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/HeskFormat.hpp"
#include "srt/Message_Handler.hpp"

namespace SRT_Coeff_Record_Utility {

// Hand the module's version id to a caller that asked for it.
inline void set_id(std::string* RCS_Id, std::string_view Module_Version_Id)
{
    if (RCS_Id) *RCS_Id = Module_Version_Id;
}

// A failure line of Routine.
inline void report(std::string_view Routine, const std::string& Text, std::optional<std::string_view> Message_Log)
{
    Message_Handler::display_message(Routine, Text, Message_Handler::FAILURE, Message_Log);
}

// "r.vv" of summary lines: the release in two columns, the version in two digits.
inline std::string release_version(std::int32_t Release, std::int32_t Version)
{
    return hesk::fmt::I(Release, 2) + "." + hesk::fmt::I(Version, 2, 2);
}

// SUCCESS when Release is the valid one; otherwise "An <Kind> data update is needed. "
// (older) or "An <Kind> software update is needed. " (newer), then "<Kind> release is r.
// Valid release is v.", numbers in Width columns (0: as many as they need), reported.
inline std::int32_t check_release(std::string_view Routine, std::string_view Kind, std::int32_t Release,
                                  std::int32_t Valid, int Width, std::optional<std::string_view> Message_Log)
{
    if (Release == Valid) return Message_Handler::SUCCESS;
    const std::string kind(Kind);
    const std::string tail =
        kind + " release is " + hesk::fmt::I(Release, Width) + ". Valid release is " + hesk::fmt::I(Valid, Width) + ".";
    report(
        Routine,
        (Release < Valid ? "An " + kind + " data update is needed. " : "An " + kind + " software update is needed. ") +
            tail,
        Message_Log);
    return Message_Handler::FAILURE;
}

// SUCCESS when Algorithm is the record's own; otherwise "The <Kind> Algorithm ID check
// failed. The data structure is not an <Kind> structure" reported.
inline std::int32_t check_algorithm(std::string_view Routine, std::string_view Kind, std::int32_t Algorithm,
                                    std::int32_t Valid, std::optional<std::string_view> Message_Log)
{
    if (Algorithm == Valid) return Message_Handler::SUCCESS;
    const std::string kind(Kind);
    report(Routine, "The " + kind + " Algorithm ID check failed. The data structure is not an " + kind + " structure",
           Message_Log);
    return Message_Handler::FAILURE;
}

// The allocation counter of a record after an allocation (Change +1, must then be 1) or
// a deallocation (Change -1, must then be 0); "Allocation counter /= 1, Value = n" (or
// /= 0), n in Width columns, reported under Routine otherwise.
inline std::int32_t count_allocation(std::int32_t& n_Allocates, std::int32_t Change, std::string_view Routine,
                                     int Width, std::optional<std::string_view> Message_Log)
{
    n_Allocates += Change;
    const std::int32_t expected = Change > 0 ? 1 : 0;
    if (n_Allocates == expected) return Message_Handler::SUCCESS;
    report(Routine,
           "Allocation counter /= " + std::to_string(expected) + ", Value = " + hesk::fmt::I(n_Allocates, Width),
           Message_Log);
    return Message_Handler::FAILURE;
}

// The checks that open an assignment: the source must be associated (Not_Associated
// reported otherwise), a record assigned to itself is done, and Allocate must size the
// target (Not_Allocated reported otherwise). The status to return at once, or nothing
// when the caller goes on to copy the values.
inline std::optional<std::int32_t> begin_assign(std::string_view Routine, bool Source_Associated, bool Same_Record,
                                                const std::function<bool()>& Allocate, std::string_view Not_Associated,
                                                std::string_view Not_Allocated,
                                                std::optional<std::string_view> Message_Log)
{
    if (!Source_Associated) {
        report(Routine, std::string(Not_Associated), Message_Log);
        return Message_Handler::FAILURE;
    }
    if (Same_Record) return Message_Handler::SUCCESS;
    if (!Allocate()) {
        report(Routine, std::string(Not_Allocated), Message_Log);
        return Message_Handler::FAILURE;
    }
    return std::nullopt;
}

// The reporting of a comparison: each difference is a failure line of Routine and makes
// the result FAILURE; the caller stops at the first unless Check_All is 1. Values of
// floating-point fields compare within ULP_Scale spacings (at least 1).
class Comparison {
public:
    Comparison(std::string_view Routine, std::optional<std::int32_t> ULP_Scale, std::optional<std::int32_t> Check_All,
               std::optional<std::string_view> Message_Log)
        : routine_(Routine),
          log_(Message_Log),
          ulp_(ULP_Scale && *ULP_Scale >= 1 ? *ULP_Scale : 1),
          check_all_(Check_All.value_or(0) == 1)
    {
    }

    // Both records are associated; "Some or all INPUT <Kind>_LHS (or _RHS) pointer members
    // are NOT associated." reported otherwise.
    bool associated(std::string_view Kind, bool LHS, bool RHS)
    {
        for (const auto& [ok, side] : {std::pair{LHS, "_LHS"}, std::pair{RHS, "_RHS"}}) {
            if (!ok) {
                report(routine_,
                       "Some or all INPUT " + std::string(Kind) + side + " pointer members are NOT associated.", log_);
                status_ = Message_Handler::FAILURE;
                return false;
            }
        }
        return true;
    }

    // Report a difference; true when the comparison stops here.
    bool differ(const std::string& Text)
    {
        report(routine_, Text, log_);
        status_ = Message_Handler::FAILURE;
        return !check_all_;
    }

    std::int32_t ulp() const { return ulp_; }
    std::int32_t status() const { return status_; }

private:
    std::string_view routine_;
    std::optional<std::string_view> log_;
    std::int32_t ulp_;
    bool check_all_;
    std::int32_t status_ = Message_Handler::SUCCESS;
};

}  // namespace SRT_Coeff_Record_Utility
