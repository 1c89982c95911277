/*
 * Creates, joins and reads the two halves of the user common, and runs the byte locks that guard
 * it. The positive half is a System V segment, or a file in the temporary folder when M0ENV_MEMMAP
 * names a number of 2 or more. The negative half is an unlinked temporary file reached through its
 * descriptor. M0posuc and M0neguc make and fill the halves and publish their ids in IMENV_POSUC
 * and IMENV_NEGUC, M0posucjoin and M0negucjoin attach existing ones, and Imluc and Impuc read and
 * write words by signed index. Locks are one-byte fcntl locks on a file named after the positive
 * id, kept in the lock folder.
 */
#include "imago/ImUserCommon.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "imago/ImByteOrder.hpp"
#include "imago/ImProcess.hpp"
#include "imago/ImStartup.hpp"

namespace ImUserCommon {

namespace {

using ImProcess::Storage;
using ImProcess::UcHalf;

// Frames above this count get no extra-area words. 2002 + 997 is 2999, the last word below the
// frame-shape words, which start at 3001.
constexpr std::int32_t kMaxExtraSlotFrames = 997;
constexpr std::int32_t kNegativeWords = kNegativeBytes / 4;

// What M0ENV_MEMMAP asks for: 0 System V segments, n >= 2 mapped files, -1 refused
// (the value 1 and negative values: a private file cannot be found again by id).
int memmap_setting()
{
    // "3" gives 3. Unset, "0" or non-numeric text gives 0 through atoi. "1" or "-2" gives -1.
    const char* value = std::getenv("M0ENV_MEMMAP");
    if (value == nullptr) return 0;
    const int n = std::atoi(value);
    if (n == 0) return 0;
    return n >= 2 ? n : -1;
}

std::string tmp_dir() { return ImStartup::M0prefixRootPath("/tmp"); }

std::string mapped_file_base(std::int32_t kind, int n)
{
    // Graphics halves are named IMGMEM<n> and all others IMIMEM<n>, so M0ENV_MEMMAP=4 gives
    // IMIMEM4 for the positive half.
    return (kind == kGraphicsKind ? "IMGMEM" : "IMIMEM") + std::to_string(n);
}

// Why the open file (named path) is not the effective user's own regular file; empty
// when it is.
std::string not_own_file(int fd, const std::string& path)
{
    struct stat st {};
    // The checks go through the open descriptor, so they describe the file actually opened, not
    // whatever the name points at later.
    if (::fstat(fd, &st) != 0) return path + " cannot be read: " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
    if (st.st_uid != ::geteuid())
        return path + " is owned by user " + std::to_string(st.st_uid) + ", not by this run's user " +
               std::to_string(::geteuid());
    return {};
}

// Opens the file name in the open folder dirfd for reading and writing without following
// a link, made 0600 (O_EXCL) where it is absent and create is set; the descriptor, used
// only where the open file is a regular file of the effective user, or -1 with the
// reason in why (path names the file).
int open_own_file(int dirfd, const std::string& name, const std::string& path, bool create, std::string& why)
{
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // The plain open comes first, so an existing file is reused without O_CREAT.
    int fd = ::openat(dirfd, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT && create) {
        // O_EXCL makes creation fail rather than take over a file that appeared meanwhile. EEXIST
        // then reopens that file, and the ownership test below still decides whether it is used.
        fd = ::openat(dirfd, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) fd = ::openat(dirfd, name.c_str(), kFlags);
    }
    if (fd < 0) {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is reported as a link.
        why = errno == ELOOP ? path + " is a symbolic link" : path + " cannot be opened: " + std::strerror(errno);
        return -1;
    }
    why = not_own_file(fd, path);
    if (why.empty()) return fd;
    ::close(fd);
    return -1;
}

// The file of a mapped half (kind, M0ENV_MEMMAP number n) in the temporary folder, as
// open_own_file gives it; a refusal is kept in the process record for the start-up's
// failure text.
int open_mapped_file(std::int32_t kind, int n, bool create)
{
    // The refusal text is cleared on each call, so it only ever describes the latest attempt.
    std::string& refusal = ImProcess::process_state().uc.storage_refusal;
    refusal.clear();
    const std::string folder = tmp_dir();
    std::string why;
    const int dirfd = ImStartup::open_trusted_folder(folder, why);
    if (dirfd < 0) {
        refusal = "the folder " + folder + " is not used: " + why;
        return -1;
    }
    const std::string name = mapped_file_base(kind, n);
    const int fd = open_own_file(dirfd, name, folder + "/" + name, create, why);
    ::close(dirfd);
    if (fd < 0) refusal = why;
    return fd;
}

// Extends the open file to size bytes: one zero byte at size - 1.
bool extend_file(int fd, std::int32_t size)
{
    // Size must be at least 1. Size 4096 writes one zero at offset 4095, giving a 4096-byte file
    // whose earlier bytes read as zero.
    if (::lseek(fd, static_cast<off_t>(size) - 1, SEEK_SET) < 0) return false;
    const char zero = 0;
    return ::write(fd, &zero, 1) == 1;
}

// A storage of None marks a failed attachment, and address and bytes then mean nothing.
struct Attachment {
    void* address = nullptr;
    std::size_t bytes = 0;
    Storage storage = Storage::None;
};

Attachment map_descriptor(int fd)
{
    struct stat st {};
    // An empty file maps nothing and counts as a failure, as does a failed fstat.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
    // MAP_SHARED makes writes visible to every process that maps the same file.
    void* address = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) return {};
    return {address, static_cast<std::size_t>(st.st_size), Storage::Mapped};
}

Attachment attach(std::int32_t id, std::int32_t kind)
{
    // For the negative half the id is an open descriptor, mapped directly.
    if (kind == kNegativeKind) return map_descriptor(id);
    const int memmap = memmap_setting();
    // The id's meaning follows this process's M0ENV_MEMMAP: a System V id when it is 0, and the
    // file number otherwise.
    if (memmap < 0) return {};
    if (memmap == 0) {
        struct shmid_ds ds {};
        // IPC_STAT supplies the segment's size, which shmat does not report.
        if (::shmctl(id, IPC_STAT, &ds) != 0) return {};
        void* address = ::shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) return {};
        return {address, static_cast<std::size_t>(ds.shm_segsz), Storage::SysV};
    }
    const int fd = open_mapped_file(kind, id, false);
    if (fd < 0) return {};
    const Attachment a = map_descriptor(fd);
    ::close(fd);
    return a;
}

