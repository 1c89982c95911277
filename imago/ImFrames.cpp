/*
 * Answers frame and panel questions from the user common words: a frame's size, its grid of
 * panels, which panel is current and where each panel starts. It also reads and writes the
 * per-panel frame files through ImFileCache. layout() is the only reader of the panel grid, and it
 * keeps its last answer in the process-wide FrameState, keyed by frame and by the generation word,
 * so repeated queries skip re-reading FRAMED. Panel numbers, start offsets and the cursor routines
 * all build on M0FullFrameSize and layout(), so they share one integer division of the frame. The
 * underscore-suffixed names take references and forward to the matching routines.
 */
#include "imago/ImFrames.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "imago/ImFileCache.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImSession.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImFrames {

namespace {

// Positive word holding the number of frames; checked_frame accepts 1 up to this value.
constexpr std::int32_t kFrameCountWord = 13;
// Positive word compared with the cached generation; any change in its value makes layout re-read
// FRAMED on the next call.
constexpr std::int32_t kLayoutGenerationWord = 560;
// Positive word counting directory writes, incremented by M0putfrm.
constexpr std::int32_t kDirectoryWritesWord = 556;
// Negative words: current frame, cursor line, cursor element, and the explicit panel, where 0
// means "follow the cursor".
constexpr std::int32_t kCurrentFrameWord = -1;
constexpr std::int32_t kCursorLineWord = -11;
constexpr std::int32_t kCursorElementWord = -12;
constexpr std::int32_t kPanelWord = -40;
// Bytes 0-255 of a frame file are the directory; the navigation block starts at this offset.
constexpr std::int32_t kDirectoryBytes = 256;
constexpr std::string_view kFramed = "FRAMED";

using ImUserCommon::Imluc;

// The layout cache and the forget flag live in the process state, so every caller in the process
// shares them.
ImProcess::FrameState& frames() { return ImProcess::process_state().frames; }

// A frame outside 1 .. number of frames becomes the current frame, else frame 1.
std::int32_t checked_frame(std::int32_t frame)
{
    const std::int32_t n = Imluc(kFrameCountWord);
    if (frame >= 1 && frame <= n) return frame;
    const std::int32_t current = Imluc(kCurrentFrameWord);
    if (current >= 1 && current <= n) return current;
    return 1;
}

// Rows and columns of the frame's panel grid.
void layout(std::int32_t frame, std::int32_t& rows, std::int32_t& columns)
{
    ImProcess::FrameState& s = frames();
    // Forget mode answers 1 by 1 without touching the cache, so the cached layout is still used
    // afterwards if frame and generation have not moved.
    if (s.forget_panels) {
        rows = columns = 1;
        return;
    }
    const std::int32_t generation = Imluc(kLayoutGenerationWord);
    // A frame below 1 is never served from the cache; it is re-evaluated on every call.
    if (s.layout_frame != frame || s.layout_generation != generation || frame < 1) {
        // With no read (frame below 1), both 0x80 defaults turn into 1 row by 1 column below.
        unsigned char bytes[2] = {0x80, 0x80};
        // Frame k's two bytes start at 2k. For example, frame 3 reads bytes 6 and 7, and values 2
        // and 3 there give 2 rows by 3 columns.
        if (frame >= 1) ImFileCache::Imread(kFramed, 2 * static_cast<std::int64_t>(frame), 2, bytes);
        // Bytes of 128 or more count as 1, and 0 to 127 pass through unchanged, so a 0 byte yields
        // 0 rows or columns.
        s.rows = bytes[0] >= 128 ? 1 : bytes[0];
        s.columns = bytes[1] >= 128 ? 1 : bytes[1];
        s.layout_frame = frame;
        s.layout_generation = generation;
    }
    rows = s.rows;
    columns = s.columns;
}

// For example, 2 rows by 3 columns gives 6; callers treat 0 or 1 as a frame without panels.
std::int32_t panel_count(std::int32_t frame)
{
    std::int32_t rows = 1, columns = 1;
    layout(frame, rows, columns);
    return rows * columns;
}

// The name of frame's file for panel (a session's own file, ImFileCache), none for a
// frame below 1 or a negative panel.
std::optional<std::string> frame_file_name(std::int32_t frame, std::int32_t panel)
{
    // Panel 0 names the file used when M0panel reports a single-panel frame, so frame 2 gives
    // "Frame2.0" and its panel 6 gives "Frame2.6".
    if (frame < 1 || panel < 0) return std::nullopt;
    return "Frame" + std::to_string(frame) + "." + std::to_string(panel);
}

// Frame-file access for an explicit panel.
std::int32_t read_panel(std::int32_t frame, std::int32_t panel, std::int64_t offset, std::int64_t count, void* dest)
{
    // -99 covers forget mode, the -1 that M0panel returns for an out-of-range explicit panel, and
    // a frame below 1.
    if (frames().forget_panels || panel < 0) return -99;
    const auto name = frame_file_name(frame, panel);
    if (!name) return -99;
    return ImFileCache::Imread(*name, offset, count, dest);
}

// Writing counterpart of read_panel, with the same -99 cases.
std::int32_t write_panel(std::int32_t frame, std::int32_t panel, std::int64_t offset, std::int64_t count,
                         const void* data)
{
    if (frames().forget_panels || panel < 0) return -99;
    const auto name = frame_file_name(frame, panel);
    if (!name) return -99;
    return ImFileCache::Imwrite(*name, offset, count, data);
}

}  // namespace

