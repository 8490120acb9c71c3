// The checker's own archive format: the field layout of a tar header, not its encodings.
//
// Each entry is a 500-byte header (name, decimal size, a type byte 1 for a regular file and 0
// for a directory, the version marker "CC"), followed for a regular file by exactly its size
// in bytes. No padding, no checksum, no end marker. Extraction is two passes: the first checks
// every header and creates the directories, the second writes the files, so a damaged archive
// is refused before any file is written.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include "confchecker/archive/Tar.h"

namespace archive {

class ConfcheckTarImpl : public Tar {
  public:
    struct TarFileHeader {
        char name[100];
        char mode[8];
        char uid[8];
        char gid[8];
        char size[12];
        char mtime[12];
        char chksum[8];
        char typeflag;
        char linkname[100];
        char magic[6];
        char version[2];
        char uname[32];
        char gname[32];
        char devmajor[8];
        char devminor[8];
        char prefix[155];
    };
    static_assert(sizeof(TarFileHeader) == 500);

    static constexpr char kDirectoryType = 0;
    static constexpr char kRegularFileType = 1;
    static constexpr char kVersionMarker = 0x43;
    static constexpr std::size_t kMaxNameLength = 99;

    // FileToArchive is the tree to write, or the directory to extract into; both are taken
    // in canonical form. Throws exceptions::TarLibException*.
    ConfcheckTarImpl(const std::string& FileToArchive, const std::string& TarFileName);
    ~ConfcheckTarImpl() override = default;

    // Both throw exceptions::TarLibException* and nothing else.
    void Archive() override;
    void Extract() override;

  private:
    void CreateHeader(const std::string& filename);
    bool WriteArchiveFile(const std::string& filename);
    void CreateDirStruct();
    // The second pass of Extract: writes the regular files.
    void ExtractFiles();
    void makeDirectory(const std::string& path);
    // Copies up to szBytes; returns the count copied (short when the input ends first).
    long copyFile(std::istream& in, std::ostream& out, long szBytes);

    TarFileHeader tarheader{};
    std::string dir_path;
    std::string m_canonicalTar;
};

}  // namespace archive
