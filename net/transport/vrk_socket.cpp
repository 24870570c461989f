/*
 * Resolves host and port text and runs one socket on the result: create, bind, listen, connect,
 * send and close. Connect and SendTo need a resolved address, and Bind falls back on it, so the
 * address is set before them. Calls that use the descriptor share a lock, while replacing or
 * closing it takes that lock alone. Close therefore shuts the socket down first, so that calls
 * blocked on it return and release the lock.
 */
#include "net/transport/vrk_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/log/vrk_log.h"

namespace VRK::Net {

using VRK::Util::CVRKLog;

namespace {

// Uses the steady clock, so a change of the system time cannot stretch or cut a connect deadline.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::chrono::milliseconds kConnectPollSlice{50};

}  // namespace

// ---- CVRKNetCommon -----------------------------------------------------------------

AddressList CVRKNetCommon::ResolveAddress(const char* host, const char* service, int family, int type, int protocol)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = type;
    hints.ai_protocol = protocol;
    // Without a host the lookup is passive and gives the wildcard address, which suits binding.
    if (host == nullptr || *host == '\0') {
        hints.ai_flags = AI_PASSIVE;
        host = nullptr;
    }
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host, service, &hints, &list);
    if (rc != 0 || list == nullptr) {
        std::string text = "Invalid address: ";
        text += host ? host : "";
        text += ", ";
        text += ::gai_strerror(rc);
        // errno means something only for EAI_SYSTEM; other failures are told by rc alone, so 0 is
        // logged for them.
        CVRKLog::Log(text.c_str(), rc == EAI_SYSTEM ? errno : 0, "VRK::Net::CVRKNetCommon::ResolveAddress", __LINE__);
        return nullptr;
    }
    return AddressList(list);
}

// ---- CVRKSocket --------------------------------------------------------------------

CVRKSocket::CVRKSocket() : m_family(AF_INET), m_type(SOCK_STREAM), m_protocol(IPPROTO_TCP) {}

CVRKSocket::~CVRKSocket() { CloseSocketHandle(); }

bool CVRKSocket::SetAddress(const char* host, std::uint16_t port)
{
    // A null host keeps the one set before; only the port changes.
    if (host != nullptr) {
        m_host.assign(host, ::strnlen(host, kHostTextMax));
    }
    m_port = std::to_string(port);
    return ResolveAddress();
}

bool CVRKSocket::SetAddressText(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    const std::string_view all(text);
    // Splits at the first colon: "example:80" gives host "example" and port "80". Without a colon
    // the earlier port stays.
    const std::size_t colon = all.find(':');
    if (colon == std::string_view::npos) {
        m_host.assign(all.substr(0, kHostTextMax));
    } else {
        m_host.assign(all.substr(0, std::min(colon, kHostTextMax)));
        m_port.assign(all.substr(colon + 1, kPortTextMax));
    }
    return ResolveAddress();
}

bool CVRKSocket::ResolveAddress()
{
    const std::string text = "Local address: " + m_host + "; Port: " + m_port + "; Family: " + std::to_string(m_family);
    CVRKLog::Log(text.c_str(), 0, "VRK::Net::CVRKSocket::ResolveAddress", __LINE__);
    // A failed lookup also drops the earlier result, so Connect and SendTo then fail with
    // kErrorAddressNotAvailable.
    m_resolved = CVRKNetCommon::ResolveAddress(m_host.c_str(), m_port.c_str(), m_family, m_type, m_protocol);
    return m_resolved != nullptr;
}

bool CVRKSocket::CreateSocket()
{
    // The new socket is made before the old one is touched, so on failure the old one stays in
    // place.
    const int fd = ::socket(m_family, m_type | SOCK_CLOEXEC, m_protocol);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    return ReplaceSocket(fd);
}

bool CVRKSocket::CreateTcpSocket()
{
    m_family = AF_INET;
    m_type = SOCK_STREAM;
    m_protocol = IPPROTO_TCP;
    return CreateSocket();
}

