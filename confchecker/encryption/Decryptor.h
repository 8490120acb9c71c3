// The shape of a data-file decryptor: read enciphered bytes, write plain bytes, decipher a
// whole file into a text stream.
#pragma once

#include <sstream>
#include <string>

namespace encryption {

class Decryptor {
  public:
    explicit Decryptor(const std::string& inputFile) : m_inputFile(inputFile) {}
    Decryptor(const Decryptor&) = delete;
    Decryptor& operator=(const Decryptor&) = delete;

    virtual int readFile(unsigned char* inbuf, long BUFSIZE) = 0;
    virtual int writeFile(unsigned char* outbuf, long BUFSIZE) = 0;
    virtual int Decrypt(std::stringstream& decryptStream) = 0;
    virtual ~Decryptor() = default;

  protected:
    std::string m_inputFile;
};

}  // namespace encryption
