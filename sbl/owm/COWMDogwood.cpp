#include "sbl/owm/COWMDogwood.h"

COWMDogwood::~COWMDogwood() = default;
