// Process globals of the command-line client that scripts read and write through the binding.
#include "perl/cliapi/cliapi.h"

int g_ostype = 0;
char* g_productVersion = const_cast<char*>("5.2");
