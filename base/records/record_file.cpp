#include "base/records/record_file.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "base/containers/kept_blocks.h"
#include "base/containers/prefetch.h"
#include "base/log/vrk_log.h"
#include "base/wire/tag_value.h"

namespace VRK::Base {

namespace {

// Source lines of the backup failures, as the log readers know them.
constexpr unsigned kLineRenameAfterMkdir = 336;
constexpr unsigned kLineRenameFailed = 340;
constexpr unsigned kBackupCounterLimit = 1000;
constexpr std::uint64_t kFrameWindow = 65'535;
constexpr std::uint64_t kMinRecordBytes = 10;

void LogFailure(const std::string& message, int errorCode, const char* method, unsigned line)
{
    VRK::Util::CVRKLog::Log(message.c_str(), static_cast<unsigned>(errorCode), method, line);
}

// Unwritten slots read back as zeros; any other byte outside a record is damage.
std::uint64_t DamagedBytes(const std::uint8_t* bytes, std::uint64_t length)
{
    for (std::uint64_t i = 0; i < length; ++i)
        if (bytes[i] != 0)
            return length;
    return 0;
}

// Open flags for the C stream modes the stores pass; truncation is left to the caller so
// that it happens only once the lock is held.
bool ParseMode(const char* mode, int& flags, bool& truncate)
{
    if (!mode || !*mode)
        return false;
    const bool plus = std::strchr(mode, '+') != nullptr;
    truncate = false;
    switch (mode[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        return true;
    case 'w':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
        truncate = true;
        return true;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        return true;
    default:
        return false;
    }
}

// Opens path as a buffered stream writing through buffer (kWriteBufferSize bytes, made
// when missing); with a deny-write share flag it holds an exclusive lock on the file, so a
// second writer (another process, or a second store of this one) is refused.
std::FILE* OpenShared(const std::string& path, const char* mode, int share, int& error, char* buffer)
{
    int flags = 0;
    bool truncate = false;
    if (!ParseMode(mode, flags, truncate)) {
        error = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (share & (kShareDenyWrite | kShareDenyReadWrite)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(fd);
            return nullptr;
        }
    }
    // A file already empty (one just made) is not cut: cut to nothing, a file is marked on
    // ext4 to have all it holds pushed to the disk when it is closed, and a log's roll or a
    // store's close would wait for that.
    struct stat status {};
    if (truncate && !(::fstat(fd, &status) == 0 && status.st_size == 0) && ::ftruncate(fd, 0) != 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    // glibc takes the size of a buffer only together with the buffer itself: given none,
    // it makes one of the file system's block size (4 KB), and slot writes without a flush
    // per record (the download's bulk writes) would cost one system call per 4 KB.
    if (buffer)
        std::setvbuf(file, buffer, _IOFBF, kWriteBufferSize);
    return file;
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string partial;
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        if (i < folder.size())
            partial += folder[i];
    }
    return true;
}

// Moves from to to unless to exists already; answers errno (0 on success).
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without no-replace renames: a hard link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Copies the whole of source (an open file) to a new file at to, made to the disk; a
// file already there is refused (EEXIST). Answers errno (0 on success).
int CopyToNewFile(int source, const std::string& to)
{
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (target < 0)
        return errno;
    std::unique_ptr<char[]> block(new (std::nothrow) char[kWriteBufferSize]);
    int error = block ? 0 : ENOMEM;
    for (off_t at = 0; error == 0;) {
        const ssize_t got = ::pread(source, block.get(), kWriteBufferSize, at);
        if (got < 0) {
            error = errno == EINTR ? 0 : errno;
            continue;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t put = ::write(target, block.get() + done, static_cast<std::size_t>(got - done));
            if (put < 0)
                error = errno == EINTR ? 0 : errno;
            else
                done += put;
        }
        at += got;
    }
    if (error == 0 && ::fsync(target) != 0)
        error = errno;
    if (::close(target) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(to.c_str());
    return error;
}

// A second name for the file open as source: a hard link, or a copy where the file system
// refuses links. Never replaces an existing name (EEXIST). Answers errno (0 on success).
int LinkOrCopy(int source, const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return 0;
    const int error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK && error != EXDEV &&
        error != ENOSYS)
        return error;
    return CopyToNewFile(source, to);
}


// A rename survives a power loss only once its folder is on the disk too.
int SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// A write-behind block's bytes are its own, or a share of the slot writers' region, which is
// never freed.
struct WriteBehindBytesFree {
    bool owned = true;
    void operator()(std::uint8_t* bytes) const
    {
        if (owned)
            delete[] bytes;
    }
};
using WriteBehindBytes = std::unique_ptr<std::uint8_t[], WriteBehindBytesFree>;

}  // namespace

// The writing thread of one file: positioned writes gathered in blocks, which the thread
// writes in the order they were handed over. A block is handed over when full or when the
// file waits for the writes; a few blocks circulate, so the memory is reused, and a writer
// that falls behind holds up the one who hands it writes.
struct CVRKFileImpl::WriteBehind {
    // Few blocks, each many times the stream buffer's size: every store's first blocks are
    // fresh memory, each page of which costs a fault, and every block handed over wakes the
    // writing thread, which then wakes the writer waiting for a block back (a download of
    // 100,000 slots hands over 140 MB: at a quarter of this size, some 540 blocks and two
    // thousand system calls and switches between the threads a log-in).
    static constexpr std::size_t kBlockBytes = 16 * kWriteBufferSize;
    static constexpr std::size_t kMaxBlocks = 4;
    static constexpr const char* kMethod = "VRK::Base::CVRKFileImpl::WriteRecordAt";
    // The offset of a piece that goes wherever the file ends when it is written.
    static constexpr std::int64_t kAtEnd = -1;
    static constexpr const char* kAppendMethod = "VRK::Base::CVRKFileImpl::AppendRecord";

    struct Piece {
        std::int64_t offset;
        std::size_t at;
        std::size_t size;
    };
    using Bytes = WriteBehindBytes;
    using BytesFree = WriteBehindBytesFree;
    // The bytes are not cleared when made: every byte handed to the writing thread was
    // written by the one who handed it over.
    struct Block {
        Bytes bytes;
        std::size_t capacity = 0;
        std::vector<Piece> pieces;
        std::size_t used = 0;
    };

