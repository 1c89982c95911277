/*
 * Resolves short Imago file names to paths and keeps the redirect table that steers that
 * resolution. Impathname tries a matching redirect directory first, then a search of the IMPATH
 * vector, then the default directory; volnam and lwfile wrap it for blank-padded names. The table
 * is touched only through m0volrd and m0volwr, which bound every access to kTableBytes and place
 * it in the positive user common or in a private buffer. m0getred fills the table from a text
 * file, and M0getredirects rebuilds the process's RedirectEntry list from it on every call. Access
 * tests compare stat permission bits with the effective ids and groups, which are fetched once and
 * cached in the process's FileNameState.
 */
#include "imago/ImFileNames.hpp"

#include "common/HeskInputOpen.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>

#include "imago/ImMessages.hpp"
#include "imago/ImTextUtil.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImFileNames {

namespace {

// Every m0volrd and m0volwr access must fit in these bytes; the offset plus length is compared in
// 64 bits so it cannot wrap.
constexpr std::int32_t kTableBytes = ImUserCommon::kRedirectTableBytes;
// Name, extension and directory widths of one record: three length words (12 bytes) plus 12 + 4 +
// 72 characters make the 100 bytes of kRedirectRecordBytes.
constexpr std::size_t kNameChars = 12;
constexpr std::size_t kExtChars = 4;
constexpr std::size_t kDirChars = 72;
// The directory word of a line is accepted only up to 60 characters, although its field holds 72.
constexpr std::size_t kMaxDirWord = 60;
// Each line of the redirect file is looked at only up to 80 characters; the rest is dropped.
constexpr std::size_t kLineChars = 80;
constexpr std::size_t kVolnamChars = 512;

ImProcess::FileNameState& names() { return ImProcess::process_state().names; }

std::string trimmed(std::string_view field) { return ImTextUtil::fsalloc(field.data(), static_cast<std::int32_t>(field.size())); }

// The bytes of the redirect table: inside the positive user common when it holds
// one, else the process's private table (made on the first write).
char* table_bytes(bool for_write)
{
    ImProcess::UcHalf& pos = ImProcess::process_state().uc.positive;
    // The offset word must exist inside the positive half (its byte count divided by 4 must exceed
    // the word's index) before it is read.
    if (pos.words != nullptr && pos.bytes / 4 > static_cast<std::size_t>(ImUserCommon::kRedirectOffsetWord)) {
        const std::int64_t offset = pos.words[ImUserCommon::kRedirectOffsetWord];
        // The offset must be positive and the whole table must fit inside the user common;
        // otherwise the private table is used instead.
        if (offset > 0 && offset + kTableBytes <= static_cast<std::int64_t>(pos.bytes))
            return reinterpret_cast<char*>(pos.words) + offset;
    }
    std::vector<char>& priv = names().private_redirect;
    if (priv.empty()) {
        // A read before any write finds no table: m0volrd then yields zeros, so the count reads 0
        // and the list is empty.
        if (!for_write) return nullptr;
        priv.assign(kTableBytes, '\0');
    }
    return priv.data();
}

std::int32_t table_word(std::int32_t offset)
{
    std::int32_t w = 0;
    // An offset out of range leaves w at 0, because m0volrd returns without writing.
    m0volrd(4, offset, &w);
    return w;
}

std::string table_text(std::int32_t offset, std::int32_t length, std::size_t max)
{
    // The stored length is clamped to [0, max], so a bad length cannot read past its field: 99
    // with max 12 reads 12 characters, and -5 reads none.
    const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(length, 0, static_cast<std::int32_t>(max)));
    std::string s(n, ' ');
    if (n > 0) m0volrd(static_cast<std::int32_t>(n), offset, s.data());
    return s;
}

