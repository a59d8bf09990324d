#include "native_targets.h"

#include "machine_changes.h"
#include "machine_state.h"
#include "registry_files.h"
#include "standin.h"
#include "words.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

class NativeProgram : public Program {
public:
    NativeProgram(std::string setupProgram, std::string machine, std::string logPath, int answerTimeoutMs)
        : setupProgram_(std::move(setupProgram)),
          machine_(std::move(machine)),
          logPath_(std::move(logPath)),
          answerTimeoutMs_(answerTimeoutMs) {}

    ~NativeProgram() override { Kill(); }

    bool Start(std::string* error) override {
        pid_t pid = -1;
        int channel = -1;
        if (!Spawn(&pid, &channel, error)) return false;
        fd_ = channel;
        pid_ = pid;
        exited_ = false;
        timersHeld_ = true;  // as the control channel starts
        buffer_.clear();
        return true;
    }

    bool Running() override {
        Reap(false);
        return pid_ > 0 && !exited_;
    }

    bool ReadState(PageState* state, std::string* error) override {
        std::vector<std::string> lines;
        if (!Request("state", &lines, true, error)) return false;
        *state = PageState();
        for (const std::string& line : lines) {
            std::vector<std::string> words;
            std::string why;
            if (!native::SplitWords(line, &words, &why)) {
                *error = "unreadable answer: " + line;
                return false;
            }
            if (words.size() == 2 && words[0] == "page") {
                state->page = std::atoi(words[1].c_str());
            } else if (words.size() == 8 && words[0] == "control") {
                ControlState control;
                control.id = std::atoi(words[1].c_str());
                control.kind = words[2];
                control.visible = words[3] == "1";
                control.enabled = words[4] == "1";
                control.check = std::atoi(words[5].c_str());
                control.focus = words[6] == "1";
                control.text = words[7];
                state->controls.push_back(control);
            } else if (words.size() == 3 && words[0] == "earlier") {
                const int id = std::atoi(words[1].c_str());
                for (ControlState& control : state->controls)
                    if (control.id == id) control.earlierTexts.push_back(words[2]);
            }
        }
        return true;
    }

    bool Act(const std::string& action, std::string* error) override {
        std::vector<std::string> lines;
        if (!Request(action, &lines, false, error)) return false;
        if (lines.size() == 1 && lines[0] == "ok") return true;
        *error = lines.empty() ? "no answer" : lines[0];
        if (error->compare(0, 6, "error ") == 0) error->erase(0, 6);
        return false;
    }

    // The stand-in takes SIGTERM as the end of the session.
    bool EndSession(std::string* error) override {
        if (!Running() || kill(pid_, SIGTERM) != 0) {
            *error = "the program is not running";
            return false;
        }
        return true;
    }

    void HoldTimers(bool hold) override {
        if (hold == timersHeld_) return;
        std::vector<std::string> lines;
        std::string error;
        // A program that no longer answers is found out by the next step.
        if (Request(hold ? "timers hold" : "timers run", &lines, false, &error)) timersHeld_ = hold;
    }

    bool TellEndOfSession(bool ending, std::string* error) override {
        return Act(std::string("end-session ") + (ending ? native::kSessionEndSurvived : native::kSessionEndCalledOff),
                   error);
    }

