/*
 * Keeps parsed commands as argument lists in the process record and answers lookups on them by
 * handle. M0argalloc makes a list whose owner sits in the command state's list vector and whose
 * pointer sits in the handle pool; M0argptr turns a handle, 0 meaning the current command, back
 * into that pointer, and Imargfree releases both. Keyword lookups go through M0arggetkw, which
 * tries the list's keyword rows with M0keycmp and, for the current command only, falls back to the
 * string-table cache. M0varg builds a list from the process's argument words, and the twins ending
 * in an underscore adapt blank-padded fields to these calls.
 */
#include "imago/ImCmdModel.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "imago/ImHandles.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImCmdModel {

namespace {

// Module name passed with every report this file makes to ImMessages.
constexpr std::string_view kModule = "argument";
// The user-common word that string_table_row checks; string-table defaults apply only while it
// reads positive.
constexpr std::int32_t kStringTableWord = -30;

// Every list, the current handle and the string-table state live in this one process record, so
// all functions here share them.
ImProcess::CommandState& cmd() { return ImProcess::process_state().command; }

std::string_view trim_right(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A null, empty or blank-led keyword selects the positional row, row 0.
bool selects_positional(const char* pattern) { return pattern == nullptr || pattern[0] == '\0' || pattern[0] == ' '; }

bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Rows 1.. in order: the first whose name matches the pattern, else none.
const ImKwArg* find_row(const ImArgList& list, std::string_view pattern)
{
    // Row 0 is positional and is never matched; the first match wins, so of a keyword given twice
    // only the first row is seen.
    for (std::size_t r = 1; r < list.rows.size(); ++r) {
        const ImKwArg& row = list.rows[r];
        // Empty rows are skipped; the pattern is what the program asks for and entry 0 is what was
        // typed.
        if (!row.entries.empty() && M0keycmp(pattern, row.entries[0]) == 0) return &row;
    }
    return nullptr;
}

// The string-table defaults of a keyword missing from the current command.
const ImKwArg* string_table_row(std::string_view pattern)
{
    ImProcess::CommandState& c = cmd();
    // Both the switch and the user-common word must be positive, or no default is looked up.
    if (c.strtab_switch <= 0 || ImUserCommon::Imluc(kStringTableWord) <= 0) return nullptr;
    const std::size_t first_end = pattern.find(' ');
    // A pattern that is empty or starts with a blank names no keyword, so there is nothing to look
    // up.
    if (pattern.substr(0, first_end).empty()) return nullptr;
    // M0argptr would read handle 0 as the current command, so a zero cache handle is tested on its
    // own; the cache starts as the empty list that parsing empty text gives.
    if (M0argptr(c.strtab_cache) == nullptr || c.strtab_cache == 0) {
        const std::int32_t h = ImCmdParse::parse_text("");
        if (h < 0) return nullptr;
        c.strtab_cache = h;
    }
    ImArgList* cache = M0argptr(c.strtab_cache);
    // A name already in the cache answers without reading the string table again.
    if (const ImKwArg* row = find_row(*cache, pattern)) return row;

    // The name loses its trailing blanks and a trailing '*' and is upper-cased; a dot is removed
    // and marks the shortest abbreviation. For "dev.ice" the loop tries #DEV, #DEVI, #DEVIC and
    // #DEVICE in that order; for "CALB*" it tries only #CALB.
    std::string name(trim_right(pattern));
    if (!name.empty() && name.back() == '*') name.pop_back();
    name = upper(name);
    const std::size_t dot = name.find('.');
    std::string full = name;
    std::size_t length = name.size();
    if (dot != std::string::npos) {
        full.erase(dot, 1);
        length = dot;
    }
    for (; length <= full.size(); ++length) {
        const std::string reference = "#" + full.substr(0, length);
        std::string replaced;
        // A reference the string table cannot replace moves on to the next longer abbreviation.
        if (ImSession::Imstrrepl(reference, replaced) != 0) continue;
        // At most 256 characters of the replacement are parsed.
        replaced.resize(std::min<std::size_t>(replaced.size(), 256));
        const std::int32_t parsed = ImCmdParse::parse_text(trim_right(replaced));
        // A parse error ends the lookup with no default, even if longer abbreviations remain.
        if (parsed < 0) return nullptr;
        ImArgList* values = M0argptr(parsed);
        cache = M0argptr(c.strtab_cache);
        ImKwArg row;
        // The new row is keyed by the upper-cased abbreviation that hit, and takes every
        // positional entry of the parsed text, its first word included, as values.
        row.entries.push_back(full.substr(0, length));
        for (std::string& e : values->rows[0].entries) row.entries.push_back(std::move(e));
        cache->rows.push_back(std::move(row));
        // The parsed list only carried the entries, which were moved out, so it is freed here.
        Imargfree(parsed);
        return find_row(*cache, pattern);
    }
    return nullptr;
}

}  // namespace

// Handle 0 is replaced by the current command; an entry outside the pool or marked free gives
// none, and the pool holds the pointer at entry handle minus 1.
ImArgList* M0argptr(std::int32_t handle)
{
    if (handle == 0) handle = cmd().current;
    if (handle < 1) return nullptr;
    void* pointer = nullptr;
    auto& pool = ImProcess::process_state().handles.pool;
    if (static_cast<std::size_t>(handle - 1) >= pool.size() || pool[static_cast<std::size_t>(handle - 1)].free != 0)
        return nullptr;
    if (ImHandles::M0handget(handle - 1, &pointer) != 0) return nullptr;
    return static_cast<ImArgList*>(pointer);
}

// Makes a list holding only an empty positional row. The unique_ptr owns it until it moves into
// the command state's lists, so a failed handle allocation returns its negative code and the list
// is destroyed. The handle is the pool entry plus 1, which keeps handle 0 free to mean the current
// command.
std::int32_t M0argalloc()
{
    try {
        auto list = std::make_unique<ImArgList>();
        list->rows.emplace_back();
        const std::int32_t entry = ImHandles::M0handalloc();
        if (entry < 0) return entry;
        ImHandles::M0handput(entry, list.get());
        cmd().lists.push_back(std::move(list));
        return entry + 1;
    } catch (const std::bad_alloc&) {
        return ImMessages::report_memory(kModule, "malloc", "Failed malloc for size 16");
    }
}

// Appends a keyword row even if the name is already there and returns the new row count, e.g. 2
// for the first keyword after the positional row.
std::int32_t M0argaddkw(std::int32_t handle, std::string_view name)
{
    ImArgList* list = M0argptr(handle);
    if (list == nullptr) return kNoList;
    try {
        list->rows.push_back(ImKwArg{{std::string(name)}});
    } catch (const std::bad_alloc&) {
        return ImMessages::report_memory(kModule, "realloc", "Failed realloc for size 16");
    }
    return static_cast<std::int32_t>(list->rows.size());
}

// Adds one value and returns the row's entry count. Keyword rows are searched from the last down
// with an exact, case-sensitive comparison rather than M0keycmp, so a value joins the latest row
// of that name; an unknown keyword gives kNoList.
std::int32_t M0argadd(std::int32_t handle, const char* keyword, std::string value)
{
    ImArgList* list = M0argptr(handle);
    if (list == nullptr) return kNoList;
    ImKwArg* row = nullptr;
    if (selects_positional(keyword)) {
        row = &list->rows[0];
    } else {
        for (std::size_t r = list->rows.size() - 1; r >= 1 && row == nullptr; --r)
            if (!list->rows[r].entries.empty() && list->rows[r].entries[0] == keyword) row = &list->rows[r];
    }
    if (row == nullptr) return kNoList;
    try {
        row->entries.push_back(std::move(value));
    } catch (const std::bad_alloc&) {
        return ImMessages::report_memory(kModule, "realloc", "Failed realloc for size 8");
    }
    return static_cast<std::int32_t>(row->entries.size());
}

// Finds the row for a pattern and says where it came from: 1000 from the list, 2000 from the
// string-table cache, 0 when there is no list or no row. The string table is consulted only for
// the current command, named by 0 or by its own handle.
std::int32_t M0arggetkw(std::int32_t handle, const char* pattern, const ImKwArg** row)
{
    if (row == nullptr)
        return ImMessages::report_parameter(
            kModule, std::string("missing ImKwArg **kw - can't get keyword = ") + (pattern != nullptr ? pattern : ""));
    *row = nullptr;
    ImArgList* list = M0argptr(handle);
    if (list == nullptr) return 0;
    if (selects_positional(pattern)) {
        *row = &list->rows[0];
        return kFoundInCommand;
    }
    if ((*row = find_row(*list, pattern)) != nullptr) return kFoundInCommand;
    if (handle == 0 || handle == cmd().current) {
        if ((*row = string_table_row(pattern)) != nullptr) return kFoundInStringTable;
    }
    return 0;
}

// Position 0 is entry 0, the keyword or the command name, and position k is value k. The value is
// cleared first, so a result of 0 always leaves it empty; a position past the end or an entry
// equal to the default marker gives 0.
std::int32_t M0argget(std::int32_t handle, const char* pattern, std::int32_t position, std::string* value)
{
    if (value == nullptr)
        return ImMessages::report_parameter(
            kModule, std::string("missing char **value - can't get arg for keyword = ") + (pattern != nullptr ? pattern : ""));
    if (position < 0) return ImMessages::report_parameter(kModule, "invalid parm for position = " + std::to_string(position));
    value->clear();
    const ImKwArg* row = nullptr;
    const std::int32_t code = M0arggetkw(handle, pattern, &row);
    if (row == nullptr) return code;
    if (static_cast<std::size_t>(position) >= row->entries.size()) return 0;
    const std::string& entry = row->entries[static_cast<std::size_t>(position)];
    if (entry == kDefaultMarker) return 0;
    *value = entry;
    return code;
}

// Writes text at a position of the keyword's row in this list and returns the row's entry count. A
// keyword absent from the list, or answered only from the string table, first gets a new row named
// by the pattern up to its dot, so "DEV.ICE" adds DEV and the cache row is never written.
std::int32_t M0argput(std::int32_t handle, const char* pattern, std::int32_t position, std::string_view text)
{
    if (position < 0) return ImMessages::report_parameter(kModule, "invalid parm for position = " + std::to_string(position));
    const ImKwArg* found = nullptr;
    std::int32_t code = M0arggetkw(handle, pattern, &found);
    if (code < 0) return code;
    try {
        if (code != kFoundInCommand) {
            const std::string_view p = pattern != nullptr ? std::string_view(pattern) : std::string_view();
            const std::int32_t added = M0argaddkw(handle, p.substr(0, p.find('.')));
            if (added < 0) return added;
            // Adding a row may move the rows vector, so the row is found again rather than the old
            // pointer reused.
            code = M0arggetkw(handle, pattern, &found);
            if (found == nullptr) return ImMessages::kBadParameter;
        }
        // The pointer from M0arggetkw refers to this list's own rows, which are not const, so the
        // value can be written through it.
        ImKwArg& row = const_cast<ImKwArg&>(*found);
        const auto pos = static_cast<std::size_t>(position);
        if (pos < row.entries.size()) {
            row.entries[pos] = std::string(text);
        } else {
            while (row.entries.size() < pos) row.entries.emplace_back(kDefaultMarker);
            row.entries.emplace_back(text);
        }
        return static_cast<std::int32_t>(row.entries.size());
    } catch (const std::bad_alloc&) {
        return ImMessages::report_memory(kModule, "malloc", "Failed malloc for size " + std::to_string(text.size() + 1));
    }
}

// Counts the row's values, entry 0 left out; without a row the lookup code, 0 or negative, is
// returned.
std::int32_t Imargnum(std::int32_t handle, const char* pattern)
{
    const ImKwArg* row = nullptr;
    const std::int32_t code = M0arggetkw(handle, pattern, &row);
    if (row == nullptr) return code;
    return static_cast<std::int32_t>(row->entries.size()) - 1;
}

// Counts keyword rows, leaving out the quote row and empty rows, and collects up to n names. With
// n = 2 and three keywords, two names come back with kTooManyNames; with n = 0 only the count is
// returned.
std::int32_t Imargnam(std::int32_t handle, std::int32_t n, std::vector<std::string>* names)
{
    const ImArgList* list = M0argptr(handle);
    if (list == nullptr) return kBadHandle;
    if (n > 0 && names == nullptr)
        return ImMessages::report_parameter(kModule, "missing char **keywords - can't retrieve keyword names");
    if (names != nullptr) names->clear();
    std::int32_t count = 0;
    for (std::size_t r = 1; r < list->rows.size(); ++r) {
        const ImKwArg& row = list->rows[r];
        if (row.entries.empty() || row.entries[0] == kQuoteRow) continue;
        if (names != nullptr && count < n) names->push_back(row.entries[0]);
        ++count;
    }
    return (n > 0 && count > n) ? kTooManyNames : count;
}

std::int32_t Imargfree(std::int32_t handle)
{
    ImArgList* list = M0argptr(handle);
    // Handle 0 is refused although it reaches the current list, so the current command is freed
    // only by its own number.
    if (list == nullptr || handle == 0) return kNoList;
    auto& lists = cmd().lists;
    // Erasing the owner destroys the list; a freed current command resets the current handle to 0,
    // then the pool entry is released.
    const auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& p) { return p.get() == list; });
    if (it != lists.end()) lists.erase(it);
    if (cmd().current == handle) cmd().current = 0;
    return ImHandles::M0handfree(handle - 1);
}

