// The consistency-group record of one storage system within one fence attempt.
#include "sbl/snapshot/FilerCg.h"

#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

FilerCg::FilerCg(Filer* filerObj, const std::list<FilerVolume*>& vols, const std::string& name)
    : filer(filerObj), filerVols(vols), snapName(name) {}

FilerCg::~FilerCg() {
    for (FilerVolume* volume : filerVols) FilerVolume::release(volume);
    filerVols.clear();
    if (filer != nullptr) Filer::release(filer);
    filer = nullptr;
}

std::list<std::string> FilerCg::getVolumeNames() const {
    std::list<std::string> names;
    for (const FilerVolume* volume : filerVols) names.push_back(volume->getVolumeName());
    return names;
}
