#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/vrk_lock.h"

namespace VRK::Base {

// A byte buffer with its own lock: entry buffers of the text log, send and receive
// queues of the socket client. Thread: any; every reading operation and WriteToFile take
// m_lock, Append and AppendEntry only when asked (an owner already holding the lock, or
// the only thread touching the buffer, skips it). Positions only move forward; the space
// before the read position is reused only after Rewind. A pointer from Peek or
// GetReadPointer stays valid until the next append, Resize or destruction.
class CLockedBuffer {
public:
    // The text log's entry prefix: level digit, tab, time of day with milliseconds, tab.
    static constexpr std::size_t kEntryPrefixSize = 15;

    explicit CLockedBuffer(bool growable);
    ~CLockedBuffer();
    CLockedBuffer(const CLockedBuffer&) = delete;
    CLockedBuffer& operator=(const CLockedBuffer&) = delete;

    // First n bytes of an empty buffer; false when it already has data or memory ran out.
    bool Allocate(std::uint32_t n);
    // A new array of exactly n bytes holding the written bytes; false for 0, for less
    // than the written bytes, or no memory.
    bool Resize(std::uint32_t n);

    // False for n <= 0, or when the bytes do not fit a fixed buffer or it cannot grow
    // (nothing is written then). A growable buffer grows to exactly what is needed.
    bool Append(const void* bytes, std::int64_t n, bool lock);
    // One log entry in one step: the 15-byte prefix, the text and the tail.
    bool AppendEntry(const char* prefix, const char* text, std::int64_t textLength, const char* tail,
                     std::int64_t tailLength, bool lock);

    bool Consume(std::uint32_t n);
    std::uint32_t GetAvailable();
    // Unread bytes in one piece: their number (0 when none) and the first of them.
    void Peek(std::uint32_t& count, const std::uint8_t*& data);
    const std::uint8_t* GetReadPointer();
    void Rewind();
    // Rewind when every written byte has been read (checked and done under one hold of the
    // lock, so no append in between is lost); false, and nothing changes, otherwise.
    bool RewindIfRead();
    // Writes the unread bytes, marks what was written as read, returns its number.
    std::uint32_t WriteToFile(std::FILE* stream);

    // The lock, for owners that append several pieces under one hold.
    VRK::Thread::CVRKLock& GetLock() { return m_lock; }
    std::uint32_t GetCapacity();
    bool IsGrowable() const { return m_growable; }

private:
    bool MakeRoom(std::uint64_t needed);

    std::uint8_t* m_data = nullptr;
    std::uint32_t m_readPos = 0;
    std::uint32_t m_writePos = 0;
    std::uint32_t m_capacity = 0;
    const bool m_growable;
    VRK::Thread::CVRKLock m_lock;
};

}  // namespace VRK::Base
