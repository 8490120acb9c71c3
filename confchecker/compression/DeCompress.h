// The shape of a decompressor: read decoded bytes from the source, write them to the
// destination.
#pragma once

namespace compression {

class DeCompress {
  public:
    DeCompress() = default;
    DeCompress(const DeCompress&) = delete;
    DeCompress& operator=(const DeCompress&) = delete;

    // Up to BUFSIZE bytes into buffer: the count, 0 at the end, below 0 on error.
    virtual int readFile(char* buffer, long BUFSIZE) = 0;
    // BUFSIZE bytes from buffer: the count written, below 0 on error.
    virtual int writeFile(char* buffer, long BUFSIZE) = 0;
    virtual ~DeCompress() = default;
};

}  // namespace compression
