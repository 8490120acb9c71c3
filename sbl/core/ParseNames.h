// Storage names: SYSTEM:/vol/VOLUME[/QTREE]/LUN, SYSTEM:/vol/VOLUME:SNAPSHOT and the short
// snapshot name. This is the one place that knows their forms; it keeps no state.
#ifndef SBL_PARSENAMES_H
#define SBL_PARSENAMES_H

#include <set>
#include <string>

// The pieces of one storage name. Every text is a separate heap copy owned by the record;
// a record that failed to fill holds nothing (all null, count 0).
struct NameComponents {
    char* filerName;    // storage-system part, or null
    char* path;         // text between the storage system and the snapshot, or null
    char** pathTokens;  // the path cut at "/", empty pieces dropped
    int pathTokenCnt;
    char* snapName;  // snapshot part, or null
};

class ParseNames {
  public:
    // Component parser over zero-terminated texts. Out texts are malloc'ed; release with free.
    // Failures are 224002 (no memory) and 224010 (invalid name).
    static int getTokens(const char* text, char separator, char*** tokens, int* count,
                         int maxSplits);
    static int freeTokens(char** tokens, int count);
    static int getNameComponents(const char* name, NameComponents* nc);
    static int freeNameComponents(NameComponents* nc);
    static int isValidPath(const NameComponents* nc);
    static bool isValidShortSnapShotName(const char* name);
    // Name type numbers are compared by callers across the storage layer: 0 (not a storage
    // name), 1, 2, 3, 4, 6, 7, 9, 10, 12, 13 and 14.
    static int getNameTypeFromComponents(const NameComponents* nc);
    static int getNameType(const char* name);
    static int getComponent(const char* name, char** out, unsigned int component);

    static int makeFilerName(const char* name, char** out);
    static int makeSnapshotName(const char* name, char** out);
    static int makePath(const char* name, char** out);
    static int makeLastComponent(const char* name, char** out);
    static int makeVolName(const char* name, char** out);
    static int makeFilerVolumePath(const char* name, char** out);
    static int makeFilerVolumeName(const char* name, char** out);
    static int makeQtreeName(const char* name, char** out);
    static int makeLunName(const char* name, char** out);

    // Composers; the result is malloc'ed (release with free), null when out of memory.
    static char* makeLongName(const char* filerName, const char* path);
    static char* makeLongSnapshotName(const char* volName, const char* snapName);
    static char* joinPath(const char* volName, const char* qtreeName, const char* snapName);
    static char* makeLongVolumeName(const char* filerName, const char* name);

    // Splitting and composing over string objects: 0, or 10 when the text lacks the shape.
    static int parseFilerName(const std::string& name, std::string& filerName,
                              std::string& pathName);
    static int splitVolumePath(const std::string& path, std::string& volPath, std::string& rest);
    static int parseLunName(const std::string& path, std::string& volPath, std::string& lunPath);
    static int splitFilerPath(const std::string& name, std::string& filerName, std::string& volPath,
                              std::string& dirName, std::string& leafName);
    static int splitFilerRelativePath(const std::string& name, std::string& filerName,
                                      std::string& volPath, std::string& relPath);
    static int splitLunPath(const std::string& name, std::string& filerName, std::string& volName,
                            std::string& qtreeName, std::string& lunName);
    static int splitFilerVolume(const std::string& name, std::string& filerName, std::string& rest);
    static int parseSnapshotName(const std::string& name, std::string& filerName,
                                 std::string& volPath, std::string& snapName);
    static int isShortSnapshotName(const std::string& name, bool& isShort);
    static std::string getQtreeNameOfPath(const char* name);
    static int getQtreeOrLunName(const std::string& path, std::string& name);
    static int getFilePathInSnapshot(const char* path, const char* snapName, std::string& filePath);
    static void replaceFilerName(const std::string& name, const std::string& newFilerName,
                                 std::string& newName);
    static void replaceFilerNames(const std::set<std::string>& names,
                                  const std::string& newFilerName, std::set<std::string>& newNames);
    static std::string makeFilerPath(const std::string& filerName, const std::string& volPath,
                                     const std::string& name);
    // Whether the name holds a control character (0x00 to 0x1f, 0x7f).
    static bool hasControlCharacter(const std::string& name);
    // The name as it may be shown on a terminal: each control character becomes "?".
    static std::string printable(const std::string& name);
    // Whether the text holds a control character that no request in XML can carry (XML 1.0
    // allows none below 0x20 but tab, line feed and carriage return, not even as a character
    // reference), so that the daemon would refuse the whole request as not well-formed.
    static bool hasUnsendableCharacter(const std::string& text);
};

#endif  // SBL_PARSENAMES_H
