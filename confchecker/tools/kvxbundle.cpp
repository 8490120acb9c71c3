// kvxbundle DATA_DIR BUNDLE: packs the tree DATA_DIR into a gzip-compressed archive of the
// checker's own format, the bundle its import command unpacks. Entry names begin with the
// tree's own name (packing /x/data gives /data/...).
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "confchecker/archive/ConfcheckTarImpl.h"
#include "confchecker/exceptions/TarLibException.h"

namespace {

bool compress(const std::string& plain, const std::string& target) {
    std::ifstream in(plain, std::ios::binary);
    gzFile out = gzopen(target.c_str(), "wb9");
    if (!in.is_open() || out == nullptr) {
        if (out != nullptr) gzclose(out);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<unsigned>(in.gcount());
        if (got > 0 && gzwrite(out, buffer.data(), got) != static_cast<int>(got)) ok = false;
    }
    if (in.bad()) ok = false;
    return gzclose(out) == Z_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvxbundle DATA_DIR BUNDLE\n");
        return 2;
    }
    char work[] = "/tmp/kvxbundle.XXXXXX";
    if (mkdtemp(work) == nullptr) {
        std::perror("kvxbundle: cannot make a work directory");
        return 1;
    }
    const std::string tar = std::string(work) + "/bundle.tar";
    int status = 0;
    try {
        archive::ConfcheckTarImpl packer(argv[1], tar);
        packer.Archive();
        if (!compress(tar, argv[2])) {
            std::fprintf(stderr, "kvxbundle: cannot write %s\n", argv[2]);
            status = 1;
        }
    } catch (exceptions::TarLibException* error) {
        std::fprintf(stderr, "kvxbundle: cannot pack %s (archive error %d at %s)\n", argv[1],
                     static_cast<int>(error->getErrNo()), error->getFunctionName().c_str());
        delete error;
        status = 1;
    }
    ::unlink(tar.c_str());
    ::rmdir(work);
    return status;
}
