/*
 * Keeps per-session services in the state returned by session(): the terminal characteristics
 * table, words of SYSKEY.TAB, lookups in the string table, and key=value attribute files. initrm
 * builds the header record of names and ten terminal records, then writes them to a file, or keeps
 * them in the process when the session has no directory. itrmch loads the header and the session's
 * terminal record once and answers from that cache afterwards. Attribute reads merge the files
 * named in IMTABLE_READ, and writes replace the IMTABLE_WRITE file as a whole. Imatrnxt needs an
 * empty key first to take the snapshot it then steps through.
 */
#include "imago/ImSession.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <utility>
#include <vector>

#include "imago/ImByteOrder.hpp"
#include "imago/ImFileCache.hpp"
#include "imago/ImFileNames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStringTable.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImSession {

namespace {

constexpr std::string_view kTermchar = "TERMCHAR.001";
constexpr std::string_view kSyskey = "SYSKEY.TAB";
constexpr std::string_view kStrtable = "STRTABLE";
// The header record holds 64 name slots of 12 characters each, and slot k names word k + 1 of
// every terminal record.
constexpr std::int32_t kNames = 64;
constexpr std::int32_t kNameChars = 12;
// itrmch reads this user-common word to choose the terminal: value v selects the record at offset
// kRecordWords x (v + 1), so 0 is the first terminal after the header.
constexpr std::int32_t kTerminalWordIndex = 37;
// lbget keeps its recent-string cache only while this user-common word keeps the value it had when
// the cache was filled.
constexpr std::int32_t kStrtableGenerationWord = 184;
// substitute is entered at depth 1 and fails with -2 at depth 6, so a text and four nested levels
// of name expansion succeed.
constexpr std::int32_t kMaxNesting = 5;
// Entry j's text starts at word 3032 + 40 j of STRTABLE, which is 160 bytes at byte offset 4 x
// (3032 + 40 j).
constexpr std::int32_t kStringTextWord = 3032;

// Index k is the characteristic stored in word k + 1 of each terminal record; itrmch returns the
// record word at the index of the matching name.
constexpr std::array<std::string_view, 26> kCharacteristics = {
    "TERMINAL_TYP", "DSP_LINES",    "DSP_ELEMENTS", "MAX_COLORS",   "MX_CUR_SIZ_H", "MX_CUR_SIZ_W", "IND_GRAPHIC?",
    "VAR_FR_SIZE?", "DISP_TOGGLE?", "NORTLE?",      "STRETCHING?",  "BITS_PER_PIX", "GRAY_LEVELS",  "ANNOTAT_SIZE",
    "DWELL_RATE_K", "CUR_BOX?",     "CUR_XHAIR?",   "CUR_XBOX?",    "CUR_SOLID?",   "CUR_BULL?",    "ZOOM?",
    "OPER_SYSTEM",  "MIN_COL_LEV",  "MAX_COL_LEV",  "MN_CUR_SIZ_H", "MN_CUR_SIZ_W"};

// Words 1-26 of the ten terminal records; words 1 and 22 are four-character codes
// (given here as 0 and filled from kCodes).
struct Terminal {
    std::string_view type;
    std::string_view system;
    std::array<std::int32_t, 26> words;
};

// Terminal r becomes record r + 1 of the table, after the header record 0.
constexpr std::array<Terminal, 10> kTerminals = {{
    {"TOWR", "OS/2", {0, 480, 640, 7, 489, 641, 1, 0, 0, 1, 1, 6, 64, 12, 1, 1, 1, 1, 1, 1, 0, 0, 0, 7, 1, 1}},
    {"WWW", "OS/2", {0, 480, 640, 8, 255, 255, 1, 1, 0, 1, 1, 8, 256, 12, 1, 1, 1, 1, 1, 1, 1, 0, 1, 8, 1, 1}},
    {"EGA", "OS/2", {0, 350, 640, 15, 351, 641, 0, 0, 1, 0, 0, 4, 13, 12, 3, 1, 1, 1, 0, 0, 0, 0, 0, 15, 1, 1}},
    {"VGA", "OS/2", {0, 350, 640, 15, 351, 641, 0, 0, 1, 0, 0, 4, 13, 12, 1, 1, 1, 1, 0, 0, 0, 0, 0, 15, 1, 1}},
    {"MO13", "OS/2", {0, 200, 320, 15, 201, 321, 0, 0, 1, 0, 0, 6, 61, 12, 1, 1, 1, 1, 0, 0, 0, 0, 0, 15, 1, 1}},
    {"SDA", "OS/2", {0, 480, 640, 4, 481, 641, 1, 0, 0, 0, 1, 8, 256, 12, 1, 1, 1, 1, 1, 1, 1, 0, 1, 4, 3, 5}},
    {"XWIN", "UNIX", {0, 1024, 1280, 8, 1023, 1279, 0, 1, 0, 0, 1, 8, 48, 12, 1, 1, 1, 1, 1, 0, 1, 0, 1, 8, 1, 1}},
    {"RSWW", "UNIX", {0, 480, 640, 8, 255, 255, 1, 1, 0, 1, 1, 8, 256, 12, 1, 1, 1, 1, 1, 1, 1, 0, 1, 8, 1, 1}},
    {"PM", "OS/2", {0, 480, 640, 8, 4095, 4095, 0, 0, 0, 0, 0, 8, 64, 12, 1, 1, 1, 1, 0, 0, 0, 0, 1, 8, 1, 1}},
    {"MO62", "OS/2", {0, 480, 640, 7, 481, 641, 0, 0, 1, 0, 0, 8, 255, 12, 1, 1, 1, 1, 1, 1, 1, 0, 0, 15, 1, 1}},
}};

ImProcess::SessionState& session() { return ImProcess::process_state().session; }

std::string trimmed(std::string_view field)
{
    return ImTextUtil::fsalloc(field.data(), static_cast<std::int32_t>(field.size()));
}

// Copies text into a field of blanks and cuts longer text; for example "ZOOM?" at width 12 gives
// "ZOOM?" followed by seven blanks.
std::string padded(std::string_view text, std::size_t width)
{
    std::string f(width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), f.begin());
    return f;
}

