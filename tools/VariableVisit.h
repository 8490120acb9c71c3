// Walks the reader's variables in name order, handing each to a member function of `callback`.
#pragma once

#include "platform/kvconfig/ConfigReader.h"

// True when there was nothing to visit or a call answered false (the visit ended early); false
// when every variable was visited and every call answered true.
template <class Callback>
bool VisitVariables(const Configuration::ConfigReader& reader, Callback& callback,
                    bool (Callback::*visit)(const Configuration::Variable&)) {
    const auto& variables = reader.Variables();
    for (const auto& entry : variables)
        if (!(callback.*visit)(entry.second)) return true;
    return variables.empty();
}