// Rebuilds the redirect list from the table (contents re-read on every use). Lengths
// and the count are limited to their fields: the table lives in shared memory.
void refresh_redirects()
{
    std::vector<ImProcess::RedirectEntry>& list = names().redirects;
    list.clear();
    // The count is clamped to 0..kMaxRedirects whatever the shared word holds.
    const std::int32_t count = std::clamp(table_word(0), 0, kMaxRedirects);
    for (std::int32_t i = 1; i <= count; ++i) {
        // Record 1 starts at byte 4, record 2 at 104, record 300 at 29904.
        const std::int32_t rec = 4 + kRedirectRecordBytes * (i - 1);
        ImProcess::RedirectEntry e;
        // The name and extension are read at their stored lengths, so no padding remains: "LWPATH"
        // and ".NAM" give the pattern "LWPATH.NAM".
        e.pattern = table_text(rec + 12, table_word(rec), kNameChars) + table_text(rec + 24, table_word(rec + 4), kExtChars);
        e.directory = table_text(rec + 28, table_word(rec + 8), kDirChars);
        list.push_back(std::move(e));
    }
}

void store_field(std::int32_t offset, std::string_view text, std::size_t width)
{
    // The field is blank-padded to its width, and longer text is cut at the width.
    std::string f(width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), f.begin());
    m0volwr(static_cast<std::int32_t>(width), offset, f.data());
}

void store_word(std::int32_t offset, std::int32_t value) { m0volwr(4, offset, &value); }

void read_ids()
{
    ImProcess::FileNameState& s = names();
    // The effective ids are read once per process; later changes of id are not seen.
    if (s.ids_known) return;
    s.euid = static_cast<long long>(::geteuid());
    s.egid = static_cast<long long>(::getegid());
    s.ids_known = true;
}

}  // namespace

// ---- redirect table --------------------------------------------------------------

void m0volwr(std::int32_t length, std::int32_t offset, const void* data)
{
    // Out-of-range or null writes are dropped without notice; table_bytes(true) creates the
    // private table when nothing else holds it.
    if (length <= 0 || offset < 0 || static_cast<std::int64_t>(offset) + length > kTableBytes || data == nullptr) return;
    std::memcpy(table_bytes(true) + offset, data, static_cast<std::size_t>(length));
}

void m0volrd(std::int32_t length, std::int32_t offset, void* destination)
{
    if (length <= 0 || offset < 0 || static_cast<std::int64_t>(offset) + length > kTableBytes ||
        destination == nullptr)
        return;
    // Passing false keeps a read from creating the private table.
    const char* table = table_bytes(false);
    if (table == nullptr) {
        std::memset(destination, 0, static_cast<std::size_t>(length));
        return;
    }
    std::memcpy(destination, table + offset, static_cast<std::size_t>(length));
}

