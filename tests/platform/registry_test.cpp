/*
 * Tests the registry layer through three doors: the TRegistry class, the Windows-named Reg* calls,
 * and the command-line tool at ORVIKREG_PATH. The user root and the machine root are database
 * files whose paths come from two environment variables. The fixture points both at a scratch
 * folder before each test and puts the old values back afterwards. Helper programs started with
 * QProcess inherit that environment, so they read and write the same roots. Some tests damage,
 * lock or write-protect a root, or start many writers at once, and then check both the error codes
 * and that the file's bytes are unchanged.
 */
#include "platform/registry.h"
#include "tests/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace win;

namespace {

// A file that cannot be opened reads as an empty string, because the stream iterator is at its end
// at once.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates the file and writes exactly these bytes. The temporary stream is flushed and closed at
// the end of the statement.
void PutFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Both roots in a fresh folder of this test's own.
class RegistryTest : public ::testing::Test {
protected:
    // SetUp runs before each TRegistry in the test is made, so every registry call sees the
    // scratch roots.
    void SetUp() override {
        const char* user = std::getenv(kUserRegistryVariable);
        const char* machine = std::getenv(kMachineRegistryVariable);
        // A variable that was unset is saved as an empty string.
        saved_[0] = user ? user : "";
        saved_[1] = machine ? machine : "";
        setenv(kUserRegistryVariable, UserFile().c_str(), 1);
        setenv(kMachineRegistryVariable, MachineFile().c_str(), 1);
    }
    // Puts the saved values back, so later tests in the same process do not write into this test's
    // scratch folder.
    void TearDown() override {
        setenv(kUserRegistryVariable, saved_[0].c_str(), 1);
        setenv(kMachineRegistryVariable, saved_[1].c_str(), 1);
    }
    std::string UserFile() const { return scratch_ / "user.db"; }
    // The machine file sits one folder down, in "machine/". That folder does not exist until a
    // first write makes it.
    std::string MachineFile() const { return scratch_ / "machine/registry.db"; }

