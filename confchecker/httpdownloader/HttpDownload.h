// Fetches a document named by a web address into a file of the current directory, with the
// external program wget. One object per address; the caller deletes the file it gets back.
#pragma once

#include <string>

namespace httpdownloader {

class HttpDownload {
  public:
    explicit HttpDownload(std::string webaddr) : m_urlname(std::move(webaddr)) {}
    virtual ~HttpDownload() = default;
    // The full path of the local file the document was written to.
    virtual std::string downloadPage() = 0;

  protected:
    std::string m_urlname;
};

class WgetImpl : public HttpDownload {
  public:
    // Throws HttpDownloadLibException* (WGET_NOT_INSTALLED) when no PATH directory holds an
    // executable wget.
    explicit WgetImpl(const std::string& webaddr);
    void checkWget(const std::string& path);
    // "<cwd>/<last component of the address>temp". Throws HttpDownloadLibException*
    // (FILE_WRITE_ERROR, URL_NOT_REACHABLE); a failed fetch leaves no file.
    std::string downloadPage() override;

  private:
    std::string m_outFileName;
    bool m_wgetinstalled = false;
};

}  // namespace httpdownloader
