// The credential-store calls both script bindings offer: entries set, deleted and read, the
// configured name lists, the name-to-path questions and the data-file cipher.
//
// Included by each binding inside its own unnamed namespace, after perl/binding_support.h, so
// that every XSUB stays private to its binding. The binding supplies, before the include:
//   - `g_types` and the indexes `T_TEXT_LIST`, `T_APPLIANCE_LIST`, `T_DATAPATH_LIST` and
//     `T_MIGRATIONPATH_LIST` of its pointer types;
//   - `kRefusesUndefinedNames`: whether an undefined name raises the call's usage text (the
//     client's binding) or reaches the store as a null text, which matches no entry (the
//     storage layer's binding). The store takes a null name either way; the client's scripts
//     have always been told of an undefined name at once.
// The interpreter's macros rename common words: include no other header after this one.
#pragma once

// A name argument: its text, or the usage error where the binding refuses an undefined one.
#define KVBIND_NAME_ARG(index, usage) kvbind::toName(aTHX_ ST(index), kRefusesUndefinedNames, usage)

XS_INTERNAL(xs_access_set) {
    dXSARGS;
    static const char usage[] = "Usage: access_set(filer,user,pass,pw_type);";
    KVBIND_ARGS(4, usage);
    const char* filer = KVBIND_NAME_ARG(0, usage);
    const char* user = KVBIND_NAME_ARG(1, usage);
    const char* pass = KVBIND_NAME_ARG(2, usage);
    int pwType = kvbind::toInt(aTHX_ ST(3));
    int status = access_set(filer, user, pass, pwType);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

XS_INTERNAL(xs_access_delete) {
    dXSARGS;
    static const char usage[] = "Usage: access_delete(filer,pw_type);";
    KVBIND_ARGS(2, usage);
    const char* filer = KVBIND_NAME_ARG(0, usage);
    int pwType = kvbind::toInt(aTHX_ ST(1));
    int status = access_delete(filer, pwType);
    ST(0) = sv_2mortal(newSViv(status));
    XSRETURN(1);
}

XS_INTERNAL(xs_get_userpass) {
    dXSARGS;
    static const char usage[] = "Usage: get_userpass(filer,pw_type);";
    KVBIND_ARGS(2, usage);
    const char* filer = KVBIND_NAME_ARG(0, usage);
    int pwType = kvbind::toInt(aTHX_ ST(1));
    char* user = nullptr;
    char* password = nullptr;
    int status = get_userpass(filer, &user, &password, pwType);
    EXTEND(SP, 3);
    ST(0) = sv_2mortal(newSViv(status));
    ST(1) = kvbind::takeTextResult(aTHX_ user);
    ST(2) = kvbind::takeSecretResult(aTHX_ password);
    XSRETURN(3);
}

// The five list-filling queries: the store writes its list through the pointer object.
#define KVBIND_LIST_QUERY(function, argument, listType, nativeType)                   \
    XS_INTERNAL(xs_##function) {                                                      \
        dXSARGS;                                                                      \
        KVBIND_ARGS(1, "Usage: " #function "(" #argument ");");                       \
        auto* list = static_cast<nativeType>(                                         \
            kvbind::toRequiredPointer(aTHX_ ST(0), 1, #function, g_types[listType])); \
        int status = function(list);                                                  \
        ST(0) = sv_2mortal(newSViv(status));                                          \
        XSRETURN(1);                                                                  \
    }
KVBIND_LIST_QUERY(get_configured_filer_list, filerlist, T_TEXT_LIST, char***)
KVBIND_LIST_QUERY(get_cservers, cservers, T_TEXT_LIST, char***)
KVBIND_LIST_QUERY(get_configured_appliances, applianceList, T_APPLIANCE_LIST, appliance_info***)
KVBIND_LIST_QUERY(get_configured_datapaths, datapathList, T_DATAPATH_LIST, datapath_info***)
KVBIND_LIST_QUERY(get_configured_migrationpaths, migrationpathList, T_MIGRATIONPATH_LIST,
                  migrationpath_info***)
#undef KVBIND_LIST_QUERY

// Queries without arguments that answer a status and one text.
#define KVBIND_TEXT_QUERY0(function)                \
    XS_INTERNAL(xs_##function) {                    \
        dXSARGS;                                    \
        KVBIND_ARGS(0, "Usage: " #function "();");  \
        char* text = nullptr;                       \
        int status = function(&text);               \
        EXTEND(SP, 2);                              \
        ST(0) = sv_2mortal(newSViv(status));        \
        ST(1) = kvbind::takeTextResult(aTHX_ text); \
        XSRETURN(2);                                \
    }
KVBIND_TEXT_QUERY0(get_owmservers)
KVBIND_TEXT_QUERY0(get_vifserver)
#undef KVBIND_TEXT_QUERY0

// Queries of one name that answer a status and one text.
#define KVBIND_TEXT_QUERY1(function, argument)                                         \
    XS_INTERNAL(xs_##function) {                                                       \
        dXSARGS;                                                                       \
        KVBIND_ARGS(1, "Usage: " #function "(" #argument ");");                        \
        const char* name = KVBIND_NAME_ARG(0, "Usage: " #function "(" #argument ");"); \
        char* text = nullptr;                                                          \
        int status = function(name, &text);                                            \
        EXTEND(SP, 2);                                                                 \
        ST(0) = sv_2mortal(newSViv(status));                                           \
        ST(1) = kvbind::takeTextResult(aTHX_ text);                                    \
        XSRETURN(2);                                                                   \
    }
KVBIND_TEXT_QUERY1(get_datapath_from_sysname, sysname)
KVBIND_TEXT_QUERY1(get_mgmtpath_from_sysname, sysname)
KVBIND_TEXT_QUERY1(get_sys_from_mgmtpath, mgmtpath)
#undef KVBIND_TEXT_QUERY1

// Yes/no questions about one name: the store's answer as it is.
#define KVBIND_NAME_CHECK(function, argument)                                          \
    XS_INTERNAL(xs_##function) {                                                       \
        dXSARGS;                                                                       \
        KVBIND_ARGS(1, "Usage: " #function "(" #argument ");");                        \
        const char* name = KVBIND_NAME_ARG(0, "Usage: " #function "(" #argument ");"); \
        int answer = function(name);                                                   \
        ST(0) = sv_2mortal(newSViv(answer));                                           \
        XSRETURN(1);                                                                   \
    }
KVBIND_NAME_CHECK(isOWMAppliance, appliance)
KVBIND_NAME_CHECK(isCserverAppliance, appliance)
KVBIND_NAME_CHECK(isVIFServer, vifserver)
#undef KVBIND_NAME_CHECK

XS_INTERNAL(xs_get_migration_newname_from_oldname) {
    dXSARGS;
    static const char usage[] =
        "Usage: get_migration_newname_from_oldname(oldappliance,isSysName);";
    KVBIND_ARGS(2, usage);
    const char* oldName = KVBIND_NAME_ARG(0, usage);
    int isSysName = kvbind::toInt(aTHX_ ST(1));
    char* newName = nullptr;
    int status = get_migration_newname_from_oldname(oldName, &newName, isSysName);
    EXTEND(SP, 2);
    ST(0) = sv_2mortal(newSViv(status));
    ST(1) = kvbind::takeTextResult(aTHX_ newName);
    XSRETURN(2);
}

XS_INTERNAL(xs_get_sysmgmt_from_datapath) {
    dXSARGS;
    static const char usage[] = "Usage: get_sysmgmt_from_datapath(datapath);";
    KVBIND_ARGS(1, usage);
    const char* datapath = KVBIND_NAME_ARG(0, usage);
    char* sysname = nullptr;
    char* mgmtpath = nullptr;
    int status = get_sysmgmt_from_datapath(datapath, &sysname, &mgmtpath);
    EXTEND(SP, 3);
    ST(0) = sv_2mortal(newSViv(status));
    ST(1) = kvbind::takeTextResult(aTHX_ sysname);
    ST(2) = kvbind::takeTextResult(aTHX_ mgmtpath);
    XSRETURN(3);
}

#undef KVBIND_NAME_ARG

XS_INTERNAL(xs_do_encryption1) {
    dXSARGS;
    KVBIND_ARGS(3, "Usage: do_encryption1(in,size,do_encrypt);");
    SV* inSv = ST(0);
    SvGETMAGIC(inSv);
    STRLEN inLength = 0;
    const char* in = SvOK(inSv) ? SvPV_nomg(inSv, inLength) : nullptr;
    unsigned int size = kvbind::toUnsigned(aTHX_ ST(1));
    int encrypt = kvbind::toInt(aTHX_ ST(2));
    EXTEND(SP, 2);
    // The cipher reads size bytes of the input: a size beyond the text would read past it.
    if ((in == nullptr && kRefusesUndefinedNames) || size > inLength) {
        ST(0) = sv_2mortal(newSViv(CRBL_ERROR_BAD_PARAM));
        ST(1) = sv_newmortal();
        XSRETURN(2);
    }
    unsigned char* out = nullptr;
    int status = do_encryption1(reinterpret_cast<const unsigned char*>(in), &out, size, encrypt);
    ST(0) = sv_2mortal(newSViv(status));
    if (status == CRBL_SUCCESS && out != nullptr) {
        ST(1) = sv_2mortal(newSVpvn(reinterpret_cast<const char*>(out), size));
        crush(out, (static_cast<size_t>(size) + 7) / 8 * 8);  // clears and releases
    } else {
        ST(1) = sv_newmortal();
    }
    XSRETURN(2);
}

// Their entries in a binding's function table, in the order both bindings register them.
// clang-format off
#define KVBIND_CREDENTIAL_FUNCTIONS                                                \
    {"access_set", xs_access_set},                                                 \
    {"access_delete", xs_access_delete},                                           \
    {"get_userpass", xs_get_userpass},                                             \
    {"get_configured_filer_list", xs_get_configured_filer_list},                   \
    {"get_owmservers", xs_get_owmservers},                                         \
    {"get_cservers", xs_get_cservers},                                             \
    {"get_vifserver", xs_get_vifserver},                                           \
    {"isOWMAppliance", xs_isOWMAppliance},                                         \
    {"isCserverAppliance", xs_isCserverAppliance},                                 \
    {"isVIFServer", xs_isVIFServer},                                               \
    {"get_migration_newname_from_oldname", xs_get_migration_newname_from_oldname}, \
    {"get_datapath_from_sysname", xs_get_datapath_from_sysname},                   \
    {"get_mgmtpath_from_sysname", xs_get_mgmtpath_from_sysname},                   \
    {"get_sysmgmt_from_datapath", xs_get_sysmgmt_from_datapath},                   \
    {"get_configured_appliances", xs_get_configured_appliances},                   \
    {"get_configured_datapaths", xs_get_configured_datapaths},                     \
    {"get_configured_migrationpaths", xs_get_configured_migrationpaths},           \
    {"get_sys_from_mgmtpath", xs_get_sys_from_mgmtpath},                           \
    {"do_encryption1", xs_do_encryption1},
// clang-format on
