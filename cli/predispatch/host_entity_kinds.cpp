// The quiet detection of one wizard name (host_entity_kinds.h).
#include "cli/predispatch/host_entity_kinds.h"

#include <vector>

#include "cli/predispatch/auto_detection.h"
#include "common/crbl_errors.h"

// Classifies the name as if it were a command line of one word at index 0, lets DetectAll fill in
// the types and gathers those that are not kEntityNone. A name that cannot be classified gives an
// empty set before DetectAll runs.
std::set<int> DetectHostEntityKinds(const std::string& name) {
    std::set<int> kinds;
    Candidates candidates;
    LunRun run;
    const std::vector<std::string> words{name};
    if (ClassifyWord(words, 0, run, candidates) != CRBL_AUTODETECTION_SUCCESS) return kinds;
    DetectAll(candidates);
    for (const CandidateList* list : {&candidates.diskGroups, &candidates.hostVolumes,
                                      &candidates.fileSystems, &candidates.luns})
        for (const auto& [index, key] : *list)
            if (key.type != kEntityNone) kinds.insert(key.type);
    return kinds;
}
