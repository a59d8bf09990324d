// Paths composed into fixed buffers, refused rather than cut short.
#ifndef SETUP_COMPOSE_PATH_H
#define SETUP_COMPOSE_PATH_H

#include <windows.h>

// Every composed path fits a buffer of this many characters, NUL included.
// The functions take the buffer itself, so a smaller one does not compile.
#define PATH_BUFFER_SIZE 256

// Writes first followed by second into path. FALSE, with path left empty,
// when the whole would not fit.
BOOL ComposePath(char (&path)[PATH_BUFFER_SIZE], LPCSTR first, LPCSTR second);

// The Windows directory followed by suffix. FALSE, with path left empty, when
// the directory cannot be read or the whole would not fit.
BOOL ComposeWindowsPath(char (&path)[PATH_BUFFER_SIZE], LPCSTR suffix);

// The folder of the program itself followed by file: the setup diskette's
// files lie beside SETUP.EXE, whatever the current directory is (a shortcut,
// the Run box). FALSE, with path left empty, when the program's path cannot be
// read whole or the whole would not fit.
BOOL ComposeSourcePath(char (&path)[PATH_BUFFER_SIZE], LPCSTR file);

#endif  // SETUP_COMPOSE_PATH_H