void adopt(UcHalf& half, const Attachment& a)
{
    // The half's earlier attachment is released before the new one is taken, so a join replaces it
    // rather than stacking.
    ImProcess::release_half(half);
    half.storage = a.storage;
    half.words = static_cast<std::int32_t*>(a.address);
    half.bytes = a.bytes;
}

void set_environment(const char* name, std::int32_t value) { ::setenv(name, std::to_string(value).c_str(), 1); }

void fill_positive(std::int32_t* w, std::span<const FrameConfig> frames, std::int32_t extra)
{
    const auto n = static_cast<std::int32_t>(count_frames(frames));
    // Word 2 holds the marker that positive_contents looks for to recognise a user common.
    w[2] = ImByteOrder::lit("USER");
    w[4] = w[5] = w[6] = 1;
    // Word 13 is the frame count, and words 14 and 52 start equal to it.
    w[13] = n;
    w[14] = w[13];
    w[52] = w[13];
    w[16] = 1;
    w[37] = 6;
    w[46] = 1;
    w[47] = w[48] = 10;
    w[49] = 255;
    w[51] = w[53] = w[54] = w[55] = w[56] = 1;
    w[60] = 1;
    w[61] = w[62] = 31;
    w[63] = w[64] = 10;
    w[65] = 2;
    w[66] = static_cast<std::int32_t>(0xff000000u);
    w[142] = 1;
    w[500] = 8;
    w[501] = 1;
    w[503] = 2;
    w[505] = -1;
    w[506] = w[507] = 0;
    w[550] = 1;
    w[600] = 48;
    w[4000] = 1;
    w[6000] = 1;
    w[10001] = 1;
    // Byte offsets from one running counter: fixed words, redirect table, tunnel
    // table, frame stores, extra area.
    std::int32_t offset = kFixedBytes;
    w[kRedirectOffsetWord] = offset;
    offset += kRedirectTableBytes;
    w[kTunnelOffsetWord] = offset;
    offset += kTunnelTableBytes;
    std::int32_t k = 0;
    for (const FrameConfig& f : frames) {
        for (std::int32_t i = 0; i < f.count; ++i) {
            ++k;
            w[2000 + k] = offset;
            // The frame shape is packed as elements * 65536 + lines, so 5 elements of 3 lines give
            // 327683. M0posuc_size's limits keep the largest shape, 32767 and 65535, at
            // 2147483647.
            w[3000 + k] = f.elements * 65536 + f.lines;
            w[4000 + k] = k;
            w[6000 + k] = k;
            w[7000 + k] = k;
            // Each store takes its pixel count rounded up to a multiple of 4, plus the header. 3
            // lines of 5 elements take 16 bytes plus kFrameHeaderBytes.
            offset += ((f.lines * f.elements + 3) / 4) * 4 + kFrameHeaderBytes;
        }
    }
    if (n <= kMaxExtraSlotFrames) {
        // The word after the last frame offset holds the extra area's offset, and the next one its
        // size.
        w[2001 + n] = offset;
        w[2002 + n] = extra;
    }
}

