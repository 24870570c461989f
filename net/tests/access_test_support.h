#pragma once
// Helpers of the access-session tests: a temporary folder with test certificates and a
// local port that is held busy.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "tools/access_server.h"
#include "tools/test_certificates.h"

namespace KorvuTest {

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("korvu_access_" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

struct CertificateFolder {
    bool Make() { return VRK::Loopback::MakeTestCertificates(folder.Path(), files); }
    TempFolder folder;
    VRK::Loopback::TestCertificates files;
};

// A TCP socket bound to a free loopback port (not listening): nobody else can bind it,
// and connecting to it is refused.
inline VRK::Loopback::AccessServerOptions SpeakFirst()
{
    VRK::Loopback::AccessServerOptions options;
    options.speakFirst = true;
    return options;
}

enum class ServerCert { Trusted, Untrusted, OtherName };

// A silent server offering TLS with one of the test certificates.
inline VRK::Loopback::AccessServerOptions SilentTls(const VRK::Loopback::TestCertificates& files,
                                                    ServerCert which = ServerCert::Trusted)
{
    VRK::Loopback::AccessServerOptions options;
    switch (which) {
    case ServerCert::Trusted:
        options.certificateFile = files.serverCertFile;
        options.keyFile = files.serverKeyFile;
        break;
    case ServerCert::Untrusted:
        options.certificateFile = files.untrustedCertFile;
        options.keyFile = files.untrustedKeyFile;
        break;
    case ServerCert::OtherName:
        options.certificateFile = files.otherNameCertFile;
        options.keyFile = files.otherNameKeyFile;
        break;
    }
    return options;
}

class BusyPort {
public:
    BusyPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Binds exactly this port; Port() stays 0 when it is taken.
    explicit BusyPort(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            m_port = port;
    }
    ~BusyPort() { ::close(m_fd); }
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace KorvuTest
