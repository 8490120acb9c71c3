// The dataset command layer's trace: the management-server client's component, sub-component
// 3, and the entry and exit lines every layer operation writes at level 6.
#ifndef SBL_COMMANDS_OWMDATASETTRACE_H
#define SBL_COMMANDS_OWMDATASETTRACE_H

#include "log/trace.h"
#include "sbl/owm/KVXException.h"

#define LAYER_TRACE(level, ...) OwmTrace(level, 3, __FILE__, __LINE__, __VA_ARGS__)

// "COWMDataset::<name> entered" now, "... exited" when the scope ends, also by a throw.
class LayerScope {
  public:
    explicit LayerScope(const char* name) : m_name(name) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::%s entered", m_name);
    }
    ~LayerScope() { LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::%s exited", m_name); }
    LayerScope(const LayerScope&) = delete;
    LayerScope& operator=(const LayerScope&) = delete;

  private:
    const char* m_name;
};

#endif  // SBL_COMMANDS_OWMDATASETTRACE_H