void fill_negative(std::int32_t* w)
{
    // Negative words start from positive words, so the positive half must already be attached.
    // Otherwise Imluc gives 0 for every word.
    const auto P = [](std::int32_t n) { return Imluc(n); };
    w[123] = P(153);
    w[122] = P(152);
    w[121] = P(151);
    w[120] = P(150);
    w[45] = P(200);
    w[46] = 7;
    w[39] = -1;
    w[31] = 1;
    w[32] = 1;
    w[35] = 1;
    w[36] = 1;
    w[25] = 1;
    w[17] = P(2);
    w[16] = P(1);
    w[12] = P(64);
    w[11] = P(63);
    w[10] = P(62);
    w[9] = P(61);
    // With word 59 at 2, word 60 at 3 and word 50 at 1, this is 2 + 12 + 4 = 18.
    w[8] = P(59) + 4 * P(60) + 2 * P(59) * P(50);
    w[7] = P(58);
    w[6] = P(57);
    w[5] = P(56);
    w[4] = P(54) + 4 * P(55) + 2 * P(54) * P(50);
    w[3] = P(53);
    w[2] = P(52);
    w[1] = P(51);
    w[0] = 1;
}

// The half and word number an index addresses.
UcHalf& half_of(std::int32_t index, std::int64_t& word)
{
    // Index 1 and above address positive word index. 0 and below address negative word -index, so
    // -42 is negative word 42 and 0 is negative word 0.
    ImProcess::UserCommonState& uc = ImProcess::process_state().uc;
    if (index >= 1) {
        word = index;
        return uc.positive;
    }
    word = -static_cast<std::int64_t>(index);
    return uc.negative;
}

// A half of 16 bytes holds words 0 to 3, and a negative word never passes.
bool in_half(std::int64_t word, std::size_t bytes) { return word >= 0 && word < static_cast<std::int64_t>(bytes / 4); }

void report_outside(const char* what, std::int32_t index)
{
    ImMessages::Imdprintf("%s: word index %d outside the user common\n", what, index);
}

