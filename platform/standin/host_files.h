// Writing to the host's files on the simulated machine's behalf.
#ifndef STANDIN_HOST_FILES_H
#define STANDIN_HOST_FILES_H

#include <errno.h>
#include <unistd.h>

#include <cstddef>

namespace standin {

// Writes all of data, through short writes and interruptions. False when the
// host refuses (errno says why).
inline bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace standin

#endif  // STANDIN_HOST_FILES_H
