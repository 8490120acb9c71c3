// kvxdataenc PLAIN ENCIPHERED: writes a data file the checker's decryptor reads.
//
// The header holds "DES " and the plain length as decimal text (four characters at most; the
// reader does not use it), the rest zero; then every 8-byte plain block, the last one padded
// with zero bytes, enciphered on its own from the build's fixed vector.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "confchecker/encryption/DESDecryptor.h"
#include "confchecker/encryption/DESKeys.h"

namespace {

class Encipherer {
  public:
    Encipherer(int in, int out) : m_in(in), m_out(out) {}

    int readFile(unsigned char* buffer, long size) {
        long total = 0;
        while (total < size) {
            const ssize_t n = ::read(m_in, buffer + total, static_cast<size_t>(size - total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                m_failed = true;
                return -1;
            }
            if (n == 0) break;
            total += n;
        }
        return static_cast<int>(total);
    }

    int writeFile(unsigned char* buffer, long size) {
        if (!writeAll(buffer, static_cast<size_t>(size))) m_failed = true;
        return static_cast<int>(size);
    }

    bool writeAll(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(m_out, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool failed() const { return m_failed; }

  private:
    int m_in;
    int m_out;
    bool m_failed = false;
};

int fail(const std::string& what, const char* path) {
    std::fprintf(stderr, "kvxdataenc: %s %s: %s\n", what.c_str(), path, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvxdataenc PLAIN_FILE ENCIPHERED_FILE\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    if (in < 0) return fail("cannot open", argv[1]);
    const off_t length = ::lseek(in, 0, SEEK_END);
    if (length < 0 || ::lseek(in, 0, SEEK_SET) != 0) return fail("cannot read", argv[1]);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return fail("cannot create", argv[2]);

    encryption::DESHeader header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.encryptAlgo, "DES ", 4);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(length));
    std::memcpy(header.lastRead, digits, std::min(std::strlen(digits), sizeof header.lastRead));

    Encipherer worker(in, out);
    if (!worker.writeAll(&header, sizeof header)) return fail("cannot write", argv[2]);
    DES_key_schedule schedule;
    DES_cblock iv;
    encryption::generateDESKeys(schedule, iv);
    encryption::DESHelper(worker, 8, 8, schedule, iv, DES_ENCRYPT);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    OPENSSL_cleanse(&iv, sizeof iv);
    ::close(in);
    if (worker.failed() || ::close(out) != 0) return fail("cannot write", argv[2]);
    return 0;
}