// Opens the lock folder dir, made (sticky, every user may write) where it is absent, and
// checked; -1 with the reason in why.
int open_lock_folder(const std::string& dir, std::string& why)
{
    // mkdir's failure on an existing folder is ignored. Only a folder made by this call is widened
    // to 01777, so an existing folder's mode is left as found.
    const bool made = ::mkdir(dir.c_str(), 0700) == 0;
    const int fd = ImStartup::open_trusted_folder(dir, why);
    // A folder shared by every user: sticky, so nobody removes another's lock file.
    if (fd >= 0 && made) ::fchmod(fd, 01777);
    return fd;
}

// Says once per process that the session's lock file cannot be used.
void refuse_lock(const std::string& what)
{
    bool& said = ImProcess::process_state().uc.lock_refusal_said;
    if (!said) runtime_note(what + ": this process takes no locks");
    said = true;
}

// Says once per process that a lock was not granted at once.
void say_waiting(std::int32_t lock)
{
    ImProcess::UserCommonState& uc = ImProcess::process_state().uc;
    if (!uc.lock_wait_said)
        runtime_note("Waiting for lock " + std::to_string(lock) + " of " + uc.lock_path + ": another process holds it");
    uc.lock_wait_said = true;
}

int lock_descriptor()
{
    ImProcess::UserCommonState& uc = ImProcess::process_state().uc;
    // The descriptor is opened once and then cached for the process, and every lock number uses
    // it.
    if (uc.lock_fd >= 0) return uc.lock_fd;
    const char* posuc = std::getenv("IMENV_POSUC");
    // The session id names the lock file: only digits, so it can name nothing else. No
    // session, no lock file: nothing to say.
    if (posuc == nullptr || posuc[0] == '\0' || std::strspn(posuc, "0123456789") != std::strlen(posuc)) return -1;
    const std::string dir = lock_folder();
    std::string why;
    const int dirfd = open_lock_folder(dir, why);
    if (dirfd < 0) {
        refuse_lock("The lock folder " + dir + " is not used (" + why + ")");
        return -1;
    }
    // The lock file is created 0600 on first use, and it must be the effective user's regular
    // file.
    const int fd = open_own_file(dirfd, posuc, dir + "/" + posuc, true, why);
    ::close(dirfd);
    if (fd < 0) {
        refuse_lock("The session's lock file is not used (" + why + ")");
        return -1;
    }
    // The path is stored only on success, for the waiting note and lock_file_name.
    uc.lock_fd = fd;
    uc.lock_path = dir + "/" + posuc;
    return fd;
}

struct flock byte_lock(std::int32_t lock, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    // Each lock number is the one byte at that offset, so lock 5 and lock 6 never conflict, and
    // the file need not be that long.
    fl.l_start = lock;
    fl.l_len = 1;
    return fl;
}

// A lock not granted because another process holds it.
bool held_elsewhere(int error) { return error == EAGAIN || error == EACCES; }

