// A machine made from a regedit export of a real one: both export formats,
// what is kept and left out, and a whole installation on it that leaves
// every other key and value of the export as it was.
#include "native_targets.h"
#include "player.h"
#include "registry_export.h"
#include "registry_files.h"
#include "registry_import.h"
#include "standin.h"
#include "unit/named_play_options.h"
#include "unit/test_files.h"
#include "runner/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A value the machine must hold after the import, as the ANSI calls read it.
struct Kept {
    std::string key;  // below HKEY_LOCAL_MACHINE
    std::string name;
    DWORD type;
    std::string bytes;
};

// Something of the export the machine must not hold.
struct LeftOut {
    std::string key;
    std::string name;
};

struct Export {
    std::string label;
    std::string file;  // the bytes of the .reg file
    std::vector<Kept> kept;
    std::vector<Kept> stored;  // as the tree holds them: UTF-8 names, the bytes Windows keeps
    std::vector<std::string> keptKeys;
    std::vector<LeftOut> leftOut;
    std::vector<std::string> softwareSubkeys;  // all of HKLM\SOFTWARE, in any order
    standin::regedit4::ImportCounts counts;  // only the left-out counts are compared
};

// UTF-16LE bytes as UTF-16BE.
std::string BigEndian(std::string bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Bytes as regedit's hex list: "41,00,42,00".
std::string HexList(const std::string& bytes) {
    std::string out;
    char item[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(item, sizeof item, "%s%02x", i ? "," : "", static_cast<unsigned char>(bytes[i]));
        out += item;
    }
    return out;
}

const char kSetupKeys[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
    "\"SystemRoot\"=\"D:\\\\WINNT40\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
    "\"Common Programs\"=\"D:\\\\Profiles\\\\Everyone\\\\Programs\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Serial]\r\n"
    "\"Start\"=dword:00000001\r\n"
    "\r\n";

const std::vector<Kept> kSetupValues = {
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", REG_SZ, "D:\\WINNT40\0"s},
    {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Common Programs", REG_SZ,
     "D:\\Profiles\\Everyone\\Programs\0"s},
    {"SYSTEM\\CurrentControlSet\\Services\\Serial", "Start", REG_DWORD, "\1\0\0\0"s},
};

// An NT 4.0 export: ANSI text kept as it is, odd names, every kind of data,
// hex wrapped over continuation lines, and a key of another root.
Export Regedit4Export() {
    Export e;
    e.label = "REGEDIT4";
    std::string blob;
    for (int i = 0; i < 90; ++i) blob.push_back(static_cast<char>(i * 3));
    std::string wrapped;
    for (size_t i = 0; i < blob.size(); ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "%02x", static_cast<unsigned char>(blob[i]));
        wrapped += item;
        if (i + 1 < blob.size()) wrapped += (i % 20 == 19) ? ",\\\r\n  " : ",";
    }
    e.file = "REGEDIT4\r\n\r\n"s + kSetupKeys +
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xe9 ]odd[ \"key\"]\r\n"
             "@=\"default \\\"quoted\\\" C:\\\\path\"\r\n"
             "\"Na\\\"me\"=\"x\"\r\n"
             "\"\xe9t\xe9\"=\"caf\xe9 \x80\"\r\n"
             "\"Expand\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00\r\n"
             "\"Multi\"=hex(7):6f,6e,65,00,74,77,6f,00,00\r\n"
             "\"Blob\"=hex:" + wrapped + "\r\n"
             "\"Number\"=dword:DEADbeef\r\n"
             "\"Big\"=hex(5):12,34,56,78\r\n"
             "\"None\"=hex(0):\r\n"
             "\r\n"
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty]\r\n"
             "\r\n"
             "[HKEY_CURRENT_USER\\Software\\Mine]\r\n"
             "\"Secret\"=\"not kept\"\r\n"
             "\r\n";
    const std::string odd = "SOFTWARE\\Caf\xe9 ]odd[ \"key\"";
    e.kept = kSetupValues;
    e.kept.insert(e.kept.end(), {
        {odd, "", REG_SZ, "default \"quoted\" C:\\path\0"s},
        {odd, "Na\"me", REG_SZ, "x\0"s},
        {odd, "\xe9t\xe9", REG_SZ, "caf\xe9 \x80\0"s},
        {odd, "Expand", REG_EXPAND_SZ, "%SystemRoot%\0"s},
        {odd, "Multi", REG_MULTI_SZ, "one\0two\0\0"s},
        {odd, "Blob", REG_BINARY, blob},
        {odd, "Number", REG_DWORD, "\xef\xbe\xad\xde"s},
        {odd, "Big", REG_DWORD_BIG_ENDIAN, "\x12\x34\x56\x78"s},
        {odd, "None", REG_NONE, ""s},
    });
    e.keptKeys = {"SOFTWARE\\Empty"};
    e.stored = {{"SOFTWARE\\Caf\u00e9 ]odd[ \"key\"", "\u00e9t\u00e9", REG_SZ, Utf16Bytes("caf\u00e9 \u20ac\0"s)}};
    e.softwareSubkeys = {"Microsoft", "Caf\u00e9 ]odd[ \"key\"", "Empty"};
    e.counts.otherRoot.keys = 1;
    e.counts.otherRoot.values = 1;
    return e;
}

// A Windows 2000 export: UTF-16 text kept as it is, also what the machine's
// code page (1252) cannot hold, which the ANSI calls read with '?' and
// cannot name.
Export Version5Export() {
    Export e;
    e.label = "version 5.00";
    const std::string expand = Utf16Bytes("%ProgramFiles%\\Caf\u00e9\0"s);
    const std::string multi = Utf16Bytes("\u20ac1\0z\0\0"s);
    const std::string greek = Utf16Bytes("\u03a9\0"s);
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"s + kSetupKeys +
                       "; a comment line\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\u00e9 \u2122]\r\n"
                       "\"Euro \u20ac\"=\"\u2018quoted\u2019 \\\"x\\\" \\\\\"\r\n"
                       "\"Expand\"=hex(2):" + HexList(expand.substr(0, 20)) + ",\\\r\n  " +
                       HexList(expand.substr(20)) + "\r\n"
                       "\"Multi\"=hex(7):" + HexList(multi) + "\r\n"
                       "\"Binary\"=hex:c3,a9,00\r\n"
                       "\"Number\"=dword:00000010\r\n"
                       "\"Quad\"=hex(b):01,02,03,04,05,06,07,08\r\n"
                       "\"Omega \u03a9\"=\"name out of the code page\"\r\n"
                       "\"Text\"=\"text out of the code page: \u03a9\"\r\n"
                       "\"Greek\"=hex(7):" + HexList(greek) + "\r\n"
                       "\"Odd\"=hex(2):41,00,42\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\u03a9 key]\r\n"
                       "\"Inside\"=dword:00000001\r\n"
                       "\r\n"
                       "[HKEY_USERS\\.DEFAULT\\Software]\r\n"
                       "\"One\"=dword:00000001\r\n"
                       "\"Two\"=hex:00\r\n"
                       "\r\n";
    e.file = "\xff\xfe" + Utf16Bytes(text);
    const std::string key = "SOFTWARE\\Caf\xe9 \x99";
    e.kept = kSetupValues;
    e.kept.insert(e.kept.end(), {
        {key, "Euro \x80", REG_SZ, "\x91quoted\x92 \"x\" \\\0"s},
        {key, "Expand", REG_EXPAND_SZ, "%ProgramFiles%\\Caf\xe9\0"s},
        {key, "Multi", REG_MULTI_SZ, "\x80" "1\0z\0\0"s},
        {key, "Binary", REG_BINARY, "\xc3\xa9\0"s},
        {key, "Number", REG_DWORD, "\x10\0\0\0"s},
        {key, "Quad", 11, "\1\2\3\4\5\6\7\x8"s},
        {key, "Text", REG_SZ, "text out of the code page: ?\0"s},
        {key, "Greek", REG_MULTI_SZ, "?\0"s},
        {key, "Odd", REG_EXPAND_SZ, "A"s},  // the last odd byte no character
    });
    const std::string stored = "SOFTWARE\\Caf\u00e9 \u2122";
    e.stored = {
        {stored, "Omega \u03a9", REG_SZ, Utf16Bytes("name out of the code page\0"s)},
        {stored, "Greek", REG_MULTI_SZ, greek},
        {stored, "Odd", REG_EXPAND_SZ, "A\0B"s},
        {"SOFTWARE\\\u03a9 key", "Inside", REG_DWORD, "\1\0\0\0"s},
    };
    e.leftOut = {{key, "Omega ?"}};  // no ANSI name names it
    e.softwareSubkeys = {"Microsoft", "Caf\u00e9 \u2122", "\u03a9 key"};
    e.counts.otherRoot.keys = 1;
    e.counts.otherRoot.values = 2;
    return e;
}

