// The remote-data client: one request to a remote-data server at a time.
//
// A program names a service (four characters, "TXTG" for text) and a request text that
// begins with the dataset group. The client builds the request block (ImRdaBlock),
// finds the server of the group through the attribute table ("RDA_ROUTE_<group>",
// "HOST_<name>"), chooses the transfer mode, starts the local relay "rdaserv -R" as a
// co-process joined by two pipes, writes the 16-byte pre-header, the 160-byte header,
// a request text longer than 120 characters and the caller's data, and reads the
// server's answer: a 4-byte data count, the data (read by the caller with m0cxread_),
// then the 92-byte trailer with the return code and the server's message. A server
// that answers -100 (busy) is asked again after a wait, nine times at most.
//
// One transaction is open at a time: the block (with the word after it, the time the
// request was sent) and the two relay descriptors live in the process record
// (ImProcess::RdaClientState) from the request until m0cxfin or m0cxclos. The transfer
// mode is kept between requests in negative user-common word 41.
//
// The text-line readers read one line of a text answer from the open transaction: a
// 4-byte big-endian length, then that many bytes; a length of 0 ends the text.
//
// Host-name look-ups (m0cxnnip, m0cxipnn) go through a resolver that tests replace;
// the wait between retries is settable for the same reason (10 s by default).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "imago/ImRdaBlock.hpp"

namespace ImRdaClient {

// Return codes of a request.
inline constexpr std::int32_t kTransferFailed = -1;
inline constexpr std::int32_t kSendFailed = -98;    // "Local interface module cannot be found"
inline constexpr std::int32_t kServerBusy = -100;   // the server stayed busy
inline constexpr std::int32_t kNoRoute = -103;      // "The DDE route could not be determined"
inline constexpr std::int32_t kLineTooLong = -41801;  // a text line longer than the buffer

// Negative user-common word holding the transfer mode between requests.
inline constexpr std::int32_t kModeWord = -41;

// Longest request text: the squeezed text is cut here.
inline constexpr std::int32_t kMaxRequestChars = 4096;

// Sends the request and reads the answer. service: four characters; request: the
// request text (a blank-padded field; trailing blanks are ignored); n data bytes
// follow the request. Results: 0 with count > 0 when that many data bytes follow
// (read them with m0cxread_, then call m0cxfin); the server's return code with
// count 0 when the answer is complete (the transaction is then closed); -1 a
// transfer failed (the relay stays open: end with m0cxfin or m0cxclos); -98 the
// request could not be sent; -100 the server stayed busy.
std::int32_t m0cxreq_(std::string_view service, std::string_view request, const std::int32_t& n, const void* data,
                      std::int32_t& count);
// The same with the texts as they are.
std::int32_t M0cxreq(std::string_view service, std::string_view request, std::int32_t n, const void* data,
                     std::int32_t& count);

// Reads exactly n bytes of the answer from the relay: 0, or -1 after the debug lines
// "Read of server has failed. Wanted <n>" and "... Did <m>".
std::int32_t m0cxread_(const std::int32_t& n, void* buffer);
// -1 for n < 0, else m0cxread_ and 0 (a failed read is not passed on).
std::int32_t M0cxread(std::int32_t n, void* buffer);

// Writes exactly n bytes to the relay: 0, or -1 after the debug lines "Write to server
// has failed. Wanted <n>" and "... Did <m>".
std::int32_t m0cxwrit(const std::int32_t& n, const void* buffer);

// Ends the open transaction: reads the trailer, writes the server's processor time and
// the elapsed time as a debug line (when the time is not 0 and the code is 0), closes
// the relay and returns the server's return code.
std::int32_t m0cxfin();
// When the last transaction's return code is not 0: the debug line "Server returned
// error number <code>" and the server's message (bytes outside 32..127 blanked) as an
// error line. Always 0.
std::int32_t m0cxerms();

// Builds the block for the service, the request text and n data bytes, finds the route
// and starts the relay with the pre-header, the header and a long text: 0, -98 (relay
// not started or a write failed) or -103 (no route).
std::int32_t m0cxout(std::string_view service, std::string_view request, const std::int32_t& n);
// Transfer mode (bytes 4-7), user, project and server address (bytes 0-3) of a block
// whose service and first 120 characters of text are filled: 0, or -1 when the route
// names no valid address. An IMCOMPRESS keyword that is none of NONE, COMPRESS, GZIP or
// a number ends the program with status 1.
std::int32_t m0cxaddr(ImRdaBlock::RequestBlock& block);
// Starts the relay and writes the pre-header and the header: 0, or -1 when the relay
// cannot be started.
std::int32_t m0cxcomm(ImRdaBlock::RequestBlock& block);
// Closes both relay descriptors and ends the transaction's use of its tunnel. The
// arguments are not used. Always 0.
std::int32_t m0cxclos(std::string_view text, const std::int32_t& ignored);

// Addresses. IPv4 addresses are held in network byte order unless said otherwise.
// The loopback address.
std::uint32_t m0lbaddrn();
// 1: the server is the loopback address and the mode is below 1024; 2: the loopback
// address with a port of 1024 or more; 0 otherwise.
std::int32_t m0localreq(const ImRdaBlock::RequestBlock& block);
// The dotted address (a blank-padded field) into bytes 0-3: 0, or -1 with bytes 0-3
// all ones.
std::int32_t m0cxipad(std::string_view dotted, ImRdaBlock::RequestBlock& block);
// The dotted form of the address, blank-padded into text: 0, or -1 when it does not fit.
std::int32_t m0cxipst(const std::uint32_t& address, std::span<char> text);
// The first IPv4 address of the host name: 0, or -1 with the address all ones.
std::int32_t m0cxnnip(std::string_view host, std::uint32_t& address);
// The name of the address (given in host byte order), blank-padded into name: 0; -1 the
// address has no name; -2 the name does not fit.
std::int32_t m0cxipnn(const std::uint32_t& address, std::span<char> name);

// Host-name look-ups: the first IPv4 address of a name (network order), the name of an
// address (network order); none when there is none. The default uses the system's
// resolver; set_resolver({}) restores it.
struct Resolver {
    std::optional<std::uint32_t> (*address_of)(std::string_view name) = nullptr;
    std::optional<std::string> (*name_of)(std::uint32_t address) = nullptr;
};
void set_resolver(const Resolver& resolver);

// Milliseconds between the retries of a busy server (10000 by default).
void set_retry_wait(std::int32_t milliseconds);

// Dataset names. m0split_: "GROUP/DESCR" or a nickname (attribute "NICKNAME_<name>")
// into "GROUP DESCR", blank-padded into result: 0; -1 the name cannot be split or the
// result does not fit; -2 the nickname has no value.
std::int32_t m0split_(std::string_view name, std::span<char> result);
// The same into a new string: 0; -1 an empty name or m0split_ gives -1; -2 the nickname
// has no value.
std::int32_t M0split(std::string_view name, std::string& result);

// Text lines of the open transaction. M0txtread: one line into destination (zeroed
// first; a line of n bytes fills the first n, so a caller that wants a terminated text
// gives one byte more than its longest line): 0 a line was read; 1 the end of the text
// (length 0); -41801 the line is longer than destination (its bytes are read and
// dropped, so the next read starts at the next line); -1 a read failed.
std::int32_t M0txtread(std::span<char> destination);
// The same into a blank-padded field: 0 with the line in the field; otherwise the
// result of M0txtread (the field unchanged); -2 when no memory.
std::int32_t m0txtread_(std::span<char> field);

}  // namespace ImRdaClient
