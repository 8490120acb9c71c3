// The credential files' cipher. The low-level DES calls are the only way to keep the files
// readable by every program of the installation and by files written before; they are
// deprecated in OpenSSL 3, so their warnings are silenced here and only here.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "sbl/core/pwcipher.h"

#include <openssl/crypto.h>
#include <openssl/des.h>

#include <stdlib.h>
#include <string.h>

#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"
#include "sbl/core/sblmisc.h"

pthread_mutex_t encryptionMutex = PTHREAD_MUTEX_INITIALIZER;

int pwcipher_parse_iv(const char* ivText, unsigned char iv[8]) {
    if (ivText == nullptr || strlen(ivText) != 16) return -1;
    for (int i = 0; i < 8; i++) {
        int hi = sbl_hex_digit(ivText[2 * i]);
        int lo = sbl_hex_digit(ivText[2 * i + 1]);
        if (hi < 0 || lo < 0) return -1;
        iv[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return 0;
}

int pwcipher_check_settings(const char* passphrase, const char* ivText, const char** reason) {
    unsigned char iv[8];
    if (pwcipher_parse_iv(ivText, iv) != 0) {
        *reason = "The value must be 16 hexadecimal digits.";
        return -1;
    }
    OPENSSL_cleanse(iv, sizeof iv);
    if (passphrase == nullptr || passphrase[0] == '\0') {
        *reason = "The pass phrase must not be empty.";
        return -1;
    }
    DES_cblock key;
    DES_string_to_key(passphrase, &key);
    bool weak = DES_is_weak_key(&key) != 0;
    OPENSSL_cleanse(&key, sizeof key);
    if (weak) {
        *reason = "The pass phrase gives a weak cipher key; choose another one.";
        return -1;
    }
    return 0;
}

int pwcipher_run(const char* passphrase, const char* ivText, const unsigned char* input,
                 unsigned char* output, long length, int encrypt) {
    if (length <= 0) return CRBL_SUCCESS;
    long rounded = (length + 7) / 8 * 8;
    DES_cblock iv;
    if (passphrase == nullptr || pwcipher_parse_iv(ivText, iv) != 0) {
        // Deciphering with a wrong vector would hand out garbage as credentials, enciphering
        // would write a file no other program can read: refuse instead.
        memset(output, 0, static_cast<size_t>(rounded));
        return CRBL_ERROR_CONFIG_FILE_ERROR;
    }

    // The cipher reads whole blocks: a short tail is run from a zero-padded copy so that
    // nothing beyond the caller's input is read.
    unsigned char* padded = nullptr;
    const unsigned char* source = input;
    if (rounded != length) {
        padded = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(rounded)));
        if (padded == nullptr) {
            memset(output, 0, static_cast<size_t>(rounded));
            return CRBL_ERROR_NO_MEMORY;
        }
        memcpy(padded, input, static_cast<size_t>(length));
        source = padded;
    }

    DES_cblock key;
    DES_key_schedule schedule;
    DES_string_to_key(passphrase, &key);
    DES_set_key(&key, &schedule);
    DES_pcbc_encrypt(source, output, rounded, &schedule, &iv, encrypt ? DES_ENCRYPT : DES_DECRYPT);

    OPENSSL_cleanse(&key, sizeof key);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    if (padded != nullptr) crush(padded, static_cast<size_t>(rounded));
    return CRBL_SUCCESS;
}

int do_encryption(const unsigned char* input, unsigned char* output, long length, int encrypt) {
    return pwcipher_run(config_get_string("credential-passphrase"),
                        config_get_string("credential-iv"), input, output, length, encrypt);
}

int do_encryption1(const unsigned char* input, unsigned char** output, unsigned int size,
                   int encrypt) {
    size_t rounded = (static_cast<size_t>(size) + 7) / 8 * 8;
    *output = static_cast<unsigned char*>(malloc(rounded > 0 ? rounded : 1));
    if (*output == nullptr) return CRBL_ERROR_NO_MEMORY;
    pthread_mutex_lock(&encryptionMutex);
    int status = do_encryption(input, *output, static_cast<long>(size), encrypt);
    pthread_mutex_unlock(&encryptionMutex);
    if (status != CRBL_SUCCESS) {
        crush(*output, rounded > 0 ? rounded : 1);
        *output = nullptr;
    }
    return status;
}

void crush(void* buffer, size_t length) {
    if (buffer == nullptr) return;
    OPENSSL_cleanse(buffer, length);
    free(buffer);
}
