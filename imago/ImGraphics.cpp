#include "imago/ImGraphics.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "imago/ImFileCache.hpp"
#include "imago/ImFrames.hpp"
#include "imago/ImMessages.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImUserCommon.hpp"

namespace ImGraphics {

namespace {

using ImProcess::GraphicsState;
using ImProcess::Storage;
using ImUserCommon::Imluc;
using ImUserCommon::Impuc;
using ImUserCommon::M0uclock;
using ImUserCommon::M0ucunlock;

constexpr std::int32_t kFrameCountWord = 13;
constexpr std::int32_t kStoreOffsetWord = 2000;  // + frame; also the lock of the header
constexpr std::int32_t kFrameSizeWord = 3000;    // + frame
constexpr std::int32_t kFreeListLock = 8000;
constexpr std::int32_t kHeaderWords = ImUserCommon::kFrameHeaderBytes / 4;
constexpr std::int32_t kDisabled = -2;
constexpr std::int32_t kNoFrame = -1;
constexpr std::string_view kKeyFile = "GRAPHICS.KEY";

GraphicsState& gs() { return ImProcess::process_state().graphics; }

bool disabled() { return gs().locked == kDisabled; }

bool memmap_set() { return std::getenv("M0ENV_MEMMAP") != nullptr; }

// Writes a failure line (unless graphics was disabled already) and disables graphics.
void disable(const char* message)
{
    if (!disabled()) ImMessages::Imeprintf("%s", message);
    gs().locked = kDisabled;
}

struct FrameSize {
    std::int32_t lines = 0;
    std::int32_t elements = 0;
    std::int64_t pixels() const { return static_cast<std::int64_t>(lines) * elements; }
    bool contains(std::int64_t position) const { return position >= 0 && position < pixels(); }
};

FrameSize frame_size(std::int32_t frame)
{
    const std::int32_t w = Imluc(kFrameSizeWord + frame);
    if (w <= 0) return {};
    return {w % 65536, w / 65536};
}

// Header of frame k's store in the positive half, or none when the frame's store does
// not lie wholly inside the half.
std::int32_t* frame_store(std::int32_t frame)
{
    const ImProcess::UcHalf& half = ImProcess::process_state().uc.positive;
    if (half.words == nullptr) return nullptr;
    const std::int64_t offset = Imluc(kStoreOffsetWord + frame);
    const std::int64_t bytes = ((frame_size(frame).pixels() + 3) / 4) * 4 + ImUserCommon::kFrameHeaderBytes;
    if (offset <= 0 || offset % 4 != 0 || offset + bytes > static_cast<std::int64_t>(half.bytes)) return nullptr;
    return half.words + offset / 4;
}

std::int32_t frame_count() { return std::min(Imluc(kFrameCountWord), kMaxGraphicsFrame); }

bool valid_frame(std::int32_t frame)
{
    return frame >= 1 && frame <= frame_count() && frame_size(frame).pixels() > 0 && frame_store(frame) != nullptr;
}

// ---- the pool ----

// Number of blocks that both the pool's word and the attachment hold.
std::int32_t block_count()
{
    const GraphicsState& s = gs();
    if (s.pool.words == nullptr) return 0;
    const auto attached = static_cast<std::int64_t>(s.pool.bytes / kBlockBytes);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(Imluc(kBlockCountWord), 0, attached));
}

bool in_pool(std::int32_t block) { return block >= 0 && block < block_count(); }

std::int32_t* block_words(std::int32_t block) { return gs().pool.words + static_cast<std::int64_t>(block) * kBlockWords; }

// Entries used in a block: its count, taken as at most 254.
std::int32_t used_entries(const std::int32_t* block) { return std::clamp(block[0], 0, kEntriesPerBlock); }

// Attaches the pool named by word 505 (an attachment of the same pool that holds all
// its blocks is kept). False when it cannot be attached.
bool attach_pool()
{
    GraphicsState& s = gs();
    const std::int32_t id = Imluc(kPoolIdWord);
    if (s.pool.words != nullptr && s.pool_id == id &&
        static_cast<std::int64_t>(s.pool.bytes / kBlockBytes) >= Imluc(kBlockCountWord))
        return true;
    ImProcess::release_half(s.pool);
    s.pool_id = -1;
    if (id < 0) return false;
    s.pool = ImUserCommon::M0shmattach(id, ImUserCommon::kGraphicsKind);
    if (s.pool.words == nullptr) return false;
    s.pool_id = id;
    return true;
}

// Detaches the pool, unless it lives in a mapped file: then it stays attached.
void detach_pool()
{
    GraphicsState& s = gs();
    if (s.pool.storage == Storage::Mapped) return;
    ImProcess::release_half(s.pool);
    s.pool_id = -1;
}

void record_pool(std::int32_t id, std::int32_t blocks)
{
    Impuc(id, kPoolIdWord);
    Impuc(blocks, kBlockCountWord);
    ImFileCache::Imwrite(kKeyFile, 0, 4, &id);
}

// Chains the blocks first .. first + count - 1 of an attachment, empty, one after the other.
void chain_free_blocks(std::int32_t* pool, std::int32_t first, std::int32_t count)
{
    for (std::int32_t i = first; i < first + count; ++i) {
        std::int32_t* b = pool + static_cast<std::int64_t>(i) * kBlockWords;
        std::memset(b, 0, kBlockBytes);
        b[kNextWord] = i + 1 < first + count ? i + 1 : -1;
    }
}

// Takes the first block of the free list (lock 8000 held, pool attached): the block,
// empty and without successor, or -1 when the list is empty. A successor outside the
// pool ends the list.
std::int32_t take_free_block()
{
    const std::int32_t head = Imluc(kFreeListWord);
    if (!in_pool(head)) return -1;
    std::int32_t* b = block_words(head);
    Impuc(in_pool(b[kNextWord]) ? b[kNextWord] : -1, kFreeListWord);
    b[0] = 0;
    b[kNextWord] = -1;
    return head;
}

// Puts blocks at the head of the free list (lock 8000 held, pool attached).
void free_blocks(const std::vector<std::int32_t>& blocks)
{
    for (const std::int32_t b : blocks) {
        std::int32_t* w = block_words(b);
        w[0] = 0;
        const std::int32_t head = Imluc(kFreeListWord);
        w[kNextWord] = in_pool(head) ? head : -1;
        Impuc(b, kFreeListWord);
    }
}

// The blocks of the chain that starts at FIRST, in chain order. The walk ends at an
// index outside the pool or at a block already seen.
std::vector<std::int32_t> chain_blocks(std::int32_t first)
{
    std::vector<std::int32_t> blocks;
    std::vector<bool> seen(static_cast<std::size_t>(block_count()), false);
    for (std::int32_t b = first; in_pool(b) && !seen[static_cast<std::size_t>(b)]; b = block_words(b)[kNextWord]) {
        seen[static_cast<std::size_t>(b)] = true;
        blocks.push_back(b);
    }
    return blocks;
}

// ---- change rectangles of the working header ----

void extend_rect(std::int32_t* w, std::int32_t line, std::int32_t element)
{
    if (w[0] == 0) {
        w[0] = w[2] = line;
        w[1] = w[3] = element;
        return;
    }
    w[0] = std::min(w[0], line);
    w[1] = std::min(w[1], element);
    w[2] = std::max(w[2], line);
    w[3] = std::max(w[3], element);
}

// Both rectangles of the working header grow to cover POSITION of the locked frame.
void cover_position(std::int64_t position)
{
    GraphicsState& s = gs();
    const auto line = static_cast<std::int32_t>(s.lines - position / s.elements);
    const auto element = static_cast<std::int32_t>(position % s.elements + 1);
    extend_rect(&s.header[kFirstRectWord], line, element);
    extend_rect(&s.header[kSecondRectWord], line, element);
}

void set_whole(std::int32_t* rect, const FrameSize& size)
{
    rect[0] = 1;
    rect[1] = 1;
    rect[2] = size.lines;
    rect[3] = size.elements;
}

// The working header at locking: a copy of the frame's own header; when a display frame
// connected to it (the highest number first) still has changes to show, the first
// rectangle (and the second when that frame uses it) covers the whole frame.
void start_working_header(std::int32_t frame, const FrameSize& size)
{
    GraphicsState& s = gs();
    std::memcpy(s.header.data(), frame_store(frame), sizeof s.header);
    for (std::int32_t j = frame_count(); j >= 1; --j) {
        if (Imluc(kConnectWord + j) != frame) continue;
        const std::int32_t* h = frame_store(j);
        if (h == nullptr || h[kChangedWord] != -1) continue;
        set_whole(&s.header[kFirstRectWord], size);
        if ((h[kRectFlagsWord] & 2) != 0) set_whole(&s.header[kSecondRectWord], size);
        break;
    }
}

void release_frame_locks(std::int32_t frame)
{
    M0ucunlock(kChainWord + frame);
    M0ucunlock(kPoolIdWord);
}

// Gives FRAME a first block when its chain has none (locks 505 and 8000 + frame held,
// pool attached), growing the pool when the free list is empty. False when graphics
// failed meanwhile (no locks held then).
bool ensure_chain(std::int32_t frame)
{
    while (!in_pool(Imluc(kChainWord + frame))) {
        M0uclock(kFreeListLock, 1);
        const std::int32_t b = take_free_block();
        M0ucunlock(kFreeListLock);
        if (b >= 0) {
            Impuc(b, kChainWord + frame);
            Impuc(b, kCurrentWord + frame);
            return true;
        }
        release_frame_locks(frame);
        detach_pool();
        GraphicsRealloc();
        if (disabled()) return false;
        M0uclock(kPoolIdWord, 2);
        M0uclock(kChainWord + frame, 1);
        if (!attach_pool()) {
            release_frame_locks(frame);
            disable("Failed to attach to shared memory -- Lock Graphics frame 2\n");
            return false;
        }
    }
    return true;
}

// The current block of FRAME: word 9000 + frame, or the last block of its chain when
// that word names no block of the pool.
std::int32_t current_block(std::int32_t frame)
{
    const std::int32_t current = Imluc(kCurrentWord + frame);
    if (in_pool(current)) return current;
    const std::int32_t last = chain_blocks(Imluc(kChainWord + frame)).back();
    Impuc(last, kCurrentWord + frame);
    return last;
}

// Calls F for every used entry of FRAME's chain (a pointer to the entry word), oldest
// first; the pool attached.
template <typename F>
void for_each_entry(std::int32_t frame, F&& f)
{
    for (const std::int32_t b : chain_blocks(Imluc(kChainWord + frame))) {
        std::int32_t* w = block_words(b);
        const std::int32_t n = used_entries(w);
        for (std::int32_t i = 1; i <= n; ++i) f(&w[i]);
    }
}

std::uint32_t entry_position(std::int32_t entry) { return static_cast<std::uint32_t>(entry) >> 8; }
std::int32_t entry_colour(std::int32_t entry) { return entry & 0xff; }

// Holds lock 505 shared for a routine that reads the pool, unless this process holds
// it already for its locked frame.
class PoolReadLock {
public:
    PoolReadLock() : taken_(gs().locked < 1)
    {
        if (taken_) M0uclock(kPoolIdWord, 2);
    }
    ~PoolReadLock()
    {
        if (taken_) {
            detach_pool();
            M0ucunlock(kPoolIdWord);
        }
    }
    PoolReadLock(const PoolReadLock&) = delete;
    PoolReadLock& operator=(const PoolReadLock&) = delete;

private:
    bool taken_;
};

// The bounds of the current panel of FRAME (lines and elements from 0, end exclusive),
// or none when the frame has no panels; empty bounds when its current panel is none.
struct PanelBounds {
    bool limited = false;
    std::int64_t line0 = 0, line1 = 0, element0 = 0, element1 = 0;
    bool contains(std::int64_t line, std::int64_t element) const
    {
        return !limited || (line >= line0 && line < line1 && element >= element0 && element < element1);
    }
};

PanelBounds current_panel(std::int32_t frame, const FrameSize& size)
{
    PanelBounds p;
    const std::int32_t rows = ImFrames::M0panel_y(frame);
    const std::int32_t columns = ImFrames::M0panel_x(frame);
    if (rows < 1 || columns < 1 || rows * columns <= 1) return p;
    p.limited = true;
    const std::int32_t panel = ImFrames::M0panel(frame);
    if (panel < 1 || panel > rows * columns) return p;
    const std::int64_t r = (panel - 1) / columns;
    const std::int64_t c = (panel - 1) % columns;
    p.line0 = r * size.lines / rows;
    p.line1 = (r + 1) * size.lines / rows;
    p.element0 = c * size.elements / columns;
    p.element1 = (c + 1) * size.elements / columns;
    return p;
}

// Deletes the entries of the locked frame that DOOMED picks and that lie in its current
// panel (when it has panels); the deleted points join the change rectangles.
template <typename Pred>
void delete_entries(std::int32_t frame, Pred&& doomed)
{
    const GraphicsState& s = gs();
    const FrameSize size{s.lines, s.elements};
    const PanelBounds panel = current_panel(frame, size);
    for_each_entry(frame, [&](std::int32_t* e) {
        if (*e == kDeleted || !doomed(*e)) return;
        const std::int64_t position = entry_position(*e);
        if (!size.contains(position)) return;
        if (!panel.contains(position / size.elements, position % size.elements)) return;
        *e = kDeleted;
        cover_position(position);
    });
}

}  // namespace

