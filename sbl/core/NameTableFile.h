// The host's igroup and portset files: per storage system the name of the igroup (portset)
// its LUN mapping uses. One line per storage system, "<system>\t<name>\n", in ascending byte
// order of the system name. This is the one reader and writer of that format: the commands
// that maintain the files and the mapping code's lookups both go through it, so they can
// never disagree about what a file says.
//
// Locking is the caller's: a lookup holds the file's host-wide lock around one read, a
// command that changes the file holds it from its read to its write-back.
#ifndef SBL_CORE_NAMETABLEFILE_H
#define SBL_CORE_NAMETABLEFILE_H

#include <map>
#include <string>

class NameTableFile {
  public:
    // Storage system's own name to the igroup (portset) name, ordered byte-wise.
    using Map = std::map<std::string, std::string>;

    // The file's text as pairs of whitespace-separated words of any length; when a system
    // occurs twice the first pair counts; a last word without a partner is ignored.
    static void parse(const std::string& text, Map& map);
    // The whole text a write gives the map.
    static std::string format(const Map& map);

    // Empties the map and fills it from the file: 0, or CRBL_ERROR_NOT_FOUND (6) when the
    // file cannot be opened or read.
    static int read(const std::string& path, Map& map);
    // Replaces the file by the map's text: written to a new file beside it, then renamed over
    // it, so a failure leaves the old file whole. The old file's permissions are kept (0644
    // for a new file). 0, or 6 when the new file cannot be made, written or put in place.
    static int write(const std::string& path, const Map& map);
};

#endif  // SBL_CORE_NAMETABLEFILE_H