    // A writer of appended records (a log, for the life of the program) has blocks of its own,
    // smaller, all made and touched by its writing thread as it starts: what it holds is the
    // same before and after any download, however far that thread fell behind in one, and
    // whoever appends first does not fault in their pages.
    static constexpr std::size_t kAppendBlockBytes = 4 * kWriteBufferSize;

    WriteBehind(CVRKFileImpl& owner, bool appending)
        : file(owner), appending(appending), blockBytes(appending ? kAppendBlockBytes : kBlockBytes),
          thread([this] { Run(); })
    {
        if (!appending) {
            FillKeptOnce();
            return;
        }
        // Counted as made already, so that an append before the first is ready waits for it.
        std::lock_guard guard(lock);
        blocks = kMaxBlocks;
    }

    ~WriteBehind()
    {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        changed.notify_all();
        thread.join();
        // A log-in's file goes with its log-out, and the next log-in's file would otherwise
        // fault in its blocks' pages anew: the blocks wait for it.
        if (filling)
            spare.push_back(std::move(filling));
        if (!appending)
            KeepForNext(spare);
    }

    void Put(const std::uint8_t* data, std::size_t size, std::int64_t offset)
    {
        const auto copy = [](void* context, std::uint8_t* bytes) {
            const auto* from = static_cast<const std::pair<const std::uint8_t*, std::size_t>*>(context);
            std::memcpy(bytes, from->first, from->second);
            return true;
        };
        std::pair<const std::uint8_t*, std::size_t> from{data, size};
        PutFilled(size, offset, &from, copy);
    }

    // Put of bytes that fill writes straight into the block; nothing when it answers false.
    // A slot that fits the block being filled goes in without the lock: the lock taken for
    // every slot was the one the writing thread waited on, and each such wait cost both
    // threads a system call. Whoever else changes the block (a new block, a hand-over, a
    // second writer) takes the lock and shuts this way first (ShutFastPath).
    bool PutFilled(std::size_t size, std::int64_t offset, void* context, FillBytes fill)
    {
        // The flag and the shut count form a two-sided handshake: with both in one total
        // order, either this side sees the way shut or the shutting side sees it busy.
        if (!fastBusy.exchange(true, std::memory_order_seq_cst)) {
            const struct Leave {
                std::atomic<bool>& busy;
                ~Leave() { busy.store(false, std::memory_order_release); }
            } leave{fastBusy};
            if (fastShut.load(std::memory_order_seq_cst) == 0 && filling &&
                filling->used + size <= filling->capacity) {
                const bool filled = fill(context, filling->bytes.get() + filling->used);
                if (filled) {
                    Commit(size, offset);
                    AskAhead(size);
                }
                return filled;
            }
        }
        bool wake = false;
        bool filled = false;
        {
            std::unique_lock guard(lock);
            ShutFastPath();
            const struct Reopen {
                WriteBehind& behind;
                ~Reopen() { behind.OpenFastPath(); }
            } reopen{*this};
            std::uint8_t* at = Place(guard, size, wake);
            filled = fill(context, at);
            if (filled)
                Commit(size, offset);
        }
        // Woken after the lock is let go, the writing thread does not wait on it at once.
        if (wake)
            changed.notify_all();
        return filled;
    }

    void Drain()
    {
        std::unique_lock guard(lock);
        HandOverLocked();
        changed.wait(guard, [&] { return ready.empty() && !writing; });
    }