// Handle 0 leaves the current command as it is. The count-only Imargnam call serves as the handle
// check before the handle becomes current.
std::int32_t M0cmdput(std::int32_t handle)
{
    if (handle == 0) return 0;
    if (Imargnam(handle, 0, nullptr) == kBadHandle) {
        return ImMessages::report_parameter(kModule,
                                            "can't set arg-fetching to illegal arg_handle parm =" + std::to_string(handle));
    }
    cmd().current = handle;
    return 0;
}

std::int32_t M0cmdget() { return cmd().current; }
std::int32_t Imcmdnum(const char* pattern) { return Imargnum(0, pattern); }
std::int32_t Imcmdnam(std::int32_t n, std::vector<std::string>* names) { return Imargnam(0, n, names); }

// Gives 0 on a match, -1 for an empty pattern and -2 otherwise. With "DEV.ICE" the typed word must
// have 3 to 6 letters and begin DEVICE: "devi" matches, "de" and "devices" do not. A dot in first
// place is no abbreviation mark, and the pattern is then compared whole.
std::int32_t M0keycmp(std::string_view pattern, std::string_view typed)
{
    pattern = trim_right(pattern);
    typed = trim_right(typed);
    if (pattern.empty()) return -1;
    const std::size_t dot = pattern.find('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::string full(pattern);
        full.erase(dot, 1);
        if (typed.size() < dot || typed.size() > full.size()) return -2;
        return equal_nocase(typed, std::string_view(full).substr(0, typed.size())) ? 0 : -2;
    }
    // A star counts only without a dot: "CALB*" takes any word of at least four letters beginning
    // CALB.
    if (dot == std::string_view::npos && pattern.back() == '*') {
        const std::string_view stem = pattern.substr(0, pattern.size() - 1);
        if (typed.size() < stem.size()) return -2;
        return equal_nocase(typed.substr(0, stem.size()), stem) ? 0 : -2;
    }
    return equal_nocase(pattern, typed) ? 0 : -2;
}

