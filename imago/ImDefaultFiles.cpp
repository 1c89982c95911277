/*
 * Answers questions about configuration defaults. Given a command name, it searches a list of
 * default files in order for the first logical line whose first word is that command. It parses
 * that line into a table of keywords and their values. From the table it hands out single values
 * (as text or converted), value counts, keyword names or the whole table as text. The file list
 * and the loaded table live in the process-wide state, so M0SetDefaultFiles (or its twin) must set
 * the list before any look-up can find anything. A table is read once and reused while later calls
 * ask for the same command; the lower-case, underscore-suffixed functions wrap the others for
 * callers passing fixed-width character fields.
 */
#include "imago/ImDefaultFiles.hpp"

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <istream>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "imago/ImCmdModel.hpp"
#include "imago/ImCmdParse.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImTokenConv.hpp"

namespace ImDefaultFiles {

namespace {

using ImProcess::DefaultEntry;
using ImProcess::DefaultFileState;

// The state every function here shares; it lasts across calls, so a table loaded by one call
// serves the next.
DefaultFileState& defaults() { return ImProcess::process_state().defaults; }

// One row of the message table: a status code and the text M0GetDefaultConfErrorString gives for
// it.
struct CodeText {
    std::int32_t code;
    std::string_view text;
};

// Searched linearly for the first row with the code; a code not in it gets kGeneralError instead.
constexpr std::array<CodeText, 24> kCodeTexts = {{
    {kNullCommand, "GetConfigDefaultHandle: NULL input value for command name"},
    {kNoFiles, "GetConfigDefaultHandle: Files requested do not exist"},
    {kReadError, "GetConfigDefaultHandle: File read error"},
    {kParseError, "GetConfigDefaultHandle: Unable to parse string from file"},
    {kParsedValue, "GetConfigDefaultHandle: Unable to get parsed value from string"},
    {kLoadNullCommand, "LoadDefaultParmList: NULL input value for command name"},
    {kTooManyKeywords, "LoadDefaultParmList: Unable to get list of keywords from file"},
    {kKeywordListMemory, "LoadDefaultParmList: Memory allocation error for keyword list"},
    {kKeywordNameMemory, "LoadKeywordStruct: Memory allocation error for keyword name"},
    {kParameterCount, "LoadKeywordStruct: Unable to get number of parameters for keyword"},
    {kParameterListMemory, "LoadKeywordStruct: Memory allocation error for parameter list"},
    {kParameterValue, "LoadKeywordStruct: Unable to get parameter value for keyword"},
    {kNullKeyword, "M0GetDefaultArgStr: NULL input value for keyword"},
    {kNoKeyword, "M0GetDefaultArgStr: Keyword specified does not exist"},
    {kNoPosition, "M0GetDefaultArgStr: Position number requested doesn't exist"},
    {kValueMemory, "M0GetDefaultArgStr: Mempry allocation error for new value"},
    {kKeywordsMemory, "M0GetDefaultKeywords: Memory allocation error for keyword list"},
    {kNumParmsNullKeyword, "M0GetDefaultKeyNumParms: NULL input value for keyword"},
    {kNumParmsNoKeyword, "M0GetDefaultKeyNumParms: Keyword specified does not exist"},
    {kBadFileCount, "M0SetDefaultFiles: Invalid input value for number of default files"},
    {kNullFileList, "M0SetDefaultFiles: NULL input value for default file list"},
    {kFileListMemory, "M0SetDefaultFiles: Memory allocation error for default file list"},
    {kNoKeywordsFound, "M0GetDefaultString: No keywords found"},
    {kStringMemory, "GetDefaultKeywordString: Memory allocation error"},
}};

constexpr std::string_view kGeneralError = "Configuration File System: General error";

// The parser's syntax for these files: blanks and tabs separate words, the rest as usual.
constexpr std::array<const char*, 10> kFileSyntax = {" \t",    nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr};

// The characters counted as white space when finding a line's last non-blank character.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// One physical line as the logical lines need it: at most the characters a logical line
// can still take, its length, its last character other than white space and whether it
// is a comment. The rest of a long line is read past without being stored.
struct PhysicalLine {
    // The first characters of the line, no more than the logical line still has room for; length
    // counts all of them.
    std::string kept;
    std::size_t length = 0;
    std::size_t last = 0;  // position after the last non-blank character; 0: none
    // The character just before position last; a '\' here marks a continued line.
    char last_char = '\0';
    // True only when the line's very first character is '#'; a '#' further in does not make a
    // comment.
    bool comment = false;
};

enum class Read { Line, End, Error };

// Reads the next physical line of IN into P, keeping at most ROOM of its characters.
// End: nothing before the end of the file; Error: a failed read, or a line with no end
// within its first kMaxPhysicalLine characters (a file without line ends, a device that
// never ends, would otherwise be read whole).
Read read_physical(std::istream& in, std::size_t room, PhysicalLine& p)
{
    // Every field is reset, so a line shorter than the previous one keeps nothing of it.
    p.kept.clear();
    p.length = 0;
    p.last = 0;
    p.last_char = '\0';
    p.comment = false;
    // getline stores at most 4095 characters of a chunk, keeping the last place for its
    // terminating null.
    std::array<char, 4096> chunk;
    for (;;) {
        in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (in.bad()) return Read::Error;
        auto n = static_cast<std::size_t>(in.gcount());
        // Three ways the chunk ends: the line end (extracted, not stored), the end of the
        // file, or a full chunk with more of the line to come.
        const bool full = in.fail() && !in.eof();
        const bool at_end = !in.fail() && !in.eof();
        // gcount counts the extracted line end, which is not part of the line: "ab\n" gives gcount
        // 3 and n 2.
        if (at_end) --n;
        // Nothing was read in this call and no earlier chunk of this line exists; a last line
        // without a line end still returns Line.
        if (!full && !at_end && n == 0 && p.length == 0) return Read::End;
        // Only the first chunk decides, from the line's first character.
        if (p.length == 0 && n > 0) p.comment = chunk[0] == '#';
        // Scans the chunk backwards for its last non-blank character; a later chunk that has one
        // overwrites the result, so last ends at the line's final non-blank. E.g. chunk "ab  " at
        // length 0 gives last 2 and last_char 'b'; a chunk of blanks changes nothing.
        for (std::size_t i = n; i > 0; --i) {
            if (!blank(chunk[i - 1])) {
                p.last = p.length + i;
                p.last_char = chunk[i - 1];
                break;
            }
        }
        // Characters past ROOM are counted in length but not stored.
        if (p.kept.size() < room) p.kept.append(chunk.data(), std::min(n, room - p.kept.size()));
        p.length += n;
        if (!full) return Read::Line;
        // Checked only while more of the line remains, so a line whose final, shorter chunk passes
        // the limit still returns Line.
        if (p.length >= kMaxPhysicalLine) return Read::Error;
        // Clears the failbit a full chunk sets, so the next getline goes on with the same line.
        in.clear();
    }
}

// Reads the next logical line of IN into LINE (comments and blank lines skipped,
// continuations joined, at most kMaxLogicalLine characters). End at the end of the file;
// Error after a failed read or a physical line without an end (read_physical). A read
// that fails without reaching the end, as on a directory, must end the file too: it
// would otherwise give an empty line on every call.
Read next_logical_line(std::istream& in, std::string& line, PhysicalLine& p)
{
    line.clear();
    bool continuing = false;
    for (;;) {
        // The room shrinks as pieces are joined, so the joined line never exceeds kMaxLogicalLine
        // and the subtraction never goes below zero.
        const Read r = read_physical(in, kMaxLogicalLine - line.size(), p);
        if (r == Read::Error) return r;
        if (r == Read::End) break;
        // A comment line is skipped even between continued lines; joining goes on with the line
        // after it.
        if (p.comment) continue;
        // A blank line is skipped before any text, but inside a continuation it is appended and
        // ends the logical line.
        if (p.last == 0 && !continuing) continue;
        // A continued line is cut at its '\' (the blanks after it go too).
        const bool continues = p.last > 0 && p.last_char == '\\';
        line.append(p.kept, 0, continues ? std::min(p.kept.size(), p.last - 1) : p.kept.size());
        if (!continues) break;
        continuing = true;
    }
    // Text already gathered by a continuation still counts as a line at the end of the file. After
    // this, trailing characters that are not printable, such as '\r' or a tab, are removed;
    // trailing spaces are printable and stay.
    if (line.empty() && !continuing) return Read::End;
    while (!line.empty() && !std::isprint(static_cast<unsigned char>(line.back()))) line.pop_back();
    return Read::Line;
}

// The table of one parsed line: its keyword rows in order, then its positional values
// under the empty name.
std::int32_t build_table(const ImCmdModel::ImArgList& list, std::vector<DefaultEntry>& entries)
{
    // Row 0 holds the positional words and rows 1 on the keywords, so four rows mean three
    // keywords; the rows must not be empty, which search_file checks before calling.
    if (list.rows.size() - 1 > kMaxKeywords) return kTooManyKeywords;
    for (std::size_t r = 1; r < list.rows.size(); ++r) {
        const auto& row = list.rows[r].entries;
        // A keyword row's first entry is its name and the rest its values; one row without a name
        // fails the whole table.
        if (row.empty()) return kParameterCount;
        entries.push_back(DefaultEntry{row[0], std::vector<std::string>(row.begin() + 1, row.end())});
    }
    const auto& positional = list.rows[0].entries;
    // Entry 0 of the positional row is the command itself, so only the words after it are kept,
    // and only when there are any.
    if (positional.size() > 1)
        entries.push_back(DefaultEntry{"", std::vector<std::string>(positional.begin() + 1, positional.end())});
    return 0;
}

// Searches one file for the line of COMMAND. 0 and the table filled when found; else the
// file's code (kNoFiles not opened, kParseError, kReadError, kNullCommand at its end).
std::int32_t search_file(const std::string& name, std::string_view command, std::int32_t& last_handle,
                         std::vector<DefaultEntry>& entries)
{
    // A name that cannot be resolved counts as a missing file, and the search moves on to the next
    // one.
    const std::optional<std::string> path = ImFileNames::Impathname(name);
    if (!path) return kNoFiles;
    // Opened without waiting: a FIFO or a device at the name (a folder too) is a file
    // that cannot be read, and never holds the look-up.
    const int fd = ImFileNames::open_input(*path);
    // EINVAL from open_input is taken as a file that exists but cannot be read; any other failure
    // as a missing file.
    if (fd < 0) return errno == EINVAL ? kReadError : kNoFiles;
    // The filebuf takes over the descriptor and closes it when it goes out of scope, on every
    // return below.
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in);
    std::istream in(&file);
    std::string line;
    PhysicalLine physical;
    Read read = Read::Line;
    while ((read = next_logical_line(in, line, physical)) == Read::Line) {
        const std::int32_t handle = ImCmdParse::parse_line(line, kFileSyntax.data());
        // One line that does not parse ends the search of this whole file with kParseError, even
        // if the command's line comes later in it.
        if (handle < 0) return kParseError;
        // Used by load only for its debug messages.
        last_handle = handle;
        const ImCmdModel::ImArgList* list = ImCmdModel::M0argptr(handle);
        // The command must equal the first positional word exactly, case included; the first
        // matching line of the file wins.
        const bool match = list != nullptr && !list->rows.empty() && !list->rows[0].entries.empty() &&
                           list->rows[0].entries[0] == command;
        std::int32_t status = kNullCommand;
        if (match) status = build_table(*list, entries);
        // Freed on both paths, after build_table has run.
        ImCmdModel::Imargfree(handle);
        if (match) return status;
    }
    // A file read to its end without the command gives kNullCommand; a failed read gives
    // kReadError.
    return read == Read::Error ? kReadError : kNullCommand;
}

// Loads the table of COMMAND unless the last successful load was for it.
std::int32_t load(const char* command)
{
    if (command == nullptr || *command == '\0') return kLoadNullCommand;
    DefaultFileState& d = defaults();
    // The same command's table is reused without opening the files again, so changes made to the
    // files after a load are not seen.
    if (d.loaded && d.command == command) return 0;
    // Cleared before searching, so after a failed load no table is left and look-ups find no
    // keyword until a load succeeds.
    d.entries.clear();
    d.file.clear();
    d.command.clear();
    d.loaded = false;
    if (!d.files) return kNoFiles;  // no list set: nothing is searched
    try {
        std::int32_t code = kNoFiles;
        std::int32_t last_handle = -1;
        // Files are searched in list order; the first one holding the command wins and later files
        // are not opened.
        for (const std::string& name : *d.files) {
            std::vector<DefaultEntry> entries;
            code = search_file(name, command, last_handle, entries);
            if (code == 0) {
                ImMessages::Imdprintf("GetConfigDefaultHandle() return code is %d\n", 0);
                d.entries = std::move(entries);
                // Only the first 300 characters of the name are kept.
                d.file = name.substr(0, 300);
                d.command = command;
                d.loaded = true;
                d.last_file = d.file;
                return 0;
            }
            // A missing, unparsable, unreadable or non-matching file lets the search go on; a bad
            // table (too many keywords, a keyword row without a name) stops it at once. After the
            // loop the code returned is the last file's.
            if (code != kNullCommand && code != kNoFiles && code != kParseError && code != kReadError) return code;
        }
        // These messages are only for debugging; search_file has already freed the handle.
        if (last_handle >= 0) {
            ImMessages::Imdprintf("GetConfigDefaultHandle() did not match, free handle %d\n", last_handle);
            ImMessages::Imdprintf("GetConfigDefaultHandle() handle freed\n");
        }
        ImMessages::Imdprintf("GetConfigDefaultHandle() return code is %d\n", code);
        return code;
    } catch (const std::bad_alloc&) {
        // A memory failure leaves no table, with loaded still false.
        d.entries.clear();
        return kKeywordListMemory;
    }
}

// The first entry with that name in the loaded table, or null; the empty name finds the positional
// values. It does not load: callers run load first.
const DefaultEntry* find_entry(std::string_view keyword)
{
    for (const DefaultEntry& e : defaults().entries)
        if (e.name == keyword) return &e;
    return nullptr;
}

// Value POSITION of KEYWORD converted by CONVERT (the token conversions, those that may
// read the clock called without a given time).
template <auto Convert, typename T>
std::int32_t typed(const char* command, const char* keyword, std::int32_t position, T* value)
{
    std::string text;
    const std::int32_t status = M0GetDefaultArgStr(command, keyword, position, &text);
    if (status != 0) return status;
    T v{};
    std::int32_t code = 0;
    if constexpr (std::is_invocable_v<decltype(Convert), const char*, T*, ImTokenConv::Now>)
        code = Convert(text.c_str(), &v, ImTokenConv::Now{});
    else
        code = Convert(text.c_str(), &v);
    // VALUE is written even when the conversion fails, with whatever the conversion left in v.
    if (value != nullptr) *value = v;
    // Every failed conversion becomes -1, while a failed look-up passes its own code up.
    return code < 0 ? -1 : 0;
}

// The values of one keyword, each between single quotes, separated by blanks.
std::int32_t keyword_string(const char* command, const char* keyword, std::string& out)
{
    // This call also loads the table and checks that the keyword exists, so its errors are those
    // of M0GetDefaultKeyNumParms.
    std::int32_t n = 0;
    const std::int32_t status = M0GetDefaultKeyNumParms(command, keyword, &n);
    if (status != 0) return status;
    const DefaultEntry* e = find_entry(keyword);
    // Appends to OUT without clearing it: values a and b give "'a' 'b'", and no values add
    // nothing.
    for (std::size_t i = 0; e != nullptr && i < e->values.size(); ++i) {
        if (i > 0) out += ' ';
        out += '\'' + e->values[i] + '\'';
    }
    return 0;
}

std::string field(std::string_view f) { return ImTextUtil::fsalloc(f.data(), static_cast<std::int32_t>(f.size())); }

void to_field(std::span<char> out, std::string_view text)
{
    ImTextUtil::strtofs(out.data(), text, static_cast<std::int32_t>(out.size()));
}

// Fills CAPACITY fields of WIDTH with NAMES; false when they do not all fit.
bool to_fields(std::span<char> out, std::int32_t width, std::int32_t capacity, const std::vector<std::string>& names)
{
    // E.g. width 8 and three names need capacity 3 and at least 24 characters, name i going to
    // offset i*8; when the check fails nothing is written.
    if (width < 1 || capacity < static_cast<std::int32_t>(names.size()) ||
        out.size() < names.size() * static_cast<std::size_t>(width))
        return false;
    for (std::size_t i = 0; i < names.size(); ++i)
        to_field(out.subspan(i * static_cast<std::size_t>(width), static_cast<std::size_t>(width)), names[i]);
    return true;
}

// Adapts a typed getter to field arguments; the converted command and keyword live until the
// getter returns.
template <typename T>
std::int32_t typed_twin(std::string_view command, std::string_view keyword, std::int32_t position, T& value,
                        std::int32_t (*get)(const char*, const char*, std::int32_t, T*))
{
    const std::string c = field(command);
    const std::string k = field(keyword);
    return get(c.c_str(), k.c_str(), position, &value);
}

}  // namespace

