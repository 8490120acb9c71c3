// The core of the assistant bridge functions.
#include "assistant/bridge/assist_bridge.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cli/perl.h"
#include "common/crbl_errors.h"
#include "common/outside_steps.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

#include <atomic>

namespace {

// The host epoch and the disk-set lock as the storage layer last set them; handed to the
// interpreter under its lock at the start of every call, and the interpreter's epoch read back
// at the end.
std::atomic<unsigned long> g_hostEpoch{0};
std::atomic<int> g_diskSetsOrdered{0};

const char* const kAnswersEpoch = "Crbl::Assistant::AnswersEpoch";
const char* const kDiskSetsOrdered = "Crbl::Assistant::DiskSetsOrdered";
const char* const kNativeSteps = "Crbl::Assistant::NativeSteps";

void handHostStateIn(pTHX) {
    SV* epoch = get_sv(kAnswersEpoch, GV_ADD);
    unsigned long ours = g_hostEpoch.load();
    if (!SvOK(epoch) || SvUV(epoch) < ours) sv_setuv(epoch, ours);
    sv_setiv(get_sv(kDiskSetsOrdered, GV_ADD), g_diskSetsOrdered.load() ? 1 : 0);
    // What the native side did outside the process since the last call.
    sv_setuv(get_sv(kNativeSteps, GV_ADD), kv_outside_steps());
}

void readHostStateBack(pTHX) {
    SV* epoch = get_sv(kAnswersEpoch, 0);
    if (epoch == nullptr || !SvOK(epoch)) return;
    unsigned long theirs = SvUV(epoch);
    unsigned long ours = g_hostEpoch.load();
    while (theirs > ours && !g_hostEpoch.compare_exchange_weak(ours, theirs)) {
    }
}

// Kind, flavour and method go into an evaluated text: plain identifiers only.
bool isIdentifier(const char* text) {
    if (text == nullptr || !(isalpha(static_cast<unsigned char>(*text)) || *text == '_'))
        return false;
    for (const char* p = text; *p; ++p)
        if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return false;
    return true;
}

void clearOut(const crbl_bridge_out& o) {
    switch (o.type) {
        case CRBL_BRIDGE_TEXT:
        case CRBL_BRIDGE_COOKIE:
            *static_cast<char**>(o.target) = nullptr;
            break;
        case CRBL_BRIDGE_LIST:
            *static_cast<string_array**>(o.target) = nullptr;
            break;
        case CRBL_BRIDGE_INT:
            *static_cast<int*>(o.target) = 0;
            break;
        case CRBL_BRIDGE_BOOL:
            *static_cast<crbl_bool_t*>(o.target) = 0;
            break;
        case CRBL_BRIDGE_UINT:
            *static_cast<unsigned int*>(o.target) = 0;
            break;
        case CRBL_BRIDGE_USHORT:
            *static_cast<unsigned short*>(o.target) = 0;
            break;
        case CRBL_BRIDGE_INT64:
            *static_cast<long long*>(o.target) = 0;
            break;
        case CRBL_BRIDGE_UINT64:
            *static_cast<unsigned long long*>(o.target) = 0;
            break;
    }
}

bool isNumeric(const crbl_bridge_out& o) {
    return o.type != CRBL_BRIDGE_TEXT && o.type != CRBL_BRIDGE_COOKIE &&
           o.type != CRBL_BRIDGE_BOOL && o.type != CRBL_BRIDGE_LIST;
}

// A failed call hands out no allocation: the texts and lists already read are freed again.
// Numeric out-values keep what was read: a failure hash still carries them.
void releaseOut(const crbl_bridge_out& o) {
    if (o.type == CRBL_BRIDGE_TEXT || o.type == CRBL_BRIDGE_COOKIE) {
        free(*static_cast<char**>(o.target));
        *static_cast<char**>(o.target) = nullptr;
    } else if (o.type == CRBL_BRIDGE_LIST) {
        string_array* list = *static_cast<string_array**>(o.target);
        if (list != nullptr) string_array_free(list);
        *static_cast<string_array**>(o.target) = nullptr;
    } else if (o.type == CRBL_BRIDGE_BOOL) {
        *static_cast<crbl_bool_t*>(o.target) = 0;
    }
}

SV* encodeIn(pTHX_ const crbl_bridge_in& in) {
    switch (in.type) {
        case CRBL_BRIDGE_TEXT:
            return in.text != nullptr ? sv_2mortal(newSVpv(in.text, 0)) : sv_newmortal();
        case CRBL_BRIDGE_INT64:
        case CRBL_BRIDGE_UINT64: {
            char text[32];
            if (in.type == CRBL_BRIDGE_INT64)
                snprintf(text, sizeof text, "%lld", in.number);
            else
                snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(in.number));
            return sv_2mortal(newSVpv(text, 0));
        }
        case CRBL_BRIDGE_LIST:
            return sv_2mortal(newRV_noinc(reinterpret_cast<SV*>(crbl_perl_new_array(in.list))));
        case CRBL_BRIDGE_UINT:
            return sv_2mortal(newSVuv(static_cast<UV>(in.number)));
        default:
            return sv_2mortal(newSViv(static_cast<IV>(in.number)));
    }
}

