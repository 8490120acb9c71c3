#include "sbl/owm/COWMAmber.h"

COWMAmber::~COWMAmber() = default;