// An environment variable named ENV, when set and not empty, replaces NAMES as the list; even then
// N must be positive and NAMES[0] non-empty.
std::int32_t M0SetDefaultFiles(const char* env, const char* const* names, std::int32_t n)
{
    if (n <= 0) return kBadFileCount;
    if (names == nullptr || names[0] == nullptr || names[0][0] == '\0') return kNullFileList;
    DefaultFileState& d = defaults();
    // Reset only after the argument checks, so a bad count or a missing list keeps the previous
    // list, while a memory failure below leaves none.
    d.files.reset();
    try {
        std::vector<std::string> list;
        const char* value = (env != nullptr && *env != '\0') ? std::getenv(env) : nullptr;
        if (value != nullptr && *value != '\0') {
            std::string_view rest(value);
            // Comma-separated, with empty pieces dropped: "a,,b," gives a and b, and a value of
            // only commas gives an empty list.
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                const std::string_view name = rest.substr(0, comma);
                if (!name.empty()) list.emplace_back(name);
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        } else {
            // Only the first N names are read; a null one is kept as an empty string.
            for (std::int32_t i = 0; i < n; ++i) list.emplace_back(names[i] != nullptr ? names[i] : "");
        }
        // The loaded table is left alone, so a command loaded before is answered from its old
        // table until another command is loaded.
        d.files = std::move(list);
    } catch (const std::bad_alloc&) {
        return kFileListMemory;
    }
    return 0;
}

