/*
 * Fetches the argument text for a keyword or a position through ImCmdModel::M0argget and turns it
 * into an int, double, date, time or lat/lon value, or into a string. Each numeric Imarg fetcher
 * goes through the fetch template. That template converts either the found text or the formatted
 * default with an ImTokenConv routine, adds the lookup's code to the conversion's code, and then
 * tests the caller's range. The Imcmd wrappers run the matching Imarg fetcher on handle 0 and pass
 * any negative code, with its limits and text, to ImArgMessages::M0argerr. The trailing-underscore
 * functions take blank-padded string_view fields, trim them, and copy the text out into a
 * std::span buffer.
 */
#include "imago/ImArgFetch.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "imago/ImArgMessages.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImArgFetch {

namespace {

// Module name given to ImMessages::report_parameter when a required output pointer is null.
constexpr std::string_view kModule = "argfetch";
// Added to a nonnegative quote-fetch code and subtracted from a failing one, so the tens digit
// becomes 1. M0argerr reads type 0 with sub-field 1 as "Quote field": a cut quote with code 1000
// becomes -1005, then -1015.
constexpr std::int32_t kQuoteShift = 10;

// Stops a null pattern from being concatenated into the report text.
std::string shown_pattern(const char* pattern) { return pattern != nullptr ? pattern : ""; }

std::string int_text(std::int32_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", v);
    return buf;
}
// %.20g prints more than the 17 significant digits a double needs, so the default text converts
// back to the same value.
std::string real_text(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.20g", v);
    return buf;
}
// Splits an hhmmss-packed integer by its decimal digits and puts the sign in front: -123045 gives
// "-12:30:45" and 93000 gives "9:30:0", because the fields are not zero-padded.
std::string hms_text(std::int32_t v)
{
    char buf[48];
    // Widening to long long before llabs keeps INT32_MIN from overflowing.
    const long long a = std::llabs(static_cast<long long>(v));
    std::snprintf(buf, sizeof buf, v < 0 ? "-%lld:%lld:%lld" : "%lld:%lld:%lld", a / 10000, a / 100 % 100, a % 100);
    return buf;
}

// One fetch: look up, convert (or convert the formatted default and keep the default),
// combine with the source, test the range.
template <typename T, typename Convert, typename Format>
std::int32_t fetch(std::int32_t handle, const char* pattern, std::int32_t position, T def, T minimum, T maximum,
                   T* value, std::string* text, Convert convert, Format format, const char* missing_text)
{
    // A null value pointer is reported and the report's code is returned; text is not touched.
    if (value == nullptr) return ImMessages::report_parameter(kModule, missing_text + shown_pattern(pattern));
    *value = T{};
    if (text != nullptr) text->clear();
    std::string found;
    // A g of 0 takes the default branch; any other g is combined with the conversion's code below.
    const std::int32_t g = ImCmdModel::M0argget(handle, pattern, position, &found);
    std::int32_t c = 0;
    if (g != 0) {
        // Codes below -9999, which the header names as kNoMemory and kBadParameter, are returned
        // unchanged.
        if (g < -9999) return g;
        c = convert(found.c_str(), value);
        if (text != nullptr) *text = found;
    } else {
        // The default is formatted and converted like typed text, so text and the conversion code
        // match what a typed default would give. The value is then overwritten with def itself, so
        // the text round trip cannot change it.
        const std::string formatted = format(def);
        if (text != nullptr) *text = formatted;
        c = convert(formatted.c_str(), value);
        *value = def;
    }
    std::int32_t code = 0;
    // A success adds the lookup's code and a failure subtracts it, which keeps the conversion's
    // code in the low digits. With g 1000, c 100 gives 1100 and c -201 gives -1201.
    if (c >= 0)
        code = c + g;
    else if (c < -9999)
        return c;
    else
        code = c - g;
    // The range test is skipped when minimum exceeds maximum, and for failed conversions; the
    // maximum is tested first. With code 1100, a value above the maximum gives -1105 and one below
    // the minimum gives -1104. NaN compares false on both sides and passes here.
    if (!(minimum > maximum) && code >= 0) {
        if (*value > maximum) return -(code + 5);
        if (*value < minimum) return -(code + 4);
    }
    return code;
}

// Prefixes of the null-value report; the pattern is appended to them.
constexpr const char* kMissingInt = "missing int *value - can't get argument for keyword = ";
constexpr const char* kMissingDbl = "missing double *value - can't get argument for keyword = ";

// Copies text into the field via strtofs. A text longer than the field turns a success into -(code
// + 5), whose ones digit 5 M0argerr shows as "is too big". For example, a 12-char text in an
// 8-char field with code 1000 gives -1005. Failures pass through unchanged.
std::int32_t cut_to(const std::string& text, std::int32_t code, std::span<char> field)
{
    ImTextUtil::strtofs(field.data(), text, static_cast<std::int32_t>(field.size()));
    if (text.size() > field.size() && code >= 0) return -(code + 5);
    return code;
}

// Removes only trailing blanks: "ab  " becomes "ab", an all-blank field becomes empty, and leading
// blanks stay.
std::string trimmed(std::string_view f)
{
    while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
    return std::string(f);
}

}  // namespace

