// The host-name and volume-name changes of a dataset's member metadata (command-line types 31
// and 32) are not built yet: they refuse with 1 and a report.
#include "sbl/commands/DatasetOperation.h"

int DatasetOperation::dataset_changehostname(const std::string&, const std::string&,
                                             const std::string&) {
    return notAvailable();
}

int DatasetOperation::dataset_changevolumename(const std::string&, const std::string&,
                                               const std::string&) {
    return notAvailable();
}