// POSITION counts from 1; the table of COMMAND is loaded if needed, and the value is copied only
// when VALUE is given.
std::int32_t M0GetDefaultArgStr(const char* command, const char* keyword, std::int32_t position, std::string* value)
{
    ImMessages::Imdprintf("M0GetDefaultArgStr() starting...\n");
    if (keyword == nullptr || position < 1) return kNullKeyword;
    ImMessages::Imdprintf("M0GetDefaultArgStr(): command  = %s\n", command != nullptr ? command : "");
    ImMessages::Imdprintf("M0GetDefaultArgStr(): keyword  = %s\n", keyword);
    ImMessages::Imdprintf("M0GetDefaultArgStr(): position = %d\n", static_cast<int>(position));
    const std::int32_t status = load(command);
    ImMessages::Imdprintf("M0GetDefaultArgStr(): LoadDefaultParmList() status = %d\n", static_cast<int>(status));
    // Only a negative load status stops the look-up.
    if (status < 0) return status;
    const DefaultEntry* e = find_entry(keyword);
    if (e == nullptr) return kNoKeyword;
    // A keyword with two values accepts positions 1 and 2; position 3 gives kNoPosition.
    if (static_cast<std::size_t>(position) > e->values.size()) return kNoPosition;
    if (value != nullptr) *value = e->values[static_cast<std::size_t>(position - 1)];
    return 0;
}

