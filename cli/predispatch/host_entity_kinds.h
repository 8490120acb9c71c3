// Whether a name the user types in a wizard is already a host entity of a given kind: the
// file-spec detection (the name's candidate kinds by its form, one discovery query per kind)
// run quietly for one name, so a wizard can refuse a destination that is in use.
#pragma once

#include <set>
#include <string>

// The EntityType codes the daemon knows the name as (none: empty). A LUN long name is only a
// LUN candidate; other names are file-system candidates by their real path and, by the number
// of '/' in them, disk-group or host-volume candidates.
std::set<int> DetectHostEntityKinds(const std::string& name);