    // The copy has a control channel of its own, on which nothing is asked
    // unless it is still running at the end: then its page is said.
    bool RunSecondCopy(int timeoutMs, int* exitCode, std::string* error) override {
        pid_t pid = -1;
        int channel = -1;
        if (!Spawn(&pid, &channel, error)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        pid_t got = 0;
        while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (got == pid) {
            close(channel);
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        *error = "the second copy did not end within " + std::to_string(timeoutMs) + " ms (" +
                 PageOfCopy(channel) + "); it was ended";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(channel);
        return false;
    }

    void StartIn(const std::string& folder) override { currentDirectory_ = folder; }

    void CutCopiesShort() override { cutCopiesShort_ = true; }

    // The stand-in plays every pose.
    bool Pose(const std::string& pose, bool* playable, std::string* /*reason*/) override {
        poses_ += "," + pose;
        *playable = true;
        return true;
    }

    bool WaitExit(int timeoutMs, int* exitCode) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Reap(false);
            if (pid_ > 0 && exited_) {
                *exitCode = exitCode_;
                return true;
            }
            if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void Kill() override {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Reap(true);
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        ReleaseRunLock();
    }

    std::string Log() override {
        if (logPath_.empty()) return "";
        std::string text, error;
        ReadHostFile(logPath_, &text, &error);
        return text;
    }

private:
    // The machine's run lock, held by the runner while a copy it started
    // runs and shared by every copy it starts (--lock-fd), so that a second
    // copy gets past it to the program's own check. The runner starts one
    // only while the first waits for input on a page, with its timers held:
    // no file of the first is half-written then for the second's start to
    // take for a killed run's (RemoveStaleTemporaries). Where the lock
    // cannot be taken (another run holds the machine, or it is no machine)
    // the copy starts without it and says so itself.
    void HoldRunLock() {
        if (lockFd_ >= 0) return;
        const int fd = open(machine_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
            lockFd_ = fd;
        else if (fd >= 0)
            close(fd);
    }

    void ReleaseRunLock() {
        if (lockFd_ >= 0) close(lockFd_);
        lockFd_ = -1;
    }

    // Starts a copy of the program: *pid, and in *channel this end of its
    // control channel.
    bool Spawn(pid_t* pid, int* channel, std::string* error) {
        HoldRunLock();
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            *error = std::string("socketpair: ") + std::strerror(errno);
            return false;
        }
        *pid = fork();
        if (*pid < 0) {
            *error = std::string("fork: ") + std::strerror(errno);
            close(sockets[0]);
            close(sockets[1]);
            return false;
        }
        if (*pid == 0) {
            // Out of the way of descriptors 3 and 4 first; dup2 then clears
            // close-on-exec on the copies.
            const int control = fcntl(sockets[1], F_DUPFD_CLOEXEC, 10);
            const int lock = lockFd_ >= 0 ? fcntl(lockFd_, F_DUPFD_CLOEXEC, 10) : -1;
            if (control < 0 || dup2(control, 3) != 3 || (lockFd_ >= 0 && (lock < 0 || dup2(lock, 4) != 4))) _exit(127);
            if (!logPath_.empty()) {
                int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (log >= 0) {
                    dup2(log, 1);
                    dup2(log, 2);
                }
            }
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, 0);
            if (cutCopiesShort_) {
                const char* failing = std::getenv("STANDIN_FAIL");
                const std::string list = std::string(failing ? failing : "") + "," + standin::kCopyCutShort;
                setenv("STANDIN_FAIL", list.c_str(), 1);
            }
            if (!poses_.empty()) {
                const char* posing = std::getenv("STANDIN_POSE");
                setenv("STANDIN_POSE", (std::string(posing ? posing : "") + poses_).c_str(), 1);
            }
            std::vector<const char*> arguments = {setupProgram_.c_str(), "--machine", machine_.c_str(),
                                                  "--cd",               currentDirectory_.c_str(),
                                                  "--control",          "3",
                                                  "--trace"};
            if (lockFd_ >= 0) arguments.insert(arguments.end(), {"--lock-fd", "4"});
            arguments.push_back(nullptr);
            execv(setupProgram_.c_str(), const_cast<char* const*>(arguments.data()));
            _exit(127);
        }
        close(sockets[1]);
        *channel = sockets[0];
        return true;
    }

    // What a copy that should have ended shows: its page, as far as it says.
    std::string PageOfCopy(int channel) {
        const char request[] = "state\n";
        if (send(channel, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1))
            return "it does not answer";
        std::string answer;
        while (answer.find('\n') == std::string::npos) {
            pollfd ready{channel, POLLIN, 0};
            char chunk[256];
            ssize_t got = poll(&ready, 1, answerTimeoutMs_) > 0 ? read(channel, chunk, sizeof chunk) : -1;
            if (got <= 0) return "it does not answer";
            answer.append(chunk, static_cast<size_t>(got));
        }
        answer.resize(answer.find('\n'));
        return answer == "none" ? "it shows no page" : "it shows " + answer;
    }

    void Reap(bool block) {
        if (pid_ <= 0 || exited_) return;
        int status = 0;
        pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (got != pid_) return;
        exited_ = true;
        ReleaseRunLock();
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Sends one request and reads its answer: one line, or up to "end".
    bool Request(const std::string& request, std::vector<std::string>* lines, bool untilEnd,
                 std::string* error) {
        if (!Running() || fd_ < 0) {
            *error = "the program is not running";
            return false;
        }
        std::string out = request + "\n";
        if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
            *error = "the program is not running";
            return false;
        }
        lines->clear();
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (untilEnd && line == "end") return true;
                lines->push_back(line);
                if (!untilEnd) return true;
                continue;
            }
            pollfd ready{fd_, POLLIN, 0};
            int polled = poll(&ready, 1, answerTimeoutMs_);
            if (polled == 0) {
                *error = "the program does not answer";
                return false;
            }
            char chunk[4096];
            ssize_t got = polled > 0 ? read(fd_, chunk, sizeof chunk) : -1;
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                *error = "the program is not running";
                return false;
            }
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    std::string setupProgram_, machine_, logPath_;
    std::string currentDirectory_ = "A:\\";
    int answerTimeoutMs_;
    int lockFd_ = -1;
    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    int exitCode_ = 0;
    bool cutCopiesShort_ = false;
    std::string poses_;  // ",POSE" each, for STANDIN_POSE
    bool timersHeld_ = true;
    std::string buffer_;
};

class NativeMachine : public Machine {
public:
    explicit NativeMachine(const std::string& folder) : folder_(folder) { standin::SetMachineRoot(folder); }

