// Fuzz target: the credential files and their cipher settings. A credential file may be
// damaged, truncated, written with other settings or replaced by anything at all; the pass
// phrase and vector come from the configuration file.
//
// The first byte picks what the rest of the input is:
//   0  the enciphered file itself, as stored on disk (all three files get it);
//   1  the plain text of the store (up to its first NUL), enciphered here with the configured
//      settings into the stored form, so that the entry parser sees hostile lines;
//   2  a pass phrase and a vector (split at the first newline) for the cipher's checks.
// Modes 0 and 1 then run every reader of the store over the files.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwcipher.h"
#include "sbl/core/pwfile.h"

namespace {

std::string g_dir;
std::string g_files[3];
const char* const kPassphrase = "a fuzzing pass phrase";
const char* const kIv = "0123456789abcdef";
constexpr size_t kBlockSize = 4096;  // the store's padding unit

void cleanUp() {
    config_deinit();
    for (const auto& f : g_files) unlink(f.c_str());
    unlink((g_dir + "/kelvane.conf").c_str());
    rmdir(g_dir.c_str());
}

void writeAll(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

void freeList(char** list) {
    if (list == nullptr) return;
    for (char** p = list; *p != nullptr; ++p) free(*p);
    free(list);
}

template <class T, class F>
void freeRecords(T** records, F&& freeFields) {
    if (records == nullptr) return;
    for (T** p = records; *p != nullptr; ++p) {
        freeFields(**p);
        free(*p);
    }
    free(records);
}

void readEverything() {
    for (int type = 0; type < 3; ++type) {
        char* text = nullptr;
        if (pwfile_read(&text, type) == 0 && text != nullptr) {
            const char* line = nullptr;
            char* user = nullptr;
            char* pass = nullptr;
            // The name of the first line, whatever it is, and one that is surely absent.
            std::string first(text, strcspn(text, " \n"));
            if (check_line(text, first.c_str(), &user, &pass, &line) == 0 && line != nullptr) {
                free(user);
                crush(pass, pass != nullptr ? strlen(pass) : 0);
            }
            check_line(text, "no-such-entry", nullptr, nullptr, &line);
            crush(text, strlen(text));
        }
        char* user = nullptr;
        char* pass = nullptr;
        get_userpass("filer1", &user, &pass, type);
        free(user);
        if (pass != nullptr) crush(pass, strlen(pass));
    }
    (void)isOWMAppliance("owm1");
    (void)isCserverAppliance("cserver1");
    (void)isVIFServer("vif1");

    // Outputs are freed whatever the status: some lookups hand out a text with "not found".
    char** list = nullptr;
    get_configured_filer_list(&list);
    freeList(list);
    list = nullptr;
    get_cservers(&list);
    freeList(list);
    auto text = [](auto&& lookup) {
        char* out = nullptr;
        lookup(&out);
        free(out);
    };
    text([](char** out) { get_owmservers(out); });
    text([](char** out) { get_vifserver(out); });
    text([](char** out) { get_migration_newname_from_oldname("old1", out, 1); });
    text([](char** out) { get_migration_newname_from_oldname("old1", out, 0); });
    text([](char** out) { get_mgmtpath_from_sysname("sys1", out); });
    text([](char** out) { get_datapath_from_sysname("sys1", out); });

    appliance_info** appliances = nullptr;
    get_configured_appliances(&appliances);
    freeRecords(appliances, [](appliance_info& a) {
        free(a.name);
        free(a.user);
        free(a.type);
    });
    datapath_info** datapaths = nullptr;
    get_configured_datapaths(&datapaths);
    freeRecords(datapaths, [](datapath_info& d) {
        free(d.sysname);
        free(d.mgmtpath);
        free(d.datapath);
    });
    migrationpath_info** migrations = nullptr;
    get_configured_migrationpaths(&migrations);
    freeRecords(migrations, [](migrationpath_info& m) {
        free(m.oldname);
        free(m.newname);
        free(m.type);
    });
}

void cipherSettings(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, strlen(text.c_str()));
    size_t nl = text.find('\n');
    std::string phrase = text.substr(0, nl);
    std::string iv = nl == std::string::npos ? "" : text.substr(nl + 1);
    const char* reason = nullptr;
    unsigned char parsed[8];
    (void)pwcipher_parse_iv(iv.c_str(), parsed);
    if (pwcipher_check_settings(phrase.c_str(), iv.c_str(), &reason) != 0) {
        if (reason == nullptr) abort();
        return;
    }
    // Settings the check accepts must make a cipher that deciphers what it enciphered.
    unsigned char plain[24] = "seven quiet herons 1234";
    unsigned char cipher[24];
    unsigned char back[24];
    if (pwcipher_run(phrase.c_str(), iv.c_str(), plain, cipher, sizeof plain, 1) != 0) abort();
    if (pwcipher_run(phrase.c_str(), iv.c_str(), cipher, back, sizeof back, 0) != 0) abort();
    if (memcmp(plain, back, sizeof plain) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/kvfuzz-cred.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    g_dir = tmpl;
    g_files[0] = g_dir + "/.pwfile";
    g_files[1] = g_dir + "/.kvxpwfile";
    g_files[2] = g_dir + "/.vifpwfile";
    std::string conf = g_dir + "/kelvane.conf";
    std::ofstream(conf) << "password-file=\"" << g_files[0] << "\"\n"
                        << "kvx-password-file=\"" << g_files[1] << "\"\n"
                        << "vif-password-file=\"" << g_files[2] << "\"\n"
                        << "credential-passphrase=\"" << kPassphrase << "\"\n"
                        << "credential-iv=\"" << kIv << "\"\n";
    if (!config_init(KV_SOURCE_DIR "/platform/kvconfig/kelvane.conf.xml", conf.c_str())) abort();
    g_enableParallelOps = 0;  // no host-wide lock: the fuzzer is the only user of its files
    atexit(cleanUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 2) {
        cipherSettings(data, size);
        return 0;
    }
    if (mode == 0) {
        for (const auto& f : g_files) writeAll(f, data, size);
    } else {
        size_t length = strnlen(reinterpret_cast<const char*>(data), size);
        size_t stored = ((length + 1) / kBlockSize + 1) * kBlockSize;
        std::vector<unsigned char> plain(stored, 0), cipher(stored);
        memcpy(plain.data(), data, length);
        if (pwcipher_run(kPassphrase, kIv, plain.data(), cipher.data(), static_cast<long>(stored),
                         1) != 0)
            abort();
        for (const auto& f : g_files) writeAll(f, cipher.data(), stored);
        // The store hands back exactly the text that was enciphered.
        char* text = nullptr;
        if (pwfile_read(&text, 0) != 0 || text == nullptr ||
            std::string(text) != std::string(reinterpret_cast<const char*>(data), length)) {
            fprintf(stderr, "the store did not read back its own text\n");
            abort();
        }
        crush(text, strlen(text));
    }
    readEverything();
    return 0;
}
