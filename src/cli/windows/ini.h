// The INI reader interface the settings use, for Windows builds: Debian has no Windows build
// of the INI library the Linux build links, so this reads the same dialect (its defaults):
// "key = value" or "key: value", [sections], whole-line comments with ";" or "#", inline
// comments after a blank and ";", indented lines continuing the previous value, a leading
// UTF-8 byte order mark skipped.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns 0 to report an error on the line.
typedef int (*ini_handler)(void* user, const char* section, const char* name, const char* value);

// Calls the handler for every key; returns 0, or the number of the first line with an error.
int ini_parse_file(FILE* file, ini_handler handler, void* user);

#ifdef __cplusplus
}
#endif
