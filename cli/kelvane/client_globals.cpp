/*
 * Gives the client's two script-visible globals their storage and start values.
 */
#include "cli/kelvane/client_globals.h"

int g_ostype = 0;
char* g_productVersion = const_cast<char*>("5.2");