// Checks the frame first. With variable frame sizes each frame has its own packed word; otherwise
// words 11 and 12 apply to every frame. Always returns 0.
std::int32_t M0FullFrameSize(std::int32_t frame, std::int32_t& lines, std::int32_t& elements)
{
    const std::int32_t k = checked_frame(frame);
    if (ImSession::itrmch("VAR_FR_SIZE?") != 0) {
        const std::int32_t w = Imluc(3000 + k);
        // For example, 1024 elements by 768 lines is packed as 1024×65536+768 = 67109632, which
        // unpacks to 768 lines and 1024 elements.
        lines = w % 65536;
        elements = w / 65536;
    } else {
        lines = Imluc(11);
        elements = Imluc(12);
    }
    return 0;
}

// Size of the current panel when the frame has several panels and one of them is current, else the
// full frame. Division truncates, so 1000 elements over 3 columns gives 333.
std::int32_t Imfsize(std::int32_t frame, std::int32_t& lines, std::int32_t& elements)
{
    const std::int32_t k = checked_frame(frame);
    M0FullFrameSize(k, lines, elements);
    std::int32_t rows = 1, columns = 1;
    layout(k, rows, columns);
    // M0panel gives 0 for a single-panel frame and -1 for an out-of-range explicit panel; both
    // keep the full size.
    if (rows * columns > 1 && M0panel(k) > 0) {
        lines /= rows;
        elements /= columns;
    }
    return 0;
}

std::int32_t imfsize_(const std::int32_t& frame, std::int32_t& lines, std::int32_t& elements)
{
    return Imfsize(frame, lines, elements);
}

std::int32_t m0fullframesize_(const std::int32_t& frame, std::int32_t& lines, std::int32_t& elements)
{
    return M0FullFrameSize(frame, lines, elements);
}

std::int32_t m0framesize(const std::int32_t& lines, const std::int32_t& elements)
{
    // Rounds lines×elements up to a multiple of four, then adds a fixed 3116. For example, 3 by 3
    // gives 9, then 12, then 3128. The product is taken in 64 bits, and anything above INT32_MAX
    // yields -1.
    const std::int64_t bytes = ((static_cast<std::int64_t>(lines) * elements + 3) / 4) * 4 + 3116;
    return bytes > INT32_MAX ? -1 : static_cast<std::int32_t>(bytes);
}

void m0frameword(const std::int32_t& lines, const std::int32_t& elements, const std::int32_t& frame)
{
    // Inverse of M0FullFrameSize's packing; the frame is not checked and is stored at word
    // 3000+frame as given.
    ImUserCommon::Impuc(elements * 65536 + lines, 3000 + frame);
}

