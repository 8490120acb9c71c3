/*
 * Packs a directory tree into the checker's archive format and unpacks it again. Archive removes
 * the old file and walks the tree; for each path it is handed, WriteArchiveFile has CreateHeader
 * fill the header, then appends that header and, for a regular file, its content. Extract reads
 * the archive twice, with CreateDirStruct before ExtractFiles, and the second pass relies on the
 * checks of the first. Both directions work through the one member tarheader, so it describes only
 * the entry in hand and an object can do one operation at a time.
 */
#include "confchecker/archive/ConfcheckTarImpl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "confchecker/exceptions/SysError.h"
#include "confchecker/exceptions/TarLibException.h"
#include "confchecker/utils/filelib.h"
#include "confchecker/utils/strlib.h"
#include "confchecker/utils/sys.h"

namespace archive {

namespace {

using exceptions::TarLibException;
using utils::sys::Sys;

// The catalogue keys of this class's errors, spelled as the records give them. Each pair of
// signature and error name stands for one failure, so each prints a report of its own.
constexpr const char* kCtorSignature =
    "archive::ConfcheckTarImpl::ConfcheckTarImpl(const std::string&, const std::string&)";
constexpr const char* kArchiveSignature = "virtual void archive::ConfcheckTarImpl::Archive()";
constexpr const char* kExtractSignature = "virtual void archive::ConfcheckTarImpl::Extract()";
// Stands only for files that could not be written; ExtractFiles reports an archive it cannot open
// under Extract's key and a refused name under CreateDirStruct's.
constexpr const char* kExtractFilesSignature = "void archive::ConfcheckTarImpl::ExtractFiles()";
constexpr const char* kCreateDirStructSignature =
    "void archive::ConfcheckTarImpl::CreateDirStruct()";
constexpr const char* kCreateHeaderSignature =
    "void archive::ConfcheckTarImpl::CreateHeader(const std::string&)";
constexpr const char* kWriteArchiveFileSignature =
    "bool archive::ConfcheckTarImpl::WriteArchiveFile(const std::string&)";

// Throws a pointer, which the handlers for SysError in this file do not catch: a raise inside one
// of their try blocks leaves with its own key and code. Whoever catches it owns the object.
[[noreturn]] void raise(const char* signature, int line,
                        TarLibException::TARLIB_ERROR_NUMBER code) {
    throw new TarLibException(signature, line, code);
}

std::string canonical(const std::string& path) {
    return utils::filelib::Path(path).value();
}

// A fixed-width header field as text: up to its first NUL, never past its width.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

long entrySize(const ConfcheckTarImpl::TarFileHeader& header) {
    return std::atol(fieldText(header.size).c_str());
}

// Compares whole components between slashes, so a name that merely contains the specifier inside a
// longer component is accepted.
bool hasParentComponent(const std::string& name) {
    bool found = false;
    std::list<std::string> parts;
    utils::strlib::split(name, '/', parts);
    for (const auto& part : parts)
        if (part == Sys::prevDirSpecifier) found = true;
    return found;
}

// The format has no end marker, so a read shorter than 500 bytes is what ends the callers' loops.
bool readHeader(std::istream& in, ConfcheckTarImpl::TarFileHeader& header) {
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    return in.gcount() == static_cast<std::streamsize>(sizeof header);
}

}  // namespace

ConfcheckTarImpl::ConfcheckTarImpl(const std::string& FileToArchive, const std::string& TarFileName)
    : Tar(FileToArchive, TarFileName) {
    try {
        // Replaces the path the base class stored; m_tarFileName keeps the caller's spelling and
        // is the one the streams open.
        m_pathToArchive = canonical(FileToArchive);
        m_canonicalTar = canonical(TarFileName);
    } catch (const exceptions::SysError&) {
        raise(kCtorSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    }
    // Keeps the parent of the tree, which CreateHeader cuts off each path: for "/data/tree" it is
    // "/data", so the entries are named from "/tree" on.
    const auto slash = m_pathToArchive.rfind(Sys::dirSeparator);
    dir_path = slash == std::string::npos ? std::string() : m_pathToArchive.substr(0, slash);
}

// The count is of bytes read, not written; callers learn of a failed write from the state of the
// output stream.
long ConfcheckTarImpl::copyFile(std::istream& in, std::ostream& out, long szBytes) {
    const long chunk = Sys::getPageSize();
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(chunk)]);
    long copied = 0;
    while (copied < szBytes) {
        // The last read asks only for what is left, so the input stops exactly at the next header.
        // With a page of 4096 bytes, a size of 10000 is read as 4096, 4096 and 1808.
        const long want = szBytes - copied < chunk ? szBytes - copied : chunk;
        in.read(buffer.get(), want);
        const std::streamsize got = in.gcount();
        if (got > 0) out.write(buffer.get(), got);
        copied += got;
        if (got < want) break;
    }
    return copied;
}

