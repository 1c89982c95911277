// The graphics overlay pool: graphics drawn over the frames (lines, annotation,
// cursors) never touch the image bytes. Every drawn point is an entry in a pool of
// 1024-byte blocks in one shared storage of the session, chained per frame; a display
// frame connected to a graphics frame of the same size shows the graphics frame's
// points when the display is refreshed (M0GraphicsDecodeToImageBuffer).
//
// Block: word 0 the number of entries used (0 - 254), words 1 - 254 the entries
// (position x 256 + colour, colour in the low byte; -1 a deleted entry), word 255 the
// next block of the chain (-1 at the end). Position = line x elements + element, both
// from 0, in the frame's size (positive word 3000 + frame).
//
// Positive user-common words: 505 the pool's id (-1 no pool yet), 506 its number of
// blocks, 8000 the first block of the free list, 8000 + k the first and 9000 + k the
// current (last) block of frame k's chain, 10000 + k the graphics frame connected to
// display frame k (0 none), 60 connections allowed (1) or disabled (0), 55 colour 0
// restores the image pixel instead of painting, 500 colour-table entries copied when
// connecting. The special file "GRAPHICS.KEY" holds the pool's id in its word 0.
//
// Frame store header words used: 0 is -1 when the frame has changes to show; 1 - 4 the
// first change rectangle (lowest line, lowest element, highest line, highest element;
// lines counted from the bottom of the frame, elements from 1; lowest line 0: not in
// use); 5 bit value 2 the second rectangle in use; 6 - 9 the second rectangle; 266 on
// the frame's colour table; 522 on the table a graphics frame hands to the frames
// connected to it; 778 (byte 3112) the level mask: bit (c - 2) mod 32 set hides colour c.
//
// A process draws into one locked frame at a time (the process record keeps the locked
// frame, the attached pool, the current block and a working copy of the frame's header
// in which the change rectangles accumulate); unlocking publishes the rectangles to
// every display frame connected to it. The pool is created on first use, grows by 500
// blocks when its free list runs dry, and the supervisor removes it when the session
// ends.
//
// Locks (record locks of the user common): 505 the pool as a whole (shared for use,
// exclusive for creation, growth and removal), 8000 + k frame k's chain, 8000 the free
// list, 2000 + k frame k's store header. Order: 505, then 8000 + k, then 8000 or
// 2000 + j. A process releases all it holds before it grows the pool and takes its
// locks again afterwards.
//
// The pool's words live in shared memory that any process of the session can damage:
// every chain walk ends at a block index outside the pool or at a block already seen
// (so it takes at most the pool's block count of steps), at most 254 entries of a block
// are read, and an entry whose position lies outside its frame (or the caller's
// buffer) is skipped.
//
// Failures write one line to the error destination and disable graphics in this
// process (every routine then does nothing): "Couldn't allocate shared memory for
// Graphics Buffer", "Failed to Attach to Shared Memory -- InitPosuc", "... -- Graphics
// Realloc", "... -- Lock Graphics Frame", "Failed to attach to shared memory -- Lock
// Graphics frame 2", "... -- Decode To Image Buffer", "cant map shared memory, key=%d";
// each is shown only when graphics was not disabled already. A pool that cannot be
// made bigger gives "New block key is invalid %i" with the failed id, always shown.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ImGraphics {

inline constexpr std::int32_t kPoolIdWord = 505;
inline constexpr std::int32_t kBlockCountWord = 506;
inline constexpr std::int32_t kFreeListWord = 8000;
inline constexpr std::int32_t kChainWord = 8000;     // + frame
inline constexpr std::int32_t kCurrentWord = 9000;   // + frame
inline constexpr std::int32_t kConnectWord = 10000;  // + display frame
inline constexpr std::int32_t kConnectionsWord = 60;
inline constexpr std::int32_t kRestoreWord = 55;
inline constexpr std::int32_t kColourCountWord = 500;

inline constexpr std::int32_t kBlockWords = 256;
inline constexpr std::int32_t kBlockBytes = 4 * kBlockWords;
inline constexpr std::int32_t kEntriesPerBlock = 254;
inline constexpr std::int32_t kNextWord = 255;
inline constexpr std::int32_t kGrowthBlocks = 500;
inline constexpr std::int32_t kDeleted = -1;
inline constexpr std::int32_t kMaxGraphicsFrame = 999;  // frames whose words 8000 + k exist
// An entry holds 24 bits of position; the highest position would read as a deleted entry
// in colour 255.
inline constexpr std::int32_t kMaxPosition = (1 << 24) - 2;

// Header words of a frame store.
inline constexpr std::int32_t kChangedWord = 0;
inline constexpr std::int32_t kFirstRectWord = 1;
inline constexpr std::int32_t kRectFlagsWord = 5;
inline constexpr std::int32_t kSecondRectWord = 6;
inline constexpr std::int32_t kColourTableWord = 266;
inline constexpr std::int32_t kHandedTableWord = 522;
inline constexpr std::int32_t kLevelMaskWord = 778;