// Integer fetch; the default's text is its plain decimal form.
std::int32_t Imargint(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [](const char* s, std::int32_t* v) { return ImTokenConv::Imstrtoint(s, v); }, int_text, kMissingInt);
}

// Real fetch; the default's text uses %.20g.
std::int32_t Imargdbl(std::int32_t handle, const char* pattern, std::int32_t position, double def, double minimum,
                      double maximum, double* value, std::string* text)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [](const char* s, double* v) { return ImTokenConv::Imstrtodbl(s, v); }, real_text, kMissingDbl);
}

// Date fetch; now is captured by value into the conversion lambda, and the default is shown in
// decimal.
std::int32_t Imargiyd(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text, Now now)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [now](const char* s, std::int32_t* v) { return ImTokenConv::Imstrtoiyd(s, v, now); }, int_text,
                 kMissingInt);
}

// Time fetch whose default is shown via hms_text, so a def of 93000 appears as "9:30:0" in text.
std::int32_t Imargihr(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text, Now now)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [now](const char* s, std::int32_t* v) { return ImTokenConv::Imstrtoihr(s, v, now); }, hms_text,
                 kMissingInt);
}

// Real-valued time fetch; its default is shown with %.20g, not as h:m:s.
std::int32_t Imargdhr(std::int32_t handle, const char* pattern, std::int32_t position, double def, double minimum,
                      double maximum, double* value, std::string* text, Now now)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [now](const char* s, double* v) { return ImTokenConv::Imstrtodhr(s, v, now); }, real_text,
                 kMissingDbl);
}

// Integer lat/lon fetch; its default is formatted through hms_text like a time.
std::int32_t Imargill(std::int32_t handle, const char* pattern, std::int32_t position, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, std::string* text, Now now)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [now](const char* s, std::int32_t* v) { return ImTokenConv::Imstrtoill(s, v, now); }, hms_text,
                 kMissingInt);
}

std::int32_t Imargdll(std::int32_t handle, const char* pattern, std::int32_t position, double def, double minimum,
                      double maximum, double* value, std::string* text, Now now)
{
    return fetch(handle, pattern, position, def, minimum, maximum, value, text,
                 [now](const char* s, double* v) { return ImTokenConv::Imstrtodll(s, v, now); }, real_text,
                 kMissingDbl);
}

// Does no conversion and no range test. A missing argument yields def, or empty for a null def,
// with code 0. A positive lookup code moves the found text out. A negative one is returned with
// text left empty.
std::int32_t Imargstr(std::int32_t handle, const char* pattern, std::int32_t position, const char* def,
                      std::string* text)
{
    if (text == nullptr)
        return ImMessages::report_parameter(kModule,
                                            "missing char **value - can't get argument for keyword = " + shown_pattern(pattern));
    text->clear();
    std::string found;
    const std::int32_t g = ImCmdModel::M0argget(handle, pattern, position, &found);
    if (g == 0) {
        *text = def != nullptr ? def : "";
        return 0;
    }
    if (g > 0) *text = std::move(found);
    return g;
}

// Fetches the quote field (pattern "\"", position 1) and moves the code by kQuoteShift: 1000
// becomes 1010, and codes below -9999 pass unchanged.
std::int32_t Imargquo(std::int32_t handle, std::string* text)
{
    const std::int32_t code = Imargstr(handle, "\"", 1, "", text);
    if (code >= 0) return code + kQuoteShift;
    if (code >= -9999) return code - kQuoteShift;
    return code;
}

namespace {

// Runs the fetch into a local text, so the message can show either the user's text or the
// formatted default. A null value pointer has already been reported by fetch, so no argument
// message is added for it.
template <typename T, typename Fetch>
std::int32_t with_message(const char* pattern, std::int32_t position, const char* caller, T def, T minimum,
                          T maximum, T* value, Fetch fetch_one)
{
    std::string text;
    const std::int32_t code = fetch_one(&text);
    if (code < 0 && value != nullptr) {
        ImArgMessages::ArgLimits limits;
        // int_limits also fills the double fields, while real_limits sets the real flag that
        // M0argerr tests.
        if constexpr (std::is_same_v<T, double>)
            limits = ImArgMessages::real_limits(def, minimum, maximum);
        else
            limits = ImArgMessages::int_limits(def, minimum, maximum);
        // Handle 0 is the same handle the Imcmd callers fetch from. M0argerr itself ignores codes
        // below -9999.
        ImArgMessages::M0argerr(code, 0, pattern, position, caller, limits, text.c_str());
    }
    return code;
}

}  // namespace

