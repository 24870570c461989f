#define ASIO_STANDALONE
#include "platform/socket_kit.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace VRK::Platform {

void X509Deleter::operator()(X509* certificate) const { X509_free(certificate); }

namespace {

// A plain line is read straight into the pull buffer, a whole chunk at a time: a download
// step comes in a few large reads rather than many small ones, each a system call and an
// acknowledgement. TLS reads go through a chunk on the stack and are smaller.
constexpr std::size_t kPlainReadChunk = kReceiveChunk;
constexpr std::size_t kReadChunk = 64 * 1024;

// Leaves the values a vector grows by as they are: the pull buffer grows by a read's room,
// which the socket writes before anyone reads it.
template <class T, class Base = std::allocator<T>>
class UninitializedAllocator : public Base {
    using Traits = std::allocator_traits<Base>;

public:
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U, typename Traits::template rebind_alloc<U>>;
    };
    using Base::Base;

    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args)
    {
        Traits::construct(static_cast<Base&>(*this), at, std::forward<Args>(args)...);
    }
};

// Bytes at the front of the pull buffer that have been fetched are dropped in one go
// before a read, once they pass this size or the bytes still buffered behind them, so
// fetching a packet never moves the rest of the stream, a move never copies more than was
// fetched, and the reads of a long download land on the same few pages.
constexpr std::size_t kCompactThreshold = 256 * 1024;
// The most the pull buffer holds: fetched bytes up to the compaction threshold, less than the
// listener's share not yet heard of, and one read. Reserved at the first read, so a long
// download grows the buffer by no copies into fresh memory.
constexpr std::size_t kPullBufferReserve = kCompactThreshold + kReceiveNotifyBytes + kPlainReadChunk;
constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr unsigned char kTlsAlertRecord = 0x15;

enum class State { Stopped, Starting, Connected };
enum class Tls { Off, HandShaking, Established };

std::string OpenSslErrors()
{
    std::string text;
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

// A client context with the trusted certificates loaded, or null and the reason.
struct ContextLoad {
    SSL_CTX* context = nullptr;
    std::string error;
};

// The file the trusted certificates are read from, as it was when they were read: the
// configured file, or the system's default file (the default folder is read only at a
// verification, certificate by certificate).
struct TrustSource {
    std::string caFile;  // as configured
    std::string file;
    std::string folder;
    bool found = false;  // the file could be looked at
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const TrustSource&) const = default;
};

TrustSource SourceOf(const TlsClientConfig& config)
{
    TrustSource source;
    source.caFile = config.caFile;
    source.file = config.caFile;
    if (config.caFile.empty()) {
        const char* file = std::getenv(X509_get_default_cert_file_env());
        source.file = file != nullptr ? file : X509_get_default_cert_file();
        const char* folder = std::getenv(X509_get_default_cert_dir_env());
        source.folder = folder != nullptr ? folder : X509_get_default_cert_dir();
    }
    struct stat status {};
    if (::stat(source.file.c_str(), &status) == 0) {
        source.found = true;
        source.device = status.st_dev;
        source.inode = status.st_ino;
        source.size = status.st_size;
        source.modifiedNs = std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
    }
    return source;
}

// The trusted certificates of the process's last load, shared by the contexts of later
// loads of the same unchanged file: a log-in after the first does not read and parse the
// whole trust store again. Never destroyed: a load may still run as the process ends.
struct TrustCache {
    std::mutex lock;
    TrustSource source;
    X509_STORE* store = nullptr;
};

TrustCache& Trust()
{
    static TrustCache* cache = new TrustCache;
    return *cache;
}

