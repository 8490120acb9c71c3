/*
 * Holds the starting values of the process-wide names and masks secrets in a copy of the text.
 */
#include "sbl/core/sblglobals.h"

#include <string.h>

const char* g_productName = "kelvane";
char* g_productVersion = const_cast<char*>("5.2");
char* g_localHostName = nullptr;
int g_ostype = OS_UNKNOWN;

std::string crbl_mask_secret(const char* text, const char* secret) {
    std::string result = text ? text : "";
    if (!secret || !*secret) return result;
    const size_t length = strlen(secret);
    // The search resumes behind the inserted mask, so a secret such as "*" cannot match the mask
    // and loop forever.
    for (size_t at = result.find(secret); at != std::string::npos;
         at = result.find(secret, at + strlen(CRBL_SECRET_MASK)))
        result.replace(at, length, CRBL_SECRET_MASK);
    return result;
}
