// What kind of product-made clone a storage volume is, read from the table of contents of the
// snapshot it was cloned from. The tables belong to the snapshot objects, which stand above the
// storage objects and hand over their answers while the program starts
// (sbl/snapshot/SnapshotTOC.cpp).
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/storage/FilerVolume.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

VolumeTableCalls s_tables{};

}  // namespace

bool set_volume_table_calls(const VolumeTableCalls& calls) {
    s_tables = calls;
    return true;
}

int FilerVolume::getVolumeTOC(SnapshotTOC*& toc) {
    toc = nullptr;
    if (s_tables.parentTable == nullptr) return CRBL_ERROR_NOT_FOUND;
    return s_tables.parentTable(getOwnerOperation(), getObjectName(), m_cloneParentSnapshot, toc);
}

int FilerVolume::getTwinvolTypeFromTOC(std::string& type, bool unreadableFails) {
    bool described = false;
    return readOwnTable(described, type, unreadableFails);
}

int FilerVolume::readOwnTable(bool& described, std::string& type, bool unreadableFails) {
    described = false;
    type.clear();
    Operation* operation = getOwnerOperation();
    SnapshotTOC* toc = nullptr;
    int ret = 0;
    // Probing must not leave reports for the user.
    if (operation != nullptr) {
        ErrorReportList saved;
        operation->saveErrorReportList(saved);
        ret = getVolumeTOC(toc);
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
    } else {
        ret = getVolumeTOC(toc);
    }
    // Only a table that is not there means "no table"; one that could not be read may well be
    // there.
    auto unreadable = [](int status) {
        return status != 0 && CRBL_SUBERROR(status) != CRBL_ERROR_NOT_FOUND;
    };
    if (ret != 0 || toc == nullptr) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::getTwinvolType: no table of contents for %s, %d\n", getObjectName(),
                 ret);
        return unreadableFails && unreadable(ret) ? ret : 0;
    }
    std::string name, recordedType;
    const int read = s_tables.readGeneral(toc, name, recordedType);
    if (unreadableFails && unreadable(read)) {
        FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FilerVolume::getTwinvolType: table of contents of %s not read => %d\n",
                 getObjectName(), read);
        s_tables.remove(toc);
        return read;
    }
    if (read != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::getTwinvolType: %s does not look made by this product\n",
                 getObjectName());
    } else {
        described = name == getLongName() || name == getObjectName();
        if (described)
            type = recordedType;
        else
            FV_TRACE(CRBL_WARNING_LEVEL,
                     "FilerVolume::getTwinvolType: table of contents of %s describes %s\n",
                     getObjectName(), name.c_str());
    }
    s_tables.remove(toc);
    return 0;
}