void m0getred(std::string_view file_name)
{
    // A redirect file that does not exist empties the table by setting its count to 0.
    if (lwfile(file_name) == 0) {
        store_word(0, 0);
        return;
    }
    std::string path(kVolnamChars, ' ');
    // A name that does not resolve or does not fit in 512 characters also empties the table.
    if (volnam(file_name, path) != 1) {
        store_word(0, 0);
        return;
    }
    // volnam leaves the path blank-padded to 512 characters in the buffer; the padding must go
    // before the path can be opened.
    path = trimmed(path);
    // A FIFO or a device at the name (another user's, in a folder IMPATH names) is not
    // opened, so that it cannot hold the start-up for ever: it is read as a file whose
    // read fails, which keeps the table as it was.
    const int fd = open_input(path);
    // EINVAL marks a file that is not regular: the load ends here, and the table and its count
    // stay as they were.
    if (fd < 0 && errno == EINVAL) {
        ImMessages::Imeprintf("Cannot read file %s: it is not a regular file\n", path.c_str());
        return;
    }
    if (fd < 0) {
        ImMessages::Imeprintf("Cannot open file %s\n", path.c_str());
        ImMessages::imabort(0);
    }
    __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in);
    std::istream in(&file);
    std::int32_t count = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        // The line is cut to 80 characters, a trailing carriage return is removed, and it is
        // blank-padded back to 80 so the searches below always work on a full-width line.
        std::string line = raw.substr(0, kLineChars);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line.resize(kLineChars, ' ');
        const auto first = line.find_first_not_of(' ');
        // Blank lines and lines whose first non-blank character is '"' are skipped as comments.
        if (first == std::string::npos || line[first] == '"') continue;
        const auto first_end = line.find(' ', first);
        const std::string word1 = line.substr(first, first_end == std::string::npos ? std::string::npos : first_end - first);
        // A pattern longer than 12 characters, or a line with only one word, is skipped.
        if (word1.size() > kNameChars) continue;
        if (first_end == std::string::npos) continue;
        const auto second = line.find_first_not_of(' ', first_end);
        if (second == std::string::npos) continue;
        const auto second_end = line.find(' ', second);
        const std::string word2 =
            line.substr(second, second_end == std::string::npos ? std::string::npos : second_end - second);
        // Any words after the second are ignored.
        if (word2.size() > kMaxDirWord) continue;
        std::string name = word1;
        std::string ext;
        // The word is split at its first dot: "LWPATH.NAM" gives "LWPATH" and ".NAM"; the
        // extension keeps at most 4 characters including the dot, a lone trailing dot gives no
        // extension, and a word starting with a dot is skipped.
        const auto dot = word1.find('.');
        if (dot != std::string::npos) {
            name = word1.substr(0, dot);
            if (name.empty()) continue;
            ext = word1.substr(dot, kExtChars);
            if (ext == ".") ext.clear();
        }
        // Lines beyond the 300th valid one are ignored, but reading continues to the end.
        if (count >= kMaxRedirects) continue;
        ++count;
        // Records are written straight into the table before the count is updated.
        const std::int32_t rec = 4 + kRedirectRecordBytes * (count - 1);
        store_word(rec, static_cast<std::int32_t>(name.size()));
        store_word(rec + 4, static_cast<std::int32_t>(ext.size()));
        store_word(rec + 8, static_cast<std::int32_t>(word2.size()));
        store_field(rec + 12, name, kNameChars);
        store_field(rec + 24, ext, kExtChars);
        store_field(rec + 28, word2, kDirChars);
    }
    if (in.bad()) return;  // records stay under the previous count
    // The count is stored last, so records written under it are only counted once the whole file
    // has been read.
    store_word(0, count);
}

const std::vector<ImProcess::RedirectEntry>* M0getredirects()
{
    refresh_redirects();
    const auto& list = names().redirects;
    // The pointer refers to the process's list, which the next call to M0getredirects rebuilds; an
    // empty table gives null.
    return list.empty() ? nullptr : &list;
}

const ImProcess::RedirectEntry* M0redirect_match(const std::vector<ImProcess::RedirectEntry>* list,
                                                 std::string_view name)
{
    if (list == nullptr) return nullptr;
    for (const ImProcess::RedirectEntry& e : *list)
        if (M0sh_match(e.pattern, name) == 1) return &e;
    return nullptr;
}

std::optional<std::string> M0redirect(std::string_view name)
{
    // The table is re-read on every call, so a change in the user common shows at once.
    const ImProcess::RedirectEntry* e = M0redirect_match(M0getredirects(), name);
    if (e == nullptr) return std::nullopt;
    return e->directory;
}

std::string M0getredpat(const ImProcess::RedirectEntry& entry) { return entry.pattern; }

std::string M0getreddir(const ImProcess::RedirectEntry& entry) { return entry.directory; }

const ImProcess::RedirectEntry* M0getrednext(const std::vector<ImProcess::RedirectEntry>& list,
                                             const ImProcess::RedirectEntry& entry)
{
    // The entry must be an element of this list; a foreign entry, like the last element, gives
    // null.
    if (list.empty() || &entry < list.data() || &entry >= list.data() + list.size()) return nullptr;
    const ImProcess::RedirectEntry* next = &entry + 1;
    return next == list.data() + list.size() ? nullptr : next;
}

// ---- resolution ------------------------------------------------------------------

