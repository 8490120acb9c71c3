/*
 * Fetches or opens a bundle, checks its detached signature, decompresses it and unpacks it into
 * the installation directory. Execute drives the sequence, and a failed verification ends it
 * before decompression starts. Downloaded files are temporary and get removed, while a bundle
 * named by the user stays where it is. Errors travel as pointers to heap-allocated exceptions, so
 * whoever stops one must delete it.
 */
#include "confchecker/engine/ImportCommand.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "confchecker/archive/ConfcheckTarImpl.h"
#include "confchecker/compression/gzDeCompress.h"
#include "confchecker/engine/PathManager.h"
#include "confchecker/exceptions/EncryptionException.h"
#include "confchecker/exceptions/StdException.h"
#include "confchecker/httpdownloader/HttpDownload.h"
#include "confchecker/messageinfo/messageParse.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/sys.h"

namespace engine {

using utils::sys::Sys;

namespace {

constexpr const char* kVerifySignature =
    "static void engine::ImportCommand::VerifyBundle(const std::string&, const std::string&, "
    "const std::string&)";

// An empty file is read successfully and gives empty data, which is why the signature's size is
// tested separately by the caller.
bool readWhole(const std::string& path, std::vector<unsigned char>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Every obstacle, from an unreadable file to a malformed key, gives the same false as a wrong
// signature, so VerifyBundle reports them all with one error code.
bool signatureHolds(const std::string& bundle, const std::string& signature,
                    const std::string& keyFile) {
    std::vector<unsigned char> data, sig;
    if (signature.empty() || !readWhole(bundle, data) || !readWhole(signature, sig) || sig.empty())
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> keyStream(std::fopen(keyFile.c_str(), "r"), std::fclose);
    if (!keyStream) return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        PEM_read_PUBKEY(keyStream.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named here, which key types such as Ed25519 require. Those also need the
    // one-shot verify call, hence the whole bundle in memory.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a match and 0 or a negative number otherwise, so a plain truth test
    // would accept errors.
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

void removeIfPresent(const std::string& path) {
    // The path is empty when the signature could not be downloaded.
    if (!path.empty() && Sys::fileExists(path)) Sys::deleteFile(path);
}

}  // namespace

std::string ImportCommand::GetLocalFile(const std::string& address) {
    auto downloader = std::make_unique<httpdownloader::WgetImpl>(address);
    return downloader->downloadPage();
}

void ImportCommand::VerifyBundle(const std::string& bundle, const std::string& signature,
                                 const std::string& keyFile) {
    if (!signatureHolds(bundle, signature, keyFile))
        throw new exceptions::EncryptionException(kVerifySignature, __LINE__,
                                                  exceptions::eBUNDLE_SIGNATURE_ERROR);
}

void ImportCommand::Execute() {
    cli::ImportInfo info;
    m_pCliInterpreter->getImportInfo(info);

    PathManager paths;
    const std::string installDir = paths.GetInstallationDir();

    std::string bundle = info.datafile;
    std::string signature;
    // A local file takes precedence; the web address is used only when no file was given.
    const bool downloaded = bundle.empty();
    if (downloaded) {
        bundle = GetLocalFile(info.dataurl);
        try {
            signature = GetLocalFile(info.dataurl + ".sig");
        } catch (exceptions::StdException* error) {
            // No signature to be had is the same as a signature that does not hold.
            delete error;
        }
    } else {
        // For "/tmp/data.tgz" the signature is expected at "/tmp/data.tgz.sig".
        signature = bundle + ".sig";
    }

    // Whatever the bundle holds is unpacked over the installation and later run by checks and
    // detections, so nothing of it is touched before its signature holds.
    try {
        // The key constant begins with a slash, so it is appended to the directory without a
        // separator.
        VerifyBundle(bundle, signature, installDir + kPublisherKey);
    } catch (...) {
        if (downloaded) {
            removeIfPresent(bundle);
            removeIfPresent(signature);
        }
        throw;
    }

    const std::string archiveFile = bundle + ".gunzip";
    { compression::gzDeCompress copy(bundle, archiveFile); }

    // An extraction error is held back so that the temporary files are removed first, then thrown
    // on.
    exceptions::StdException* heldBack = nullptr;
    try {
        auto tar = std::make_unique<archive::ConfcheckTarImpl>(installDir, archiveFile);
        tar->Extract();
    } catch (exceptions::StdException* error) {
        heldBack = error;
    }
    try {
        removeIfPresent(archiveFile);
        if (downloaded) {
            removeIfPresent(bundle);
            removeIfPresent(signature);
        }
    } catch (...) {
        // If the cleanup itself fails, its error replaces the held one, which has to be deleted
        // because nobody else will receive it.
        delete heldBack;
        throw;
    }
    if (heldBack != nullptr) throw heldBack;

    // Opened only after extraction, so the messages come from the newly unpacked data.
    messageinfo::messageParse messages("ImportCommand.xml");
    if (downloaded) messages << "DOWNLOAD_COMPLETE";
    messages << "IMPORT_COMPLETE";
}

}  // namespace engine
