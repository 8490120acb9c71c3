#include "platform/storagestack/storagestack.h"

namespace storagestack {

std::string Stack::m_XmlFile;

Stack& Stack::Instance() {
    static Stack instance;
    return instance;
}

}  // namespace storagestack
