// The pure part of the nested-mount search: which mount points lie inside others.
#ifndef SBL_HOST_FILESYSTEMNESTING_H
#define SBL_HOST_FILESYSTEMNESTING_H

#include <list>
#include <string>

namespace fsnesting {

// Sorts names into descending byte order (a nested mount point comes before the one holding
// it) and answers whether any name lies below another: it begins with the other followed by
// "/". A candidate list such as "/a", "/a.x", "/a/b" is nested although "/a.x" sorts between
// the parent and its child. The first pair found is handed out.
bool sortAndFindNested(std::list<std::string>& names, std::string& child, std::string& parent);

}  // namespace fsnesting

#endif  // SBL_HOST_FILESYSTEMNESTING_H
