// Bytes per second of the checker's data-file paths, each on data made here in a scratch
// directory: deciphering a 1 MiB data file into a stream (8 bytes per read, as the format
// asks), decompressing a 16 MiB gzip file through one page-size buffer, and archiving and
// extracting a tree of 200 files of 16 KiB.
#include <stdlib.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "confchecker/archive/ConfcheckTarImpl.h"
#include "confchecker/compression/gzDeCompress.h"
#include "confchecker/encryption/DESDecryptor.h"
#include "confchecker/encryption/DESKeys.h"

namespace {

namespace fs = std::filesystem;

// Made once and removed at exit; the path outlives every static destructor.
std::string scratch() {
    static const char* dir = [] {
        std::string pattern = (fs::temp_directory_path() / "kvxbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        const char* kept = strdup(pattern.c_str());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return kept;
    }();
    return dir;
}

std::string text(std::size_t size) {
    std::string s;
    unsigned x = 7;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
    }
    return s;
}

// Enciphers blocks the way the data files are made (each block on its own).
std::string dataFile(std::size_t size) {
    const std::string path = scratch() + "/data.xml.enc";
    const std::string plain = text(size);
    DES_key_schedule schedule;
    DES_cblock iv;
    encryption::generateDESKeys(schedule, iv);
    std::string out(512, '\0');
    for (std::size_t o = 0; o < plain.size(); o += 8) {
        unsigned char in[8] = {}, block[8];
        std::memcpy(in, plain.data() + o, std::min<std::size_t>(8, plain.size() - o));
        DES_cblock v;
        std::memcpy(v, iv, 8);
        DES_pcbc_encrypt(in, block, 8, &schedule, &v, DES_ENCRYPT);
        out.append(reinterpret_cast<char*>(block), 8);
    }
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

void BM_DecipherDataFile(benchmark::State& state) {
    const std::string path = dataFile(1 << 20);
    for (auto _ : state) {
        encryption::DESDecryptor d(path);
        std::stringstream plain;
        d.Decrypt(plain);
        benchmark::DoNotOptimize(plain.str().size());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_DecipherDataFile)->Unit(benchmark::kMillisecond);

void BM_GunzipBundle(benchmark::State& state) {
    const std::string path = scratch() + "/bundle.tar.gz";
    const std::string content = text(1 << 24);
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
    gzclose(f);
    for (auto _ : state) compression::gzDeCompress(path, path + ".gunzip");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_GunzipBundle)->Unit(benchmark::kMillisecond);

void BM_ArchiveAndExtractTree(benchmark::State& state) {
    const std::string tree = scratch() + "/tree/data";
    const std::string body = text(16 << 10);
    for (int d = 0; d < 10; ++d) {
        fs::create_directories(tree + "/d" + std::to_string(d));
        for (int f = 0; f < 20; ++f)
            std::ofstream(tree + "/d" + std::to_string(d) + "/f" + std::to_string(f)) << body;
    }
    const std::string tar = scratch() + "/tree.tar", target = scratch() + "/out";
    for (auto _ : state) {
        archive::ConfcheckTarImpl(tree, tar).Archive();
        fs::remove_all(target);
        fs::create_directories(target);
        archive::ConfcheckTarImpl(target, tar).Extract();
    }
    state.SetBytesProcessed(state.iterations() * 200 * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ArchiveAndExtractTree)->Unit(benchmark::kMillisecond);

}  // namespace