ContextLoad LoadClientContext(const TlsClientConfig& config)
{
    ContextLoad load;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        load.error = "SSL_CTX_new failed: " + OpenSslErrors();
        return load;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const TrustSource source = SourceOf(config);
    TrustCache& trust = Trust();
    {
        std::lock_guard guard(trust.lock);
        if (source.found && trust.store != nullptr && trust.source == source) {
            SSL_CTX_set1_cert_store(context, trust.store);
            load.context = context;
            return load;
        }
    }
    const int loaded = config.caFile.empty() ? SSL_CTX_set_default_verify_paths(context)
                                             : SSL_CTX_load_verify_locations(context, config.caFile.c_str(), nullptr);
    if (loaded != 1) {
        load.error = "cannot load trusted certificates " + config.caFile + ": " + OpenSslErrors();
        SSL_CTX_free(context);
        return load;
    }
    // Kept only when the file did not change while it was read.
    if (source.found && SourceOf(config) == source) {
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        if (X509_STORE_up_ref(store) == 1) {
            std::lock_guard guard(trust.lock);
            std::swap(trust.store, store);
            trust.source = source;
        } else {
            store = nullptr;
        }
        X509_STORE_free(store);
    }
    load.context = context;
    return load;
}

}  // namespace

struct CTcpPullClient::Impl {
    explicit Impl(CTcpPullClient& owner, ITcpPullClientListener& listener)
        : owner(owner), listener(listener), work(asio::make_work_guard(io)), socket(io)
    {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "tcp-pull-io");
            // OpenSSL writes to the socket with plain writes: a server gone away must end the
            // line with EPIPE, not end the whole program with SIGPIPE. Only this thread writes.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            io.run();
        });
    }

    ~Impl()
    {
        work.reset();
        io.stop();
        if (thread.joinable())
            thread.join();
        FreeTls();
        std::lock_guard guard(contextLock);
        DropContextLocked();
    }

    CTcpPullClient& owner;
    ITcpPullClientListener& listener;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ip::tcp::socket socket;
    std::thread thread;

    // Written on the I/O thread (and by Start before anything is posted), read anywhere.
    std::atomic<State> state{State::Stopped};
    std::atomic<Tls> tls{Tls::Off};
    std::atomic<bool> autoHandShake{false};
    std::atomic<std::uint32_t> keepAliveTime{0};
    std::atomic<std::uint32_t> keepAliveInterval{0};
    std::uint64_t generation = 0;  // I/O thread: tells handlers of an older connection apart

    // I/O thread only.
    SSL* ssl = nullptr;
    BIO* tlsInput = nullptr;  // owned by ssl
    bool peerEnded = false;   // the server closed its side while TLS ran
    int peerError = 0;
    std::string host;
    bool readArmed = false;
    bool writeArmed = false;
    bool tlsBytesSeen = false;
    bool plainBytesSeen = false;  // the server has spoken in plain TCP on this connection
    std::vector<std::uint8_t> writing;
    std::size_t writingOffset = 0;

    mutable std::mutex contextLock;  // guards the context, its load and peerCertificate
    SSL_CTX* context = nullptr;
    // A context whose trusted certificates still load on a thread of their own; the first
    // use of the context waits for it.
    std::future<ContextLoad> pendingContext;
    std::string contextError;  // why the last load left no context
    X509* peerCertificate = nullptr;

    // The context, once a load still running has ended.
    SSL_CTX* ContextLocked()
    {
        if (pendingContext.valid()) {
            ContextLoad load = pendingContext.get();
            if (context)
                SSL_CTX_free(context);
            context = load.context;
            contextError = std::move(load.error);
        }
        return context;
    }

    // Frees the context, and the one a running load makes once it has ended (a running SSL
    // keeps its own reference).
    void DropContextLocked()
    {
        ContextLocked();
        if (context)
            SSL_CTX_free(context);
        context = nullptr;
        contextError.clear();
    }

    mutable std::mutex inLock;  // guards the pull buffer
    std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> in;
    std::size_t inHead = 0;

    std::mutex outLock;  // guards the send queue
    std::vector<std::uint8_t> out;
    bool pumpPosted = false;
    // Bytes accepted by Send and not yet written to the socket (queued or being written).
    std::atomic<std::int64_t> unsent{0};

    mutable std::mutex errorLock;
    int lastError = KIT_OK;
    std::string lastErrorText;

    void SetError(int code, std::string text)
    {
        std::lock_guard guard(errorLock);
        lastError = code;
        lastErrorText = std::move(text);
    }

    int ErrorCode() const
    {
        std::lock_guard guard(errorLock);
        return lastError;
    }

    int Fd() { return socket.native_handle(); }

    // Runs fn on the I/O thread and waits for its result (directly when already there).
    template <typename Fn>
    auto RunOnIo(Fn fn) -> decltype(fn())
    {
        if (io.get_executor().running_in_this_thread())
            return fn();
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    bool DoStart(const std::string& hostText, std::uint16_t port, const std::string& bindAddress,
                 std::uint16_t localPort, std::promise<bool>* connected)
    {
        if (state != State::Stopped) {
            SetError(KIT_ILLEGAL_STATE, "already started");
            return false;
        }
        asio::error_code ec;
        asio::ip::tcp::endpoint remote;
        auto address = asio::ip::make_address(hostText, ec);
        if (!ec) {
            remote = asio::ip::tcp::endpoint(address, port);
        } else {
            asio::ip::tcp::resolver resolver(io);
            auto results = resolver.resolve(asio::ip::tcp::v4(), hostText, std::to_string(port), ec);
            if (ec || results.empty()) {
                SetError(KIT_INVALID_PARAM, "cannot resolve " + hostText + ": " + ec.message());
                return false;
            }
            remote = *results.begin();
        }
        socket.open(remote.protocol(), ec);
        if (ec) {
            SetError(KIT_SOCKET_CREATE, ec.message());
            return false;
        }
        if (!bindAddress.empty() || localPort != 0) {
            asio::ip::address local = remote.address().is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                                               : asio::ip::address(asio::ip::address_v6::any());
            if (!bindAddress.empty())
                local = asio::ip::make_address(bindAddress, ec);
            if (!ec)
                socket.bind(asio::ip::tcp::endpoint(local, localPort), ec);
            if (ec) {
                SetError(KIT_SOCKET_BIND,
                         "bind " + bindAddress + ":" + std::to_string(localPort) + ": " + ec.message());
                socket.close(ec);
                return false;
            }
        }
        if (listener.OnPrepareConnect(owner, Fd()) == HandleResult::Error) {
            SetError(KIT_SOCKET_PREPARE, "socket refused by the listener");
            socket.close(ec);
            return false;
        }
        ApplyKeepAlive();
        host = hostText;
        state = State::Starting;
        tls = Tls::Off;
        tlsBytesSeen = false;
        plainBytesSeen = false;
        const std::uint64_t gen = ++generation;
        socket.async_connect(remote, [this, gen, connected](const asio::error_code& error) {
            if (gen != generation || state != State::Starting) {
                if (connected)
                    connected->set_value(false);
                return;
            }
            if (error) {
                SetError(KIT_CONNECT_SERVER, error.message());
                if (connected) {
                    CloseSocket();
                    connected->set_value(false);
                } else {
                    Close(SocketOperation::Connect, error.value(), true);
                }
                return;
            }
            asio::error_code ignored;
            socket.non_blocking(true, ignored);
            state = State::Connected;
            SetError(KIT_OK, {});
            if (connected)
                connected->set_value(true);
            listener.OnConnect(owner);
            if (state == State::Connected && autoHandShake && !BeginHandShake()) {
                // TLS is required but the server has already spoken in plain TCP, or no
                // trusted certificates could be loaded to verify it (that reason stays).
                if (ErrorCode() != KIT_TLS_NOT_READY)
                    SetError(KIT_TLS_PLAIN_PEER, "the server spoke plain TCP before the TLS hand-shake");
                Close(SocketOperation::HandShake, EPROTO, true);
                return;
            }
            Pump();
        });
        return true;
    }

    void ApplyKeepAlive()
    {
        const int fd = Fd();
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        if (int idle = static_cast<int>(keepAliveTime / 1000); idle > 0)
            setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        if (int interval = static_cast<int>(keepAliveInterval / 1000); interval > 0)
            setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    }

    void CloseSocket()
    {
        asio::error_code ignored;
        FreeTls();
        socket.close(ignored);
        ++generation;
        state = State::Stopped;
        tls = Tls::Off;
        readArmed = writeArmed = false;
        writing.clear();
        writingOffset = 0;
        {
            std::lock_guard guard(inLock);
            in.clear();
            inHead = 0;
        }
        std::lock_guard guard(outLock);
        out.clear();
        pumpPosted = false;
        unsent = 0;
    }

    // I/O thread. Ends the connection once; the listener hears of it when notify is set.
    void Close(SocketOperation operation, int errorCode, bool notify)
    {
        if (state == State::Stopped)
            return;
        CloseSocket();
        if (notify)
            listener.OnClose(owner, operation, errorCode);
    }

    void FreeTls()
    {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
            tlsInput = nullptr;
        }
        std::lock_guard guard(contextLock);
        if (peerCertificate) {
            X509_free(peerCertificate);
            peerCertificate = nullptr;
        }
    }

    // I/O thread.
    bool BeginHandShake()
    {
        if (state != State::Connected || tls != Tls::Off) {
            SetError(KIT_ILLEGAL_STATE, "no plain connection to secure");
            return false;
        }
        if (plainBytesSeen || BufferedLength() != 0 || PlainBytesWaiting()) {
            // The server has spoken in plain TCP: a hand-shake now would eat its bytes.
            SetError(KIT_ILLEGAL_STATE, "the server has already sent plain data");
            return false;
        }
        std::lock_guard guard(contextLock);
        if (!ContextLocked()) {
            SetError(KIT_TLS_NOT_READY, contextError.empty() ? std::string("no TLS context") : contextError);
            return false;
        }
        ssl = SSL_new(context);
        BIO* input = BIO_new(BIO_s_mem());
        BIO* output = BIO_new_socket(Fd(), BIO_NOCLOSE);
        if (!ssl || !input || !output) {
            SetError(KIT_TLS_HANDSHAKE, "SSL_new failed: " + OpenSslErrors());
            BIO_free(input);
            BIO_free(output);
            FreeTls();
            return false;
        }
        // TLS reads what the kit has received, never the socket itself, so the kit sees
        // every byte first and can tell a plain-TCP answer from a TLS record.
        BIO_set_mem_eof_return(input, -1);
        SSL_set_bio(ssl, input, output);
        tlsInput = input;
        peerEnded = false;
        SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        asio::error_code ec;
        asio::ip::make_address(host, ec);
        if (!ec) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else {
            SSL_set1_host(ssl, host.c_str());
            SSL_set_tlsext_host_name(ssl, host.c_str());
        }
        SSL_set_connect_state(ssl);
        tls = Tls::HandShaking;
        tlsBytesSeen = false;
        return true;
    }

    bool PlainBytesWaiting()
    {
        unsigned char byte = 0;
        return recv(Fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    // I/O thread: hand-shake, send, receive, as far as the socket lets us, then wait.
    void Pump()
    {
        if (state != State::Connected)
            return;
        if (tls == Tls::HandShaking && !StepHandShake())
            return;
        if (tls != Tls::HandShaking) {
            if (!Flush())
                return;
            if (!Receive())
                return;
        }
        Arm();
    }

    void Arm()
    {
        if (state != State::Connected)
            return;
        const std::uint64_t gen = generation;
        if (!readArmed) {
            readArmed = true;
            socket.async_wait(asio::socket_base::wait_read, [this, gen](const asio::error_code& error) {
                if (gen != generation)
                    return;
                readArmed = false;
                if (!error)
                    Pump();
            });
        }
        if (!writeArmed && WantsWrite()) {
            writeArmed = true;
            socket.async_wait(asio::socket_base::wait_write, [this, gen](const asio::error_code& error) {
                if (gen != generation)
                    return;
                writeArmed = false;
                if (!error)
                    Pump();
            });
        }
    }

    bool WantsWrite() const { return writingOffset < writing.size() || blockedOnWrite; }
    bool blockedOnWrite = false;

    // Moves what the socket holds into the TLS input; false when the server answered a
    // hand-shake in plain TCP (the connection is then closed).
    bool FillTlsInput()
    {
        std::uint8_t chunk[kReadChunk];
        while (!peerEnded) {
            const ssize_t got = ::recv(Fd(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                break;
            if (got <= 0) {
                peerEnded = true;
                peerError = got < 0 ? errno : 0;
                break;
            }
            if (!tlsBytesSeen) {
                if (chunk[0] != kTlsHandshakeRecord && chunk[0] != kTlsAlertRecord) {
                    SetError(KIT_TLS_PLAIN_PEER, "the server answered the TLS hand-shake in plain TCP");
                    Close(SocketOperation::HandShake, EPROTO, true);
                    return false;
                }
                tlsBytesSeen = true;
            }
            BIO_write(tlsInput, chunk, static_cast<int>(got));
        }
        return true;
    }

    bool StepHandShake()
    {
        if (!FillTlsInput())
            return false;
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl);
        blockedOnWrite = false;
        if (result == 1) {
            tls = Tls::Established;
            {
                std::lock_guard guard(contextLock);
                peerCertificate = SSL_get1_peer_certificate(ssl);
            }
            listener.OnHandShake(owner);
            return state == State::Connected;
        }
        const int error = SSL_get_error(ssl, result);
        if (error == SSL_ERROR_WANT_READ && !peerEnded) {
            Arm();
            return false;
        }
        if (error == SSL_ERROR_WANT_WRITE) {
            blockedOnWrite = true;
            Arm();
            return false;
        }
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK) {
            SetError(KIT_TLS_VERIFY,
                     std::string("server certificate not verified: ") + X509_verify_cert_error_string(verify));
        } else {
            std::string detail = OpenSslErrors();
            if (detail.empty())
                detail = peerEnded ? "the server closed the connection" : std::strerror(errno);
            SetError(KIT_TLS_HANDSHAKE, "TLS hand-shake failed: " + detail);
        }
        Close(SocketOperation::HandShake, EPROTO, true);
        return false;
    }

    // Writes what is queued; false when the connection ended.
    bool Flush()
    {
        for (;;) {
            if (writingOffset >= writing.size()) {
                writing.clear();
                writingOffset = 0;
                std::lock_guard guard(outLock);
                pumpPosted = false;
                if (out.empty())
                    return true;
                writing.swap(out);
            }
            const std::uint8_t* data = writing.data() + writingOffset;
            const std::size_t length = writing.size() - writingOffset;
            if (tls == Tls::Established) {
                ERR_clear_error();
                const int sent = SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(length, 1 << 30)));
                if (sent > 0) {
                    writingOffset += static_cast<std::size_t>(sent);
                    unsent -= sent;
                    listener.OnSend(owner, data, sent);
                    continue;
                }
                const int error = SSL_get_error(ssl, sent);
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
                    return true;
                SetError(KIT_NETWORK, "TLS send failed: " + OpenSslErrors());
                Close(SocketOperation::Send, errno ? errno : EPROTO, true);
                return false;
            }
            const ssize_t sent = ::send(Fd(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                writingOffset += static_cast<std::size_t>(sent);
                unsent -= sent;
                listener.OnSend(owner, data, static_cast<int>(sent));
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            const int code = errno;
            SetError(KIT_NETWORK, std::string("send failed: ") + std::strerror(code));
            Close(SocketOperation::Send, code, true);
            return false;
        }
    }

    // Reads what the socket holds into the pull buffer and tells the listener; false
    // when the connection ended.
    bool Receive()
    {
        std::uint8_t chunk[kReadChunk];
        std::size_t received = 0;
        if (tls == Tls::Established)
            FillTlsInput();
        for (;;) {
            ssize_t got;
            if (tls == Tls::Established) {
                ERR_clear_error();
                const int n = SSL_read(ssl, chunk, sizeof chunk);
                if (n <= 0) {
                    const int error = SSL_get_error(ssl, n);
                    if (error == SSL_ERROR_WANT_READ && peerEnded)
                        return Ended(received, peerError);
                    if (error == SSL_ERROR_WANT_READ)
                        break;
                    if (error == SSL_ERROR_WANT_WRITE) {
                        blockedOnWrite = true;
                        break;
                    }
                    if (error == SSL_ERROR_ZERO_RETURN)
                        return Ended(received, 0);
                    const int code = errno ? errno : EPROTO;
                    SetError(KIT_NETWORK, "TLS receive failed: " + OpenSslErrors());
                    return Ended(received, error == SSL_ERROR_SYSCALL && code == 0 ? 0 : code);
                }
                got = n;
                Append(chunk, static_cast<std::size_t>(got));
            } else {
                got = ReceivePlain();
                if (got == 0)
                    return Ended(received, 0);
                if (got < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                        break;
                    const int code = errno;
                    SetError(KIT_NETWORK, std::string("receive failed: ") + std::strerror(code));
                    return Ended(received, code);
                }
            }
            if (tls == Tls::Off)
                plainBytesSeen = true;
            received += static_cast<std::size_t>(got);
            // A long burst (a download step) reaches the listener piece by piece: its first
            // packets go on at once, and the pull buffer never grows to the burst's size.
            if (BufferedLength() >= kReceiveNotifyBytes) {
                listener.OnReceive(owner, static_cast<int>(BufferedLength()));
                if (state != State::Connected)
                    return false;
                received = 0;
            }
        }
        if (received != 0) {
            listener.OnReceive(owner, static_cast<int>(BufferedLength()));
            return state == State::Connected;
        }
        return true;
    }

    // The peer closed or the line broke: what arrived before still reaches the listener.
    bool Ended(std::size_t received, int code)
    {
        if (received != 0)
            listener.OnReceive(owner, static_cast<int>(BufferedLength()));
        Close(SocketOperation::Receive, code, true);
        return false;
    }

    void Append(const std::uint8_t* data, std::size_t length)
    {
        std::lock_guard guard(inLock);
        CompactLocked();
        in.insert(in.end(), data, data + length);
    }

    // A plain read of the socket straight onto the end of the pull buffer, which a read
    // through a chunk would copy there once more; recv's result, with its errno.
    ssize_t ReceivePlain()
    {
        std::lock_guard guard(inLock);
        CompactLocked();
        const std::size_t before = in.size();
        in.resize(before + kPlainReadChunk);
        const ssize_t got = ::recv(Fd(), in.data() + before, kPlainReadChunk, MSG_DONTWAIT);
        const int code = errno;
        in.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
        errno = code;
        return got;
    }

    void CompactLocked()
    {
        if (in.capacity() < kPullBufferReserve)
            in.reserve(kPullBufferReserve);
        if (inHead == in.size()) {
            in.clear();
            inHead = 0;
        } else if (inHead > kCompactThreshold || inHead >= in.size() - inHead) {
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(inHead));
            inHead = 0;
        }
    }

    std::size_t BufferedLength() const
    {
        std::lock_guard guard(inLock);
        return in.size() - inHead;
    }

    void Consume(const BufferedTake& take)
    {
        std::lock_guard guard(inLock);
        const std::size_t length = in.size() - inHead;
        inHead += std::min(take(in.data() + inHead, length), length);
    }

    FetchResult Take(std::uint8_t* buffer, int length, bool remove)
    {
        if (length < 0)
            return FetchResult::LengthTooLong;
        std::lock_guard guard(inLock);
        const auto wanted = static_cast<std::size_t>(length);
        if (in.size() - inHead < wanted)
            return FetchResult::LengthTooLong;
        std::memcpy(buffer, in.data() + inHead, wanted);
        if (remove)
            inHead += wanted;
        return FetchResult::Ok;
    }
};