bool CVRKSocket::CreateUdpSocket()
{
    m_family = AF_INET;
    m_type = SOCK_DGRAM;
    m_protocol = IPPROTO_UDP;
    return CreateSocket();
}

bool CVRKSocket::ReplaceSocket(int fd)
{
    std::unique_lock lock(m_socketLock);
    if (m_socket >= 0) {
        ::close(m_socket);
    }
    m_socket = fd;
    m_lastError = 0;
    return true;
}

void CVRKSocket::ShutdownSocket()
{
    // Shared, not exclusive: it must get in while another call holds the lock, or it could not
    // wake that call.
    std::shared_lock lock(m_socketLock);
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

void CVRKSocket::CloseSocketHandle()
{
    // Waits until no call is using the descriptor, so its number cannot be reused under one of
    // them.
    std::unique_lock lock(m_socketLock);
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

void CVRKSocket::Close()
{
    ShutdownSocket();
    CloseSocketHandle();
}

bool CVRKSocket::IsSocketValid() const
{
    std::shared_lock lock(m_socketLock);
    return m_socket >= 0;
}

int CVRKSocket::GetSocketHandleForTest() const
{
    std::shared_lock lock(m_socketLock);
    return m_socket;
}

bool CVRKSocket::Bind(const sockaddr* address, socklen_t length)
{
    std::shared_lock lock(m_socketLock);
    if (address == nullptr) {
        if (!m_resolved) {
            m_lastError = kErrorAddressNotAvailable;
            return false;
        }
        address = m_resolved->ai_addr;
        length = m_resolved->ai_addrlen;
    }
    if (::bind(m_socket, address, length) != 0) {
        m_lastError = errno;
        return false;
    }
    m_lastError = 0;
    return true;
}

int CVRKSocket::Listen(int backlog)
{
    std::shared_lock lock(m_socketLock);
    // Hands the error back directly and leaves m_lastError alone.
    return ::listen(m_socket, backlog) == 0 ? 0 : errno;
}

int CVRKSocket::SendTo(const void* bytes, std::size_t length, int flags)
{
    std::shared_lock lock(m_socketLock);
    if (!m_resolved) {
        m_lastError = kErrorAddressNotAvailable;
        return -1;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
    const ssize_t n =
        ::sendto(m_socket, bytes, length, flags | MSG_NOSIGNAL, m_resolved->ai_addr, m_resolved->ai_addrlen);
    m_lastError = n < 0 ? errno : 0;
    return static_cast<int>(n);
}

bool CVRKSocket::Connect()
{
    if (!m_resolved) {
        m_lastError = kErrorAddressNotAvailable;
        return false;
    }
    std::shared_lock lock(m_socketLock);
    const int fd = m_socket;
    if (fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    // Non-blocking connect polled in slices, so a stop never waits for a slow peer.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, m_resolved->ai_addr, m_resolved->ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // The result if the loop runs out without an answer; an answer overwrites it.
            error = ETIMEDOUT;
            const std::int64_t deadline = NowMs() + m_connectTimeout.count();
            // Checked before each slice, so the wait can overrun by up to one: with a 120 ms
            // timeout the third poll starts near 100 ms and may end near 150.
            while (!IsStopping() && NowMs() < deadline) {
                pollfd p{fd, POLLOUT, 0};
                const int rc = ::poll(&p, 1, static_cast<int>(kConnectPollSlice.count()));
                if (rc > 0) {
                    // A writable socket may also have failed to connect; SO_ERROR gives the
                    // outcome, 0 for success.
                    socklen_t len = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                    break;
                }
                if (rc < 0 && errno != EINTR) {
                    error = errno;
                    break;
                }
            }
            // Only a connect still without an answer counts as cancelled; one that ended just
            // before the stop keeps its own result.
            if (IsStopping() && error == ETIMEDOUT) {
                error = ECANCELED;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (error == EISCONN) {
        error = kErrorAlreadyConnected;
    }
    m_lastError = error;
    return error == 0;
}

}  // namespace VRK::Net
