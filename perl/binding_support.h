// What the native script bindings share: exact-text script errors, pointer objects checked
// against a registry of type names, the argument conversions, results that copy (and clear)
// native texts, and the tied variables and read-only constants of a package.
//
// Include after every other header: the interpreter's macros rename common words. Every
// function expects the interpreter context (pTHX) of the calling XSUB.
#pragma once

#ifndef PERL_NO_GET_CONTEXT
#define PERL_NO_GET_CONTEXT
#endif
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace kvbind {

// Ends the call with exactly this text in $@. The interpreter's own croak would append the
// script position to a text without a final newline; a binding's texts are part of its
// interface and are compared by scripts, so they are raised as they are.
[[noreturn]] inline void dieWith(pTHX_ SV* text) {
    Perl_die_unwind(aTHX_ text);
}

[[noreturn]] inline void dieText(pTHX_ const char* text) {
    dieWith(aTHX_ sv_2mortal(newSVpv(text, 0)));
}

[[noreturn]] inline void dieTypeError(pTHX_ int argnum, const char* function, const char* type) {
    dieWith(aTHX_ sv_2mortal(
        newSVpvf("Type error in argument %d of %s. Expected %s", argnum, function, type)));
}

// A pointer type: the name its type errors show, the class its wrapped pointers are blessed
// into, and the class names it accepts (its own name first). A match moves to the front so
// that the next check finds it first.
struct PointerType {
    const char* name;
    const char* className;
    const char* accepts[4];
    int acceptCount;
};

inline void addAcceptedName(PointerType& type, const char* name) {
    for (int i = 0; i < type.acceptCount; i++)
        if (strcmp(type.accepts[i], name) == 0) return;
    if (type.acceptCount < static_cast<int>(sizeof type.accepts / sizeof type.accepts[0]))
        type.accepts[type.acceptCount++] = name;
}

// Once per process and table: every type accepts its own name and its class name.
inline void registerTypes(PointerType* types, size_t count, bool* registered) {
    if (*registered) return;
    for (size_t i = 0; i < count; i++) {
        addAcceptedName(types[i], types[i].name);
        addAcceptedName(types[i], types[i].className);
    }
    *registered = true;
}

inline bool typeAccepts(pTHX_ PointerType& type, SV* object) {
    for (int i = 0; i < type.acceptCount; i++) {
        if (sv_derived_from(object, type.accepts[i])) {
            const char* matched = type.accepts[i];
            for (int j = i; j > 0; j--) type.accepts[j] = type.accepts[j - 1];
            type.accepts[0] = matched;
            return true;
        }
    }
    return false;
}

// Converts a pointer object: undef is a null pointer; an object of the type (or of a class
// derived from one the type accepts) gives its address; a blessed hash gives the address held
// by the object it is tied to. A null type accepts any object. False on any other value.
inline bool toPointer(pTHX_ SV* sv, void** out, PointerType* type) {
    SvGETMAGIC(sv);
    if (!SvOK(sv)) {
        *out = nullptr;
        return true;
    }
    if (!sv_isobject(sv)) return false;
    SV* object = sv;
    SV* referent = SvRV(sv);
    if (SvTYPE(referent) == SVt_PVHV) {
        MAGIC* tie = SvRMAGICAL(referent) ? mg_find(referent, PERL_MAGIC_tied) : nullptr;
        if (tie == nullptr || tie->mg_obj == nullptr || !sv_isobject(tie->mg_obj)) return false;
        object = tie->mg_obj;
        referent = SvRV(object);
    }
    // Only a plain scalar can hold an address.
    if (SvTYPE(referent) >= SVt_PVAV && SvTYPE(referent) != SVt_PVLV) return false;
    if (type != nullptr && !typeAccepts(aTHX_ * type, object)) return false;
    *out = INT2PTR(void*, SvIV(referent));
    return true;
}

// A pointer the callee writes through: undef and a wrong object raise the type error.
inline void* toRequiredPointer(pTHX_ SV* sv, int argnum, const char* function, PointerType& type) {
    void* pointer = nullptr;
    if (!toPointer(aTHX_ sv, &pointer, &type) || pointer == nullptr)
        dieTypeError(aTHX_ argnum, function, type.name);
    return pointer;
}

// The binding's arity check: any other number of arguments raises the usage text.
#define KVBIND_ARGS(count, usage) \
    if (items != (count)) kvbind::dieText(aTHX_ usage)
#define KVBIND_MIN_ARGS(count, usage) \
    if (items < (count)) kvbind::dieText(aTHX_ usage)

inline int toInt(pTHX_ SV* sv) {
    return static_cast<int>(SvIV(sv));
}

inline unsigned int toUnsigned(pTHX_ SV* sv) {
    return static_cast<unsigned int>(SvUV(sv));
}

// The scalar's own bytes for the duration of the call; undef is a null text.
inline char* toText(pTHX_ SV* sv) {
    SvGETMAGIC(sv);
    if (!SvOK(sv)) return nullptr;
    return SvPV_nomg_nolen(sv);
}

// A name argument: its text; an undefined value is a null text, or raises USAGE where the
// binding refuses it.
inline const char* toName(pTHX_ SV* sv, bool refuseUndefined, const char* usage) {
    const char* name = toText(aTHX_ sv);
    if (name == nullptr && refuseUndefined) dieText(aTHX_ usage);
    return name;
}

// Storage that lives until the statement that called the binding ends (also when it dies).
inline void* mortalBuffer(pTHX_ size_t size) {
    SV* holder = sv_2mortal(newSV(size > 0 ? size : 1));
    return SvPVX(holder);
}

inline SV* newTextResult(pTHX_ const char* text) {
    return text != nullptr ? sv_2mortal(newSVpv(text, 0)) : sv_newmortal();
}

// A callee's text output: copied into a result, then released.
inline SV* takeTextResult(pTHX_ char* text) {
    SV* result = newTextResult(aTHX_ text);
    free(text);
    return result;
}

// The same for a secret: the native copy is overwritten before it is released.
inline SV* takeSecretResult(pTHX_ char* text) {
    SV* result = newTextResult(aTHX_ text);
    if (text != nullptr) {
        volatile char* bytes = text;
        for (size_t i = 0, n = strlen(text); i < n; i++) bytes[i] = '\0';
        free(text);
    }
    return result;
}

// A hash entry with its magic run, or null when the key is absent.
inline SV* fetchKey(pTHX_ HV* hash, const char* key) {
    SV** slot = hv_fetch(hash, key, static_cast<I32>(strlen(key)), 0);
    if (slot == nullptr) return nullptr;
    SvGETMAGIC(*slot);
    return *slot;
}

// A size text: unsigned 64-bit, the base taken from the prefix ("0x" hexadecimal, "0" octal,
// else decimal); reading stops at the first character that does not fit; undef gives 0.
inline unsigned long long toSize(pTHX_ SV* sv) {
    SvGETMAGIC(sv);
    if (!SvOK(sv)) return 0;
    return strtoull(SvPV_nomg_nolen(sv), nullptr, 0);
}

// Package scalars bound to native globals: every read runs the getter, every assignment the
// setter. An integer variable shows an int; a text variable a char* (undef for null) whose
// assigned copies the binding owns (the start value is the program's constant).
struct Variable {
    const char* name;
    int* integer;
    char** text;
    char* ownedText;
};

inline int variableGet(pTHX_ SV* sv, MAGIC* mg) {
    Variable* variable = reinterpret_cast<Variable*>(mg->mg_ptr);
    if (variable->integer != nullptr)
        sv_setiv(sv, *variable->integer);
    else if (*variable->text != nullptr)
        sv_setpv(sv, *variable->text);
    else
        sv_setsv(sv, &PL_sv_undef);
    return 0;
}

inline int variableSet(pTHX_ SV* sv, MAGIC* mg) {
    Variable* variable = reinterpret_cast<Variable*>(mg->mg_ptr);
    if (variable->integer != nullptr) {
        *variable->integer = static_cast<int>(SvIV_nomg(sv));
        return 0;
    }
    char* copy = SvOK(sv) ? strdup(SvPV_nomg_nolen(sv)) : nullptr;
    if (variable->ownedText != nullptr && *variable->text == variable->ownedText)
        free(variable->ownedText);
    *variable->text = copy;
    variable->ownedText = copy;
    return 0;
}

inline MGVTBL g_variableVtbl = {variableGet, variableSet, nullptr, nullptr,
                                nullptr,     nullptr,     nullptr, nullptr};

// Creates package::name for each variable (once per interpreter).
inline void createVariables(pTHX_ const char* package, Variable* variables, size_t count) {
    for (size_t i = 0; i < count; i++) {
        char name[128];
        snprintf(name, sizeof name, "%s::%s", package, variables[i].name);
        SV* sv = get_sv(name, GV_ADD | GV_ADDMULTI);
        if (SvMAGICAL(sv) && mg_findext(sv, PERL_MAGIC_ext, &g_variableVtbl) != nullptr) continue;
        sv_setiv(sv, 0);
        sv_magicext(sv, nullptr, PERL_MAGIC_ext, &g_variableVtbl,
                    reinterpret_cast<const char*>(&variables[i]), 0);
    }
}

// A read-only package scalar: an integer, or a text when text is not null.
struct Constant {
    const char* name;
    long integer;
    const char* text;
};

inline void installConstants(pTHX_ const char* package, const Constant* constants, size_t count) {
    for (size_t i = 0; i < count; i++) {
        char name[128];
        snprintf(name, sizeof name, "%s::%s", package, constants[i].name);
        SV* sv = get_sv(name, GV_ADD | GV_ADDMULTI);
        if (SvREADONLY(sv)) continue;  // booted before in this interpreter
        if (constants[i].text != nullptr)
            sv_setpv(sv, constants[i].text);
        else
            sv_setiv(sv, constants[i].integer);
        SvREADONLY_on(sv);
    }
}

}  // namespace kvbind