std::int32_t M0panel_x(std::int32_t frame)
{
    std::int32_t rows = 1, columns = 1;
    layout(frame, rows, columns);
    return columns;
}

std::int32_t M0panel_y(std::int32_t frame)
{
    std::int32_t rows = 1, columns = 1;
    layout(frame, rows, columns);
    return rows;
}

std::int32_t m0panel_x_(const std::int32_t& frame) { return M0panel_x(frame); }
std::int32_t m0panel_y_(const std::int32_t& frame) { return M0panel_y(frame); }

std::int32_t M0PanelNumber(std::int32_t frame, std::int32_t line, std::int32_t element)
{
    std::int32_t rows = 1, columns = 1;
    layout(frame, rows, columns);
    if (rows * columns <= 1) return 0;
    std::int32_t l = 0, e = 0;
    M0FullFrameSize(frame, l, e);
    // Positions outside the frame give -1; this also catches a frame of size 0 before the
    // divisions.
    if (line < 0 || line >= l || element < 0 || element >= e) return -1;
    // The products are taken in 64 bits so that line×rows and element×columns cannot overflow.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(element) * columns / e +
                                     columns * (static_cast<std::int64_t>(line) * rows / l) + 1);
}

std::int32_t m0panelnumber_(const std::int32_t& frame, const std::int32_t& line, const std::int32_t& element)
{
    return M0PanelNumber(frame, line, element);
}

std::int32_t M0panel(std::int32_t frame)
{
    const std::int32_t n = panel_count(frame);
    // A single-panel frame reports 0 whatever the explicit panel word holds.
    if (n <= 1) return 0;
    const std::int32_t explicit_panel = Imluc(kPanelWord);
    // A non-zero explicit panel wins over the cursor, and is -1 unless it lies within 1..n.
    if (explicit_panel != 0) return (explicit_panel < 0 || explicit_panel > n) ? -1 : explicit_panel;
    return M0PanelNumber(frame, Imluc(kCursorLineWord), Imluc(kCursorElementWord));
}

std::int32_t m0panel_(const std::int32_t& frame) { return M0panel(frame); }

std::int32_t M0GetPanelStartLine(std::int32_t frame, std::int32_t panel)
{
    std::int32_t rows = 1, columns = 1;
    layout(frame, rows, columns);
    if (panel <= 0 || rows <= 0 || columns <= 0) return 0;
    std::int32_t l = 0, e = 0;
    M0FullFrameSize(frame, l, e);
    return static_cast<std::int32_t>(static_cast<std::int64_t>((panel - 1) / columns) * l / rows);
}

std::int32_t M0GetPanelStartElement(std::int32_t frame, std::int32_t panel)
{
    std::int32_t rows = 1, columns = 1;
    layout(frame, rows, columns);
    if (panel <= 0 || rows <= 0 || columns <= 0) return 0;
    std::int32_t l = 0, e = 0;
    M0FullFrameSize(frame, l, e);
    // The column is (panel−1)%columns, so panel 6 starts at element 2×1024/3 = 682, consistent
    // with element 700 mapping to panel 6.
    return static_cast<std::int32_t>(static_cast<std::int64_t>((panel - 1) % columns) * e / columns);
}

// Origin of the current panel; 0,0 when the frame has one panel or the panel is invalid.
std::int32_t M0panel_line(std::int32_t frame) { return M0GetPanelStartLine(frame, M0panel(frame)); }
std::int32_t M0panel_elem(std::int32_t frame) { return M0GetPanelStartElement(frame, M0panel(frame)); }
std::int32_t m0panel_line_(const std::int32_t& frame) { return M0panel_line(frame); }
std::int32_t m0panel_elem_(const std::int32_t& frame) { return M0panel_elem(frame); }