    std::string ExpandPath(const std::string& path) override {
        static const std::pair<const char*, std::string> kVariables[] = {
            {"%WINDIR%", standin::kDefaultWindowsDirectory},
            {"%PROGRAMS%", standin::kFreshCommonPrograms},
            {"%DISK%", "A:"},
        };
        for (const auto& [name, value] : kVariables) {
            size_t length = std::strlen(name);
            if (path.compare(0, length, name) == 0) return value + path.substr(length);
        }
        return path;
    }

    bool HostPath(const std::string& windowsPath, std::string* hostPath, std::string* error) override {
        DWORD code = 0;
        if (standin::ResolvePath(windowsPath.c_str(), hostPath, &code)) return true;
        *error = "not a path of the machine (error " + std::to_string(code) + ")";
        return false;
    }

    int RestartRequests() override { return standin::RestartRequestCount(); }

    // The registry as its programs read it, and the folders of drives/.
    bool ReadWhole(MachineState* state, bool withBytes, std::string* error) override {
        return ReadWholeMachine(state, false, withBytes, error);
    }

    // Through the record of the machine's run, which the first snapshot
    // begins and the machine ends when it goes.
    bool Snapshot(MachineState* state, std::string* error) override {
        auto run = std::make_unique<RecordedRun>();
        if (!run->Start(false, error)) return false;
        recordBegan_ = recordBegan_ || run->began();
        MachineReader* atMark = run->AtMark(false, error);
        if (!atMark) return false;
        *state = MachineState();
        state->ReadAsNeeded(atMark);
        snapshot_ = std::move(run);
        return true;
    }

    bool ReadToCompare(MachineState* expected, MachineState* actual, std::string* error) override {
        if (!snapshot_) return ReadWhole(actual, false, error);
        if (!snapshot_->NeedChanged(expected, error)) return false;
        StandInReader* now = snapshot_->Now(false);
        *actual = MachineState();
        actual->ReadAsNeeded(now);
        NeedKnown(*expected, actual);
        std::string ignored;
        for (const StandInReader* reader : {snapshot_->AtMark(false, &ignored), now}) {
            if (!reader || reader->fault().empty()) continue;
            *error = reader->fault();
            return false;
        }
        return true;
    }

    void WillChange(const std::string& windowsPath, bool tree) override {
        if (!standin::record::Recording()) return;
        // Each folder on the way, which the change may make.
        const std::string path = NormalPath(windowsPath);
        for (size_t end = path.find('\\', 3); ; end = path.find('\\', end + 1)) {
            const std::string prefix = path.substr(0, end);
            standin::MachinePath at;
            DWORD code = 0;
            if (standin::OpenMachinePath(prefix.c_str(), &at, &code))
                (tree && end == std::string::npos ? standin::record::NoteTree : standin::record::NoteFile)(at);
            if (end == std::string::npos) break;
        }
    }

    ~NativeMachine() override {
        snapshot_.reset();
        if (recordBegan_) standin::record::End();
    }

private:
    std::string folder_;
    std::unique_ptr<RecordedRun> snapshot_;  // of the latest snapshot
    bool recordBegan_ = false;
};

}  // namespace

std::unique_ptr<Program> MakeNativeProgram(const std::string& setupProgram, const std::string& machineFolder,
                                           const std::string& logPath, int answerTimeoutMs) {
    return std::make_unique<NativeProgram>(setupProgram, machineFolder, logPath, answerTimeoutMs);
}

std::unique_ptr<Machine> MakeNativeMachine(const std::string& machineFolder) {
    return std::make_unique<NativeMachine>(machineFolder);
}

bool ReadHostFile(const std::string& path, std::string* bytes, std::string* error) {
    if (standin::ReadHostFile(path, bytes)) return true;
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
}

namespace {

// The file itself, never a link to one.
int OpenHostFile(const std::string& path, struct stat* info, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, info) == 0 && S_ISREG(info->st_mode)) return fd;
    *error = fd < 0 ? "cannot open " + path + ": " + std::strerror(errno) : path + " is not a file";
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

// The stand-in keeps the read-only attribute as the owner's write permission.
bool ReadHostReadOnly(const std::string& path, bool* readOnly, std::string* error) {
    struct stat info;
    const int fd = OpenHostFile(path, &info, error);
    if (fd < 0) return false;
    close(fd);
    *readOnly = (info.st_mode & S_IWUSR) == 0;
    return true;
}

// As SetFileAttributesA of the stand-in: read-only takes every write
// permission away, writable gives the owner's back.
bool SetHostReadOnly(const std::string& path, bool readOnly, std::string* error) {
    struct stat info;
    const int fd = OpenHostFile(path, &info, error);
    if (fd < 0) return false;
    const mode_t mode = info.st_mode & 07777;
    const bool changed = fchmod(fd, readOnly ? mode & ~static_cast<mode_t>(0222) : mode | S_IWUSR) == 0;
    if (!changed) *error = "cannot change " + path + ": " + std::strerror(errno);
    close(fd);
    return changed;
}
