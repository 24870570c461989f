/*
 * Keeps one malloc'd byte array with a read and a write position, where read <= write <= capacity
 * holds. Appends put bytes at the write position once MakeRoom has checked or grown the space;
 * Consume and WriteToFile move the read position after them. Growing copies all written bytes, the
 * read ones too, so both positions keep their meaning in the new array. A refused append or resize
 * returns false and leaves the contents as they were.
 */
#include "base/containers/locked_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace VRK::Base {

using VRK::Thread::CScopedLock;

namespace {

// Takes the lock only when asked.
class COptionalLock {
public:
    COptionalLock(VRK::Thread::CVRKLock& lock, bool take) : m_lock(take ? &lock : nullptr) {}

private:
    CScopedLock m_lock;
};

}  // namespace

CLockedBuffer::CLockedBuffer(bool growable) : m_growable(growable) {}

CLockedBuffer::~CLockedBuffer() { std::free(m_data); }

bool CLockedBuffer::Allocate(std::uint32_t n)
{
    CScopedLock hold(m_lock);
    if (m_data != nullptr || n == 0)
        return false;
    m_data = static_cast<std::uint8_t*>(std::malloc(n));
    if (m_data == nullptr)
        return false;
    m_capacity = n;
    m_readPos = m_writePos = 0;
    return true;
}

bool CLockedBuffer::Resize(std::uint32_t n)
{
    CScopedLock hold(m_lock);
    if (n == 0 || n < m_writePos)
        return false;
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(n));
    if (fresh == nullptr)
        return false;
    // Without an array yet, m_writePos is 0 and the copy from a null m_data is skipped.
    if (m_writePos > 0)
        std::memcpy(fresh, m_data, m_writePos);
    std::free(m_data);
    m_data = fresh;
    m_capacity = n;
    return true;
}

// The caller holds m_lock or is the buffer's sole user. Read bytes are not reclaimed: with
// capacity 100 and both positions at 80, 30 more bytes need end = 110, so a fixed buffer refuses
// and a growable one becomes 110 bytes long. Resize enters m_lock again, so the lock must admit
// its own holder a second time.
bool CLockedBuffer::MakeRoom(std::uint64_t needed)
{
    // Summed in 64 bits: a 32-bit sum could wrap past 4 GiB and pass the capacity check.
    const std::uint64_t end = std::uint64_t{m_writePos} + needed;
    if (end <= m_capacity)
        return true;
    if (!m_growable || end > std::numeric_limits<std::uint32_t>::max())
        return false;
    return Resize(static_cast<std::uint32_t>(end));
}

bool CLockedBuffer::Append(const void* bytes, std::int64_t n, bool lock)
{
    if (n <= 0 || bytes == nullptr)
        return false;
    COptionalLock hold(m_lock, lock);
    if (!MakeRoom(static_cast<std::uint64_t>(n)))
        return false;
    std::memcpy(m_data + m_writePos, bytes, static_cast<std::size_t>(n));
    m_writePos += static_cast<std::uint32_t>(n);
    return true;
}

bool CLockedBuffer::AppendEntry(const char* prefix, const char* text, std::int64_t textLength, const char* tail,
                                std::int64_t tailLength, bool lock)
{
    if (prefix == nullptr || text == nullptr || tail == nullptr || textLength <= 0 || tailLength <= 0)
        return false;
    COptionalLock hold(m_lock, lock);
    const std::uint64_t needed =
        kEntryPrefixSize + static_cast<std::uint64_t>(textLength) + static_cast<std::uint64_t>(tailLength);
    if (!MakeRoom(needed))
        return false;
    std::uint8_t* out = m_data + m_writePos;
    std::memcpy(out, prefix, kEntryPrefixSize);
    std::memcpy(out + kEntryPrefixSize, text, static_cast<std::size_t>(textLength));
    std::memcpy(out + kEntryPrefixSize + textLength, tail, static_cast<std::size_t>(tailLength));
    m_writePos += static_cast<std::uint32_t>(needed);
    return true;
}

bool CLockedBuffer::Consume(std::uint32_t n)
{
    CScopedLock hold(m_lock);
    // Compared by difference, as m_readPos + n could wrap for a large n.
    if (m_writePos - m_readPos < n)
        return false;
    m_readPos += n;
    return true;
}

std::uint32_t CLockedBuffer::GetAvailable()
{
    CScopedLock hold(m_lock);
    return m_writePos - m_readPos;
}

void CLockedBuffer::Peek(std::uint32_t& count, const std::uint8_t*& data)
{
    CScopedLock hold(m_lock);
    count = m_writePos - m_readPos;
    data = m_data != nullptr ? m_data + m_readPos : nullptr;
}

const std::uint8_t* CLockedBuffer::GetReadPointer()
{
    CScopedLock hold(m_lock);
    return m_data != nullptr ? m_data + m_readPos : nullptr;
}

void CLockedBuffer::Rewind()
{
    CScopedLock hold(m_lock);
    m_readPos = m_writePos = 0;
}

bool CLockedBuffer::RewindIfRead()
{
    CScopedLock hold(m_lock);
    // Equal positions also cover a buffer nothing was written to, which gives true.
    if (m_readPos != m_writePos)
        return false;
    m_readPos = m_writePos = 0;
    return true;
}

std::uint32_t CLockedBuffer::WriteToFile(std::FILE* stream)
{
    CScopedLock hold(m_lock);
    const std::uint32_t unread = m_writePos - m_readPos;
    if (unread == 0 || stream == nullptr)
        return 0;
    // Only what reached the stream counts as read, so a failed write loses nothing.
    const auto written = static_cast<std::uint32_t>(std::fwrite(m_data + m_readPos, 1, unread, stream));
    m_readPos += written;
    return written;
}

std::uint32_t CLockedBuffer::GetCapacity()
{
    CScopedLock hold(m_lock);
    return m_capacity;
}

}  // namespace VRK::Base