    ScratchDir scratch_;
    // Index 0 holds the user variable and index 1 the machine variable, in the order SetUp reads
    // them.
    std::string saved_[2];
};

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndKeepTheirSpelling) {
    TRegistry reg;
    // The leading and trailing backslashes are not part of the stored path, as CurrentPath on the
    // next line shows.
    ASSERT_TRUE(reg.OpenKey("\\Software\\HarkonData\\WebMenu\\", true));
    EXPECT_EQ("Software\\HarkonData\\WebMenu", reg.CurrentPath());
    reg.WriteString("MenuDate", "20020523");
    // The name matches "MenuDate" regardless of case, so this write replaces the value.
    // GetValueNames below still reports the first spelling.
    reg.WriteString("MENUDATE", "20020524"); // the same value, its first spelling kept

    TRegistry other;
    ASSERT_TRUE(other.OpenKeyReadOnly("SOFTWARE\\harkondata\\webmenu")); // no leading "\"
    EXPECT_EQ("20020524", other.ReadString("menudate"));
    EXPECT_EQ(std::vector<std::string>{"MenuDate"}, other.GetValueNames());
    // Reopening moves the current key to "Software", and GetKeyNames then lists its subkeys.
    ASSERT_TRUE(other.OpenKeyReadOnly("\\software"));
    EXPECT_EQ(std::vector<std::string>{"HarkonData"}, other.GetKeyNames());
    // Relative paths start at the open key; accented letters fold too.
    ASSERT_TRUE(other.OpenKey("Ärger", true) && other.OpenKey("\\SOFTWARE\\ärger", false));
    // Upper-case Ä finds the key written as "Ärger", but plain "Arger" does not. Names fold case
    // only and keep their accents.
    EXPECT_TRUE(reg.KeyExists("\\Software\\ÄRGER"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Arger"));
}

TEST_F(RegistryTest, ValuesAreTypedAndMissingDiffersFromUnreadable) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Typed", true));
    reg.WriteString("Text", "12");
    reg.WriteInteger("Number", -5);
    reg.WriteBool("Flag", true);

    EXPECT_EQ("12", reg.ReadString("Text"));
    EXPECT_EQ(-5, reg.ReadInteger("Number"));
    EXPECT_TRUE(reg.ReadBool("Flag"));
    EXPECT_EQ(TRegDataType::rdString, reg.GetDataType("Text"));
    // A bool is stored as an integer, so its type reads as rdInteger rather than as a type of its
    // own.
    EXPECT_EQ(TRegDataType::rdInteger, reg.GetDataType("Flag"));
    EXPECT_EQ(TRegDataType::rdUnknown, reg.GetDataType("None"));

    struct Case {
        const char* name;
        bool asInteger;
        LONG error;
    };
    // Reading text as an integer, or an integer as text, gives ERROR_DATATYPE_MISMATCH. A missing
    // value gives ERROR_FILE_NOT_FOUND, so a caller can tell the two apart.
    for (const Case& c : {Case{"Text", true, ERROR_DATATYPE_MISMATCH},
                          Case{"Number", false, ERROR_DATATYPE_MISMATCH},
                          Case{"None", true, ERROR_FILE_NOT_FOUND}}) {
        try {
            // Both arms are cast to void so the conditional operator accepts two different return
            // types.
            c.asInteger ? (void)reg.ReadInteger(c.name) : (void)reg.ReadString(c.name);
            ADD_FAILURE() << c.name << " read without an error";
        } catch (const ERegistryException& error) {
            EXPECT_EQ(c.error, error.Error()) << c.name;
        }
    }
    // ReadString of a missing value returns "" without throwing, even though ReadInteger of a
    // missing value throws.
    EXPECT_EQ("", reg.ReadString("None")); // a missing text reads empty
    EXPECT_FALSE(reg.ValueExists("None"));
    EXPECT_TRUE(reg.ValueExists("number"));

    // The Windows-named calls: the size asked for first, a short buffer refused.
    HKEY key = nullptr;
    // HKEY_CURRENT_USER maps to the user root. Unlike TRegistry paths, this path has no leading
    // backslash.
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Typed", 0, KEY_READ, &key));
    DWORD type = 0, size = 0;
    // A null data pointer asks only for the size. "12" plus its NUL needs 3 bytes.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "text", nullptr, &type, nullptr, &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(3u, size);
    char small[2];
    // A 2-byte buffer is smaller than the 3 bytes the value needs, so the call returns
    // ERROR_MORE_DATA.
    size = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExA(key, "text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size));
    // A name exactly as long as the buffer leaves no room for its NUL: refused, and nothing
    // is written past the buffer.
    reg.WriteString("Name", "x"); // the fourth value
    // The fifth byte '#' is a sentinel. The call is told the buffer has only 4 bytes, so a write
    // past them would overwrite '#'.
    char name[5] = {'?', '?', '?', '?', '#'};
    // Index 3 is "Name" because values enumerate in order of first writing: Text, Number, Flag,
    // Name. "Name" needs 5 bytes with its NUL, so 4 is refused.
    size = 4;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumValueA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr));
    // The refused call leaves the size at 4 and does not report the 5 bytes it needs.
    EXPECT_EQ(4u, size);
    EXPECT_EQ('#', name[4]);
    size = 5;
    EXPECT_EQ(ERROR_SUCCESS,
              RegEnumValueA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Name", name);
    const DWORD one = 1;
    // The key was opened with KEY_READ, so setting a value is refused even though the file itself
    // is writable.
    EXPECT_EQ(ERROR_ACCESS_DENIED, // opened for reading
              RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(RegistryTest, SubkeysListInNameOrderAndValuesInOrderOfFirstWriting) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Skarvik\\Toolmenu", true));
    for (const char* name : {"00010", "b", "A", "éclair", "Zebra", "00002", "a1", "Eagle"})
        ASSERT_TRUE(reg.CreateKey(name));
    // Subkeys sort without regard to case ("A" before "a1" before "b"), and the accented name
    // comes after all the plain-letter names.
    EXPECT_EQ(
        (std::vector<std::string>{"00002", "00010", "A", "a1", "b", "Eagle", "Zebra", "éclair"}),
        reg.GetKeyNames());

    for (const char* name : {"z", "a", "M"})
        reg.WriteInteger(name, 1);
    // "A" matches the existing "a", so the value keeps its second place in the order.
    reg.WriteInteger("A", 2); // rewriting keeps the place
    EXPECT_EQ((std::vector<std::string>{"z", "a", "M"}), reg.GetValueNames());
    // Deletion also matches regardless of case: "Z" removes "z".
    ASSERT_TRUE(reg.DeleteValue("Z"));
    reg.WriteInteger("z", 3); // written anew: now the last
    EXPECT_EQ((std::vector<std::string>{"a", "M", "z"}), reg.GetValueNames());
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeysAndValues) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Gone\\Deeper\\Deepest", true));
    reg.WriteString("Deep", "x");
    // With false, OpenKey opens only an existing key and creates nothing.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Gone", false));
    reg.WriteString("Top", "y");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kept", true));

    EXPECT_TRUE(reg.DeleteKey("\\software\\GONE"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Gone"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Gone\\Deeper\\Deepest"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Kept"));
    // DeleteKey returns false when the key is already gone.
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Gone")); // nothing left to delete
    // Made again, it is empty.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Gone", true));
    EXPECT_TRUE(reg.GetKeyNames().empty());
    EXPECT_TRUE(reg.GetValueNames().empty());
}

TEST_F(RegistryTest, AMachineRootTheUserMayNotWriteRefusesWrites) {
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\HarkonData\\WebMenu", true));
        reg.WriteString("MenuDate", "20020523");
    }
    chmod(MachineFile().c_str(), 0444); // read-only, also for the administrator
    // The file's bytes are saved so the end of this part can check that no refused call changed
    // the file.
    const std::string before = FileBytes(MachineFile());

    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Opening with false still asks for write access, so it fails even though the key exists.
    EXPECT_FALSE(reg.OpenKey("\\Software\\HarkonData\\WebMenu", false)); // for writing
    EXPECT_FALSE(reg.OpenKey("\\Software\\New", true));
    EXPECT_FALSE(reg.CreateKey("\\Software\\New"));
    EXPECT_FALSE(reg.DeleteKey("\\Software\\HarkonData"));
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\HarkonData\\WebMenu"));
    EXPECT_EQ("20020523", reg.ReadString("MenuDate"));
    try {
        reg.WriteString("MenuDate", "1");
        ADD_FAILURE() << "a refused write went through";
    } catch (const ERegistryException& error) {
        EXPECT_EQ(ERROR_ACCESS_DENIED, error.Error());
    }
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // Every refused call above, through both TRegistry and RegCreateKeyExA, left the file
    // byte-for-byte the same.
    EXPECT_EQ(before, FileBytes(MachineFile()));

    // A machine folder that cannot be made: writes refused, reads find nothing.
    PutFile(scratch_ / "plainfile", "");
    setenv(kMachineRegistryVariable, (scratch_ / "plainfile/registry.db").c_str(), 1);
    TRegistry nowhere;
    nowhere.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(nowhere.OpenKey("\\Software", true));
    // With no database at all, reads find nothing rather than throwing.
    EXPECT_FALSE(nowhere.KeyExists("\\Software"));
    EXPECT_TRUE(nowhere.GetKeyNames().empty());
}

TEST_F(RegistryTest, MissingFoldersOfTheUserRootAreMadePrivateAndExistingOnesKeepTheirMode) {
    const auto modeOf = [](const std::string& path) {
        // The mask keeps the permission bits plus the setuid, setgid and sticky bits. If stat
        // fails, info stays zeroed and the mode reads 0.
        struct stat info {};
        stat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    const std::string shared = scratch_ / "shared";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    // The chmod follows the mkdir because the process umask could strip bits from a mode passed to
    // mkdir.
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    const struct {
        std::string file;
        std::vector<std::pair<std::string, mode_t>> folders; // after the first write
    } cases[] = {
        {shared + "/registry.db", {{shared, 01777}}},
        {shared + "/new/deeper/registry.db",
         {{shared, 01777}, {shared + "/new", 0700}, {shared + "/new/deeper", 0700}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        setenv(kUserRegistryVariable, c.file.c_str(), 1);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Modes", true));
        reg.WriteString("Written", "yes");
        for (const auto& [folder, mode] : c.folders)
            EXPECT_EQ(mode, modeOf(folder)) << folder;
    }
}

TEST_F(RegistryTest, TwoProgramsWritingTheSameKeyAtOnceKeepBothWrites) {
    constexpr int kWrites = 100;
    QProcess first, second;
    // The two writers run at the same time against the user root they inherit. The checks below
    // show each writes kWrites values, each named with its own name and a number, and holding its
    // own name as the text.
    first.start(REGWRITER_PATH, {QString::number(kWrites), "first"});
    second.start(REGWRITER_PATH, {QString::number(kWrites), "second"});
    ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
    EXPECT_EQ(0, first.exitCode()) << first.readAllStandardError().toStdString();
    EXPECT_EQ(0, second.exitCode()) << second.readAllStandardError().toStdString();

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Race"));
    // There are 200 values in all, so neither process lost a write to the other.
    EXPECT_EQ(2u * kWrites, reg.GetValueNames().size());
    // A step of 37 samples values 0, 37 and 74 from each writer.
    for (int i = 0; i < kWrites; i += 37) {
        EXPECT_EQ("first", reg.ReadString("first" + std::to_string(i)));
        EXPECT_EQ("second", reg.ReadString("second" + std::to_string(i)));
    }
}

// A real registry file with some content, then damaged in one way or another.
TEST_F(RegistryTest, ADamagedOrForeignFileGivesDefaultsAndIsLeftAsItWas) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Full", true));
        // Twelve values of 2000 bytes each make about 24000 bytes, which is enough for the size
        // assertion on the next lines.
        for (int i = 0; i < 12; ++i)
            reg.WriteString("Value" + std::to_string(i), std::string(2000, 'x'));
    }
    const std::string good = FileBytes(UserFile());
    ASSERT_GT(good.size(), 16384u);

    std::string noise(20000, '\0');
    // A fixed seed makes the damage the same on every run.
    std::mt19937 random(11);
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string garbledPages = good;
    // Every seventh byte from offset 4096 on is replaced, and the start of the file is kept.
    for (size_t i = 4096; i < garbledPages.size(); i += 7)
        garbledPages[i] = static_cast<char>(random());
    // This is a valid SQLite file, but it holds only a table of its own.
    const std::string foreign = scratch_ / "foreign.db";
    {
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"random bytes", noise},
        {"garbled pages", garbledPages},
        {"someone else's database", FileBytes(foreign)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = scratch_ / (std::string(c.what) + ".db");
        PutFile(file, c.bytes);
        setenv(kUserRegistryVariable, file.c_str(), 1);

        TRegistry reg;
        EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Full"));
        EXPECT_FALSE(reg.KeyExists("\\Software"));
        // Here ReadString throws, unlike a missing value in a sound file, which reads as "".
        EXPECT_THROW(reg.ReadString("Value1"), ERegistryException); // unreadable, not missing
        EXPECT_TRUE(reg.GetKeyNames().empty());
        EXPECT_FALSE(reg.OpenKey("\\Software\\New", true));
        EXPECT_THROW(reg.WriteString("Written", "no"), ERegistryException);
        EXPECT_FALSE(reg.DeleteKey("\\Software"));
        // No call repaired or rewrote the damaged file.
        EXPECT_EQ(c.bytes, FileBytes(file));
    }
}

TEST_F(RegistryTest, TheCommandLineToolShowsAndEditsValues) {
    // The lambda waits up to 30 seconds for the tool and returns its exit code. It captures
    // standard output only when asked.
    const auto run = [](const QStringList& arguments, QString* output = nullptr) {
        QProcess tool;
        tool.start(ORVIKREG_PATH, arguments);
        tool.waitForFinished(30000);
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        return tool.exitCode();
    };
    EXPECT_EQ(0, run({"set", "HKCU\\Software\\Tool", "Name", "Orvik"}));
    EXPECT_EQ(0, run({"setdword", "HKCU\\Software\\Tool", "Count", "7"}));
    QString listing;
    EXPECT_EQ(0, run({"list", "HKCU\\Software\\Tool"}, &listing));
    // Each listing line is the name, the type and the data, separated by tabs, in order of first
    // writing.
    EXPECT_EQ("Name\tREG_SZ\tOrvik\nCount\tREG_DWORD\t7\n", listing);
    EXPECT_EQ(0, run({"delete", "HKCU\\Software\\Tool", "name"}));
    EXPECT_EQ(0, run({"list", "HKCU\\Software"}, &listing));
    // Subkeys are listed with a trailing backslash. "Tool" remains after its value is deleted,
    // since it still holds "Count".
    EXPECT_EQ("Tool\\\n", listing);
    EXPECT_EQ(1, run({"get", "HKCU\\Software\\Tool", "Name"}));
    // Exit code 1 means a failed operation and 2 means an unknown root name.
    EXPECT_EQ(2, run({"list", "HKXX\\Software"}));
}

// A failure names its cause: the code and what it means.
TEST_F(RegistryTest, TheCommandLineToolNamesTheCauseOfAFailure) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tool", true));
        reg.WriteString("Name", "Orvik");
        // The machine key is created while the file is still writable. The chmod below then makes
        // the machine root read-only.
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tool", true));
    }
    chmod(MachineFile().c_str(), 0444);
    std::string noise(8192, '\0');
    std::mt19937 random(5);
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string damaged = scratch_ / "damaged.db";
    PutFile(damaged, noise);

    const struct {
        const char* what;
        QStringList arguments;
        bool damagedUserRoot;
        // The "disk full" case sets the limit to the user file's current size, so any growth of
        // the file fails.
        int64_t fileSizeLimit; // the size no file may grow past; 0 for no limit
        QString told;
    } cases[] = {
        {"damaged, reading",
         {"get", "HKCU\\Software\\Tool", "Name"},
         true,
         0,
         "damaged database (error 1009)"},
        {"damaged, listing", {"list", "HKCU\\Software"}, true, 0, "damaged database (error 1009)"},
        {"damaged, writing",
         {"set", "HKCU\\Software\\Tool", "Name", "x"},
         true,
         0,
         "damaged database (error 1009)"},
        {"missing value", {"get", "HKCU\\Software\\Tool", "None"}, false, 0, "not found (error 2)"},
        {"missing key", {"list", "HKCU\\Software\\None"}, false, 0, "not found (error 2)"},
        {"missing key, deleting",
         {"delete", "HKCU\\Software\\None"},
         false,
         0,
         "not found (error 2)"},
        {"missing value, deleting",
         {"delete", "HKCU\\Software\\Tool", "None"},
         false,
         0,
         "not found (error 2)"},
        {"read-only root",
         {"set", "HKLM\\Software\\Tool", "Name", "x"},
         false,
         0,
         "access denied (error 5)"},
        {"disk full",
         {"set", "HKCU\\Software\\Tool", "Big", QString(64 * 1024, 'x')},
         false,
         static_cast<int64_t>(FileBytes(UserFile()).size()),
         "disk full (error 112)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For damaged cases, the bytes are read from the damaged file instead of the user root.
        const std::string before = FileBytes(c.damagedUserRoot ? damaged : UserFile());
        QProcess tool;
        // The child gets a copy of the test's environment, so it sees the scratch roots. Damaged
        // cases replace only the user root.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (c.damagedUserRoot)
            environment.insert(kUserRegistryVariable, QString::fromStdString(damaged));
        tool.setProcessEnvironment(environment);
        const int64_t limit = c.fileSizeLimit;
        // The modifier runs in the child between fork and exec, and the resource limit carries
        // across exec into the tool.
        tool.setChildProcessModifier([limit] {
            if (limit == 0)
                return;
            // Writes past the limit fail as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &size);
        });
        tool.start(ORVIKREG_PATH, c.arguments);
        ASSERT_TRUE(tool.waitForFinished(60000));
        // Every failure case, whatever its cause, exits with 1.
        EXPECT_EQ(1, tool.exitCode());
        const QString told = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_TRUE(told.contains(c.told)) << told.toStdString();
        if (c.damagedUserRoot) {
            EXPECT_EQ(before, FileBytes(damaged));
        }
    }
    TRegistry reg; // the failed write left the root as it was
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Tool"));
    EXPECT_EQ(std::vector<std::string>{"Name"}, reg.GetValueNames());
}

// Another program holds the database: every call within one bound gives up by its one
// deadline, however many calls there are (each alone would wait kBusyWaitMs).
TEST_F(RegistryTest, ABoundEndsEveryWaitWithinItByOneDeadline) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Held", true));
    }
    sqlite3* holder = nullptr;
    // The exclusive transaction holds the database lock until the rollback below.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(UserFile().c_str(), &holder));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
    QElapsedTimer clock;
    clock.start();
    {
        // All four CreateKey calls share this 300 ms bound.
        TRegistryWaitBound bound(300);
        TRegistry reg;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(reg.CreateKey("\\Software\\Held\\" + std::to_string(i)));
            EXPECT_EQ(ERROR_BUSY, reg.LastError());
        }
    }
    // Four calls each waiting kBusyWaitMs could not finish within kBusyWaitMs in total. Finishing
    // in time shows they shared one deadline.
    EXPECT_LT(clock.elapsed(), kBusyWaitMs);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    TRegistry reg; // free again
    // Once the rollback releases the lock, the same call succeeds.
    EXPECT_TRUE(reg.CreateKey("\\Software\\Held\\0"));
}

// Many writes at once from the command line on a busy machine: each waits its turn.
TEST_F(RegistryTest, TwoHundredCommandLineWritesAtOnceAllSucceed) {
    constexpr int kWriters = 200;
    // QProcess cannot be copied or moved, so the vector holds pointers to it.
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        // All 200 processes are started before any is waited on, so they run at once.
        writers.back()->start(ORVIKREG_PATH, {"set", "HKCU\\Software\\Crowd",
                                              "Writer" + QString::number(i), QString::number(i)});
    }
    int failed = 0;
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(180000));
        if (writer->exitCode() != 0) {
            ++failed;
            // Each failure's standard error goes into the report, and the loop goes on counting
            // the rest.
            ADD_FAILURE() << writer->readAllStandardError().toStdString();
        }
    }
    EXPECT_EQ(0, failed);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Crowd"));
    EXPECT_EQ(static_cast<size_t>(kWriters), reg.GetValueNames().size());
}

} // namespace