std::int32_t M0GraphicsInitPosUC()
{
    if (disabled()) return -1;
    M0uclock(kPoolIdWord, 1);
    std::int32_t rc = 0;
    if (Imluc(kPoolIdWord) == -1) {
        // The pool is made ready before its id is published, so no process finds a
        // pool whose blocks are not chained yet.
        const std::int32_t id = ImUserCommon::M0shmget(kGrowthBlocks * kBlockBytes, ImUserCommon::kGraphicsKind);
        ImProcess::UcHalf pool;
        if (id >= 0) pool = ImUserCommon::M0shmattach(id, ImUserCommon::kGraphicsKind);
        if (id < 0) {
            const std::string& refusal = ImProcess::process_state().uc.storage_refusal;
            if (!disabled() && !refusal.empty()) ImMessages::Imeprintf("%s\n", refusal.c_str());
            disable("Couldn't allocate shared memory for Graphics Buffer\n");
            rc = -1;
        } else if (pool.words == nullptr || pool.bytes < static_cast<std::size_t>(kGrowthBlocks * kBlockBytes)) {
            ImProcess::release_half(pool);
            if (!memmap_set()) ImUserCommon::M0shmctl(id);
            disable("Failed to Attach to Shared Memory -- InitPosuc\n");
            rc = -1;
        } else {
            chain_free_blocks(pool.words, 0, kGrowthBlocks);
            Impuc(0, kFreeListWord);
            for (std::int32_t k = 1; k <= kMaxGraphicsFrame; ++k) {
                Impuc(-1, kChainWord + k);
                Impuc(-1, kCurrentWord + k);
            }
            record_pool(id, kGrowthBlocks);
            ImProcess::release_half(pool);
        }
    }
    M0ucunlock(kPoolIdWord);
    return rc;
}

