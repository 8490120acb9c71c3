// The check functions built into the checker. Each takes the ten argument texts of its record
// (never null: an unset argument is empty) and answers atoi(a10) when its check holds. None
// throws, prints or changes a file.
#pragma once

#include <string>

// 0 when the version asked in args[1] (major) and args[2] (minor) matches, 1 when not.
// Versions are compared as text for equality only.
int checkVersion(const char** args, std::string major, std::string minor);

int InternalArch(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                 const char* a6, const char* a7, const char* a8, const char* a9, const char* a10);
int InternalUNAME(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                  const char* a6, const char* a7, const char* a8, const char* a9, const char* a10);
int isFileExists(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                 const char* a6, const char* a7, const char* a8, const char* a9, const char* a10);
int isPatternInFile(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                    const char* a6, const char* a7, const char* a8, const char* a9,
                    const char* a10);
int CheckPatternInCmd(const char* a1, const char* a2, const char* a3, const char* a4,
                      const char* a5, const char* a6, const char* a7, const char* a8,
                      const char* a9, const char* a10);
int CheckSolaris11VmMp(const char* a1, const char* a2, const char* a3, const char* a4,
                       const char* a5, const char* a6, const char* a7, const char* a8,
                       const char* a9, const char* a10);
int isPackageInstalled(const char* a1, const char* a2, const char* a3, const char* a4,
                       const char* a5, const char* a6, const char* a7, const char* a8,
                       const char* a9, const char* a10);
int isPackagePatchInstalled(const char* a1, const char* a2, const char* a3, const char* a4,
                            const char* a5, const char* a6, const char* a7, const char* a8,
                            const char* a9, const char* a10);
int isSANVersion(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5,
                 const char* a6, const char* a7, const char* a8, const char* a9, const char* a10);
