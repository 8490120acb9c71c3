#include "confchecker/executor/ProcessEnv.h"

char** env = nullptr;
