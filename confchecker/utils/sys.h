// The checker's one gateway to the operating system.
//
// Sys has no state: every operation is static, so an object may be made anywhere and any
// number of them are interchangeable. Failures that are not plain yes/no answers raise
// exceptions::SysError, by value, with the failing call's error number.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "confchecker/exceptions/SysError.h"

namespace utils::sys {

class Sys {
  public:
    static constexpr char dirSeparator = '/';
    static constexpr char userPrefix = '~';
    static constexpr const char* curDirSpecifier = ".";
    static constexpr const char* prevDirSpecifier = "..";

    enum Type {
        REGULAR_FILE = 0,
        DIRECTORY = 1,
        CHARACTER_DEVICE = 2,
        BLOCK_DEVICE = 3,
        NAMED_PIPE = 4,
        SYMBOLIC_LINK = 5,
        SOCKET = 6,
    };

    enum Permissions {
        OWNER_R = 0400,
        OWNER_W = 0200,
        OWNER_X = 0100,
        OWNER_RW = 0600,
        OWNER_RX = 0500,
        OWNER_WX = 0300,
        OWNER_RWX = 0700,
        GROUP_R = 040,
        GROUP_W = 020,
        GROUP_X = 010,
        GROUP_RW = 060,
        GROUP_RX = 050,
        GROUP_WX = 030,
        GROUP_RWX = 070,
        OTHER_R = 04,
        OTHER_W = 02,
        OTHER_X = 01,
        OTHER_RW = 06,
        OTHER_RX = 05,
        OTHER_WX = 03,
        OTHER_RWX = 07,
        SET_UID = 04000,
        SET_GID = 02000,
        STICKY_BIT = 01000,
        ALL_R = 0444,
        ALL_RW = 0666,
        ALL_RWX = 0777,
    };

    enum MemoryPermissions {
        MEMORY_NONE = 0,
        MEMORY_READ = 1,
        MEMORY_WRITE = 2,
        MEMORY_EXECUTE = 4,
        MEMORY_RW = 3,
        MEMORY_RWX = 7,
    };

    // Runs the command line through the shell, appends its standard output to `out` and
    // returns the wait status from closing the pipe; -1 when the pipe cannot be opened. The
    // command line is taken as it stands: callers quote every value that came from outside.
    static int ExecuteCommand(const std::string& command, std::ostream& out);
    // Runs the command line through the shell with the program's own output; raw wait status.
    static int ExecuteInShell(const std::string& command);

    // File tests take the status through symbolic links; a dangling link has none.
    static bool fileExists(const std::string& path);
    static bool isType(const std::string& path, Type type);
    static long getFileSize(const std::string& path);
    static bool hasPermission(const std::string& path, Permissions bits);
    static bool setPermission(const std::string& path, Permissions bits);
    static bool resetPermission(const std::string& path, Permissions bits);

    static bool processHasReadPermission(const std::string& path);
    static bool processHasWritePermission(const std::string& path);
    static bool processHasExecutePermission(const std::string& path);
    static bool processHasReadWritePermission(const std::string& path);
    static bool processHasReadExecutePermission(const std::string& path);
    static bool processHasWriteExecutePermission(const std::string& path);
    static bool processHasAllPermission(const std::string& path);

    static bool createDirectory(const std::string& path);
    static bool renameFile(const std::string& oldPath, const std::string& newPath);
    static bool deleteFile(const std::string& path);
    static int openWithExclusiveLock(const std::string& path, int flags);
    static int openWithSharedLock(const std::string& path, int flags);

    // Resolves links, "." and ".." in place; false (path unchanged) when it does not resolve
    // for a reason other than permission, I/O, a too long name or a link loop (SysError).
    static bool resolvePath(std::string& path);
    static bool isParentDirectory(const std::string& first, const std::string& second);
    static bool ifRefersToParentDirectory(const std::string& path);
    // The working directory followed by one '/'.
    static void getCwd(std::string& cwd);

    static std::string GetEnvironmentVar(const std::string& name);
    static long getPageSize();
    static long getMaxLineLength();
    static long getMaxPathSize() { return 1024; }

    static void* MmapAllocMemory(std::size_t size);
    static void MunmapFreeMemory(void* address, std::size_t size);
    static void MsetPermissions(void* address, std::size_t size, MemoryPermissions permissions);

    // Hands every non-directory entry of the tree to the callback, and every directory after
    // its contents (post-order), the walked directory last; the first false answer, at any
    // depth, stops the whole walk and is returned. A directory entry that leads back to a
    // directory on the walked path (a link cycle) is handed to the callback, not descended.
    template <class T>
    static bool walkDirectory(const std::string& dir, bool (T::*callback)(const std::string&),
                              T* object) {
        std::vector<FileId> onPath;
        return walk(dir, callback, object, onPath);
    }
    template <class T>
    static bool walkDirectory(const std::string& dir, bool (T::*callback)(const std::string&),
                              T& object) {
        return walkDirectory(dir, callback, &object);
    }

    // Passes each line (without its line feed) to the callback until the end of the file or
    // the first false answer. A last line feed gives one more, empty, line; a file that cannot
    // be opened gives none.
    template <class T>
    static void for_each_line(const std::string& path, bool (T::*callback)(const std::string&),
                              T* object) {
        std::ifstream in(path);
        if (!in.is_open()) return;
        std::string line;
        while (!in.eof() && !in.fail()) {
            line.clear();
            std::getline(in, line);
            if (!(object->*callback)(line)) return;
        }
    }
    template <class T>
    static void for_each_line(const std::string& path, bool (T::*callback)(const std::string&),
                              T& object) {
        for_each_line(path, callback, &object);
    }

  private:
    static bool processHasPermissions(const std::string& path, Permissions owner, Permissions group,
                                      Permissions other);

    using FileId = std::pair<dev_t, ino_t>;
    struct DirCloser {
        void operator()(DIR* d) const { closedir(d); }
    };

    template <class T>
    static bool walk(const std::string& dir, bool (T::*callback)(const std::string&), T* object,
                     std::vector<FileId>& onPath) {
        std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
        if (!handle) throw exceptions::SysError();
        struct stat self;
        if (fstat(dirfd(handle.get()), &self) != 0) throw exceptions::SysError();
        onPath.emplace_back(self.st_dev, self.st_ino);
        bool result = true;
        while (dirent* entry = readdir(handle.get())) {
            if (!result) break;
            const std::string name = entry->d_name;
            if (name == curDirSpecifier || name == prevDirSpecifier) continue;
            const std::string full = dir + dirSeparator + name;
            if (isType(full, DIRECTORY) && !ifRefersToParentDirectory(full) &&
                !isOnPath(full, onPath)) {
                result = walk(full, callback, object, onPath);
            } else {
                result = (object->*callback)(full);
            }
        }
        onPath.pop_back();
        if (result) (object->*callback)(dir);
        return result;
    }

    static bool isOnPath(const std::string& path, const std::vector<FileId>& onPath);
};

}  // namespace utils::sys