std::optional<std::string> Impathname(std::string_view name)
{
    if (name.empty()) return std::nullopt;
    // A name containing '/' skips both the redirect table and the default directory.
    const bool base = M0isbasename(name) == 1;
    if (base) {
        // A redirect gives its directory plus the name even when no file exists there.
        if (auto dir = M0redirect(name)) return pathcat(*dir, name);
    }
    // A base name is searched for as a regular file in each IMPATH directory; a path is tested by
    // itself.
    if (auto found = M0impath(name)) return found;
    // A path that names no regular file still resolves to itself.
    if (!base) return std::string(name);
    return M0defpath(name);
}

std::int32_t volnam(std::string_view name, std::span<char> destination)
{
    const auto path = Impathname(trimmed(name));
    // -2 when the name does not resolve, -3 when the path is longer than the destination.
    if (!path) return -2;
    if (path->size() > destination.size()) return -3;
    ImTextUtil::strtofs(destination.data(), *path, static_cast<std::int32_t>(destination.size()));
    return 1;
}

int open_input(const std::string& path)
{
    std::string why;
    return hesk::bin::open_input(path, why);
}

std::int32_t lwfile(std::string_view name)
{
    const auto path = Impathname(trimmed(name));
    if (!path) return 0;
    struct stat st {};
    // Any kind of file counts as existing here, and stat follows links.
    return ::stat(path->c_str(), &st) == 0 ? 1 : 0;
}

std::optional<std::string> M0impath(std::string_view name)
{
    // Mode 0 asks only that a regular file exist, without testing any permission bits.
    return pathvecsearch(IMPATHvec(), name, 0, S_IFREG);
}

std::optional<std::string> M0defpathdir()
{
    ImProcess::FileNameState& s = names();
    // The result is cached even when no directory qualified, so a directory made writable later is
    // not picked up.
    if (!s.default_dir_known) {
        for (const std::string& dir : IMPATHvec()) {
            // Mode 2 | 1 asks for write and search permission on a directory.
            if (imeaccess(dir, 2 | 1, S_IFDIR) == 0) {
                s.default_dir = dir;
                break;
            }
        }
        s.default_dir_known = true;
    }
    return names().default_dir;
}

std::optional<std::string> M0defpath(std::string_view name)
{
    // A name containing '/' is returned unchanged.
    if (M0isbasename(name) == 0) return std::string(name);
    const auto dir = M0defpathdir();
    if (!dir) return std::nullopt;
    return pathcat(*dir, name);
}