// Passes the word to ImByteOrder::fbyte4 in place; this is used for SYSKEY.TAB words when the
// file's flag marks it as flipped.
std::int32_t reversed(std::int32_t w)
{
    ImByteOrder::fbyte4(&w, 1);
    return w;
}

// ---- attribute files ----

using Entries = std::vector<std::pair<std::string, std::string>>;

// An unresolvable name or a failed open leaves out unchanged. Each line splits at its first '='
// ("A=B=C" gives key "A" and value "B=C"), and lines without '=' are skipped.
void load_file(std::string_view name, Entries& out)
{
    const auto path = ImFileNames::Impathname(name);
    if (!path) return;
    // Opened without waiting: a FIFO or a device at the name is no table.
    const int fd = ImFileNames::open_input(*path);
    if (fd < 0) return;
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in);
    std::istream in(&file);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
}

// The fallback applies only when the variable is unset; a variable set to the empty string gives
// an empty string.
std::string env_or(const char* variable, std::string_view fallback)
{
    const char* v = std::getenv(variable);
    return v == nullptr ? std::string(fallback) : std::string(v);
}

Entries load_read_files()
{
    Entries out;
    // The pieces between semicolons are loaded in list order and empty pieces are skipped, so
    // "A.TXT;;B.TXT" appends A.TXT's entries before B.TXT's.
    const std::string list = env_or("IMTABLE_READ", "IMTABLE.TXT;");
    std::size_t start = 0;
    // The <= lets a last piece without a trailing ';' load; after a trailing ';', start becomes
    // size + 1 and the loop ends.
    while (start <= list.size()) {
        auto semi = list.find(';', start);
        if (semi == std::string::npos) semi = list.size();
        if (semi > start) load_file(std::string_view(list).substr(start, semi - start), out);
        start = semi + 1;
    }
    return out;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A partial write moves past the bytes already written; EINTR retries, and an error or a
        // write of zero bytes returns false.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Mode of a new attribute file: 0666 less the process's file-creation mask.
mode_t new_file_mode()
{
    // The mask can only be read by setting it, so it is set to 0 and restored at once; a mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// ---- substitution ----

bool visible(char c) { return static_cast<unsigned char>(c) > ' ' && c != 127; }

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Decimal number at text[i...] (optional sign), limited so that it cannot overflow.
std::int64_t read_number(std::string_view text, std::size_t i)
{
    // Parsing stops at the first non-digit, and no digits gives 0. Digits after the value reaches
    // 10^12 are consumed but not added, so huge numbers stay above every int32 range check without
    // overflowing int64.
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (n < 1000000000000LL) n = n * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -n : n;
}

// Walks the text copying characters. "##" gives "#", "#UC(n)" gives user-common word n, "#SYS(n)"
// gives SYSKEY word n, and '#' plus a visible character starts a name whose string-table text is
// expanded recursively. On failure out is replaced by the offending text and the code returned.
std::int32_t substitute(std::string_view text, std::int32_t depth, std::string& out, ImDateTime::Now now)
{
    if (depth > kMaxNesting) return -2;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        // A '#' as the last character is copied as it stands.
        if (c != '#' || i + 1 >= n) {
            out += c;
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        if (rest[0] == '#') {
            out += '#';
            ++i;
            continue;
        }
        const bool uc = rest.substr(0, 3) == "UC(";
        const bool sys = !uc && rest.substr(0, 4) == "SYS(";
        if (uc || sys) {
            const std::size_t open = i + 1 + (uc ? 3 : 4);
            // The number is read right after the '(', and anything between it and the ')' is
            // skipped unchecked.
            const std::int64_t number = read_number(text, open);
            const auto close = text.find(')', open);
            std::int32_t value = 0;
            bool ok = true;
            if (uc) {
                ok = number >= -101 && number <= 8192;
                if (ok) value = ImUserCommon::Imluc(static_cast<std::int32_t>(number));
            } else {
                ok = number >= 0 && number <= std::numeric_limits<std::int32_t>::max() &&
                     M0GetSysKey(static_cast<std::int32_t>(number), value) == 0;
            }
            if (!ok) {
                // On failure out holds the text after the '#', for example "UC(9000)".
                out = std::string(rest);
                return -1;
            }
            out += std::to_string(value);
            // After the loop's ++i, i is past the ')'; with no ')', i = n - 1 ends the scan and
            // drops the rest of the text.
            i = close == std::string_view::npos ? n - 1 : close;
            continue;
        }
        // A '#' followed by a blank or control character is copied, and that character is handled
        // on the next pass.
        if (!visible(rest[0])) {
            out += c;
            continue;
        }
        std::size_t len = 1;
        while (len < rest.size() && name_char(rest[len])) ++len;
        const std::string name(rest.substr(0, len));
        std::array<char, kStringChars> buf{};
        if (lbget(name, buf, now) < 0) {
            out = name;
            return -1;
        }
        // The stored text is itself expanded one level deeper, so a string naming itself ends with
        // -2 at the nesting limit.
        const std::string inner = trimmed(std::string_view(buf.data(), buf.size()));
        std::string expanded;
        const std::int32_t code = substitute(inner, depth + 1, expanded, now);
        if (code != 0) {
            out = expanded;
            return code;
        }
        out += expanded;
        // i moves onto the name's last character, and the loop's ++i steps past it.
        i += len;
    }
    return 0;
}

}  // namespace

// ---- terminal characteristics ----

void initrm(std::string_view file_name, std::int32_t& status)
{
    const std::string name = trimmed(file_name);
    // The header record, then the ten terminal records.
    std::vector<std::int32_t> table(static_cast<std::size_t>(kRecordWords) * (kTerminals.size() + 1), 0);
    // The header is one record of bytes: 26 padded names, blanks up to slot 64, then zero bytes to
    // the record's end.
    std::string header(4 * kRecordWords, '\0');
    for (std::size_t k = 0; k < kCharacteristics.size(); ++k)
        header.replace(k * kNameChars, kNameChars, padded(kCharacteristics[k], kNameChars));
    // Slots 27 to 64 are filled with blanks, so a name compared against them matches no
    // characteristic.
    std::fill(header.begin() + static_cast<std::ptrdiff_t>(kCharacteristics.size() * kNameChars),
              header.begin() + kNames * kNameChars, ' ');
    std::memcpy(table.data(), header.data(), header.size());
    for (std::size_t r = 0; r < kTerminals.size(); ++r) {
        std::int32_t* words = table.data() + static_cast<std::ptrdiff_t>(kRecordWords * (r + 1));
        const Terminal& t = kTerminals[r];
        std::copy(t.words.begin(), t.words.end(), words);
        words[0] = ImByteOrder::lit(t.type);
        words[21] = ImByteOrder::lit(t.system);
        // Words 27 to 64 have no characteristic and hold -1.
        for (std::int32_t i = 27; i <= kNames; ++i) words[i - 1] = -1;
    }
    // A session without a directory holds its table in the process: it is written nowhere.
    if (ImFileCache::is_session_file(name) && ImFileCache::session_folder() < 0) {
        session().termchar_table = std::move(table);
        return;
    }
    if (ImFileCache::M0cacheopen(name) < 0) {
        // status is set only on failure; success leaves it as the caller passed it.
        status = -1;
        return;
    }
    // Record r goes to byte offset 4 x kRecordWords x r; the results of Imwrite are not checked.
    for (std::size_t r = 0; r <= kTerminals.size(); ++r)
        ImFileCache::Imwrite(name, static_cast<std::int64_t>(4 * kRecordWords) * static_cast<std::int64_t>(r),
                             4 * kRecordWords, table.data() + static_cast<std::ptrdiff_t>(kRecordWords * r));
}

namespace {

// Words offset .. offset + count - 1 of the terminal table: the table the process holds
// (a session without a directory), else the file; 0, or -1 when they cannot be read.
std::int32_t termchar_words(std::int32_t offset, std::int32_t count, std::int32_t* destination)
{
    const std::vector<std::int32_t>& held = session().termchar_table;
    if (held.empty()) return ImFileCache::lwi(kTermchar, offset, count, destination);
    if (offset < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > held.size()) return -1;
    std::copy_n(held.begin() + offset, count, destination);
    return 0;
}

}  // namespace

std::int32_t itrmch(std::string_view name)
{
    ImProcess::SessionState& s = session();
    // The header and the session's record are read once; later calls, even after a new initrm,
    // answer from s.
    if (!s.termchar_loaded) {
        std::vector<std::int32_t> header(kRecordWords), record(kRecordWords);
        if (termchar_words(0, kRecordWords, header.data()) != 0) {
            ImMessages::sdest(" cannot locate string names - rerun setup.", 0);
            return -1;
        }
        const std::int64_t offset = static_cast<std::int64_t>(kRecordWords) * (ImUserCommon::Imluc(kTerminalWordIndex) + 1LL);
        // The offset is formed in 64 bits and checked before narrowing, so a negative or huge
        // user-common value reports failure instead of reading elsewhere.
        if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max() ||
            termchar_words(static_cast<std::int32_t>(offset), kRecordWords, record.data()) != 0) {
            ImMessages::sdest(" cannot locate termchar values - rerun setup.", 0);
            return -1;
        }
        s.termchar_header = std::move(header);
        s.termchar_record = std::move(record);
        s.termchar_loaded = true;
    }
    // The name is cut to 12 characters, the width of a header slot, before trimming.
    const std::string wanted = trimmed(name.substr(0, std::min<std::size_t>(name.size(), kNameChars)));
    const char* names = reinterpret_cast<const char*>(s.termchar_header.data());
    for (std::int32_t i = 0; i < kNames; ++i) {
        if (trimmed(std::string_view(names + i * kNameChars, kNameChars)) == wanted)
            return s.termchar_record[static_cast<std::size_t>(i)];
    }
    // -1 means an unknown name, but it is also the value stored in words 27 to 64.
    return -1;
}

