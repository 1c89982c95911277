// The user common: the word array that the processes of one session share.
//
// Two halves, addressed by one signed word index: index n >= 1 is word n of the
// positive half, index n <= 0 is word -n of the negative half. Word n is the 32-bit
// integer at byte 4n of its half, in the machine's byte order.
//
// Positive half (System V segment, or the file "<root>/tmp/IMIMEM<n>" when
// M0ENV_MEMMAP = n >= 2), shared by every process of the session:
//
//   bytes 0 - 43999       fixed words 0 - 10999 (creation values in M0posuc)
//   bytes 44000 - 74003   redirect table (30004 bytes); its offset stands in word 145
//   bytes 74004 - 75027   tunnel table: 64 slots of 4 words (server address, connection
//                         count, local port, process id of the forward); its offset
//                         stands in word 146; reached with tunnel_luc / tunnel_puc
//   bytes 75028 onward    one frame store per frame, in frame order: a 3116-byte
//                         header, then lines x elements pixel bytes rounded up to a
//                         multiple of 4; word 2000 + k holds the offset of frame k's
//   after the last store  the extra area; words 2001 + n and 2002 + n hold its offset
//                         and size (n frames, set only when n <= 997)
//
// The tunnel table has its own place so that a long redirect table can never be read
// as process ids of tunnels (the session's clean-up signals those processes).
// Size: 75028 + sum over frames of (((L * E + 3) / 4) * 4 + 3116) + extra bytes; one
// frame of 480 x 640 gives 385344 bytes. More than 1000 frames are refused.
//
// Negative half (800 bytes, words 0 - 199): message destinations, cursor, panel and
// text settings; private to a process and the commands it runs synchronously. It is a
// file created exclusively with a unique name and permissions 0600 in "<root>/tmp" and
// unlinked at once; its descriptor is the id handed on in IMENV_NEGUC.
//
// Word accessors never touch memory outside a half: an index beyond it reads 0 and
// stores nothing, with one debug line. Without a session, reads give 0 and the first
// store makes a private zero-filled half (65536 bytes positive, 800 negative).
//
// Locks: record locks on single bytes of the lock file "<IMLOCKDIR>/<IMENV_POSUC>"
// (default directory "<root>/tmp/imlock", shared by every user). A session's start-up
// chooses its lock folder once and hands it to the session's processes in IMLOCKDIR
// (special.hpp); every process uses the folder it was handed and never another. The
// folder is made sticky and world-writable when this process creates it, and used only
// where it is a real folder of the effective user or root, sticky where others may
// write it (ImStartup::open_trusted_folder); the lock file is opened through the
// folder's descriptor without following a link, made 0600 (O_EXCL) where absent, and
// used only where it is a regular file of the effective user. A folder or file refused
// gives no lock (-2), said once per process on the error destination; so is the first
// wait of a process for a lock another holds. A process without a session takes no lock
// and says nothing.
//
// Mapped halves (M0ENV_MEMMAP = n >= 2): "<root>/tmp/IMIMEM<n>" and, for the graphics
// pool, "<root>/tmp/IMGMEM<n>", opened through the checked temporary folder without
// following a link and used only where the open file is a regular file of the effective
// user; made 0600 (O_EXCL) where absent. They stay between runs (the user's next run
// takes them again). Any other file is not used: the storage is not made nor attached,
// and the reason, naming the file and its owner, is kept for the start-up's failure text
// (storage_refusal).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ImProcess {
struct UcHalf;
}

