// Deciphers one of the checker's data files (*.xml.enc) into a text stream.
//
// The container is a 512-byte header (four characters of algorithm name, the plain length as
// decimal text, reserved bytes) followed by 8-byte cipher blocks up to the end of the file.
// Each plain block contributes its bytes up to its first NUL, so the zero padding of the last
// block goes away and a NUL inside the text drops only the rest of its own block.
#pragma once

#include <sstream>
#include <string>

#include "confchecker/encryption/Decryptor.h"

namespace encryption {

struct DESHeader {
    char encryptAlgo[4];
    char lastRead[4];
    char unusedDes[504];
};
static_assert(sizeof(DESHeader) == 512);

class DESDecryptor : public Decryptor {
  public:
    // Opens the file read-only; EncryptionException* when it cannot be opened.
    explicit DESDecryptor(const std::string& source);
    ~DESDecryptor() override;

    int readFile(unsigned char* inbuf, long BUFSIZE) override;
    int writeFile(unsigned char* outbuf, long BUFSIZE) override;
    // Appends the whole plain text to the stream and closes the file; returns the close's
    // result. EncryptionException* when the header cannot be read.
    int Decrypt(std::stringstream& decryptStream) override;

    int getLastRead() const { return lastRead; }

  private:
    void ReadHeader();
    int cleanUp();

    int sourceFd = -1;
    int lastRead = 0;
    std::stringstream* decryptData = nullptr;
};

}  // namespace encryption
