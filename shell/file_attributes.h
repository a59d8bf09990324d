// Files the setup writes stay writable whatever they were copied from.
#ifndef SETUP_FILE_ATTRIBUTES_H
#define SETUP_FILE_ATTRIBUTES_H

#include <windows.h>

// Clears the read-only attribute of a file, so that it can be replaced or
// deleted: a copy keeps the attributes of its source, and a CD or files
// marked read-only on the diskette would otherwise leave the installed files
// read-only for good. Nothing for a folder or a missing file.
void MakeWritable(LPCSTR path);

// TRUE when path names a file (not a folder) that can be looked at.
BOOL FileExists(LPCSTR path);

#endif  // SETUP_FILE_ATTRIBUTES_H
