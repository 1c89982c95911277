/*
 * Fetches command arguments by keyword and position, or by position alone when the keyword is
 * empty, as text, integers, reals, latitudes or longitudes, times and dates. Each call makes a
 * Fetch that turns the keyword into a pattern and keeps the string-table defaults on while it
 * lives. The text is read first, so an absent argument returns the default untouched. A date with
 * an extra leading field is fetched by rewriting the stored argument to the part after the first
 * '/' and putting the original back afterwards.
 */
#include "imago/ImOldKeys.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imago/ImArgFetch.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImMessages.hpp"

namespace ImOldKeys {

namespace {

// Codes handed to imabort, which reports them and ends the process with status 1.
constexpr std::int32_t kAbortTime = 129;
constexpr std::int32_t kAbortLatLon = 130;
constexpr std::int32_t kAbortDate = 131;
constexpr std::int32_t kNoMinimum = 1;  // minimum above maximum: no range test
constexpr std::int32_t kNoMaximum = 0;

// The keyword pattern of one fetch; the string-table defaults are on while it lives.
class Fetch {
public:
    explicit Fetch(std::string_view keyword)
    {
        // A keyword not ending in a blank gets '*' appended ("LAT" gives "LAT*"). Trailing blanks
        // are stripped with no '*' added ("LAT " gives "LAT"). An empty keyword leaves the pattern
        // empty.
        if (!keyword.empty()) {
            if (keyword.back() != ' ') {
                pattern_ = std::string(keyword) + "*";
            } else {
                while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
                pattern_ = std::string(keyword);
            }
        }
        // The destructor turns this off again on every return path; copying is deleted so no
        // second object can turn it off early.
        ImCmdModel::M0argstrtabset(1);
    }
    ~Fetch() { ImCmdModel::M0argstrtabset(0); }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    const char* pattern() const { return pattern_.c_str(); }
    bool named() const { return !pattern_.empty(); }
    // The argument's text; false when it is absent.
    bool present(std::int32_t position, std::string& text) const
    {
        return ImCmdModel::M0argget(0, pattern(), position, &text) > 0;
    }

private:
    std::string pattern_;
};

std::string padded(std::string text, std::size_t length)
{
    text.resize(length, ' ');
    return text;
}

// The prefix P of a text "P/date" with three '/' (P below 10000), if there is one.
bool date_prefix(const std::string& text, long& prefix)
{
    // Exactly three slashes are needed and the number must end right at the first '/': "12/a/b/c"
    // gives 12, "1x/a/b/c" none. A negative prefix passes.
    if (std::count(text.begin(), text.end(), '/') != 3) return false;
    char* end = nullptr;
    prefix = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '/' && prefix < 10000;
}

std::int32_t with_prefix(std::int32_t date, long prefix)
{
    // The prefix becomes the digits above the five of yyddd and its sign covers the whole value:
    // 96123 with 19 gives 1996123, with -19 gives -1996123.
    if (date == 0) return 0;
    return static_cast<std::int32_t>((prefix < 0 ? -date : date) + prefix * 100000L);
}

// A date in yyddd (with the century prefix when the text had one).
std::int32_t short_date(const Fetch& f, std::int32_t position, std::int32_t def, const std::string& text, Now now)
{
    long prefix = 0;
    const bool has_prefix = date_prefix(text, prefix);
    // The stored argument is swapped for the text after the first '/' so Imcmdiyd sees only the
    // date, then restored before the prefix is added, so later fetches see it as typed; the result
    // code is not checked.
    if (has_prefix) ImCmdModel::M0argput(0, f.pattern(), position, text.substr(text.find('/') + 1));
    std::int32_t date = 0;
    ImArgFetch::Imcmdiyd(f.pattern(), position, "", def, kNoMinimum, kNoMaximum, &date, now);
    date %= 100000;
    if (has_prefix) {
        ImCmdModel::M0argput(0, f.pattern(), position, text);
        date = with_prefix(date, prefix);
    }
    return date;
}

}  // namespace

std::string ckwp(std::string_view keyword, const std::int32_t& position, std::string_view def, std::size_t result_length)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return padded(std::string(def), result_length);
    std::string result(result_length, ' ');
    // A keyword at position 0 yields '=' followed by the value, which then has one character less.
    if (position == 0 && f.named() && result_length > 0) {
        result[0] = '=';
        ImArgFetch::imcmdstr_(f.pattern(), position, def, std::span<char>(result).subspan(1));
    } else {
        ImArgFetch::imcmdstr_(f.pattern(), position, def, std::span<char>(result));
    }
    return result;
}

std::int32_t ikwp(std::string_view keyword, const std::int32_t& position, const std::int32_t& def, Now now)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    // '/' means a date, ':' hours rounded to the nearest whole number with halves away from zero,
    // anything else a plain integer with no range test.
    if (text.find('/') != std::string::npos) return short_date(f, position, def, text, now);
    if (text.find(':') != std::string::npos) {
        double hours = 0.0;
        ImArgFetch::Imcmddhr(f.pattern(), position, "", def, -9999.999722222223, 9999.999722222223, &hours, now);
        return static_cast<std::int32_t>(std::round(hours));
    }
    std::int32_t value = 0;
    ImArgFetch::Imargint(0, f.pattern(), position, def, kNoMinimum, kNoMaximum, &value);
    return value;
}

double dkwp(std::string_view keyword, const std::int32_t& position, const double& def, Now now)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    // A date comes back as its integer yyddd form, with any prefix; DEF is truncated to an integer
    // as the default.
    if (text.find('/') != std::string::npos)
        return short_date(f, position, static_cast<std::int32_t>(def), text, now);
    double value = 0.0;
    if (text.find(':') != std::string::npos) {
        ImArgFetch::Imcmddhr(f.pattern(), position, "", def, -9999.999722222223, 9999.999722222223, &value, now);
        return value;
    }
    ImArgFetch::Imargdbl(0, f.pattern(), position, def, kNoMinimum, kNoMaximum, &value);
    return value;
}

