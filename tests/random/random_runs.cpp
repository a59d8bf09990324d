// random_runs: the random cases of seeds as scenario files, and a failing
// case shrunk to a small one that still fails.
//
//   random_runs write DIR FIRST LAST
//       writes DIR/random-SEED.scn for each seed from FIRST to LAST and
//       prints "runs N", the number of runs they hold.
//   random_runs shrink SEED FILE -- RUNNER [ARG...]
//       drops runs, changes and actions of the case of SEED while
//       "RUNNER ARG... CASE.scn" still fails (exits other than 0), the model
//       writing each smaller case anew; writes the smallest to FILE.
// Exit status: 0 done, 1 the case of shrink does not fail, 2 bad use or an
// error of this host.
#include "model.h"
#include "random_case.h"

#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace random_runs;

namespace {

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

bool ParseSeed(const char* text, uint64_t* seed) {
    char* end = nullptr;
    *seed = std::strtoull(text, &end, 10);
    return end && *end == '\0' && end != text;
}

// True when the runner fails on the file.
bool Fails(const std::vector<std::string>& runner, const std::string& file) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> args;
        for (const std::string& arg : runner) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(const_cast<char*>(file.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Every case one step smaller than c: started in the diskette's folder, a
// run, a change or an action less, or copies no longer cut short.
std::vector<Case> Smaller(const Case& c) {
    std::vector<Case> smaller;
    if (!c.startIn.empty()) {
        Case less = c;
        less.startIn.clear();
        smaller.push_back(less);
    }
    for (size_t i = c.runs.size(); i-- > 0;) {
        if (c.runs.size() == 1) break;
        Case less = c;
        less.runs.erase(less.runs.begin() + static_cast<long>(i));
        smaller.push_back(less);
    }
    for (size_t i = 0; i < c.runs.size(); ++i) {
        if (c.runs[i].cutCopiesShort) {
            Case less = c;
            less.runs[i].cutCopiesShort = false;
            smaller.push_back(less);
        }
        // Half of the actions at once first, then one by one.
        const size_t acts = c.runs[i].acts.size();
        if (acts > 3) {
            Case less = c;
            less.runs[i].acts.resize(acts / 2);
            smaller.push_back(less);
        }
        for (size_t k = acts; k-- > 0;) {
            Case less = c;
            less.runs[i].acts.erase(less.runs[i].acts.begin() + static_cast<long>(k));
            smaller.push_back(less);
        }
        const size_t changes = c.runs[i].before.size();
        if (changes > 3) {
            Case less = c;
            less.runs[i].before.erase(less.runs[i].before.begin(), less.runs[i].before.begin() + static_cast<long>(changes / 2));
            smaller.push_back(less);
        }
        for (size_t k = changes; k-- > 0;) {
            Case less = c;
            less.runs[i].before.erase(less.runs[i].before.begin() + static_cast<long>(k));
            smaller.push_back(less);
        }
    }
    return smaller;
}

int Usage() {
    std::fprintf(stderr, "usage: random_runs write DIR FIRST LAST | random_runs shrink SEED FILE -- RUNNER [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "write") {
        uint64_t first, last;
        if (!ParseSeed(argv[3], &first) || !ParseSeed(argv[4], &last) || last < first) return Usage();
        size_t runs = 0;
        for (uint64_t seed = first;; ++seed) {
            size_t count = 0;
            const std::string path = std::string(argv[2]) + "/random-" + std::to_string(seed) + ".scn";
            if (!WriteFile(path, WriteScenario(MakeCase(seed), &count))) {
                std::fprintf(stderr, "random_runs: cannot write %s\n", path.c_str());
                return 2;
            }
            runs += count;
            if (seed == last) break;
        }
        std::printf("runs %zu\n", runs);
        return 0;
    }
    if (argc >= 6 && std::string(argv[1]) == "shrink" && std::string(argv[4]) == "--") {
        uint64_t seed;
        if (!ParseSeed(argv[2], &seed)) return Usage();
        const std::string out = argv[3];
        const std::string trial = out + ".trial.scn";
        const std::vector<std::string> runner(argv + 5, argv + argc);
        size_t runs = 0;
        Case current = MakeCase(seed);
        if (!WriteFile(trial, WriteScenario(current, &runs))) return 2;
        if (!Fails(runner, trial)) {
            std::remove(trial.c_str());
            std::fprintf(stderr, "random_runs: the case of seed %llu does not fail\n",
                         static_cast<unsigned long long>(seed));
            return 1;
        }
        int tries = 0;
        for (bool smaller = true; smaller && tries < 400;) {
            smaller = false;
            for (const Case& less : Smaller(current)) {
                ++tries;
                if (!WriteFile(trial, WriteScenario(less, &runs))) return 2;
                if (Fails(runner, trial)) {
                    current = less;
                    smaller = true;
                    break;
                }
                if (tries >= 400) break;
            }
        }
        std::remove(trial.c_str());
        if (!WriteFile(out, WriteScenario(current, &runs))) return 2;
        size_t changes = 0, acts = 0;
        for (const Run& run : current.runs) {
            changes += run.before.size();
            acts += run.acts.size();
        }
        std::printf("shrunk in %d tries to %zu runs, %zu changes, %zu actions: %s\n", tries, runs, changes, acts,
                    out.c_str());
        return 0;
    }
    return Usage();
}
