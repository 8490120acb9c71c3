#include "sbl/owm/COWMCedar.h"

COWMCedar::~COWMCedar() = default;