void GraphicsRealloc()
{
    if (disabled()) return;
    // Growth takes lock 505 exclusively: a locked frame's shared hold goes first.
    if (gs().locked >= 1) UnlockGraphicsFrame();
    M0uclock(kPoolIdWord, 1);
    M0uclock(kFreeListLock, 1);
    GraphicsState& s = gs();
    // The attachment of this process may be of the pool about to be replaced.
    ImProcess::release_half(s.pool);
    s.pool_id = -1;
    const std::int32_t old_id = Imluc(kPoolIdWord);
    const std::int32_t n = std::max(Imluc(kBlockCountWord), 0);
    ImProcess::UcHalf old_pool;
    if (old_id >= 0) old_pool = ImUserCommon::M0shmattach(old_id, ImUserCommon::kGraphicsKind);
    const std::int32_t old_blocks =
        std::min<std::int64_t>(n, static_cast<std::int64_t>(old_pool.bytes / kBlockBytes));
    const std::int32_t head = Imluc(kFreeListWord);
    const bool empty = head < 0 || head >= old_blocks;
    const std::int64_t new_bytes = (static_cast<std::int64_t>(n) + kGrowthBlocks) * kBlockBytes;
    if (old_id < 0 || !empty) {
        ImProcess::release_half(old_pool);
    } else if (old_pool.words == nullptr) {
        disable("Failed to Attach to Shared Memory -- Graphics Realloc\n");
    } else {
        const std::int32_t id =
            new_bytes > INT32_MAX ? -1
                                  : ImUserCommon::M0shmget(static_cast<std::int32_t>(new_bytes), ImUserCommon::kGraphicsKind);
        ImProcess::UcHalf pool;
        if (id >= 0) pool = ImUserCommon::M0shmattach(id, ImUserCommon::kGraphicsKind);
        if (id < 0) {
            ImMessages::Imeprintf("New block key is invalid %i\n", id);
            s.locked = kDisabled;
            ImProcess::release_half(old_pool);
        } else if (pool.words == nullptr || static_cast<std::int64_t>(pool.bytes) < new_bytes) {
            ImProcess::release_half(pool);
            ImProcess::release_half(old_pool);
            if (id != old_id) ImUserCommon::M0shmctl(id);
            disable("Failed to Attach to Shared Memory -- Graphics Realloc\n");
        } else {
            // In mapped files the pool keeps its file, grown in place: nothing to copy
            // and nothing to remove.
            if (id != old_id) std::memcpy(pool.words, old_pool.words, static_cast<std::size_t>(old_blocks) * kBlockBytes);
            ImProcess::release_half(old_pool);
            if (id != old_id && !memmap_set()) ImUserCommon::M0shmctl(old_id);
            chain_free_blocks(pool.words, n, kGrowthBlocks);
            record_pool(id, n + kGrowthBlocks);
            Impuc(n, kFreeListWord);
            s.pool = pool;
            s.pool_id = id;
            detach_pool();
        }
    }
    M0ucunlock(kFreeListLock);
    M0ucunlock(kPoolIdWord);
}

