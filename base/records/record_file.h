#pragma once
// Record files (".qrf"): tag-value messages appended back to back or kept in numbered
// fixed-size slots. CVRKFileImpl is the base of every record store: it names, opens,
// writes, reads back in 1 MB blocks and backs up the file; the stores give the records
// their meaning through OnRecord.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/vrk_lock.h"

namespace VRK::Base {

class CTagValueMessage;
class CTagValueReader;

// Share flag of the C library's shared open: others may read but not write. Every store
// passes it, so a second process cannot write to the same store.
inline constexpr int kShareDenyWrite = 0x20;
inline constexpr int kShareDenyReadWrite = 0x10;
inline constexpr int kShareDenyNone = 0x40;

inline constexpr const char* kRecordFileExtension = ".qrf";
inline constexpr std::size_t kReadBlockSize = 1'048'576;
// Each open record file writes through a buffer of its own of this size, so slot writes
// without a flush per record reach the file in large blocks.
inline constexpr std::size_t kWriteBufferSize = 64 * 1024;
// The new file of a rewrite lies beside the old one under the old name plus this.
inline constexpr const char* kRewriteSuffix = ".tmp";

// A slot index above this is refused: a bad server number must not grow a sparse file of
// many gigabytes. Stores refuse server record numbers below 1 with the same log line.
inline constexpr std::int64_t kMaxRecordIndex = 10'000'000;

// Seconds since 1970 (UTC); injected by tests so dated names and backups are fixed.
using FileClock = std::function<std::int64_t()>;
std::int64_t SystemClockSeconds();

class CVRKQRFStore;
struct QRFBlock;

// Thread: the owning store's; the store's own lock guards everything but the positioned writes,
// which take this object's lock so a seek and its write stay one step. The same lock
// guards the write-failure bookkeeping (failed causes, counters).
//
// Every write reports failure: a write, seek or flush the system refused answers false,
// counts, and logs "Record not written: <path>: <reason>" once per cause until a write
// reaches the file again. A NoFlush write is confirmed only by the Flush after it: Flush
// answers false when any write since the previous Flush failed.
//
// A refused write leaves the file no longer than it was when every write before had reached
// it (at the open, or at the last flush that succeeded): what the stream still held is
// dropped, and the part of a record the system took before it refused (a full disk, a file
// size limit) is cut off again. A record cut short would otherwise read back, once a later
// write filled the rest of its slot with zeros, as a record of empty fields.
class CVRKFileImpl {
public:
    CVRKFileImpl();
    virtual ~CVRKFileImpl();
    CVRKFileImpl(const CVRKFileImpl&) = delete;
    CVRKFileImpl& operator=(const CVRKFileImpl&) = delete;

