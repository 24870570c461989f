#include "tools/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace VRK::Loopback {

namespace {

constexpr long kValidSeconds = 24L * 3600L;
constexpr const char* kLoopbackNames = "DNS:localhost,IP:127.0.0.1";

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256")); }

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for key, signed by issuerKey (with issuer's name; itself when null).
CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority,
                        long serial, const char* names = kLoopbackNames)
{
    CertPtr cert(X509_new());
    if (!cert)
        return nullptr;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    const bool ok = authority ? AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                                    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                              : AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
                                    AddExtension(cert.get(), signer, NID_subject_alt_name, names);
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

bool WriteCert(const std::string& path, X509* cert)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool ok = PEM_write_X509(file, cert) == 1;
    return std::fclose(file) == 0 && ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, TestCertificates& out)
{
    KeyPtr authorityKey = NewKey(), serverKey = NewKey(), rogueKey = NewKey(), otherKey = NewKey();
    if (!authorityKey || !serverKey || !rogueKey || !otherKey)
        return false;
    CertPtr authority = MakeCertificate(authorityKey.get(), "KORVU Test Authority", nullptr, nullptr, true, 1);
    if (!authority)
        return false;
    CertPtr server = MakeCertificate(serverKey.get(), "localhost", authority.get(), authorityKey.get(), false, 2);
    CertPtr rogue = MakeCertificate(rogueKey.get(), "localhost", nullptr, nullptr, false, 3);
    CertPtr other = MakeCertificate(otherKey.get(), "elsewhere.invalid", authority.get(), authorityKey.get(), false, 4,
                                    "DNS:elsewhere.invalid");
    if (!server || !rogue || !other)
        return false;
    out.authorityFile = folder + "/authority.pem";
    out.serverCertFile = folder + "/server.pem";
    out.serverKeyFile = folder + "/server.key";
    out.untrustedCertFile = folder + "/untrusted.pem";
    out.untrustedKeyFile = folder + "/untrusted.key";
    out.otherNameCertFile = folder + "/other_name.pem";
    out.otherNameKeyFile = folder + "/other_name.key";
    return WriteCert(out.authorityFile, authority.get()) && WriteCert(out.serverCertFile, server.get()) &&
           WriteKey(out.serverKeyFile, serverKey.get()) && WriteCert(out.untrustedCertFile, rogue.get()) &&
           WriteKey(out.untrustedKeyFile, rogueKey.get()) && WriteCert(out.otherNameCertFile, other.get()) &&
           WriteKey(out.otherNameKeyFile, otherKey.get());
}

}  // namespace VRK::Loopback