const char kInstallation[] = R"(
run
page IDD_WELCOME
click IDC_NEXT
page IDD_PORT
click IDC_COM3
click IDC_NEXT
page IDD_RIGHT_BUTTON
click IDC_RIGHT_BUTTON
click IDC_NEXT
page IDD_SUMMARY
click IDC_NEXT
page IDD_INSTALL
wait text IDC_INSTALL_STATUS "Installation Driver OK !!"
click IDC_REBOOT
exit 0
restart
expect-reg HKLM\SYSTEM\CurrentControlSet\Services\zelvok\Parameters OverrideHardwareBitstring dword 3
expect-file D:\WINNT40\SYSTEM32\DRIVERS\ZELVOK.SYS same-as A:\ZELVOK.SYS
expect-file D:\Profiles\Everyone\Programs\QUORVANE\SETPAD.EXE same-as A:\SETPAD.EXE
)";

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override { work_ = MakeTemporaryFolder("import_test"); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    // Imports the export into a new machine; false on a refusal.
    bool Import(const std::string& bytes, standin::ImportSummary* summary, std::string* error) {
        WriteFile(work_ / "export.reg", bytes);
        return standin::CreateImportedMachine(Machine().string(), PROJECT_SOURCE_DIR "/resources/diskette",
                                              (work_ / "export.reg").string(), summary, error);
    }

    fs::path Machine() const { return work_ / "machine"; }

    // Plays the scenario with the native program on the machine.
    void Play(const std::string& scenario) {
        std::vector<Step> steps;
        std::string error;
        ASSERT_TRUE(ParseScenario(scenario, &steps, &error)) << error;
        auto machine = MakeNativeMachine(Machine().string());
        auto program = MakeNativeProgram(SETUP_PROGRAM, Machine().string(), (work_ / "program.log").string(), 5000);
        PlayResult result = PlayScenario(steps, program.get(), machine.get(), NamedPlayOptions());
        EXPECT_TRUE(result.passed) << "line " << result.where << ": " << result.step << "\nsaw: " << result.reason
                                   << "\n" << program->Log();
    }

    fs::path work_;
};

void ExpectKept(const Export& e) {
    for (const Kept& k : e.kept) {
        SCOPED_TRACE(k.key + " : " + k.name);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, k.key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        char buffer[512];
        std::memset(buffer, 0xbd, sizeof buffer);
        DWORD type = 0, size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(key, k.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, k.type);
        EXPECT_EQ(std::string(buffer, size), k.bytes);
        RegCloseKey(key);
    }
    for (const std::string& path : e.keptKeys) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << path;
        RegCloseKey(key);
    }
}

// The bytes the tree keeps, whatever an ANSI call can read of them.
void ExpectStored(const Export& e, const standin::registry::Key& root) {
    for (const Kept& k : e.stored) {
        SCOPED_TRACE(k.key + " : " + k.name);
        std::vector<std::string> path;
        for (size_t start = 0, end; start <= k.key.size(); start = end + 1) {
            end = std::min(k.key.find('\\', start), k.key.size());
            path.push_back(k.key.substr(start, end - start));
        }
        const standin::registry::Key* key = standin::registry::FindPath(&root, path);
        ASSERT_NE(key, nullptr);
        const standin::registry::Value* value = standin::registry::FindValue(key, k.name);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, k.type);
        EXPECT_EQ(value->data, k.bytes);
    }
}

void ExpectLeftOut(const Export& e, const standin::registry::Key& root) {
    for (const LeftOut& l : e.leftOut) {
        SCOPED_TRACE(l.key + " : " + l.name);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, l.key.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, l.name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);
    }
    // Only HKEY_LOCAL_MACHINE is kept: no other root's key turns up in it.
    std::vector<std::string> top, software;
    for (const standin::registry::Key& key : root.subkeys) top.push_back(key.name);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
    const standin::registry::Key* softwareKey = standin::registry::FindPath(&root, {"SOFTWARE"});
    ASSERT_NE(softwareKey, nullptr);
    for (const standin::registry::Key& key : softwareKey->subkeys) software.push_back(key.name);
    std::vector<std::string> expected = e.softwareSubkeys;
    std::sort(software.begin(), software.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(software, expected);
}

TEST_F(ImportTest, AnInstallationOnAnImportedMachineLeavesTheExportAsItWas) {
    for (const Export& e : {Regedit4Export(), Version5Export()}) {
        SCOPED_TRACE(e.label);
        std::error_code ignored;
        fs::remove_all(Machine(), ignored);
        standin::ImportSummary summary;
        std::string error;
        ASSERT_TRUE(Import(e.file, &summary, &error)) << error;
        EXPECT_EQ(summary.counts.otherRoot.keys, e.counts.otherRoot.keys);
        EXPECT_EQ(summary.counts.otherRoot.values, e.counts.otherRoot.values);
        EXPECT_EQ(summary.counts.unusableName.keys + summary.counts.unusableName.values, 0u);
        EXPECT_EQ(summary.counts.tooLarge.values, 0u);
        EXPECT_EQ(summary.counts.codePage, 1252u);
        EXPECT_TRUE(summary.systemRootFromExport);
        EXPECT_TRUE(summary.commonProgramsFromExport);
        EXPECT_EQ(summary.windowsDirectory, "D:\\WINNT40");
        EXPECT_EQ(summary.commonPrograms, "D:\\Profiles\\Everyone\\Programs");
        EXPECT_TRUE(fs::is_directory(Machine() / "drives/D/WINNT40/SYSTEM32/DRIVERS"));
        EXPECT_TRUE(fs::is_directory(Machine() / "drives/D/Profiles/Everyone/Programs"));

        standin::registry::Key before;
        ASSERT_TRUE(standin::ReadMachineRegistry(Machine().string(), &before, &error)) << error;

        ASSERT_NO_FATAL_FAILURE(Play(kInstallation));

        ExpectKept(e);
        ExpectStored(e, before);
        ExpectLeftOut(e, before);

        // Everything else of the machine's registry is as the import left it:
        // the installation only added its own key below Services.
        standin::registry::Key after;
        ASSERT_TRUE(standin::ReadMachineRegistry(Machine().string(), &after, &error)) << error;
        std::vector<std::string> path;
        ASSERT_EQ(standin::registry::Walk(&after, &path, {"SYSTEM", "CurrentControlSet", "Services"}),
                  standin::registry::WalkResult::kFound);
        standin::registry::Key* services = standin::registry::FindPath(&after, path);
        EXPECT_TRUE(standin::registry::RemoveSubkey(services, "zelvok"));
        EXPECT_EQ(standin::regedit4::Write(after), standin::regedit4::Write(before));
    }
}