std::int32_t ikwpll(std::string_view keyword, const std::int32_t& position, const std::int32_t& def)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    std::int32_t value = 0;
    // A negative result from Imcmdill ends the process with code 130 instead of returning.
    if (ImArgFetch::Imcmdill(f.pattern(), position, "", def, -1800000, 1800000, &value) < 0)
        ImMessages::imabort(kAbortLatLon);
    return value;
}

double dkwpll(std::string_view keyword, const std::int32_t& position, const double& def)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    double value = 0.0;
    if (ImArgFetch::Imcmddll(f.pattern(), position, "", def, -180.0, 180.0, &value) < 0)
        ImMessages::imabort(kAbortLatLon);
    return value;
}

std::int32_t ikwphr(std::string_view keyword, const std::int32_t& position, const std::int32_t& def)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    std::int32_t value = 0;
    if (ImArgFetch::Imcmdihr(f.pattern(), position, "", def, -235959, 235959, &value) < 0)
        ImMessages::imabort(kAbortTime);
    return value;
}

double dkwphr(std::string_view keyword, const std::int32_t& position, const double& def)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    double value = 0.0;
    if (ImArgFetch::Imcmddhr(f.pattern(), position, "", def, -23.99972222222222, 23.99972222222222, &value) < 0)
        ImMessages::imabort(kAbortTime);
    return value;
}

std::int32_t mkwp(std::string_view keyword, const std::int32_t& position, const std::int32_t& def)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    std::int32_t value = 0;
    // Unlike ikwphr, the result code is ignored, so nothing aborts here.
    ImArgFetch::Imcmdihr(f.pattern(), position, "", def, -100000000, 100000000, &value);
    return value;
}

std::int32_t ikwpyd(std::string_view keyword, const std::int32_t& position, const std::int32_t& def, Now now)
{
    const Fetch f(keyword);
    std::string text;
    if (!f.present(position, text)) return def;
    long prefix = 0;
    const bool has_prefix = date_prefix(text, prefix);
    if (has_prefix) ImCmdModel::M0argput(0, f.pattern(), position, text.substr(text.find('/') + 1));
    // Tested on the original text, so a prefixed date still counts as slashed and gets the wide
    // range rather than none.
    const bool slash = text.find('/') != std::string::npos;
    std::int32_t date = 0;
    const std::int32_t code = ImArgFetch::Imcmdiyd(f.pattern(), position, "", def, slash ? -999999366 : kNoMinimum,
                                                   slash ? 999999366 : kNoMaximum, &date, now);
    // The first field is what precedes the first '/' after an optional leading sign, or the whole
    // text when there is no '/'.
    const std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const std::size_t field_end = text.find('/', start);
    const std::size_t first_length = (field_end == std::string::npos ? text.size() : field_end) - start;
    const bool separated = slash || text.find('-', start) != std::string::npos;
    if (separated) {
        auto slashes = std::count(text.begin(), text.end(), '/');
        if (!text.empty() && text[0] == '/') --slashes;
        // Only exactly two slashes with a first field of 3 or more characters keep the full value.
        // A leading '/' is not counted. Three slashes, a prefixed date, always reduce to five
        // digits before the prefix is added.
        if (!(slashes == 2 && first_length >= 3)) date %= 100000;
        if (has_prefix) {
            ImCmdModel::M0argput(0, f.pattern(), position, text);
            date = with_prefix(date, prefix);
        }
    } else if (code >= 1000) {
        if (first_length < 4)
            date %= 1000;
        else if (first_length <= 5)
            date %= 100000;
    }
    // The abort comes only after the argument text has been put back.
    if (code < 0) ImMessages::imabort(kAbortDate);
    return date;
}

std::int32_t nkwp(std::string_view keyword)
{
    const Fetch f(keyword);
    return std::max(0, ImCmdModel::Imcmdnum(f.pattern()));
}

// The positional forms pass an empty keyword, so the pattern is empty and the position alone
// selects the argument.
std::string cpp(const std::int32_t& position, std::string_view def, std::size_t result_length)
{
    return ckwp("", position, def, result_length);
}
std::int32_t ipp(const std::int32_t& position, const std::int32_t& def, Now now) { return ikwp("", position, def, now); }
double dpp(const std::int32_t& position, const double& def, Now now) { return dkwp("", position, def, now); }
std::int32_t ippll(const std::int32_t& position, const std::int32_t& def) { return ikwpll("", position, def); }
double dppll(const std::int32_t& position, const double& def) { return dkwpll("", position, def); }
std::int32_t ipphr(const std::int32_t& position, const std::int32_t& def) { return ikwphr("", position, def); }
double dpphr(const std::int32_t& position, const double& def) { return dkwphr("", position, def); }
std::int32_t mpp(const std::int32_t& position, const std::int32_t& def) { return mkwp("", position, def); }
std::int32_t ippyd(const std::int32_t& position, const std::int32_t& def, Now now) { return ikwpyd("", position, def, now); }

void cqfld(std::span<char> field)
{
    if (field.empty()) return;
    // The first character is kept for the mark: '"' when imargquo_'s code has a magnitude from
    // 1000 to 1999, otherwise a blank.
    const std::int32_t code = ImArgFetch::imargquo_(0, field.subspan(1));
    field[0] = std::abs(code) / 1000 == 1 ? '"' : ' ';
}

}  // namespace ImOldKeys
