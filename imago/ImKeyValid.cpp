/*
 * Checks a program's declared command keywords and the keywords on its command line. Imargkey
 * builds the validation list (declared keys upper-cased plus the global keys, sorted by name
 * without the dot). chkvalkey then rejects illegal or clashing declarations, and chkcmdkey matches
 * each command-line keyword to the list and flags unknown or repeated ones. With REPORT 0 the
 * first problem returns at once with no message; otherwise every problem goes into one message
 * wrapped to the caller's message width.
 */
#include "imago/ImKeyValid.hpp"

#include <algorithm>
#include <cctype>

#include "imago/ImArgMessages.hpp"
#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImSession.hpp"

namespace ImKeyValid {

namespace {

// Added to every validation list, whatever the program declares.
constexpr const char* kGlobals[] = {"DEV.ICE", "FON.T", "TCO.LOR", "TWI.NDOW", "VIR.TUAL", "PAN.EL", "IMC.OMPRESS"};

std::string without_dot(std::string_view k)
{
    std::string s(k);
    if (const std::size_t d = s.find('.'); d != std::string::npos) s.erase(d, 1);
    return s;
}

std::vector<std::string> validation_list(const std::vector<std::string>& declared)
{
    std::vector<std::string> list;
    for (std::string k : declared) {
        for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        list.push_back(std::move(k));
    }
    for (const char* g : kGlobals) list.emplace_back(g);
    // Sorted ignoring the dot and stable, so keys with the same name keep their declared order.
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return without_dot(a) < without_dot(b); });
    return list;
}

int len(const std::string& s) { return static_cast<int>(s.size()); }

std::vector<std::string> fields_of(std::span<const char> keys, std::int32_t n, std::int32_t field_length)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < n && field_length > 0; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(field_length);
        // A field that would run past KEYS ends the list, so fewer than N keys may come back.
        if (at + static_cast<std::size_t>(field_length) > keys.size()) break;
        std::string_view f(keys.data() + at, static_cast<std::size_t>(field_length));
        while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
        out.emplace_back(f);
    }
    return out;
}

}  // namespace

std::int32_t M0legalkey(std::string_view key)
{
    // A key is legal when it is non-empty, does not start with a dot, has at most one dot and is
    // otherwise letters and digits; "AB." is legal, ".AB" and "A.B.C" are not.
    if (key.empty() || key[0] == '.') return -1;
    int dots = 0;
    for (const char c : key) {
        if (c == '.') {
            if (++dots > 1) return -1;
        } else if (!std::isalnum(static_cast<unsigned char>(c))) {
            return -1;
        }
    }
    return 0;
}

std::int32_t M0uniquekey(std::string_view a, std::string_view b)
{
    // Each key's length before its dot, or its whole length when it has none.
    const std::size_t la = std::min(a.find('.'), a.size());
    const std::size_t lb = std::min(b.find('.'), b.size());
    const bool take_a = la < lb;
    const std::string shorter = without_dot(take_a ? a : b);
    const std::string_view other = take_a ? b : a;
    const std::size_t m = take_a ? lb : la;
    // The key with the shorter dot prefix, dot removed, must reach as far as the other key's
    // prefix; if it is shorter, the keys can be told apart.
    if (shorter.size() < m) return 0;
    for (std::size_t i = 0; i < m; ++i)
        if (std::toupper(static_cast<unsigned char>(shorter[i])) != std::toupper(static_cast<unsigned char>(other[i])))
            return 0;
    // Example: "TW.IN" and "TWI.NDOW" give prefixes 2 and 3, and "TWIN" starts with "TWI", so they
    // conflict (-1); "DEV.ICE" and "DE.NSITY" compare "DEN" with "DEV" and are distinct (0).
    return -1;
}

