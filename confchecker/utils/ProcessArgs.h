// The arguments and environment main received, saved before anything else runs. The
// installation paths read the program name from argv, the engine and the entity detection parse
// the command line a second time from argc and argv, the Perl executor hands env on.
#pragma once

extern int argc;
extern char** argv;
extern char** env;
