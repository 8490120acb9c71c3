#include "confchecker/compression/gzDeCompress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <memory>

#include "confchecker/exceptions/CompressException.h"
#include "confchecker/utils/strlib.h"
#include "confchecker/utils/sys.h"

namespace compression {

namespace {
// The catalogue keys of this module's errors, spelled as the records give them.
constexpr const char* kCtorSignature =
    "compression::gzDeCompress::gzDeCompress(const std::string&, const std::string&)";
constexpr const char* kRoutineSignature =
    "void compression::GzRoutine(T&, long int) [with T = compression::gzDeCompress]";
}  // namespace

template <class T>
void GzRoutine(T& ObjGz, long bufChunk) {
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bufChunk)]);
    for (;;) {
        const int count = ObjGz.readFile(buffer.get(), bufChunk);
        if (count == 0) return;
        if (count < 0)
            throw new exceptions::CompressException(kRoutineSignature, __LINE__,
                                                    exceptions::eDECOMPRESS_SOURCE_FILE_OPEN_ERROR);
        if (ObjGz.writeFile(buffer.get(), count) != count)
            throw new exceptions::CompressException(kRoutineSignature, __LINE__,
                                                    exceptions::eDECOMPRESS_DEST_FILE_OPEN_ERROR);
    }
}

template void GzRoutine<gzDeCompress>(gzDeCompress&, long);

gzDeCompress::gzDeCompress(const std::string& source, const std::string& destination) {
    assert(source != destination);
    assert(!source.empty());
    assert(!destination.empty() || utils::strlib::ends_with(source, ".gz"));

    BUFFERCHUNK = utils::sys::Sys::getPageSize();
    sourceGzFd = gzopen(source.c_str(), "rb");
    if (sourceGzFd == nullptr)
        throw new exceptions::CompressException(kCtorSignature, __LINE__,
                                                exceptions::eDECOMPRESS_SOURCE_FILE_OPEN_ERROR);

    const std::string dest =
        !destination.empty() ? destination : source.substr(0, source.size() - 3);
    destFd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (destFd < 0) {
        cleanUp();
        throw new exceptions::CompressException(kCtorSignature, __LINE__,
                                                exceptions::eDECOMPRESS_DEST_FILE_OPEN_ERROR);
    }
    try {
        GzRoutine(*this, BUFFERCHUNK);
    } catch (...) {
        cleanUp();
        throw;
    }
    // A stream cut short shows only at the end: zlib reports it when the source is closed,
    // and a destination on a full disk may report it when it is closed.
    const int gzRc = gzclose(sourceGzFd);
    sourceGzFd = nullptr;
    const int destRc = ::close(destFd);
    destFd = -1;
    if (gzRc != Z_OK)
        throw new exceptions::CompressException(kRoutineSignature, __LINE__,
                                                exceptions::eDECOMPRESS_SOURCE_FILE_OPEN_ERROR);
    if (destRc != 0)
        throw new exceptions::CompressException(kRoutineSignature, __LINE__,
                                                exceptions::eDECOMPRESS_DEST_FILE_OPEN_ERROR);
}

int gzDeCompress::readFile(char* buffer, long BUFSIZE) {
    return gzread(sourceGzFd, buffer, static_cast<unsigned>(BUFSIZE));
}

int gzDeCompress::writeFile(char* buffer, long BUFSIZE) {
    long total = 0;
    while (total < BUFSIZE) {
        const ssize_t n = ::write(destFd, buffer + total, static_cast<size_t>(BUFSIZE - total));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += n;
    }
    return static_cast<int>(total);
}

void gzDeCompress::cleanUp() {
    if (destFd >= 0) {
        ::close(destFd);
        destFd = -1;
    }
    if (sourceGzFd != nullptr) {
        gzclose(sourceGzFd);
        sourceGzFd = nullptr;
    }
}

}  // namespace compression