std::int32_t LockGraphicsFrame(std::int32_t frame)
{
    GraphicsState& s = gs();
    if (disabled()) return -1;
    if (s.locked == frame) return 0;
    if (!valid_frame(frame)) return -1;
    if (s.locked >= 1) UnlockGraphicsFrame();
    if (Imluc(kPoolIdWord) == -1 && M0GraphicsInitPosUC() != 0) return -1;
    M0uclock(kPoolIdWord, 2);
    M0uclock(kChainWord + frame, 1);
    if (!attach_pool()) {
        release_frame_locks(frame);
        disable("Failed to Attach to Shared Memory -- Lock Graphics Frame\n");
        return -1;
    }
    if (!ensure_chain(frame)) return -1;
    const FrameSize size = frame_size(frame);
    s.locked = frame;
    s.current = current_block(frame);
    s.lines = size.lines;
    s.elements = size.elements;
    start_working_header(frame, size);
    return 0;
}

void UnlockGraphicsFrame()
{
    GraphicsState& s = gs();
    if (s.locked < 1) return;
    const std::int32_t frame = s.locked;
    for (std::int32_t k = 1; k <= frame_count(); ++k) {
        if (Imluc(kConnectWord + k) != frame) continue;
        M0uclock(kStoreOffsetWord + k, 1);
        std::int32_t* h = frame_store(k);
        if (h != nullptr) {
            if (s.header[kFirstRectWord] != 0) {
                h[kChangedWord] = -1;
                std::copy_n(&s.header[kFirstRectWord], 4, &h[kFirstRectWord]);
            }
            if (s.header[kSecondRectWord] != 0) {
                h[kRectFlagsWord] |= 2;
                std::copy_n(&s.header[kSecondRectWord], 4, &h[kSecondRectWord]);
            }
        }
        M0ucunlock(kStoreOffsetWord + k);
    }
    detach_pool();
    release_frame_locks(frame);
    s.locked = kNoFrame;
    s.current = -1;
}