TEST_F(ImportTest, WhatTheExportLacksComesFromTheFreshMachine) {
    standin::ImportSummary summary;
    std::string error;
    ASSERT_TRUE(Import("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Only]\r\n\"v\"=dword:1\r\n", &summary, &error))
        << error;
    EXPECT_FALSE(summary.systemRootFromExport);
    EXPECT_FALSE(summary.commonProgramsFromExport);
    EXPECT_EQ(summary.windowsDirectory, standin::kDefaultWindowsDirectory);
    EXPECT_EQ(summary.commonPrograms, standin::kFreshCommonPrograms);
    EXPECT_TRUE(fs::is_directory(Machine() / "drives/C/WINNT/SYSTEM32/DRIVERS"));
    EXPECT_TRUE(fs::is_directory(Machine() / "drives/C/WINNT/Profiles/All Users/Start Menu/Programs"));
    standin::SetMachineRoot(Machine().string());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Only", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(ImportTest, FolderValuesThatAreNoFolderOfADriveMakeNoFolder) {
    struct Case {
        const char* value;  // the line of "Common Programs"
    };
    const Case cases[] = {
        {"\"Common Programs\"=\"C:\\\\..\\\\..\\\\outside\""},
        {"\"Common Programs\"=\"\\\\\\\\server\\\\share\""},
        {"\"Common Programs\"=hex(2):43,3a,5c,50,00"},
        {"\"Common Programs\"=\"C:\\\\a/b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::error_code ignored;
        fs::remove_all(Machine(), ignored);
        standin::ImportSummary summary;
        std::string error;
        const std::string file = std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                                             "CurrentVersion\\Explorer\\Shell Folders]\r\n") +
                                 c.value + "\r\n";
        ASSERT_TRUE(Import(file, &summary, &error)) << error;
        EXPECT_TRUE(summary.commonPrograms.empty()) << summary.commonPrograms;
        EXPECT_TRUE(summary.commonProgramsFromExport);
        EXPECT_FALSE(fs::exists(work_ / "outside"));
        EXPECT_FALSE(fs::exists(Machine() / "drives/C/outside"));
        std::vector<std::string> drives;
        for (const auto& entry : fs::directory_iterator(Machine() / "drives"))
            drives.push_back(entry.path().filename().string());
        std::sort(drives.begin(), drives.end());
        EXPECT_EQ(drives, (std::vector<std::string>{"A", "C"}));
    }
}

// The files of the drives but A:, relative to drives/, with their bytes.
std::map<std::string, std::string> DriveFiles(const fs::path& machine) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(machine / "drives")) {
        const std::string relative = entry.path().lexically_relative(machine / "drives").string();
        if (entry.is_regular_file() && relative.compare(0, 2, "A/") != 0) files[relative] = ReadFile(entry.path());
    }
    return files;
}

// An ImagePath is read as Windows finds the file: a driver's (Type 1, 2 or
// 8) is the path whole, as the I/O manager loads it; a program's is a
// command line, cut at a blank only where a program's name ends before the
// whole does (or arguments start), a name without an extension taking ".exe".
TEST_F(ImportTest, EachFileTheServicesNameIsAPlaceholderOnTheDrives) {
    struct Case {
        const char* service;
        const char* value;  // the line's data
        const char* file;   // below drives/, or "" for none
        const char* type = nullptr;  // the service's "Type", when it has one
    };
    // hex(2): REG_EXPAND_SZ as regedit writes it.
    auto expand = [](const std::string& text) { return "hex(2):" + HexList(text + '\0'); };
    const std::string expandRoot = expand("%SystemRoot%\\system32\\expand.exe");
    const std::string expandWindir = expand("%WinDir%\\win.exe -k netsvcs");
    const std::string expandOther = expand("%ProgramFiles%\\x.exe");
    const Case cases[] = {
        {"zelvok", "\"System32\\\\DRIVERS\\\\zelvok.sys\"", "D/WINNT40/SYSTEM32/DRIVERS/zelvok.sys"},
        {"Root", "\"\\\\SystemRoot\\\\System32\\\\drivers\\\\root.sys\"", "D/WINNT40/SYSTEM32/DRIVERS/root.sys"},
        {"Expand", expandRoot.c_str(), "D/WINNT40/SYSTEM32/expand.exe"},
        {"Windir", expandWindir.c_str(), "D/WINNT40/win.exe"},
        {"Quoted", "\"\\\"C:\\\\Program Files\\\\App\\\\svc.exe\\\" -service\"", "C/Program Files/App/svc.exe"},
        {"Unquoted", "\"C:\\\\Program Files\\\\Other\\\\svc2.exe /run\"", "C/Program Files/Other/svc2.exe"},
        {"NtPath", "\"\\\\??\\\\E:\\\\drv\\\\nt.sys\"", "E/drv/nt.sys"},
        {"Variable", expandOther.c_str(), ""},
        {"Network", "\"\\\\\\\\server\\\\share\\\\x.sys\"", ""},
        {"Up", "\"..\\\\..\\\\outside.sys\"", ""},
        {"UpLater", "\"System32\\\\..\\\\..\\\\..\\\\up.sys\"", ""},
        {"Diskette", "\"A:\\\\ZELVOK.SYS\"", ""},
        {"Number", "dword:00000001", ""},
        {"BadName", "\"C:\\\\bad|name.sys\"", ""},
        {"Spaces", "\"C:\\\\Program Files\\\\Acme.Net Tools\\\\helper.exe\"", "C/Program Files/Acme.Net Tools/helper.exe"},
        {"SpacesAndArguments", "\"C:\\\\Program Files\\\\Acme Two\\\\run.exe -k a.sys\"", "C/Program Files/Acme Two/run.exe"},
        {"NoExtension", "\"C:\\\\Tools\\\\svchost -k netsvcs\"", "C/Tools/svchost.exe"},
        {"NoExtensionAtAll", "\"C:\\\\Tools\\\\My App\\\\run\"", "C/Tools/My App/run.exe"},
        {"Driver", "\"C:\\\\Vendor Drivers\\\\drv v2\"", "C/Vendor Drivers/drv v2", "dword:00000001"},
        {"FileSystem", "\"\\\\SystemRoot\\\\fs drivers\\\\fs.sys\"", "D/WINNT40/fs drivers/fs.sys", "dword:00000002"},
        {"Service", "\"C:\\\\Vendor Tools\\\\agent v2\"", "C/Vendor Tools/agent v2.exe", "dword:00000010"},
        {"NetworkNtPath", "\"\\\\??\\\\UNC\\\\server\\\\share\\\\w.sys\"", ""},
        {"Blank", "\" \"", ""},
        {"TrailingDot", "\"C:\\\\drv\\\\dot.sys.\"", ""},
    };
    std::string file = "REGEDIT4\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                       "\"SystemRoot\"=\"D:\\\\WINNT40\"\r\n\r\n";
    std::map<std::string, std::string> expected;
    size_t notPlaced = 0;
    for (const Case& c : cases) {
        // Each service in two control sets, as an export holds them: one file.
        for (const char* set : {"ControlSet001", "CurrentControlSet"})
            file += std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\") + set + "\\Services\\" + c.service +
                    "]\r\n\"ImagePath\"=" + c.value + "\r\n" + (c.type ? std::string("\"Type\"=") + c.type + "\r\n" : "") +
                    "\r\n";
        if (*c.file)
            expected[c.file] = c.service;
        else
            ++notPlaced;
    }
    // Only control sets name services.
    file += "[HKEY_LOCAL_MACHINE\\SYSTEM\\Setup\\Services\\NotASet]\r\n\"ImagePath\"=\"C:\\\\not.sys\"\r\n";
    standin::ImportSummary summary;
    std::string error;
    ASSERT_TRUE(Import(file, &summary, &error)) << error;
    EXPECT_EQ(summary.implied, expected.size());
    EXPECT_EQ(summary.placeholders, expected.size());
    EXPECT_EQ(summary.imagePathsNotPlaced, notPlaced);
    std::map<std::string, std::string> files = DriveFiles(Machine());
    for (auto& [path, bytes] : files) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(standin::IsPlaceholder(bytes));
        // Each names its service.
        const std::string service = expected.count(path) ? expected[path] : "?";
        EXPECT_NE(bytes.find("service " + service + " "), std::string::npos) << bytes;
        bytes = service;
    }
    EXPECT_EQ(files, expected);
    EXPECT_FALSE(fs::exists(work_ / "outside.sys"));
    EXPECT_FALSE(fs::exists(Machine() / "drives/D/WINNT40/System32"));  // SYSTEM32, found without regard to case
}

