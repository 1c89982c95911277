// File-name resolution: where a short Imago file name ("AREA0001", "LWPATH.NAM")
// lives.
//
// `Impathname` tries, in order: the redirect table (first record whose pattern
// matches the whole name gives its directory; the file need not exist), a search of
// the IMPATH directories for an existing regular file, and the default directory (the
// first IMPATH directory the process may write and search) as the place for a new
// file. A name containing '/' is a path already: it skips the redirect table and
// resolves to itself.
//
// Redirect table (positive user common at the byte offset in positive word 145, or a
// private table of the process when no user common holds one), 32-bit native words:
//   bytes 0-3             number of records (0 - 300)
//   record i at 4 + 100 (i - 1):
//     +0 name length (1 - 12), +4 extension length (0 - 4, the '.' included),
//     +8 directory length (0 - 60), +12 name (12 characters), +24 extension (4),
//     +28 directory (72), all blank-padded.
// It is loaded from a text file of lines "PATTERN DIRECTORY" (`m0getred`).
//
// The IMPATH and PATH vectors and the default directory are fixed at their first use
// in the process (kept in the process record).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imago/ImProcess.hpp"

namespace ImFileNames {

inline constexpr std::int32_t kMaxRedirects = 300;
inline constexpr std::int32_t kRedirectRecordBytes = 100;

using PathVec = std::vector<std::string>;

// Resolution.
std::optional<std::string> Impathname(std::string_view name);
// Blank-padded name resolved into the blank-padded destination: 1, -1 no memory,
// -2 does not resolve, -3 the path is longer than the destination.
std::int32_t volnam(std::string_view name, std::span<char> destination);
// 1 when the blank-padded name resolves and the file exists, else 0.
std::int32_t lwfile(std::string_view name);

// A file a user provides, found through IMPATH (the job's folder comes first there, and
// other users may write it), opened for reading where it is a regular file (a link to
// one included), as every input is (hesk::bin::open_input): opened without waiting
// (O_NONBLOCK, cleared once the descriptor shows a regular file), so that a FIFO or a
// device put at the name never holds the process. The descriptor (close-on-exec), or -1
// with errno set (EINVAL for a file that is not regular) when it cannot be opened.
int open_input(const std::string& path);

// Redirect table.
void m0volwr(std::int32_t length, std::int32_t offset, const void* data);
void m0volrd(std::int32_t length, std::int32_t offset, void* destination);
// Loads the redirect table from the file (LWPATH.NAM at start-up). A file at the name
// that is not a regular file is not opened (open_input): the table stays as it was,
// as after a read error, and the error destination says so.
void m0getred(std::string_view file_name);
std::optional<std::string> M0redirect(std::string_view name);
const std::vector<ImProcess::RedirectEntry>* M0getredirects();
const ImProcess::RedirectEntry* M0redirect_match(const std::vector<ImProcess::RedirectEntry>* list,
                                                 std::string_view name);
std::string M0getredpat(const ImProcess::RedirectEntry& entry);
std::string M0getreddir(const ImProcess::RedirectEntry& entry);
const ImProcess::RedirectEntry* M0getrednext(const std::vector<ImProcess::RedirectEntry>& list,
                                             const ImProcess::RedirectEntry& entry);

// Search and defaults.
std::optional<std::string> M0impath(std::string_view name);
std::optional<std::string> M0defpath(std::string_view name);
std::optional<std::string> M0defpathdir();
std::string pathcat(std::string_view directory, std::string_view name);
std::optional<std::string> pathvecsearch(const PathVec& vec, std::string_view name, int mode, unsigned type);

// Access tests. type: 0 any kind, else an S_IF* file type (S_IFLNK tests the link
// itself). mode: bits 4 read, 2 write, 1 execute. 0, or -1 with errno EACCES.
int imeaccess(std::string_view path, int mode, unsigned type);
int M0eaccess0(const struct stat& status, int mode);
std::int32_t M0isbasename(std::string_view name);
// 1 when gid is one of the process's supplementary groups (fetched once), else 0.
std::int32_t ingroupset(std::int64_t gid);

// Path vectors.
PathVec VecNew();
void VecAdd(PathVec& vec, std::string_view text);
std::int32_t VecLen(const PathVec* vec);
void VecOld(PathVec& vec);
PathVec pathvec(std::string_view text);
PathVec dirpathvec(const PathVec& vec);
PathVec envdirpathvec(const char* variable);
// Successive ':'-separated components: a text starts, none continues; none at the end.
std::optional<std::string> pathtok(const char* text);
// The process's IMPATH and PATH vectors (built at first use).
const PathVec& IMPATHvec();
const PathVec& PATHvec();

// Patterns.
std::int32_t M0sh_match(std::string_view pattern, std::string_view text);
std::int32_t M0sh_pattern(std::string_view text);

}  // namespace ImFileNames
