#include "confchecker/encryption/DESDecryptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "confchecker/encryption/DESKeys.h"
#include "confchecker/exceptions/EncryptionException.h"

namespace encryption {

namespace {
// The catalogue keys of this class's errors, spelled as the records give them.
constexpr const char* kCtorSignature = "encryption::DESDecryptor::DESDecryptor(const std::string&)";
constexpr const char* kReadHeaderSignature = "void encryption::DESDecryptor::ReadHeader()";
}  // namespace

DESDecryptor::DESDecryptor(const std::string& source) : Decryptor(source) {
    sourceFd = ::open(m_inputFile.c_str(), O_RDONLY);
    if (sourceFd < 0)
        throw new exceptions::EncryptionException(kCtorSignature, __LINE__,
                                                  exceptions::eDECRYPTOR_SOURCE_FILE_OPEN_ERROR);
}

DESDecryptor::~DESDecryptor() {
    if (sourceFd >= 0) cleanUp();
}

int DESDecryptor::readFile(unsigned char* inbuf, long BUFSIZE) {
    // A block may arrive in pieces (a pipe, a slow file system): fill it before answering.
    long total = 0;
    while (total < BUFSIZE) {
        const ssize_t n = ::read(sourceFd, inbuf + total, static_cast<size_t>(BUFSIZE - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return total > 0 ? static_cast<int>(total) : static_cast<int>(n);
        total += n;
    }
    return static_cast<int>(total);
}

int DESDecryptor::writeFile(unsigned char* outbuf, long BUFSIZE) {
    const void* nul = std::memchr(outbuf, 0, static_cast<size_t>(BUFSIZE));
    const long length = nul != nullptr ? static_cast<const unsigned char*>(nul) - outbuf : BUFSIZE;
    decryptData->write(reinterpret_cast<const char*>(outbuf), length);
    return static_cast<int>(BUFSIZE);
}

void DESDecryptor::ReadHeader() {
    DESHeader header;
    std::memset(&header, 0, sizeof header);
    const int got = readFile(reinterpret_cast<unsigned char*>(&header), sizeof header);
    if (got < 0)
        throw new exceptions::EncryptionException(kReadHeaderSignature, __LINE__,
                                                  exceptions::eDECRYPTOR_HEADER_READ_ERROR);
    // The length field is four characters with no terminator of its own.
    char length[sizeof header.lastRead + 1] = {};
    std::memcpy(length, header.lastRead, sizeof header.lastRead);
    lastRead = std::atoi(length);
}

int DESDecryptor::cleanUp() {
    const int rc = ::close(sourceFd);
    sourceFd = -1;
    return rc;
}

int DESDecryptor::Decrypt(std::stringstream& decryptStream) {
    decryptData = &decryptStream;
    DES_key_schedule schedule;
    DES_cblock iv;
    generateDESKeys(schedule, iv);
    try {
        ReadHeader();
    } catch (...) {
        OPENSSL_cleanse(&schedule, sizeof schedule);
        OPENSSL_cleanse(&iv, sizeof iv);
        throw;
    }
    DESHelper(*this, 8, 8, schedule, iv, DES_DECRYPT);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(&iv, sizeof iv);
    return cleanUp();
}

}  // namespace encryption