void UnlockAndConnect()
{
    const std::int32_t frame = gs().locked;
    if (frame < 1) return;
    for (std::int32_t k = 1; k <= frame_count(); ++k) {
        if (Imluc(kConnectWord + k) != frame) continue;
        Impuc(0, kConnectWord + k);
        M0connect(frame, k);
    }
    UnlockGraphicsFrame();
}

std::int32_t M0pronk(std::int32_t frame, std::int32_t position, std::int32_t colour)
{
    if (LockGraphicsFrame(frame) != 0) return -1;
    GraphicsState& s = gs();
    const FrameSize size{s.lines, s.elements};
    if (!size.contains(position) || position > kMaxPosition) return -1;
    for (;;) {
        const std::int32_t n = block_words(s.current)[0];
        if (n >= 0 && n < kEntriesPerBlock) break;
        M0uclock(kFreeListLock, 1);
        const std::int32_t b = take_free_block();
        M0ucunlock(kFreeListLock);
        if (b >= 0) {
            block_words(s.current)[kNextWord] = b;
            Impuc(b, kCurrentWord + frame);
            s.current = b;
            continue;
        }
        UnlockGraphicsFrame();
        GraphicsRealloc();
        if (LockGraphicsFrame(frame) != 0) return -1;
    }
    std::int32_t* w = block_words(s.current);
    w[0] += 1;
    w[w[0]] = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) * 256u + (colour & 0xff));
    cover_position(position);
    return position % size.elements + 1;
}