// ---- system keys ----

std::int32_t M0SysKeyFlipped()
{
    ImProcess::SessionState& s = session();
    // The flag is cached for the session once read; failures and -99 are not cached and are
    // retried on the next call.
    if (s.syskey_flipped) return *s.syskey_flipped;
    std::int32_t w = 0;
    const std::int32_t code = ImFileCache::Imread(kSyskey, 0, 4, &w);
    if (code != 0) return code;
    if (w == kMissingWord) return -99;
    // When read as unsigned, a word 0 at or above 1000000 (negative words included) sets the flag
    // to 1, else 0.
    s.syskey_flipped = static_cast<std::uint32_t>(w) >= 1000000u ? 1 : 0;
    return *s.syskey_flipped;
}

std::int32_t M0GetSysKey(std::int32_t word, std::int32_t& destination)
{
    if (word < 0) return -99;
    const std::int32_t flipped = M0SysKeyFlipped();
    if (flipped == -99) return -98;
    if (flipped < 0) return flipped;
    std::int32_t w = 0;
    // Word n sits at byte 4n, so word 0 is the flag word itself.
    const std::int32_t code = ImFileCache::Imread(kSyskey, 4 * static_cast<std::int64_t>(word), 4, &w);
    if (code != 0) return code;
    // A word that ischar takes for character data keeps its stored bytes even in a flipped file.
    if (flipped == 1 && ImByteOrder::ischar(w) == 0) w = reversed(w);
    destination = w;
    return 0;
}