    // The block being filled goes to the writing thread now, however full.
    void HandOver()
    {
        std::lock_guard guard(lock);
        HandOverLocked();
    }

private:
    // Blocks of files gone, for the next file's writing thread; no more than one file uses.
    // Never destroyed: a file that ends after the program's statics still gives its blocks.
    static std::mutex& KeptLock()
    {
        static auto* kept = new std::mutex;
        return *kept;
    }
    static std::vector<std::unique_ptr<Block>>& Kept()
    {
        static auto* kept = new std::vector<std::unique_ptr<Block>>;
        return *kept;
    }
    static void KeepForNext(std::vector<std::unique_ptr<Block>>& blocks)
    {
        std::lock_guard guard(KeptLock());
        for (std::unique_ptr<Block>& block : blocks) {
            if (Kept().size() >= kMaxBlocks)
                break;
            block->pieces.clear();
            block->used = 0;
            Kept().push_back(std::move(block));
        }
    }
    // A block of `capacity` bytes, zeroed so that its pages are the process's from now on.
    static std::unique_ptr<Block> TouchedBlock(std::size_t capacity)
    {
        auto block = std::make_unique<Block>();
        block->capacity = capacity;
        block->bytes = Bytes(new std::uint8_t[capacity](), BytesFree{true});
        return block;
    }
    // The slot writers' blocks, side by side in huge pages: in small pages their first touch
    // was a thousand faults on the thread that opens the first store's file, in a download.
    // Empty when the memory cannot be had.
    static std::vector<std::unique_ptr<Block>> HugePageBlocks()
    {
        constexpr std::size_t kRegionBytes =
            (kMaxBlocks * kBlockBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        auto* region = static_cast<std::uint8_t*>(AllocateHugePages(kRegionBytes));
        std::vector<std::unique_ptr<Block>> blocks;
        if (region == nullptr)
            return blocks;
        FaultIn(region, kRegionBytes);
        for (std::size_t index = 0; index < kMaxBlocks; ++index) {
            auto block = std::make_unique<Block>();
            block->capacity = kBlockBytes;
            block->bytes = Bytes(region + index * kBlockBytes, BytesFree{false});
            blocks.push_back(std::move(block));
        }
        return blocks;
    }
    // The blocks that files writing slots share are all made, and their pages touched, with
    // the first such file: a writer that falls behind further in a later download than in the
    // first takes no fresh memory then, and what the program holds after its first log-in is
    // what it holds after any.
    static void FillKeptOnce()
    {
        static std::once_flag filled;
        std::call_once(filled, [] {
            std::vector<std::unique_ptr<Block>> blocks = HugePageBlocks();
            std::lock_guard guard(KeptLock());
            for (std::unique_ptr<Block>& block : blocks)
                Kept().push_back(std::move(block));
            while (Kept().size() < kMaxBlocks)
                Kept().push_back(TouchedBlock(kBlockBytes));
        });
    }
    static std::unique_ptr<Block> TakeKept()
    {
        std::lock_guard guard(KeptLock());
        if (Kept().empty())
            return std::make_unique<Block>();
        std::unique_ptr<Block> block = std::move(Kept().back());
        Kept().pop_back();
        return block;
    }

    // Where the next `size` bytes go in the filling block, handing the block over first when
    // they do not fit (wake: the writing thread is to be woken), and waiting for a block when
    // every one is taken. The caller holds the lock and has shut the fast path.
    std::uint8_t* Place(std::unique_lock<std::mutex>& guard, std::size_t size, bool& wake)
    {
        // A second writer waiting beside this one may have taken a block meanwhile: after a
        // wait the block being filled is looked at again.
        while (!filling || filling->used + size > filling->capacity) {
            if (filling && !filling->pieces.empty()) {
                ready.push_back(std::move(filling));
                wake = true;
            }
            if (!filling && spare.empty() && blocks >= kMaxBlocks) {
                if (wake) {
                    changed.notify_all();
                    wake = false;
                }
                changed.wait(guard);
                continue;
            }
            if (!filling && !spare.empty()) {
                filling = std::move(spare.back());
                spare.pop_back();
            } else if (!filling) {
                filling = appending ? std::make_unique<Block>() : TakeKept();
                ++blocks;
            }
            if (filling->used + size > filling->capacity) {
                // An empty block too small for this write: made large enough.
                filling->capacity = std::max(blockBytes, size);
                filling->bytes = Bytes(new std::uint8_t[filling->capacity], BytesFree{true});
            }
        }
        return filling->bytes.get() + filling->used;
    }

    // Asks for the lines that the fourth write of the same size from here will fill, held
    // for writing. A block comes round cold (the writing thread read it last), and filling a
    // slot waited for each of its lines in turn: asked for a few slots ahead, they arrive
    // while the caller makes its next records.
    void AskAhead(std::size_t size)
    {
        constexpr std::size_t kLine = 64;
        constexpr std::size_t kWritesAhead = 4;
        const std::size_t from = filling->used + (kWritesAhead - 1) * size;
        const std::size_t end = std::min(from + size, filling->capacity);
        const std::uint8_t* bytes = filling->bytes.get();
        for (std::size_t at = from & ~(kLine - 1); at < end; at += kLine)
            Base::PrefetchForWrite(bytes + at);
    }

    void HandOverLocked()
    {
        ShutFastPath();
        if (filling && !filling->pieces.empty()) {
            ready.push_back(std::move(filling));
            changed.notify_all();
        }
        OpenFastPath();
    }

    void Commit(std::size_t size, std::int64_t offset)
    {
        filling->pieces.push_back({offset, filling->used, size});
        filling->used += size;
    }

    // Under the lock: no slot goes in without it until OpenFastPath, and one going in now
    // has finished (it takes about a microsecond; a writer descheduled in it is waited for).
    void ShutFastPath()
    {
        fastShut.store(++shutters, std::memory_order_seq_cst);
        while (fastBusy.load(std::memory_order_seq_cst))
            std::this_thread::yield();
    }
    void OpenFastPath() { fastShut.store(--shutters, std::memory_order_seq_cst); }

    void MakeAppendBlocks()
    {
        for (std::size_t made = 0; made < kMaxBlocks; ++made) {
            std::unique_ptr<Block> block = TouchedBlock(blockBytes);
            block->pieces.reserve(blockBytes / 256);
            {
                std::lock_guard guard(lock);
                spare.push_back(std::move(block));
            }
            changed.notify_all();
        }
    }

    void Run()
    {
        if (appending)
            MakeAppendBlocks();
        for (;;) {
            std::unique_ptr<Block> block;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return stop || !ready.empty(); });
                if (ready.empty())
                    return;
                block = std::move(ready.front());
                ready.pop_front();
                writing = true;
            }
            // Pieces that follow each other in the block and in the file (a download's slots in
            // order) go in one write.
            const std::vector<Piece>& pieces = block->pieces;
            for (std::size_t first = 0, next = 0; first < pieces.size(); first = next) {
                std::size_t size = pieces[first].size;
                for (next = first + 1; next < pieces.size(); ++next) {
                    const Piece& before = pieces[next - 1];
                    if (pieces[next].at != before.at + before.size)
                        break;
                    const bool atEnd = before.offset == kAtEnd;
                    if (atEnd != (pieces[next].offset == kAtEnd) ||
                        (!atEnd && pieces[next].offset != before.offset + static_cast<std::int64_t>(before.size)))
                        break;
                    size += pieces[next].size;
                }
                WriteThrough(block->bytes.get() + pieces[first].at, size, pieces[first].offset);
            }
            block->pieces.clear();
            block->used = 0;
            {
                std::lock_guard guard(lock);
                spare.push_back(std::move(block));
                writing = false;
            }
            changed.notify_all();
        }
    }