// The Windows directory the services' relative paths are read from: the
// root of a drive too; never the diskette.
TEST_F(ImportTest, RelativeImagePathsFollowTheSystemRootOfAHardDrive) {
    struct Case {
        const char* systemRoot;  // as the export's line has it
        const char* windows;     // the Windows directory the import takes
        bool refused;            // the export's SystemRoot is not taken
        const char* file;        // the placeholder of System32\DRIVERS\x.sys, below drives/
    };
    const Case cases[] = {
        {"C:\\\\", "C:\\", false, "C/SYSTEM32/DRIVERS/x.sys"},
        {"E:\\\\NT", "E:\\NT", false, "E/NT/SYSTEM32/DRIVERS/x.sys"},
        {"A:\\\\WINNT", "C:\\WINNT", true, "C/WINNT/SYSTEM32/DRIVERS/x.sys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemRoot);
        std::error_code ignored;
        fs::remove_all(Machine(), ignored);
        standin::ImportSummary summary;
        std::string error;
        ASSERT_TRUE(Import(std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                                       "\"SystemRoot\"=\"") + c.systemRoot + "\"\r\n\r\n"
                                       "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\x]\r\n"
                                       "\"ImagePath\"=\"System32\\\\DRIVERS\\\\x.sys\"\r\n",
                           &summary, &error))
            << error;
        EXPECT_EQ(summary.windowsDirectory, c.windows);
        EXPECT_EQ(summary.systemRootRefused, c.refused);
        EXPECT_EQ(summary.placeholders, 1u);
        EXPECT_TRUE(fs::is_regular_file(Machine() / "drives" / c.file));
        // Nothing is made on the diskette.
        for (const auto& entry : fs::recursive_directory_iterator(Machine() / "drives/A"))
            EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    }
}