std::int32_t m0getsyskey_(const std::int32_t& word, std::int32_t& destination)
{
    return M0GetSysKey(word, destination);
}

std::int32_t M0PutSysKey(std::int32_t word, std::int32_t value)
{
    // Word 0 cannot be written, which protects the flag word; every flag failure, -99 included,
    // gives -2.
    if (word <= 0) return -1;
    const std::int32_t flipped = M0SysKeyFlipped();
    if (flipped < 0) return -2;
    const std::int32_t w = (flipped == 1 && ImByteOrder::ischar(value) == 0) ? reversed(value) : value;
    return ImFileCache::Imwrite(kSyskey, 4 * static_cast<std::int64_t>(word), 4, &w) == 0 ? 0 : -3;
}

std::int32_t m0putsyskey_(const std::int32_t& word, const std::int32_t& value) { return M0PutSysKey(word, value); }

std::int32_t ksys(const std::int32_t& word)
{
    std::int32_t value = 0;
    const std::int32_t code = M0GetSysKey(word, value);
    if (code == 0) return value;
    // Codes -1 and -2 are passed through from the flag read or Imread; -98, -99 (a negative word)
    // and any other code are reported as not readable.
    if (code == -1) {
        ImMessages::Imeprintf("SYSKEY.TAB not found.\n");
    } else if (code == -2) {
        ImMessages::Imeprintf("SYSKEY.TAB not initialized.\n");
    } else {
        ImMessages::Imeprintf("SYSKEY.TAB not readable.\n");
    }
    return kMissingWord;
}