void m0dirty(const std::int32_t& frame)
{
    if (LockGraphicsFrame(frame) == 0) UnlockGraphicsFrame();
}

void GraphicsCompactGraphics(std::int32_t frame)
{
    if (LockGraphicsFrame(frame) != 0) return;
    GraphicsState& s = gs();
    const std::vector<std::int32_t> blocks = chain_blocks(Imluc(kChainWord + frame));
    const FrameSize size{s.lines, s.elements};
    // Newest to oldest: a colour bit already seen at a pixel supersedes the entry. An
    // entry outside the frame can never show and goes too.
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
        std::int32_t* w = block_words(*b);
        for (std::int32_t i = used_entries(w); i >= 1; --i) {
            if (w[i] == kDeleted) continue;
            if (!size.contains(entry_position(w[i]))) {
                w[i] = kDeleted;
                continue;
            }
            std::uint32_t& bits = seen[entry_position(w[i])];
            const std::int32_t colour = entry_colour(w[i]);
            const std::uint32_t bit = 1u << (colour % 32);
            if ((bits & bit) != 0) {
                w[i] = kDeleted;
            } else {
                bits |= colour == 0 ? ~0u : bit;
            }
        }
    }
    // Survivors move forward; the write point never passes the read point.
    std::size_t wb = 0;
    std::int32_t ws = 0;
    for (const std::int32_t b : blocks) {
        const std::int32_t* w = block_words(b);
        const std::int32_t n = used_entries(w);
        for (std::int32_t i = 1; i <= n; ++i) {
            if (w[i] == kDeleted) continue;
            if (ws == kEntriesPerBlock) {
                ++wb;
                ws = 0;
            }
            block_words(blocks[wb])[++ws] = w[i];
        }
    }
    const std::size_t kept = wb + 1;  // a first block always stays, if empty
    for (std::size_t i = 0; i < kept; ++i) block_words(blocks[i])[0] = i + 1 < kept ? kEntriesPerBlock : ws;
    block_words(blocks[kept - 1])[kNextWord] = -1;
    Impuc(blocks[kept - 1], kCurrentWord + frame);
    s.current = blocks[kept - 1];
    M0uclock(kFreeListLock, 1);
    free_blocks(std::vector<std::int32_t>(blocks.begin() + static_cast<std::ptrdiff_t>(kept), blocks.end()));
    M0ucunlock(kFreeListLock);
    UnlockGraphicsFrame();
}

