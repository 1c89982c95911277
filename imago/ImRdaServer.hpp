// The server's side of the remote-data framing, the start of a server run locally with
// its request on the command line, and the dataset table "RESOLV.SRV".
//
// Starting a server. One server process takes one request: a listener of the system's
// (a forking TCP server, inetd-style) starts the server program for each connection
// with the connection as its standard input and output, or the relay on this machine
// starts it on a pair of pipes, or it is started locally with its request on the
// command line (M0InitLocalServer). The program then reads the request
// (M0sxGetClientRequest), checks it (ImRdaAccess::m0vserv: the access files and the
// log with RDA_LOGGING set, the busy check with RDA_THROTTLE set; a refusal answers the
// client and ends the process), finds its dataset (M0sxdatasetinfo, m0sxresolv), reads
// the caller's data (M0sxread), sends its answers (M0sxsend) and ends the transaction
// (m0sxdone_). Its file names (the dataset table, the access files, "SERVER.LOG")
// resolve through IMPATH and the redirection table; a server that must not let a
// request switch tracing on sets IMTRACE=0. Run it as a user of its own, with IMPATH
// naming folders only that user and the administrators may write: the access files
// decide who is served (ImRdaAccess.hpp), and a request from another host is served
// only where RDA_LOGGING is set, since without it nothing is checked.
//
// A server process receives one request on its standard input and answers on its
// standard output (the descriptors of the process record's remote-data state):
//   in:  the 160-byte header of the request block; when its bytes 44-47 are zero, bytes
//        40-43 give the length L of a long request text that follows (then the caller's
//        data); bytes 36-39 count everything that follows the header.
//   out: per answer a 4-byte count and that many bytes of data; at the end 4 zero bytes
//        and the 92-byte trailer (bytes 164-255: processor time, return code, message,
//        log words).
// The server keeps its block in network order throughout: read and write its numeric
// words with ImRdaBlock::word and set_word. A long-text length above 4,096 characters or
// above the count of bytes that follow is refused: the client gets the answer -1002
// "Request text length is not valid" and the process ends (status 0); nothing is
// allocated for it.
//
// Deadlines (RDATIMEOUT seconds, 120 when unset, as the byte movers read it):
//   - the request: the header and the long text must arrive within RDATIMEOUT seconds of
//     the wait for their first byte (each wait is given the time left). A request late
//     is refused with kRequestLate "Request not received within N s" (status 0).
//   - the answer: at least kAnswerFloorBytes must go out over any RDATIMEOUT seconds
//     spent in the answer's writes (the server's own work between them does not count);
//     a client that takes less fails the write.
//   - the dataset table's lock: each table reader waits for it at most RDATIMEOUT
//     seconds (below).
//   The caller's data (M0sxread) keeps the byte movers' time-out on each wait.
// A read or write that falls short (the end of the input, a failed read or write, the
// answer's floor) writes one line on standard error and ends the process (status 1);
// with RDA_LOGGING set and a request that is not local, the log record is written first,
// its return code and message saying how the transaction failed: kAnswerCut "answer
// cut after N bytes" (N the answer's bytes the connection took, which the client may
// not all have read), kRequestCut "request cut after N bytes" (N the bytes read of the
// header, text and data; nothing is logged when not one byte came).
//
// Dataset table: one dataset per line, fields KEY=value separated by commas (N1 group,
// N2 descriptor, K kind, TYPE, C comment, Q quote text, MASK file mask, R1 and R2 the
// first and last position, RT real-time "Y", U and P the user and project
// restriction). Two readers:
//   m0sxresolv, the fixed-field reader: a value runs from '=' to the next ','; a field
//     not followed by a comma (the last of a line too) reads as blank. Lines of up to
//     4,096 characters, bytes outside 32..127 blanked. A key is found only at the start
//     of a field, so "K=" is never read out of "MASK=".
//   M0sxdatasetinfo: lines of up to 1,000 characters split at ',' and '='; blank lines
//     are passed over.
// Both hold a read lock on byte 0 of the table while they read it (readers share it; a
// writer of the table takes the write lock, M0lock). Any user who may read the table
// can lock it, so a reader waits for the lock at most RDATIMEOUT seconds: then the
// request in hand is refused with kTableLocked "Dataset table locked for N s", its
// record logged (status 0); a reader called without a request in hand returns
// kTableLocked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImRdaBlock.hpp"

