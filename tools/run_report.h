// The run's report, the verbs snapshot, compare and keep of machine_report:
// what a run changed on a simulated machine, and the reports kept in it.
#ifndef TOOLS_RUN_REPORT_H
#define TOOLS_RUN_REPORT_H

#include <filesystem>
#include <string>

// The verb snapshot.
int Snapshot(const std::filesystem::path& machine, const std::filesystem::path& snapshot);

// The verb compare: prints what changed since the snapshot; with savePath,
// writes the report there too, unwrapped.
int Compare(const std::filesystem::path& snapshot, const std::filesystem::path& machine, int status,
            const std::string& savePath);

// The verb keep: the report in the file report goes into MACHINE/reports,
// numbered after the reports there, and dated; prints its host path.
int Keep(const std::filesystem::path& machine, const std::filesystem::path& report);

#endif  // TOOLS_RUN_REPORT_H
