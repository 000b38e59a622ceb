/*
 * Tests the Tools menu component, which builds a menu from entries kept as subkeys of one registry
 * key. It also expands placeholders in tool parameters, starts tools as detached processes, keeps
 * this program's own entry up to date and tells other programs of the family about changes. The
 * fixture points the user and machine registry roots and the message folder at a fresh scratch
 * folder through environment variables, and restores them afterwards. It also swaps the message
 * box for a responder that records every question and returns a chosen answer. Tools started by
 * the tests write their arguments, one per line, to a record file that Recorded polls for. Some
 * tests run the peer program and the main executable as child processes and read their standard
 * output.
 */
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "platform/appwindow.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/virtualkeys.h"
#include "shell/about.h"
#include "shell/machineroot.h"
#include "shell/toolsmenu.h"
#include "tests/testsupport.h"
#include "util/messagebox.h"
#include "util/paths.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using win::TRegistry;

namespace {

// Each entry is a subkey of this key, and Value reads this key itself when asked for an empty
// subkey name, as for AutoUpdate.
constexpr const char* kToolsKey = "\\SOFTWARE\\Skarvik\\Toolmenu";

// One question the responder received, with the text, caption and flags exactly as the message box
// call passed them.
struct Asked {
    std::string text, caption;
    uint16_t flags;
};

// Every test gets its own registry roots and message folder; message boxes are answered
// here and remembered.
class ToolsMenuTest : public ::testing::Test {
protected:
    // The three variables are saved before being overwritten, with an empty string for an unset
    // one, so TearDown can put them back.
    void SetUp() override {
        for (const char* name :
             {win::kUserRegistryVariable, win::kMachineRegistryVariable, win::kMessageDirVariable})
            saved_.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        // Each root is a single file in the scratch folder; the damaged and read-only tests open
        // these same two file names directly.
        setenv(win::kUserRegistryVariable, (scratch_ / "user.db").c_str(), 1);
        setenv(win::kMachineRegistryVariable, (scratch_ / "machine.db").c_str(), 1);
        setenv(win::kMessageDirVariable, (scratch_ / "msg").c_str(), 1);
        // The recording tool is pointed at Record() through this variable, which is how Recorded
        // later finds the arguments it was started with.
        setenv("ORVIK_TOOL_RECORD", Record().c_str(), 1);
        // The old responder is kept for TearDown. From here on, every message box call appends to
        // asked and returns answer, which defaults to IDNO.
        previous_ = SetMessageBoxResponder(
            [this](const std::string& text, const std::string& caption, uint16_t flags) {
                asked.push_back({text, caption, flags});
                return answer;
            });
        // Two menus come first, so a Tools menu added at the end lands at index 2, as the tests
        // expect in "&File|&Edit|&Tools".
        bar.addMenu("&File");
        bar.addMenu("&Edit");
    }
    // Restores the responder first and then the variables, and drops the record variable, which
    // SetUp added without saving.
    void TearDown() override {
        SetMessageBoxResponder(previous_);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
        unsetenv("ORVIK_TOOL_RECORD");
    }

    // Writes an entry straight into the list (the machine-wide root).
    void Entry(const std::string& key, const std::string& menuText, int hotKey = -1,
               const std::string& cmdLine = {}, const std::string& parameters = {},
               const std::string& appName = {}) {
        // Entry opens the key with creation allowed. A hot key of -1 and empty strings write
        // nothing, so tests can check that a value is "<missing>" and not just empty.
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        ASSERT_TRUE(registry.OpenKey(std::string(kToolsKey) + "\\" + key, true));
        registry.WriteString("MenuText", menuText);
        if (hotKey >= 0)
            registry.WriteInteger("HotKey", hotKey);
        if (!cmdLine.empty())
            registry.WriteString("CmdLine", cmdLine);
        if (!parameters.empty())
            registry.WriteString("Parameters", parameters);
        if (!appName.empty())
            registry.WriteString("AppName", appName);
    }
    // Value turns every outcome into a string for plain comparison: "<no key>" when the subkey is
    // absent, "<missing>" when the value is, and decimal text for integers.
    std::string Value(const std::string& key, const std::string& name) {
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        if (!registry.OpenKey(key.empty() ? kToolsKey : std::string(kToolsKey) + "\\" + key, false))
            return "<no key>";
        if (!registry.ValueExists(name))
            return "<missing>";
        if (registry.GetDataType(name) == win::TRegDataType::rdInteger)
            return std::to_string(registry.ReadInteger(name));
        return registry.ReadString(name);
    }