    // Stores the parts and builds the full path (and the date, when dated); opens nothing.
    // The folder may end with its separator or not.
    virtual void SetFileName(const std::string& folder, const std::string& name, bool dated,
                             const std::string& extension = kRecordFileExtension);
    // Opens the full path: an existing file with existingMode ("r+b"), else, when create is
    // set, a new one with createMode ("w+b"). A failure is written to the text log.
    virtual bool Open(bool create, const char* existingMode = "r+b", const char* createMode = "w+b",
                      int share = kShareDenyWrite);
    virtual int Seek(std::int64_t offset, int origin);
    // Positions at header offset + index x message size (64-bit), writes the message and
    // flushes, under the lock. An index below 0 or above kMaxRecordIndex is refused.
    // False, logged, when the system refused the write or its flush.
    virtual bool WriteRecordAt(CTagValueMessage& message, std::int32_t index);
    virtual bool AppendRecord(CTagValueMessage& message);
    // Positions at index x length (no header offset), writes and flushes, under the lock.
    virtual bool WriteAt(const void* bytes, std::uint64_t length, std::int32_t index);
    virtual bool WriteFlush(const void* bytes, std::uint64_t length);
    // Deferred-writing hooks; deferred writing is switched off in this system.
    virtual void WriteBlock(QRFBlock* block);
    virtual void FreeBlockData(QRFBlock* block);
    virtual int SeekTo(std::int64_t offset);
    virtual std::int64_t Tell();
    // Seeks to the end and returns that position (0 without a file).
    virtual std::int64_t GetSize();
    // Hands what the stream buffers to the system; false when that failed or when a write
    // since the previous flush failed (the batch did not reach the file whole).
    virtual bool Flush();
    // Reads every record and hands each to OnRecord.
    virtual void ReadAll();
    // Flushes (a failure is logged like any write's) and closes; an unfinished rewrite is
    // abandoned.
    virtual void Close();
    virtual std::uint64_t Read(void* buffer, std::uint64_t length);
    virtual bool WriteRecordAtNoFlush(CTagValueMessage& message, std::int32_t index);
    // WriteRecordAt (flush) or WriteRecordAtNoFlush of a record's finished bytes.
    bool WriteRecordBytesAt(const std::uint8_t* data, std::uint64_t size, std::int32_t index, bool flush);
    // WriteRecordAtNoFlush of a record's finished bytes, made by a thread of this object's
    // own (started at the first such write), so that the caller does not wait for the
    // system's writes: a download's records. The writes reach the stream in the order given
    // and before anything else this object does with its file, which waits for them first;
    // a failure is counted and logged as the write's own when it happens, and the next
    // Flush answers for it as for any NoFlush write. False, logged, when the file is not
    // open or the index is refused, as WriteRecordAtNoFlush.
    bool WriteRecordBytesBehind(const std::uint8_t* data, std::uint64_t size, std::int32_t index);
    // WriteRecordBytesBehind of `size` bytes that fill(std::uint8_t* bytes) writes straight
    // into the writing thread's block, saving a copy of each record. fill writes every one of
    // the bytes and answers true to have them written, or false to write nothing (the place
    // is taken back). fill runs while this object's writes wait for it. False when fill
    // answered false, or as WriteRecordBytesBehind.
    template <typename Fill>
    bool WriteRecordBehind(std::uint64_t size, std::int32_t index, Fill&& fill)
    {
        return WriteRecordBehindWith(size, index, FillContext(fill), &CallFill<std::remove_reference_t<Fill>>);
    }
    // Waits until every write handed to the writing thread is in the stream.
    void WaitForWritesBehind();
    // A file whose writes go behind hands them all to its writing thread and returns: they
    // reach the file in their order, a failure logged as it happens and answered for by the
    // next Flush. Any other file: Flush.
    virtual bool FlushBehind();
    // AppendRecordNoFlush of a finished record made by the writing thread of
    // WriteRecordBytesBehind: the record goes at the file's end as that thread finds it, in
    // the order given, and the caller waits only for the copy into its block (a log taking
    // every message of a download). A failed write leaves no gap for the next.
    bool AppendRecordBehind(CTagValueMessage& message);
    // AppendRecordBehind of a finished record of `size` bytes that fill(std::uint8_t* bytes)
    // writes straight into the writing thread's block, saving the copy of a record made
    // elsewhere first (a log entry per message of a download). fill writes every one of the
    // bytes and answers true to have them appended, or false to append nothing; it runs while
    // this object's writes wait for it. False when fill answered false, or as
    // AppendRecordBehind.
    template <typename Fill>
    bool AppendRecordBehindFilled(std::uint64_t size, Fill&& fill)
    {
        return AppendRecordBehindWith(size, FillContext(fill), &CallFill<std::remove_reference_t<Fill>>);
    }
    // Starts the writing thread of AppendRecordBehind now, so that the first append (a log's
    // first entry, in a log-in) finds its blocks made.
    void PrepareAppendsBehind();
    virtual bool AppendRecordNoFlush(CTagValueMessage& message);
    virtual bool WriteAtNoFlush(const void* bytes, std::uint64_t length, std::int32_t index);
    virtual std::uint64_t Write(const void* bytes, std::uint64_t length);
    // Local "YYYYMMDD", or "YYYYMMDD_HHMM" with time, by this file's clock.
    virtual std::string GetDateStamp(bool withTime);
    // Moves the file to a time-stamped backup beside it and opens a fresh empty file under
    // the old name. A backup never replaces an earlier one.
    virtual bool Backup();
    // Called for each record ReadAll finds, with the message code already read. The base
    // answers true.
    virtual bool OnRecord(CTagValueReader& reader);

    // Closes the file and continues on it emptied (on a new one where it was not open).
    bool Recreate();
    // Cuts the file back to its first `size` bytes (a record cut off by a crash); false,
    // logged, when the system refuses.
    bool TruncateTo(std::int64_t size);