// Each typed getter looks the text up as M0GetDefaultArgStr does, then converts it with the named
// ImTokenConv routine.
std::int32_t M0GetDefaultArgInt(const char* command, const char* keyword, std::int32_t position, std::int32_t* value)
{
    return typed<&ImTokenConv::Imstrtoint>(command, keyword, position, value);
}
std::int32_t M0GetDefaultArgDbl(const char* command, const char* keyword, std::int32_t position, double* value)
{
    return typed<&ImTokenConv::Imstrtodbl>(command, keyword, position, value);
}
std::int32_t M0GetDefaultArgIHR(const char* command, const char* keyword, std::int32_t position, std::int32_t* value)
{
    return typed<&ImTokenConv::Imstrtoihr>(command, keyword, position, value);
}
std::int32_t M0GetDefaultArgDHR(const char* command, const char* keyword, std::int32_t position, double* value)
{
    return typed<&ImTokenConv::Imstrtodhr>(command, keyword, position, value);
}
std::int32_t M0GetDefaultArgILL(const char* command, const char* keyword, std::int32_t position, std::int32_t* value)
{
    return typed<&ImTokenConv::Imstrtoill>(command, keyword, position, value);
}
std::int32_t M0GetDefaultArgDLL(const char* command, const char* keyword, std::int32_t position, double* value)
{
    return typed<&ImTokenConv::Imstrtodll>(command, keyword, position, value);
}
std::int32_t M0GetDefaultArgIYD(const char* command, const char* keyword, std::int32_t position, std::int32_t* value)
{
    return typed<&ImTokenConv::Imstrtoiyd>(command, keyword, position, value);
}