    // The path the recording tool writes to; it is inside the scratch folder, so each test starts
    // without one.
    std::string Record() const { return scratch_ / "record.txt"; }
    // The arguments the recording tool was started with; nullopt when it did not run
    // within Wait.
    std::optional<std::vector<std::string>> Recorded(int waitMs = 10000) {
        // Polls every 20 ms until the file exists or waitMs has passed. If it never appears, the
        // stream fails to open and nullopt comes back; tests that expect nothing to start pass 300
        // ms to keep this short.
        QElapsedTimer clock;
        clock.start();
        while (!std::filesystem::exists(Record()) && clock.elapsed() < waitMs)
            QTest_wait(20);
        std::ifstream in(Record());
        if (!in)
            return std::nullopt;
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Keeps the event loop running in 5 ms slices, so timers, socket notifiers and queued signals
    // are delivered during the wait, which a plain sleep would block.
    static void QTest_wait(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The items' texts joined by "|"; a separator reads "-".
    static std::string Texts(const QList<QAction*>& actions) {
        // Separators become "-", so a column break shows up in the joined string, as in
        // "T&wo|-|&Ten|&Cut".
        QStringList texts;
        for (QAction* action : actions)
            texts << (action->isSeparator() ? QString("-") : action->text());
        return texts.join('|').toStdString();
    }

    // A fresh folder for each test, so registries, messages and records never leak from one test
    // to the next.
    ScratchDir scratch_;
    std::vector<std::pair<std::string, std::string>> saved_;
    MessageBoxResponder previous_;
    std::vector<Asked> asked;
    // The answer given to every question; tests set IDYES before the call whose question must be
    // accepted.
    uint16_t answer = IDNO;
    // The main menu bar shared by the tests; SetUp gives it File and Edit.
    QMenuBar bar;
};

// The expected strings show the encoding: the low byte is a virtual key code, and 0x4000, 0x2000
// and 0x8000 add Ctrl, Shift and Alt. For example 0x2E|0x4000|0x2000 gives "Ctrl+Shift+Del", while
// a code with no shortcut key gives an empty sequence even with a modifier set.
TEST(HotKeyTest, VirtualKeyCodesBecomeKeySequences) {
    const struct {
        uint16_t code;
        const char* keys;
    } cases[] = {
        {0, ""},
        {'A' | 0x4000, "Ctrl+A"},
        {'7' | 0x2000, "Shift+7"},
        {0x70, "F1"},
        {0x87 | 0x8000, "Alt+F24"},
        {0x2E | 0x4000 | 0x2000, "Ctrl+Shift+Del"},
        {0x0D, "Return"},
        {0xBC | 0x4000, "Ctrl+,"},
        {0x61, "Num+1"},
        {0x07 | 0x4000, ""}, // no key a shortcut uses
        {0xFF, ""},
    };
    // The code is streamed on failure, so a failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(win::HotKeyToKeySequence(c.code).toString(), QString(c.keys)) << c.code;
}

TEST(WinExecTest, SplitsWindowsCommandLines) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  ", {}},
        {"\"/opt/my tool/run\" a b", {"/opt/my tool/run", "a", "b"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}}, // no escapes in the program's quotes
        {"run \"two words\"  \"\" x\"y\"z", {"run", "two words", "", "xyz"}},
        {"run a\\\\\"b c\"", {"run", "a\\b c"}},
        {"run a\\\"b \\n", {"run", "a\"b", "\\n"}},
        {"run \"say \"\"hi\"\"\"", {"run", "say \"hi\""}},
        {"\"unclosed program", {"unclosed program"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::SplitCommandLine(c.line), c.words) << c.line;
}

TEST_F(ToolsMenuTest, WinExecStartsDetachedOrAnswersTwo) {
    // WinExec answers 2 for a missing program, an empty program name and a folder, and 33 once the
    // program has started.
    EXPECT_EQ(win::WinExec("\"/no/such/program\" x", win::SW_SHOWNORMAL), 2u);
    EXPECT_EQ(win::WinExec("\"\" x", win::SW_SHOWNORMAL), 2u);
    EXPECT_EQ(win::WinExec(("\"" + scratch_.path() + "\"").c_str(), win::SW_SHOWNORMAL), 2u);
    // A quoted path, then an argument whose blanks are kept by its quotes, so the recorded
    // arguments show how the line was split.
    const std::string line = "\"" + std::string(ARGRECORD_PATH) + "\" one \"t w o\"";
    EXPECT_EQ(win::WinExec(line.c_str(), win::SW_SHOWNORMAL), 33u);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"one", "t w o"}));
}

// Builds the menu once from an empty list and again after entries appear, checking the order of
// items, flags, shortcuts and where the menu sits.
TEST_F(ToolsMenuTest, BuildsInKeyOrderAtItsPlaceAndKeepsThePlaceOnRebuild) {
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    // An empty list still gives an (empty) Tools menu.
    tools.insert_in_menu();
    EXPECT_EQ(Texts(bar.actions()), "&File|&Edit|&Tools");
    EXPECT_EQ(tools.MenuPos(), 2);
    EXPECT_TRUE(tools.ToolsItem()->actions().isEmpty());
    EXPECT_TRUE(tools.Visible());

    // Keys sort as text, so the order is 00002, 00010 and then abc, whatever order they were
    // written in.
    Entry("abc", "&Cut", 'X' | 0x4000);
    Entry("00010", "&Ten", 0x71);
    Entry("00002", "T&wo");
    {
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        ASSERT_TRUE(registry.OpenKey(std::string(kToolsKey) + "\\00010", false));
        // MenuColBreak on 00010 puts a separator before &Ten in the rebuilt menu.
        registry.WriteBool("MenuColBreak", true);
        ASSERT_TRUE(registry.OpenKey(std::string(kToolsKey) + "\\abc", false));
        // A HotKey stored as a string is not read as a number; the item gets no shortcut but is
        // still listed.
        registry.WriteString("HotKey", "not a number"); // no shortcut, the item still shows
        registry.WriteBool("Enabled", false);
    }
    // The flag is set before the rebuild and &Later is added after Tools, so the rebuild has to
    // put Tools back at index 2 and keep it hidden, not append it.
    tools.SetVisible(false);
    bar.addMenu("&Later");
    tools.insert_in_menu();
    EXPECT_EQ(Texts(bar.actions()), "&File|&Edit|&Tools|&Later");
    EXPECT_FALSE(tools.Visible()); // the rebuilt item keeps the flag
    const QList<QAction*> items = tools.ToolsItem()->actions();
    EXPECT_EQ(Texts(items), "T&wo|-|&Ten|&Cut");
    // 0x71 is one above F1's 0x70 in the hot-key cases, so it gives F2.
    EXPECT_EQ(items[2]->shortcut(), QKeySequence("F2"));
    EXPECT_TRUE(items[3]->shortcut().isEmpty());
    // An entry with Enabled false still gets an item, but the item is hidden.
    EXPECT_FALSE(items[3]->isVisible());
    // Item data is the entry's index in key order: abc is third after 00002 and 00010, so its
    // index is 2. The separator does not count.
    EXPECT_EQ(items[3]->data().toInt(), 2);
    EXPECT_EQ(tools.KeyNames(), (std::vector<std::string>{"00002", "00010", "abc"}));
}

TEST_F(ToolsMenuTest, ADamagedRegistryLeavesAnEmptyMenuAndNoQuestion) {
    // Both registry files are overwritten with 4096 bytes of one repeated character, so neither
    // root can be read.
    for (const char* name : {"user.db", "machine.db"}) {
        std::ofstream damaged(scratch_ / name, std::ios::binary);
        damaged << std::string(4096, '\x5a');
    }
    TAbout about;
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.SetThisAppName("Orvik");
    tools.SetAutoInsertThisApp(true);
    tools.SetAlderAboutBox(&about);
    // Loaded runs the whole start: building the menu and, with auto-insert on, handling this
    // program's entry. All of it must end with an empty Tools menu and no question.
    tools.Loaded();
    EXPECT_EQ(Texts(bar.actions()), "&File|&Edit|&Tools");
    EXPECT_EQ(Texts(tools.ToolsItem()->actions()), "");
    EXPECT_TRUE(asked.empty());
    TToolEntry entry;
    entry.AppName = "Other";
    // Reading the damaged list gives an empty menu, but a write through change_app reports the
    // damage as an exception.
    EXPECT_THROW(tools.change_app(entry), win::ERegistryException);
}

