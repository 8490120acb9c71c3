// Reading an enciphered data file record by record: the file is deciphered whole into a text
// stream, then one reused record reads it until the text is used up.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "confchecker/encryption/DESDecryptor.h"

namespace engine {

// Calls each(record) after every record read, with the one reused record object.
template <class Record, class Each>
void forEachRecord(const std::string& path, Each each) {
    std::stringstream text;
    {
        auto decryptor = std::make_unique<encryption::DESDecryptor>(path);
        decryptor->Decrypt(text);
    }
    Record record;
    while (record.readnextrecord(text)) each(record);
}

}  // namespace engine
