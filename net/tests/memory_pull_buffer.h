#pragma once
// Pull buffers in memory for the access framer's tests and fuzz target: bytes received and
// not yet taken. MemoryPullBuffer hands them to the framer through the copy any pull buffer
// makes; InPlacePullBuffer shows them where they lie, as the socket kit does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/transport/high_p_socket.h"

namespace VRK::Net::Testing {

class MemoryPullBuffer : public IPullBuffer {
public:
    void Receive(const std::uint8_t* bytes, std::size_t length) { m_bytes.insert(m_bytes.end(), bytes, bytes + length); }
    VRK::Platform::FetchResult Fetch(std::uint8_t* buffer, int length) override { return Take(buffer, length, true); }
    VRK::Platform::FetchResult Peek(std::uint8_t* buffer, int length) override { return Take(buffer, length, false); }
    std::size_t BufferedLength() const override { return m_bytes.size() - m_head; }

protected:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;

private:
    VRK::Platform::FetchResult Take(std::uint8_t* buffer, int length, bool remove)
    {
        if (length < 0 || BufferedLength() < static_cast<std::size_t>(length))
            return VRK::Platform::FetchResult::LengthTooLong;
        std::memcpy(buffer, m_bytes.data() + m_head, static_cast<std::size_t>(length));
        if (remove)
            m_head += static_cast<std::size_t>(length);
        return VRK::Platform::FetchResult::Ok;
    }
};

class InPlacePullBuffer final : public MemoryPullBuffer {
public:
    void Consume(const VRK::Platform::CTcpPullClient::BufferedTake& take) override
    {
        const std::size_t length = BufferedLength();
        m_head += std::min(take(m_bytes.data() + m_head, length), length);
    }
};

}  // namespace VRK::Net::Testing