TEST_F(ToolsMenuTest, ClashesAskForTheEditorOnceAtTheFirstBuild) {
    // &Analyse and &Audio both claim "a". &Bright takes B and b&Ravo takes R, so those two do not
    // clash.
    Entry("00001", "&Analyse");
    Entry("00002", "&Audio");
    Entry("00003", "&Bright");
    Entry("00004", "b&Ravo");
    // An entry with AppName "ToolEdit" is what the question offers to start; its path does not
    // exist, and the IDNO answer keeps it from being started anyway.
    Entry("00005", "Editor", -1, "/no/such/editor", {}, "ToolEdit");
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    // menu_errors lists the clashing accelerator letters, here only "a".
    EXPECT_EQ(tools.menu_errors(), "a");
    tools.insert_in_menu();
    // The second build asks nothing, so the question is asked only at the first build of this
    // instance.
    tools.insert_in_menu();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Tools menu has errors, start tools menu editor to correct them?");
    EXPECT_EQ(asked[0].caption, "Error in tools menu");
    EXPECT_EQ(asked[0].flags, MB_YESNO | MB_ICONEXCLAMATION);

    // Without an editor entry, or with AutoStartEditor off, nobody is asked.
    asked.clear();
    TToolsMenu quiet;
    quiet.SetAutoStartEditor(false);
    quiet.insert_in_menu();
    EXPECT_TRUE(asked.empty());
}

