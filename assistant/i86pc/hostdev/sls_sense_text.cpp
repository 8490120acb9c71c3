// Texts for SCSI sense data: the sense key, the additional sense code and qualifier, and the
// message users see, with advice for three conditions of the storage systems' LUNs.
#include <stdio.h>
#include <stdlib.h>

#include "assistant/i86pc/hostdev/sls_scsi.h"

namespace {

// Turns the sense bytes of a failed SCSI command into text. SLSScsiErrorText takes the key, code
// and qualifier from the sense buffer, looks first for an advice row that matches all three, and
// otherwise joins the texts of SLSSenseKeyText and SLSAscText into one message. The tables are
// constant, so the functions share no changing state. Each returned text is a separate malloc
// block of SLS_TEXT_SIZE bytes that the caller must free, and a null return has to be expected.
constexpr int kAnyQualifier = -1;

// The texts of additional sense codes. A row with a qualifier names that pair; the row with
// kAnyQualifier, last of its code, takes every other qualifier of the code ("%x" shows it).
struct AscText {
    int code;
    int qualifier;
    const char* text;
};

// The rows are searched from the top and the first match wins, so a code's kAnyQualifier row must
// stay below its exact rows or it would hide them. Code 0x04 with qualifier 3 finds its own row,
// while qualifier 9 falls to the last 0x04 row and gives "Unit not ready/qualifier(0x9)". The
// texts serve as printf formats: a new row may hold at most one %x and no other conversion.
const AscText kAscTexts[] = {
    {0x00, 0, "ASC None/ASCQ None"},
    {0x00, kAnyQualifier, "ASC None/qualifier(0x%x)"},
    {0x04, 0, "Unit not ready/Unreportable"},
    {0x04, 1, "Unit not ready/Becoming ready"},
    {0x04, 2, "Unit not ready/Init command req."},
    {0x04, 3, "Unit not ready/Manual intervention required"},
    {0x04, 4, "Unit not ready/Format in progress"},
    {0x04, kAnyQualifier, "Unit not ready/qualifier(0x%x)"},
    {0x0C, 0, "Write error"},
    {0x0C, 2, "Write error/Auto reallocation failed"},
    {0x0C, kAnyQualifier, "Write error/qualifier(0x%x)"},
    {0x11, 0, "Read retries exhausted"},
    {0x11, kAnyQualifier, "Read retries exhausted/Unknown qualifier(0x%x)"},
    {0x16, 2, "Sync byte error/recommend rewrite"},
    {0x16, 4, "Sync byte error/recommend reassign"},
    {0x16, kAnyQualifier, "Sync byte error/qualifier(0x%x)"},
    {0x17, 7, "Recovered data no ECC/recommend reassign"},
    {0x17, 8, "Recovered data no ECC/recommend rewrite"},
    {0x17, kAnyQualifier, "Recovered data no ECC/qualifier(0x%x)"},
    {0x18, 5, "Recovered data with ECC/recommend reassign"},
    {0x18, 6, "Recovered data with ECC/recommend rewrite"},
    {0x18, kAnyQualifier, "Recovered data with ECC/qualifier(0x%x)"},
    {0x1A, kAnyQualifier, "Parameter list length error/qualifier(0x%x)"},
    {0x20, kAnyQualifier, "Invalid command operation code/qualifier(0x%x)"},
    {0x21, kAnyQualifier, "Logical block address out of range/qualifier(0x%x)"},
    {0x24, kAnyQualifier, "Invalid field in CDB/qualifier(0x%x)"},
    {0x25, kAnyQualifier, "Logical unit not supported/qualifier(0x%x)"},
    {0x26, 1, "Invalid field in parameter list/parameter not supported"},
    {0x26, kAnyQualifier, "Invalid field in parameter list/qualifier(0x%x)"},
    {0x27, 0, "Write protected"},
    {0x27, kAnyQualifier, "Write protected/qualifier(0x%x)"},
    {0x29, kAnyQualifier, "Power-on reset/qualifier(0x%x)"},
    {0x2A, 0, "Reservation preempted/parameters changed"},
    {0x2A, 1, "Reservation preempted/mode parameters changed"},
    {0x2A, 2, "Reservation preempted/log parameters changed"},
    {0x2A, 3, "Reservation preempted/reservations preempted"},
    {0x2A, 4, "Reservation preempted/reservations released"},
    {0x2A, 5, "Reservation preempted/registrations released"},
    {0x2A, kAnyQualifier, "Reservation preempted/qualifier(0x%x)"},
    {0x2F, kAnyQualifier, "Commands cleared by another/qualifier(0x%x)"},
    {0x30, 1, "Cannot read medium/Unknown format"},
    {0x30, 2, "Cannot read medium/Incompatible format"},
    {0x30, 4, "Cannot write medium/Unknown format"},
    {0x30, 5, "Cannot write medium/Incompatible format"},
    {0x30, kAnyQualifier, "Cannot write medium/qualifier(0x%x)"},
    {0x31, 0, "Medium format corrupted"},
    {0x31, kAnyQualifier, "Medium format corrupted/qualifier(0x%x)"},
    {0x35, kAnyQualifier, "Enclosure services error/qualifier(0x%x)"},
    {0x47, 0, "Parity error/SCSI parity error"},
    {0x47, kAnyQualifier, "Parity error/qualifier(0x%x)"},
    {0x5D, 0, "PFA event"},
    {0x5D, kAnyQualifier, "PFA event/qualifier(0x%x)"},
    {0x80, kAnyQualifier, "Vendor-specific (0x80)/qualifier(0x%x)"},
};

// Indexed by the sense key's four bits, so it must keep exactly 16 entries in key order, the
// "Unknown" ones included.
const char* const kSenseKeyTexts[16] = {
    "No Sense",       "Recovered Error", "Not Ready",      "Medium Error",
    "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect",
    "Blank Check",    "Vendor specific", "Unknown",        "Aborted Command",
    "Unknown",        "Volume Overflow", "Unknown",        "Unknown"};

// Advice for conditions the storage systems' LUNs report.
struct Advice {
    // All three values must match exactly; there is no wildcard here, unlike in AscText.
    int key, code, qualifier;
    const char* text;
};

// The first two rows differ only in the key, so the same code and qualifier, 0x04/0x03, lead to
// different advice for Unit Attention (0x06) and Not Ready (0x02).
const Advice kAdvice[] = {
    {0x06, 0x04, 0x03,
     "LUN may be offline; check controller console and run strafs_check on controller"},
    {0x02, 0x04, 0x03,
     "LUN may be offline due to NVRAM failure on controller; check controller console and "
     "controller NVFAIL documents"},
    {0x05, 0x25, 0x00,
     "The LUN's volume may be offline; check controller console and run vol status\nOr the LUN "
     "may be have been unmapped; check controller console and run lun show"},
};

// The memory is uninitialised and null when none is left; each user checks it before writing.
char* newText() {
    return static_cast<char*>(malloc(SLS_TEXT_SIZE));
}

}  // namespace