// A keyword written without values counts 0; the empty name counts the positional values.
std::int32_t M0GetDefaultKeyNumParms(const char* command, const char* keyword, std::int32_t* count)
{
    if (keyword == nullptr) return kNumParmsNullKeyword;
    const std::int32_t status = load(command);
    if (status < 0) return status;
    const DefaultEntry* e = find_entry(keyword);
    if (e == nullptr) return kNumParmsNoKeyword;
    if (count != nullptr) *count = static_cast<std::int32_t>(e->values.size());
    return 0;
}

// Names in table order: the keywords as they appear on the line, then the empty name when
// positional values exist.
std::int32_t M0GetDefaultKeywords(const char* command, std::int32_t* count, std::vector<std::string>* names)
{
    const std::int32_t status = load(command);
    if (status < 0) return status;
    try {
        std::vector<std::string> out;
        for (const DefaultEntry& e : defaults().entries) out.push_back(e.name);
        if (count != nullptr) *count = static_cast<std::int32_t>(out.size());
        if (names != nullptr) *names = std::move(out);
    } catch (const std::bad_alloc&) {
        return kKeywordsMemory;
    }
    return 0;
}

// -1 when no list is set or it is empty; -2 when copying it runs out of memory.
std::int32_t M0GetListOfDefaultFiles(std::vector<std::string>* names, std::int32_t* count)
{
    const DefaultFileState& d = defaults();
    if (!d.files || d.files->empty()) return -1;
    try {
        if (names != nullptr) *names = *d.files;
    } catch (const std::bad_alloc&) {
        return -2;
    }
    if (count != nullptr) *count = static_cast<std::int32_t>(d.files->size());
    return 0;
}