// A word without '=' is a value of the current row, row 0 until a keyword appears; NAME=VALUE
// starts row NAME with that value and NAME= starts it empty. So {"cmd", "a", "DEV=b", "c"} gives
// row 0 {cmd, a} and row {DEV, b, c}.
std::int32_t M0varg(int argc, const char* const* argv)
{
    const std::int32_t handle = M0argalloc();
    if (handle < 0) return handle;
    try {
        ImArgList& list = *M0argptr(handle);
        std::size_t current = 0;
        const auto add = [&](std::string_view word) {
            ImKwArg& row = list.rows[current];
            const bool quote = current > 0 && row.entries[0] == kQuoteRow;
            // X in either case becomes the default marker, except in the quote row, where text is
            // kept as typed.
            row.entries.emplace_back(!quote && equal_nocase(word, "X") ? kDefaultMarker : word);
        };
        for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
            const std::string_view word = argv[i];
            // A word starting with a double quote, unless an '=' follows it, opens the quote
            // field: the rest of it and every later word, joined by blanks, become one quote-row
            // value and end the scan.
            if (!word.empty() && word[0] == '"' && (word.size() < 2 || word[1] != '=')) {
                std::string text(word.substr(1));
                for (int j = i + 1; j < argc && argv[j] != nullptr; ++j) text.append(" ").append(argv[j]);
                list.rows.push_back(ImKwArg{{std::string(kQuoteRow), std::move(text)}});
                break;
            }
            const std::size_t eq = word.find('=');
            if (eq == std::string_view::npos) {
                add(word);
                continue;
            }
            std::string name(word.substr(0, eq));
            // QUOTE= is another way to name the quote row.
            if (name == "QUOTE") name = kQuoteRow;
            list.rows.push_back(ImKwArg{{std::move(name)}});
            current = list.rows.size() - 1;
            if (eq + 1 < word.size()) add(word.substr(eq + 1));
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while copying the words: report it and give the code, so that
        // the start-up fails with its own message instead of the process crashing.
        Imargfree(handle);
        return ImMessages::report_memory(kModule, "malloc", "Failed malloc for size 0");
    }
    return handle;
}

