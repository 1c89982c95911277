// Frames and panels: frame sizes, the panel grid of a frame, the cursor's panel, and
// the per-panel frame directory and navigation block.
//
// Frame k's size is positive word 3000 + k (elements x 65536 + lines) when the
// terminal allows variable frame sizes (characteristic "VAR_FR_SIZE?" not 0), else
// positive words 11 (lines) and 12 (elements). The special file "FRAMED" holds two
// bytes per frame (byte 2k panel rows, 2k + 1 columns; 128 or more counts as 1); the
// layout read is kept with positive word 560 (its generation). Panels are numbered
// from 1 row by row from the top left. The current panel is negative word 40 when not
// 0, else the panel under the cursor (negative words 11 and 12); the current frame
// is negative word 1.
//
// Frame file of frame k, panel p: "Frame<k>.<p>" in the session directory, a session's
// own file (ImFileCache: never found through IMPATH; a session without a directory has
// none): bytes 0-255 the frame directory, from byte 256 the navigation block.
// In forget-panels mode every frame is one panel and the frame-file routines give -99.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ImFrames {

std::int32_t Imfsize(std::int32_t frame, std::int32_t& lines, std::int32_t& elements);
std::int32_t imfsize_(const std::int32_t& frame, std::int32_t& lines, std::int32_t& elements);
std::int32_t M0FullFrameSize(std::int32_t frame, std::int32_t& lines, std::int32_t& elements);
std::int32_t m0fullframesize_(const std::int32_t& frame, std::int32_t& lines, std::int32_t& elements);

std::int32_t m0framesize(const std::int32_t& lines, const std::int32_t& elements);
void m0frameword(const std::int32_t& lines, const std::int32_t& elements, const std::int32_t& frame);

std::int32_t M0panel_x(std::int32_t frame);
std::int32_t M0panel_y(std::int32_t frame);
std::int32_t m0panel_x_(const std::int32_t& frame);
std::int32_t m0panel_y_(const std::int32_t& frame);
std::int32_t M0PanelNumber(std::int32_t frame, std::int32_t line, std::int32_t element);
std::int32_t m0panelnumber_(const std::int32_t& frame, const std::int32_t& line, const std::int32_t& element);
std::int32_t M0panel(std::int32_t frame);
std::int32_t m0panel_(const std::int32_t& frame);
std::int32_t M0GetPanelStartLine(std::int32_t frame, std::int32_t panel);
std::int32_t M0GetPanelStartElement(std::int32_t frame, std::int32_t panel);
std::int32_t M0panel_line(std::int32_t frame);
std::int32_t M0panel_elem(std::int32_t frame);
std::int32_t m0panel_line_(const std::int32_t& frame);
std::int32_t m0panel_elem_(const std::int32_t& frame);
void Imgetcur(std::int32_t& line, std::int32_t& element);
void imgetcur_(std::int32_t& line, std::int32_t& element);

// The path of frame k's file for panel p in the session directory; none for k < 1,
// p < 0 or a session without a directory.
std::optional<std::string> frame_file(std::int32_t frame, std::int32_t panel);

std::int32_t M0getfrm(std::int32_t frame, void* destination);
std::int32_t m0getfrm_(const std::int32_t& frame, void* destination);
std::int32_t M0putfrm(std::int32_t frame, const void* data);
std::int32_t m0putfrm_(const std::int32_t& frame, const void* data);
std::int32_t M0frtonv(std::int32_t frame, void* destination, std::int32_t count);
std::int32_t m0frtonv_(const std::int32_t& frame, void* destination, const std::int32_t& count);
std::int32_t M0nvtofr(std::int32_t frame, const void* data, std::int32_t count);
std::int32_t m0nvtofr_(const std::int32_t& frame, const void* data, const std::int32_t& count);
std::int32_t M0GetPanelFrame(std::int32_t frame, std::int32_t panel, void* destination);
std::int32_t M0PanelFrameToNavDir(std::int32_t frame, std::int32_t panel, void* destination, std::int32_t count);
std::int32_t m0getusr(const std::int32_t& frame, void* buffer);
std::int32_t m0putusr(const std::int32_t& frame, const void* buffer);

void m0forgetpanel();
void m0rememberpanel();

}  // namespace ImFrames