// A file one service names where another needs a folder: the folder wins,
// whatever the services' order, and the summary names both.
TEST_F(ImportTest, AFileOneServiceNamesWhereAnotherNeedsAFolderIsSaidNotRefused) {
    auto service = [](const char* name, const char* imagePath, const char* type) {
        return std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\") + name +
               "]\r\n\"ImagePath\"=\"" + imagePath + "\"\r\n\"Type\"=" + type + "\r\n\r\n";
    };
    // Read as Windows reads them, the two programs of a vendor need no file
    // where the other needs a folder.
    const std::string helper = service("AcmeHelper", "C:\\\\Program Files\\\\Acme.Net Tools\\\\helper.exe", "dword:00000010");
    const std::string svc = service("AcmeSvc", "\\\"C:\\\\Program Files\\\\Acme.Net\\\\svc.exe\\\"", "dword:00000010");
    // A driver named "Tools\\x" whole, beneath which another driver lies.
    const std::string first = service("First", "C:\\\\Tools\\\\x", "dword:00000001");
    const std::string second = service("Second", "C:\\\\Tools\\\\x\\\\y.sys", "dword:00000001");
    struct Case {
        const char* label;
        std::string services;
        std::vector<std::string> files;  // below drives/C
        size_t conflicts;
    };
    const Case cases[] = {
        {"the helper first", helper + svc, {"Program Files/Acme.Net Tools/helper.exe", "Program Files/Acme.Net/svc.exe"}, 0},
        {"the service first", svc + helper, {"Program Files/Acme.Net Tools/helper.exe", "Program Files/Acme.Net/svc.exe"}, 0},
        {"the file first", first + second, {"Tools/x/y.sys"}, 1},
        {"the folder first", second + first, {"Tools/x/y.sys"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ignored;
        fs::remove_all(Machine(), ignored);
        standin::ImportSummary summary;
        std::string error;
        ASSERT_TRUE(Import("REGEDIT4\r\n\r\n" + c.services, &summary, &error)) << error;
        for (const std::string& file : c.files)
            EXPECT_TRUE(standin::IsPlaceholder(ReadFile(Machine() / "drives/C" / file))) << file;
        EXPECT_EQ(summary.placeholders, c.files.size());
        ASSERT_EQ(summary.conflicts.size(), c.conflicts);
        for (const std::string& line : summary.conflicts) {
            EXPECT_NE(line.find("First"), std::string::npos) << line;
            EXPECT_NE(line.find("Second"), std::string::npos) << line;
            EXPECT_NE(line.find("C:\\Tools\\x"), std::string::npos) << line;
        }
    }
}

TEST_F(ImportTest, TreesLaidInAsDrivesHoldTheRealFilesAndPlaceholdersOnlyTheOthers) {
    const fs::path tree = work_ / "c";
    fs::create_directories(tree / "winnt/system32/drivers");
    fs::create_directories(tree / "Program Files/App");
    WriteFile(tree / "winnt/system32/drivers/ZELVOK.SYS", "the real driver");
    WriteFile(tree / "Program Files/App/svc.exe", "the real service");
    fs::create_symlink("/etc/passwd", tree / "Program Files/App/link.exe");
    // A program the tree holds is the one CreateProcess finds first; a file
    // of the tree where a placeholder needs a folder, or a folder where it
    // goes, is kept, and said.
    fs::create_directories(tree / "Tools/z.sys");
    WriteFile(tree / "Tools/agent.exe", "the real agent");
    WriteFile(tree / "Tools/x", "a file of the tree");
    const std::string file = "REGEDIT4\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\zelvok]\r\n"
                             "\"ImagePath\"=\"System32\\\\DRIVERS\\\\zelvok.sys\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\svc]\r\n"
                             "\"ImagePath\"=\"C:\\\\Program Files\\\\App\\\\svc.exe\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Serial]\r\n"
                             "\"ImagePath\"=\"System32\\\\DRIVERS\\\\serial.sys\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Agent]\r\n"
                             "\"ImagePath\"=\"C:\\\\tools\\\\agent -config C:\\\\tools\\\\agent.sys\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Below]\r\n"
                             "\"ImagePath\"=\"C:\\\\Tools\\\\x\\\\y.sys\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Folder]\r\n"
                             "\"ImagePath\"=\"C:\\\\Tools\\\\Z.SYS\"\r\n\r\n";
    WriteFile(work_ / "export.reg", file);
    std::vector<standin::DriveFiles> drives(1);
    drives[0].letter = 'C';
    drives[0].folder = tree.string();
    standin::MachineOptions options;
    options.drives = &drives;
    standin::ImportSummary summary;
    std::string error;
    ASSERT_TRUE(standin::CreateImportedMachine(Machine().string(), PROJECT_SOURCE_DIR "/resources/diskette",
                                               (work_ / "export.reg").string(), &summary, &error, options))
        << error;
    EXPECT_EQ(summary.implied, 6u);
    EXPECT_EQ(summary.placeholders, 1u);
    EXPECT_EQ(drives[0].counts.files, 4u);
    EXPECT_EQ(drives[0].counts.folders, 7u);
    EXPECT_EQ(drives[0].counts.leftOut, 1u);
    ASSERT_EQ(summary.conflicts.size(), 2u);
    EXPECT_NE(summary.conflicts[0].find("service Below names C:\\Tools\\x\\y.sys"), std::string::npos)
        << summary.conflicts[0];
    EXPECT_NE(summary.conflicts[1].find("service Folder names the file C:\\Tools\\Z.SYS"), std::string::npos)
        << summary.conflicts[1];
    std::map<std::string, std::string> files = DriveFiles(Machine());
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files["C/Tools/agent.exe"], "the real agent");
    EXPECT_EQ(files["C/Tools/x"], "a file of the tree");
    EXPECT_EQ(files["C/winnt/system32/drivers/ZELVOK.SYS"], "the real driver");
    EXPECT_EQ(files["C/Program Files/App/svc.exe"], "the real service");
    EXPECT_TRUE(standin::IsPlaceholder(files["C/winnt/system32/drivers/serial.sys"]));
    // The machine's own folders are the tree's: no second spelling of them.
    EXPECT_FALSE(fs::exists(Machine() / "drives/C/WINNT"));
    EXPECT_TRUE(fs::is_directory(Machine() / "drives/C/winnt/Profiles/All Users/Start Menu/Programs"));
}

TEST_F(ImportTest, AnUnreadableExportIsRefusedWithItsLineAndNothingIsWritten) {
    struct Case {
        std::string file;
        std::string message;  // a part of it
    };
    const Case cases[] = {
        {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex:01,\\\r\n  zz\r\n", "export.reg: line 5: bad hex byte"},
        {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\nunexpected\r\n",
         "line 4: unexpected text \"unexpected\"; regedit would have skipped this line"},
        {"\xff\xfe" + Utf16Bytes("REGEDIT4\r\n"), "line 1: the first line must be \"Windows Registry"},
        {"\xff\xfe" + Utf16Bytes("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"open\r\n"),
         "line 4: a quoted text is not closed"},
        {"\xff\xfe" + Utf16Bytes("Windows Registry Editor Version 5.00\r\n") + "x", "odd number of bytes"},
        {"", "line 1: the file is empty"},
        // Encodings regedit does not write, each told by its byte order mark.
        {"\xef\xbb\xbfREGEDIT4\r\n", "line 1: the file is UTF-8, with the byte order mark EF BB BF, and a REGEDIT4 export"},
        {"\xfe\xff" + BigEndian(Utf16Bytes("Windows Registry Editor Version 5.00\r\n")),
         "line 1: the file is UTF-16 big-endian, with the byte order mark FE FF"},
        {Utf16Bytes("Windows Registry Editor Version 5.00\r\n"),
         "line 1: the file is UTF-16 little-endian without its byte order mark FF FE"},
        {BigEndian(Utf16Bytes("REGEDIT4\r\n")), "line 1: the file is UTF-16 big-endian, without a byte order mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        standin::ImportSummary summary;
        std::string error;
        EXPECT_FALSE(Import(c.file, &summary, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(Machine()));
    }
    standin::ImportSummary summary;
    std::string error;
    EXPECT_FALSE(standin::CreateImportedMachine(Machine().string(), PROJECT_SOURCE_DIR "/resources/diskette",
                                                (work_ / "absent.reg").string(), &summary, &error));
    EXPECT_NE(error.find("absent.reg"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Machine()));
}

// ---------------------------------------------------------------- control sets

// The keys and values below SYSTEM of an export, for the cases of the control sets.
struct ControlSets {
    const char* label;
    std::string system;
    DWORD current;  // the set the link must name
    bool fromCopy;
    bool differed;
    std::string start;  // what Services\Serial's "Start" must be read as, through either name
    std::string said;   // what the summary's line of CurrentControlSet says of the set chosen
};

TEST_F(ImportTest, CurrentControlSetBecomesALinkToTheSetSelectNames) {
    auto selecting = [](const std::string& values) { return "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\r\n" + values; };
    const std::string select = selecting("\"Current\"=dword:00000002\r\n");
    auto serial = [](const char* set, const char* start) {
        return std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\") + set + "\\Services\\Serial]\r\n\"Start\"=dword:0000000" +
               start + "\r\n";
    };
    const std::string named = ", as SYSTEM\\Select's \"Current\" names";
    const std::string noSet = "which names no control set (ControlSet001 to ControlSet999), and ";
    const ControlSets cases[] = {
        {"the two trees agree", select + serial("ControlSet002", "1") + serial("CurrentControlSet", "1"), 2, false,
         false, "\1\0\0\0"s, named},
        {"the two trees differ", select + serial("ControlSet002", "3") + serial("CurrentControlSet", "1"), 2, false,
         true, "\3\0\0\0"s, named},
        {"only CurrentControlSet", serial("CurrentControlSet", "4"), 1, true, false, "\4\0\0\0"s,
         ": the export has no SYSTEM\\Select, and one is made that names it, as on a fresh machine"},
        {"only the set", select + serial("ControlSet002", "2") + serial("ControlSet001", "9"), 2, false, false,
         "\2\0\0\0"s, named},
        {"Current 0, Default 2", selecting("\"Current\"=dword:00000000\r\n\"Default\"=dword:00000002\r\n") +
             serial("ControlSet001", "5") + serial("ControlSet002", "6"), 2, false, false, "\6\0\0\0"s,
         ": SYSTEM\\Select's \"Current\" is 0, " + noSet + "SYSTEM\\Select's \"Default\" names it"},
        {"Current 0xffffffff, no Default", selecting("\"Current\"=dword:ffffffff\r\n") + serial("ControlSet005", "5") +
             serial("ControlSet002", "2"), 2, false, false, "\2\0\0\0"s,
         ": SYSTEM\\Select's \"Current\" is 4294967295, " + noSet + "it is the first control set the export has"},
        {"Current 1000, only the copy", selecting("\"Current\"=dword:000003e8\r\n") + serial("CurrentControlSet", "7"), 1,
         true, false, "\7\0\0\0"s, ": SYSTEM\\Select's \"Current\" is 1000, " + noSet + "the export has no control set"},
        {"Current is text", selecting("\"Current\"=\"2\"\r\n") + serial("ControlSet001", "1") + serial("ControlSet002", "2"),
         1, false, false, "\1\0\0\0"s,
         ": SYSTEM\\Select's \"Current\" is no REG_DWORD number, and it is the first control set the export has"},
        {"Current names a missing set", selecting("\"Current\"=dword:00000003\r\n\"Default\"=dword:00000009\r\n") +
             serial("ControlSet001", "1"), 1, false, false, "\1\0\0\0"s,
         ": SYSTEM\\Select's \"Current\" names ControlSet003, which the export lacks, and it is the first control set "
         "the export has"},
        {"Current names a missing set, the copy another's", select + serial("ControlSet004", "3") +
             serial("ControlSet005", "4") + serial("CurrentControlSet", "4"), 5, false, false, "\4\0\0\0"s,
         ": SYSTEM\\Select's \"Current\" names ControlSet002, which the export lacks, and the export's "
         "CurrentControlSet is a copy of it"},
        {"Current names a missing set, there is none", select, 2, false, false, ""s,
         ": SYSTEM\\Select's \"Current\" names ControlSet002, which the export lacks, as it lacks any control set: "
         "ControlSet002 is made empty"},
    };
    for (const ControlSets& c : cases) {
        SCOPED_TRACE(c.label);
        // Exported and imported again, it is the same machine.
        standin::registry::Key first, again;
        standin::regedit4::ImportCounts counts;
        standin::regedit4::ParseError fault;
        ASSERT_TRUE(standin::regedit4::ParseExport("REGEDIT4\r\n\r\n" + c.system, &first, &counts, &fault));
        ASSERT_TRUE(standin::regedit4::ParseExport(
            standin::regedit4::WriteExport(first, standin::regedit4::ExportFormat::kRegedit4, standin::kWesternCodePage),
            &again, &counts, &fault));
        EXPECT_EQ(standin::regedit4::Write(again), standin::regedit4::Write(first));

        std::error_code ignored;
        fs::remove_all(Machine(), ignored);
        standin::ImportSummary summary;
        std::string error;
        ASSERT_TRUE(Import("REGEDIT4\r\n\r\n" + c.system, &summary, &error)) << error;
        char set[16];
        std::snprintf(set, sizeof set, "ControlSet%03u", static_cast<unsigned>(c.current));
        EXPECT_EQ(summary.counts.currentControlSet, set);
        EXPECT_EQ(summary.counts.controlSetFromCopy, c.fromCopy);
        EXPECT_EQ(summary.counts.controlSetsDiffered, c.differed);
        const std::vector<std::string> lines = standin::regedit4::DescribeImport(summary.counts, "x.reg");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("differed") != std::string::npos; }),
                  c.differed ? 1 : 0);
        const std::string line = "CurrentControlSet: a link to " + std::string(set) + c.said;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&line](const std::string& each) { return each.compare(0, line.size(), line) == 0; }),
                  1)
            << line << "\n" << ::testing::PrintToString(lines);
        // The machine's file keeps the link as a link.
        EXPECT_NE(ReadFile(Machine() / "registry.reg").find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\r\n; link\r\n"),
                  std::string::npos);

        if (c.start.empty()) continue;  // no service to read
        // One key under both names: a write through either is read through the other.
        standin::SetMachineRoot(Machine().string());
        const std::string inSet = std::string("SYSTEM\\") + set + "\\Services\\Serial";
        HKEY viaLink = nullptr, viaSet = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Serial", 0, KEY_ALL_ACCESS,
                                &viaLink),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, inSet.c_str(), 0, KEY_ALL_ACCESS, &viaSet), ERROR_SUCCESS);
        char start[4];
        DWORD size = sizeof start;
        ASSERT_EQ(RegQueryValueExA(viaLink, "Start", nullptr, nullptr, reinterpret_cast<BYTE*>(start), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(start, size), c.start);
        const DWORD written = 7;
        ASSERT_EQ(RegSetValueExA(viaLink, "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), 4),
                  ERROR_SUCCESS);
        size = sizeof start;
        ASSERT_EQ(RegQueryValueExA(viaSet, "Start", nullptr, nullptr, reinterpret_cast<BYTE*>(start), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(start, size), "\7\0\0\0"s);
        RegCloseKey(viaLink);
        RegCloseKey(viaSet);
    }
}

// ---------------------------------------------------------------- code pages

// A version 5.00 export of a machine of another code page, its names and
// text in its own language, and what its A calls see of it.
struct LocalExport {
    const char* label;
    UINT codePage;
    std::string commonPrograms;  // UTF-8
    std::string key;             // below SOFTWARE, UTF-8
    std::string ansiKey;         // the same, in the code page, as an A call names it
    std::string valueName;       // UTF-8
    std::string ansiValueName;
    std::string text;  // of that value, UTF-8
    std::string ansiText;
    std::string beyond;  // a value name the code page cannot hold
};

std::string LocalExportFile(const LocalExport& e) {
    auto quoted = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return "\"" + out + "\"";
    };
    const std::string acp = "\"ACP\"=\"" + std::to_string(e.codePage) + "\"\r\n";
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + e.key + "]\r\n" +
                             quoted(e.valueName) + "=" + quoted(e.text) + "\r\n" +
                             quoted(e.beyond) + "=dword:00000007\r\n"
                             "\"Multi\"=hex(7):" + HexList(Utf16Bytes(e.text + "\0"s + e.valueName + "\0\0"s)) + "\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
                             "\"SystemRoot\"=\"C:\\\\WINDOWS\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
                             "\"Common Programs\"=" + quoted(e.commonPrograms) + "\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Nls\\CodePage]\r\n" + acp + "\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n" + acp + "\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\r\n\"Current\"=dword:00000001\r\n\r\n";
    return "\xff\xfe" + Utf16Bytes(text);
}