char* SLSSenseKeyText(int senseKey) {
    char* text = newText();
    // The mask keeps the index within the 16 texts whatever the upper bits hold: 0x25 becomes 5,
    // "Illegal Request".
    if (text != nullptr) snprintf(text, SLS_TEXT_SIZE, "%s", kSenseKeyTexts[senseKey & 0x0F]);
    return text;
}

// Returns a text for any pair: an exact row, else the code's general row, else the bare numbers.
// Null means only that memory ran out.
char* SLSAscText(int code, int qualifier) {
    char* text = newText();
    if (text == nullptr) return nullptr;
    for (const AscText& row : kAscTexts) {
        if (row.code != code || (row.qualifier != kAnyQualifier && row.qualifier != qualifier))
            continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
        // The row's text is the format and qualifier its one argument. Rows naming an exact pair
        // have no %x and ignore it, which is why the extra-argument warning is switched off around
        // this call.
        snprintf(text, SLS_TEXT_SIZE, row.text, qualifier);
#pragma GCC diagnostic pop
        return text;
    }
    // Reached by codes without any row: 0x3F with qualifier 0x0E gives "sense
    // code(0x3f)/qualifier(0xe)".
    snprintf(text, SLS_TEXT_SIZE, "sense code(0x%x)/qualifier(0x%x)", code, qualifier);
    return text;
}

// The buffer must hold at least 14 bytes in the fixed sense format, since byte 13 is read. Null
// comes back both for sense without the valid bit and for lack of memory.
char* SLSScsiErrorText(const unsigned char* sense) {
    // Bit 7 of byte 0 marks the sense as valid; a cleared buffer stops here and yields no text.
    if ((sense[0] & 0x80) == 0) return nullptr;
    // Byte 2 is kept whole for the advice search and the printed number; SLSSenseKeyText takes
    // only its low four bits.
    int key = sense[2], code = sense[12], qualifier = sense[13];
    char* text = newText();
    if (text == nullptr) return nullptr;
    // Advice replaces the whole message, so a text returned from here shows no sense numbers.
    for (const Advice& a : kAdvice) {
        if (a.key == key && a.code == code && a.qualifier == qualifier) {
            snprintf(text, SLS_TEXT_SIZE, "%s", a.text);
            return text;
        }
    }
    char* keyText = SLSSenseKeyText(key);
    char* ascText = SLSAscText(code, qualifier);
    // Sense 0x03/0x11/0x00 gives "SCSI error (0x03/0x11/0x00):  Medium Error:  Read retries
    // exhausted". A part that could not be allocated is left blank and the numbers still reach the
    // user; the free calls below accept null.
    snprintf(text, SLS_TEXT_SIZE, "SCSI error (0x%02x/0x%02x/0x%02x):  %s:  %s", key, code,
             qualifier, keyText != nullptr ? keyText : "", ascText != nullptr ? ascText : "");
    free(keyText);
    free(ascText);
    return text;
}