CTcpPullClient::CTcpPullClient(ITcpPullClientListener& listener) : m_impl(std::make_unique<Impl>(*this, listener)) {}

CTcpPullClient::~CTcpPullClient()
{
    Stop();
    m_impl.reset();
}

bool CTcpPullClient::Start(const std::string& host, std::uint16_t port, bool async, const std::string& bindAddress,
                           std::uint16_t localPort)
{
    Impl& impl = *m_impl;
    const bool wait = !async && !impl.io.get_executor().running_in_this_thread();
    std::promise<bool> connected;
    auto result = connected.get_future();
    const bool started =
        impl.RunOnIo([&] { return impl.DoStart(host, port, bindAddress, localPort, wait ? &connected : nullptr); });
    if (!started || !wait)
        return started;
    return result.get();
}

bool CTcpPullClient::Stop()
{
    return m_impl->RunOnIo([this] {
        if (m_impl->state == State::Stopped)
            return false;
        m_impl->Close(SocketOperation::Close, 0, true);
        return true;
    });
}

bool CTcpPullClient::Send(const std::uint8_t* data, int length, int offset)
{
    Impl& impl = *m_impl;
    if (length <= 0 || offset < 0 || impl.state != State::Connected)
        return false;
    bool post = false;
    {
        std::lock_guard guard(impl.outLock);
        impl.out.insert(impl.out.end(), data + offset, data + offset + length);
        impl.unsent += length;
        post = !impl.pumpPosted;
        impl.pumpPosted = true;
    }
    if (post)
        asio::post(impl.io, [&impl] { impl.Pump(); });
    return true;
}