std::string pathcat(std::string_view directory, std::string_view name)
{
    // An empty directory gives the name alone; "/tmp" or "/tmp/" with "x" both give "/tmp/x".
    if (directory.empty()) return std::string(name);
    if (name.empty()) return std::string(directory);
    std::string out(directory);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

std::optional<std::string> pathvecsearch(const PathVec& vec, std::string_view name, int mode, unsigned type)
{
    // A name containing '/' is tested by itself and the vector is ignored.
    if (M0isbasename(name) == 0) {
        const std::string path(name);
        if (imeaccess(path, mode, type) == 0) return path;
        return std::nullopt;
    }
    // The first directory in vector order that holds an acceptable file wins.
    for (const std::string& dir : vec) {
        std::string path = pathcat(dir, name);
        if (imeaccess(path, mode, type) == 0) return path;
    }
    return std::nullopt;
}

// ---- access ----------------------------------------------------------------------

int imeaccess(std::string_view path, int mode, unsigned type)
{
    const std::string p(path);
    struct stat st {};
    // Only S_IFLNK tests the link itself; every other type follows links through stat.
    const int rc = type == S_IFLNK ? ::lstat(p.c_str(), &st) : ::stat(p.c_str(), &st);
    if (rc != 0) return -1;
    // A file of the wrong type is refused with EACCES, as a permission failure is.
    if (type != 0 && (static_cast<unsigned>(st.st_mode) & S_IFMT) != type) {
        errno = EACCES;
        return -1;
    }
    return M0eaccess0(st, mode);
}

int M0eaccess0(const struct stat& status, int mode)
{
    // Only the low three bits count; a mode of 0 passes without reading any ids.
    const int wanted = mode & 7;
    if (wanted == 0) return 0;
    read_ids();
    const ImProcess::FileNameState& s = names();
    const auto perm = static_cast<unsigned>(status.st_mode);
    // For root, read and write are always granted, and execute only when at least one execute bit
    // is set.
    if (s.euid == 0) {
        if ((wanted & 1) != 0 && (perm & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
            errno = EACCES;
            return -1;
        }
        return 0;
    }
    unsigned bits = 0;
    // The owner class decides alone when the uid matches, even if the group bits would grant more.
    if (static_cast<long long>(status.st_uid) == s.euid) {
        bits = (perm >> 6) & 7u;
    } else if (static_cast<long long>(status.st_gid) == s.egid ||
               ingroupset(static_cast<std::int64_t>(status.st_gid)) == 1) {
        bits = (perm >> 3) & 7u;
    } else {
        bits = perm & 7u;
    }
    // Every wanted bit must be present in the chosen class: asking for 6 (read and write) against
    // bits 4 fails.
    if ((static_cast<unsigned>(wanted) & ~bits) != 0) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

std::int32_t M0isbasename(std::string_view name) { return name.find('/') == std::string_view::npos ? 1 : 0; }

// ---- path vectors ----------------------------------------------------------------

PathVec VecNew() { return {}; }

void VecAdd(PathVec& vec, std::string_view text) { vec.emplace_back(text); }

// A null vector gives -1, so it can be told from an empty one.
std::int32_t VecLen(const PathVec* vec) { return vec == nullptr ? -1 : static_cast<std::int32_t>(vec->size()); }

// Swapping with an empty vector also releases the storage.
void VecOld(PathVec& vec) { PathVec().swap(vec); }

PathVec pathvec(std::string_view text)
{
    PathVec out;
    std::size_t start = 0;
    for (;;) {
        // "a::b" gives "a", "", "b"; a trailing colon gives a trailing empty component, and empty
        // text gives one empty component.
        const auto colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            VecAdd(out, text.substr(start));
            break;
        }
        VecAdd(out, text.substr(start, colon - start));
        start = colon + 1;
    }
    return out;
}

PathVec dirpathvec(const PathVec& vec)
{
    PathVec out;
    // Empty components (an empty text or adjacent colons) become ".".
    for (const std::string& c : vec) VecAdd(out, c.empty() ? "." : c);
    return out;
}

PathVec envdirpathvec(const char* variable)
{
    const char* value = variable == nullptr ? nullptr : std::getenv(variable);
    // An unset or empty variable gives the current directory alone.
    if (value == nullptr || *value == '\0') return PathVec{"."};
    return dirpathvec(pathvec(value));
}

std::optional<std::string> pathtok(const char* text)
{
    // The remaining text is kept in the process record between calls.
    std::optional<std::string>& rest = names().pathtok_rest;
    if (text != nullptr) rest = std::string(text);
    if (!rest) return std::nullopt;
    const auto colon = rest->find(':');
    std::string component = rest->substr(0, colon);
    if (colon == std::string::npos) {
        rest.reset();
    } else {
        // "a:b" gives "a", then "b", then nothing; "a:" gives "a", then "", then nothing.
        rest = rest->substr(colon + 1);
    }
    return component;
}

const PathVec& IMPATHvec()
{
    auto& v = names().impath_vec;
    // Built at the first call; later changes to the environment are not seen.
    if (!v) v = envdirpathvec("IMPATH");
    return *v;
}

const PathVec& PATHvec()
{
    auto& v = names().path_vec;
    if (!v) v = envdirpathvec("PATH");
    return *v;
}

// ---- patterns --------------------------------------------------------------------

namespace {

// Whether the pattern element at position i matches c; length gets its length.
bool element_matches(std::string_view p, std::size_t i, char c, std::size_t& length)
{
    const std::size_t n = p.size();
    if (p[i] == '?') {
        length = 1;
        return true;
    }
    // A backslash matches the next character literally; a lone backslash at the end falls through
    // and matches a backslash.
    if (p[i] == '\\' && i + 1 < n) {
        length = 2;
        return p[i + 1] == c;
    }
    if (p[i] != '[') {
        length = 1;
        return p[i] == c;
    }
    std::size_t j = i + 1;
    bool negate = false;
    // A leading '!' or '^' negates the set.
    if (j < n && (p[j] == '!' || p[j] == '^')) {
        negate = true;
        ++j;
    }
    bool found = false;
    bool members = false;
    const auto member = [&](std::size_t& k) {
        char m = p[k];
        if (m == '\\' && k + 1 < n) m = p[++k];
        ++k;
        return m;
    };
    while (j < n && p[j] != ']') {
        const char lo0 = member(j);
        char lo = lo0, hi = lo0;
        // A '-' between two members makes a range, and a reversed range such as "z-a" is taken as
        // "a-z"; a '-' just before ']' is a literal member.
        if (j + 1 < n && p[j] == '-' && p[j + 1] != ']') {
            ++j;
            const char other = member(j);
            lo = std::min(lo0, other);
            hi = std::max(lo0, other);
        }
        members = true;
        // Compared as unsigned characters, so characters above 127 order after ASCII.
        if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
            found = true;
    }
    if (j >= n) {  // no closing ']': the rest of the pattern matches nothing
        length = n - i;
        return false;
    }
    length = j + 1 - i;
    if (!members) return false;  // an empty set matches nothing
    return found != negate;
}

}  // namespace

std::int32_t M0sh_match(std::string_view pattern, std::string_view text)
{
    const std::size_t pn = pattern.size(), tn = text.size();
    std::size_t pi = 0, ti = 0;
    // The matcher keeps only the most recent '*' and backtracks to it, letting that star absorb
    // one more text character each time the rest fails.
    std::size_t star_pi = std::string_view::npos, star_ti = 0;
    while (ti < tn) {
        // Consecutive stars collapse into one, and the match resumes after them with the star
        // matching nothing so far.
        if (pi < pn && pattern[pi] == '*') {
            while (pi < pn && pattern[pi] == '*') ++pi;
            star_pi = pi;
            star_ti = ti;
            continue;
        }
        std::size_t len = 1;
        if (pi < pn && element_matches(pattern, pi, text[ti], len)) {
            pi += len;
            ++ti;
            continue;
        }
        // With no star seen, any mismatch fails the whole match.
        if (star_pi == std::string_view::npos) return 0;
        pi = star_pi;
        ti = ++star_ti;
    }
    while (pi < pn && pattern[pi] == '*') ++pi;
    // Trailing stars match the empty rest: "AREA*" matches "AREA0001" and "AREA"; "*.NAM" matches
    // "LWPATH.NAM" but not "LWPATH.NAME".
    return pi == pn ? 1 : 0;
}

std::int32_t M0sh_pattern(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '*' || c == '?' || c == '[') return 1;
        // A backslash counts only when a character follows it.
        if (c == '\\' && i + 1 < text.size()) return 1;
    }
    return 0;
}

std::int32_t ingroupset(std::int64_t gid)
{
    ImProcess::FileNameState& s = ImProcess::process_state().names;
    // The group list is fetched once; if getgroups fails, the list stays empty and no
    // supplementary group matches.
    if (!s.groups_known) {
        s.groups_known = true;
        const int n = ::getgroups(0, nullptr);
        if (n > 0) {
            std::vector<gid_t> list(static_cast<std::size_t>(n));
            // Only the entries getgroups actually returned are kept.
            const int got = ::getgroups(n, list.data());
            for (int i = 0; i < got; ++i) s.groups.push_back(static_cast<long long>(list[static_cast<std::size_t>(i)]));
        }
    }
    return std::find(s.groups.begin(), s.groups.end(), gid) != s.groups.end() ? 1 : 0;
}

}  // namespace ImFileNames
