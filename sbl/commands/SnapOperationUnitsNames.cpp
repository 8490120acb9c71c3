// The storage-file to snapshot-name map a dataset connect fills while it reads the table of
// contents and reads back when it builds its NFS units, and the clean-up of the volume clones
// a failed or abandoned connect leaves.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/FilerVolume.h"

#define SU_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

int SnapOperation::setSnapNameForFilerFile(const std::string& fileName,
                                           const std::string& snapName) {
    m_filerFileSnapNames[fileName] = snapName;
    SU_TRACE(CRBL_INFO_LEVEL, "SnapOperation::setSnapNameForFilerFile filer file %s snap name %s",
             fileName.c_str(), snapName.c_str());
    return 0;
}

std::string SnapOperation::getSnapNameForFilerFile(const std::string& fileName) {
    // An unknown file gets an empty entry, as a look-up of the map always has.
    const std::string& snapName = m_filerFileSnapNames[fileName];
    SU_TRACE(CRBL_VERBOSE_LEVEL,
             "SnapOperation::getSnapNameForFilerFile filer file %s snap name %s", fileName.c_str(),
             snapName.c_str());
    return snapName;
}

int SnapOperation::cleanupVolumeClones(Operation* operation, const std::list<std::string>& names) {
    int result = 0;
    for (const std::string& cloneName : names) {
        std::string name = cloneName;
        HeldSoftPointer sp;
        SoftPointer* madeSp = nullptr;
        int status = FilerVolume::makeCname(operation, name, madeSp);
        sp.reset(madeSp);
        if (status != 0 || !sp) {
            SU_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::cleanupVolumeClones: no volume name for %s => %d\n",
                     cloneName.c_str(), status);
            return status != 0 ? status : CRBL_ERROR_INVALID_NAME;
        }
        FilerVolume* volume = FilerVolume::acquire(operation, status, *sp);
        if (volume == nullptr) {
            SU_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::cleanupVolumeClones: FilerVolume::acquire failed for %s "
                     "=> %d\n",
                     cloneName.c_str(), status);
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        status = volume->remove();
        operation->printOutput("\t - cleaning up volume clone ... " + cloneName + "  " +
                               (status == 0 ? "done\n" : "*failed*\n"));
        if (status != 0) {
            SU_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::cleanupVolumeClones: removal of %s failed => %d\n",
                     cloneName.c_str(), status);
            result = status;
        }
        FilerVolume::release(volume);
    }
    return result;
}