FetchResult CTcpPullClient::Fetch(std::uint8_t* buffer, int length) { return m_impl->Take(buffer, length, true); }
FetchResult CTcpPullClient::Peek(std::uint8_t* buffer, int length) { return m_impl->Take(buffer, length, false); }
std::size_t CTcpPullClient::BufferedLength() const { return m_impl->BufferedLength(); }
void CTcpPullClient::Consume(const BufferedTake& take) { m_impl->Consume(take); }

bool CTcpPullClient::GetPendingDataLength(std::int64_t& length) const
{
    if (m_impl->state != State::Connected)
        return false;
    length = std::max<std::int64_t>(m_impl->unsent.load(), 0);
    return true;
}

bool CTcpPullClient::HasStarted() const { return m_impl->state != State::Stopped; }
bool CTcpPullClient::IsConnected() const { return m_impl->state == State::Connected; }

int CTcpPullClient::GetLastError() const
{
    std::lock_guard guard(m_impl->errorLock);
    return m_impl->lastError;
}

std::string CTcpPullClient::GetLastErrorText() const
{
    std::lock_guard guard(m_impl->errorLock);
    return m_impl->lastErrorText;
}

bool CTcpPullClient::GetLocalAddress(std::string& address, std::uint16_t& port) const
{
    return m_impl->RunOnIo([&] {
        if (m_impl->state != State::Connected)
            return false;
        asio::error_code ec;
        const auto local = m_impl->socket.local_endpoint(ec);
        if (ec)
            return false;
        address = local.address().to_string();
        port = local.port();
        return true;
    });
}