TEST_F(ToolsMenuTest, FixAcceleratorTakesTheFirstFreeLetterOrDigit) {
    // These two entries hold "o" and "r", which every case below has to avoid.
    Entry("00001", "&orange");
    Entry("00002", "&Red");
    TToolsMenu tools;
    EXPECT_EQ(tools.menu_errors(), "");
    // UsedAccelerators gives the accelerator letters of the list, lower case, in key order.
    EXPECT_EQ(tools.UsedAccelerators(), "or");
    const struct {
        const char* text;
        const char* fixed;
    } cases[] = {
        {"&Orvik", "Or&vik"}, {"Or&vik", "Or&vik"}, {"Roo", "Roo"},
        {"R-o 2", "R-o &2"},  {"&&", ""},           {"", ""},
        {"Öre x", "Ör&e x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools.fix_accelerator(c.text), c.fixed) << c.text;
}

TEST_F(ToolsMenuTest, PlaceholdersExpand) {
    // The two parameters fill %1 and %2. A blank inside the second shows that a parameter is put
    // in whole.
    TToolsMenu tools;
    tools.SetParameters({"first", "sec ond"});
    std::error_code ignored;
    const std::string cwd = std::filesystem::current_path(ignored).string();
    const struct {
        const char* text;
        std::string expanded;
    } plain[] = {
        {"%1 %q ", "first"},
        {"50%% %d", "50% " + cwd},
        {"%%d %d", cwd},       // "%%d" is a token of its own: not known, gone
        {"%1, %2", "sec ond"}, // "%1," is one token up to the blank
        {"%0", tools.OwnPath()},
        {"%w %p", WindowsDir() + " " + ProgramDir()},
        {"%3 %a %f", ""},
        {"%1 %1", "first first"},
        {"%%%%", ""},
        {"a%% %%b", "a% %b"}, // every "%%" is replaced, the one inside "%%b" too
    };
    for (const auto& c : plain)
        EXPECT_EQ(tools.expand_params(nullptr, c.text, false), c.expanded) << c.text;
    // With the last argument true, each %d still expands to the working folder.
    EXPECT_EQ(tools.expand_params(nullptr, "%d %d", true), cwd + " " + cwd);
}

// Command lines from entries as read, without a registry: the program quoted, the
// placeholders of the parameters filled by the entry's rules.
TEST(ToolItemTest, CommandLinesFromEntries) {
    // command_line quotes CmdLine, adds one blank and then the expanded parameters, so even an
    // entry with no parameters ends in a blank.
    TToolsMenu tools;
    tools.SetParameters({"first"});
    std::map<std::string, std::string> meanings{{"%f", "/data/take.aif"}, {"%g", "/data/x"}};
    // The handler gives meanings only to %f and %g. Any other code keeps the meaning it came with.
    tools.OnMeaning = [&](QObject*, const std::string& code, std::string& meaning) {
        if (auto it = meanings.find(code); it != meanings.end())
            meaning = it->second;
    };
    // Builds a readable entry for the same program and lets each case vary the parameters, the
    // extension list and Want83.
    const auto item = [](std::string parameters, std::vector<std::string> extensions = {},
                         bool want83 = false) {
        TToolItem entry;
        entry.Readable = true;
        entry.CmdLine = "/opt/my tools/view";
        entry.Parameters = std::move(parameters);
        entry.ValidExtensions = std::move(extensions);
        entry.Want83 = want83;
        return entry;
    };
    const struct {
        const char* what;
        TToolItem entry;
        std::string commandLine;
    } cases[] = {
        {"no parameters", item(""), "\"/opt/my tools/view\" "},
        {"parameter and unknown token", item("%1 %q -x"), "\"/opt/my tools/view\" first  -x"},
        {"any file without a list", item("%f"), "\"/opt/my tools/view\" /data/take.aif"},
        {"a listed extension", item("%f", {"WAV", "aif"}), "\"/opt/my tools/view\" /data/take.aif"},
        {"an extension not listed", item("%f", {"WAV"}), "\"/opt/my tools/view\" "},
        {"the list holds only for %f", item("%g", {"WAV"}), "\"/opt/my tools/view\" /data/x"},
        {"short paths of no file", item("%g", {}, true), "\"/opt/my tools/view\" /data/x"},
        {"bytes that are no UTF-8", item("caf\xe9 %1"), "\"/opt/my tools/view\" caf\xe9 first"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools.command_line(nullptr, c.entry), c.commandLine) << c.what;
}

TEST_F(ToolsMenuTest, MeaningsFromTheOwnerAndTheirLimits) {
    TToolsMenu tools;
    // Each parameter names the other, so expanding %1 leads to %2 and back to %1. The expected
    // result shows the cycle ends with "%1" left as it is.
    tools.SetParameters({"%2", "%1"});
    std::map<std::string, std::string> meanings;
    tools.OnMeaning = [&](QObject*, const std::string& code, std::string& meaning) {
        if (auto it = meanings.find(code); it != meanings.end())
            meaning = it->second;
    };
    meanings["%f"] = "/data/take.wav";
    EXPECT_EQ(tools.expand_params(nullptr, "%f", false), "/data/take.wav");
    // A meaning holding its own token is put in once and not expanded again, which would otherwise
    // never end.
    meanings["%x"] = "with %x inside"; // holds its own token: put in once
    EXPECT_EQ(tools.expand_params(nullptr, "[ %x ]", false), "[ with %x inside ]");
    EXPECT_EQ(tools.expand_params(nullptr, "%1", false), "%1"); // two parameters naming each other
    // A handler that answers a built-in token with itself leaves the built-in meaning, so %d still
    // gives the working folder.
    meanings["%d"] = "%d";                                      // the token itself: built-in
    std::error_code ignored;
    EXPECT_EQ(tools.expand_params(nullptr, "%d", false),
              std::filesystem::current_path(ignored).string());
    meanings["%y"] = "%%";
    // A meaning of "%%" becomes a single "%".
    EXPECT_EQ(tools.expand_params(nullptr, "%y", false), "%");
    // A handler that keeps inventing new placeholders cannot hold the program up.
    tools.OnMeaning = [](QObject*, const std::string& code, std::string& meaning) {
        meaning = code + "a " + code + "b";
    };
    // Each meaning adds two new tokens, so expansion could grow without end. The result stays
    // within 1 << 14 = 16384 characters.
    EXPECT_LE(tools.expand_params(nullptr, "%q", false).size(), (1u << 14));
    // Left at the preset NUL, the handler gave no meaning.
    tools.OnMeaning = [](QObject*, const std::string&, std::string&) {};
    tools.SetParameters({"one"});
    // A handler that sets nothing gives no meaning, so %q vanishes and its blank is trimmed.
    EXPECT_EQ(tools.expand_params(nullptr, "%1 %q", false), "one");
}

TEST_F(ToolsMenuTest, ThisAppIsEnteredAndVersionsThatAreNoNumbersRewriteIt) {
    // These entries hold "o" and "v", so the own entry's text "Orvik" is given the r.
    Entry("00001", "&Orvik-like");
    Entry("00002", "&Viewer");
    TAbout about;
    about.SetTitle("Orvik");
    about.SetVersion("0.0.0.11");
    TToolsMenu tools;
    tools.SetThisAppMenuText("Orvik");
    tools.SetThisAppName("Orvik");
    tools.SetThisAppHotKey('O' | 0x4000);
    tools.SetThisAppValidExtensions({"WAV", "SMP"});
    tools.SetAlderAboutBox(&about);
    // insert_thisapp writes the own entry under the first key after 00001 and 00002. The values
    // checked below are all it writes: the fixed menu text, hot key, own path, "%a" as parameters,
    // name, Want8+3, the about box's version, Enabled, MenuColBreak, one value per extension, and
    // AutoUpdate on the list key.
    tools.insert_thisapp();
    EXPECT_EQ(tools.ThisAppKey(), "00003");
    EXPECT_EQ(Value("00003", "MenuText"), "O&rvik");
    EXPECT_EQ(Value("00003", "HotKey"), std::to_string('O' | 0x4000));
    EXPECT_EQ(Value("00003", "CmdLine"), tools.OwnPath());
    EXPECT_EQ(Value("00003", "Parameters"), "%a");
    EXPECT_EQ(Value("00003", "AppName"), "Orvik");
    EXPECT_EQ(Value("00003", "Want8+3"), "0");
    EXPECT_EQ(Value("00003", "Version"), "0.0.0.11");
    EXPECT_EQ(Value("00003", "Enabled"), "1");
    EXPECT_EQ(Value("00003", "MenuColBreak"), "0");
    EXPECT_EQ(Value("00003\\ValidExtensions", "WAV"), "0");
    EXPECT_EQ(Value("00003\\ValidExtensions", "SMP"), "0");
    EXPECT_EQ(Value("", "AutoUpdate"), "1");

    // "0.0.0.11" is no decimal number: the entry is written again at every start, in the
    // same place and with the same accelerator, and nobody is asked.
    {
        // The entry is changed behind the program's back, to check what a later start rewrites and
        // what it keeps.
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        ASSERT_TRUE(registry.OpenKey(std::string(kToolsKey) + "\\00003", false));
        registry.WriteString("CmdLine", "/somewhere/else/orvik");
        registry.WriteBool("Enabled", false);
    }
    TToolsMenu again;
    again.SetThisAppMenuText("Orvik");
    again.SetThisAppName("ORVIK");
    again.SetAlderAboutBox(&about);
    // A new instance, with its name in other letter case, still finds key 00003 and rewrites it
    // without asking. The menu text is unchanged and Enabled stays false.
    again.insert_thisapp();
    EXPECT_EQ(again.ThisAppKey(), "00003");
    EXPECT_EQ(Value("00003", "CmdLine"), again.OwnPath());
    EXPECT_EQ(Value("00003", "MenuText"), "O&rvik");
    EXPECT_EQ(Value("00003", "Enabled"), "0"); // kept where it was present
    EXPECT_TRUE(asked.empty());

    // With AutoUpdate off nothing is written.
    {
        // AutoUpdate is turned off on the list key itself.
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        ASSERT_TRUE(registry.OpenKey(kToolsKey, false));
        registry.WriteBool("AutoUpdate", false);
    }
    TToolsMenu other;
    other.SetThisAppName("Other");
    // The program still gets the next key, 00004, but with AutoUpdate off nothing is written
    // there, so the key does not exist.
    other.insert_thisapp();
    EXPECT_EQ(other.ThisAppKey(), "00004");
    EXPECT_EQ(Value("00004", "CmdLine"), "<no key>");
}

TEST_F(ToolsMenuTest, AMovedProgramAsksAndWritesOnlyOnYes) {
    TAbout about;
    about.SetTitle("Orvik");
    about.SetVersion("2.5");
    // The entry names this program under an old path. Its version "2.5" matches the about box, so
    // a differing CmdLine is taken as a move and not as an entry to rewrite silently.
    Entry("00000", "Or&vik", 0, "/old/place/orvik", "%a", "Orvik");
    {
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        ASSERT_TRUE(registry.OpenKey(std::string(kToolsKey) + "\\00000", false));
        registry.WriteString("Version", "2.5");
    }
    // Each call builds a fresh TToolsMenu, like a new start of the program, and returns the path
    // it sees as its own.
    const auto start = [&] {
        TToolsMenu tools;
        tools.SetThisAppMenuText("Orvik");
        tools.SetThisAppName("Orvik");
        tools.SetThisAppHotKey(0x75);
        tools.SetAlderAboutBox(&about);
        tools.insert_thisapp();
        return tools.OwnPath();
    };
    answer = IDNO;
    const std::string own = start();
    ASSERT_EQ(asked.size(), 1u);
    // Lines in the question are separated by "\r". The old path comes from the entry and the new
    // one from OwnPath.
    EXPECT_EQ(asked[0].text, "Do you want to use\r" + own +
                                 "\rinstead of\r/old/place/orvik\rwhen you click on "
                                 "\"Tools|Orvik\" in the future?");
    EXPECT_EQ(asked[0].caption, "Orvik has been moved!");
    EXPECT_EQ(asked[0].flags, MB_YESNO | MB_ICONQUESTION);
    // After IDNO nothing is written: CmdLine and HotKey keep the old values, and Want8+3 is still
    // absent.
    EXPECT_EQ(Value("00000", "CmdLine"), "/old/place/orvik");
    EXPECT_EQ(Value("00000", "HotKey"), "0");
    EXPECT_EQ(Value("00000", "Want8+3"), "<missing>");

    answer = IDYES;
    start();
    EXPECT_EQ(asked.size(), 2u); // asked again at the next start
    // After IDYES the path and hot key are written and Want8+3 and Enabled are added, while the
    // MenuText already there is kept.
    EXPECT_EQ(Value("00000", "CmdLine"), own);
    EXPECT_EQ(Value("00000", "HotKey"), std::to_string(0x75));
    EXPECT_EQ(Value("00000", "MenuText"), "Or&vik"); // present: kept
    EXPECT_EQ(Value("00000", "Want8+3"), "0");
    EXPECT_EQ(Value("00000", "Enabled"), "1");
    start();
    EXPECT_EQ(asked.size(), 2u); // in its place now

    // Without an about box the caption names no program.
    {
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        ASSERT_TRUE(registry.OpenKey(std::string(kToolsKey) + "\\00000", false));
        registry.WriteString("CmdLine", "/old/place/orvik");
        // The old path is put back and the version changed to "0". bare has no about box, so its
        // caption cannot name the program.
        registry.WriteString("Version", "0");
    }
    TToolsMenu bare;
    bare.SetThisAppName("Orvik");
    bare.insert_thisapp();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].caption, "This application has been moved!");
}

TEST_F(ToolsMenuTest, AddAndChangeWriteEntries) {
    // &Alpha holds "a", so the new entry cannot use its own &A.
    Entry("00001", "&Alpha", -1, {}, {}, "alpha");
    TToolsMenu tools;
    // Reads the list before the add, so "a" is known to be taken.
    tools.menu_errors();
    TToolEntry entry;
    entry.MenuText = "&Analyser";
    entry.CmdLine = "/opt/analyser";
    entry.AppName = "Analyser";
    entry.Version = "1.5";
    entry.ValidExtensions = {"WAV", "AIF"};
    // add_app writes under the next free key and fixes the accelerator in the caller's entry too,
    // which is why entry.MenuText reads "A&nalyser" afterwards.
    tools.add_app(entry);
    EXPECT_EQ(entry.MenuText, "A&nalyser");
    EXPECT_EQ(Value("00002", "MenuText"), "A&nalyser");
    EXPECT_EQ(Value("00002\\ValidExtensions", "AIF"), "0");
    EXPECT_EQ(tools.app_keyname("Analyser"), "00002");
    // The name lookup is case-sensitive, so "analyser" finds no key.
    EXPECT_EQ(tools.app_keyname("analyser"), "");

    entry.CmdLine = "/opt/new/analyser";
    entry.ValidExtensions = {"FLAC"};
    // change_app finds the entry by AppName and replaces the extension list: AIF is gone and only
    // FLAC is left.
    tools.change_app(entry);
    EXPECT_EQ(Value("00002", "CmdLine"), "/opt/new/analyser");
    EXPECT_EQ(Value("00002\\ValidExtensions", "AIF"), "<missing>");
    EXPECT_EQ(Value("00002\\ValidExtensions", "FLAC"), "0");
    entry.AppName = "Fresh";
    // There is no entry with the name "Fresh", so change_app adds one under the next key, 00003.
    tools.change_app(entry);
    EXPECT_EQ(Value("00003", "AppName"), "Fresh");
}

TEST_F(ToolsMenuTest, TheAboutBoxShowsOnceForSlashQuestionMarkAfterTheMenuIsBuilt) {
    TAbout about;
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.SetAlderAboutBox(&about);
    // "/?" among the program's parameters asks for the about box; "file.smp" is an ordinary
    // parameter next to it.
    tools.SetParameters({"file.smp", "/?"});
    int shown = 0;
    std::string barWhileShown;
    // Queues a zero-delay timer on the dialog. If the dialog is modal and open when the timer
    // fires, it counts the showing, notes the menu bar and closes the dialog. If not, it does
    // nothing.
    const auto closeSoon = [&] {
        QTimer::singleShot(0, about.Dialog(), [&] {
            if (!about.Dialog()->isVisible())
                return;
            ++shown;
            barWhileShown = Texts(bar.actions());
            about.Dialog()->accept();
        });
    };
    closeSoon();
    tools.insert_in_menu();
    closeSoon();
    tools.insert_in_menu();
    // Two builds open the box only once, and the bar already held &Tools while the box was up.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(barWhileShown, "&File|&Edit|&Tools");
}

TEST_F(ToolsMenuTest, AToolStartsWithItsExpandedParameters) {
    // The program's path holds a blank and placeholder-like text: it is taken as it is.
    const std::string folder = scratch_ / "my %1 tools";
    std::filesystem::create_directories(folder);
    const std::string tool = folder + "/argrecord";
    std::filesystem::copy_file(ARGRECORD_PATH, tool);
    // Parameters: two program parameters, a literal "50%%", an unknown token and %f, whose meaning
    // contains quotes and "&".
    Entry("00001", "&Record", 0x72, tool, "%1 %2 50%% %q %f", "recorder");
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.SetParameters({"alpha", "two words"});
    QObject* meaningSender = nullptr;
    tools.OnMeaning = [&](QObject* sender, const std::string& code, std::string& meaning) {
        meaningSender = sender;
        if (code == "%f")
            meaning = "x\" & rm -rf \"y.wav"; // arguments only, never a second command
    };
    tools.insert_in_menu();
    QAction* item = tools.ToolsItem()->actions().value(0);
    ASSERT_NE(item, nullptr);
    item->trigger();
    const auto args = Recorded();
    ASSERT_TRUE(args.has_value());
    // The second parameter splits at its blank into two arguments, and "%%" becomes "%". The
    // quotes in the %f meaning only group words, so "&" and the rest arrive as part of a single
    // argument.
    EXPECT_EQ(*args,
              (std::vector<std::string>{"alpha", "two", "words", "50%", "x & rm -rf y.wav"}));
    // The sender given to the meaning handler is the triggered menu item.
    EXPECT_EQ(meaningSender, item);
    EXPECT_TRUE(asked.empty());
    // Starting the tool has written Want8+3 as "0" into the entry, which Entry had not set.
    EXPECT_EQ(Value("00001", "Want8+3"), "0");
}

TEST_F(ToolsMenuTest, ToolsThatCannotStartShowTheError) {
    // A 300-character parameter; the error text must carry it in full.
    const std::string longText(300, 'x');
    Entry("00001", "&Missing", -1, "/no/such/tool", "%1");
    Entry("00002", "&Long", -1, ARGRECORD_PATH, longText);
    // CmdLine with a quote and more text after it; this tool does not start either.
    Entry("00003", "&Quoted", -1, std::string(ARGRECORD_PATH) + "\" \"x");
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.SetParameters({"p1"});
    tools.insert_in_menu();
    const QList<QAction*> items = tools.ToolsItem()->actions();
    items[0]->trigger();
    ASSERT_EQ(asked.size(), 1u);
    // The error names the command line as it would run: the program quoted, then the expanded
    // parameters.
    EXPECT_EQ(asked[0].text, "Error running tool \"/no/such/tool\" p1\rRun the tools menu editor");
    EXPECT_EQ(asked[0].caption, "Tools");
    EXPECT_EQ(asked[0].flags, MB_OK | MB_ICONEXCLAMATION);
    items[1]->trigger();
    items[2]->trigger();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].text, "Error running tool \"" + std::string(ARGRECORD_PATH) + "\" " +
                                 longText + "\rRun the tools menu editor");
    EXPECT_EQ(asked[2].caption, "Tools");
    // None of the three tools produced a record within 300 ms.
    EXPECT_FALSE(Recorded(300).has_value());
}