void m0rmlvl(const std::int32_t& frame, const std::int32_t& level)
{
    if (LockGraphicsFrame(frame) != 0) return;
    const std::int32_t colour = level > 0 ? (level + 1) & 0xff : 0;
    delete_entries(frame, [colour](std::int32_t e) { return entry_colour(e) == colour; });
    UnlockGraphicsFrame();
}

void M0returnpts(std::int32_t frame)
{
    if (LockGraphicsFrame(frame) != 0) return;
    GraphicsState& s = gs();
    if (current_panel(frame, FrameSize{s.lines, s.elements}).limited) {
        delete_entries(frame, [](std::int32_t) { return true; });
        UnlockGraphicsFrame();
        return;
    }
    const FrameSize size{s.lines, s.elements};
    for_each_entry(frame, [&size](const std::int32_t* e) {
        if (*e != kDeleted && size.contains(entry_position(*e))) cover_position(entry_position(*e));
    });
    const std::vector<std::int32_t> blocks = chain_blocks(Imluc(kChainWord + frame));
    M0uclock(kFreeListLock, 1);
    free_blocks(blocks);
    M0ucunlock(kFreeListLock);
    Impuc(-1, kChainWord + frame);
    Impuc(-1, kCurrentWord + frame);
    UnlockGraphicsFrame();
}

std::int32_t M0connect(std::int32_t graphics, std::int32_t display)
{
    if (!valid_frame(display)) return -1;
    if (Imluc(kConnectionsWord) == 0) graphics = 0;
    if (graphics != 0 && !valid_frame(graphics)) return -1;
    if (Imluc(kConnectWord + display) == graphics) return 0;
    const FrameSize size = frame_size(display);
    if (graphics != 0) {
        const FrameSize g = frame_size(graphics);
        if (g.lines != size.lines || g.elements != size.elements) {
            Impuc(0, kConnectionsWord);
            graphics = 0;
        }
    }
    Impuc(graphics, kConnectWord + display);
    M0uclock(kStoreOffsetWord + graphics, 1);
    if (graphics != display) M0uclock(kStoreOffsetWord + display, 1);
    std::int32_t* h = frame_store(display);
    if (graphics != 0) {
        const std::int32_t* g = frame_store(graphics);
        const std::int32_t last = std::clamp(Imluc(kColourCountWord) + 1, 0, kLevelMaskWord - kHandedTableWord - 1);
        h[kColourTableWord] = g[kHandedTableWord];
        for (std::int32_t i = 2; i <= last; ++i) h[kColourTableWord + i] = g[kHandedTableWord + i];
    }
    set_whole(&h[kFirstRectWord], size);
    set_whole(&h[kSecondRectWord], size);
    h[kRectFlagsWord] |= 2;
    h[kChangedWord] = -1;
    std::memcpy(gs().header.data(), h, sizeof gs().header);
    if (graphics != display) M0ucunlock(kStoreOffsetWord + display);
    M0ucunlock(kStoreOffsetWord + graphics);
    return 0;
}