// With a KEYWORD, only its quoted values; without one, the whole table as text.
std::int32_t M0GetDefaultString(const char* command, const char* keyword, std::string* text)
{
    std::string out;
    try {
        if (keyword != nullptr) {
            const std::int32_t status = keyword_string(command, keyword, out);
            if (status != 0) return status;
        } else {
            std::vector<std::string> names;
            std::int32_t n = 0;
            const std::int32_t status = M0GetDefaultKeywords(command, &n, &names);
            if (status != 0) return status;
            if (names.empty()) return kNoKeywordsFound;
            // Positional values, under the empty name, are always last in the table, so only the
            // last name needs checking.
            const bool positional = names.back().empty();
            if (positional) {
                names.pop_back();
                // They come first: positional x and keyword lev with 1 and 2 give "'x' lev='1'
                // '2'".
                keyword_string(command, "", out);
                if (!names.empty()) out += ' ';
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) out += ' ';
                out += names[i] + '=';
                keyword_string(command, names[i].c_str(), out);
            }
        }
    } catch (const std::bad_alloc&) {
        return kStringMemory;
    }
    if (text != nullptr) *text = std::move(out);
    return 0;
}

// 0 and the code's text when the code is in the table; else 1 and kGeneralError.
std::int32_t M0GetDefaultConfErrorString(std::int32_t code, std::string* text)
{
    for (const CodeText& c : kCodeTexts) {
        if (c.code == code) {
            if (text != nullptr) *text = std::string(c.text);
            return 0;
        }
    }
    if (text != nullptr) *text = std::string(kGeneralError);
    return 1;
}