void Imgetcur(std::int32_t& line, std::int32_t& element)
{
    // Clears the explicit panel so that M0panel picks the panel under the cursor, then restores
    // it, so callers see the word unchanged. For example, cursor 500,700 in panel 6 becomes
    // 116,18.
    const std::int32_t saved = Imluc(kPanelWord);
    ImUserCommon::Impuc(0, kPanelWord);
    const std::int32_t frame = Imluc(kCurrentFrameWord);
    const std::int32_t panel = M0panel(frame);
    line = Imluc(kCursorLineWord) - M0GetPanelStartLine(frame, panel);
    element = Imluc(kCursorElementWord) - M0GetPanelStartElement(frame, panel);
    ImUserCommon::Impuc(saved, kPanelWord);
}

void imgetcur_(std::int32_t& line, std::int32_t& element) { Imgetcur(line, element); }

std::optional<std::string> frame_file(std::int32_t frame, std::int32_t panel)
{
    const auto name = frame_file_name(frame, panel);
    // A path exists only when the session has a directory (session_folder() not negative).
    if (!name || ImFileCache::session_folder() < 0) return std::nullopt;
    return ImProcess::process_state().startup.session_path + "/" + *name;
}

std::int32_t M0GetPanelFrame(std::int32_t frame, std::int32_t panel, void* destination)
{
    // Directory of an explicit panel: 256 bytes from offset 0.
    return read_panel(frame, panel, 0, kDirectoryBytes, destination);
}

std::int32_t M0PanelFrameToNavDir(std::int32_t frame, std::int32_t panel, void* destination, std::int32_t count)
{
    // Navigation block of an explicit panel, count bytes from offset 256.
    return read_panel(frame, panel, kDirectoryBytes, count, destination);
}

std::int32_t M0getfrm(std::int32_t frame, void* destination)
{
    if (frames().forget_panels) return -99;
    // Directory of the current panel; an out-of-range explicit panel gives -99.
    return read_panel(frame, M0panel(frame), 0, kDirectoryBytes, destination);
}

std::int32_t m0getfrm_(const std::int32_t& frame, void* destination) { return M0getfrm(frame, destination); }

std::int32_t M0putfrm(std::int32_t frame, const void* data)
{
    if (frames().forget_panels) return -99;
    const std::int32_t rc = write_panel(frame, M0panel(frame), 0, kDirectoryBytes, data);
    // Every result but -99 increments the directory-writes word, so Imwrite's own failures are
    // counted too.
    if (rc == -99) return rc;
    ImUserCommon::Impuc(Imluc(kDirectoryWritesWord) + 1, kDirectoryWritesWord);
    return rc;
}

std::int32_t m0putfrm_(const std::int32_t& frame, const void* data) { return M0putfrm(frame, data); }

std::int32_t M0frtonv(std::int32_t frame, void* destination, std::int32_t count)
{
    if (frames().forget_panels) return -99;
    // Reads count bytes of the current panel's navigation block.
    return read_panel(frame, M0panel(frame), kDirectoryBytes, count, destination);
}

std::int32_t m0frtonv_(const std::int32_t& frame, void* destination, const std::int32_t& count)
{
    return M0frtonv(frame, destination, count);
}

std::int32_t M0nvtofr(std::int32_t frame, const void* data, std::int32_t count)
{
    if (frames().forget_panels) return -99;
    // Writes count bytes into the current panel's navigation block.
    return write_panel(frame, M0panel(frame), kDirectoryBytes, count, data);
}

std::int32_t m0nvtofr_(const std::int32_t& frame, const void* data, const std::int32_t& count)
{
    return M0nvtofr(frame, data, count);
}

// Zero bytes at byte 256: the read and write always report bad arguments.
std::int32_t m0getusr(const std::int32_t& frame, void* buffer)
{
    if (frames().forget_panels) return -99;
    return read_panel(frame, M0panel(frame), kDirectoryBytes, 0, buffer);
}

std::int32_t m0putusr(const std::int32_t& frame, const void* buffer)
{
    if (frames().forget_panels) return -99;
    return write_panel(frame, M0panel(frame), kDirectoryBytes, 0, buffer);
}

// Only the flag changes; the cached layout is kept.
void m0forgetpanel() { frames().forget_panels = true; }
void m0rememberpanel() { frames().forget_panels = false; }

}  // namespace ImFrames