// Another program removed entries without telling: their items start nothing, bring
// nothing back and say why; the menu shows the list as it is now.
TEST_F(ToolsMenuTest, AnItemWhoseEntryHasGoneSaysSoAndBringsNothingBack) {
    Entry("00001", "&First", -1, ARGRECORD_PATH, "first");
    Entry("00002", "&Second", -1, ARGRECORD_PATH, "second");
    Entry("00003", "&Third", -1, ARGRECORD_PATH, "third");
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.insert_in_menu();
    // The items are held through QPointer, so one deleted by a rebuild shows as null instead of
    // leaving a dangling pointer.
    const QList<QPointer<QAction>> built = [&] {
        QList<QPointer<QAction>> list;
        for (QAction* action : tools.ToolsItem()->actions())
            list << action;
        return list;
    }();
    ASSERT_EQ(built.size(), 3);
    TRegistry registry;
    registry.SetRootKey(MachineRoot());

    // Gone, the list not read since: the item's place still names it.
    ASSERT_TRUE(registry.DeleteKey(std::string(kToolsKey) + "\\00002"));
    built[1]->trigger();
    ASSERT_EQ(asked.size(), 1u);
    // The item's own text, without its "&", names the tool that is gone. After the box the menu is
    // rebuilt from the current list.
    EXPECT_EQ(asked[0].text, "The tool \"Second\" is no longer in the tools list.");
    EXPECT_EQ(asked[0].caption, "Tools");
    EXPECT_EQ(Value("00002", "MenuText"), "<no key>");
    EXPECT_EQ(Texts(tools.ToolsItem()->actions()), "&First|&Third");

    // Gone after the list was read again: the item's place now holds another entry, which
    // does not start in its stead; an index past the end starts nothing either.
    ASSERT_TRUE(registry.DeleteKey(std::string(kToolsKey) + "\\00001"));
    // After this read only 00003 is left, so index 0 now points at &Third. The &First item must
    // still not start that tool.
    tools.menu_errors(); // reads the list again
    for (const int stale : {0, 2}) {
        ASSERT_FALSE(built[stale].isNull());
        built[stale]->trigger();
    }
    // Each of the two stale items raises one box, and no tool ran.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].text, "The tool \"First\" is no longer in the tools list.");
    EXPECT_EQ(Value("00001", "MenuText"), "<no key>");
    EXPECT_EQ(Texts(tools.ToolsItem()->actions()), "&Third");
    EXPECT_FALSE(Recorded(300).has_value());
}

