/*
 * Loads and saves a table of word pairs kept as text. read() takes in the whole file and leaves
 * the pairing to parse(), which goes by the order of the words and not by line breaks; write()
 * puts the text from format() in a temporary file and renames that over the target. No state is
 * kept between calls.
 */
#include "sbl/core/NameTableFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/crbl_errors.h"

namespace {

bool isBlank(char c) {
    // isspace() is undefined for negative values other than EOF, which a plain char can hold for
    // bytes above 127; hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write() may take fewer bytes than asked, so the next round goes on from done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void NameTableFile::parse(const std::string& text, Map& map) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isBlank(text[at])) ++at;
        const size_t start = at;
        while (at < text.size() && !isBlank(text[at])) ++at;
        // Both positions are equal when only trailing blanks were left, so no empty word gets in
        // to shift the pairs.
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    // An odd last word has no partner: it names nothing.
    for (size_t i = 0; i + 1 < words.size(); i += 2) map.emplace(words[i], words[i + 1]);
}

std::string NameTableFile::format(const Map& map) {
    std::string text;
    for (const auto& [system, name] : map) text += system + "\t" + name + "\n";
    return text;
}

int NameTableFile::read(const std::string& path, Map& map) {
    map.clear();
    FILE* file = path.empty() ? nullptr : fopen(path.c_str(), "r");
    if (file == nullptr) return CRBL_ERROR_NOT_FOUND;
    std::string text;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    // fread() gives 0 at the end and on an error alike. Only ferror() tells them apart, and a
    // half-read file must not pass for the whole table.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) return CRBL_ERROR_NOT_FOUND;
    parse(text, map);
    return 0;
}

int NameTableFile::write(const std::string& path, const Map& map) {
    if (path.empty()) return CRBL_ERROR_NOT_FOUND;
    mode_t mode = 0644;
    struct stat old;
    if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return CRBL_ERROR_NOT_FOUND;
    temp = name.data();
    // mkstemp() makes the file readable by its owner only, so the mode is set here. The data is
    // synced before the rename, so that a crash does not leave the final name on unwritten
    // contents.
    bool ok = writeAll(fd, format(map)) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close() stands first so that the descriptor is closed after an earlier failure too.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    return 0;
}
