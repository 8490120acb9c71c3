// This platform links every host library the product needs at build time, so there is nothing
// to load at run time; the calls stay so that programs keep their start and exit order.
#include "platform/sharedinit/shared_init.h"

extern "C" {
int Dynamic_Libs_Init(void) {
    return 0;
}
void Dynamic_Libs_DeInit(void) {}
}
