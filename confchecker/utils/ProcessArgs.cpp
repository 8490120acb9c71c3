#include "confchecker/utils/ProcessArgs.h"

int argc = 0;
char** argv = nullptr;
char** env = nullptr;