void sysin(const std::int32_t& word, const std::int32_t& value)
{
    const std::int32_t code = M0PutSysKey(word, value);
    if (code == -3) {
        ImMessages::Imeprintf("Error writing word %d to SYSKEY.TAB.\n", word);
    } else if (code == -2) {
        ImMessages::Imeprintf("SYSKEY.TAB not found.\n");
    } else if (code == -1) {
        ImMessages::Imeprintf("SYSKEY word to write must be > 0; it is =%d\n", word);
    }
}

// ---- string table ----

std::int32_t lbget(std::string_view name, std::span<char> destination, ImDateTime::Now now)
{
    ImProcess::SessionState& s = session();
    const std::string key = padded(name, kNameChars);
    const std::int32_t generation = ImUserCommon::Imluc(kStrtableGenerationWord);
    // Returns the entry's length, not the number of characters copied; an empty destination only
    // gets the length.
    const auto deliver = [&](std::string_view text, std::int32_t length) {
        if (!destination.empty())
            ImTextUtil::strtofs(destination.data(), text, static_cast<std::int32_t>(destination.size()));
        return length;
    };
    // The ten recent slots answer only while the generation word is unchanged since the last
    // reload.
    if (s.strtable_generation && *s.strtable_generation == generation) {
        for (const ImProcess::RecentString& r : s.recent)
            if (r.length > 0 && r.name == key) return deliver(r.text, r.length);
    }
    // Any cache miss clears all slots and runs lbchek before searching the table.
    for (ImProcess::RecentString& r : s.recent) r = ImProcess::RecentString{};
    s.recent_last = 0;
    ImStringTable::lbchek(now);
    s.strtable_generation = generation;

    // The count of entries in use is clamped to [0, kEntries], and an entry whose length header is
    // not positive is empty.
    const std::int32_t in_use = std::clamp(ImStringTable::lbcom1(3), 0, ImStringTable::kEntries);
    for (std::int32_t j = 1; j <= in_use; ++j) {
        const std::int32_t header = ImStringTable::lbcom1(3 + j);
        if (header <= 0 || ImStringTable::entry_name(j) != key) continue;
        // A length beyond the 160 characters a string holds is cut to them.
        const std::int32_t length = std::min(header, kStringChars);
        // Entries 1 and 2 are read as 12 characters from the lbcom2 block at its time and date
        // offsets and are not cached.
        if (j == 1 || j == 2) {
            const std::string& block = ImProcess::process_state().strtable.lbcom2;
            const std::size_t at = j == 1 ? ImStringTable::kTimeOffset : ImStringTable::kDateOffset;
            return deliver(std::string_view(block).substr(at, 12), length);
        }
        std::string text(kStringChars, ' ');
        ImFileCache::lbi(kStrtable, 4 * (kStringTextWord + 40 * j), kStringChars, text.data());
        // Slots are reused in a cycle 1..10, so the eleventh distinct string overwrites the first.
        s.recent_last = s.recent_last % 10 + 1;
        ImProcess::RecentString& slot = s.recent[static_cast<std::size_t>(s.recent_last - 1)];
        slot.name = key;
        slot.length = length;
        slot.text = text;
        return deliver(text, length);
    }
    // -1 when no entry in use has the name; the destination is left untouched.
    return -1;
}

