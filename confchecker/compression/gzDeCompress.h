// Decompresses a gzip file into a sibling file, through one buffer of the system page size.
//
// The constructor does the whole job and leaves nothing open. Plain (not gzip) data passes
// through unchanged, as zlib's reader does. A damaged stream or a destination that cannot take
// the data is reported: the callers read the destination next, and a bundle or configuration
// that silently lost its tail would be taken for a whole one.
#pragma once

#include <zlib.h>

#include <string>

#include "confchecker/compression/DeCompress.h"

namespace compression {

class gzDeCompress : public DeCompress {
  public:
    // Throws exceptions::CompressException*; both files are closed on every path.
    gzDeCompress(const std::string& source, const std::string& destination);
    ~gzDeCompress() override = default;

    int readFile(char* buffer, long BUFSIZE) override;
    int writeFile(char* buffer, long BUFSIZE) override;
    void cleanUp();

  private:
    int destFd = -1;
    gzFile sourceGzFd = nullptr;
    long BUFFERCHUNK = 0;
};

// The copy loop. Throws exceptions::CompressException* when the source turns out damaged or a
// write does not take the whole chunk; what was decoded before stays in the destination.
template <class T>
void GzRoutine(T& ObjGz, long bufChunk);

}  // namespace compression