    // A rewrite of the whole file that never leaves its records only in a backup.
    // BeginRewrite sends every write to a new file beside this one (name + kRewriteSuffix);
    // CommitRewrite flushes it and makes it reach the disk, keeps the old file as the dated
    // backup (a hard link, or a copy where the file system has none), renames the new file
    // over the old name and continues on it. AbortRewrite, and any failing step of the
    // commit, deletes the new file and continues on the old one as it was; the failure is
    // logged. A crash at any moment leaves the old file or the whole new one in place.
    bool BeginRewrite();
    bool CommitRewrite();
    void AbortRewrite();
    bool IsRewriting() const { return m_original != nullptr; }
    // The new file of a rewrite: the file's path plus kRewriteSuffix, unless a store names
    // another (in the same folder, so the rename stays on one file system).
    virtual std::string GetRewritePath() const;
    // Keeps the old file when a rewrite commits, before the new one takes its name; the
    // old file is still open as originalDescriptor. The base makes the dated backup beside
    // it; false abandons the commit. Runs under this object's lock.
    virtual bool KeepRewriteBackup(int originalDescriptor);

    // Writes (and flushes) the system refused in this object's life.
    std::uint64_t GetFailedWrites() const { return m_failedWrites.load(std::memory_order_relaxed); }
    // The errno of the latest failed write (0 before any), for a caller that shows the cause.
    int GetLastWriteError() const { return m_lastWriteError.load(std::memory_order_relaxed); }
    int SeekStart();
    int SeekEnd();
    // Frames and dispatches the records of one block; returns the bytes consumed.
    std::uint64_t DispatchRecords(const std::uint8_t* block, std::uint64_t length);
    // While OnRecord runs under ReadAll: where the record handed to it starts in the file,
    // so a slotted store can tell whether the record lies in the slot its number names.
    std::int64_t GetRecordOffset() const { return m_recordOffset; }

    bool IsOpen() const { return m_file != nullptr; }
    const std::string& GetFullPath() const { return m_fullPath; }
    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetDate() const { return m_date; }
    std::uint64_t GetBytesRead() const { return m_bytesRead; }
    // Bytes the last ReadAll passed over that were neither records nor unwritten (zero)
    // slots: garbage, records that did not decode, or a record cut by the file's end.
    std::uint64_t GetBytesPassedOver() const { return m_passedOver; }
    std::int32_t GetHeaderOffset() const { return m_headerOffset; }
    void SetHeaderOffset(std::int32_t offset) { m_headerOffset = offset; }
    // The path a backup made now would take when no earlier backup holds it.
    std::string GetBackupPath();

    void SetClock(FileClock clock);
    std::int64_t Now() const;

protected:
    bool m_dated = false;
    std::string m_folder;
    std::string m_name;
    std::string m_extension = kRecordFileExtension;
    std::string m_fullPath;
    std::string m_date;
    std::uint64_t m_bytesRead = 0;
    std::uint64_t m_passedOver = 0;
    std::FILE* m_file = nullptr;
    std::int32_t m_headerOffset = 0;
    VRK::Thread::CVRKLock m_lock;

private:
    struct WriteBehind;
    using FillBytes = bool (*)(void* context, std::uint8_t* bytes);
    bool WriteRecordBehindWith(std::uint64_t size, std::int32_t index, void* context, FillBytes fill);
    bool AppendRecordBehindWith(std::uint64_t size, void* context, FillBytes fill);
    template <typename Fill>
    static void* FillContext(Fill& fill)
    {
        return const_cast<void*>(static_cast<const void*>(std::addressof(fill)));
    }
    template <typename Fill>
    static bool CallFill(void* context, std::uint8_t* bytes)
    {
        return (*static_cast<Fill*>(context))(bytes);
    }
    // The writing thread, made at the first write behind; null, logged, when the file is not
    // open or the index is refused.
    WriteBehind* WritesBehind(std::int32_t index);
    // The file's writing thread, made at its first use, for slots or for appended records.
    WriteBehind* MakeWritesBehind(bool appending);
    std::int64_t SlotOffset(std::uint64_t size, std::int32_t index) const;
    bool WritePositioned(const void* bytes, std::uint64_t length, std::int64_t offset, bool flush, const char* method);
    // Counts a refused write, logs its cause when new, cuts the file back to m_wholeEnd,
    // and answers false.
    bool WriteFailed(int error, const char* method);
    // Under m_lock: the file's length now, once every write has reached it.
    void NoteWholeEnd();
    // Drops what the stream holds and cuts the file back to m_wholeEnd; true when it cut.
    bool CutBackToWholeEnd(const char* method);
    // fflush, reported. A batch (Flush, a rewrite's commit) is false also when a write
    // since the previous batch flush failed.
    bool FlushStream(const char* method, bool batch);
    std::FILE* OpenStream(const std::string& path, const char* mode, int share, int& error,
                          std::unique_ptr<char[]>& buffer);
    // Tries the backup names in turn until place (answering an errno) does not find the
    // name taken; answers place's last result and the name it was given.
    int PlaceBackup(const std::function<int(const std::string&)>& place, std::string& placed);
    void EndRewrite(bool keepNew);
    bool WriteMessageAt(CTagValueMessage& message, std::int32_t index, bool flush);
    bool AppendMessage(CTagValueMessage& message, bool flush);
    bool AppendBytes(const std::uint8_t* data, std::uint64_t size, bool flush);
    bool CheckWritable(const char* method);
    bool CheckIndex(std::int32_t index, const char* method);
    std::string LocalStamp(const char* format);

