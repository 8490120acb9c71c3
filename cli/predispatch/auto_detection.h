// File-spec auto-detection: which kind of host entity an untyped word of a command line
// names. The pre-dispatcher's scan classifies each word into candidate lists by its form
// (a LUN long name, a plain name, a dg/volume name, a path), the four discovery queries ask
// the daemon about every candidate of a kind at once, kind after kind, and the composition
// resolves each word to the one kind the daemon knows it as.
//
// Also here: the entity-name matcher the wizards run against the host's storage resources.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/predispatch/service_client.h"

// Argument index to candidate, one list per kind.
using CandidateList = std::map<int, EntityKey>;

struct Candidates {
    CandidateList luns, diskGroups, fileSystems, hostVolumes;
};

// The LUN-name run of a scan: whether short LUN names are being completed, and from what.
struct LunRun {
    bool active = false;
    std::string base;
};

// Exactly one ':' and "/vol/" in the word.
bool IsLunLongName(const std::string& word);
// A short LUN name completed against the base (system:/vol/volume[/qtree]/); 301.
int CompleteLunName(const std::string& base, const std::string& word, std::string& result);
// The word's real path (symbolic links followed), or the word when it has none; 302 (after
// error 302) when the buffer cannot be had, else 301.
int ResolveRealPath(const std::string& word, std::string& result);

// Puts the untyped word at index into the candidate lists its form allows; 301, or 302 when
// its real path cannot be resolved. Throws 302 for a short LUN name with nothing to complete
// it from.
int ClassifyWord(const std::vector<std::string>& args, int index, LunRun& run,
                 Candidates& candidates);

// One discovery query per list; each marks the candidates the daemon knows with its type.
// A failing query prints its label and "Error in auto-detection" and leaves its kind as is.
void DetectFileSystems(CandidateList& list);
void DetectDiskGroups(CandidateList& list);
void DetectHostVolumes(CandidateList& list);
void DetectLuns(CandidateList& list);
// The queries of every non-empty list, in the order file systems, disk groups, host
// volumes, LUNs.
void DetectAll(Candidates& candidates);

// The outcome of resolving one argument index.
struct Resolution {
    bool found = false;  // some list holds the index
    int type = kEntityNone;
    int status = 301;  // 303 when two kinds know it (error 303 printed)
};
// Prints "detected as" for the kind found; error 303 when a second kind knows the word too.
Resolution ResolveIndex(const Candidates& candidates, int index, const std::string& typed);

void EntityTypeName(int type, std::string& text);
// 301 with the typed switch of the type, 305 (text unchanged) for no type.
int EntityTypeSwitch(int type, std::string& text);

// What a wizard's name is among the host's storage resources: 301 with its type (and a LUN
// name given by address rewritten with the storage system's short name), 101 when none
// matches, 302 on an internal error, 303 when two kinds match.
int MatchEntityName(std::string& name,
                    const _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* answer,
                    int& type);
int MatchEntityName(std::string& name, int& type,
                    const _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* answer);