const LocalExport kLocalExports[] = {
    {"Russian", 1251, "C:\\Documents and Settings\\All Users\\\u0413\u043b\u0430\u0432\u043d\u043e\u0435 \u043c\u0435\u043d\u044e\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b",
     "\u0424\u0438\u0440\u043c\u0430\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430",
     "\xd4\xe8\xf0\xec\xe0\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xe0", "\u041f\u0443\u0442\u044c", "\xcf\xf3\xf2\xfc",
     "C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\u0424\u0438\u0440\u043c\u0430",
     "C:\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\\\xd4\xe8\xf0\xec\xe0", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"},
    // Two of its names hold a character whose second byte is '\'.
    {"Japanese", 932, "C:\\Documents and Settings\\All Users\\\u30b9\u30bf\u30fc\u30c8 \u30e1\u30cb\u30e5\u30fc\\\u30d7\u30ed\u30b0\u30e9\u30e0",
     "\u30bd\u30d5\u30c8\u4f1a\u793e\\\u8868\u793a", "\x83\x5c\x83\x74\x83\x67\x89\xef\x8e\xd0\\\x95\x5c\x8e\xa6",
     "\u540d\u524d", "\x96\xbc\x91\x4f", "\u30bd\u30d5\u30c8", "\x83\x5c\x83\x74\x83\x67", "\ud55c\uad6d\uc5b4"},
};

// A version 5.00 export of a Russian and of a Japanese machine: nothing left
// out, the ANSI calls in that machine's code page, the setup's programs in
// that machine's "Common Programs", and its export imported again the same.
TEST_F(ImportTest, AMachineOfAnotherCodePageKeepsItsNamesAndInstallsInItsOwnFolders) {
    for (const LocalExport& e : kLocalExports) {
        SCOPED_TRACE(e.label);
        std::error_code ignored;
        fs::remove_all(Machine(), ignored);
        standin::ImportSummary summary;
        std::string error;
        ASSERT_TRUE(Import(LocalExportFile(e), &summary, &error)) << error;
        const standin::regedit4::ImportCounts& counts = summary.counts;
        EXPECT_EQ(counts.otherRoot.keys + counts.unusableName.keys + counts.unusableName.values +
                      counts.tooLarge.values,
                  0u);
        EXPECT_EQ(counts.codePage, e.codePage);
        EXPECT_TRUE(counts.codePageNamed);
        EXPECT_EQ(summary.commonPrograms, e.commonPrograms);
        fs::path programs = Machine() / "drives/C";
        for (size_t start = 3, end; start < e.commonPrograms.size(); start = end + 1) {
            end = std::min(e.commonPrograms.find('\\', start), e.commonPrograms.size());
            programs /= e.commonPrograms.substr(start, end - start);
        }
        EXPECT_TRUE(fs::is_directory(programs)) << programs;

        // The A calls of the machine name and read in its code page.
        standin::SetMachineRoot(Machine().string());
        EXPECT_EQ(GetACP(), e.codePage);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\" + e.ansiKey).c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        char buffer[64];
        DWORD size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(key, e.ansiValueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(buffer, size), e.ansiText + '\0');
        // The name its code page cannot hold is there for the W calls.
        const std::basic_string<WCHAR> beyond = Utf16Of(e.beyond);
        size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExW(key, beyond.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(buffer, size), "\7\0\0\0"s);
        RegCloseKey(key);

        // A complete installation puts the programs in its "Common Programs".
        std::string programsWord;  // a quoted word of the scenario: '\' doubled
        for (char c : e.commonPrograms) programsWord += c == '\\' ? std::string("\\\\") : std::string(1, c);
        const std::string installation = std::string(kInstallation).substr(0, std::string(kInstallation).find("expect-reg")) +
                                         "expect-file \"" + programsWord + "\\\\QUORVANE\\\\SETPAD.EXE\" same-as A:\\SETPAD.EXE\n"
                                         "expect-file \"" + programsWord + "\\\\QUORVANE\\\\ALIGNPAD.EXE\" same-as A:\\ALIGNPAD.EXE\n"
                                         "expect-file C:\\WINDOWS\\SYSTEM32\\DRIVERS\\ZELVOK.SYS same-as A:\\ZELVOK.SYS\n";
        ASSERT_NO_FATAL_FAILURE(Play(installation));

        // Its export, imported and exported again, is the same file: version
        // 5.00, for REGEDIT4 in its code page cannot hold every name.
        standin::registry::Key root;
        ASSERT_TRUE(standin::ReadMachineRegistry(Machine().string(), &root, &error)) << error;
        using standin::regedit4::ExportFormat;
        EXPECT_EQ(standin::regedit4::ExactFormat(root, e.codePage), ExportFormat::kVersion5);
        const std::string first = standin::regedit4::WriteExport(root, ExportFormat::kVersion5, e.codePage);
        standin::registry::Key imported;
        standin::regedit4::ImportCounts again;
        standin::regedit4::ParseError fault;
        ASSERT_TRUE(standin::regedit4::ParseExport(first, &imported, &again, &fault)) << fault.line << ": " << fault.message;
        EXPECT_EQ(standin::regedit4::WriteExport(imported, ExportFormat::kVersion5, e.codePage), first);
        // Without that name, REGEDIT4 holds the rest, in the code page.
        std::vector<std::string> path = {"SOFTWARE"};
        for (size_t start = 0, end; start <= e.key.size(); start = end + 1) {
            end = std::min(e.key.find('\\', start), e.key.size());
            path.push_back(e.key.substr(start, end - start));
        }
        ASSERT_TRUE(standin::registry::RemoveValue(standin::registry::FindPath(&root, path), e.beyond));
        EXPECT_EQ(standin::regedit4::ExactFormat(root, e.codePage), ExportFormat::kRegedit4);
        const std::string ansi = standin::regedit4::WriteExport(root, ExportFormat::kRegedit4, e.codePage);
        EXPECT_NE(ansi.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + e.ansiKey + "]\r\n\"" + e.ansiValueName + "\"=\""),
                  std::string::npos);
        ASSERT_TRUE(standin::regedit4::ParseExport(ansi, &imported, &again, &fault)) << fault.line << ": " << fault.message;
        EXPECT_EQ(again.codePage, e.codePage);
        EXPECT_EQ(standin::regedit4::WriteExport(imported, ExportFormat::kRegedit4, e.codePage), ansi);
    }
}

