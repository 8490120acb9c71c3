// Small text files moved between the host and a storage volume (above all a snapshot's table of
// contents). The storage API moves file contents in pieces, so each transfer is a loop of
// 1024-byte pieces, one storage call each; a piece is text that ends at its first NUL byte.
// A failed transfer leaves nothing half-written behind: putFile deletes the storage file it
// started, getFile the local file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Operation.h"
#include "sbl/storage/FilerHold.h"
#include "sbl/storage/FilerVolume.h"

namespace {

constexpr int kPiece = 1024;
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NOT_FOUND);
constexpr int kNoPermission =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NO_PERMISSION);

// The local file, created or emptied, for writing. An empty file (the fresh temporary file a
// table of contents is fetched into) is not truncated again: on ext4 truncating even an empty
// file marks it to be written back to disk when it is closed, a disk write per fetched file
// that a listing of many snapshots paid once per snapshot.
FILE* openForWriting(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    FILE* out = fdopen(fd, "w");
    if (out == nullptr) close(fd);
    return out;
}

}  // namespace

int FilerVolume::readFile(const std::string& filerPath, std::string& contents) {
    Operation* op = getOwnerOperation();
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    contents.clear();
    int32_t offset = 0;
    for (;;) {
        int32_t got = 0;
        char* piece = nullptr;
        int ret = hold.filer->getQuillon()->ascii_file_read(filerPath, kPiece, offset, got, piece);
        if (ret != 0) {
            free(piece);
            if (op != nullptr)
                op->reportError(getObjectName(), getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1589,
                                "Could not read file %s on storage system %s", filerPath.c_str(),
                                hold.filer->getObjectName());
            return ret;
        }
        if (got <= 0 || piece == nullptr) {
            free(piece);
            return 0;
        }
        contents.append(piece, strnlen(piece, got));
        offset += got;
        free(piece);
    }
}

namespace {

// Hands the storage file's pieces, in order, to take (0 or a status) until the piece that ends
// the file: an empty one, or one shorter than asked. A short piece is the file's last one, or
// its text stops at a NUL byte; either way the next piece would come back empty (past the end,
// or starting at that NUL), so it is not asked for: a table of contents under a piece's size
// costs one call, not two. 0; kNotFound for a missing or empty file;
// FilerVolume::kFileTooLarge when the piece that crosses maxBytes comes; else the first failing
// status.
template <typename Take>
int readPieces(FilerQuillon* quillon, const std::string& filerPath, long long maxBytes, Take take) {
    int32_t offset = 0;
    long long total = 0;
    for (;;) {
        int32_t got = 0;
        char* piece = nullptr;
        int ret = quillon->ascii_file_read(filerPath, kPiece, offset, got, piece);
        if (ret != 0 || got <= 0 || piece == nullptr) {
            free(piece);
            // A first read that failed for another reason than the file's absence is that
            // failure: the caller must not take the file for missing.
            if (total == 0 && ret != 0 && !FilerVolume::isAbsentFile(ret)) return ret;
            return total == 0 ? kNotFound : ret;
        }
        const size_t len = strnlen(piece, got);
        if (total + static_cast<long long>(len) > maxBytes) {
            free(piece);
            return FilerVolume::kFileTooLarge;
        }
        const int taken = take(piece, len);
        free(piece);
        if (taken != 0) return taken;
        if (got < kPiece) return 0;
        offset += got;
        total += got;
    }
}

}  // namespace

int FilerVolume::getFile(const std::string& localPath, const std::string& filerPath,
                         long long maxBytes) {
    Operation* op = getOwnerOperation();
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    FILE* out = openForWriting(localPath);
    if (out == nullptr) {
        if (op != nullptr)
            op->reportError(getObjectName(), getClassName(), kNoPermission, CRBL_COMMANDERROR_LEVEL,
                            1015, "failed to open file %s\n", localPath.c_str());
        return kNoPermission;
    }
    int result = readPieces(hold.filer->getQuillon(), filerPath, maxBytes,
                            [&](const char* piece, size_t len) {
                                if (fwrite(piece, 1, len, out) == len) return 0;
                                if (op != nullptr)
                                    op->reportError(getObjectName(), getClassName(), kNoPermission,
                                                    CRBL_COMMANDERROR_LEVEL, 1176,
                                                    "failed to write file %s\n", localPath.c_str());
                                return kNoPermission;
                            });
    // A file that cannot be flushed is as bad as one that cannot be written.
    if (fclose(out) != 0 && result == 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), getClassName(), kNoPermission, CRBL_COMMANDERROR_LEVEL,
                            1176, "failed to write file %s\n", localPath.c_str());
        result = kNoPermission;
    }
    if (result != 0) ::unlink(localPath.c_str());
    return result;
}

bool FilerVolume::isAbsentFile(int status) {
    // The storage system answers a missing file with "no such file" (errno 2) and a missing
    // volume or snapshot with "not found".
    return CRBL_SUBERROR(status) == CRBL_ERROR_QUILLON_NO_CONNECTION ||
           CRBL_SUBERROR(status) == CRBL_ERROR_NOT_FOUND;
}

int FilerVolume::getContents(const std::string& filerPath, long long maxBytes,
                             std::string& contents) {
    contents.clear();
    FilerHold hold(getOwnerOperation(), m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    const int result = readPieces(hold.filer->getQuillon(), filerPath, maxBytes,
                                  [&](const char* piece, size_t len) {
                                      contents.append(piece, len);
                                      return 0;
                                  });
    if (result != 0) contents.clear();
    return result;
}

int FilerVolume::putFile(const std::string& filerPath, const std::string& localPath) {
    Operation* op = getOwnerOperation();
    FILE* in = fopen(localPath.c_str(), "rb");
    if (in == nullptr) {
        if (op != nullptr)
            op->reportError(getObjectName(), getClassName(), kNotFound, CRBL_COMMANDERROR_LEVEL,
                            1013, "failed to open file %s for reading\n", localPath.c_str());
        return kNotFound;
    }
    int result = 0;
    {
        FilerHold hold(op, m_filerSoftPtr.get());
        if (hold.filer == nullptr) {
            fclose(in);
            return hold.status;
        }
        FilerQuillon* quillon = hold.filer->getQuillon();
        // The copy starts from nothing.
        quillon->file_delete(filerPath, false);
        bool append = false;
        bool atEnd = false;
        while (!atEnd) {
            char buffer[kPiece + 4] = {};
            const size_t got = fread(buffer, 1, kPiece, in);
            if (ferror(in)) {
                if (op != nullptr)
                    op->reportError(getObjectName(), getClassName(), kNotFound,
                                    CRBL_COMMANDERROR_LEVEL, 1014, "failed to read file %s\n",
                                    localPath.c_str());
                quillon->file_delete(filerPath, false);
                result = kNotFound;
                break;
            }
            atEnd = feof(in) != 0;
            if (got == 0) break;
            int ret = quillon->ascii_file_write(filerPath, std::string(buffer), append);
            if (ret != 0) {
                quillon->file_delete(filerPath, false);
                result = ret;
                break;
            }
            append = true;
        }
    }
    fclose(in);
    return result;
}