// An entry of the result hash (null when missing), with its magic run.
SV* fetchEntry(pTHX_ HV* hash, const char* key) {
    SV** entry = hv_fetch(hash, key, static_cast<I32>(strlen(key)), 0);
    if (entry == nullptr) return nullptr;
    SvGETMAGIC(*entry);
    return *entry;
}

// A 64-bit number crosses as decimal text. Only a text that is wholly such a number, in range,
// is read: Perl writes a sum beyond the range in floating point ("1.84467440737179e+19"), and
// reading its leading digits would hand on some other size.
bool wholeDecimal(const char* text, bool isSigned, long long* signedOut,
                  unsigned long long* unsignedOut) {
    const char* digits = isSigned && text[0] == '-' ? text + 1 : text;
    if (digits[0] == '\0') return false;
    for (const char* c = digits; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    errno = 0;
    char* end = nullptr;
    if (isSigned)
        *signedOut = strtoll(text, &end, 10);
    else
        *unsignedOut = strtoull(text, &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// A number that cannot be read makes the call fail as a missing one does (900).
int notANumber(const char* key, const char* method, const char* text) {
    fprintf(stderr, "Return value '%s' of function %s is not a whole number: %s\n", key, method,
            text);
    return CRBL_ERROR_PERL_NO_HASH_RETURN;
}

// Texts, truth values and lists are read by the result readers, which answer RETVAL when it
// is not 0; numbers are read whatever RETVAL says (missing: 900; undefined: 0).
int readOut(pTHX_ HV* hash, const crbl_bridge_out& o, const char* method) {
    switch (o.type) {
        case CRBL_BRIDGE_TEXT:
        case CRBL_BRIDGE_COOKIE:
            return crbl_perl_get_out_string(hash, static_cast<char**>(o.target), o.key, method);
        case CRBL_BRIDGE_BOOL:
            return crbl_perl_get_out_bool(hash, static_cast<crbl_bool_t*>(o.target), o.key, method);
        case CRBL_BRIDGE_LIST:
            return crbl_perl_get_out_string_array(hash, static_cast<string_array**>(o.target),
                                                  o.key, method);
        default:
            break;
    }
    SV* value = fetchEntry(aTHX_ hash, o.key);
    if (value == nullptr) return CRBL_ERROR_PERL_NO_HASH_RETURN;
    if (!SvOK(value)) return 0;  // the out-value was set to 0 before the call
    switch (o.type) {
        case CRBL_BRIDGE_INT:
            *static_cast<int*>(o.target) = static_cast<int>(SvIV_nomg(value));
            break;
        case CRBL_BRIDGE_UINT:
            *static_cast<unsigned int*>(o.target) = static_cast<unsigned int>(SvUV_nomg(value));
            break;
        case CRBL_BRIDGE_USHORT:
            *static_cast<unsigned short*>(o.target) = static_cast<unsigned short>(SvUV_nomg(value));
            break;
        case CRBL_BRIDGE_INT64: {
            const char* text = SvPV_nolen_const(value);
            long long number = 0;
            if (!wholeDecimal(text, true, &number, nullptr)) return notANumber(o.key, method, text);
            *static_cast<long long*>(o.target) = number;
            break;
        }
        case CRBL_BRIDGE_UINT64: {
            // Read as unsigned: values above the signed range keep their value.
            const char* text = SvPV_nolen_const(value);
            unsigned long long number = 0;
            if (!wholeDecimal(text, false, nullptr, &number))
                return notANumber(o.key, method, text);
            *static_cast<unsigned long long*>(o.target) = number;
            break;
        }
    }
    return 0;
}

int failWithText(char** error_string, const char* text, int status) {
    if (error_string != nullptr) {
        *error_string = strdup(text);
        if (*error_string == nullptr) return CRBL_ERROR_NO_MEMORY;
    }
    return status;
}

// A Perl error of the call: reported like Perl would, then handed to the caller as 900.
int perlError(pTHX_ const char* kind, const char* flavour, const char* method,
              char** error_string) {
    std::string message = SvPV_nolen(ERRSV);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    fprintf(stderr, "Assistant call %s %s %s failed: %s\n", kind, flavour, method, message.c_str());
    sv_setpvs(ERRSV, "");
    return failWithText(error_string, message.c_str(), CRBL_ERROR_PERL_NO_HASH_RETURN);
}

}  // namespace

int crbl_bridge_call(const char* kind, const char* flavour, const char* method,
                     const crbl_bridge_in* in, size_t in_count, const crbl_bridge_out* out,
                     size_t out_count, char** error_string) {
    // 1. Nothing is handed out unless the call succeeds.
    if (error_string != nullptr) *error_string = nullptr;
    for (size_t i = 0; i < out_count; ++i) clearOut(out[i]);
    if (!isIdentifier(kind) || !isIdentifier(flavour) || !isIdentifier(method))
        return failWithText(error_string, "invalid assistant name", CRBL_ERROR_BAD_PARAM);
    if (g_perlInterpreter == nullptr)
        return failWithText(error_string, "the Perl interpreter is not running",
                            CRBL_ERROR_PERL_NO_HASH_RETURN);
    if (crbl_perl_lock_held()) {
        // Entering again from inside the interpreter would wait for itself for ever.
        fprintf(stderr, "Assistant call %s %s %s refused: made from inside the interpreter\n", kind,
                flavour, method);
        return failWithText(error_string, "assistant call from inside the interpreter",
                            CRBL_ERROR_LOCK_ERROR);
    }

    // 2. The lock and the thread's interpreter.
    crbl_perl_lock();
    crbl_perl_set_context();
    dTHXa(g_perlInterpreter);

    // The scope is opened before the lookup so that the object it returns is freed with the
    // call's other temporaries.
    ENTER;
    SAVETMPS;
    int status = 0;
    handHostStateIn(aTHX);

    // 3. The flavour object.
    std::string lookup = std::string("Crbl::Assistant::Lookup('") + kind + "', '" + flavour +
                         "', '" + method + "');";
    SV* object = eval_pv(lookup.c_str(), FALSE);
    if (SvTRUE(ERRSV)) {
        status = perlError(aTHX_ kind, flavour, method, error_string);
    } else {
        // 4. and 5. The method, called on the object with the in-values.
        dSP;
        PUSHMARK(SP);
        XPUSHs(object);
        for (size_t i = 0; i < in_count; ++i) XPUSHs(encodeIn(aTHX_ in[i]));
        PUTBACK;
        int count = call_method(method, G_SCALAR | G_EVAL);
        SPAGAIN;
        SV* result = count > 0 ? POPs : &PL_sv_undef;
        PUTBACK;
        if (SvTRUE(ERRSV)) {
            status = perlError(aTHX_ kind, flavour, method, error_string);
        } else {
            // 6. The result hash.
            HV* hash = nullptr;
            status = crbl_perl_get_result_hash(result, &hash, error_string);
            if (status == 0) {
                // 7. The status.
                int retval = 0;
                if (error_string != nullptr) {
                    crbl_perl_get_status(hash, &retval, error_string);
                } else {
                    SV* value = fetchEntry(aTHX_ hash, "RETVAL");
                    retval = value != nullptr && SvOK(value) ? static_cast<int>(SvIV_nomg(value))
                                                             : CRBL_ERROR_PERL_NO_HASH_RETURN;
                }
                // 8. The out-values in signature order. The readers' results are combined
                // bitwise; a missing number replaces the status and ends the reading.
                status = retval;
                for (size_t i = 0; i < out_count; ++i) {
                    int rc = readOut(aTHX_ hash, out[i], method);
                    if (isNumeric(out[i])) {
                        if (rc != 0) {
                            status = rc;
                            break;
                        }
                    } else {
                        status |= rc;
                    }
                }
            }
        }
    }

    // 9. Temporaries, scope and lock, whatever happened above.
    readHostStateBack(aTHX);
    FREETMPS;
    LEAVE;
    crbl_perl_unlock();

    // 10.
    if (status != 0)
        for (size_t i = 0; i < out_count; ++i) releaseOut(out[i]);
    return status;
}

void crbl_bridge_host_changed(void) {
    ++g_hostEpoch;
}

unsigned long crbl_bridge_host_epoch(void) {
    return g_hostEpoch.load();
}

void crbl_bridge_disk_sets_ordered(int held) {
    g_diskSetsOrdered.store(held ? 1 : 0);
}