// A REGEDIT4 export is read in the code page its running control set names,
// whichever set names one first in the file. 0x95 is a lead byte in code page
// 932: with '\' it is one character, and it swallows a ']' that would end
// the line. A set that does not run naming 932 leaves the export in 1252.
TEST(ImportCodePage, ARegedit4ExportIsReadInTheCodePageItsRunningControlSetNames) {
    const std::string acp932 = "\"ACP\"=\"932\"\r\n\r\n";
    const std::string select = "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\r\n\"Current\"=dword:00000001\r\n\r\n";
    const std::string named = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n" + acp932;
    const std::string namedBySet1 = "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Nls\\CodePage]\r\n" + acp932 + select;
    const std::string namedBySet2 = "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control]\r\n\r\n"
                                    "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet002\\Control\\Nls\\CodePage]\r\n" +
                                    acp932 + select;
    const struct {
        const char* label;
        std::string sets;
        const char* keyLine;  // the key below HKEY_LOCAL_MACHINE\SOFTWARE, its ']' and what follows
        UINT codePage;        // 0: refused, at the key's line
        std::string keyName;  // UTF-8
    } kCases[] = {
        {"CurrentControlSet names 932", named, "\x95\x5c]", 932, "\u8868"},
        {"the running set names 932", namedBySet1, "\x95\x5c]", 932, "\u8868"},
        {"a set that does not run names 932", namedBySet2, "\x95]", 1252, "\u2022"},
        {"the running set names 932, and the line is cut", namedBySet1, "\x95]", 0, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        const std::string file = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"s + c.keyLine + "\r\n\r\n" + c.sets;
        standin::registry::Key root;
        standin::regedit4::ImportCounts counts;
        standin::regedit4::ParseError error;
        const bool read = standin::regedit4::ParseExport(file, &root, &counts, &error);
        if (c.codePage == 0) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.line, 3);
            EXPECT_NE(error.message.find("must end with ']'"), std::string::npos) << error.message;
            continue;
        }
        ASSERT_TRUE(read) << error.line << ": " << error.message;
        EXPECT_EQ(counts.codePage, c.codePage);
        const standin::registry::Key* software = standin::registry::FindPath(&root, {"SOFTWARE"});
        ASSERT_NE(software, nullptr);
        ASSERT_EQ(software->subkeys.size(), 1u);
        EXPECT_EQ(software->subkeys[0].name, c.keyName);
        // Its own export, as --export writes it, reads back the same.
        using standin::regedit4::WriteExport;
        const standin::regedit4::ExportFormat format = standin::regedit4::ExactFormat(root, c.codePage);
        const std::string exported = WriteExport(root, format, c.codePage);
        standin::registry::Key again;
        ASSERT_TRUE(standin::regedit4::ParseExport(exported, &again, &counts, &error)) << error.line << ": " << error.message;
        EXPECT_EQ(counts.codePage, c.codePage);
        EXPECT_EQ(WriteExport(again, format, c.codePage), exported);
    }
}