std::int32_t chkvalkey(std::int32_t handle, const std::vector<std::string>& list, std::int32_t report)
{
    const int w = ImArgMessages::message_width(handle);
    std::int32_t result = 0;
    std::string out;
    int column = 0;
    bool any_illegal = false;
    for (const std::string& k : list) {
        if (M0legalkey(k) == 0) continue;
        if (report == 0) return -2;
        result = -2;
        if (!any_illegal) {
            out += "\nProgram Error - Invalid command keywords defined: ";
            // The column is the length of the heading just written, 50 characters.
            column = 50;
            any_illegal = true;
        } else {
            out += ", ";
            column += 2;
        }
        // Wraps before a key that would not fit: at width 80 and column 50, a 40-character key
        // starts a new line indented by 3.
        if (w < len(k) + column + 1) {
            out += "\n   ";
            column = 3;
        }
        if (len(k) < w - column) {
            out += k;
            column += len(k);
        } else {
            // A key longer than the rest of the line is cut, ended with "..." and fills the line.
            out += k.substr(0, static_cast<std::size_t>(std::max(0, w - column - 4))) + "...";
            column = w;
        }
    }
    if (any_illegal) out += "\n";
    bool any_conflict = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (M0legalkey(list[i]) != 0) continue;
        // Every pair of legal keys is compared, each pair once.
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            if (M0legalkey(list[j]) != 0 || M0uniquekey(list[i], list[j]) != -1) continue;
            if (report == 0) return -2;
            result = -2;
            if (!any_conflict) {
                if (out.empty()) out += "\n";
                out += "Program Error - Conflicting command keywords defined: ";
                // 54 is the length of this heading.
                column = 54;
                any_conflict = true;
            }
            const std::string& a = list[i];
            const std::string& b = list[j];
            if (w < len(a) + len(b) + column + 5) {
                out += "\n   ";
                column = 8;
            } else {
                column += 5;
            }
            if (len(a) + len(b) <= w - column) {
                out += "(" + a + ", " + b + ") ";
                column += len(a) + len(b);
            } else if (len(a) < w - column) {
                out += "(" + a + ", " + b.substr(0, static_cast<std::size_t>(std::max(0, w - column - len(a) - 3))) + "...) ";
                column = w;
            } else {
                out += "(" + a.substr(0, static_cast<std::size_t>(std::max(0, w - column - 6))) + "..., ...) ";
                column = w;
            }
        }
    }
    if (!out.empty()) {
        out += "\n";
        if (column > 3) out += "\n";
        ImMessages::Imeprintf("%s", out.c_str());
    }
    return result;
}