std::int32_t m0connect_(const std::int32_t& graphics, const std::int32_t& display)
{
    return M0connect(graphics, display);
}

std::int32_t M0GraphicsDecodeToImageBuffer(std::int32_t display, std::span<std::uint8_t> buffer)
{
    if (disabled()) return -1;
    if (!valid_frame(display)) return -1;
    const std::int32_t graphics = Imluc(kConnectWord + display);
    if (graphics == 0) return 0;
    if (!valid_frame(graphics)) return -1;
    if (Imluc(kPoolIdWord) == -1) return 0;
    const PoolReadLock lock;
    if (!attach_pool()) {
        disable("Failed to Attach to Shared Memory -- Decode To Image Buffer\n");
        return -1;
    }
    const FrameSize g = frame_size(graphics);
    const FrameSize d = frame_size(display);
    const std::int32_t mask = frame_store(graphics)[kLevelMaskWord];
    const auto* own = reinterpret_cast<const std::uint8_t*>(frame_store(display) + kHeaderWords);
    const bool restore = Imluc(kRestoreWord) != 0;
    const auto limit = static_cast<std::int64_t>(buffer.size());
    for_each_entry(graphics, [&](const std::int32_t* e) {
        if (*e == kDeleted) return;
        const std::int64_t position = entry_position(*e);
        if (!g.contains(position) || position >= limit) return;
        const std::int32_t colour = entry_colour(*e);
        if (colour == 0 && restore) {
            if (d.contains(position)) buffer[static_cast<std::size_t>(position)] = own[position];
        } else if (((static_cast<std::uint32_t>(mask) >> ((colour + 30) % 32)) & 1u) == 0) {
            buffer[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>(colour);
        }
    });
    return 0;
}

std::int32_t M0GraphicsEnumerate(std::int32_t frame, std::vector<std::int32_t>& entries)
{
    entries.clear();
    if (disabled() || !valid_frame(frame)) return -1;
    if (Imluc(kPoolIdWord) == -1) return 0;
    const PoolReadLock lock;
    if (!attach_pool()) {
        if (!disabled()) ImMessages::Imeprintf("cant map shared memory, key=%d\n", Imluc(kPoolIdWord));
        gs().locked = kDisabled;
        return -1;
    }
    if (!in_pool(Imluc(kChainWord + frame))) return 0;
    for_each_entry(frame, [&entries](const std::int32_t* e) { entries.push_back(*e); });
    return static_cast<std::int32_t>(entries.size());
}

void m0putmask(const std::int32_t& frame, const std::int32_t& mask)
{
    if (!valid_frame(frame)) return;
    M0uclock(kStoreOffsetWord + frame, 1);
    frame_store(frame)[kLevelMaskWord] = mask;
    M0ucunlock(kStoreOffsetWord + frame);
}

std::int32_t m0getmask(const std::int32_t& frame)
{
    return valid_frame(frame) ? frame_store(frame)[kLevelMaskWord] : 0;
}

void M0GraphicsCleanPosUC()
{
    // The supervisor holds the stop signals here, its products done: a wait without end
    // would keep a finished run from ending. Given up after the bound, the pool goes all
    // the same (a process that still attaches it keeps its memory until it detaches).
    const std::int32_t locked = ImUserCommon::M0uclock_within(kPoolIdWord, kEndLockWaitMs);
    if (locked == ImUserCommon::kLockTimedOut)
        ImUserCommon::runtime_note("Gave up waiting for lock " + std::to_string(kPoolIdWord) + " of " +
                                   ImUserCommon::lock_file_name() + " after " + std::to_string(kEndLockWaitMs / 1000) +
                                   " s: the session ends without it");
    const std::int32_t id = Imluc(kPoolIdWord);
    if (!memmap_set() && id >= 0) {
        ImUserCommon::M0shmctl(id);
        Impuc(-1, kPoolIdWord);
    }
    if (locked == 0) M0ucunlock(kPoolIdWord);
}

}  // namespace ImGraphics