std::int32_t M0argstrtabset(std::int32_t value)
{
    // Negative values are stored as 0, which turns the defaults off; the stored value is returned.
    cmd().strtab_switch = value < 0 ? 0 : value;
    return cmd().strtab_switch;
}

std::optional<std::string> current_command_name()
{
    const ImArgList* list = M0argptr(0);
    if (list == nullptr || list->rows.empty() || list->rows[0].entries.empty()) return std::nullopt;
    return list->rows[0].entries[0];
}

// ---- by-reference twins ----

namespace {

// Returns a string so that the c_str handed on stays valid for the whole call.
std::string field(std::string_view f) { return std::string(trim_right(f)); }

// Writes each name into its own field of field_length characters, stopping at the first field that
// would overrun out. After a successful count the result is minus the number of names longer than
// a field: with width 8, DEVICE and CALIBRATION give -1.
std::int32_t fill_names(std::int32_t code, const std::vector<std::string>& names, std::span<char> out,
                        std::int32_t field_length)
{
    // A width of zero or less writes nothing and keeps the code.
    if (field_length <= 0) return code;
    std::int32_t cut = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t at = i * static_cast<std::size_t>(field_length);
        if (at + static_cast<std::size_t>(field_length) > out.size()) break;
        ImTextUtil::strtofs(out.data() + at, names[i], field_length);
        if (names[i].size() > static_cast<std::size_t>(field_length)) ++cut;
    }
    return (code >= 0 && cut > 0) ? -cut : code;
}

}  // namespace

