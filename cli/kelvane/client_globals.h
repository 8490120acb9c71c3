// Process globals of the command-line client that scripts read and write through its binding
// (perl/cliapi) as $cliapi::g_ostype and $cliapi::g_productVersion ("5.2" at start; an assigned
// text is the binding's copy). The client defines them (client_globals.cpp); the daemon's
// programs have the storage layer's (sbl/core/sblglobals.h) under the same names.
#pragma once

extern int g_ostype;
extern char* g_productVersion;