namespace ImUserCommon {

// One record of the frame configuration: count frames of lines x elements pixels.
struct FrameConfig {
    std::int32_t count = 1;
    std::int32_t lines = 480;
    std::int32_t elements = 640;
};

inline constexpr FrameConfig kDefaultFrame{1, 480, 640};
inline constexpr std::int32_t kMaxFrames = 1000;
inline constexpr std::int32_t kFixedBytes = 44000;
inline constexpr std::int32_t kRedirectTableBytes = 30004;
inline constexpr std::int32_t kTunnelTableWords = 256;
inline constexpr std::int32_t kTunnelTableBytes = 4 * kTunnelTableWords;
inline constexpr std::int32_t kFrameStoresStart = kFixedBytes + kRedirectTableBytes + kTunnelTableBytes;
inline constexpr std::int32_t kFrameHeaderBytes = 3116;
inline constexpr std::int32_t kNegativeBytes = 800;
inline constexpr std::int32_t kPrivatePositiveBytes = 65536;
inline constexpr std::int32_t kRedirectOffsetWord = 145;
inline constexpr std::int32_t kTunnelOffsetWord = 146;

// Storage kinds.
inline constexpr std::int32_t kPositiveKind = 0;
inline constexpr std::int32_t kNegativeKind = 1;
inline constexpr std::int32_t kGraphicsKind = 3;

// Sum of the frame counts of the configuration.
std::int64_t count_frames(std::span<const FrameConfig> frames);
// Sum of the frame-store sizes.
std::int64_t count_bytes(std::span<const FrameConfig> frames);

// Size in bytes of the positive half; -1 for more than 1000 frames, a negative count
// or size, or a size beyond the 32-bit range.
std::int32_t M0posuc_size(std::span<const FrameConfig> frames, std::int32_t extra);

// Creates and attaches the positive half: its id, or -1 (configuration refused),
// -2 (storage not created), -3 (storage not attached; removed again).
std::int32_t M0posuc(std::span<const FrameConfig> frames, std::int32_t extra);

// Creates and attaches the negative half: 0, -3 (not created) or -4 (not attached).
std::int32_t M0neguc();

// Attach the positive half of an existing session by its id (0, or -4), or the
// negative half by its descriptor (0, or -6).
std::int32_t M0posucjoin(std::int32_t id);
std::int32_t M0negucjoin(std::int32_t fd);

// Storage: create (id or -1), attach (address, or the all-ones address), remove a
// System V segment (result of the system call).
std::int32_t M0shmget(std::int32_t size, std::int32_t kind);
void* M0shmat(std::int32_t id, std::int32_t kind);
int M0shmctl(std::int32_t id);
// Attaches storage of a kind by its id as M0shmat does, and gives the whole attachment:
// its address, its size in bytes (the segment's or the file's) and how it is held
// (storage None when it cannot be attached). Release it with ImProcess::release_half
// (the record is defined in ImProcess.hpp).
ImProcess::UcHalf M0shmattach(std::int32_t id, std::int32_t kind);

// What System V segment id holds, read through an attachment for reading: a user common
// ("USER" in word 2), nothing (zeros throughout: its maker ended before it filled it),
// or anything else (also when it cannot be attached).
enum class PositiveContents { UserCommon, Nothing, Other };
PositiveContents positive_contents(std::int32_t id);

// The positive half (System V segment id) of a session whose supervisor has gone, for
// the clean-up of such sessions at start-up. -1: a process is still attached (the
// session lives on); 1: removed, because this user made it, nobody is attached, it was
// made no later than made_by (seconds since 1970: the session directory's last change)
// and it holds a user common ("USER" in word 2); 0: nothing to remove (no such segment,
// or one that is not the session's, or halves held in mapped files).
int M0reclaim_positive(std::int32_t id, std::int64_t made_by);

// Word accessors.
std::int32_t luc(const std::int32_t& index);
std::int32_t Imluc(std::int32_t index);
void puc(const std::int32_t& value, const std::int32_t& index);
void Impuc(std::int32_t value, std::int32_t index);

// Word k (0 - 255) of the tunnel table: slot k / 4, field k % 4. Reads 0 and stores
// nothing when the positive half has no tunnel table or k is outside it.
std::int32_t tunnel_luc(std::int32_t k);
void tunnel_puc(std::int32_t value, std::int32_t k);

// Record locks. Mode 1 exclusive and waiting, 0 shared and not waiting (-1 at once
// when held exclusively elsewhere), any other value shared and waiting.
// Results: 0, -1 (refused or failed), -2 (lock file unusable or never opened).
std::int32_t M0uclock(std::int32_t lock, std::int32_t mode);
std::int32_t M0ucunlock(std::int32_t lock);
std::int32_t m0uclock_(const std::int32_t& lock, const std::int32_t& mode);
std::int32_t m0ucunlock_(const std::int32_t& lock);

// Takes lock exclusively, trying again without waiting until milliseconds have passed
// on the monotonic clock (a bound kept without a signal, for a process that holds the
// stop signals): 0, -1, -2 as M0uclock, or kLockTimedOut.
inline constexpr std::int32_t kLockTimedOut = -3;
std::int32_t M0uclock_within(std::int32_t lock, std::int32_t milliseconds);

// The name of this process's lock file (empty while none is open), for the log.
const std::string& lock_file_name();

// The lock folder this process uses (IMLOCKDIR, else the shared one), the shared one
// ("<root>/tmp/imlock") and the effective user's own ("<root>/tmp/<uid>.imlock").
std::string lock_folder();
std::string shared_lock_folder();
std::string own_lock_folder();

// What folder holds at a session id's name, for the start-up's choice of its lock folder
// (the folder made as lock_descriptor makes it where it is absent): nothing, a regular
// file of the effective user, something else (why says what and whose), or the folder
// itself is refused (why says why).
enum class LockSlot { Free, Own, Foreign, FolderRefused };
LockSlot lock_slot(const std::string& folder, std::string_view id, std::string& why);

// Removes the lock file of session id from folder, the one way lock files are removed:
// the folder opened without following a link and checked as a lock folder is, then the
// name removed only where it is a regular file of the effective user. True when removed.
bool remove_lock_file(const std::string& folder, std::string_view id);

// Writes "<program>: <text>" (the program's name, when known) on the error destination.
void runtime_note(const std::string& text);

}  // namespace ImUserCommon

// Up the order. The messages read their destinations from this common and so sit above
// it; a word index outside the common is reported on their debug destination through
// this declaration, the one ImMessages.hpp makes (ImMessages.cpp sees both).
namespace ImMessages {
int Imdprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void M0espout0(std::string_view text);
}
