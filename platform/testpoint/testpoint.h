// Test points: named places in the product that a test facility can arm to force a value or a
// path. This build carries no facility, so every point answers "not armed".
#pragma once

// Number of times the point may be hit, the module or class that owns it, its name and where
// it is. Answers whether the point is armed; *value gets the armed value, or 2 when the point
// is not armed.
inline int testpoint_hitn(int hitCount, const char* module, const char* point, const char* file,
                          int line, int* value) {
    (void)hitCount;
    (void)module;
    (void)point;
    (void)file;
    (void)line;
    if (value) *value = 2;
    return 0;
}