// Both roots may only be read: the list shows, and its tools start.
TEST_F(ToolsMenuTest, AListThatMayOnlyBeReadShowsAndStarts) {
    Entry("00001", "&Record", -1, ARGRECORD_PATH, "%1");
    Entry("00002", "&Viewer");
    {
        TRegistry user;
        // Opening a key with creation allowed makes sure the user file exists before both files
        // are made read-only.
        ASSERT_TRUE(user.OpenKey("\\Software\\Other", true));
    }
    // Mode 0444 lets both files be read but not written.
    for (const char* name : {"user.db", "machine.db"})
        ASSERT_EQ(0, chmod((scratch_ / name).c_str(), 0444));
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.SetThisAppName("Orvik");
    tools.SetAutoInsertThisApp(true);
    tools.SetParameters({"alpha"});
    // With auto-insert on, this program's entry cannot be written, and the start still finishes
    // with no question and the list shown as it is.
    tools.Loaded();
    EXPECT_EQ(Texts(tools.ToolsItem()->actions()), "&Record|&Viewer");
    QAction* record = tools.ToolsItem()->actions().value(0);
    ASSERT_NE(record, nullptr);
    record->trigger();
    const auto args = Recorded();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, std::vector<std::string>{"alpha"});
    EXPECT_TRUE(asked.empty());
}