    // A run of slots from its block straight to the file at offset, or at its end for appended
    // records (the stream's buffer would only copy it once more), once the stream has written
    // what it holds, so the writes keep their order; the stream is left behind the run, where
    // writing it through the stream would have left it. Under the file's lock, as its
    // positioned writes.
    bool WriteThrough(const std::uint8_t* bytes, std::size_t length, std::int64_t offset)
    {
        std::lock_guard guard(file.m_lock);
        const char* method = offset == kAtEnd ? kAppendMethod : kMethod;
        if (std::fflush(file.m_file) != 0) {
            file.m_positionKnown = false;
            return file.WriteFailed(errno, method);
        }
        const int descriptor = ::fileno(file.m_file);
        if (offset == kAtEnd) {
            const off_t end = ::lseek(descriptor, 0, SEEK_END);
            if (end < 0) {
                file.m_positionKnown = false;
                return file.WriteFailed(errno, method);
            }
            offset = end;
        }
        while (length > 0) {
            const ssize_t put = ::pwrite(descriptor, bytes, length, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return file.WriteFailed(put < 0 ? errno : EIO, method);
            bytes += put;
            offset += put;
            length -= static_cast<std::size_t>(put);
        }
        file.m_positionKnown = false;
        if (::fseeko(file.m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
            return file.WriteFailed(errno, method);
        file.m_position = offset;
        file.m_positionKnown = true;
        file.NoteWholeEnd();
        return true;
    }

    CVRKFileImpl& file;
    const bool appending;
    const std::size_t blockBytes;
    std::mutex lock;  // guards everything below
    std::condition_variable changed;
    std::unique_ptr<Block> filling;
    std::deque<std::unique_ptr<Block>> ready;
    std::vector<std::unique_ptr<Block>> spare;
    std::size_t blocks = 0;
    bool writing = false;
    bool stop = false;
    int shutters = 0;  // holders of the lock that shut the fast path and have not opened it
    // The fast path's flags, on a line of their own: the writing thread never touches them.
    alignas(64) std::atomic<bool> fastBusy{false};
    std::atomic<int> fastShut{0};
    std::thread thread;  // last: it starts once the rest is made
};

std::int64_t SystemClockSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CVRKFileImpl::CVRKFileImpl() = default;

void CVRKFileImpl::WaitForWritesBehind()
{
    if (WriteBehind* behind = m_behind.load(std::memory_order_acquire))
        behind->Drain();
}

bool CVRKFileImpl::FlushBehind()
{
    WriteBehind* behind = m_behind.load(std::memory_order_acquire);
    // This file's own flush: a derived store may hand this call to a worker whose own
    // override of Flush would wait for that very worker.
    if (behind == nullptr)
        return CVRKFileImpl::Flush();
    behind->HandOver();
    return true;
}

CVRKFileImpl::WriteBehind* CVRKFileImpl::WritesBehind(std::int32_t index)
{
    if (!CheckWritable("VRK::Base::CVRKFileImpl::WriteRecordAt") ||
        !CheckIndex(index, "VRK::Base::CVRKFileImpl::WriteRecordAt"))
        return nullptr;
    return MakeWritesBehind(false);
}

bool CVRKFileImpl::AppendRecordBehind(CTagValueMessage& message)
{
    const std::uint8_t* data = message.GetData();
    const std::uint64_t size = message.GetSize();
    return AppendRecordBehindFilled(size, [&](std::uint8_t* bytes) {
        std::memcpy(bytes, data, static_cast<std::size_t>(size));
        return true;
    });
}

bool CVRKFileImpl::AppendRecordBehindWith(std::uint64_t size, void* context, FillBytes fill)
{
    // A file being read by ReadAll is written in place, as the read expects.
    if (m_readingAll) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        return fill(context, bytes.data()) && AppendBytes(bytes.data(), size, false);
    }
    if (!CheckWritable(WriteBehind::kAppendMethod))
        return false;
    return MakeWritesBehind(true)->PutFilled(static_cast<std::size_t>(size), WriteBehind::kAtEnd, context, fill);
}

void CVRKFileImpl::PrepareAppendsBehind() { MakeWritesBehind(true); }

CVRKFileImpl::WriteBehind* CVRKFileImpl::MakeWritesBehind(bool appending)
{
    WriteBehind* behind = m_behind.load(std::memory_order_acquire);
    if (!behind) {
        std::lock_guard guard(m_behindMade);
        if (!m_behindOwner)
            m_behindOwner = std::make_unique<WriteBehind>(*this, appending);
        behind = m_behindOwner.get();
        m_behind.store(behind, std::memory_order_release);
    }
    return behind;
}

std::int64_t CVRKFileImpl::SlotOffset(std::uint64_t size, std::int32_t index) const
{
    return static_cast<std::int64_t>(m_headerOffset) +
           static_cast<std::int64_t>(index) * static_cast<std::int64_t>(size);
}

bool CVRKFileImpl::WriteRecordBytesBehind(const std::uint8_t* data, std::uint64_t size, std::int32_t index)
{
    // A store that writes while ReadAll reads it writes in place, as the read expects.
    if (m_readingAll)
        return WriteRecordBytesAt(data, size, index, false);
    WriteBehind* behind = WritesBehind(index);
    if (!behind)
        return false;
    behind->Put(data, static_cast<std::size_t>(size), SlotOffset(size, index));
    return true;
}

bool CVRKFileImpl::WriteRecordBehindWith(std::uint64_t size, std::int32_t index, void* context, FillBytes fill)
{
    if (m_readingAll) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        return fill(context, bytes.data()) && WriteRecordBytesAt(bytes.data(), size, index, false);
    }
    WriteBehind* behind = WritesBehind(index);
    return behind && behind->PutFilled(static_cast<std::size_t>(size), SlotOffset(size, index), context, fill);
}

CVRKFileImpl::~CVRKFileImpl() { CVRKFileImpl::Close(); }

void CVRKFileImpl::SetClock(FileClock clock) { m_clock = std::move(clock); }

std::int64_t CVRKFileImpl::Now() const { return m_clock ? m_clock() : SystemClockSeconds(); }

std::string CVRKFileImpl::LocalStamp(const char* format)
{
    const std::time_t now = static_cast<std::time_t>(Now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string CVRKFileImpl::GetDateStamp(bool withTime) { return LocalStamp(withTime ? "%Y%m%d_%H%M" : "%Y%m%d"); }

void CVRKFileImpl::SetFileName(const std::string& folder, const std::string& name, bool dated,
                               const std::string& extension)
{
    m_folder = folder;
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    m_name = name;
    m_dated = dated;
    m_extension = extension;
    m_fullPath = m_folder + m_name;
    if (m_dated) {
        m_date = GetDateStamp(false);
        m_fullPath += "_" + m_date;
    } else {
        m_date.clear();
    }
    m_fullPath += m_extension;
}

bool CVRKFileImpl::Open(bool create, const char* existingMode, const char* createMode, int share)
{
    WaitForWritesBehind();
    if (m_fullPath.empty())
        return false;
    Close();
    int error = 0;
    if (::access(m_fullPath.c_str(), R_OK) == 0)
        m_file = OpenStream(m_fullPath, existingMode, share, error, m_streamBuffer);
    else if (create)
        m_file = OpenStream(m_fullPath, createMode, share, error, m_streamBuffer);
    else
        error = errno;
    if (!m_file) {
        // A store without its file would keep its records in memory only; say so.
        LogFailure("Open failed: " + m_fullPath + " ", error, "VRK::Base::CVRKFileImpl::Open", __LINE__);
        return false;
    }
    m_reportedClosed = false;
    std::fseek(m_file, 0, SEEK_SET);
    std::lock_guard guard(m_lock);
    NoteWholeEnd();
    return true;
}

std::FILE* CVRKFileImpl::OpenStream(const std::string& path, const char* mode, int share, int& error,
                                    std::unique_ptr<char[]>& buffer)
{
    if (!buffer)
        buffer.reset(new (std::nothrow) char[kWriteBufferSize]);
    return OpenShared(path, mode, share, error, buffer.get());
}

void CVRKFileImpl::Close()
{
    WaitForWritesBehind();
    if (m_original)
        EndRewrite(false);
    m_positionKnown = false;
    if (m_file) {
        // What the stream still holds reaches the file here: its failure is a write's.
        std::lock_guard guard(m_lock);
        if (std::fflush(m_file) != 0)
            WriteFailed(errno, "VRK::Base::CVRKFileImpl::Close");
        std::fclose(m_file);
        m_file = nullptr;
        m_wholeEnd = -1;
    }
}

int CVRKFileImpl::Seek(std::int64_t offset, int origin)
{
    WaitForWritesBehind();
    m_positionKnown = false;
    if (!m_file)
        return 0;
    return ::fseeko(m_file, static_cast<off_t>(offset), origin);
}

int CVRKFileImpl::SeekTo(std::int64_t offset) { return Seek(offset, SEEK_SET); }

int CVRKFileImpl::SeekStart() { return Seek(0, SEEK_SET); }

int CVRKFileImpl::SeekEnd() { return Seek(0, SEEK_END); }

std::int64_t CVRKFileImpl::Tell()
{
    WaitForWritesBehind();
    if (!m_file)
        return 0;
    return ::ftello(m_file);
}

std::int64_t CVRKFileImpl::GetSize()
{
    WaitForWritesBehind();
    m_positionKnown = false;
    if (!m_file)
        return 0;
    if (::fseeko(m_file, 0, SEEK_END) != 0)
        return 0;
    return ::ftello(m_file);
}

bool CVRKFileImpl::Flush()
{
    WaitForWritesBehind();
    if (!m_file)
        return false;
    std::lock_guard guard(m_lock);
    return FlushStream("VRK::Base::CVRKFileImpl::Flush", true);
}

bool CVRKFileImpl::FlushStream(const char* method, bool batch)
{
    if (std::fflush(m_file) != 0) {
        // The stream dropped what it held; where the file now ends is the system's word.
        m_positionKnown = false;
        return WriteFailed(errno, method);
    }
    NoteWholeEnd();
    // A write that reached the file ends a failure: the next failure of any cause is news
    // again. A batch reached it whole only when none of its writes failed.
    const bool whole = !batch || !m_failedSinceFlush;
    if (batch)
        m_failedSinceFlush = false;
    if (whole)
        m_reportedCauses.clear();
    return whole;
}

bool CVRKFileImpl::WriteFailed(int error, const char* method)
{
    if (error == 0)
        error = EIO;
    std::lock_guard guard(m_lock);
    m_failedWrites.fetch_add(1, std::memory_order_relaxed);
    m_lastWriteError.store(error, std::memory_order_relaxed);
    m_failedSinceFlush = true;
    m_positionKnown = false;
    const bool cut = CutBackToWholeEnd(method);
    if (std::find(m_reportedCauses.begin(), m_reportedCauses.end(), error) != m_reportedCauses.end())
        return false;
    // Once per cause: a full disk during a download would otherwise log every record.
    m_reportedCauses.push_back(error);
    // During a rewrite the file written is the new one beside the store's file.
    const std::string path = m_original ? GetRewritePath() : m_fullPath;
    LogFailure("Record not written: " + path + ": ", error, method, __LINE__);
    if (cut)
        LogFailure("What reached the file of the refused write was cut off again, the file back at " +
                       std::to_string(m_wholeEnd) + " bytes: " + path,
                   0, method, __LINE__);
    return false;
}

void CVRKFileImpl::NoteWholeEnd()
{
    struct stat status {};
    m_wholeEnd = m_file && ::fstat(::fileno(m_file), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

bool CVRKFileImpl::CutBackToWholeEnd(const char* method)
{
    if (!m_file)
        return false;
    // What the stream still holds would otherwise reach the file at the next flush, past
    // the cut, as a record without its beginning.
    ::__fpurge(m_file);
    std::clearerr(m_file);
    struct stat status {};
    const int descriptor = ::fileno(m_file);
    if (m_wholeEnd < 0 || ::fstat(descriptor, &status) != 0 || status.st_size <= m_wholeEnd)
        return false;
    if (::ftruncate(descriptor, static_cast<off_t>(m_wholeEnd)) != 0) {
        const std::string path = m_original ? GetRewritePath() : m_fullPath;
        LogFailure("A record cut short by a refused write stays in the file: " + path + " ", errno, method, __LINE__);
        return false;
    }
    // Appends go on at the end, not past it.
    ::fseeko(m_file, static_cast<off_t>(m_wholeEnd), SEEK_SET);
    return true;
}

std::uint64_t CVRKFileImpl::Read(void* buffer, std::uint64_t length)
{
    WaitForWritesBehind();
    m_positionKnown = false;
    if (!m_file || !buffer)
        return 0;
    return std::fread(buffer, 1, length, m_file);
}

std::uint64_t CVRKFileImpl::Write(const void* bytes, std::uint64_t length)
{
    WaitForWritesBehind();
    m_positionKnown = false;
    if (!CheckWritable("VRK::Base::CVRKFileImpl::Write") || !bytes)
        return 0;
    const std::uint64_t written = std::fwrite(bytes, 1, length, m_file);
    if (written != length)
        WriteFailed(errno, "VRK::Base::CVRKFileImpl::Write");
    return written;
}

bool CVRKFileImpl::CheckWritable(const char* method)
{
    if (m_file)
        return true;
    // Reported once per lost file, so a store working without its file is visible in the
    // log without flooding it.
    if (!m_reportedClosed) {
        m_reportedClosed = true;
        LogFailure("Record not written, file not open: " + m_fullPath, 0, method, __LINE__);
    }
    return false;
}

bool CVRKFileImpl::CheckIndex(std::int32_t index, const char* method)
{
    if (index >= 0 && index <= kMaxRecordIndex)
        return true;
    LogFailure("Record number out of range: " + std::to_string(index) + " in " + m_fullPath, 0, method, __LINE__);
    return false;
}

bool CVRKFileImpl::WritePositioned(const void* bytes, std::uint64_t length, std::int64_t offset, bool flush,
                                   const char* method)
{
    std::lock_guard guard(m_lock);
    // Records written in slot order continue where the last one ended: no seek, so the
    // stream's buffer gathers them instead of emptying itself at every record.
    if (!m_positionKnown || offset != m_position) {
        // A seek first writes out what the stream holds, so it fails as a write does.
        if (::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
            return WriteFailed(errno, method);
    }
    m_positionKnown = false;
    if (std::fwrite(bytes, 1, length, m_file) != length)
        return WriteFailed(errno, method);
    if (flush && !FlushStream(method, false))
        return false;
    m_position = offset + static_cast<std::int64_t>(length);
    m_positionKnown = true;
    return true;
}

bool CVRKFileImpl::WriteMessageAt(CTagValueMessage& message, std::int32_t index, bool flush)
{
    return WriteRecordBytesAt(message.GetData(), message.GetSize(), index, flush);
}

bool CVRKFileImpl::WriteRecordBytesAt(const std::uint8_t* data, std::uint64_t size, std::int32_t index, bool flush)
{
    WaitForWritesBehind();
    if (!CheckWritable("VRK::Base::CVRKFileImpl::WriteRecordAt") ||
        !CheckIndex(index, "VRK::Base::CVRKFileImpl::WriteRecordAt"))
        return false;
    const std::int64_t offset =
        static_cast<std::int64_t>(m_headerOffset) + static_cast<std::int64_t>(index) * static_cast<std::int64_t>(size);
    return WritePositioned(data, size, offset, flush, "VRK::Base::CVRKFileImpl::WriteRecordAt");
}

bool CVRKFileImpl::WriteRecordAt(CTagValueMessage& message, std::int32_t index)
{
    return WriteMessageAt(message, index, true);
}

bool CVRKFileImpl::WriteRecordAtNoFlush(CTagValueMessage& message, std::int32_t index)
{
    return WriteMessageAt(message, index, false);
}

bool CVRKFileImpl::AppendMessage(CTagValueMessage& message, bool flush)
{
    const auto* data = message.GetData();
    return AppendBytes(data, message.GetSize(), flush);
}

bool CVRKFileImpl::AppendBytes(const std::uint8_t* data, std::uint64_t size, bool flush)
{
    WaitForWritesBehind();
    m_positionKnown = false;
    if (!CheckWritable("VRK::Base::CVRKFileImpl::AppendRecord"))
        return false;
    if (std::fwrite(data, 1, size, m_file) != size)
        return WriteFailed(errno, "VRK::Base::CVRKFileImpl::AppendRecord");
    return !flush || FlushStream("VRK::Base::CVRKFileImpl::AppendRecord", false);
}

bool CVRKFileImpl::AppendRecord(CTagValueMessage& message) { return AppendMessage(message, true); }

bool CVRKFileImpl::AppendRecordNoFlush(CTagValueMessage& message) { return AppendMessage(message, false); }

bool CVRKFileImpl::WriteAt(const void* bytes, std::uint64_t length, std::int32_t index)
{
    WaitForWritesBehind();
    if (!CheckWritable("VRK::Base::CVRKFileImpl::WriteAt") || !bytes ||
        !CheckIndex(index, "VRK::Base::CVRKFileImpl::WriteAt"))
        return false;
    return WritePositioned(bytes, length, static_cast<std::int64_t>(index) * static_cast<std::int64_t>(length), true,
                           "VRK::Base::CVRKFileImpl::WriteAt");
}

bool CVRKFileImpl::WriteAtNoFlush(const void* bytes, std::uint64_t length, std::int32_t index)
{
    WaitForWritesBehind();
    if (!CheckWritable("VRK::Base::CVRKFileImpl::WriteAtNoFlush") || !bytes ||
        !CheckIndex(index, "VRK::Base::CVRKFileImpl::WriteAtNoFlush"))
        return false;
    return WritePositioned(bytes, length, static_cast<std::int64_t>(index) * static_cast<std::int64_t>(length), false,
                           "VRK::Base::CVRKFileImpl::WriteAtNoFlush");
}

bool CVRKFileImpl::WriteFlush(const void* bytes, std::uint64_t length)
{
    WaitForWritesBehind();
    m_positionKnown = false;
    if (!CheckWritable("VRK::Base::CVRKFileImpl::WriteFlush") || !bytes)
        return false;
    if (std::fwrite(bytes, 1, length, m_file) != length)
        return WriteFailed(errno, "VRK::Base::CVRKFileImpl::WriteFlush");
    return FlushStream("VRK::Base::CVRKFileImpl::WriteFlush", false);
}

void CVRKFileImpl::WriteBlock(QRFBlock*) {}

void CVRKFileImpl::FreeBlockData(QRFBlock*) {}

bool CVRKFileImpl::OnRecord(CTagValueReader&) { return true; }

std::uint64_t CVRKFileImpl::DispatchRecords(const std::uint8_t* block, std::uint64_t length)
{
    std::uint64_t position = 0;
    while (length - position > kMinRecordBytes && m_file) {
        const std::uint64_t window = std::min(length - position, kFrameWindow);
        CTagValueReader reader;
        reader.Init(block + position, static_cast<std::size_t>(window));
        std::uint16_t needed = 0;
        std::uint16_t consumed = 0;
        const bool framed = reader.Frame(needed, consumed);
        // Passed-over bytes, and a whole packet that did not decode, are counted as damage.
        m_passedOver += DamagedBytes(block + position, framed ? reader.GetSkipped() : consumed);
        if (!framed) {
            position += consumed;
            // Garbage (unwritten slots) or a refused record was passed over: go on. Nothing
            // consumed means a record cut by the block end, carried to the next round.
            if (consumed == 0)
                break;
            continue;
        }
        m_bytesRead += reader.GetEnd();
        m_recordOffset = m_blockOffset + static_cast<std::int64_t>(position + reader.GetSkipped());
        try {
            OnRecord(reader);
        } catch (...) {
            // A store's faulty record must not end the load of the rest.
        }
        position += consumed;
    }
    return position;
}

void CVRKFileImpl::ReadAll()
{
    if (!m_file || GetSize() == 0)
        return;
    m_readingAll = true;
    struct EndOfReading {
        bool& reading;
        ~EndOfReading() { reading = false; }
    } endOfReading{m_readingAll};
    SeekStart();
    m_bytesRead = 0;
    m_passedOver = 0;
    m_blockOffset = 0;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kReadBlockSize]);
    if (!block)
        return;
    std::uint64_t carried = 0;
    std::uint64_t carriedAtLastEmptyRead = UINT64_MAX;
    while (m_file) {
        m_positionKnown = false;
        const std::uint64_t n = std::fread(block.get() + carried, 1, kReadBlockSize - carried, m_file);
        if (n == 0) {
            if (carried == 0 || carried == carriedAtLastEmptyRead)
                break;
            carriedAtLastEmptyRead = carried;
        }
        const std::uint64_t total = carried + n;
        const std::uint64_t consumed = DispatchRecords(block.get(), total);
        m_blockOffset += static_cast<std::int64_t>(consumed);
        carried = total - consumed;
        if (carried > 0 && consumed > 0)
            std::memmove(block.get(), block.get() + consumed, carried);
        if (n == 0 && consumed == 0)
            break;
    }
    // What no round could frame is a record cut by the file's end.
    m_passedOver += DamagedBytes(block.get(), carried);
    if (m_passedOver > 0)
        LogFailure("Record file damaged: " + std::to_string(m_passedOver) +
                       " bytes that are no record passed over in " + m_fullPath,
                   0, "VRK::Base::CVRKFileImpl::ReadAll", __LINE__);
}

std::string CVRKFileImpl::GetBackupPath() { return m_folder + m_name + "_" + GetDateStamp(true) + m_extension; }

int CVRKFileImpl::PlaceBackup(const std::function<int(const std::string&)>& place, std::string& placed)
{
    // Minutes name the backup; an earlier backup of the same minute gets seconds, then a
    // counter, so no backup ever replaces another.
    const std::string base = m_folder + m_name + "_";
    const std::string minute = GetDateStamp(true);
    const std::string second = LocalStamp("%Y%m%d_%H%M%S");
    auto candidate = [&](unsigned attempt) {
        if (attempt == 0)
            return base + minute + m_extension;
        if (attempt == 1)
            return base + second + m_extension;
        return base + second + "_" + std::to_string(attempt - 1) + m_extension;
    };
    int error = 0;
    for (unsigned attempt = 0; attempt < kBackupCounterLimit; ++attempt) {
        placed = candidate(attempt);
        error = place(placed);
        if (error != EEXIST)
            break;
    }
    return error;
}

bool CVRKFileImpl::Backup()
{
    Close();
    bool madeFolder = false;
    std::string target;
    const int error = PlaceBackup(
        [&](const std::string& candidate) {
            int result = RenameNoReplace(m_fullPath, candidate);
            if (result == ENOENT && !madeFolder) {
                madeFolder = true;
                MakeFolders(m_folder);
                result = RenameNoReplace(m_fullPath, candidate);
            }
            return result;
        },
        target);
    if (error != 0) {
        LogFailure("Rename failed: ", error, "VRK::Base::CVRKFileImpl::Backup",
                   madeFolder ? kLineRenameAfterMkdir : kLineRenameFailed);
        return false;
    }
    return Open(true, "r+b", "w+b", kShareDenyWrite);
}

bool CVRKFileImpl::BeginRewrite()
{
    static constexpr const char* kMethod = "VRK::Base::CVRKFileImpl::BeginRewrite";
    WaitForWritesBehind();
    if (!CheckWritable(kMethod) || m_original)
        return false;
    std::lock_guard guard(m_lock);
    const std::string path = GetRewritePath();
    int error = 0;
    // Locked as the file it replaces, so that after the rename no second writer gets in.
    // A new file left by a rewrite that was cut short is emptied.
    std::FILE* file = OpenStream(path, "w+b", kShareDenyWrite, error, m_rewriteBuffer);
    if (!file) {
        LogFailure("Rewrite not started, the file stays as it is: " + path + " ", error, kMethod, __LINE__);
        return false;
    }
    m_original = m_file;
    m_file = file;
    m_positionKnown = false;
    m_failedSinceFlush = false;
    NoteWholeEnd();
    return true;
}

std::string CVRKFileImpl::GetRewritePath() const { return m_fullPath + kRewriteSuffix; }

bool CVRKFileImpl::KeepRewriteBackup(int originalDescriptor)
{
    std::string backup;
    const int error = PlaceBackup(
        [&](const std::string& candidate) { return LinkOrCopy(originalDescriptor, m_fullPath, candidate); }, backup);
    if (error != 0)
        LogFailure("Backup failed: " + backup + " ", error, "VRK::Base::CVRKFileImpl::CommitRewrite", __LINE__);
    return error == 0;
}

bool CVRKFileImpl::CommitRewrite()
{
    static constexpr const char* kMethod = "VRK::Base::CVRKFileImpl::CommitRewrite";
    WaitForWritesBehind();
    if (!m_original)
        return false;
    std::lock_guard guard(m_lock);
    const std::string path = GetRewritePath();
    // The new file whole on the disk before it may take the name.
    bool ok = FlushStream(kMethod, true);
    if (ok && ::fsync(::fileno(m_file)) != 0)
        ok = WriteFailed(errno, kMethod);
    int error = 0;
    if (ok)
        ok = KeepRewriteBackup(::fileno(m_original));
    if (ok && ::rename(path.c_str(), m_fullPath.c_str()) != 0) {
        error = errno;
        LogFailure("Rename failed: " + path + " ", error, kMethod, __LINE__);
        // The backup is a second name of the untouched old file: harmless, and kept.
        ok = false;
    }
    if (!ok) {
        LogFailure("Rewrite abandoned, the file stays as it was: " + m_fullPath, 0, kMethod, __LINE__);
        EndRewrite(false);
        return false;
    }
    if ((error = SyncFolder(m_folder)) != 0)
        LogFailure("Folder not synchronised after the rewrite: " + m_folder + " ", error, kMethod, __LINE__);
    EndRewrite(true);
    return true;
}

void CVRKFileImpl::AbortRewrite()
{
    WaitForWritesBehind();
    if (m_original)
        EndRewrite(false);
}

void CVRKFileImpl::EndRewrite(bool keepNew)
{
    std::lock_guard guard(m_lock);
    std::FILE* done = keepNew ? m_original : m_file;
    std::FILE* next = keepNew ? m_file : m_original;
    // Nothing was written to the old stream; the new one's unwritten rest is thrown away
    // with its file.
    std::fclose(done);
    if (!keepNew)
        ::unlink(GetRewritePath().c_str());
    else
        std::swap(m_streamBuffer, m_rewriteBuffer);
    m_file = next;
    m_original = nullptr;
    m_positionKnown = false;
    m_failedSinceFlush = false;
    NoteWholeEnd();
}

bool CVRKFileImpl::Recreate()
{
    // An open file is emptied in place, once its lock is taken again, rather than deleted
    // and made anew: a deletion waits for the file system's journal, which a download's
    // writes keep busy for milliseconds.
    return Open(true, m_file ? "w+b" : "r+b", "w+b", kShareDenyWrite);
}

bool CVRKFileImpl::TruncateTo(std::int64_t size)
{
    static constexpr const char* kMethod = "VRK::Base::CVRKFileImpl::TruncateTo";
    WaitForWritesBehind();
    if (!m_file || size < 0)
        return false;
    std::lock_guard guard(m_lock);
    m_positionKnown = false;
    if (std::fflush(m_file) != 0 || ::ftruncate(::fileno(m_file), static_cast<off_t>(size)) != 0) {
        LogFailure("File not cut back to " + std::to_string(size) + " bytes: " + m_fullPath + " ", errno, kMethod,
                   __LINE__);
        return false;
    }
    NoteWholeEnd();
    return true;
}

bool IsWholeRecord(const CTagValueReader& reader)
{
    const std::uint8_t* data = reader.GetData();
    const std::uint32_t end = reader.GetEnd();
    // An inflated record holds its fields alone; any other keeps its header before them.
    std::uint32_t at = reader.GetMode() == kTagValueModeCompressed ? 0 : kTagValueHeaderLength;
    if (!data || at >= end)
        return false;
    while (at < end) {
        if (end - at < 3 || data[at] != kTagMark)
            return false;
        std::uint16_t tag = 0;
        std::memcpy(&tag, data + at + 1, sizeof tag);
        at += 3;
        std::int64_t width = TagValueWidth(tag);
        if (width == kTagValueLengthPrefixed) {
            if (end - at < 2)
                return false;
            std::uint16_t length = 0;
            std::memcpy(&length, data + at, sizeof length);
            at += 2;
            width = length;
        }
        if (static_cast<std::int64_t>(end - at) < width)
            return false;
        at += static_cast<std::uint32_t>(width);
    }
    return true;
}

// ---- deferred writing (switched off) ----

CVRKQRFStore::~CVRKQRFStore() { CVRKQRFStore::Flush(); }

void CVRKQRFStore::Flush()
{
    std::lock_guard guard(m_lock);
    for (QRFBlock* chain : {m_blocks, m_released}) {
        while (chain) {
            QRFBlock* next = chain->next;
            if (m_owner) {
                if (chain->dirty)
                    m_owner->WriteBlock(chain);
                m_owner->FreeBlockData(chain);
            }
            delete chain;
            chain = next;
        }
    }
    m_blocks = nullptr;
    m_released = nullptr;
}

QRFBlock* CVRKQRFStore::GetBlock()
{
    std::lock_guard guard(m_lock);
    if (m_released) {
        QRFBlock* block = m_released;
        m_released = block->next;
        block->next = m_blocks;
        m_blocks = block;
        block->pooled = 0;
        return block;
    }
    auto* block = new (std::nothrow) QRFBlock;
    if (!block)
        return nullptr;
    block->pooled = 1;
    block->next = m_blocks;
    m_blocks = block;
    return block;
}

void CVRKQRFStore::ReleaseBlock(QRFBlock* block)
{
    if (!block)
        return;
    std::lock_guard guard(m_lock);
    for (QRFBlock** link = &m_blocks; *link; link = &(*link)->next) {
        if (*link == block) {
            *link = block->next;
            block->next = m_released;
            m_released = block;
            return;
        }
    }
}

void CVRKQRFStore::SetOwner(CVRKFileImpl* owner)
{
    std::lock_guard guard(m_lock);
    m_owner = owner;
}

CVRKQRFWriteAsync* CVRKQRFWriteAsync::GetInstance() { return nullptr; }

void CVRKQRFWriteAsync::Signal() {}

}  // namespace VRK::Base
