// Test points: named places in the product that a test can arm to force a value or a path.
// A point is armed for a module (or class) and a name, either by the test program itself
// (testpoint_arm) or, for a whole process and the processes it starts, through the environment
// variable CORBEL_TESTPOINTS, a list of "module:point" or "module:point=value" entries
// separated by commas or blanks (value 1 when none is given). Nothing of the product's
// configuration arms a point or shows one; an unarmed point answers as if the facility were
// absent.
#pragma once

// Queries the point: non-zero when it is armed, with *value (when given) the armed value;
// 0 with *value = 2 when it is not. The hit count, source file and line say which hit of which
// call site asks; they do not change the answer.
int testpoint_hitn(int hitCount, const char* module, const char* point, const char* file, int line,
                   int* value);

// The environment's list when it armed at least one point in this process, else null: what a
// program that serves others reports at its start.
const char* testpoint_environment(void);

// Arms the point with the value (until testpoint_disarm_all), beside the environment's points.
void testpoint_arm(const char* module, const char* point, int value);
// Disarms every point, those of the environment included, for the rest of the process.
void testpoint_disarm_all(void);

// The status form of the storage-API call path: answers status unchanged unless the point is
// armed; an armed point answers its armed value instead, which stands in for the status (and,
// for a call that passed, for the storage API's error number).
inline int testpoint_hitn(int status, const char* module, const char* point, const char* file,
                          int line) {
    int armed = 2;
    return testpoint_hitn(1, module, point, file, line, &armed) ? armed : status;
}
