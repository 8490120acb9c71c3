// Cipher of the credential files: DES in PCBC mode, the key made from a pass phrase with the
// classic string-to-key derivation, every run starting from the same 8-byte initialisation
// vector. The pass phrase and the vector are installation settings ("credential-passphrase",
// "credential-iv"), the same in every program that reads or writes the files.
//
// Nothing here needs the daemon: stand-alone programs that only read a credential file link
// this unit alone (with the configuration library).
#pragma once

#include <pthread.h>
#include <stddef.h>

// Serialises every cipher run of the process. The job code takes it before a fork and
// releases it in both processes afterwards.
extern pthread_mutex_t encryptionMutex;

// Runs the cipher over length bytes of input into output (enciphers when encrypt is non-zero,
// else deciphers), with the configured pass phrase and initialisation vector. A length that is
// not a multiple of 8 is handled as if zero-padded to the next multiple; output must have room
// for the rounded-up length. Answers 0, or CRBL_ERROR_CONFIG_FILE_ERROR when the settings are
// unusable (the output is then zero-filled), or CRBL_ERROR_NO_MEMORY.
int do_encryption(const unsigned char* input, unsigned char* output, long length, int encrypt);

// Allocates *output (size rounded up to a multiple of 8; CRBL_ERROR_NO_MEMORY when that fails)
// and runs do_encryption under encryptionMutex. The caller frees *output (crush it when it
// holds plain text).
int do_encryption1(const unsigned char* input, unsigned char** output, unsigned int size,
                   int encrypt);

// The same cipher run with explicit settings; ivText is 16 hexadecimal digits.
int pwcipher_run(const char* passphrase, const char* ivText, const unsigned char* input,
                 unsigned char* output, long length, int encrypt);

// Parses 16 hexadecimal digits into 8 bytes; 0 on success, -1 otherwise.
int pwcipher_parse_iv(const char* ivText, unsigned char iv[8]);

// 0 when the cipher can use the pass phrase and the vector; otherwise -1 and *reason (a
// static text, never holding either value) says what is wrong: an empty pass phrase, one whose
// key is one of DES's weak or semi-weak keys, or a vector that is not 16 hexadecimal digits.
int pwcipher_check_settings(const char* passphrase, const char* ivText, const char** reason);

// Overwrites length bytes of buffer with zeros and frees it (free). Null is allowed.
void crush(void* buffer, size_t length);
