// A dataset operation that stands in for the management server: it records what the snapshot
// command asks it to restore and answers as the case tells it (a status, an error text, the
// names of the copies it made, and anything the case wants done on storage meanwhile).
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "sbl/commands/DatasetOperation.h"

namespace snapcmd {

class DatasetDouble : public DatasetOperation {
  public:
    struct Call {
        std::string snapName;
        std::list<std::string> names;
        std::string givenSystem;
        std::string givenVolume;
        bool nfs = false;
        bool onQtree = false;
    };

    int dataset_restore_to_new_path(std::string& errorText, const std::string& snapName,
                                    const std::list<std::string>& sourceNames,
                                    std::list<std::string>& newNames,
                                    const std::string& givenSystem, const std::string& givenVolume,
                                    bool nfs, bool onQtree, bool) override {
        calls.push_back({snapName, sourceNames, givenSystem, givenVolume, nfs, onQtree});
        errorText = answerText;
        if (restore) restore(calls.back());
        if (status == 0) newNames = copies;
        return status;
    }
    int dataset_restore_to_primary(std::string& errorText, const std::string& snapName,
                                   const std::list<std::string>& names, bool nfs,
                                   bool onQtree) override {
        calls.push_back({snapName, names, "", "", nfs, onQtree});
        errorText = answerText;
        if (restore) restore(calls.back());
        return status;
    }

    // The answer of every call.
    int status = 0;
    std::string answerText;
    // The names a restore to new paths hands back on success.
    std::list<std::string> copies;
    // Run during each call, before it answers (makes the copies on storage, checks state).
    std::function<void(const Call&)> restore;
    std::vector<Call> calls;
};

}  // namespace snapcmd