std::int32_t chkcmdkey(std::int32_t handle, const std::vector<std::string>& list,
                       const std::vector<std::string>& command_keys, std::int32_t report)
{
    std::int32_t key15 = 0;
    // A positive system key 15 turns the command-line check off.
    if (ImSession::M0GetSysKey(15, key15) >= 0 && key15 > 0) return 0;
    const int w = ImArgMessages::message_width(handle);
    const ImCmdModel::ImArgList* args = ImCmdModel::M0argptr(handle);
    // The text of the row of each command keyword (the rows in order, quote row skipped).
    std::vector<std::string> texts;
    if (args != nullptr)
        for (std::size_t r = 1; r < args->rows.size(); ++r) {
            const auto& e = args->rows[r].entries;
            if (e.empty() || e[0] == ImCmdModel::kQuoteRow) continue;
            // Entry i of texts is taken as the text of command keyword i; when there are fewer
            // texts, the keyword's name is shown instead.
            texts.push_back(ImCmdParse::M0keytxt(handle, static_cast<std::int32_t>(r)).value_or(""));
        }
    std::vector<int> matches(list.size(), 0);
    std::vector<int> matched_by(command_keys.size(), -1);
    std::int32_t result = 0;
    std::string out;
    int column = 0;
    const auto put_text = [&](std::string t) {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (w < column + len(t)) {
            out += "\n   ";
            column = 3;
        }
        if (len(t) > w - column) t = t.substr(0, static_cast<std::size_t>(std::max(0, w - column - 3))) + "...";
        out += t;
        column += len(t);
    };
    bool any_invalid = false;
    for (std::size_t i = 0; i < command_keys.size(); ++i) {
        // Each command keyword is matched to the first list entry that M0keycmp accepts.
        for (std::size_t e = 0; e < list.size() && matched_by[i] < 0; ++e)
            if (ImCmdModel::M0keycmp(list[e], command_keys[i]) == 0) matched_by[i] = static_cast<int>(e);
        if (matched_by[i] >= 0) {
            ++matches[static_cast<std::size_t>(matched_by[i])];
            continue;
        }
        if (report == 0) return -1;
        result = -1;
        if (!any_invalid) {
            out += "\nInvalid command keywords: ";
            column = 26;
            any_invalid = true;
        } else {
            out += " ";
            column += 1;
        }
        put_text(i < texts.size() ? texts[i] : command_keys[i]);
    }
    if (any_invalid) {
        out += "\n\n";
        column = 0;
    }
    for (std::size_t e = 0; e < list.size(); ++e) {
        // An entry matched by two or more command keywords is reported with every keyword that
        // matched it.
        if (matches[e] < 2) continue;
        if (report == 0) return -1;
        result = -1;
        if (out.empty()) out += "\n";
        std::string name = without_dot(list[e]);
        out += "Multiple occurrences of ";
        column = 24;
        // Names too long for the line are cut to leave room for "..." and the 10 characters of "
        // keyword: ".
        if (column + len(name) + 10 > w) name = name.substr(0, static_cast<std::size_t>(std::max(0, w - column - 13))) + "...";
        out += name + " keyword: ";
        column += len(name) + 10;
        bool first = true;
        for (std::size_t i = 0; i < command_keys.size(); ++i) {
            if (matched_by[i] != static_cast<int>(e)) continue;
            if (!first) {
                out += " ";
                ++column;
            }
            first = false;
            put_text(i < texts.size() ? texts[i] : command_keys[i]);
        }
        out += "\n";
        column = 0;
    }
    if (column > 0) out += "\n";
    if (!out.empty()) ImMessages::Imeprintf("%s", out.c_str());
    return result;
}

std::int32_t Imargkey(std::int32_t handle, std::int32_t n, const std::vector<std::string>* keys, std::int32_t report)
{
    // Keys are required only when N is positive; an N above the number of keys given takes just
    // those given.
    if (n > 0 && keys == nullptr) return -2;
    std::vector<std::string> declared;
    if (keys != nullptr) declared.assign(keys->begin(), keys->begin() + std::min<std::size_t>(keys->size(), static_cast<std::size_t>(std::max(0, n))));
    const std::vector<std::string> list = validation_list(declared);
    const std::int32_t declaration = chkvalkey(handle, list, report);
    // Declaration errors are returned before the command line is looked at.
    if (declaration < 0) return declaration;
    std::vector<std::string> names;
    // The first call with 0 gives the count of names, the second fetches them.
    const std::int32_t count = ImCmdModel::Imargnam(handle, 0, nullptr);
    if (count > 0) ImCmdModel::Imargnam(handle, count, &names);
    return chkcmdkey(handle, list, names, report);
}

std::int32_t Imcmdkey(std::int32_t n, const std::vector<std::string>* keys) { return Imargkey(0, n, keys, 1); }

std::int32_t imargkey_(const std::int32_t& handle, const std::int32_t& n, std::span<const char> keys,
                       const std::int32_t& report, std::int32_t field_length)
{
    // N is replaced by the number of whole fields found.
    const std::vector<std::string> k = fields_of(keys, n, field_length);
    return Imargkey(handle, static_cast<std::int32_t>(k.size()), &k, report);
}

std::int32_t imcmdkey_(const std::int32_t& n, std::span<const char> keys, std::int32_t field_length)
{
    return imargkey_(0, n, keys, 1, field_length);
}

}  // namespace ImKeyValid