// Parameters that are not UTF-8 reach the tool byte for byte.
TEST_F(ToolsMenuTest, ParametersReachTheToolAsTheRegistryHoldsThem) {
    // Bytes that are not valid UTF-8 are stored in the entry and given as a program parameter, and
    // they must reach the tool unchanged.
    const std::string latin1 = "caf\xe9";
    const std::string broken = "\xff\xfe\x80x";
    Entry("00001", "&Record", -1, ARGRECORD_PATH, latin1 + " " + broken + " %1");
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.SetParameters({"gr\xfc\xdf"});
    tools.insert_in_menu();
    QAction* record = tools.ToolsItem()->actions().value(0);
    ASSERT_NE(record, nullptr);
    record->trigger();
    const auto args = Recorded();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (std::vector<std::string>{latin1, broken, "gr\xfc\xdf"}));
}

TEST_F(ToolsMenuTest, ChangesReachTheOtherProgramsOfTheFamily) {
    // A real application window is created, with a handle that is not zero.
    win::QtApplicationWindow window("ToolsTest");
    ASSERT_NE(window.Handle(), 0u);
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    int broadcasts = 0;
    // Counts notices from other programs; the sender passed in is the instance itself.
    tools.OnBroadcastedChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &tools);
        ++broadcasts;
    };
    tools.insert_in_menu();

    // The peer prints "ready" once its menu is built, so no change is made before that.
    QProcess peer;
    peer.start(TOOLPEER_PATH, {});
    ASSERT_TRUE(peer.waitForStarted(5000));
    QString out;
    // Collects the peer's output, spinning the event loop every 10 ms for up to 10 s until the
    // wanted text appears.
    const auto waitFor = [&](const QString& wanted) {
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(wanted) && clock.elapsed() < 10000) {
            QTest_wait(10);
            out += QString::fromUtf8(peer.readAllStandardOutput());
        }
        return out.contains(wanted);
    };
    ASSERT_TRUE(waitFor("ready"));

    // Our change: the peer rebuilds, we ignore our own notice.
    TToolEntry entry;
    entry.AppName = "Alpha";
    entry.MenuText = "Alpha";
    entry.CmdLine = "/opt/alpha";
    // The entry is written as "Alpha", and the peer shows it as "&Alpha", so the write fixed the
    // accelerator.
    tools.change_app(entry);
    EXPECT_TRUE(waitFor("rebuilt &Alpha\n"));
    // Waits a little longer, so a late notice to this instance would still be counted before the
    // check.
    QTest_wait(200);
    EXPECT_EQ(broadcasts, 0);
    EXPECT_EQ(Texts(tools.ToolsItem()->actions()), ""); // not rebuilt

    // The peer's change: we rebuild and hear of it once; the peer ignores its own.
    out.clear();
    peer.write("change Beta Beta\n");
    ASSERT_TRUE(waitFor("changed"));
    QElapsedTimer clock;
    clock.start();
    // Waits up to 10 s for the peer's notice to arrive here.
    while (broadcasts == 0 && clock.elapsed() < 10000)
        QTest_wait(10);
    EXPECT_EQ(broadcasts, 1);
    // The notice rebuilt this menu, which now shows the peer's entry after the one written
    // earlier.
    EXPECT_EQ(Texts(tools.ToolsItem()->actions()), "&Alpha|&Beta");
    QTest_wait(200);
    out += QString::fromUtf8(peer.readAllStandardOutput());
    // Output read after the peer's own change holds no "rebuilt", so the peer ignored its own
    // notice.
    EXPECT_FALSE(out.contains("rebuilt")) << out.toStdString();
    peer.write("quit\n");
    EXPECT_TRUE(peer.waitForFinished(5000));
}

// The program's own parameters (for "%1".."%9") keep the bytes they came with; the
// options Qt takes for itself are none of them.
TEST_F(ToolsMenuTest, TheProgramsOwnParametersKeepTheirBytes) {
    QProcess peer;
    // The shell builds a parameter from printf escapes, so its bytes reach the peer as they are;
    // "$0" is the peer's path. -reverse is an option Qt takes for itself.
    peer.start("/bin/sh", {"-c", "exec \"$0\" -reverse \"$(printf 'gr\\374\\337')\" 'two words'",
                           TOOLPEER_PATH});
    ASSERT_TRUE(peer.waitForStarted(5000));
    QString out;
    const auto waitFor = [&](const QString& wanted) {
        QElapsedTimer clock;
        clock.start();
        while (!out.contains(wanted) && clock.elapsed() < 10000) {
            QTest_wait(10);
            out += QString::fromUtf8(peer.readAllStandardOutput());
        }
        return out.contains(wanted);
    };
    ASSERT_TRUE(waitFor("ready")) << peer.readAllStandardError().toStdString();
    peer.write("params\n");
    // The peer prints each parameter as hex after a blank. Exactly two appear, so -reverse was
    // taken out and the other two kept their bytes.
    EXPECT_TRUE(waitFor("params 6772fcdf 74776f20776f726473\n")) << out.toStdString();
    peer.write("quit\n");
    EXPECT_TRUE(peer.waitForFinished(5000));
}