// One non-blocking try comes first, retried only on interruption. A lock held elsewhere is waited
// for only when wait is set, after the waiting note; every other failure gives -1.
int set_lock(int fd, std::int32_t lock, short type, bool wait)
{
    struct flock fl = byte_lock(lock, type);
    for (;;) {
        if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
        if (errno == EINTR) continue;
        if (!wait || !held_elsewhere(errno)) return -1;
        break;
    }
    say_waiting(lock);
    for (;;) {
        if (::fcntl(fd, F_SETLKW, &fl) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

std::int64_t count_frames(std::span<const FrameConfig> frames)
{
    std::int64_t n = 0;
    for (const FrameConfig& f : frames) n += f.count;
    return n;
}

std::int64_t count_bytes(std::span<const FrameConfig> frames)
{
    std::int64_t bytes = 0;
    for (const FrameConfig& f : frames) {
        // The 64-bit product keeps a frame of 65535 lines by 32767 elements, about 2.1e9 pixels,
        // from overflowing.
        const std::int64_t pixels = static_cast<std::int64_t>(f.lines) * f.elements;
        bytes += static_cast<std::int64_t>(f.count) * (((pixels + 3) / 4) * 4 + kFrameHeaderBytes);
    }
    return bytes;
}

std::int32_t M0posuc_size(std::span<const FrameConfig> frames, std::int32_t extra)
{
    // Negative counts or shapes, and shapes too large for the packed shape word, are refused with
    // -1.
    if (count_frames(frames) > kMaxFrames || extra < 0) return -1;
    for (const FrameConfig& f : frames) {
        if (f.count < 0 || f.lines < 0 || f.elements < 0 || f.lines > 65535 || f.elements > 32767) return -1;
    }
    const std::int64_t size = kFrameStoresStart + count_bytes(frames) + extra;
    // The total must fit in 32 bits, since it is returned as the size.
    return size > INT32_MAX ? -1 : static_cast<std::int32_t>(size);
}

std::int32_t M0shmget(std::int32_t size, std::int32_t kind)
{
    if (size <= 0) return -1;
    if (kind == kNegativeKind) {
        // mkstemp makes a unique 0600 file. Unlinking it at once leaves the data reachable only
        // through the descriptor, which is the returned id. mkstemp sets no close-on-exec, so the
        // descriptor survives exec.
        std::string name = tmp_dir() + "/pid" + std::to_string(::getpid()) + ".XXXXXX";
        const int fd = ::mkstemp(name.data());  // exclusive, 0600, unique name
        if (fd < 0) return -1;
        ::unlink(name.c_str());
        if (!extend_file(fd, size)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    if (kind != kPositiveKind && kind != kGraphicsKind) return -1;
    const int memmap = memmap_setting();
    if (memmap < 0) return -1;
    // IPC_PRIVATE always makes a new segment, and other processes attach it by the id returned.
    if (memmap == 0) return ::shmget(IPC_PRIVATE, static_cast<std::size_t>(size), IPC_CREAT | 0600);
    const int fd = open_mapped_file(kind, memmap, true);
    if (fd < 0) return -1;
    const bool ok = extend_file(fd, size);
    ::close(fd);
    // For mapped files the id is the M0ENV_MEMMAP number, which names the file.
    return ok ? memmap : -1;
}

void* M0shmat(std::int32_t id, std::int32_t kind)
{
    const Attachment a = attach(id, kind);
    // Failure is (void*)-1, the same value shmat gives.
    return a.storage == Storage::None ? reinterpret_cast<void*>(-1) : a.address;
}

int M0shmctl(std::int32_t id) { return ::shmctl(id, IPC_RMID, nullptr); }

UcHalf M0shmattach(std::int32_t id, std::int32_t kind)
{
    const Attachment a = attach(id, kind);
    UcHalf half;
    if (a.storage == Storage::None) return half;
    half.storage = a.storage;
    half.words = static_cast<std::int32_t*>(a.address);
    half.bytes = a.bytes;
    return half;
}

int M0reclaim_positive(std::int32_t id, std::int64_t made_by)
{
    // Only System V segments are reclaimed. 0 leaves the id alone, -1 means some process still
    // attaches it, and 1 means it was removed.
    if (memmap_setting() != 0 || id < 0) return 0;
    struct shmid_ds ds {};
    if (::shmctl(id, IPC_STAT, &ds) != 0) return 0;
    if (ds.shm_nattch != 0) return -1;
    // The segment must be the effective user's, last changed no later than made_by, and large
    // enough to hold everything before the frame stores.
    if (ds.shm_perm.cuid != ::geteuid() || static_cast<std::int64_t>(ds.shm_ctime) > made_by ||
        ds.shm_segsz < static_cast<std::size_t>(kFrameStoresStart))
        return 0;
    if (positive_contents(id) != PositiveContents::UserCommon) return 0;
    return M0shmctl(id) == 0 ? 1 : 0;
}

PositiveContents positive_contents(std::int32_t id)
{
    struct shmid_ds ds {};
    // A segment too small to hold word 2 counts as Other.
    if (::shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < 12) return PositiveContents::Other;
    const void* address = ::shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) return PositiveContents::Other;
    const auto* bytes = static_cast<const unsigned char*>(address);
    std::int32_t word2 = 0;
    // Word 2 is read at bytes 8 to 11 and compared with the marker that fill_positive writes.
    std::memcpy(&word2, bytes + 8, sizeof word2);
    PositiveContents held = PositiveContents::Other;
    // A segment of all zero bytes is Nothing, and any other contents are Other.
    if (word2 == ImByteOrder::lit("USER"))
        held = PositiveContents::UserCommon;
    else if (std::all_of(bytes, bytes + ds.shm_segsz, [](unsigned char b) { return b == 0; }))
        held = PositiveContents::Nothing;
    ::shmdt(address);
    // The read-only attachment was dropped just before, on every path that attached.
    return held;
}

std::int32_t M0posuc(std::span<const FrameConfig> frames, std::int32_t extra)
{
    // -1 means bad frame sizes, -2 no segment, and -3 no usable attachment (the segment is then
    // removed). Otherwise the id is returned.
    const std::int32_t size = M0posuc_size(frames, extra);
    if (size < 0) return -1;
    const std::int32_t id = M0shmget(size, kPositiveKind);
    if (id < 0) return -2;
    // The id goes into IMENV_POSUC as soon as the half exists, before anything attaches it.
    set_environment("IMENV_POSUC", id);
    // The start-up's test hook: the half exists and nobody attaches it yet.
    const std::function<void(std::string_view)>& step = ImProcess::process_state().startup.setup_step;
    if (step) step("segment made");
    const Attachment a = attach(id, kPositiveKind);
    // An attachment smaller than asked for is undone with the call that matches its storage before
    // the segment is removed.
    if (a.storage == Storage::None || a.bytes < static_cast<std::size_t>(size)) {
        if (a.storage == Storage::SysV) ::shmdt(a.address);
        if (a.storage == Storage::Mapped) ::munmap(a.address, a.bytes);
        M0shmctl(id);
        return -3;
    }
    UcHalf& half = ImProcess::process_state().uc.positive;
    adopt(half, a);
    // The half is zeroed before filling, because open_mapped_file may reopen an existing file with
    // earlier words in it.
    std::memset(half.words, 0, half.bytes);
    fill_positive(half.words, frames, extra);
    return id;
}

std::int32_t M0neguc()
{
    // The descriptor is the negative half's id: -3 when no file could be made, -4 when it could
    // not be mapped.
    const std::int32_t fd = M0shmget(kNegativeBytes, kNegativeKind);
    if (fd < 0) return -3;
    const Attachment a = attach(fd, kNegativeKind);
    if (a.storage == Storage::None) {
        ::close(fd);
        return -4;
    }
    set_environment("IMENV_NEGUC", fd);
    ImProcess::UserCommonState& uc = ImProcess::process_state().uc;
    adopt(uc.negative, a);
    // A descriptor left from an earlier negative half is closed before the new one is kept.
    if (uc.negative_fd >= 0) ::close(uc.negative_fd);
    uc.negative_fd = fd;
    std::memset(uc.negative.words, 0, uc.negative.bytes);
    fill_negative(uc.negative.words);
    return 0;
}

std::int32_t M0posucjoin(std::int32_t id)
{
    // A joined positive half gets no size check and keeps its contents.
    const Attachment a = attach(id, kPositiveKind);
    if (a.storage == Storage::None) return -4;
    adopt(ImProcess::process_state().uc.positive, a);
    return 0;
}

std::int32_t M0negucjoin(std::int32_t fd)
{
    const Attachment a = attach(fd, kNegativeKind);
    // The negative half must be at least kNegativeBytes long. A short mapping is undone, and the
    // caller's descriptor is left open.
    if (a.storage == Storage::None || a.bytes < static_cast<std::size_t>(kNegativeBytes)) {
        if (a.storage == Storage::Mapped) ::munmap(a.address, a.bytes);
        return -6;
    }
    ImProcess::UserCommonState& uc = ImProcess::process_state().uc;
    adopt(uc.negative, a);
    // The kept descriptor is not closed when it is the one being joined.
    if (uc.negative_fd >= 0 && uc.negative_fd != fd) ::close(uc.negative_fd);
    uc.negative_fd = fd;
    return 0;
}

std::int32_t Imluc(std::int32_t index)
{
    std::int64_t word = 0;
    const UcHalf& half = half_of(index, word);
    // Reading from an unattached half gives 0 silently. An index outside an attached half gives 0
    // with a debug line.
    if (half.words == nullptr) return 0;
    if (!in_half(word, half.bytes)) {
        report_outside("Imluc", index);
        return 0;
    }
    return half.words[word];
}

void Impuc(std::int32_t value, std::int32_t index)
{
    std::int64_t word = 0;
    UcHalf& half = half_of(index, word);
    // A write before any half is attached creates a zero-filled private half of
    // kPrivatePositiveBytes or kNegativeBytes. The value is then visible to this process only.
    if (half.words == nullptr) {
        const std::size_t bytes = index >= 1 ? kPrivatePositiveBytes : kNegativeBytes;
        if (!in_half(word, bytes)) {
            report_outside("Impuc", index);
            return;
        }
        half.private_words.assign(bytes / 4, 0);
        half.storage = Storage::Private;
        half.words = half.private_words.data();
        half.bytes = bytes;
    }
    if (!in_half(word, half.bytes)) {
        report_outside("Impuc", index);
        return;
    }
    half.words[word] = value;
}

// luc and puc take their arguments by reference, for callers that pass addresses.
std::int32_t luc(const std::int32_t& index) { return Imluc(index); }

void puc(const std::int32_t& value, const std::int32_t& index) { Impuc(value, index); }

namespace {

std::int32_t* tunnel_word(std::int32_t k)
{
    const UcHalf& half = ImProcess::process_state().uc.positive;
    // k counts words within the tunnel table, from 0 to kTunnelTableWords - 1.
    if (half.words == nullptr || k < 0 || k >= kTunnelTableWords) return nullptr;
    if (!in_half(kTunnelOffsetWord, half.bytes)) return nullptr;
    const std::int64_t offset = half.words[kTunnelOffsetWord];
    // The table's byte offset is read from the half itself, so it must be positive, word-aligned,
    // and leave the whole table inside the half. Otherwise tunnel reads give 0 and writes are
    // dropped.
    if (offset <= 0 || offset % 4 != 0 || offset + kTunnelTableBytes > static_cast<std::int64_t>(half.bytes)) {
        return nullptr;
    }
    return half.words + offset / 4 + k;
}

}  // namespace

std::int32_t tunnel_luc(std::int32_t k)
{
    const std::int32_t* w = tunnel_word(k);
    return w != nullptr ? *w : 0;
}

void tunnel_puc(std::int32_t value, std::int32_t k)
{
    std::int32_t* w = tunnel_word(k);
    if (w != nullptr) *w = value;
}

std::int32_t M0uclock(std::int32_t lock, std::int32_t mode)
{
    const int fd = lock_descriptor();
    if (fd < 0) return -2;
    // Mode 1 waits for a write lock, mode 0 tries a read lock once, and any other mode waits for a
    // read lock. -2 means this process has no lock file.
    if (mode == 1) return set_lock(fd, lock, F_WRLCK, true);
    if (mode == 0) return set_lock(fd, lock, F_RDLCK, false);
    return set_lock(fd, lock, F_RDLCK, true);
}

std::int32_t M0ucunlock(std::int32_t lock)
{
    // Unlocking never opens the lock file. Without a cached descriptor no lock can be held, and -2
    // is returned.
    const int fd = ImProcess::process_state().uc.lock_fd;
    if (fd < 0) return -2;
    return set_lock(fd, lock, F_UNLCK, false);
}

std::int32_t M0uclock_within(std::int32_t lock, std::int32_t milliseconds)
{
    const int fd = lock_descriptor();
    if (fd < 0) return -2;
    constexpr std::int64_t kNano = 1000000000;
    constexpr long kPollNano = 20000000;  // 20 ms between tries
    const auto now = [] {
        struct timespec t {};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::int64_t>(t.tv_sec) * kNano + t.tv_nsec;
    };
    // The deadline is on the monotonic clock, so a change of the wall clock neither stretches nor
    // cuts the wait.
    const std::int64_t deadline = now() + static_cast<std::int64_t>(milliseconds) * 1000000;
    struct flock fl = byte_lock(lock, F_WRLCK);
    for (;;) {
        if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
        if (errno == EINTR) continue;
        if (!held_elsewhere(errno)) return -1;
        say_waiting(lock);
        const std::int64_t left = deadline - now();
        // With 50 ms allowed, the lock is tried at about 0, 20, 40 and 50 ms before kLockTimedOut.
        // An allowance of 0 or less gives one try.
        if (left <= 0) return kLockTimedOut;
        const struct timespec pause {0, static_cast<long>(std::min<std::int64_t>(left, kPollNano))};
        ::nanosleep(&pause, nullptr);
    }
}

// Empty until lock_descriptor has opened the lock file.
const std::string& lock_file_name() { return ImProcess::process_state().uc.lock_path; }

std::string shared_lock_folder() { return ImStartup::M0prefixRootPath("/tmp/imlock"); }

// Effective user 1000 gives /tmp/1000.imlock below the root prefix.
std::string own_lock_folder() { return ImStartup::M0prefixRootPath("/tmp/") + std::to_string(::geteuid()) + ".imlock"; }

std::string lock_folder()
{
    const char* env_dir = std::getenv("IMLOCKDIR");
    // A non-empty IMLOCKDIR overrides the shared folder; an empty one is ignored.
    return (env_dir != nullptr && env_dir[0] != '\0') ? std::string(env_dir) : shared_lock_folder();
}

LockSlot lock_slot(const std::string& folder, std::string_view id, std::string& why)
{
    const int dirfd = open_lock_folder(folder, why);
    if (dirfd < 0) return LockSlot::FolderRefused;
    const std::string name(id);
    const std::string path = folder + "/" + name;
    struct stat st {};
    LockSlot slot = LockSlot::Foreign;
    // The entry is examined without following a link. It is Free only when absent, Own when it is
    // this user's regular file, and Foreign otherwise; why is set in every case but Own, Free
    // included.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) slot = LockSlot::Free;
        why = path + " cannot be read: " + std::strerror(errno);
    } else if (S_ISLNK(st.st_mode)) {
        why = path + " is a symbolic link";
    } else if (!S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        why = path + " is owned by user " + std::to_string(st.st_uid);
    } else {
        slot = LockSlot::Own;
    }
    ::close(dirfd);
    return slot;
}

bool remove_lock_file(const std::string& folder, std::string_view id)
{
    std::string why;
    // Unlike lock_slot, this opens the folder but never creates it. Only the effective user's
    // regular file is unlinked.
    const int dirfd = ImStartup::open_trusted_folder(folder, why);
    if (dirfd < 0) return false;
    const std::string name(id);
    struct stat st {};
    const bool removed = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                         st.st_uid == ::geteuid() && ::unlinkat(dirfd, name.c_str(), 0) == 0;
    ::close(dirfd);
    return removed;
}

void runtime_note(const std::string& text)
{
    const std::string& program = ImProcess::process_state().startup.program_name;
    // A note carries the program's name as a prefix when one is known.
    ImMessages::M0espout0(program.empty() ? text : program + ": " + text);
}

// Reference-taking wrappers of M0uclock and M0ucunlock, like luc and puc.
std::int32_t m0uclock_(const std::int32_t& lock, const std::int32_t& mode) { return M0uclock(lock, mode); }

std::int32_t m0ucunlock_(const std::int32_t& lock) { return M0ucunlock(lock); }

}  // namespace ImUserCommon
