#pragma once
// One socket and the address it talks to (VRK::Net::CVRKSocket), and the address look-up
// it uses. The reconnecting client (net/transport/client_impl.h) is built on it.

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

namespace VRK::Net {

inline constexpr int kErrorAddressNotAvailable = 10049;  // no resolved address
inline constexpr int kErrorAlreadyConnected = 10056;
inline constexpr std::size_t kHostTextMax = 1025;
inline constexpr std::size_t kPortTextMax = 32;
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10000};

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Thread: any; it keeps no state.
class CVRKNetCommon {
public:
    // getaddrinfo with these hints, passive exactly when no host is given; null (logged)
    // when nothing was found.
    static AddressList ResolveAddress(const char* host, const char* service, int family, int type, int protocol);
};

// One socket and its address. Thread: the owner thread sets the address; the socket handle is read
// under m_socketLock (shared for blocking calls, exclusive to replace or close it), so no
// thread ever works on a closed or reused descriptor.
class CVRKSocket {
public:
    CVRKSocket();
    virtual ~CVRKSocket();
    CVRKSocket(const CVRKSocket&) = delete;
    CVRKSocket& operator=(const CVRKSocket&) = delete;

    virtual bool SetAddress(const char* host, std::uint16_t port);
    // "host:port" split at the first ':'; without ':' the previous port text stays.
    virtual bool SetAddressText(const char* text);
    virtual bool ResolveAddress();
    void SetOwnerValue(std::int32_t value) { m_ownerValue = value; }
    std::int32_t GetOwnerValue() const { return m_ownerValue; }

    virtual bool CreateSocket();
    bool CreateTcpSocket();
    bool CreateUdpSocket();
    // Binds to the given address, else to the resolved one; sets the last error.
    virtual bool Bind(const sockaddr* address = nullptr, socklen_t length = 0);
    virtual int Listen(int backlog);
    // Connects to the resolved address (10049 when there is none); gives up after the
    // connect time-out or when the client is being stopped.
    virtual bool Connect();
    virtual int SendTo(const void* bytes, std::size_t length, int flags);
    // Shuts the socket down (waking every thread blocked on it), then closes it.
    virtual void Close();

    bool IsSocketValid() const;
    int GetLastError() const { return m_lastError.load(); }
    const std::string& GetHostText() const { return m_host; }
    const std::string& GetPortText() const { return m_port; }
    int GetSocketHandleForTest() const;

protected:
    // Puts a new socket in place of the current one (the old one is closed first).
    bool ReplaceSocket(int fd);
    void ShutdownSocket();
    void CloseSocketHandle();
    // Whether a blocking call should give up (a stop is in progress).
    virtual bool IsStopping() const { return false; }

    AddressList m_resolved;
    int m_socket = -1;  // m_socketLock
    mutable std::shared_mutex m_socketLock;
    std::atomic<int> m_lastReceiveError{0};
    std::atomic<int> m_lastSendError{0};
    std::atomic<int> m_lastError{0};
    std::string m_host;  // at most 1025 characters
    std::string m_port;  // at most 32 characters
    int m_family;
    int m_type;
    int m_protocol;
    std::int32_t m_ownerValue = 0;
    std::chrono::milliseconds m_connectTimeout{kDefaultConnectTimeout};
};

}  // namespace VRK::Net