std::int32_t Imstrrepl(std::string_view text, std::string& result, ImDateTime::Now now)
{
    std::string out;
    const std::int32_t code = substitute(text, 1, out, now);
    // result is assigned even on failure, when it holds the offending text.
    result = std::move(out);
    return code;
}

std::int32_t lbrepl(std::string_view first, std::string_view text, std::span<char> destination, ImDateTime::Now now)
{
    // first must be exactly "#"; otherwise -3 is returned and destination is not written.
    if (first.size() != 1 || first[0] != '#') return -3;
    std::string result;
    const std::int32_t code = Imstrrepl(trimmed(text), result, now);
    ImTextUtil::strtofs(destination.data(), result, static_cast<std::int32_t>(destination.size()));
    return code;
}

// ---- attribute table ----

std::string Imatrget(std::string_view key)
{
    // Every call rereads all files, and the first entry with the key wins, so earlier files in
    // IMTABLE_READ override later ones. An absent key and an empty value both give "".
    const Entries entries = load_read_files();
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return {};
}

std::int32_t imatrget_(std::string_view key, std::span<char> value)
{
    const std::string v = Imatrget(trimmed(key));
    ImTextUtil::strtofs(value.data(), v, static_cast<std::int32_t>(value.size()));
    // -1 reports that the value was longer than the destination.
    return v.size() > value.size() ? -1 : 0;
}

