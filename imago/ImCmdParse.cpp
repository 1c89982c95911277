/*
 * Splits command text into tokens under a ten-field syntax, builds argument lists from them and
 * writes lists back out as text. next_token keeps its place in a Tokenizer that refers to a
 * pending text and a position: M0argtok and Imargparse use the ones in the process's command
 * state, so a call with no text continues the previous one, while parse_line uses locals and
 * leaves that state alone. parse_on feeds the tokens into an ImCmdModel list until a terminator or
 * the end of the text. M0keytxt and Imargcmd quote entries that hold syntax characters, and the
 * twins ending in an underscore convert blank-padded fields.
 */
#include "imago/ImCmdParse.hpp"

#include <cctype>
#include <new>
#include <vector>

#include "imago/ImCmdModel.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"

namespace ImCmdParse {

namespace {

// Module name passed with every report this file makes.
constexpr std::string_view kModule = "argparse";
// Defaults of the ten syntax fields, by index: blanks, keyword markers, terminators, quote-field
// openers, their closers, string openers, their closers, the escape character, the word read as
// default and what it becomes.
constexpr std::array<std::string_view, 10> kDefaults = {" ", "=,", ";", "{\"", "}", "'", "'", "", "X", "x"};

// Refers to the pending text and read position it works on, so a later call continues where this
// one stopped; absent text means nothing is pending.
struct Tokenizer {
    std::optional<std::string>& text;
    std::size_t& position;
};

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Reads one token. A non-null text replaces whatever was pending, trailing blanks dropped; a null
// text continues the pending one, and with nothing pending the result is 0.
std::int32_t next_token(Tokenizer t, const char* text, const ArgSyntax& syn, std::string* token)
{
    if (token == nullptr) {
        const std::string shown = text != nullptr ? std::string(text) : t.text.value_or("");
        return ImMessages::report_parameter(kModule, "missing char **argstr - can't get token for txtstr = " + shown);
    }
    token->clear();
    if (text != nullptr) {
        std::string_view v(text);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        t.text = std::string(v);
        t.position = 0;
    }
    if (!t.text) return 0;
    const std::string& s = *t.text;
    std::size_t& p = t.position;
    const auto& f = syn.field;
    while (p < s.size() && (in(f[0], s[p]) || in(f[1], s[p]))) ++p;
    // The end of the text or a terminator returns the position reached instead of a token kind.
    // With "A B;C" the third call consumes ';' and returns 4, leaving C pending; only at the end
    // is the text dropped.
    if (p >= s.size() || in(f[2], s[p])) {
        if (p < s.size()) ++p;
        const auto reached = static_cast<std::int32_t>(p);
        if (p >= s.size()) t.text.reset();
        return reached;
    }
    const char c = s[p];
    // A quote-field opener takes the closer at the same index of field 4: by default '{' closes
    // with '}' and nests, while '"' has no closer and takes the rest of the text. An unclosed
    // brace also runs to the end.
    if (const std::size_t k = f[3].find(c); k != std::string::npos) {
        const bool closes = k < f[4].size();
        const char closer = closes ? f[4][k] : '\0';
        std::size_t q = p + 1;
        int level = 1;
        std::size_t end = s.size();
        for (; closes && q < s.size(); ++q) {
            if (s[q] == closer) {
                if (--level == 0) {
                    end = q;
                    break;
                }
            } else if (s[q] == c) {
                ++level;
            }
        }
        *token = s.substr(p + 1, end - (p + 1));
        p = end < s.size() ? end + 1 : s.size();
        return kQuoteField;
    }
    if (const std::size_t k = f[5].find(c); k != std::string::npos) {
        // A string closes with its paired closer, or with the opener itself when field 6 is
        // shorter. An escape character makes the next character literal; without one a doubled
        // closer stands for one, so 'it''s' reads it's.
        const char closer = k < f[6].size() ? f[6][k] : c;
        const char escape = f[7].empty() ? '\0' : f[7][0];
        std::size_t q = p + 1;
        bool closed = false;
        std::string out;
        while (q < s.size()) {
            if (escape != '\0' && s[q] == escape && q + 1 < s.size()) {
                out += s[q + 1];
                q += 2;
            } else if (s[q] == closer) {
                if (escape == '\0' && q + 1 < s.size() && s[q + 1] == closer) {
                    out += closer;
                    q += 2;
                } else {
                    closed = true;
                    ++q;
                    break;
                }
            } else {
                out += s[q++];
            }
        }
        // An unclosed string is reported, drops the pending text and gives kMismatchedQuotes.
        if (!closed) {
            ImMessages::Imeprintf("Mismatched quotes: %s\n", s.c_str());
            t.text.reset();
            return kMismatchedQuotes;
        }
        p = q;
        while (p < s.size() && in(f[0], s[p])) ++p;
        // A marker after the string makes it an upper-cased keyword; the marker itself is left for
        // the next call to skip.
        if (p < s.size() && in(f[1], s[p])) {
            *token = upper(std::move(out));
            return kKeyword;
        }
        *token = std::move(out);
        return kValue;
    }
    // A plain word runs up to the next blank, marker, terminator or opener.
    std::size_t q = p;
    while (q < s.size() && !in(f[0], s[q]) && !in(f[1], s[q]) && !in(f[2], s[q]) && !in(f[3], s[q]) &&
           !in(f[5], s[q]))
        ++q;
    std::string word = s.substr(p, q - p);
    p = q;
    while (p < s.size() && in(f[0], s[p])) ++p;
    if (p < s.size() && in(f[1], s[p])) {
        *token = upper(std::move(word));
        return kKeyword;
    }
    // Only an unquoted word equal to field 8, case ignored, becomes field 9, so a quoted 'X' stays
    // X.
    if (word.size() == f[8].size() && ImTextUtil::Imstricmp(word.c_str(), f[8].c_str()) == 0) word = f[9];
    *token = std::move(word);
    return kValue;
}

// A keyword opens a new row, a value joins the current row, and a quote field joins the first
// quote row, which then takes later values too. A non-negative result ends the parse and goes to
// consumed: 0 at the end of the text, else the position after the terminator.
std::int32_t parse_on(Tokenizer t, const char* text, const ArgSyntax& syn, std::int32_t* consumed)
{
    const std::int32_t handle = ImCmdModel::M0argalloc();
    if (handle < 0) return handle;
    std::size_t current = 0;
    bool first = true;
    try {
        for (;;) {
            std::string token;
            const std::int32_t kind = next_token(t, first ? text : nullptr, syn, &token);
            first = false;
            ImCmdModel::ImArgList& list = *ImCmdModel::M0argptr(handle);
            if (kind == kKeyword) {
                list.rows.push_back(ImCmdModel::ImKwArg{{std::move(token)}});
                current = list.rows.size() - 1;
            } else if (kind == kValue) {
                list.rows[current].entries.push_back(std::move(token));
            } else if (kind == kQuoteField) {
                std::size_t quote = 0;
                for (std::size_t r = 1; r < list.rows.size() && quote == 0; ++r)
                    if (!list.rows[r].entries.empty() && list.rows[r].entries[0] == ImCmdModel::kQuoteRow) quote = r;
                if (quote == 0) {
                    list.rows.push_back(ImCmdModel::ImKwArg{{std::string(ImCmdModel::kQuoteRow)}});
                    quote = list.rows.size() - 1;
                }
                current = quote;
                list.rows[current].entries.push_back(std::move(token));
            } else if (kind >= 0) {
                if (consumed != nullptr) *consumed = kind;
                return handle;
            } else {
                // On an error code the partial list is freed and the code returned.
                ImCmdModel::Imargfree(handle);
                return kind;
            }
        }
    } catch (const std::bad_alloc&) {
        ImCmdModel::Imargfree(handle);
        return ImMessages::report_memory(kModule, "malloc", "Failed malloc for size 0");
    }
}

// Entries holding a default syntax character, or exactly X, are quoted so they would not read back
// as syntax or as the default marker.
bool needs_quotes(const std::string& entry)
{
    if (entry == "X") return true;
    for (const char c : entry)
        if (in(" =,;{}\"'", c)) return true;
    return false;
}

// The default marker is written as X; quoted entries double each apostrophe, so it's becomes
// 'it''s'.
void append_entry(std::string& out, const std::string& entry)
{
    if (entry == ImCmdModel::kDefaultMarker) {
        out += 'X';
    } else if (needs_quotes(entry)) {
        out += '\'';
        for (const char c : entry) {
            out += c;
            if (c == '\'') out += '\'';
        }
        out += '\'';
    } else {
        out += entry;
    }
}

// Splits a flat buffer into ten fields of width characters. A blank field stays null, so
// M0argsyntax falls back to the default and no field can be set empty this way; keep owns the
// strings the pointers refer to.
std::vector<const char*> syntax_fields(std::span<const char> fields, std::int32_t width, std::vector<std::string>& keep)
{
    std::vector<const char*> out(10, nullptr);
    if (width <= 0) return out;
    keep.assign(10, {});
    for (std::size_t i = 0; i < 10; ++i) {
        const std::size_t at = i * static_cast<std::size_t>(width);
        if (at + static_cast<std::size_t>(width) > fields.size()) break;
        std::string_view f(fields.data() + at, static_cast<std::size_t>(width));
        while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
        if (f.empty()) continue;
        keep[i] = std::string(f);
        out[i] = keep[i].c_str();
    }
    return out;
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// Gives -1 when there is no text or it is longer than the field, else 0.
std::int32_t to_field(const std::optional<std::string>& text, std::span<char> out)
{
    ImTextUtil::strtofs(out.data(), text.value_or(""), static_cast<std::int32_t>(out.size()));
    if (!text) return -1;
    return text->size() > out.size() ? -1 : 0;
}

}  // namespace

// A null table, or a null entry in it, takes the default for that field.
void M0argsyntax(ArgSyntax& syntax, const char* const* texts)
{
    for (std::size_t i = 0; i < 10; ++i)
        syntax.field[i] = (texts != nullptr && texts[i] != nullptr) ? std::string(texts[i]) : std::string(kDefaults[i]);
}

std::int32_t M0argtok(const char* text, const char* const* syntax, std::string* token)
{
    ArgSyntax syn;
    M0argsyntax(syn, syntax);
    ImProcess::CommandState& c = ImProcess::process_state().command;
    return next_token(Tokenizer{c.pending, c.position}, text, syn, token);
}

// The process's pending text is used, so after a terminator a call with null text parses the next
// command of the same text.
std::int32_t Imargparse(const char* text, const char* const* syntax, std::int32_t* consumed)
{
    ArgSyntax syn;
    M0argsyntax(syn, syntax);
    ImProcess::CommandState& c = ImProcess::process_state().command;
    return parse_on(Tokenizer{c.pending, c.position}, text, syn, consumed);
}

std::int32_t M0cmdparse(const char* text, std::int32_t* consumed) { return Imargparse(text, nullptr, consumed); }

std::int32_t parse_text(std::string_view text) { return parse_line(text, nullptr); }

// A local tokenizer leaves the process's pending text and position alone; the copy supplies
// null-terminated text.
std::int32_t parse_line(std::string_view text, const char* const* syntax)
{
    ArgSyntax syn;
    M0argsyntax(syn, syntax);
    std::optional<std::string> pending;
    std::size_t position = 0;
    const std::string copy(text);
    return parse_on(Tokenizer{pending, position}, copy.c_str(), syn, nullptr);
}

// A quote row gives a double quote before each value; other rows give each entry followed by a
// blank, the keyword by '=' instead, so row {DEV, a b} becomes DEV='a b' with a trailing blank.
std::optional<std::string> M0keytxt(std::int32_t handle, std::int32_t row)
{
    const ImCmdModel::ImArgList* list = ImCmdModel::M0argptr(handle);
    if (list == nullptr || row < 0 || static_cast<std::size_t>(row) >= list->rows.size()) return std::nullopt;
    const auto& entries = list->rows[static_cast<std::size_t>(row)].entries;
    std::string out;
    if (row > 0 && !entries.empty() && entries[0] == ImCmdModel::kQuoteRow) {
        for (std::size_t i = 1; i < entries.size(); ++i) out += '"' + entries[i];
        return out;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        append_entry(out, entries[i]);
        out += (row > 0 && i == 0) ? '=' : ' ';
    }
    return out;
}

// Every row is written in order except quote rows, then the first quote row goes last, since under
// the default syntax a '"' quote field runs to the end of the text.
std::optional<std::string> Imargcmd(std::int32_t handle)
{
    const ImCmdModel::ImArgList* list = ImCmdModel::M0argptr(handle);
    if (list == nullptr) return std::nullopt;
    std::string out;
    std::optional<std::int32_t> quote;
    for (std::size_t r = 0; r < list->rows.size(); ++r) {
        const auto& entries = list->rows[r].entries;
        if (r > 0 && !entries.empty() && entries[0] == ImCmdModel::kQuoteRow) {
            if (!quote) quote = static_cast<std::int32_t>(r);
            continue;
        }
        out += M0keytxt(handle, static_cast<std::int32_t>(r)).value_or("");
    }
    if (quote) out += M0keytxt(handle, *quote).value_or("");
    return out;
}

std::optional<std::string> Imcmd() { return Imargcmd(0); }

void Imargdump(std::int32_t handle)
{
    const ImCmdModel::ImArgList* list = ImCmdModel::M0argptr(handle);
    if (list == nullptr) return;
    const std::string text = Imargcmd(handle).value_or("");
    // The command text is cut to 149 characters, and each name and value below to 50.
    ImMessages::Imdprintf("\nCommand = %.*s\n", 149, text.c_str());
    ImMessages::Imdprintf("%57s #keywords=%d\n", "", static_cast<int>(list->rows.size()));
    for (const auto& row : list->rows) {
        const std::string name = row.entries.empty() ? std::string() : row.entries[0];
        const int values = row.entries.empty() ? 0 : static_cast<int>(row.entries.size()) - 1;
        ImMessages::Imdprintf("Keyword = %-50.50s (#args=%d)\n", name.c_str(), values);
        for (std::size_t i = 1; i < row.entries.size(); ++i)
            ImMessages::Imdprintf("    Arg = %-50.50s (      %d)\n", row.entries[i].c_str(), static_cast<int>(i));
    }
    ImMessages::Imdprintf("\n");
}

std::int32_t m0argtok_(std::string_view text, std::span<const char> syntax, std::int32_t syntax_width,
                       std::span<char> token)
{
    std::vector<std::string> keep;
    const std::vector<const char*> fields = syntax_fields(syntax, syntax_width, keep);
    std::string out;
    const std::string copy = trimmed(text);
    // A blank text is passed as null, continuing the pending text instead of starting an empty
    // one.
    const std::int32_t kind = M0argtok(copy.empty() ? nullptr : copy.c_str(), fields.data(), &out);
    ImTextUtil::strtofs(token.data(), out, static_cast<std::int32_t>(token.size()));
    return kind;
}

std::int32_t imargparse_(std::string_view text, std::span<const char> syntax, std::int32_t syntax_width,
                         std::int32_t& consumed)
{
    std::vector<std::string> keep;
    const std::vector<const char*> fields = syntax_fields(syntax, syntax_width, keep);
    const std::string copy = trimmed(text);
    // Here a blank text is still passed, so it starts a new parse and yields a list with only an
    // empty positional row.
    return Imargparse(copy.c_str(), fields.data(), &consumed);
}

std::int32_t m0cmdparse_(std::string_view text, std::int32_t& consumed)
{
    const std::string copy = trimmed(text);
    return M0cmdparse(copy.c_str(), &consumed);
}

std::int32_t imargcmd_(const std::int32_t& handle, std::span<char> text) { return to_field(Imargcmd(handle), text); }
std::int32_t imcmd_(std::span<char> text) { return to_field(Imcmd(), text); }
void imargdump_(const std::int32_t& handle) { Imargdump(handle); }

}  // namespace ImCmdParse
