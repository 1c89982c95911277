/*
 * Reads values from a text into a list of typed targets. A Sink walks the targets one slot at a
 * time, a span giving one slot per element, and converts each token with to_integer, to_real or
 * to_logical or stores it as text; scan_line splits one line into values, handling separators,
 * null values, repeat counts and quotes, and says whether the targets are full, more lines are
 * needed or a value failed. parse runs one scan over a single string; Reader feeds scan_line line
 * after line from a stream, carrying after_value across lines, and keeps the line number, status
 * and error text that failure_text turns into a stop message.
 */
#include "common/HeskFreeFormat.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <type_traits>

#include <ext/stdio_filebuf.h>

#include "common/HeskStop.hpp"

namespace hesk::freefmt {

namespace {

// Tab, carriage return, vertical tab and form feed all count as blanks; a newline is not one, so
// it stays inside a token.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

void trim_trailing_blanks(std::string& s)
{
    // Only spaces are trimmed, not tabs; a string of spaces alone becomes empty.
    auto n = s.find_last_not_of(' ');
    s.erase(n == std::string::npos ? 0 : n + 1);
}

// ---- value conversions ---------------------------------------------------------

template <typename Int>
bool to_integer(std::string_view tok, Int& out, std::string& err)
{
    std::string_view t = tok;
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    // A bare sign or an empty token is refused.
    bool ok = !t.empty();
    for (char c : t) ok = ok && is_digit(c);
    if (!ok) {
        err = in_quotes(tok) + " is not an integer";
        return false;
    }
    std::uint64_t mag = 0;
    // from_chars reports too many digits for 64 bits as an error code, caught together with the
    // range test below.
    auto r = std::from_chars(t.data(), t.data() + t.size(), mag);
    // The negative limit is one past max: for int16 "-32768" is accepted, "32768" refused.
    const std::uint64_t limit = neg ? static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + 1u
                                    : static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    if (r.ec != std::errc() || mag > limit) {
        err = "integer " + in_quotes(tok) + " is out of range";
        return false;
    }
    // Negated in 64 bits, then narrowed; mag is at most max + 1, so the negated value fits Int.
    out = neg ? static_cast<Int>(-static_cast<std::int64_t>(mag)) : static_cast<Int>(mag);
    return true;
}

template <typename Real>
bool to_real(std::string_view tok, Real& out, std::string& err)
{
    std::string_view t = tok;
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    // A sign before NaN is accepted and has no effect.
    if (iequals(t, "nan")) {
        out = std::numeric_limits<Real>::quiet_NaN();
        return true;
    }
    if (iequals(t, "inf") || iequals(t, "infinity")) {
        out = neg ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
        return true;
    }
    // Mantissa: digits, optional point, digits; at least one digit.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
    const std::size_t int_end = i;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
    }
    const std::size_t mant_end = i;
    std::string_view exp_digits;
    char exp_sign = '+';
    // At least one digit in the mantissa, so "." and "e5" are refused.
    bool ok = int_digits + frac_digits > 0;
    if (ok && i < t.size()) {
        char c = lower(t[i]);
        // D and Q work as exponent letters, and a bare sign starts an exponent with no letter:
        // "1.5-3".
        if (c == 'e' || c == 'd' || c == 'q') ++i;
        else if (c != '+' && c != '-') ok = false;
        if (ok && i < t.size() && (t[i] == '+' || t[i] == '-')) exp_sign = t[i++];
        const std::size_t e0 = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        exp_digits = t.substr(e0, i - e0);
        // The exponent needs digits and must end the token, so "1e" and "1e5x" fail.
        ok = ok && !exp_digits.empty() && i == t.size();
    }
    if (!ok) {
        err = in_quotes(tok) + " is not a number";
        return false;
    }
    // Rebuilt with 'e' because from_chars takes only that letter: "1.5D-3" becomes "1.5e-3". The
    // sign was split off and is applied at the end, so "-0" gives negative zero.
    std::string norm(t.substr(0, mant_end));
    if (!exp_digits.empty()) {
        norm += 'e';
        norm += exp_sign;
        norm.append(exp_digits);
    }
    Real v{};
    auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v, std::chars_format::general);
    // from_chars signals both overflow and underflow as result_out_of_range, so the magnitude
    // decides which one it was.
    if (r.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal exponent of the leading digit.
        long long e = 0;
        // Clamped so that a very long exponent string cannot overflow the accumulator.
        for (char c : exp_digits) e = std::min<long long>(e * 10 + (c - '0'), 1000000000LL);
        if (exp_sign == '-') e = -e;
        std::size_t k = 0;
        while (k < int_end && t[k] == '0') ++k;
        long long lead = 0;
        if (k < int_end) {
            // lead places the value as 0.d... x 10^(e + lead): "12.5e400" has lead 2, 402 > 0, so
            // it overflows; "0.001e-400" has lead -2 and underflows to zero.
            lead = static_cast<long long>(int_end - k);
        } else {
            std::size_t z = int_end + 1;
            while (z < mant_end && t[z] == '0') ++z;
            lead = -static_cast<long long>(z - int_end - 1);
        }
        if (e + lead > 0) {
            err = "number " + in_quotes(tok) + " is out of range";
            return false;
        }
        // Underflow reads as zero rather than failing; the sign is still applied below.
        v = Real(0);
    } else if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) {
        err = in_quotes(tok) + " is not a number";
        return false;
    }
    out = neg ? -v : v;
    return true;
}

