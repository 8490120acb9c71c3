// The two start-up steps of the master daemon that ready the host side before the first
// request: the start-up discovery job (the assistants' initialisation) and the selection of
// the host storage stack from the flavours that registered.
#ifndef SBL_DAEMON_STARTUP_H
#define SBL_DAEMON_STARTUP_H

#include <list>
#include <string>

#include "platform/storagestack/storagestack.h"

// Runs the assistant initialisation as an internal discovery job: 0, or the status the daemon
// ends with (its report lines then stand on standard output).
int startup_discovery(void);

// Tells the storage-stack library which components have flavours registered, checks for
// conflicting transport drivers and selects the default stack: 0 selected, 1 conflicting
// drivers, 6 no supported stack (both with a warning on standard error). Advisory only.
int stackInit(void);

// Marks the component named by each flavour's type text available; a type without a
// component is skipped, and an exception of the library ends this kind's marking.
template <class Kind>
void markAvailableComponents(storagestack::ComponentMap& components,
                             const std::list<Kind*>& flavours) {
    try {
        for (Kind* flavour : flavours) {
            std::string type;
            if (flavour->getType(type) != 0) continue;
            auto found = components.find(type);
            if (found != components.end()) found->second.SetAvailable(true);
        }
    } catch (...) {
    }
}

#endif  // SBL_DAEMON_STARTUP_H
