#pragma once
// Certificates for TLS tests and demos, made on the spot: a private authority, a server
// certificate it signs (for "localhost" and 127.0.0.1), and a self-signed server
// certificate that no one trusts.

#include <string>

namespace VRK::Loopback {

struct TestCertificates {
    std::string authorityFile;   // PEM certificate of the test authority
    std::string serverCertFile;  // signed by the authority; names localhost, 127.0.0.1
    std::string serverKeyFile;
    std::string untrustedCertFile;  // self-signed, same names
    std::string untrustedKeyFile;
    std::string otherNameCertFile;  // signed by the authority for another host only
    std::string otherNameKeyFile;
};

// Writes the files into folder (which must exist); false when OpenSSL fails.
bool MakeTestCertificates(const std::string& folder, TestCertificates& out);

}  // namespace VRK::Loopback