bool to_logical(std::string_view tok, bool& out, std::string& err)
{
    std::string_view t = tok;
    // Only the first letter after an optional point counts: "true", ".TRUE." and "Fred" are all
    // read.
    if (!t.empty() && t[0] == '.') t.remove_prefix(1);
    const char c = t.empty() ? '\0' : lower(t[0]);
    if (c == 't' || c == 'f') {
        out = c == 't';
        return true;
    }
    err = in_quotes(tok) + " is not a logical (T or F)";
    return false;
}

// ---- targets -------------------------------------------------------------------

struct Value {
    std::string text;
    bool quoted = false;
};

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

std::size_t slot_count(const Target& t)
{
    // A scalar or Text target is one slot, a span as many as its elements, so an empty span takes
    // none.
    return std::visit(overloaded{[](const std::span<std::int32_t>& s) { return s.size(); },
                                 [](const std::span<float>& s) { return s.size(); },
                                 [](const std::span<double>& s) { return s.size(); },
                                 [](const auto&) { return std::size_t{1}; }},
                      t);
}

// The targets of one read seen as a sequence of single slots.
class Sink {
public:
    // Skipping empty spans at once makes done() true for a list of only empty spans.
    Sink(const Target* b, const Target* e) : cur_(b), end_(e) { settle(); }
    bool done() const { return cur_ == end_; }
    // A null value moves on without touching the target. Like assign, it must not be called once
    // done() is true; scan_line checks done() before each call.
    void null_value() { advance(); }
    bool assign(const Value& v, std::string& err)
    {
        // A slot is left only when its value converted, so on failure cur_ still names the failing
        // target.
        const bool ok = std::visit(
            overloaded{
                [&](std::int32_t* p) { return number(v, err, [&](std::string_view s) { return to_integer(s, *p, err); }); },
                [&](std::int16_t* p) { return number(v, err, [&](std::string_view s) { return to_integer(s, *p, err); }); },
                [&](float* p) { return number(v, err, [&](std::string_view s) { return to_real(s, *p, err); }); },
                [&](double* p) { return number(v, err, [&](std::string_view s) { return to_real(s, *p, err); }); },
                [&](bool* p) {
                    if (v.quoted) {
                        err = "quoted text " + in_quotes(v.text) + " where a logical belongs";
                        return false;
                    }
                    return to_logical(v.text, *p, err);
                },
                [&](const Text& x) {
                    if (x.s) {
                        // Quoted and unquoted text are both taken, cut to len characters; a Text
                        // with a null pointer takes a value and drops it.
                        x.s->assign(v.text, 0, std::min(x.len, v.text.size()));
                        trim_trailing_blanks(*x.s);
                    }
                    return true;
                },
                [&](const std::span<std::int32_t>& s) {
                    return number(v, err, [&](std::string_view t) { return to_integer(t, s[idx_], err); });
                },
                [&](const std::span<float>& s) {
                    return number(v, err, [&](std::string_view t) { return to_real(t, s[idx_], err); });
                },
                [&](const std::span<double>& s) {
                    return number(v, err, [&](std::string_view t) { return to_real(t, s[idx_], err); });
                }},
            *cur_);
        if (ok) advance();
        return ok;
    }

private:
    template <typename Conv>
    static bool number(const Value& v, std::string& err, Conv conv)
    {
        // A quoted value is refused for a number even when its content is numeric, as in '5'.
        if (v.quoted) {
            err = "quoted text " + in_quotes(v.text) + " where a number belongs";
            return false;
        }
        return conv(v.text);
    }
    void settle()
    {
        while (cur_ != end_ && slot_count(*cur_) == 0) ++cur_;
    }
    void advance()
    {
        // Within a span idx_ counts the element; past the last one the next non-empty target
        // becomes current.
        if (++idx_ >= slot_count(*cur_)) {
            ++cur_;
            idx_ = 0;
            settle();
        }
    }

