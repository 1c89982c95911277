// The free-format reader of descriptor and table files.
//
// One read takes the values its targets need:
// - it starts at the beginning of the next line; values are separated by blanks (a
//   tab counts as a blank) or by a comma with optional blanks around it; the end of a
//   line counts as a blank, so a read goes on to further lines while it needs values
//   and lines without a value are passed over;
// - once the last target is filled, the rest of that line is ignored;
// - a slash outside quotes ends the read: targets not yet filled keep what they held;
// - an unquoted text ends at a blank, comma or slash; a text in single or double
//   quotes may hold them, and a doubled quote inside stands for one quote. A quoted
//   text must close on its own line;
// - a text longer than its field is cut to the field's length; texts are stored
//   without trailing blanks;
// - logicals: a word starting with T or .T (either case) is true, F or .F false;
// - integers: optional sign and digits only (a decimal point or exponent is refused);
//   reals: integer, decimal or exponent forms (E, D or Q as the exponent letter, or a
//   signed exponent without a letter: 1.5-3), also NaN and Inf/Infinity;
// - null values: two commas in a row (blanks between them allowed), or a comma that
//   is the first thing a read finds, leave their target unchanged;
// - repeat counts: r*c stands for r copies of c, r* for r null values (r a positive
//   integer without sign). Copies beyond the last target are dropped.
// A word where a number or logical belongs, a number out of its type's range, a
// quoted text where a number belongs or an unclosed quote makes the read fail with
// Status::Error; it never yields a silent zero. Targets filled before the failing
// value keep their new values. After a failed read the next read starts on the line
// after the one where the failure happened; after the end of the file every read
// reports the end of file.
// Line ends LF or CRLF; a missing final newline is fine; lines may be of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/HeskInputOpen.hpp"

namespace hesk::freefmt {

// A fixed-length text target: the value is cut to len characters and stored without
// trailing blanks.
struct Text {
    std::string* s;
    std::size_t len;
};

// One target of a read. A span takes as many values as its size.
using Target = std::variant<std::int32_t*, std::int16_t*, float*, double*, bool*, Text,
                            std::span<std::int32_t>, std::span<float>, std::span<double>>;

enum class Status { Ok, EndOfFile, Error };

// Parse one text (for instance a line read whole) with the reading rules. Running out
// of values before the last target is filled gives EndOfFile; the targets not reached
// keep their values. The second form also gives the reason of a failure.
Status parse(std::string_view text, std::initializer_list<Target> targets);
Status parse(std::string_view text, std::span<const Target> targets, std::string& error);

// Sequential reader of one text file (or of an input stream such as standard input).
// A file named is opened as an input (HeskInputOpen.hpp): without waiting, and read only
// where it is a regular file, so that a FIFO, a device or a folder at the name is
// refused at once; a Stream reader (the job file named on standard input) also reads a
// FIFO or a pipe, waiting for its writer as a plain open does, and a character device.
class Reader {
public:
    explicit Reader(const std::string& path, hesk::bin::InputKind kind = hesk::bin::InputKind::RegularFile);
    // Read from a stream the caller keeps alive; name is used in messages.
    Reader(std::istream& in, std::string name);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    bool is_open() const { return in_ != nullptr; }
    const std::string& path() const { return path_; }
    // What stands at the name when the reader refused it as no file it reads ("a FIFO",
    // "a character device", "a directory", ...); empty when the file is open or no file
    // could be opened at all. last_error() then says "cannot open the file: it is ...".
    const std::string& refused_kind() const { return refused_kind_; }
    // For a message about a file not opened: ": it is a FIFO" where the reader refused
    // what stands at the name, else empty.
    std::string refusal() const { return refused_kind_.empty() ? std::string() : ": it is " + refused_kind_; }

    // Line of the last value taken (or of the failure of the last read; after the end
    // of the file, the file's last line).
    int line_number() const { return line_no_; }

    // One read statement. An empty target list passes over one line.
    Status read(std::initializer_list<Target> targets);
    Status read(std::span<const Target> targets);

    // A read without a status test: when it fails the run stops with exit status 2
    // (hesk::RunStop) and a text naming the item, the file and the line.
    void read_or_stop(std::initializer_list<Target> targets, std::string_view item);

    // Whole-line read: the next line as it stands (also an empty one), cut to len
    // characters and stored without trailing blanks.
    Status read_line(std::string& line, std::size_t len = 256);
    void read_line_or_stop(std::string& line, std::string_view item, std::size_t len = 256);

    // True when no line is left.
    bool eof() const;

    // Reason of the last failure ("end of file", "'abc' is not an integer", ...).
    const std::string& last_error() const { return error_; }

    // The stop text read_or_stop uses for the last failure.
    std::string failure_text(std::string_view item) const;

private:
    bool fetch(std::string& line) const;

    struct OwnedStream;
    std::unique_ptr<OwnedStream> own_;
    std::istream* in_ = nullptr;
    std::string path_;
    std::string refused_kind_;
    int line_no_ = 0;
    Status last_ = Status::Ok;
    std::string error_;
    // Lines taken from the stream so far, and one line looked at ahead by eof().
    mutable int lines_taken_ = 0;
    mutable bool have_peek_ = false;
    mutable bool at_end_ = false;
    mutable std::string peek_;
};

// The '$' rule of environment references. A value without '$' comes back unchanged.
// Otherwise the variable's name is the text after the first '$' without trailing
// blanks (what stands before the '$' is discarded) and the result is the variable's
// value without trailing blanks; nullopt when the variable is unset or blank.
std::optional<std::string> resolve_env_reference(std::string_view value);

// The variable name of a '$' value (empty when the value holds no '$').
std::string env_reference_name(std::string_view value);

}  // namespace hesk::freefmt
