/*
 * Builds and prints the explanation for a failed argument fetch. M0argerr splits the negated code
 * into decimal digits: source (thousands), type (hundreds), sub-field (tens) and kind (ones),
 * which index kTypeNames, kSubFields and kKindTexts. The ArgLimits from int_limits, real_limits or
 * text_limits supply the default and the range to print. system_limits replaces that range when
 * the kind is 3 or the caller's minimum exceeds its maximum. message_width sets the room on each
 * line, which decides name truncation and "arg" versus "argument", and the text goes out through
 * ImMessages::Imeprintf.
 */
#include "imago/ImArgMessages.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "imago/ImCmdModel.hpp"
#include "imago/ImMessages.hpp"

namespace ImArgMessages {

namespace {

// Indexed by the hundreds digit; its upper-cased entry is the ARGHELP topic.
constexpr const char* kTypeNames[10] = {"char", "integer", "decimal", "date", "time", "latlon", "", "", "", "keyword"};
// Indexed by the ones digit; entry 1 is rebuilt in M0argerr, and an empty entry prints no kind
// word.
constexpr const char* kKindTexts[10] = {"", "has invalid xxxxxxx form", "can't have a fraction", "exceeds system limits",
                                        "is too small", "is too big", "", "", "", ""};
// Indexed by type, then by tens digit; unlisted entries are null pointers, which M0argerr treats
// as an empty name.
constexpr const char* kSubFields[10][10] = {
    {"character string", "quote field"},
    {"integer value", "hexadecimal"},
    {"decimal value", "hexadecimal"},
    {"date", "current date", "year", "month", "month", "day", "day"},
    {"time", "current time", "hours", "minutes", "seconds", "time", "current time", "hours", "minutes", "seconds"},
    {"lat/lon", "", "degrees", "minutes", "seconds", "lat/lon", "", "degrees", "minutes", "seconds"},
    {},
    {},
    {},
    {"keyword"},
};
// The largest finite double, used as the system range of unrestricted real fields.
constexpr double kDblMax = 1.7976931348623157e308;

struct SysLimit {
    double minimum, maximum;
};

// Gives the widest value each type and sub-field can hold; {0,0} means there is none, and M0argerr
// then keeps the caller's range.
SysLimit system_limits(int t, int f)
{
    switch (t) {
    case 1:
        return f <= 1 ? SysLimit{-2147483648.0, 2147483647.0} : SysLimit{0, 0};
    case 2:
        return f == 0 ? SysLimit{-kDblMax, kDblMax} : f == 1 ? SysLimit{-2147483648.0, 2147483647.0} : SysLimit{0, 0};
    case 3:
        switch (f) {
        case 0: return {-2147483365.0, 2147483365.0};
        case 2: return {-2147483.0, 2147483.0};
        case 3:
        case 4: return {1, 12};
        case 5: return {1, 31};
        case 6: return {1, 365};
        default: return {0, 0};
        }
    case 4:
    case 5:
        switch (f) {
        case 0: return {-2147483648.0, 2147483647.0};
        case 2:
        case 7: return {-214748.0, 214748.0};
        case 3:
        case 4:
        case 8:
        case 9: return {0, 59};
        case 5: return {-kDblMax, kDblMax};
        default: return {0, 0};
        }
    default:
        return {0, 0};
    }
}

// Output longer than 127 chars is cut by snprintf.
std::string format(const char* fmt, auto... args)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool first_word(const char* text)
{
    if (text == nullptr) return false;
    while (*text == ' ') ++text;
    return *text != '\0';
}

std::string hms_text(long long v)
{
    const long long a = std::llabs(v);
    return format(v < 0 ? "-%lld:%lld:%lld" : "%lld:%lld:%lld", a / 10000, a / 100 % 100, a % 100);
}

int len(const std::string& s) { return static_cast<int>(s.size()); }

}  // namespace

// The integer range is copied into the double fields too, so both views hold the same numbers.
ArgLimits int_limits(std::int32_t def, std::int32_t minimum, std::int32_t maximum)
{
    ArgLimits l;
    l.idefault = def;
    l.iminimum = minimum;
    l.imaximum = maximum;
    l.ddefault = def;
    l.dminimum = minimum;
    l.dmaximum = maximum;
    return l;
}

ArgLimits real_limits(double def, double minimum, double maximum)
{
    ArgLimits l;
    l.real = true;
    l.ddefault = def;
    l.dminimum = minimum;
    l.dmaximum = maximum;
    return l;
}

// A negative max_length means no maximum; the length is also stored in both numeric maximum
// fields.
ArgLimits text_limits(const char* def, std::int32_t max_length)
{
    ArgLimits l;
    l.text_default = def;
    l.has_maximum = max_length >= 0;
    l.imaximum = max_length;
    l.dmaximum = max_length;
    return l;
}

// Ordinals: 1 gives "first", 2 gives "2nd", 11 through 13 take "th", 21 gives "21st", 112 gives
// "112th" and -3 gives "-3rd".
std::string Imitonth(std::int32_t n)
{
    const long long a = std::llabs(static_cast<long long>(n));
    if (a == 1) return n < 0 ? "-first" : "first";
    const char* suffix = "th";
    if (a % 100 < 11 || a % 100 > 13) {
        if (a % 10 == 1) suffix = "st";
        if (a % 10 == 2) suffix = "nd";
        if (a % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

// Width is 78 minus the length of the name fetched for the blank pattern at position 0, taken
// after its last '/'. For example, "dir/tool" gives 74, and 78 is used when nothing is found.
int message_width(std::int32_t handle)
{
    std::string name;
    if (ImCmdModel::M0argget(handle, " ", 0, &name) == 0) return 78;
    const std::size_t slash = name.find_last_of('/');
    const std::string_view program = slash == std::string::npos ? std::string_view(name)
                                                                : std::string_view(name).substr(slash + 1);
    return 78 - static_cast<int>(program.size());
}

void M0argerr(std::int32_t code, std::int32_t handle, const char* pattern, std::int32_t position, const char* caller,
              const ArgLimits& limits, const char* value_text)
{
    // Only codes from -1 through -9999 are explained.
    if (code < -9999 || code > -1) return;
    const int a = -code;
    // For example, -1203 gives source 1, type 2 (decimal), sub-field 0 and kind 3 ("exceeds system
    // limits").
    const int s = a / 1000, t = a / 100 % 10, f = a / 10 % 10, k = a % 10;
    const int w = message_width(handle);
    std::string kind = kKindTexts[k];
    if (k == 1) {
        kind = "has invalid ";
        // Sub-field 0, and sub-field 5 of time and lat/lon, name the whole type ("has invalid time
        // form"). Other sub-fields name the part, so -1321 reads "has invalid year".
        if (f == 0 || ((t == 4 || t == 5) && f == 5))
            kind += std::string(kTypeNames[t]) + " form";
        else
            kind += kSubFields[t][f] != nullptr ? kSubFields[t][f] : "";
    }
    const std::string sub = kSubFields[t][f] != nullptr ? kSubFields[t][f] : "";

    // Decimal values, and time and lat/lon sub-fields 5 and up, print as reals with %.20g.
    const bool real = t == 2 || ((t == 4 || t == 5) && f >= 5);
    double dmin = limits.real ? limits.dminimum : limits.iminimum;
    double dmax = limits.real ? limits.dmaximum : limits.imaximum;
    const SysLimit sys = system_limits(t, f);
    // The system range applies only when the type and sub-field have one. caller_max keeps the
    // caller's maximum for the -1403 case.
    const bool use_system = sys.maximum != 0 && (k == 3 || dmin > dmax);
    const double caller_max = dmax;
    if (use_system) {
        dmin = sys.minimum;
        dmax = sys.maximum;
    }
    std::string def_text, max_text, min_text;
    bool min_shown = false;
    if (real) {
        const double def = limits.real ? limits.ddefault : limits.idefault;
        def_text = format("%.20g", def);
        max_text = format("%.20g", dmax);
        min_text = format("%.20g", dmin);
        // A symmetric range prints as "+/- max" instead of "min thru max".
        min_shown = dmin != -dmax;
    } else if (t == 0) {
        def_text = limits.text_default != nullptr ? limits.text_default : "";
        if (limits.has_maximum) max_text = format("%d", limits.imaximum);
    } else if (code == -1403) {
        max_text = format("%lld", static_cast<long long>(caller_max));
        min_text = "0";
        min_shown = true;
        def_text = format("%d", limits.idefault);
    } else {
        const auto imin = static_cast<long long>(dmin);
        const auto imax = static_cast<long long>(dmax);
        max_text = format("%lld", imax);
        min_text = format("%lld", imin);
        min_shown = imin + imax != 0;
        def_text = format("%d", limits.idefault);
    }
    // Whole time and lat/lon defaults print as h:m:s.
    if (f == 0 && (t == 4 || t == 5)) def_text = hms_text(limits.idefault);

    std::string shown;
    // A defaulted argument (source 0) shows the default's text; otherwise the given text is shown,
    // or a fresh lookup when none was given.
    if (s == 0) {
        shown = def_text;
    } else if (value_text != nullptr) {
        shown = value_text;
    } else {
        ImCmdModel::M0argget(handle, pattern, position, &shown);
    }

    std::string out = "\n";
    // The caller is printed with at most w - 9 chars.
    if (first_word(caller)) out += format("Invalid %.*s.\n", std::max(0, w - 9), caller);
    const std::string ordinal = Imitonth(position);
    if (t == 0 && f == 1) {
        out += "Quote field";
    } else if (first_word(pattern)) {
        std::string name;
        const ImCmdModel::ImKwArg* row = nullptr;
        ImCmdModel::M0arggetkw(handle, pattern, &row);
        // The keyword's first table entry names it. Failing that, the pattern is used, with
        // trailing blanks, a trailing '*' and its first '.' removed.
        if (row != nullptr && !row->entries.empty()) {
            name = row->entries[0];
        } else {
            name = pattern;
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (!name.empty() && name.back() == '*') name.pop_back();
            if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot, 1);
        }
        // cut leaves room for the kind and fixed text, and short_form switches to "arg" when the
        // full line would exceed w.
        const int cut = std::max(0, w - (len(kind) + 6) - 27);
        const bool short_form = w < len(name) + len(shown) + 15 + len(kind) + 6;
        out += ordinal + " " + name.substr(0, static_cast<std::size_t>(std::min(cut, len(name)))) + "= " +
               (short_form ? "arg" : "argument");
    } else {
        out += ordinal + " positional " + (w < len(shown) + len(kind) + 30 ? "arg" : "argument");
    }
    out += " " + kind + " --> " + shown + "\n";
    if (k == 1 || k == 2) {
        std::string type = kTypeNames[t];
        for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += "For more help, keyin:  ARGHELP " + type + "\n\n";
    } else if (t == 3 && f == 5) {
        out += "Must be valid day for given month.\n\n";
    } else {
        std::string desc = sub;
        // The caller is quoted into the range line only when the whole line still fits in w.
        if (first_word(caller) &&
            w >= len(caller) + len(sub) + len(max_text) + (min_shown ? len(min_text) : 0) + 38)
            desc = "'" + std::string(caller) + "' " + sub;
        if (t == 0) {
            out += "Must be " + desc + " of no more than " + max_text + " chars.\n\n";
        } else if (min_shown) {
            std::string top = max_text;
            // For these time codes, a six-digit maximum prints as hh:mm:ss, so 235959 shows as
            // "23:59:59".
            if ((code == -1403 || code == -1404 || code == -1405) && top.size() == 6)
                top = top.substr(0, 2) + ":" + top.substr(2, 2) + ":" + top.substr(4, 2);
            out += "Must be valid " + desc + " within range " + min_text + " thru " + top + ".\n\n";
        } else {
            out += "Must be valid " + desc + " within range +/- " + max_text + ".\n\n";
        }
    }
    ImMessages::Imeprintf("%s", out.c_str());
}

}  // namespace ImArgMessages