TEST_F(ToolsMenuTest, TheMainWindowCarriesTheToolsMenu) {
    // Entries are written out of key order, and two of them carry keys that are already taken.
    Entry("00005", "&Spectrum", 'T' | 0x4000, "/opt/spectrum");
    Entry("00001", "&Labeller", 0x73, "/opt/labeller");
    Entry("00007", "&Logger", 0x74, "/opt/logger");     // F5 is the window's "Log data"
    Entry("00008", "&Another", 'T' | 0x4000, "/opt/x"); // Ctrl+T is an earlier tool's
    TForm1 form;
    // The menu bar is read before and after the Help menu exists, so "|&Help" is removed from the
    // joined text.
    form.Form2 = new TForm2(&form);
    // Once the Help menu is there, it follows.
    EXPECT_EQ(QString::fromStdString(Texts(form.menuBar()->actions())).remove("|&Help"),
              "&File|&Edit|&View|&Tools");
    QMenu* menu = form.ToolsMenu1->ToolsItem();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    // Items are in key order, with this program's own entry, written by the window, placed after
    // 00001.
    EXPECT_EQ(Texts(items), "&Labeller|&Orvik|&Spectrum|&Logger|&Another");
    // 0x73 is three above F1's 0x70, so it gives F4.
    EXPECT_EQ(items[0]->shortcut(), QKeySequence("F4"));
    EXPECT_EQ(items[2]->shortcut(), QKeySequence("Ctrl+T"));
    // A key the window or an earlier tool has would trigger neither: the later one goes without.
    EXPECT_TRUE(items[3]->shortcut().isEmpty());
    EXPECT_TRUE(items[4]->shortcut().isEmpty());
    // The window's own action keeps F5.
    EXPECT_EQ(form.logpointaction->shortcut(), QKeySequence("F5"));
    EXPECT_EQ(Value(form.ToolsMenu1->ThisAppKey(), "AppName"), "Orvik");

    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The tool's key starts it (its program is missing here, which the error box tells).
    QTest::keyClick(&form, Qt::Key_F4);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Error running tool \"/opt/labeller\" \rRun the tools menu editor");
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    EXPECT_TRUE(form.grab().save(QString(ORVIK_TEST_OUTPUT) + "/toolsmenu-window.png"));
    // The menu is popped up and grabbed so it can be checked to draw with some width. The image
    // files are kept for inspection.
    menu->popup(form.mapToGlobal(QPoint(0, 0)));
    QTest_wait(50);
    const QImage shown = menu->grab().toImage();
    EXPECT_GT(shown.width(), 0);
    EXPECT_TRUE(shown.save(QString(ORVIK_TEST_OUTPUT) + "/toolsmenu-items.png"));
    menu->hide();
}

TEST(OrvikCommandLineTest, HelpAndVersionPrintAndEnd) {
    QProcess orvik;
    // The executable prints its name and version and exits with 0, without opening a window.
    orvik.start(ORVIK_PATH, {"--version"});
    ASSERT_TRUE(orvik.waitForFinished(10000));
    EXPECT_EQ(orvik.exitCode(), 0);
    EXPECT_EQ(orvik.readAllStandardOutput().trimmed(), "Orvik 0.0.0.11");
    orvik.start(ORVIK_PATH, {"--help"});
    ASSERT_TRUE(orvik.waitForFinished(10000));
    EXPECT_EQ(orvik.exitCode(), 0);
    const QString help = QString::fromUtf8(orvik.readAllStandardOutput());
    EXPECT_TRUE(help.contains("--version")) << help.toStdString();
    // The help text lists --version, and "/?" too.
    EXPECT_TRUE(help.contains("/?")) << help.toStdString();
}

// Every option that "orvik --help" lists does what the help says, without a display and
// without starting the window.
TEST(OrvikCommandLineTest, EveryListedOptionDoesWhatTheHelpSays) {
    // Without DISPLAY and WAYLAND_DISPLAY, and with the xcb platform forced, any attempt to open a
    // window fails, so an option that starts the GUI cannot pass.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove("DISPLAY");
    noDisplay.remove("WAYLAND_DISPLAY");
    noDisplay.insert("QT_QPA_PLATFORM", "xcb"); // a window could not open: it would fail
    // Runs one option and returns its exit code, or -1 after a 20 s timeout or an abnormal exit.
    // The process is killed on timeout so it does not outlive the test.
    const auto run = [&](const QString& option, QString& output) {
        QProcess orvik;
        orvik.setProcessEnvironment(noDisplay);
        orvik.start(ORVIK_PATH, {option});
        if (!orvik.waitForFinished(20000)) {
            orvik.kill();
            orvik.waitForFinished();
            return -1;
        }
        output = QString::fromUtf8(orvik.readAllStandardOutput());
        return orvik.exitStatus() == QProcess::NormalExit ? orvik.exitCode() : -1;
    };
    QString help;
    ASSERT_EQ(run("--help", help), 0);
    // "  -h, --help     Displays help ...": the spellings, then what it does.
    const QStringList lines = help.section("Options:", 1).section("Arguments:", 0, 0).split('\n');
    int options = 0;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith('-'))
            continue;
        // The spellings end at the first double blank and the description follows. For example
        // "-h, --help" becomes the two spellings -h and --help.
        const QString spellings = trimmed.section("  ", 0, 0);
        const QString says = trimmed.section("  ", 1).trimmed();
        for (QString spelling : spellings.split(',')) {
            spelling = spelling.trimmed();
            SCOPED_TRACE(spelling.toStdString() + ": " + says.toStdString());
            ++options;
            QString output;
            EXPECT_EQ(run(spelling, output), 0);
            // The description decides the check: a version option must print the version line, and
            // the Qt options listing must hold "Usage:" and "-platform". Any other option must be
            // a help option and print exactly the help text read above.
            if (says.contains("version", Qt::CaseInsensitive)) {
                EXPECT_EQ(output.trimmed(), "Orvik 0.0.0.11");
            } else if (says.contains("Qt specific options")) {
                EXPECT_TRUE(output.contains("Usage:") && output.contains("-platform"))
                    << output.toStdString();
            } else {
                ASSERT_TRUE(says.contains("help", Qt::CaseInsensitive))
                    << "an option not known here";
                EXPECT_EQ(output, help);
            }
        }
    }
    // The count guards the parse: if the help text layout changed so that lines were skipped, the
    // loop would check fewer options.
    EXPECT_EQ(options, 5); // -h, --help, --help-all, -v, --version
}

} // namespace