// Fetches from handle 0 and writes the argument message on a negative code.
std::int32_t Imcmdint(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargint(0, pattern, position, def, minimum, maximum, value, t);
    });
}

std::int32_t Imcmddbl(const char* pattern, std::int32_t position, const char* caller, double def, double minimum,
                      double maximum, double* value)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargdbl(0, pattern, position, def, minimum, maximum, value, t);
    });
}

std::int32_t Imcmdiyd(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, Now now)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargiyd(0, pattern, position, def, minimum, maximum, value, t, now);
    });
}

std::int32_t Imcmdihr(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, Now now)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargihr(0, pattern, position, def, minimum, maximum, value, t, now);
    });
}

std::int32_t Imcmddhr(const char* pattern, std::int32_t position, const char* caller, double def, double minimum,
                      double maximum, double* value, Now now)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargdhr(0, pattern, position, def, minimum, maximum, value, t, now);
    });
}

std::int32_t Imcmdill(const char* pattern, std::int32_t position, const char* caller, std::int32_t def,
                      std::int32_t minimum, std::int32_t maximum, std::int32_t* value, Now now)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargill(0, pattern, position, def, minimum, maximum, value, t, now);
    });
}

std::int32_t Imcmddll(const char* pattern, std::int32_t position, const char* caller, double def, double minimum,
                      double maximum, double* value, Now now)
{
    return with_message(pattern, position, caller, def, minimum, maximum, value, [&](std::string* t) {
        return Imargdll(0, pattern, position, def, minimum, maximum, value, t, now);
    });
}

// Unlike the numeric Imcmd fetchers, this writes no message.
std::int32_t Imcmdstr(const char* pattern, std::int32_t position, const char* def, std::string* text)
{
    return Imargstr(0, pattern, position, def, text);
}

// Writes no message on failure.
std::int32_t Imcmdquo(std::string* text) { return Imargquo(0, text); }

std::int32_t imargstr_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       std::string_view def, std::span<char> value)
{
    // Keyword and default lose trailing blanks before the lookup, so an all-blank default becomes
    // empty.
    const std::string k = trimmed(keyword);
    const std::string d = trimmed(def);
    std::string text;
    const std::int32_t code = Imargstr(handle, k.c_str(), position, d.c_str(), &text);
    // A text longer than value becomes -(code + 5), and the field holds the cut text.
    return cut_to(text, code, value);
}

std::int32_t imargquo_(const std::int32_t& handle, std::span<char> value)
{
    // Goes through imargstr_, so the field cut happens before the shift: a too-long quote with
    // code 1000 becomes -1005 and then -1015.
    const std::int32_t code = imargstr_(handle, "\"", 1, "", value);
    if (code >= 0) return code + kQuoteShift;
    if (code >= -9999) return code - kQuoteShift;
    return code;
}

std::int32_t imcmdstr_(std::string_view keyword, const std::int32_t& position, std::string_view def,
                       std::span<char> value)
{
    const std::string k = trimmed(keyword);
    const std::string d = trimmed(def);
    std::string text;
    const std::int32_t found = Imargstr(0, k.c_str(), position, d.c_str(), &text);
    const std::int32_t code = cut_to(text, found, value);
    // Only a cut changes the code, so only an over-long text gets a message; lookup failures
    // return silently. The field length is passed as the maximum and the caller is empty, so no
    // "Invalid" line is printed.
    if (code != found)
        ImArgMessages::M0argerr(code, 0, k.c_str(), position, "",
                                ImArgMessages::text_limits(d.c_str(), static_cast<std::int32_t>(value.size())),
                                text.c_str());
    return code;
}

std::int32_t imcmdquo_(std::span<char> value)
{
    const std::int32_t code = imargquo_(0, value);
    // imargquo_ returns only the cut field, so the full text is fetched again for the message. Any
    // negative code is passed on, not just a cut.
    if (code < 0) {
        std::string text;
        Imargstr(0, "\"", 1, "", &text);
        ImArgMessages::M0argerr(code, 0, "\"", 1, "",
                                ImArgMessages::text_limits("", static_cast<std::int32_t>(value.size())), text.c_str());
    }
    return code;
}


