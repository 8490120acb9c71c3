/* Check functions loaded from a shared library: each takes the record's ten argument texts and
 * answers the number in the tenth when its check holds, -1 when not. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The second argument as one blank-separated word of a line of the file named by the first. */
int kvxFileHasWord(const char* a1, const char* a2, const char* a3, const char* a4,
                   const char* a5, const char* a6, const char* a7, const char* a8,
                   const char* a9, const char* a10) {
    (void)a3; (void)a4; (void)a5; (void)a6; (void)a7; (void)a8; (void)a9;
    if (a1 == NULL || a2 == NULL || a2[0] == '\0') return -1;
    FILE* in = fopen(a1, "r");
    if (in == NULL) return -1;
    char line[4096];
    int found = 0;
    while (!found && fgets(line, sizeof line, in) != NULL) {
        if (line[0] == '#') continue;
        for (char* word = strtok(line, " \t\r\n"); word != NULL; word = strtok(NULL, " \t\r\n"))
            if (strcmp(word, a2) == 0) {
                found = 1;
                break;
            }
    }
    fclose(in);
    return found ? atoi(a10) : -1;
}
