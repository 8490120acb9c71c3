// Fuzz target: the configuration file (kelvane.conf) as the reader loads it and as a rewrite
// edits it. The file is outside input: an administrator's editor, a copy from another host or
// a damaged disk may put anything in it.
//
// Each input is the whole file. It is loaded against the product's own description, every
// variable is read back, one variable (picked by the input's length) is changed, and the
// rewrite's text is computed from the loaded file, so the parser, the checks of the values and
// the editor that keeps the user's lines all see the hostile text.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kvconfig/ConfigReader.h"

namespace {

std::string g_dir;
std::string g_file;
const std::string kDescription = KV_SOURCE_DIR "/platform/kvconfig/kelvane.conf.xml";

void removeDir() {
    unlink(g_file.c_str());
    rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/kvfuzz-config.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    g_dir = tmpl;
    g_file = g_dir + "/kelvane.conf";
    atexit(removeDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Configuration;
    FILE* f = fopen(g_file.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    ConfigReader& reader = ConfigReader::Instance();
    std::ostringstream messages;
    if (!reader.Load(kDescription, g_file, messages)) {
        // Only a file that cannot be read as a whole (too large) is refused outright.
        if (size <= kMaxConfigFileSize) {
            fprintf(stderr, "a readable file of %zu bytes was refused:\n%s", size,
                    messages.str().c_str());
            abort();
        }
        return 0;
    }
    size_t total = 0;
    std::vector<std::string> names;
    for (const auto& [key, var] : reader.Variables()) {
        total += var.GetValue().size() + var.GetLowerValue().size();
        (void)var.IsOn();
        (void)var.GetIntValue();
        if (var.IsDescribed()) names.push_back(var.GetName());
    }
    (void)total;
    for (const RejectedLine& line : reader.RejectedLines()) (void)line.text.size();

    if (!names.empty()) {
        const std::string& name = names[size % names.size()];
        std::vector<std::string> changed{name};
        try {
            reader.Update(name, size % 2 ? "1" : "on");
        } catch (const Exception&) {
            reader.Reset(name);
        }
        bool wroteSecret = false;
        std::string edited = EditConfigText(reader.FileText(), reader, changed, wroteSecret);
        (void)edited;
        reader.Reset(name);
        edited = EditConfigText(reader.FileText(), reader, changed, wroteSecret);
    }
    reader.Clear();
    return 0;
}
