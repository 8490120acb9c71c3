#include "sbl/owm/COWMElmwood.h"

COWMElmwood::~COWMElmwood() = default;
