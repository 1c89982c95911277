// Access control, the busy check and the transaction log of a remote-data server.
//
// Both are switched by the environment: with RDA_LOGGING set, a request is checked
// against the access files and logged; with RDA_THROTTLE set to a positive decimal
// limit, a request is refused while that many server processes run (a value of 0 or one
// that is not a number skips the check). A request from this machine is neither checked
// nor logged: its block names the loopback address with a transfer mode below 1024
// (m0localreq 1) and, since the client writes those bytes, its descriptor shows it too:
// a pipe (from the relay), or a socket whose peer is a loopback address (127.0.0.0/8,
// ::1, an IPv4-mapped 127.x). A socket with any other peer (another host, a Unix-domain
// socket) or one whose peer cannot be read is not local.
//
// Access files, found by file-name resolution, most specific first:
//   <group>.<descriptor>.IP, <group>.IP, SERVER.IP    "a.b.c.d [mask]" (mask default
//       255.255.255.255): matches when the address equals the client's address masked
//   <group>.<descriptor>.USR, <group>.USR, SERVER.USR  user initials: the line up to its
//       first non-graphic character equals the request's four user characters cut the
//       same way; an empty user (four blanks or NULs) or an empty line matches nothing
//   <group>.<descriptor>.PRJ, <group>.PRJ, SERVER.PRJ  a decimal project number
// Group and descriptor are read as the dataset table's reader reads them: the command
// parser's first two positional words of the whole request text (the long text
// included, as the server keeps it), "ERROR" when missing. A text the parser cannot read
// is refused. Lines are read in pieces of at most 200 characters; a piece that starts
// with a line feed, '#' or '*' is passed over. A kind of file refuses a request when at
// least one of its files exists and none of them holds a matching line; a kind without
// files allows everything. A group or descriptor holding '/' is refused outright, so
// that a client cannot name access files outside the places resolution gives.
//   A group word holding '.' (the table's "ARCH.OTHER") is checked twice: with the whole
// word, the name the dataset table matches, and with its second '.'-separated part
// ("OTHER"); the request passes only where both pass.
//   An access file is absent only where no folder the look-up searches (the
// redirection's folder for the name, else every IMPATH folder) holds an entry of its
// name (lstat: a file, a link, a folder); the first such entry is the file. One that
// cannot be opened and read as a regular file (a folder, a link to nothing, a file the
// server may not read, a folder the server may not look into) refuses the request: the
// client gets the usual refusal, the log record's message names the file.
//
// The busy check runs "/bin/ps -e" (under the root prefix, without a shell) and counts
// the lines that hold "serv", "aget", "gget", "AGET" or "GGET".
//
// Log: the whole 256-byte request block, numeric words in network order, appended to
// "SERVER.LOG" (resolved by name, created 0666): the client's address (bytes 8-11),
// the bytes that followed the header (36-39), the answer count (160-163), the server's
// processor time in hundredths of a second (164-167), the return code and message
// (168-243), the date yyyddd (244-247) and the start and end times hhmmss (248-251,
// 252-255). The server keeps its block in network order throughout, so the record is
// the block as it stands. Every request the check applies to gets one record: an
// answered one once its answer went out; a refused one before its answer is sent; one
// that fails on the way (see ImRdaServer.hpp) with its return code and message saying
// how, before the process ends. A failed log write is reported to the system log by a
// child process and never stops the server.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imago/ImRdaBlock.hpp"

namespace ImRdaAccess {

using ImRdaBlock::RequestBlock;
using Now = std::optional<std::int64_t>;

inline constexpr std::size_t kAccessLineChars = 200;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using TextFile = std::unique_ptr<std::FILE, FileCloser>;

// The next piece of a text file: at most limit - 1 characters, up to and including a
// line feed (a longer line comes as several pieces). False at the end of the file.
bool next_piece(std::FILE* file, std::size_t limit, std::string& piece);

// True when the request comes from this machine: server address the loopback address
// and a transfer mode below 1024 in the block, and the server's request descriptor a
// pipe or a socket with a loopback peer. Such requests are neither checked nor logged.
bool local_request(const RequestBlock& block);

// True when RDA_LOGGING is set (access check and log on).
bool logging_enabled();

// The checks at the start of a request: with RDA_LOGGING set and a request that is not
// local, the start of the log (m0sxlogi) and the access files; with RDA_THROTTLE set,
// the busy check. Returns when the request may go on; otherwise answers the client
// itself and ends the process (crump).
void m0vserv(RequestBlock& block, Now now = {});

// The answer's return code and message (cut or blank-padded to 72 characters).
void set_answer(RequestBlock& block, std::int32_t code, std::string_view message);
// Answers the request with that return code and message and ends the process with
// status 0. The log is started (m0sxlogi) and its record written before the answer is
// sent; LOGGED, when given, is the record's message instead of the client's.
[[noreturn]] void refuse(RequestBlock& block, std::int32_t code, std::string_view message, Now now = {},
                         std::string_view logged = {});

// Answers the request with an error and ends the process with status 0 (refuse):
// reason 0 the return code -1 "Accounting data was not valid", reason 1 -100 "Server
// busy, try again later" (the client tries again).
[[noreturn]] void crump(RequestBlock& block, std::int32_t reason, Now now = {});

// The file at the path opened for reading where it is a regular file (a link to one
// included), without waiting at a FIFO or a device at the name (ImFileNames::open_input);
// none for anything else.
TextFile open_regular(const std::string& path);

// The file opened for reading after file-name resolution (open_regular), or none.
TextFile opnit(std::string_view name);

// 0 when the line (cut at its first non-graphic character) equals the user characters
// cut the same way and they are not empty, else 1.
std::int32_t verifyuser(std::string_view line, std::string_view user);

// Look-ups in one access file: kNoAccessFile no entry of its name, kUnreadableAccessFile
// an entry that cannot be opened and read as a regular file, 0 a line matches, 1 none
// does. The client's address is the 32-bit value of its network-order bytes.
inline constexpr std::int32_t kNoAccessFile = -1;
inline constexpr std::int32_t kUnreadableAccessFile = -2;
std::int32_t procipfile(std::string_view name, std::uint32_t client);
std::int32_t procusrfile(std::string_view name, std::string_view user);
std::int32_t procprjfile(std::string_view name, std::int32_t project);

// Server processes as the process list shows them; none when the list cannot be read.
std::optional<std::int32_t> count_server_processes();

// Start of a logged transaction: the client's address (the peer of the request's
// descriptor; 0 when it is not an IPv4 socket), the date and the start time into the
// block; notes the processor clock, and the block as the one to log should the
// transaction fail (no record written for it yet).
void m0sxlogi(RequestBlock& block, Now now = {});
// End of a logged transaction (RDA_LOGGING set, request not local): the end time and
// the processor time into the block, then the block appended to "SERVER.LOG"; a failed
// open or a short write goes to sxLoggingError.
void m0sxlog(RequestBlock& block, Now now = {});

// With RDA_LOGGING set: a child process reports "Unable to write RDA log record: " and
// the reason of the failure (errno) to the system log (or the sink of the process
// record) and exits; this process reaps it and goes on.
void sxLoggingError();
// The child's report; exits with status 1.
[[noreturn]] void logErrAction(int error);

}  // namespace ImRdaAccess

// Up the order. The server's framing writes the log record of this module, so it sits
// above it; crump ends the transaction through this declaration, the one
// ImRdaServer.hpp makes (ImRdaServer.cpp sees both).
namespace ImRdaServer {
std::int32_t m0sxdone_(ImRdaBlock::RequestBlock& block);
}