bool CTcpPullClient::SetupSSLContext(const TlsClientConfig& config)
{
    ContextLoad load = LoadClientContext(config);
    if (!load.context) {
        m_impl->SetError(KIT_TLS_NOT_READY, load.error);
        return false;
    }
    std::lock_guard guard(m_impl->contextLock);
    m_impl->DropContextLocked();
    m_impl->context = load.context;
    return true;
}

void CTcpPullClient::PrepareSSLContext(const TlsClientConfig& config, ContextLoaded loaded)
{
    std::lock_guard guard(m_impl->contextLock);
    m_impl->DropContextLocked();
    auto load = [config, loaded = std::move(loaded)] {
        ContextLoad result = LoadClientContext(config);
        if (loaded)
            loaded(result.context != nullptr, result.error);
        return result;
    };
    try {
        m_impl->pendingContext = std::async(std::launch::async, load);
    } catch (const std::system_error&) {
        // No thread to spare: the load runs here.
        std::promise<ContextLoad> now;
        now.set_value(load());
        m_impl->pendingContext = now.get_future();
    }
}

void CTcpPullClient::CleanupSSLContext()
{
    std::lock_guard guard(m_impl->contextLock);
    m_impl->DropContextLocked();
}

void CTcpPullClient::SetSSLAutoHandShake(bool on) { m_impl->autoHandShake = on; }
bool CTcpPullClient::IsSSLAutoHandShake() const { return m_impl->autoHandShake; }

bool CTcpPullClient::StartSSLHandShake()
{
    return m_impl->RunOnIo([this] {
        if (!m_impl->BeginHandShake())
            return false;
        m_impl->Pump();
        return true;
    });
}

bool CTcpPullClient::IsSecure() const { return m_impl->tls == Tls::Established; }

X509Ptr CTcpPullClient::GetPeerCertificate() const
{
    std::lock_guard guard(m_impl->contextLock);
    if (!m_impl->peerCertificate)
        return nullptr;
    X509_up_ref(m_impl->peerCertificate);
    return X509Ptr(m_impl->peerCertificate);
}

void CTcpPullClient::SetKeepAliveTime(std::uint32_t milliseconds) { m_impl->keepAliveTime = milliseconds; }
void CTcpPullClient::SetKeepAliveInterval(std::uint32_t milliseconds) { m_impl->keepAliveInterval = milliseconds; }

}  // namespace VRK::Platform
