/* Small HBA API libraries of the simulated host for the checker's HBA software check: the
 * three calls it makes, answering a fixed adapter count, or (built with HBACHECK_NO_CALLS)
 * none of them. Each call appends its name to the file named by HBACHECK_CALL_LOG, when set,
 * so that tests can see the order of the calls. */
#include <stdio.h>
#include <stdlib.h>

#ifndef HBACHECK_NO_CALLS

static void logCall(const char* name) {
    const char* path = getenv("HBACHECK_CALL_LOG");
    if (path == NULL || *path == '\0') return;
    FILE* log = fopen(path, "a");
    if (log == NULL) return;
    fprintf(log, "%s\n", name);
    fclose(log);
}

unsigned int HBA_LoadLibrary(void) {
    logCall("HBA_LoadLibrary");
    return 0;
}

unsigned int HBA_GetNumberOfAdapters(void) {
    logCall("HBA_GetNumberOfAdapters");
    return HBACHECK_ADAPTERS;
}

unsigned int HBA_FreeLibrary(void) {
    logCall("HBA_FreeLibrary");
    return 0;
}

#else

/* A library must export something to be one. */
int hbacheck_placeholder(void) {
    return 0;
}

#endif