// NAMES holds N fields of WIDTH characters side by side.
std::int32_t m0setdefaultfiles_(std::string_view env, std::span<const char> names, std::int32_t width,
                                const std::int32_t& n)
{
    const std::optional<std::string> variable =
        env.empty() || env[0] == '\0' ? std::nullopt : std::optional<std::string>(field(env));
    std::vector<std::string> list;
    const auto w = static_cast<std::size_t>(std::max(width, 0));
    // Only whole fields inside NAMES are read: width 8, n 3 and 20 characters give two names,
    // since the third would need 24.
    for (std::int32_t i = 0; w > 0 && i < n && (static_cast<std::size_t>(i) + 1) * w <= names.size(); ++i)
        list.push_back(field(std::string_view(names.data() + static_cast<std::size_t>(i) * w, w)));
    std::vector<const char*> pointers;
    for (const std::string& s : list) pointers.push_back(s.c_str());
    // Only the fields given are handed on; none given is a missing list.
    const std::int32_t count = n <= 0 ? n : std::max<std::int32_t>(static_cast<std::int32_t>(pointers.size()), 1);
    return M0SetDefaultFiles(variable ? variable->c_str() : nullptr, pointers.empty() ? nullptr : pointers.data(),
                             count);
}

std::int32_t m0getdefaultargstr_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::span<char> value)
{
    std::string text;
    const std::int32_t status = M0GetDefaultArgStr(field(command).c_str(), field(keyword).c_str(), position, &text);
    // VALUE is written only on success; on failure it keeps what it held.
    if (status == 0) to_field(value, text);
    return status;
}

std::int32_t m0getdefaultargint_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgInt);
}
std::int32_t m0getdefaultargdbl_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 double& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgDbl);
}
std::int32_t m0getdefaultargihr_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgIHR);
}
std::int32_t m0getdefaultargdhr_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 double& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgDHR);
}
std::int32_t m0getdefaultargill_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgILL);
}
std::int32_t m0getdefaultargdll_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 double& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgDLL);
}
std::int32_t m0getdefaultargiyd_(std::string_view command, std::string_view keyword, const std::int32_t& position,
                                 std::int32_t& value)
{
    return typed_twin(command, keyword, position, value, &M0GetDefaultArgIYD);
}

std::int32_t m0getdefaultkeynumparms_(std::string_view command, std::string_view keyword, std::int32_t& count)
{
    return M0GetDefaultKeyNumParms(field(command).c_str(), field(keyword).c_str(), &count);
}

// COUNT is set by the look-up even when the names then do not fit, which returns -2.
std::int32_t m0getdefaultkeywords_(std::string_view command, std::int32_t& count, std::span<char> names,
                                   std::int32_t width, const std::int32_t& capacity)
{
    std::vector<std::string> list;
    const std::int32_t status = M0GetDefaultKeywords(field(command).c_str(), &count, &list);
    if (status != 0) return status;
    return to_fields(names, width, capacity, list) ? 0 : -2;
}

std::int32_t m0getlistofdefaultfiles_(std::span<char> names, std::int32_t width, const std::int32_t& capacity,
                                      std::int32_t& count)
{
    std::vector<std::string> list;
    const std::int32_t status = M0GetListOfDefaultFiles(&list, &count);
    if (status != 0) return status;
    // -10 when the file names do not fit; the codes of M0GetListOfDefaultFiles pass through
    // unchanged.
    return to_fields(names, width, capacity, list) ? 0 : -10;
}

std::int32_t m0getdefaultstring_(std::string_view command, std::string_view keyword, std::span<char> text)
{
    // An empty KEYWORD, or one starting with a NUL, asks for the whole table.
    const bool none = keyword.empty() || keyword[0] == '\0';
    const std::string k = none ? std::string() : field(keyword);
    std::string out;
    const std::int32_t status = M0GetDefaultString(field(command).c_str(), none ? nullptr : k.c_str(), &out);
    if (status == 0) to_field(text, out);
    return status;
}

std::int32_t m0getdefaultconferrorstring_(const std::int32_t& code, std::span<char> text)
{
    std::string out;
    const std::int32_t status = M0GetDefaultConfErrorString(code, &out);
    // The text is written whether or not the code was in the table.
    to_field(text, out);
    return status;
}

}  // namespace ImDefaultFiles