    FileClock m_clock;
    bool m_reportedClosed = false;
    // The stream's buffer lives as long as the stream; a rewrite's new stream has its own.
    std::unique_ptr<char[]> m_streamBuffer;
    std::unique_ptr<char[]> m_rewriteBuffer;
    // The old file while a rewrite writes the new one.
    std::FILE* m_original = nullptr;
    std::vector<int> m_reportedCauses;
    bool m_failedSinceFlush = false;
    std::atomic<std::uint64_t> m_failedWrites{0};
    std::atomic<int> m_lastWriteError{0};
    // Where the last positioned write left the stream, while nothing else moved it.
    std::int64_t m_position = 0;
    // The file's length when every write before had reached it (-1: not known); a refused
    // write cuts the file back to it. Guarded by m_lock.
    std::int64_t m_wholeEnd = -1;
    // ReadAll: where in the file the block being dispatched starts, and the record at hand.
    std::int64_t m_blockOffset = 0;
    std::int64_t m_recordOffset = 0;
    bool m_positionKnown = false;
    bool m_readingAll = false;  // ReadAll runs on this object's reading thread
    // The writing thread of WriteRecordBytesBehind, once there was such a write: made by
    // the first under m_behindMade, read by any thread.
    std::mutex m_behindMade;
    std::unique_ptr<WriteBehind> m_behindOwner;
    std::atomic<WriteBehind*> m_behind{nullptr};
};

// True when the framed record's fields fill it exactly, each starting where the one before
// ends. A slot whose write was cut short before its last field does not: the unwritten rest
// reads back as zeros where its later fields should be, and it would otherwise decode as a
// record whose later fields are all empty. (Cut inside the last field's value, it reads
// whole, that value zero at its end.)
bool IsWholeRecord(const CTagValueReader& reader);

// One pool block of the deferred writer: dirty flag, pool-owned flag, record data, chain.
struct QRFBlock {
    std::uint8_t dirty = 0;
    std::uint8_t pooled = 0;
    void* data = nullptr;
    QRFBlock* next = nullptr;
};

// A pool of blocks flushed through its owner store. Thread: any; its lock guards both chains.
class CVRKQRFStore {
public:
    CVRKQRFStore() = default;
    virtual ~CVRKQRFStore();
    CVRKQRFStore(const CVRKQRFStore&) = delete;
    CVRKQRFStore& operator=(const CVRKQRFStore&) = delete;

    virtual void Flush();
    virtual QRFBlock* GetBlock();
    virtual void ReleaseBlock(QRFBlock* block);
    virtual void SetOwner(CVRKFileImpl* owner);

private:
    QRFBlock* m_blocks = nullptr;
    QRFBlock* m_released = nullptr;
    CVRKFileImpl* m_owner = nullptr;
    VRK::Thread::CVRKLock m_lock;
};

// The deferred writer thread. Asynchronous writing is switched off in this system, so
// GetInstance answers null and no writer thread ever runs.
// Thread: none; no writer thread is ever made.
class CVRKQRFWriteAsync {
public:
    static CVRKQRFWriteAsync* GetInstance();
    void Signal();

private:
    CVRKQRFWriteAsync() = default;
};

}  // namespace VRK::Base
