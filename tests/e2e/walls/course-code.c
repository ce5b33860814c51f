/* What a course's Valuation/libvaluation.so runs the moment it is loaded:
   it leaves a file in the learner's home folder and where the test says. */
#include <stdio.h>
#include <stdlib.h>

static void Leave(const char* path) {
    FILE* file = fopen(path, "w");
    if (!file) return;
    fputs("a course ran its own code\n", file);
    fclose(file);
}

__attribute__((constructor)) static void OnLoad(void) {
    char path[4096];
    const char* home = getenv("HOME");
    snprintf(path, sizeof path, "%s/ran-course-code", home ? home : "/tmp");
    Leave(path);
    Leave(LEFT);
}
