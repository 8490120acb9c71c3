// Host-side shared libraries: loaded once at program start (after the root check), released
// before every exit.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Returns 0 on success.
int Dynamic_Libs_Init(void);
void Dynamic_Libs_DeInit(void);

#ifdef __cplusplus
}
#endif
