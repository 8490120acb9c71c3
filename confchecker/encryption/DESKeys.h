// Key making and the block loop of the checker's data-file cipher.
//
// Every 8-byte block is enciphered on its own, as a one-block PCBC operation started from the
// same fixed vector: plain = D(K, cipher) ^ IV for every block, nothing chained between
// blocks. The data files are made that way, so the reader must do the same. The pass phrase
// and the vector come from the build setting and are rebuilt in local storage on every call;
// callers wipe the schedule and vector when they are done.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <cstring>

#include "confchecker/encryption/DataKeySetting.h"

namespace encryption {

// Fills the key schedule and the 8-byte vector from the build's setting.
template <class Schedule, class Block>
void generateDESKeys(Schedule& schedule, Block& iv) {
    char passphrase[16];
    KVX_BUILD_DATA_PASSPHRASE(passphrase);
    DES_cblock key;
    DES_string_to_key(passphrase, &key);
    // DES_set_key does no parity or weak-key refusal unless asked; its answer tells nothing
    // the data files could act on.
    (void)DES_set_key(&key, &schedule);
    unsigned char vector[8];
    KVX_BUILD_DATA_IV(vector);
    std::memcpy(&iv, vector, sizeof vector);
    OPENSSL_cleanse(passphrase, sizeof passphrase);
    OPENSSL_cleanse(&key, sizeof key);
    OPENSSL_cleanse(vector, sizeof vector);
}

// The block loop: read up to INBUF bytes, run one PCBC operation from the untouched vector,
// hand the OUTBUF-byte block on; stops at the first read of 0 bytes or fewer. A short last
// block is taken as if padded with zero bytes.
template <class Obj, class Schedule, class Block>
void DESHelper(Obj& ObjDes, long INBUF, long OUTBUF, Schedule& schedule, Block& iv3, int enc) {
    unsigned char in[8];
    unsigned char out[8];
    const long inSize = INBUF < 8 ? INBUF : 8;
    const long outSize = OUTBUF < 8 ? OUTBUF : 8;
    for (;;) {
        std::memset(in, 0, sizeof in);
        std::memset(out, 0, sizeof out);
        const int got = ObjDes.readFile(in, inSize);
        if (got <= 0) break;
        // DES_pcbc_encrypt leaves its vector argument as it was, so every block starts from
        // the same vector; a copy makes that independent of the library's habit.
        Block blockIv;
        std::memcpy(&blockIv, &iv3, sizeof blockIv);
        DES_pcbc_encrypt(in, out, got, &schedule, &blockIv, enc);
        ObjDes.writeFile(out, outSize);
    }
    OPENSSL_cleanse(in, sizeof in);
    OPENSSL_cleanse(out, sizeof out);
}

}  // namespace encryption
