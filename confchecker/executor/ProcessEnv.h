// The environment main received, saved for the Perl executor. Set by the checker's start-up
// before any command runs; while it is unset, the process's own environment is used.
#pragma once

extern char** env;
