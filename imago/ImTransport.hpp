// Byte movers of the remote-data pieces, their co-process, and tracing.
//
// Movers take a descriptor, a buffer and a count and give the bytes moved or -1, with
// the reason in errno; a time-out is errno ETIMEDOUT with the count moved so far. The
// time-out is RDATIMEOUT seconds (decimal; 120 when unset). Writers on sockets and
// pipes ignore the broken-pipe signal for the duration of each write only, so a
// reader that went away gives -1 instead of ending the process.
//
// Tracing: one trace word per process (bit n - 1 enables trace level n of imtrace_;
// any non-zero value enables the trace file). The trace file "trce" in the current
// directory is opened for appending at the first trace write (created 0666 under the
// umask, close-on-exec, never through a symbolic link); when it cannot be opened (a
// link named "trce" included) every later trace write is dropped. Trace lines end with
// a carriage return and a line feed; in the traced text every byte below 0x20 and the
// byte 0x7F is written as \xHH, so a request text cannot forge a line. A request's
// TRACE= switches tracing on (M0IsTraceSet): a server that will not allow that sets
// IMTRACE=0.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ImTransport {

using SingleWrite = ssize_t (*)(int fd, const void* buffer, std::size_t n);

ssize_t M0writen0(int fd, const void* buffer, std::size_t n, SingleWrite writer);
ssize_t M0writen(int fd, const void* buffer, std::size_t n);
ssize_t M0writep(int fd, const void* buffer, std::size_t n);
ssize_t M0writepn(int fd, const void* buffer, std::size_t n);
ssize_t M0writept(int fd, const void* buffer, std::size_t n);
ssize_t M0writeptn(int fd, const void* buffer, std::size_t n);
ssize_t M0readt(int fd, void* buffer, std::size_t n);
ssize_t M0readtn(int fd, void* buffer, std::size_t n);
ssize_t M0readn(int fd, void* buffer, std::size_t n);
int M0set_nonblock(int fd);

// Sockets go through the timed movers (set non-blocking first), pipes and files
// through the plain ones.
ssize_t M0addewrite(int fd, const void* buffer, std::size_t n);
ssize_t M0adderead(int fd, void* buffer, std::size_t n);
ssize_t m0addewrite_(const int& fd, const void* buffer, const std::int32_t& n);
ssize_t m0adderead_(const int& fd, void* buffer, const std::int32_t& n);
int m0addeclose(const int& fd);
void M0addeset_timeout(timeval& timeout);
ssize_t m0syswrite(const int& fd, const void* buffer, const std::int32_t& n);
// Reverses the byte order of n 4-byte words (n > 0): 0, or -1 for a missing buffer.
std::int32_t M0swbyt4(void* buffer, std::int32_t n);

// Co-process. M0fsvalloc: count fixed-width fields as strings without trailing blanks.
std::optional<std::vector<std::string>> M0fsvalloc(std::span<const char> fields, std::int32_t count,
                                                   std::int32_t width);
// Starts the program of argv[0] (searched on PATH) as a grandchild that is never this
// process's child (no zombie is left). With fds: fds[0] reads its standard output,
// fds[1] writes its standard input. Its process id, or -1.
long M0copopen(const std::vector<std::string>& argv, int* fds);
// The words as fixed-width fields; the first must name an executable on PATH. 0 or -1.
std::int32_t m0copopen_(std::span<const char> words, const std::int32_t& count, std::int32_t width, int& read_fd,
                        int& write_fd);

// Tracing.
void M0SetTraceFlag(std::int32_t value);
void m0settraceflag_(const std::int32_t& value);
void M0sxSetTraceOn();
void M0sxSetTraceOff();
void m0sxsettraceon_();
void m0sxsettraceoff_();
// "name lll:text" (name blank-trimmed, at most 12 characters; the level in 3 digits;
// at most 512 characters) when level 1..31 has its bit set in the trace word.
void Imtrace(std::int32_t level, std::string_view name, std::string_view text);
void imtrace_(const std::int32_t& level, std::string_view name, std::string_view text);
// Appends the blank-trimmed text and CR LF when the trace word is not 0: the text's
// length, or -1 for an empty text.
std::int32_t M0sxtrce(std::string_view text);
std::int32_t m0sxtrce_(std::string_view text);
// Appends the text, control bytes escaped, without a line end; errno is kept.
void M0addetrce(std::string_view text);
void m0addetrce_(std::string_view text);
// The keyword TRACE= of the request (IMTRACE "1" or "0" overrides it) into the trace
// word, and returned; an unparsable request gives 0 and leaves the word.
std::int32_t M0IsTraceSet(std::string_view request);
std::int32_t m0istraceset_(std::string_view request);
// "TRACE=<value of the program's own TRACE keyword>" blank-padded into out: 0, -1 the
// keyword cannot be read, -2 the text does not fit.
std::int32_t m0tracearg(std::span<char> out);

}  // namespace ImTransport