void ConfcheckTarImpl::Extract() {
    try {
        if (!Sys::processHasReadPermission(m_canonicalTar))
            raise(kExtractSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    } catch (const exceptions::SysError&) {
        raise(kExtractSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    }
    // The directories must come first: opening a file for output does not create the directories
    // above it. This pass also refuses negative sizes, which ExtractFiles does not test again.
    CreateDirStruct();
    ExtractFiles();
}

void ConfcheckTarImpl::ExtractFiles() {
    std::ifstream in(m_tarFileName, std::ios::binary);
    if (!in.is_open()) raise(kExtractSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    // A file that cannot be written does not stop the others, but the import must not report
    // completion with files missing: the failure is raised once the archive is through.
    bool allWritten = true;
    while (readHeader(in, tarheader)) {
        // Directory entries have no content, so the next header follows at once.
        if (tarheader.typeflag != kRegularFileType) continue;
        const std::string name = fieldText(tarheader.name);
        if (hasParentComponent(name))
            raise(kCreateDirStructSignature, __LINE__, TarLibException::FILENAME_NOT_SUPPORTED);
        const long size = entrySize(tarheader);
        std::ofstream out(m_pathToArchive + Sys::dirSeparator + name,
                          std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            // Steps over the content that was not copied; otherwise its bytes would be read as the
            // next header.
            in.seekg(size, std::ios::cur);
            allWritten = false;
            continue;
        }
        copyFile(in, out, size);
        out.close();
        // Tested after close, since buffered data may fail to reach the file only then.
        if (!out) allWritten = false;
    }
    if (!allWritten) raise(kExtractFilesSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
}

void ConfcheckTarImpl::CreateDirStruct() {
    std::ifstream in(m_tarFileName, std::ios::binary);
    if (!in.is_open()) raise(kExtractSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    while (readHeader(in, tarheader)) {
        if (tarheader.version[0] != kVersionMarker && tarheader.version[1] != kVersionMarker)
            raise(kCreateDirStructSignature, __LINE__, TarLibException::FILE_CORRUPTION_ERROR);
        const std::string name = fieldText(tarheader.name);
        if (hasParentComponent(name))
            raise(kCreateDirStructSignature, __LINE__, TarLibException::FILENAME_NOT_SUPPORTED);
        if (tarheader.typeflag == kRegularFileType) {
            const long size = entrySize(tarheader);
            // A negative size would step back into the archive and read the same headers
            // again without end.
            if (size < 0)
                raise(kCreateDirStructSignature, __LINE__, TarLibException::FILE_CORRUPTION_ERROR);
            in.seekg(size, std::ios::cur);
        } else if (tarheader.typeflag == kDirectoryType) {
            makeDirectory(m_pathToArchive + Sys::dirSeparator + name);
        } else {
            raise(kCreateDirStructSignature, __LINE__, TarLibException::FILE_CORRUPTION_ERROR);
        }
    }
}

// Creates the directory with its missing ancestors. For "/a/b/c/d" where "/a/b" exists, the first
// loop stops at "/a/b/c" with deepest at "/a/b", and the last loop creates "/a/b/c" and then
// "/a/b/c/d".
void ConfcheckTarImpl::makeDirectory(const std::string& path) {
    try {
        const utils::filelib::Path dir(path);
        if (Sys::fileExists(dir.value())) return;
        std::string deepest = "/";
        auto missing = dir.begin();
        for (; missing != dir.end() && Sys::fileExists(*missing); ++missing) deepest = *missing;
        // Permission is checked on the deepest existing directory before the first one is created.
        if (!Sys::processHasAllPermission(deepest))
            raise(kCreateDirStructSignature, __LINE__, TarLibException::DIR_CREATION_ERROR);
        for (; missing != dir.end(); ++missing) Sys::createDirectory(*missing);
    } catch (const exceptions::SysError&) {
        raise(kCreateDirStructSignature, __LINE__, TarLibException::DIR_CREATION_ERROR);
    }
}

void ConfcheckTarImpl::Archive() {
    try {
        // WriteArchiveFile opens the archive for appending, so entries of an earlier run would
        // stay in front of the new ones.
        if (Sys::fileExists(m_canonicalTar)) Sys::deleteFile(m_canonicalTar);
    } catch (const exceptions::SysError&) {
        raise(kArchiveSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    }
    bool complete = false;
    try {
        complete = Sys::walkDirectory(m_pathToArchive, &ConfcheckTarImpl::WriteArchiveFile, this);
    } catch (const exceptions::SysError&) {
        raise(kArchiveSignature, __LINE__, TarLibException::DIR_WALKTHROUGH_ERROR);
    }
    // The walk stops only when the archive itself could not be written.
    if (!complete) raise(kArchiveSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
}

// Called by the walk for each path. True goes on, also for the skipped archive itself; false stops
// the walk and makes Archive raise its error.
bool ConfcheckTarImpl::WriteArchiveFile(const std::string& filename) {
    try {
        const std::string path = canonical(filename);
        // An archive written inside the tree it packs would take itself in.
        if (path == m_canonicalTar) return true;
        if (!Sys::processHasReadPermission(path))
            raise(kWriteArchiveFileSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
        // Comes before the archive is opened, so a name that is refused leaves no part of its
        // entry behind.
        CreateHeader(filename);
        std::ofstream out(m_tarFileName, std::ios::binary | std::ios::app);
        if (!out.is_open()) return false;
        out.write(reinterpret_cast<const char*>(&tarheader), sizeof tarheader);
        if (tarheader.typeflag == kRegularFileType) {
            std::ifstream in(path, std::ios::binary);
            if (!in.is_open())
                raise(kWriteArchiveFileSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
            // The size is taken from the header just written, not asked again: a file that has
            // grown since is cut at that size and the next entry still starts where the reader
            // expects it.
            const long size = entrySize(tarheader);
            // A file that shrank under us would leave an entry shorter than its header says
            // and every later entry unreadable.
            if (copyFile(in, out, size) != size)
                raise(kWriteArchiveFileSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
        }
        out.close();
        return static_cast<bool>(out);
    } catch (const exceptions::SysError&) {
        raise(kWriteArchiveFileSignature, __LINE__, TarLibException::FILE_OPEN_ERROR);
    }
}

void ConfcheckTarImpl::CreateHeader(const std::string& filename) {
    // Clears what the previous entry left, such as the tail of a longer name, and gives the unused
    // fields a fixed value.
    std::memset(&tarheader, 0, sizeof tarheader);
    const std::string path = canonical(filename);
    if (Sys::isType(path, Sys::DIRECTORY))
        tarheader.typeflag = kDirectoryType;
    else if (Sys::isType(path, Sys::REGULAR_FILE))
        tarheader.typeflag = kRegularFileType;
    else
        tarheader.typeflag = kDirectoryType;
    // With dir_path "/data", "/data/tree/a.txt" becomes "/tree/a.txt". The start is limited to the
    // length of filename because substr throws when it lies beyond the end.
    const std::string name =
        filename.substr(filename.size() < dir_path.size() ? filename.size() : dir_path.size());
    // At most 99 of the 100 bytes are used, so the zero from memset still ends the name.
    if (name.size() > kMaxNameLength)
        raise(kCreateHeaderSignature, __LINE__, TarLibException::FILENAME_NOT_SUPPORTED);
    std::memcpy(tarheader.name, name.data(), name.size());
    // Written for directories too, but both extraction passes use the size of regular files only.
    std::snprintf(tarheader.size, sizeof tarheader.size, "%ld", Sys::getFileSize(path));
    tarheader.version[0] = kVersionMarker;
    tarheader.version[1] = kVersionMarker;
}

}  // namespace archive
