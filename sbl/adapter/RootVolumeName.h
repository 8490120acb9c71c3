// The name of a storage system's root volume as one command knows it: the access file's path
// and the root-volume checks ask it at several steps, and it changes only by a call this
// process would send, so it is asked once per operation until then.
#ifndef SBL_ROOTVOLUMENAME_H
#define SBL_ROOTVOLUMENAME_H

#include <string>

class FilerQuillon;

// The storage call's status, or 0 with the name the operation kept for the system (named by
// its storage-system object's name).
int keptRootVolumeName(FilerQuillon& quillon, const std::string& systemName, std::string& root);

#endif  // SBL_ROOTVOLUMENAME_H