    const Target* cur_;
    const Target* end_;
    std::size_t idx_ = 0;
};

// ---- the reading engine --------------------------------------------------------

enum class LineResult { NeedMore, Finished, Failed };

// Scans one line for the sink. after_value carries, across lines, whether a value was
// completed and its separating comma not yet seen.
LineResult scan_line(std::string_view line, Sink& sink, bool& after_value, std::string& err)
{
    std::size_t pos = 0;
    Value val;
    while (true) {
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        // Line end is a blank: after_value is kept, so a comma that opens the next line does not
        // count as a null after a value.
        if (pos >= line.size()) return LineResult::NeedMore;
        const char c = line[pos];
        // A slash ends the read as a success; the targets not reached keep their values.
        if (c == '/') return LineResult::Finished;
        if (c == ',') {
            // A comma with no value since the last comma, or at the start of the read, is a null:
            // "1,,3" leaves the second target unchanged.
            if (!after_value) sink.null_value();
            after_value = false;
            ++pos;
            if (sink.done()) return LineResult::Finished;
            continue;
        }
        // Optional repeat count: digits followed by '*'.
        long long repeat = 1;
        {
            std::size_t k = pos;
            while (k < line.size() && is_digit(line[k])) ++k;
            // Digits count as a repeat only when '*' follows them at once; otherwise they are the
            // value itself, as in "35".
            if (k > pos && k < line.size() && line[k] == '*') {
                std::string_view digits = line.substr(pos, k - pos);
                auto r = std::from_chars(digits.data(), digits.data() + digits.size(), repeat);
                // A count too long for long long or equal to 0 is refused.
                if (r.ec != std::errc() || repeat < 1) {
                    err = "repeat count " + in_quotes(digits) + " is not a positive integer";
                    return LineResult::Failed;
                }
                pos = k + 1;
                if (pos >= line.size() || is_separator(line[pos])) {
                    // r* : r null values.
                    for (long long n = 0; n < repeat && !sink.done(); ++n) sink.null_value();
                    // Set so that a comma after "r*" closes it without adding a further null:
                    // "2*,5" gives two nulls and then 5.
                    after_value = true;
                    if (sink.done()) return LineResult::Finished;
                    continue;
                }
            }
        }
        // The value itself.
        val.text.clear();
        val.quoted = false;
        const char q = line[pos];
        // Either quote kind opens a text, and only the same kind closes it.
        if (q == '\'' || q == '"') {
            val.quoted = true;
            ++pos;
            bool closed = false;
            while (pos < line.size()) {
                if (line[pos] == q) {
                    // A doubled quote stands for one: 'it''s' gives it's.
                    if (pos + 1 < line.size() && line[pos + 1] == q) {
                        val.text += q;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                val.text += line[pos++];
            }
            // A quote left open at the end of the line fails, since a quoted text cannot go on to
            // the next line.
            if (!closed) {
                err = "closing quote missing";
                return LineResult::Failed;
            }
            // A closing quote must be followed by a separator or the line end: 'abc'x fails.
            if (pos < line.size() && !is_separator(line[pos])) {
                err = "text after the closing quote";
                return LineResult::Failed;
            }
        } else {
            const std::size_t start = pos;
            while (pos < line.size() && !is_separator(line[pos])) ++pos;
            val.text.assign(line.substr(start, pos - start));
        }
        // Copies go to successive slots until the targets are full, so extra copies are dropped;
        // the first copy that fails ends the read.
        for (long long n = 0; n < repeat && !sink.done(); ++n)
            if (!sink.assign(val, err)) return LineResult::Failed;
        after_value = true;
        if (sink.done()) return LineResult::Finished;
    }
}

}  // namespace

Status parse(std::string_view text, std::span<const Target> targets, std::string& error)
{
    error.clear();
    Sink sink(targets.data(), targets.data() + targets.size());
    if (sink.done()) return Status::Ok;
    bool after_value = false;
    // The whole text is scanned as one line.
    switch (scan_line(text, sink, after_value, error)) {
    case LineResult::Finished: return Status::Ok;
    case LineResult::Failed: return Status::Error;
    case LineResult::NeedMore: break;
    }
    // Running out of text before the targets are full.
    error = "end of text";
    return Status::EndOfFile;
}

Status parse(std::string_view text, std::initializer_list<Target> targets)
{
    std::string error;
    // This form drops the failure reason.
    return parse(text, std::span<const Target>(targets.begin(), targets.size()), error);
}

// ---- Reader --------------------------------------------------------------------

// The stream of a file the reader opened itself, on the descriptor open_input gave.
struct Reader::OwnedStream {
    // buffer is declared before stream, so it is constructed first and stream is built on a live
    // buffer.
    explicit OwnedStream(int fd) : buffer(fd, std::ios::in | std::ios::binary), stream(&buffer) {}
    __gnu_cxx::stdio_filebuf<char> buffer;  // closes the descriptor with it
    std::istream stream;
};

Reader::Reader(const std::string& path, hesk::bin::InputKind kind) : path_(path)
{
    std::string why;
    const int fd = hesk::bin::open_input(path, why, kind);
    if (fd < 0) {
        // A name that gives no file of the kind read says what it gives ("it is a FIFO").
        constexpr std::string_view kIs = "it is ";
        // Only this errno and reason prefix record the refused kind; any other failure gets the
        // plain message and drops why.
        if (errno == EINVAL && why.starts_with(kIs)) {
            refused_kind_ = why.substr(kIs.size());
            error_ = "cannot open the file: " + why;
        } else {
            error_ = "cannot open the file";
        }
        // in_ stays null, so is_open() is false and every read reports Error.
        return;
    }
    own_ = std::make_unique<OwnedStream>(fd);
    in_ = &own_->stream;
}

Reader::~Reader() = default;

// The stream is borrowed, not owned; own_ stays empty.
Reader::Reader(std::istream& in, std::string name) : in_(&in), path_(std::move(name)) {}

bool Reader::fetch(std::string& line) const
{
    if (have_peek_) {
        // The line peeked by eof() is handed out first; the count it undid is restored here.
        line.swap(peek_);
        have_peek_ = false;
        ++lines_taken_;
        return true;
    }
    // at_end_ latches, so no getline is tried after the stream failed once.
    if (at_end_ || !in_) return false;
    if (!std::getline(*in_, line)) {
        at_end_ = true;
        return false;
    }
    // One trailing carriage return is stripped, which makes CRLF lines read like LF lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++lines_taken_;
    return true;
}

bool Reader::eof() const
{
    if (have_peek_) return false;
    if (!fetch(peek_)) return true;
    // Peeking must not move the line number, so the count fetch added is taken back.
    --lines_taken_;
    have_peek_ = true;
    return false;
}

Status Reader::read(std::initializer_list<Target> targets)
{
    return read(std::span<const Target>(targets.begin(), targets.size()));
}

Status Reader::read(std::span<const Target> targets)
{
    error_.clear();
    if (!in_) {
        error_ = "the file is not open";
        return last_ = Status::Error;
    }
    Sink sink(targets.data(), targets.data() + targets.size());
    std::string line;
    // With no targets one line is passed over, and only the lack of a line is an error.
    if (sink.done()) {
        // No values wanted: pass over one line.
        if (!fetch(line)) {
            line_no_ = lines_taken_;
            error_ = "end of file";
            return last_ = Status::EndOfFile;
        }
        line_no_ = lines_taken_;
        return last_ = Status::Ok;
    }
    bool after_value = false;
    while (fetch(line)) {
        line_no_ = lines_taken_;
        // The line is consumed even when the scan finishes or fails partway, so the next read
        // starts on the following line and the rest of this one is lost.
        switch (scan_line(line, sink, after_value, error_)) {
        case LineResult::Finished: return last_ = Status::Ok;
        case LineResult::Failed: return last_ = Status::Error;
        case LineResult::NeedMore: break;
        }
    }
    // At the end of the file lines_taken_ is the number of the last line.
    line_no_ = lines_taken_;
    error_ = "end of file";
    return last_ = Status::EndOfFile;
}

std::string Reader::failure_text(std::string_view item) const
{
    std::string t = "Unable to read " + std::string(item) + " from " + path_;
    if (!in_) return t + ": the file is not open";
    if (last_ == Status::EndOfFile) return t + ": end of file after line " + std::to_string(line_no_);
    return t + " at line " + std::to_string(line_no_) + ": " + error_;
}

void Reader::read_or_stop(std::initializer_list<Target> targets, std::string_view item)
{
    // The message comes from failure_text with the status and line the failed read left behind.
    if (read(targets) != Status::Ok) hesk::stop_run(hesk::kExitUnreadable, failure_text(item));
}

Status Reader::read_line(std::string& line, std::size_t len)
{
    error_.clear();
    if (!in_) {
        error_ = "the file is not open";
        return last_ = Status::Error;
    }
    std::string raw;
    if (!fetch(raw)) {
        line_no_ = lines_taken_;
        error_ = "end of file";
        return last_ = Status::EndOfFile;
    }
    line_no_ = lines_taken_;
    // Cut to len before trimming; len = 0 gives an empty line.
    if (raw.size() > len) raw.resize(len);
    trim_trailing_blanks(raw);
    line = std::move(raw);
    return last_ = Status::Ok;
}

void Reader::read_line_or_stop(std::string& line, std::string_view item, std::size_t len)
{
    if (read_line(line, len) != Status::Ok) hesk::stop_run(hesk::kExitUnreadable, failure_text(item));
}

// ---- environment references ----------------------------------------------------

std::string env_reference_name(std::string_view value)
{
    // Only the first '$' counts and the text before it is dropped: "x$HOME " names HOME. Leading
    // blanks of the name are kept.
    const auto d = value.find('$');
    if (d == std::string_view::npos) return {};
    std::string name(value.substr(d + 1));
    trim_trailing_blanks(name);
    return name;
}

std::optional<std::string> resolve_env_reference(std::string_view value)
{
    if (value.find('$') == std::string_view::npos) return std::string(value);
    const std::string name = env_reference_name(value);
    // A lone "$" names no variable and gives nullopt.
    if (name.empty()) return std::nullopt;
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    std::string s(v);
    // A value of only spaces and tabs counts as unset; otherwise only trailing spaces are trimmed.
    if (s.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    trim_trailing_blanks(s);
    return s;
}

}  // namespace hesk::freefmt
