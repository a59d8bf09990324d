#include "shell/compose_path.h"

BOOL ComposePath(LPSTR path, LPCSTR first, LPCSTR second)
{
    int firstLength = lstrlenA(first);
    int secondLength = lstrlenA(second);
    path[0] = '\0';
    if (firstLength + secondLength >= PATH_BUFFER_SIZE)
        return FALSE;
    lstrcpynA(path, first, PATH_BUFFER_SIZE);
    lstrcpynA(path + firstLength, second, PATH_BUFFER_SIZE - firstLength);
    return TRUE;
}

BOOL ComposeWindowsPath(LPSTR path, LPCSTR suffix)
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