// ---------------------------------------------------------------- left out

// Names with a NUL, which no call can carry, are left out like names code
// page 1252 cannot hold, and the summary names the first few of each. (A CR
// or LF ends a line of an export, as regedit reads it.)
TEST_F(ImportTest, NamesNoCallCanCarryAreLeftOutCountedAndNamed) {
    static const char kKeys[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fine]\r\n"
                             "\"Kept\"=dword:00000001\r\n"
                             "\"Nul\0name\"=dword:00000002\r\n"
                             "\"Nul\0again\"=dword:00000003\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad\0Key]\r\n"
                             "\"Inside\"=dword:00000004\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nul\0Key\\Below]\r\n";
    const std::string keys(kKeys, sizeof kKeys - 1);
    const std::string regedit4 = "REGEDIT4\r\n\r\n" + keys;
    const std::string version5 = "\xff\xfe" + Utf16Bytes("Windows Registry Editor Version 5.00\r\n\r\n" + keys);
    for (const std::string& file : {regedit4, version5}) {
        SCOPED_TRACE(file == regedit4 ? "REGEDIT4" : "version 5.00");
        standin::registry::Key root;
        standin::regedit4::ImportCounts counts;
        standin::regedit4::ParseError error;
        ASSERT_TRUE(standin::regedit4::ParseExport(file, &root, &counts, &error)) << error.line << ": " << error.message;
        EXPECT_EQ(counts.unusableName.keys, 2u);
        EXPECT_EQ(counts.unusableName.values, 3u);  // two by their names, one with its key
        const standin::registry::Key* software = standin::registry::FindPath(&root, {"SOFTWARE"});
        ASSERT_NE(software, nullptr);
        ASSERT_EQ(software->subkeys.size(), 1u);
        EXPECT_EQ(software->subkeys[0].name, "Fine");
        ASSERT_EQ(software->subkeys[0].values.size(), 1u);
        EXPECT_EQ(software->subkeys[0].values[0].name, "Kept");

        const std::vector<std::string> lines = standin::regedit4::DescribeImport(counts, "e.reg");
        const std::string expected =
            "Left out: 2 keys and 3 values whose names hold a NUL, which no call can name (each key with "
            "all it holds): HKEY_LOCAL_MACHINE\\SOFTWARE\\Fine \"Nul\\x00name\"; HKEY_LOCAL_MACHINE\\SOFTWARE\\Fine "
            "\"Nul\\x00again\"; HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad\\x00Key; ...";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << ::testing::PrintToString(lines);
    }
}

TEST(ImportSummary, CountsTakeTheirPluralsAndTheFirstNamesLeftOut) {
    standin::regedit4::ImportCounts counts;
    counts.keys = 1;
    counts.values = 1;
    counts.otherRoot = {1, 0, {"HKEY_CURRENT_USER"}};
    counts.unusableName = {0, 1, {"HKEY_LOCAL_MACHINE\\SOFTWARE \"A\\x00b\""}};
    counts.tooLarge = {0, 2, {"HKEY_LOCAL_MACHINE\\A \"Big\"", "HKEY_LOCAL_MACHINE\\A \"Bigger\""}};
    counts.currentControlSet = "ControlSet001";
    EXPECT_EQ(standin::regedit4::DescribeImport(counts, "e.reg"),
              (std::vector<std::string>{
                  "HKEY_LOCAL_MACHINE of e.reg: 1 key and 1 value.",
                  "Left out: 1 key of other roots (HKEY_CURRENT_USER).",
                  "Left out: 1 value whose names hold a NUL, which no call can name: HKEY_LOCAL_MACHINE\\SOFTWARE "
                  "\"A\\x00b\".",
                  "Left out: 2 values larger than 1 MB: HKEY_LOCAL_MACHINE\\A \"Big\"; HKEY_LOCAL_MACHINE\\A \"Bigger\".",
                  "Code page: 1252, the fresh machine's: the export names none that converts here.",
                  "CurrentControlSet: a link to ControlSet001, as SYSTEM\\Select's \"Current\" names.",
              }));
}

// ---------------------------------------------------------------- export

// What regedit would export from the machine, imported and exported again,
// is the same file: in both formats, for all that code page 1252 holds.
TEST(ImportRoundTrip, AnExportImportedAndExportedAgainIsTheSameBytes) {
    std::string every;
    for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
    const std::string text = "REGEDIT4\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xe9 \x80\x9f ]odd[ \"key\"]\r\n"
                             "@=\"default \\\"quoted\\\" C:\\\\path\"\r\n"
                             "\"\xe9t\xe9\"=\"caf\xe9 \x80\x81\"\r\n"
                             "\"Expand\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00\r\n"
                             "\"Multi\"=hex(7):6f,6e,65,00,74,77,6f,00,00\r\n"
                             "\"Every\"=hex:" + HexList(every) + "\r\n"
                             "\"EveryText\"=hex(1):" + HexList(every) + "\r\n"
                             "\"NoNul\"=hex(1):41\r\n"
                             "\"a=hex(1\"=\"a name like a value\"\r\n"
                             "\"Number\"=dword:deadbeef\r\n"
                             "\"Quad\"=hex(b):01,02,03,04,05,06,07,08\r\n"
                             "\"Link\"=hex(6):41,00\r\n"
                             "\"None\"=hex(0):\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\Serial]\r\n"
                             "\"Start\"=dword:00000001\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Serial]\r\n"
                             "\"Start\"=dword:00000001\r\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\r\n"
                             "\"Current\"=dword:00000001\r\n";
    using standin::regedit4::ExportFormat;
    for (const ExportFormat format : {ExportFormat::kRegedit4, ExportFormat::kVersion5}) {
        SCOPED_TRACE(format == ExportFormat::kRegedit4 ? "REGEDIT4" : "version 5.00");
        standin::registry::Key machine;
        standin::regedit4::ImportCounts counts;
        standin::regedit4::ParseError error;
        ASSERT_TRUE(standin::regedit4::ParseExport(text, &machine, &counts, &error)) << error.line << ": " << error.message;
        const std::string first = standin::regedit4::WriteExport(machine, format, 1252);
        standin::registry::Key imported;
        ASSERT_TRUE(standin::regedit4::ParseExport(first, &imported, &counts, &error)) << error.line << ": " << error.message;
        EXPECT_FALSE(counts.controlSetsDiffered);
        EXPECT_EQ(standin::regedit4::ExactFormat(imported, 1252), ExportFormat::kRegedit4);
        EXPECT_EQ(standin::regedit4::WriteExport(imported, format, 1252), first);
        // The same values, type and bytes (a text without its NUL got the
        // one regedit adds on the first import).
        EXPECT_EQ(standin::regedit4::Write(imported), standin::regedit4::Write(machine));
        // regedit's copy of the control set is there, as on the real machine.
        EXPECT_NE(first.find(format == ExportFormat::kRegedit4
                                 ? "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Serial]"
                                 : Utf16Bytes("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Serial]")),
                  std::string::npos);
        EXPECT_EQ(first.find("; link"), std::string::npos);
        // Text is written as text, whatever the value's name looks like.
        const std::string named = "\"a=hex(1\"=\"a name like a value\"\r\n";
        EXPECT_NE(first.find(format == ExportFormat::kRegedit4 ? named : Utf16Bytes(named)), std::string::npos);
    }
}

}  // namespace