namespace {

// The real-valued twins report a NaN value that converted (or defaulted) as a failure.
std::int32_t nan_check(std::int32_t code, double value) { return (code >= 0 && std::isnan(value)) ? -(code + 3) : code; }

// An Imarg twin: trimmed keyword, the member's fetch, the converted text into the field.
template <typename T, typename Member>
std::int32_t arg_twin(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position, T def,
                      T minimum, T maximum, T& value, std::span<char> field, Member member)
{
    // The keyword loses trailing blanks; a blank keyword becomes empty, which the header describes
    // as positional.
    const std::string k = trimmed(keyword);
    std::string text;
    // value is passed by address to the Imarg member, which zeroes it before the lookup.
    const std::int32_t code = member(handle, k.c_str(), position, def, minimum, maximum, &value, &text);
    // The field receives the converted text, including a formatted default, whatever the code.
    // Unlike cut_to, the field's length never changes the code.
    ImTextUtil::strtofs(field.data(), text, static_cast<std::int32_t>(field.size()));
    return code;
}

// An Imcmd twin: trimmed keyword and caller text, then the member (which writes the message).
template <typename T, typename Member>
std::int32_t cmd_twin(std::string_view keyword, const std::int32_t& position, std::string_view caller, T def,
                      T minimum, T maximum, T& value, Member member)
{
    // Keyword and caller are both trimmed, so the message's "Invalid" line and keyword name carry
    // no padding.
    const std::string k = trimmed(keyword);
    const std::string c = trimmed(caller);
    return member(k.c_str(), position, c.c_str(), def, minimum, maximum, &value);
}

}  // namespace

std::int32_t imargint_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text)
{
    // The lambda forwards eight arguments to the member's matching parameters.
    return arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                    [](auto... a) { return Imargint(a...); });
}

std::int32_t imargiyd_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text)
{
    // With eight arguments, Imargiyd's now keeps its default Now{}, because these twins take no
    // now.
    return arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                    [](auto... a) { return Imargiyd(a...); });
}

std::int32_t imargihr_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text)
{
    return arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                    [](auto... a) { return Imargihr(a...); });
}

std::int32_t imargill_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value, std::span<char> text)
{
    return arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                    [](auto... a) { return Imargill(a...); });
}

std::int32_t imargdbl_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const double& def, const double& minimum, const double& maximum, double& value,
                       std::span<char> text)
{
    const std::int32_t code = arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                                      [](auto... a) { return Imargdbl(a...); });
    // The range test lets NaN through, so nan_check turns a NaN with code 1000 into -1003.
    // M0argerr reads its ones digit 3 as "exceeds system limits".
    return nan_check(code, value);
}

std::int32_t imargdhr_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const double& def, const double& minimum, const double& maximum, double& value,
                       std::span<char> text)
{
    const std::int32_t code = arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                                      [](auto... a) { return Imargdhr(a...); });
    return nan_check(code, value);
}

std::int32_t imargdll_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       const double& def, const double& minimum, const double& maximum, double& value,
                       std::span<char> text)
{
    const std::int32_t code = arg_twin(handle, keyword, position, def, minimum, maximum, value, text,
                                      [](auto... a) { return Imargdll(a...); });
    return nan_check(code, value);
}

std::int32_t imcmdint_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value)
{
    // Seven arguments match Imcmdint; the message, if any, is written inside it.
    return cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmdint(a...); });
}

std::int32_t imcmdiyd_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value)
{
    // Imcmdiyd gets no now, so its default applies.
    return cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmdiyd(a...); });
}

std::int32_t imcmdihr_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value)
{
    return cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmdihr(a...); });
}

std::int32_t imcmdill_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const std::int32_t& def, const std::int32_t& minimum, const std::int32_t& maximum,
                       std::int32_t& value)
{
    return cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmdill(a...); });
}

std::int32_t imcmddbl_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const double& def, const double& minimum, const double& maximum, double& value)
{
    const std::int32_t code =
        cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmddbl(a...); });
    // The NaN check runs after Imcmddbl has written its message, and that message comes only for
    // negative codes. A code turned negative here therefore reaches the caller without an argument
    // message.
    return nan_check(code, value);
}

std::int32_t imcmddhr_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const double& def, const double& minimum, const double& maximum, double& value)
{
    const std::int32_t code =
        cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmddhr(a...); });
    return nan_check(code, value);
}

std::int32_t imcmddll_(std::string_view keyword, const std::int32_t& position, std::string_view caller,
                       const double& def, const double& minimum, const double& maximum, double& value)
{
    const std::int32_t code =
        cmd_twin(keyword, position, caller, def, minimum, maximum, value, [](auto... a) { return Imcmddll(a...); });
    return nan_check(code, value);
}

}  // namespace ImArgFetch
