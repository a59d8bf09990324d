// A machine's folder: what tells one (its mark and its entries), a new
// machine made beside the folder it is for and put in its place, a machine
// emptied.
//
// The folder carries a mark, written when the machine is made, so that only
// a machine is ever used, emptied or started over.
#ifndef STANDIN_MACHINE_MAKING_H
#define STANDIN_MACHINE_MAKING_H

#include <string>
#include <vector>

namespace standin {

// The mark of a machine's folder, and the entries a machine consists of.
inline constexpr const char* kMachineMarkName = "quorvane-machine";
inline constexpr const char* kMachineMarkText = "A simulated Windows NT 4.0 machine of the Quorvane setup.\n";

enum class FolderState {
    Missing,          // nothing at that path
    Empty,            // an empty folder
    Machine,          // a folder with the mark
    UnmarkedMachine,  // a machine made before machines carried the mark: only
                      // a machine's entries, a REGEDIT4 registry file and its drives
    Other,            // anything else: never used, never emptied
};

// What the host path holds, found without changing anything there. For
// Other, *why says what it is.
FolderState ExamineFolder(const std::string& hostFolder, std::string* why);

// Whether hostFolder holds a machine a program may use; one made before
// machines carried the mark gets it now, the only change. False, with the
// reason in *why, for anything else.
bool AdoptMachineFolder(const std::string& hostFolder, std::string* why);

// Writes the mark into the empty folder being made a machine.
bool WriteMachineMark(int folderFd, std::string* error);

// Removes what a machine consists of from hostFolder, which must hold a
// machine and nothing else; the folder itself stays, empty. Links are removed,
// never followed. False, with a reason and nothing removed, when the folder
// holds an entry that is not a machine's.
bool EmptyMachineFolder(const std::string& hostFolder, std::string* error);

// True when hostFolder holds a machine and nothing else; else *error says
// what else it holds.
bool HoldsOnlyAMachine(const std::string& hostFolder, std::string* error);

// A new machine is made beside the folder it is for, and takes its place
// only when complete, so that a machine that cannot be made leaves the folder
// as it was. The folder beside is ".NAME.new~" and six letters, in the folder
// that holds NAME (made when missing); its host path in *made.
bool MakeFolderBeside(const std::string& hostFolder, std::string* made, std::string* error);

// Removes what makings cut short (a kill, a crash) left beside hostFolder:
// the folders ".NAME.new~" and six letters that hold a machine's mark and
// nothing but a machine's entries, or nothing at all and are a minute old.
// One a making under way holds (it is locked from its making on) stays, as
// does anything else. The host paths of the folders removed.
std::vector<std::string> RemoveAbandonedBeside(const std::string& hostFolder);

// Puts the complete machine in made (from MakeFolderBeside) in hostFolder's
// place in one step: renamed to it when hostFolder is missing, else exchanged
// with what is there, an empty folder or a machine, which is then removed.
// False, with made as it was, when the step cannot be taken. A failure to
// remove the old machine afterwards leaves it in made, and says so in
// *leftBehind; the new machine is in place all the same.
bool PutMachineInPlace(const std::string& made, const std::string& hostFolder, std::string* leftBehind,
                       std::string* error);

// Removes the entries a machine consists of from the folder of folderFd,
// and only those: what a machine being made got before it failed.
bool RemoveMachineEntries(int folderFd, std::string* error);

}  // namespace standin

#endif  // STANDIN_MACHINE_MAKING_H
