// The files the machine tools write for their user on the host (an export,
// a saved report, a snapshot's records), written as the machine's registry
// is: a new file beside the destination, synced, then renamed over it, so
// that a write that fails leaves the earlier file whole.
#ifndef TOOLS_HOST_OUTPUT_H
#define TOOLS_HOST_OUTPUT_H

#include <string>

// Writes text as the file destination. Refused, with nothing written, when
// destination names anything but a regular file or a new name in an
// existing folder (a symbolic link included), or lies inside the folder of
// insideFd, when that is not -1 (a machine's, reached by any of its names;
// insideName for the message). False with *why, which names destination
// and the reason: the system's own text for a write that failed.
bool ReplaceHostFile(const std::string& destination, const std::string& text, int insideFd,
                     const std::string& insideName, std::string* why);

#endif  // TOOLS_HOST_OUTPUT_H
