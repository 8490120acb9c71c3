// Host storage-stack description: which file-system, volume-manager, multipath and transport
// components the host may use. Only the part the daemon's start-up relies on so far: the
// description file the daemon names before any other use of the library.
#pragma once

#include <string>

namespace storagestack {

class Stack {
  public:
    // Path of the description file; set once by the daemon's start-up.
    static std::string m_XmlFile;

    static Stack& Instance();

  private:
    Stack() = default;
};

}  // namespace storagestack