std::int32_t m0cmdget_() { return M0cmdget(); }
std::int32_t m0cmdput_(const std::int32_t& handle) { return M0cmdput(handle); }
std::int32_t imargnum_(const std::int32_t& handle, std::string_view keyword)
{
    return Imargnum(handle, field(keyword).c_str());
}
std::int32_t imargnam_(const std::int32_t& handle, const std::int32_t& n, std::span<char> names,
                       std::int32_t field_length)
{
    std::vector<std::string> found;
    // Names are collected only when some are wanted, so n = 0 stays a count-only call.
    const std::int32_t code = Imargnam(handle, n, n > 0 ? &found : nullptr);
    return fill_names(code, found, names, field_length);
}
std::int32_t imargfree_(const std::int32_t& handle) { return Imargfree(handle); }
std::int32_t m0argput_(const std::int32_t& handle, std::string_view keyword, const std::int32_t& position,
                       std::string_view text)
{
    // Trailing blanks are dropped from the text as well as from the keyword.
    return M0argput(handle, field(keyword).c_str(), position, trim_right(text));
}
std::int32_t m0keycmp_(std::string_view pattern, std::string_view typed) { return M0keycmp(pattern, typed); }
std::int32_t m0argstrtabset_(const std::int32_t& value) { return M0argstrtabset(value); }
std::int32_t imcmdnum_(std::string_view keyword) { return imargnum_(0, keyword); }
std::int32_t imcmdnam_(const std::int32_t& n, std::span<char> names, std::int32_t field_length)
{
    return imargnam_(0, n, names, field_length);
}

}  // namespace ImCmdModel
