#include "sbl/owm/COWMBirch.h"

COWMBirch::~COWMBirch() = default;