namespace ImRdaServer {

using ImRdaBlock::RequestBlock;

inline constexpr std::int32_t kMaxLongText = 4096;
inline constexpr std::int32_t kMissing = static_cast<std::int32_t>(0x80808080u);
inline constexpr std::int32_t kBadTextLength = -1002;
// Return codes of a transaction that failed, in its log record: the answer cut (a
// failed write, or the floor on its rate not held), the request cut (the end of the
// input or a failed read once a byte came); and the answer to a request that did not
// arrive whole within RDATIMEOUT seconds.
inline constexpr std::int32_t kAnswerCut = -1003;
inline constexpr std::int32_t kRequestCut = -1004;
inline constexpr std::int32_t kRequestLate = -1005;
// The answer to a request whose dataset table stayed locked by another process for
// RDATIMEOUT seconds: "Dataset table locked for N s" (N that bound). A table reader
// called without a request in hand returns this code instead.
inline constexpr std::int32_t kTableLocked = -1006;
// The floor on the answer's rate: at least this many bytes over any RDATIMEOUT seconds
// spent in the answer's writes.
inline constexpr std::int64_t kAnswerFloorBytes = 262144;  // 256 KiB

// Framing. The by-reference forms end the process on a short read or write.
void m0sxread_(const std::int32_t& n, void* buffer);
std::int32_t M0sxread(std::int32_t n, void* buffer);  // -1 for n < 0, else 0
void m0sxsend_(const std::int32_t& n, const void* buffer);
std::int32_t M0sxsend(std::int32_t n, const void* buffer);  // -1 for n < 0, else 0

// Reads the header and the request text; bytes 36-39 then count only the caller's
// data, and bytes 40-159 hold the first 120 characters of the text squeezed of blanks
// (so the log record shows the words the access check read). The whole text is kept
// in the process record for the access check (m0vserv reads it there). 0.
std::int32_t M0sxGetClientRequest(RequestBlock& block, std::string& text);
// The same into a blank-padded field: 0, or -2 when the text does not fit (the block
// is then left as it was).
std::int32_t m0sxgetclientrequest_(RequestBlock& block, std::span<char> text);

// Ends the transaction: traces a non-zero return code's message, sends 4 zero bytes and
// the trailer, then writes the log record (unless a refusal wrote it already).
// M0sxdone: -1 for no block, else 0.
std::int32_t m0sxdone_(RequestBlock& block);
std::int32_t M0sxdone(RequestBlock* block);

// A server started locally: argv[1..7] are the server address, mode, user, project,
// service, bytes that follow and the request text (mode, project and count decimal;
// address, user and service by the runtime's integer conversion, so "$41424344" is the
// user "ABCD"). Runs the access and busy checks, reloads the redirection table and
// makes the request text the command line. 0, or -1 with the return code -1001 and the
// message "Unable to parse client request" in the block (arguments missing or not
// numbers, or a request that does not parse).
std::int32_t M0InitLocalServer(std::string_view program, int argc, const char* const* argv, RequestBlock& block,
                               std::string& text);
void initblok(std::int16_t& half);

// Fixed-field reader. request: the request text (blank-padded field), rewritten on a
// match as group, descriptor, the rest and the quote field ('"' and the Q text): R1 and
// R2 replace group and descriptor when not blank, U and P set the restriction block, K
// goes to kind. 0 found, -1 not found or no table, 1 the request needs no table (a
// group of digits alone), -2 the rewritten request does not fit its field (request and
// kind unchanged), kTableLocked the table stayed locked (see above).
std::int32_t m0sxresolv(std::span<char> request, std::span<char> kind);
// The value of KEY= in a line by the fixed-field rule; blank when missing.
std::string m0sxfield(std::string_view line, std::string_view key);

struct DatasetInfo {
    std::string group;
    std::string descriptor;
    std::string type;
    std::string kind;
    std::string mask;
    std::string quote;
    std::string comment;
    std::int32_t first = kMissing;
    std::int32_t last = kMissing;
    std::int32_t realtime = kMissing;
};

// The table's line for the request's group and descriptor: 0, or -100 empty request,
// -1 unparsable, -2 no group, -3 no descriptor, -17 no path for the table, -18 it cannot
// be opened, -5 no such dataset, -6 a line cannot be split, -7 a line without N1, -8 a
// line of the group without N2, -9 K, -10 TYPE, -11 C, -12 Q, -20 MASK missing, -13 R1,
// -14 R2 not an integer, kTableLocked the table stayed locked. An archive dataset (RT holding 'A') gets the date placeholders
// of MASK and Q replaced by the request's DAY (or the day of a SELECT clause of a "MD"
// dataset): -51 for a list of days, -52 for a range, -50 when no day was given.
std::int32_t M0sxdatasetinfo(std::string_view request, DatasetInfo& info);
// Into blank-padded fields; a value that does not fit gives (tested in this order) -26
// mask, -25 comment, -24 quote text, -23 kind, -22 type, -21 descriptor, -20 group.
std::int32_t m0sxdatasetinfo_(std::string_view request, std::span<char> group, std::span<char> descriptor,
                              std::span<char> type, std::span<char> kind, std::span<char> mask,
                              std::span<char> quote, std::span<char> comment, std::int32_t& first,
                              std::int32_t& last, std::int32_t& realtime);
// The real-time flag (1 or 0) of the request's dataset, or M0sxdatasetinfo's code.
std::int32_t M0isrtdataset(std::string_view request);
std::int32_t m0isrtdataset_(std::string_view request);

// Replaces "(YYYY)"/"(yyyy)" by the year, "(MON)"/"(Mon)"/"(mon)" by the month's name
// in that case and "(DDD)"/"(ddd)" by the day of the year of DATE (ccyyddd): the number
// of replacements. -50 (text unchanged) when a placeholder is present but no day was
// entered (STATUS, the day's fetch code, 300 or less) or the date is not a valid day.
std::int32_t M0CheckMaskReplace(std::int32_t date, std::int32_t status, std::string& text);

}  // namespace ImRdaServer