// Creates the pool when there is none (under lock 505, exclusive): 500 empty blocks
// chained into the free list, no frame chains. 0, or -1 on failure (or when graphics
// is disabled).
std::int32_t M0GraphicsInitPosUC();

// Grows the pool by 500 blocks when its free list is still empty (under locks 505 and
// 8000, exclusive): the old blocks are copied into a new storage in place, the old
// storage is removed and the new blocks become the free list.
void GraphicsRealloc();

// Makes FRAME the locked frame: creates the pool when needed, takes lock 505 shared and
// 8000 + frame, attaches the pool, gives the frame a first block when it has none and
// starts the working header. Nothing when the frame is already locked; another locked
// frame is unlocked first. 0, or -1 (graphics disabled, a frame outside 1 .. the number
// of frames, or a failure).
std::int32_t LockGraphicsFrame(std::int32_t frame);

// Publishes the working header's change rectangles into every display frame connected
// to the locked frame (header word 0 = -1 and words 1 - 4; bit value 2 of word 5 and
// words 6 - 9), detaches the pool (kept attached when the user common lives in mapped
// files) and releases the locks.
void UnlockGraphicsFrame();

// As UnlockGraphicsFrame, after connecting every frame connected to the locked frame
// to it again (M0connect: its colour table copied, the whole frame marked changed).
void UnlockAndConnect();

// Adds the point POSITION of colour COLOUR (low byte) to FRAME, locking it when it is
// not the locked frame; a full current block gets a successor from the free list
// (growing the pool as often as needed). Both change rectangles grow to cover line
// lines - position / elements and element position mod elements + 1. The element (from
// 1); -1 for a position outside the frame or above kMaxPosition, or when the frame
// cannot be locked.
std::int32_t M0pronk(std::int32_t frame, std::int32_t position, std::int32_t colour);

// Locks and unlocks FRAME, publishing its change rectangles.
void m0dirty(const std::int32_t& frame);

// Drops from FRAME's chain every entry that a newer one at its pixel supersedes (the
// same colour bit, colour mod 32, or a newer colour 0: an erase hides all older entries
// there), every deleted entry and every entry outside the frame, moves the rest forward so the chain has no gaps, and
// returns the emptied blocks at its end to the free list. The frame is unlocked after.
void GraphicsCompactGraphics(std::int32_t frame);

// Deletes FRAME's entries of colour LEVEL + 1 (colour 0 for a level of 0 or less); only
// those within the current panel when the frame has panels. The deleted points join the
// change rectangles; the frame is unlocked after.
void m0rmlvl(const std::int32_t& frame, const std::int32_t& level);

// Deletes all of FRAME's points (its whole chain back to the free list), or only those
// within the current panel when the frame has panels. The deleted points join the
// change rectangles; the frame is unlocked after.
void M0returnpts(std::int32_t frame);

// Connects display frame DISPLAY to graphics frame GRAPHICS (0: disconnects). With
// connections disabled (word 60 = 0) the graphics frame becomes 0; frames of different
// sizes disable connections and connect to 0. Already connected: nothing. Otherwise,
// under locks 2000 + graphics and 2000 + display, colour-table entries 0 and 2 to
// (word 500) + 1 are copied from the graphics frame's handed table (none for 0), the
// display frame is marked changed as a whole in both rectangles and its header becomes
// the working copy. 0, or -1 for a frame outside 1 .. the number of frames.
std::int32_t M0connect(std::int32_t graphics, std::int32_t display);
std::int32_t m0connect_(const std::int32_t& graphics, const std::int32_t& display);

// Paints the points of the graphics frame connected to DISPLAY into BUFFER (the display
// frame's lines x elements pixel bytes), in chain order: deleted entries skipped; a
// colour-0 entry with word 55 not 0 copies the display frame's own pixel from its
// store; any other entry paints its colour unless the graphics frame's level mask hides
// it. 0 (also when no graphics frame is connected or there is no pool), -1 on failure.
std::int32_t M0GraphicsDecodeToImageBuffer(std::int32_t display, std::span<std::uint8_t> buffer);

// The entries used in FRAME's chain, oldest first (deleted ones as -1): their number,
// 0 when there are none; -1 on failure.
std::int32_t M0GraphicsEnumerate(std::int32_t frame, std::vector<std::int32_t>& entries);

// FRAME's graphics level mask (header byte 3112): set under lock 2000 + frame / read.
void m0putmask(const std::int32_t& frame, const std::int32_t& mask);
std::int32_t m0getmask(const std::int32_t& frame);

// End of session: under lock 505 (exclusive), removes the pool segment unless the
// user common lives in mapped files (M0ENV_MEMMAP set) or there is no pool. The lock is
// waited for kEndLockWaitMs at most (tried again without blocking until the monotonic
// clock passes the bound: the supervisor holds the stop signals here); then a warning
// naming the lock file, and the pool is removed without it.
inline constexpr std::int32_t kEndLockWaitMs = 3000;
void M0GraphicsCleanPosUC();

}  // namespace ImGraphics
