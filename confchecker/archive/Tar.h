// The shape of an archiver: a tree (or a target directory) and an archive file.
#pragma once

#include <string>

namespace archive {

class Tar {
  public:
    Tar(const std::string& pathToArchive, const std::string& tarFileName)
        : m_pathToArchive(pathToArchive), m_tarFileName(tarFileName) {}
    Tar(const Tar&) = delete;
    Tar& operator=(const Tar&) = delete;
    virtual ~Tar() = default;

    virtual void Archive() = 0;
    virtual void Extract() = 0;

  protected:
    std::string m_pathToArchive;
    std::string m_tarFileName;
};

}  // namespace archive
