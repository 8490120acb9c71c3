/*
 * Keeps a small certificate authority on disk and issues server certificates from it, as PEM files
 * in a ca directory. A certificate is built in a fixed order: makeCert fills in an unsigned one,
 * addExt appends the extensions, and the ensure functions sign last, because the signature covers
 * all that was set before it. ensureServerCert runs ensureCa first, so the authority's two files
 * exist when it reads them back. Nothing is held in memory between calls; the files found on disk
 * decide what is made.
 */
#include "sim/storage/Certs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace storagesim {

namespace fs = std::filesystem;

namespace {

// The deleters let KeyPtr and CertPtr release the OpenSSL objects even when fail throws halfway
// through building a certificate.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Never returns, so callers go on to use the checked handle or pointer without another branch.
void fail(const std::string& what) {
    throw std::runtime_error("certificate: " + what);
}

KeyPtr newKey() {
    KeyPtr k(EVP_EC_gen("P-256"));
    if (!k) fail("cannot make a key");
    return k;
}

// Private keys are written 0600 from the start, never readable by others in between.
void writeKey(const std::string& path, EVP_PKEY* key) {
    // mkstemp replaces the six X's inside tmp itself. The file lies beside its target, so rename
    // stays on one file system and swaps it in whole.
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) fail("cannot write " + path);
    fchmod(fd, 0600);
    FILE* f = fdopen(fd, "w");
    // With no cipher given, the key is written unencrypted, and readKey can load it without a
    // passphrase.
    bool ok = f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (f) fclose(f);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        fail("cannot write " + path);
    }
}

void writeCert(const std::string& path, X509* cert) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) fail("cannot write " + path);
    // mkstemp opens the file to its owner alone; a certificate is public, so others get read
    // access before the rename.
    fchmod(fd, 0644);
    FILE* f = fdopen(fd, "w");
    bool ok = f && PEM_write_X509(f, cert) == 1;
    if (f) fclose(f);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        fail("cannot write " + path);
    }
}

KeyPtr readKey(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) fail("cannot read " + path);
    KeyPtr k(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    fclose(f);
    if (!k) fail("bad key " + path);
    return k;
}

CertPtr readCert(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) fail("cannot read " + path);
    CertPtr c(PEM_read_X509(f, nullptr, nullptr, nullptr));
    fclose(f);
    if (!c) fail("bad certificate " + path);
    return c;
}

// The public key must already be in cert, since the value "hash" is computed from it. A
// self-signed certificate is passed as its own issuer.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("bad extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stored a copy, so ext still belongs to this function.
    X509_EXTENSION_free(ext);
}

CertPtr makeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, long days) {
    CertPtr cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // A clear top bit keeps the DER integer within 16 bytes: a first byte of 0xff becomes 0x7f and
    // needs no zero byte in front.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back lets clients whose clocks run slightly behind accept a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400L);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Kelvane storage simulator"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // The name is copied here, so both entries must be in it already. Without an issuer the
    // certificate names itself.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

}  // namespace

void ensureCa(const std::string& dir) {
    fs::path ca = fs::path(dir) / "ca";
    fs::create_directories(ca);
    std::string crt = (ca / "ca.crt").string(), key = (ca / "ca.key").string();
    // If either file is missing both are made anew, since a key and a certificate only work as a
    // pair.
    if (fs::exists(crt) && fs::exists(key)) return;
    KeyPtr k = newKey();
    CertPtr c = makeCert(k.get(), "Kelvane storage simulator CA", nullptr, 3650);
    addExt(c.get(), c.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExt(c.get(), c.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(c.get(), c.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(c.get(), k.get(), EVP_sha256())) fail("cannot sign the CA");
    writeKey(key, k.get());
    writeCert(crt, c.get());
}

void ensureServerCert(const std::string& dir, const std::string& name, const std::string& ip,
                      std::string& certPath, std::string& keyPath) {
    ensureCa(dir);
    fs::path ca = fs::path(dir) / "ca";
    // Both paths are set before the reuse check, so the caller has them on the early return too.
    certPath = (ca / (name + ".crt")).string();
    keyPath = (ca / (name + ".key")).string();
    std::string san = "DNS:" + name + ",IP:" + ip;
    if (fs::exists(certPath) && fs::exists(keyPath)) {
        // Reuse it only while it still names the same address.
        CertPtr old = readCert(certPath);
        // Only 1 means a match; a different address or name falls through to a new certificate
        // under the same paths.
        if (X509_check_ip_asc(old.get(), ip.c_str(), 0) == 1 &&
            X509_check_host(old.get(), name.c_str(), name.size(), 0, nullptr) == 1)
            return;
    }
    KeyPtr caKey = readKey((ca / "ca.key").string());
    CertPtr caCert = readCert((ca / "ca.crt").string());
    KeyPtr k = newKey();
    CertPtr c = makeCert(k.get(), name, caCert.get(), 3650);
    addExt(c.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExt(c.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExt(c.get(), caCert.get(), NID_subject_alt_name, san.c_str());
    if (!X509_sign(c.get(), caKey.get(), EVP_sha256())) fail("cannot sign " + name);
    writeKey(keyPath, k.get());
    writeCert(certPath, c.get());
}

}  // namespace storagesim
