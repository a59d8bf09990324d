#include "shell/compose_path.h"

BOOL ComposePath(char (&path)[PATH_BUFFER_SIZE], LPCSTR first, LPCSTR second)
{
    int firstLength = lstrlenA(first);
    int secondLength = lstrlenA(second);
    path[0] = '\0';
    if (firstLength + secondLength >= (int)sizeof(path))
        return FALSE;
    lstrcpynA(path, first, sizeof(path));
    lstrcpynA(path + firstLength, second, sizeof(path) - firstLength);
    return TRUE;
}

BOOL ComposeWindowsPath(char (&path)[PATH_BUFFER_SIZE], LPCSTR suffix)
{
    char windowsDirectory[PATH_BUFFER_SIZE];
    UINT length = GetWindowsDirectoryA(windowsDirectory, sizeof(windowsDirectory));
    // A result as large as the buffer is the size it would have needed.
    if (length == 0 || length >= sizeof(windowsDirectory)) {
        path[0] = '\0';
        return FALSE;
    }
    return ComposePath(path, windowsDirectory, suffix);
}

BOOL ComposeSourcePath(char (&path)[PATH_BUFFER_SIZE], LPCSTR file)
{
    char program[PATH_BUFFER_SIZE];
    DWORD length = GetModuleFileNameA(NULL, program, sizeof(program));
    // A path cut to the buffer's size may lack its NUL.
    if (length == 0 || length >= sizeof(program)) {
        path[0] = '\0';
        return FALSE;
    }
    // The folder keeps its final backslash: "A:\" or "D:\SETUP\".
    DWORD folderLength = length;
    while (folderLength > 0 && program[folderLength - 1] != '\\' && program[folderLength - 1] != ':')
        --folderLength;
    program[folderLength] = '\0';
    return ComposePath(path, program, file);
}
