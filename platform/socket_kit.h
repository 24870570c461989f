#pragma once
// A TCP pull client with optional TLS, over standalone Asio and OpenSSL 3.
//
// The client connects, buffers what it receives and tells its listener how many bytes
// wait; the listener takes whole packets out with Peek and Fetch, or a run of them at once
// with Consume. TLS is never started behind the caller's back unless auto hand-shake is
// on: the caller decides, after looking at the plain line, whether to call
// StartSSLHandShake. Until that decision the client reads nothing that a TLS server could
// have sent: a hand-shake is only begun while nothing has been received, and the first
// incoming byte of a hand-shake must look like a TLS record, else the server is refused
// as a plain-TCP speaker.
//
// TLS always verifies the server: its chain against the system trust store (or a CA file)
// and its name (or IP address) against the host given to Start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct x509_st X509;

namespace VRK::Platform {

class CTcpPullClient;

// What a listener event returns. Ignore counts as success.
enum class HandleResult { Ok, Ignore, Error };

// The operation during which a connection closed.
enum class SocketOperation { Unknown, Connect, Send, Receive, Close, HandShake };

// The client's own error codes (GetLastError).
enum KitError : int {
    KIT_OK = 0,
    KIT_ILLEGAL_STATE = 1,
    KIT_INVALID_PARAM = 2,
    KIT_SOCKET_CREATE = 3,
    KIT_SOCKET_BIND = 4,     // the local address or port could not be bound
    KIT_SOCKET_PREPARE = 5,  // the listener refused the socket
    KIT_CONNECT_SERVER = 11,
    KIT_NETWORK = 12,
    KIT_TLS_NOT_READY = 101,  // no TLS context set up
    KIT_TLS_HANDSHAKE = 102,
    KIT_TLS_VERIFY = 103,      // the server's certificate or name did not verify
    KIT_TLS_PLAIN_PEER = 104,  // the server answered a hand-shake in plain TCP
};

enum class FetchResult { Ok, LengthTooLong };

// One read of the socket takes at most kReceiveChunk bytes. A long burst (a download step)
// reaches the listener in pieces: once kReceiveNotifyBytes are buffered it hears of them
// before the socket is read further, so its first packets go on at once and the buffer
// never grows to the burst's size.
inline constexpr std::size_t kReceiveChunk = 256 * 1024;
inline constexpr std::size_t kReceiveNotifyBytes = kReceiveChunk;

struct TlsClientConfig {
    std::string caFile;  // PEM file of trusted authorities; empty: the system trust store
};

struct X509Deleter {
    void operator()(X509* certificate) const;
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Events of one client. Thread: the client's I/O thread for all of them, except
// OnPrepareConnect, which runs during Start.
class ITcpPullClientListener {
public:
    virtual ~ITcpPullClientListener() = default;
    virtual HandleResult OnHandShake(CTcpPullClient& client) = 0;
    virtual HandleResult OnSend(CTcpPullClient& client, const std::uint8_t* data, int length) = 0;
    // length: the number of bytes now buffered, waiting for Fetch.
    virtual HandleResult OnReceive(CTcpPullClient& client, int length) = 0;
    virtual HandleResult OnClose(CTcpPullClient& client, SocketOperation operation, int errorCode) = 0;
    virtual HandleResult OnPrepareConnect(CTcpPullClient& client, int socket) = 0;
    virtual HandleResult OnConnect(CTcpPullClient& client) = 0;
};

// Thread: owns one I/O thread that runs every socket operation and listener event; the
// public operations may be called from any thread. The receive and send buffers have
// locks of their own.
class CTcpPullClient {
public:
    explicit CTcpPullClient(ITcpPullClientListener& listener);
    ~CTcpPullClient();
    CTcpPullClient(const CTcpPullClient&) = delete;
    CTcpPullClient& operator=(const CTcpPullClient&) = delete;

    // Begins a connection. The local address and port are bound before the connect, so a
    // busy local port fails here with KIT_SOCKET_BIND. Synchronous: returns once the
    // connection is up or has failed (no OnClose for a failed connect). Asynchronous:
    // returns true once connecting; a failed connect comes as OnClose.
    bool Start(const std::string& host, std::uint16_t port, bool async = true, const std::string& bindAddress = {},
               std::uint16_t localPort = 0);
    // Closes the connection; a connection that had been started ends with OnClose (error 0).
    bool Stop();
    // Queues bytes for sending; true when accepted. Held back while a hand-shake runs.
    bool Send(const std::uint8_t* data, int length, int offset = 0);
    // Copy the first length buffered bytes (Fetch also removes them); nothing is copied
    // when fewer are buffered.
    FetchResult Fetch(std::uint8_t* buffer, int length);
    FetchResult Peek(std::uint8_t* buffer, int length);
    std::size_t BufferedLength() const;
    // Hands every buffered byte, in one piece, to take, which returns how many from the
    // front it has used; those are removed (at most all). A listener framing many packets
    // so turns the buffer's lock once, not for each packet. take runs under that lock: it
    // must not call the client.
    using BufferedTake = std::function<std::size_t(const std::uint8_t* data, std::size_t length)>;
    void Consume(const BufferedTake& take);
    // The bytes accepted by Send that the socket has not yet taken; false without a
    // connection (what was queued then is gone).
    bool GetPendingDataLength(std::int64_t& length) const;

    bool HasStarted() const;
    bool IsConnected() const;
    int GetLastError() const;
    std::string GetLastErrorText() const;
    // The local end of the current connection ("a.b.c.d", port); false when none.
    bool GetLocalAddress(std::string& address, std::uint16_t& port) const;

    bool SetupSSLContext(const TlsClientConfig& config);
    // As SetupSSLContext, with the trusted certificates loaded on a thread of their own:
    // the system's trust store takes tens of milliseconds to load, which a line that stays
    // plain never needs. A hand-shake waits for the load; one begun after a failed load is
    // refused with the load's reason. loaded (when set) hears the result on the loading
    // thread, with the reason of a failure.
    using ContextLoaded = std::function<void(bool ok, const std::string& error)>;
    void PrepareSSLContext(const TlsClientConfig& config, ContextLoaded loaded = {});
    void CleanupSSLContext();
    void SetSSLAutoHandShake(bool on);
    bool IsSSLAutoHandShake() const;
    // Begins the TLS client hand-shake on the current connection. Refused (false) when
    // there is no context, no connection, TLS already runs, or the server has already
    // sent plain bytes.
    bool StartSSLHandShake();
    bool IsSecure() const;
    // The server's certificate of the current TLS connection (a new reference), or null.
    X509Ptr GetPeerCertificate() const;

    void SetKeepAliveTime(std::uint32_t milliseconds);
    void SetKeepAliveInterval(std::uint32_t milliseconds);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace VRK::Platform