std::optional<std::string> Imatrnxt(std::string& key)
{
    ImProcess::SessionState& s = session();
    // An empty key restarts: only the first entry of each key is kept (as with Imatrget) and the
    // snapshot is sorted by key. Keys A, B, C then give "" → A, "A" → B, "C" → end.
    if (key.empty()) {
        Entries all = load_read_files();
        Entries firsts;
        for (auto& e : all) {
            if (std::none_of(firsts.begin(), firsts.end(), [&](const auto& f) { return f.first == e.first; }))
                firsts.push_back(std::move(e));
        }
        std::stable_sort(firsts.begin(), firsts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        s.attributes = std::move(firsts);
        s.attribute_next = 0;
    } else {
        // The next key strictly greater than the one given, so a key absent from the snapshot also
        // works; without a snapshot, this is the end.
        const auto it = std::find_if(s.attributes.begin(), s.attributes.end(),
                                     [&](const auto& e) { return key < e.first; });
        s.attribute_next = static_cast<std::size_t>(it - s.attributes.begin());
    }
    // At the end the snapshot is dropped and key is cleared, so the next call must start again
    // with an empty key.
    if (s.attribute_next >= s.attributes.size()) {
        s.attributes.clear();
        s.attribute_next = 0;
        key.clear();
        return std::nullopt;
    }
    const auto& e = s.attributes[s.attribute_next];
    key = e.first;
    return e.second;
}

std::int32_t imatrnxt_(std::span<char> key, std::span<char> value)
{
    std::string k = trimmed(std::string_view(key.data(), key.size()));
    const auto v = Imatrnxt(k);
    const std::string text = v ? *v : std::string();
    ImTextUtil::strtofs(key.data(), k, static_cast<std::int32_t>(key.size()));
    ImTextUtil::strtofs(value.data(), text, static_cast<std::int32_t>(value.size()));
    // A key too long for its buffer is reported (-2) before a value too long for its buffer (-1).
    if (k.size() > key.size()) return -2;
    if (text.size() > value.size()) return -1;
    return 0;
}

std::int32_t Imatrput(std::string_view key, std::string_view value)
{
    const auto path = ImFileNames::Impathname(env_or("IMTABLE_WRITE", "IMTABLE.TXT"));
    if (!path) return -1;
    Entries entries;
    load_file(*path, entries);
    std::string content;
    for (const auto& [k, v] : entries) {
        // Every entry with the key is dropped, duplicates included; an empty value leaves the key
        // deleted.
        if (k == key) continue;
        content += k;
        content += '=';
        content += v;
        content += '\n';
    }
    if (!value.empty()) {
        content.append(key);
        content += '=';
        content.append(value);
        content += '\n';
    }
    // The new table goes to a temporary file beside the old one and replaces it only
    // when complete, so a failed write keeps the old table.
    const auto slash = path->rfind('/');
    // With no slash the directory is "."; a slash at position 0 gives "/", so "/T.TXT" gives "/"
    // and "a/b/T.TXT" gives "a/b".
    const std::string dir = slash == std::string::npos ? std::string(".") : path->substr(0, slash == 0 ? 1 : slash);
    std::string temp = ImFileNames::pathcat(dir, ".IMTABLE.XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return -1;
    struct stat old {};
    // An existing table keeps its permission bits; a new one gets 0666 less the umask.
    const mode_t mode = ::stat(path->c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode();
    bool ok = write_all(fd, content) && ::fchmod(fd, mode) == 0;
    // close always runs, and a failed close also counts as a failed write.
    ok = (::close(fd) == 0) && ok;
    // The rename replaces the table in one step; on any failure the temporary file is removed and
    // -2 returned.
    if (!ok || ::rename(temp.c_str(), path->c_str()) != 0) {
        ::unlink(temp.c_str());
        return -2;
    }
    return 0;
}

std::int32_t imatrput_(std::string_view key, std::string_view value) { return Imatrput(trimmed(key), trimmed(value)); }

}  // namespace ImSession
