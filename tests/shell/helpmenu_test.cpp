// The Help menu: its items under their conditions, the web items, the daily version check
// against a server in the test process, and what reaches the desktop.
#include "platform/registry.h"
#include "platform/shellexecute.h"
#include "shell/about.h"
#include "shell/helpmenu.h"
#include "shell/httpget.h"
#include "shell/progid.h"
#include "shell/webdetect.h"
#include "tests/shell/fakenetwork.h"
#include "tests/shell/httpserver.h"
#include "util/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using win::HKEY_CURRENT_USER;
using win::HKEY_LOCAL_MACHINE;

// The per-user key under which the tests read and write AutoCheckForNewVersion and
// LastNewVersionCheckDate.
const std::string kUserKey = std::string(kProductKeyBase) + "Orvik";

// Answers message boxes and records what was asked.
class Answers {
public:
    // Installs a responder for every message box shown while this object lives: it records text,
    // caption and flags in order and returns the fixed answer, such as IDNO to decline a download.
    explicit Answers(uint16_t answer) {
        previous_ = SetMessageBoxResponder(
            [this, answer](const std::string& text, const std::string& caption, uint16_t flags) {
                asked.push_back({text, caption, flags});
                return answer;
            });
    }
    // Restores the earlier responder, so each loop pass can make its own Answers and record only
    // the boxes shown in that pass.
    ~Answers() { SetMessageBoxResponder(previous_); }
    struct Box {
        std::string text, caption;
        uint16_t flags;
    };
    std::vector<Box> asked;

private:
    MessageBoxResponder previous_;
};

// Records what would be handed to the desktop instead of opening it.
class Desktop {
public:
    // Replaces the desktop opener: each address handed over is recorded and reported as opened, so
    // nothing really starts.
    Desktop() {
        previous_ = win::SetDesktopOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    // Puts the earlier opener back, which also undoes any opener a test set in between.
    ~Desktop() { win::SetDesktopOpener(previous_); }
    std::vector<std::string> opened;

private:
    win::DesktopOpener previous_;
};

// Its result is not checked, so the key may already be absent.
void DeleteKey(win::HKEY root, const std::string& key) {
    win::TRegistry reg;
    reg.SetRootKey(root);
    reg.DeleteKey(key);
}

// A failing ASSERT here returns only from this helper; the test itself carries on.
void WriteString(win::HKEY root, const std::string& key, const std::string& name,
                 const std::string& value) {
    win::TRegistry reg;
    reg.SetRootKey(root);
    // The second argument lets OpenKey create the key, which SetUp has just deleted.
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
}

void WriteInteger(const std::string& name, int value) {
    win::TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kUserKey, true));
    reg.WriteInteger(name, value);
}

// Gives -1 when the key or value is absent, so tests can tell "never written" from a stored 0.
int ReadInteger(const std::string& name) {
    win::TRegistry reg(win::KEY_READ);
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(kUserKey) || !reg.ValueExists(name))
        return -1;
    return reg.ReadInteger(name);
}

// Separators appear as "-" so expected lists can show where they fall.
std::vector<std::string> Captions(QMenu* menu) {
    std::vector<std::string> captions;
    for (QAction* item : menu->actions())
        captions.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    return captions;
}

// Runs the event loop as the program's own would, until the program ends or Ms pass;
// true when the program was asked to end.
bool ProgramEnds(int ms) {
    // On timeout the loop exits with 99, so exec returns 0 only when the program's own code ended
    // it.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    giveUp.start(ms);
    return QCoreApplication::exec() == 0;
}

// A window with a menu bar, an About box and a program identity, and a Help menu set up as
// a test asks. The registry starts empty each time.
class HelpMenu : public ::testing::Test {
protected:
    // Both registry trees are deleted first, so each test starts with no stored day, no automatic
    // mark and no maker items. File and Edit menus exist so the Help menu's place can be checked.
    void SetUp() override {
        DeleteKey(HKEY_LOCAL_MACHINE, "\\Software\\HarkonData");
        DeleteKey(HKEY_CURRENT_USER, "\\Software\\HarkonData");
        window.menuBar()->addMenu("&File");
        window.menuBar()->addMenu("&Edit");
        std::ofstream(scratch / "orvik.html") << "<html></html>";
        progid.SetProductName("Orvik");
        progid.SetVersion("0.0.0.11");
    }

    // Makes the component; Setup sets its properties before it is loaded.
    THelpMenu& Make(const std::function<void(THelpMenu&)>& setup = {}) {
        // Each call replaces the previous component, destroying it first.
        help = std::make_unique<THelpMenu>(&window);
        help->WebDetect1->SetDLLName(WININET_PATH);
        help->SetHelpFile(scratch / "orvik.html");
        help->SetMainMenu(window.menuBar());
        help->SetAboutBox(&about);
        help->SetProgId(&progid);
        help->SetAdditionalCommands({"https://www.example.com/harkondata/orvik/"});
        help->SetAdditionalMenutexts({"Orvik home page"});
        // The version file is served by the in-process server, which counts each check as a
        // request.
        help->SetNewFullVersionURL(server.Url("/orvik.txt"));
        help->SetEnableVersionCheck(true);
        // Short deadlines, automatic first and asked-for second, keep failing checks quick.
        help->SetCheckDeadlines(1000, 1500);
        // Setup runs before Loaded, so its changes shape the menu and the start-up check that
        // Loaded may run.
        if (setup)
            setup(*help);
        // Loaded builds the menu and, depending on the stored day, mark and network, runs the
        // automatic check.
        help->Loaded();
        return *help;
    }

    std::vector<std::string> TopMenus() const {
        std::vector<std::string> texts;
        for (QAction* item : window.menuBar()->actions())
            texts.push_back(item->text().toStdString());
        return texts;
    }

    // Members are destroyed in reverse order, so help goes first, while the server and fake
    // network it may use still exist; the fake network starts offline because its route table has
    // only the title line.
    ScratchDir scratch;
    QMainWindow window;
    TAbout about;
    TProgId progid;
    TestHttpServer server;
    FakeNetwork net;
    std::unique_ptr<THelpMenu> help;
};

// ---- the menu ----

TEST_F(HelpMenu, MainWindowSettingsGiveTheWholeMenuInOrder) {
    // With every property set, the menu holds help, the own web item, the two maker items, both
    // check items and About, in that order.
    THelpMenu& h = Make();
    EXPECT_EQ(Captions(h.HelpItem),
              (std::vector<std::string>{"&Help...", "-", "Orvik home page", "E-mail Harkon Data",
                                        "Harkon Data Web", "Check for new version now",
                                        "Check for new version automatically", "-", "A&bout..."}));
    EXPECT_EQ(h.HelpContentsItem->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(h.AutoCheckItem->isCheckable());
    EXPECT_TRUE(h.AutoCheckItem->isChecked()); // missing means on
    EXPECT_EQ(TopMenus(), (std::vector<std::string>{"&File", "&Edit", "&Help"}));
    // Setting the help file also makes it the application's help file.
    EXPECT_EQ(win::ApplicationHelpFile(), scratch / "orvik.html");

    // Rendered as the user sees it.
    h.HelpItem->popup(QPoint(0, 0));
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    EXPECT_TRUE(h.HelpItem->grab().save(QString(ORVIK_TEST_OUTPUT) + "/helpmenu.png"));
    h.HelpItem->hide();
}

TEST_F(HelpMenu, ItemsOnlyUnderTheirConditions) {
    // The maker's items are in the registry already, stamped current: none come back.
    WriteString(HKEY_LOCAL_MACHINE, kWebMenuKey, "MenuDate", "20020523");
    // Each case starts from the properties Make sets, then changes some; the expected captions
    // show which items each property brings. The registry stamp written above keeps the maker
    // items out of every case.
    const struct {
        const char* what;
        std::function<void(THelpMenu&)> setup;
        std::vector<std::string> captions;
    } cases[] = {
        {"only the check",
         [](THelpMenu& h) {
             h.SetHelpFile("");
             h.SetAboutBox(nullptr);
             h.SetAdditionalMenutexts({});
         },
         {"Check for new version now", "Check for new version automatically"}},
        {"help and about, no web items, no check",
         [](THelpMenu& h) {
             h.SetAdditionalMenutexts({});
             h.SetEnableVersionCheck(false);
         },
         {"&Help...", "A&bout..."}},
        {"a web item without help or about",
         [](THelpMenu& h) {
             h.SetHelpFile("");
             h.SetAboutBox(nullptr);
             h.SetProgId(nullptr);
         },
         {"Orvik home page"}},
        {"an empty command is skipped, and so is a missing one",
         [](THelpMenu& h) {
             h.SetNewFullVersionURL("");
             // Four texts but three commands: "Second" has an empty command, the third has a
             // command but no text, and "Fourth" has no command at all, so only "First" stays.
             h.SetAdditionalMenutexts({"First", "Second", "", "Fourth"});
             h.SetAdditionalCommands({"https://www.example.com/1", "", "https://x.example.com/"});
         },
         {"&Help...", "-", "First", "-", "A&bout..."}},
    };
    // A new window per case, so the menu bar count below proves that exactly one Help menu was
    // added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMainWindow fresh;
        THelpMenu h(&fresh);
        h.SetHelpFile(scratch / "orvik.html");
        h.SetMainMenu(fresh.menuBar());
        h.SetAboutBox(&about);
        h.SetProgId(&progid);
        h.SetAdditionalCommands({"https://www.example.com/harkondata/orvik/"});
        h.SetAdditionalMenutexts({"Orvik home page"});
        h.SetNewFullVersionURL(server.Url("/orvik.txt"));
        h.SetEnableVersionCheck(true);
        c.setup(h);
        h.Loaded();
        EXPECT_EQ(Captions(h.HelpItem), c.captions);
        EXPECT_EQ(fresh.menuBar()->actions().size(), 1);
    }
}

// With nothing to show, no menu is added, no day is stored and the server is never asked.
TEST_F(HelpMenu, NoItemsNoHelpMenu) {
    WriteString(HKEY_LOCAL_MACHINE, kWebMenuKey, "MenuDate", "20020523");
    THelpMenu& h = Make([](THelpMenu& h) {
        h.SetHelpFile("");
        h.SetAboutBox(nullptr);
        h.SetAdditionalMenutexts({});
        h.SetEnableVersionCheck(false);
    });
    EXPECT_TRUE(h.HelpItem->actions().isEmpty());
    EXPECT_EQ(TopMenus(), (std::vector<std::string>{"&File", "&Edit"}));
    EXPECT_EQ(h.LastCheckDay(), 0);
    EXPECT_EQ(server.Requests(), 0);
}

TEST_F(HelpMenu, GoesInAtMenuPosOrAtTheEnd) {
    // MenuPos 1 inserts the Help menu at index 1, between File and Edit.
    Make([](THelpMenu& h) { h.SetMenuPos(1); });
    EXPECT_EQ(TopMenus(), (std::vector<std::string>{"&File", "&Help", "&Edit"}));
    EXPECT_EQ(help->MenuPos(), 1);
}

TEST_F(HelpMenu, MakerItemsAreWrittenOnceUnlessStampedCurrent) {
    // Missing, "20010101" and "junk" count as not current and get the two maker items written;
    // "20020523" and "20240101" count as current and get none.
    const struct {
        const char* stamp;
        bool written;
    } cases[] = {{nullptr, true},
                 {"20010101", true},
                 {"junk", true},
                 {"20020523", false},
                 {"20240101", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp ? c.stamp : "missing");
        DeleteKey(HKEY_LOCAL_MACHINE, "\\Software\\HarkonData");
        if (c.stamp)
            WriteString(HKEY_LOCAL_MACHINE, kWebMenuKey, "MenuDate", c.stamp);
        // Constructing the component alone, without a window or Loaded, is enough to read the
        // stamp and write the items.
        THelpMenu h;
        EXPECT_EQ(h.WebMenuNames.size(), c.written ? 2u : 0u);
        if (c.written) {
            EXPECT_EQ(h.WebMenuNames,
                      (std::vector<std::string>{"Harkon Data Web", "E-mail Harkon Data"}));
            EXPECT_EQ(h.WebMenuCommands, (std::vector<std::string>{kMakerHomePage, kMakerMail}));
        }
    }
}

TEST_F(HelpMenu, WebItemsHandOnlyWebAndMailAddressesToTheDesktop) {
    // Two items that are neither web nor mail addresses; they still show in the menu.
    WriteString(HKEY_LOCAL_MACHINE, kWebMenuItemsKey, "A program", "/bin/sh");
    WriteString(HKEY_LOCAL_MACHINE, kWebMenuItemsKey, "A file", "file:///etc/passwd");
    THelpMenu& h = Make();
    Desktop desktop;
    Answers answers(IDOK);
    // Only items with data are triggered; the results show these are the three registry and own
    // web items plus the two written here.
    for (QAction* item : h.HelpItem->actions())
        if (item->data().isValid())
            item->trigger();
    // The own item comes first, then the maker's mail and home page, following menu order; the
    // program path and file address are refused.
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"https://www.example.com/harkondata/orvik/",
                                                        kMakerMail, kMakerHomePage}));
    // The others are told, not silently dropped.
    ASSERT_EQ(answers.asked.size(), 2u);
    for (const auto& box : answers.asked)
        EXPECT_NE(box.text.find("not a web or mail address"), std::string::npos) << box.text;
    // A null sender is not a menu item, so nothing is opened or asked.
    h.WebItemClick(nullptr); // not a menu item: nothing
    EXPECT_EQ(desktop.opened.size(), 3u);
    EXPECT_EQ(answers.asked.size(), 2u);
}

// A desktop without a browser or mail program: F1 and the web items say so and give the
// manual's path or the address, so the user can open it by hand.
TEST_F(HelpMenu, WithoutAnOpenerTheManualsPathAndTheAddressAreShown) {
    THelpMenu& h = Make();
    // An opener that refuses every address stands for a desktop without a browser; it is restored
    // before the ASSERT below so a failure cannot leave it installed.
    const win::DesktopOpener previous =
        win::SetDesktopOpener([](const std::string&) { return false; });
    Answers answers(IDOK);
    h.HelpContentsItem->trigger();
    for (QAction* item : h.HelpItem->actions())
        if (item->data().isValid() && item->text() == "Orvik home page")
            item->trigger();
    win::SetDesktopOpener(previous);
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_NE(answers.asked[0].text.find("no browser set up to show the manual"),
              std::string::npos);
    EXPECT_NE(answers.asked[0].text.find(scratch / "orvik.html"), std::string::npos)
        << answers.asked[0].text;
    EXPECT_NE(answers.asked[1].text.find("https://www.example.com/harkondata/orvik/"),
              std::string::npos)
        << answers.asked[1].text;
    // No manual at all is said too.
    h.SetHelpFile("");
    h.HelpContentsItem->trigger();
    ASSERT_EQ(answers.asked.size(), 3u);
    EXPECT_NE(answers.asked[2].text.find("manual was not found"), std::string::npos);
}

TEST_F(HelpMenu, TheAutomaticMarkIsStored) {
    THelpMenu& h = Make();
    // Each toggle stores the new state at once, as 0 or 1.
    h.AutoCheckItem->trigger();
    EXPECT_FALSE(h.AutoCheckItem->isChecked());
    EXPECT_EQ(ReadInteger("AutoCheckForNewVersion"), 0);
    h.AutoCheckItem->trigger();
    EXPECT_EQ(ReadInteger("AutoCheckForNewVersion"), 1);

    // A second component reads the stored 0 at Loaded and starts with the mark off.
    QMainWindow again;
    WriteInteger("AutoCheckForNewVersion", 0);
    THelpMenu next(&again);
    next.SetMainMenu(again.menuBar());
    next.SetProgId(&progid);
    next.SetEnableVersionCheck(true);
    next.Loaded();
    EXPECT_FALSE(next.AutoCheckItem->isChecked());
}

// ---- the day of the last check ----

TEST_F(HelpMenu, TheFirstStartStoresTodayAndChecksOnALaterDay) {
    // The first start stores today and does not ask the server, even online with a newer version
    // waiting.
    GoOnline(net);
    Answers answers(IDNO);
    server.File("/orvik.txt", "0.0.0.12\r\nhttps://www.example.com/get\r\n\r\nNews");
    THelpMenu& h = Make();
    EXPECT_EQ(h.LastCheckDay(), TodayDayNumber());
    EXPECT_EQ(ReadInteger("LastNewVersionCheckDate"), TodayDayNumber());
    EXPECT_EQ(server.Requests(), 0);
    EXPECT_TRUE(answers.asked.empty());
}

TEST_F(HelpMenu, AnotherStoredDayRunsTheCheckEitherWay) {
    GoOnline(net);
    server.File("/orvik.txt", "0.0.0.11\r\n");
    // Any stored day other than today runs the check: one more request and today stored
    // afterwards.
    for (int offset : {-1, +1}) { // a day ago, or the clock set back by one day
        SCOPED_TRACE(offset);
        WriteInteger("LastNewVersionCheckDate", TodayDayNumber() + offset);
        const int before = server.Requests();
        Answers answers(IDNO);
        Make();
        EXPECT_EQ(server.Requests(), before + 1);
        EXPECT_EQ(ReadInteger("LastNewVersionCheckDate"), TodayDayNumber());
        EXPECT_TRUE(answers.asked.empty()); // the same version: nothing to say
    }
}

TEST_F(HelpMenu, MarkOffOrOfflineSkipsTheAutomaticCheckAndKeepsTheDay) {
    server.File("/orvik.txt", "0.0.0.12\r\n");
    const int stored = TodayDayNumber() - 3;
    // Offline with the mark on, then online with the mark off: both skip the check and keep the
    // day stored three days ago.
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online, mark off" : "offline, mark on");
        if (online)
            GoOnline(net);
        WriteInteger("AutoCheckForNewVersion", online ? 0 : 1);
        WriteInteger("LastNewVersionCheckDate", stored);
        Answers answers(IDYES);
        Make();
        EXPECT_EQ(server.Requests(), 0);
        EXPECT_EQ(ReadInteger("LastNewVersionCheckDate"), stored);
        EXPECT_TRUE(answers.asked.empty());
    }
    // The mark governs the automatic check only: asked for, the check runs.
    Answers answers(IDNO);
    // The first argument asks for an interactive check and the second marks it not automatic; it
    // runs although the mark is off, and the caption names the current version.
    help->CheckForNewVersion(true, false);
    EXPECT_EQ(server.Requests(), 1);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].caption, "New version available (current version is 0.0.0.11)");
}

// ---- the version check ----

TEST_F(HelpMenu, OnlyADifferentFirstLineIsANewVersion) {
    // Only the trimmed first line is compared with the program's version, case by case exactly:
    // "1.0B" differs from "1.0b" and an older version also counts as new.
    const struct {
        const char* version; // the program's
        const char* file;
        bool newer;
        const char* message;
    } cases[] = {
        {"0.0.0.11", "0.0.0.11   \r\nhttps://www.example.com/get\r\n\r\nSame", false, ""},
        {"0.0.0.11", " \t0.0.0.11\n", false, ""},
        {"0.0.0.11", "0.0.0.10\r\nhttps://www.example.com/get\r\nx\r\nOlder", true, "Older"},
        {"1.0b", "1.0B\nhttps://www.example.com/get\nx\nCase", true, "Case"},
        {"0.0.0.11",
         "0.0.0.12\r\n\r\nhttps://www.example.com/get\r\n\r\n\r\nignored\r\n\r\n"
         "First line\r\nSecond line\r\n\r\nLast line",
         true, "First line\r\nSecond line\r\n\r\nLast line"},
        {"0.0.0.11", "0.0.0.12", true, ""}, // only one line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        progid.SetVersion(c.version);
        server.File("/orvik.txt", c.file);
        Make();
        // A different version is offered in both passes; the "no new version" box appears only
        // when the check was asked for.
        for (bool interactive : {true, false}) {
            GoOnline(net);
            Answers answers(IDNO);
            // Never automatic here, and the answer is no, so no download or program end is
            // involved.
            help->CheckForNewVersion(interactive, false);
            if (c.newer) {
                ASSERT_EQ(answers.asked.size(), 1u);
                EXPECT_EQ(answers.asked[0].text, c.message);
                EXPECT_EQ(answers.asked[0].caption,
                          std::string("New version available (current version is ") + c.version +
                              ")");
                EXPECT_EQ(answers.asked[0].flags, MB_YESNO | MB_ICONQUESTION);
            } else if (interactive) {
                ASSERT_EQ(answers.asked.size(), 1u);
                EXPECT_EQ(answers.asked[0].text,
                          std::string("There is currently no new version available.\rYou are "
                                      "already running the latest version: ") +
                              c.version);
                EXPECT_EQ(answers.asked[0].caption, "No new version");
                EXPECT_EQ(answers.asked[0].flags, MB_OK | MB_ICONINFORMATION);
            } else {
                EXPECT_TRUE(answers.asked.empty());
            }
        }
    }
}

// Yes opens the address both times, but only the automatic check also ends the program.
TEST_F(HelpMenu, YesOpensTheAddressAndEndsOnlyTheAutomaticCheck) {
    server.File("/orvik.txt", "0.0.0.12\r\nhttps://www.example.com/get/orvik-12.tar.gz\r\n\r\nNew");
    GoOnline(net);
    THelpMenu& h = Make();
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "asked for");
        Desktop desktop;
        Answers answers(IDYES);
        h.CheckForNewVersion(!automatic, automatic);
        EXPECT_EQ(desktop.opened,
                  (std::vector<std::string>{"https://www.example.com/get/orvik-12.tar.gz"}));
        EXPECT_EQ(answers.asked.size(), 1u);
        // Waits up to 5000 ms for the end after the automatic check; 300 ms is enough to show that
        // the asked-for one does not end it.
        EXPECT_EQ(ProgramEnds(automatic ? 5000 : 300), automatic);
    }
}

TEST_F(HelpMenu, YesOpensNothingButAWebAddress) {
    GoOnline(net);
    THelpMenu& h = Make();
    // None of these is a web address; a mail address is refused here, though the web items accept
    // one.
    for (const char* address : {"", "file:///bin/sh", "/usr/bin/xterm", "C:\\setup.exe",
                                "javascript:alert(1)", "mailto:info@example.com", "http://"}) {
        SCOPED_TRACE(address);
        server.File("/orvik.txt", QByteArray("0.0.0.12\r\n") + address + "\r\n\r\nNew");
        Desktop desktop;
        Answers answers(IDYES);
        h.CheckForNewVersion(false, true);
        EXPECT_TRUE(desktop.opened.empty());
        // Two boxes: the offer answered yes, then the refusal.
        ASSERT_EQ(answers.asked.size(), 2u);
        // rfind at position 0 returning 0 means the text starts with this sentence.
        EXPECT_EQ(answers.asked[1].text.rfind("The download address of the new version is not a "
                                              "web address",
                                              0),
                  0u);
        EXPECT_EQ(answers.asked[1].caption, "New version check");
        EXPECT_EQ(answers.asked[1].flags, MB_OK | MB_ICONEXCLAMATION);
        // After the refusal the program keeps running, though the check was automatic.
        EXPECT_FALSE(ProgramEnds(200));
    }
}

TEST_F(HelpMenu, OnlyTheAskedForCheckReportsAFailure) {
    // Failure cases: a 404, an HTML page, an empty file, a server that never answers, one that
    // sends slowly, one that sends too much and a redirect to a file address.
    server.Reply("/gone", 404, "0.0.0.12\r\n");
    server.Reply("/page", 200, "0.0.0.12\r\n", "Content-Type: text/html\r\n");
    server.File("/empty", "");
    server.Behave("/silent", TestHttpServer::Kind::Silent);
    server.Behave("/trickle", TestHttpServer::Kind::Trickle);
    server.Behave("/flood", TestHttpServer::Kind::Flood);
    server.Redirect("/elsewhere", "file:///etc/passwd");
    GoOnline(net);
    THelpMenu& h = Make();
    // An automatic check gives up after 800 ms and an asked-for one after 1200; each must return
    // within that plus 1500 ms.
    h.SetCheckDeadlines(800, 1200);
    for (const char* path :
         {"/gone", "/page", "/empty", "/silent", "/trickle", "/flood", "/elsewhere"}) {
        h.SetNewFullVersionURL(server.Url(path));
        for (bool interactive : {true, false}) {
            SCOPED_TRACE(std::string(path) + (interactive ? " asked for" : " automatic"));
            // Day 1 is stored so the test can see that even a failed check records today.
            WriteInteger("LastNewVersionCheckDate", 1);
            Answers answers(IDYES);
            QElapsedTimer clock;
            clock.start();
            h.CheckForNewVersion(interactive, !interactive);
            EXPECT_LT(clock.elapsed(), (interactive ? 1200 : 800) + 1500);
            EXPECT_EQ(ReadInteger("LastNewVersionCheckDate"), TodayDayNumber());
            if (interactive) {
                ASSERT_EQ(answers.asked.size(), 1u);
                EXPECT_EQ(answers.asked[0].text,
                          "Cannot connect to the update server.\rCheck your Internet connection.");
                EXPECT_EQ(answers.asked[0].caption, "New version check");
                EXPECT_EQ(answers.asked[0].flags, MB_OK | MB_ICONEXCLAMATION);
            } else {
                EXPECT_TRUE(answers.asked.empty());
            }
        }
    }
}

// While a check waits for the server, the cursor is busy and the window tells why.
TEST_F(HelpMenu, TheCheckShowsThatItIsWaiting) {
    server.Behave("/silent", TestHttpServer::Kind::Silent);
    GoOnline(net);
    THelpMenu& h = Make();
    h.SetNewFullVersionURL(server.Url("/silent"));
    h.SetCheckDeadlines(300, 300);
    std::vector<std::string> statuses;
    h.OnStatus = [&](QObject* sender, const std::string& text) {
        EXPECT_EQ(sender, &h);
        statuses.push_back(text);
    };
    for (const bool interactive : {true, false}) {
        SCOPED_TRACE(interactive ? "asked for" : "automatic");
        WriteInteger("LastNewVersionCheckDate", 1);
        statuses.clear();
        Answers answers(IDOK);
        bool busyWhileWaiting = false;
        std::vector<std::string> statusesWhileWaiting;
        // This zero-delay timer fires only once the check runs the event loop while waiting, so it
        // sees the cursor and statuses from inside the wait.
        QTimer::singleShot(0, [&] {
            busyWhileWaiting = QApplication::overrideCursor() &&
                               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            statusesWhileWaiting = statuses;
        });
        h.CheckForNewVersion(interactive, !interactive);
        EXPECT_TRUE(busyWhileWaiting);
        // While waiting, only the checking text has been sent; an empty status clears it
        // afterwards.
        EXPECT_EQ(statusesWhileWaiting, std::vector<std::string>{kCheckingStatusText});
        EXPECT_EQ(statuses, (std::vector<std::string>{kCheckingStatusText, ""}));
        // The busy cursor is gone before any message box, so the box shows with the usual cursor.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(answers.asked.size(), interactive ? 1u : 0u); // shown with the usual cursor
    }
}

// The real deadlines with a silent server and yesterday stored: Loaded runs the check and must
// return within the automatic deadline plus 1500 ms.
TEST_F(HelpMenu, StartUpWaitsNoLongerThanTheAutomaticDeadline) {
    server.Behave("/orvik.txt", TestHttpServer::Kind::Silent);
    GoOnline(net);
    WriteInteger("LastNewVersionCheckDate", TodayDayNumber() - 1);
    Answers answers(IDYES);
    QElapsedTimer clock;
    clock.start();
    Make([](THelpMenu& h) {
        h.SetCheckDeadlines(kAutomaticCheckDeadlineMs, kInteractiveCheckDeadlineMs);
    });
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_LT(clock.elapsed(), kAutomaticCheckDeadlineMs + 1500);
    // The automatic deadline itself is at most five seconds.
    EXPECT_LE(kAutomaticCheckDeadlineMs, 5000);
    EXPECT_TRUE(answers.asked.empty());
}

// ---- pieces ----

TEST(VersionFile, SplitsAtRunsOfLineBreaks) {
    // Runs of CR and LF count as one break; the first three parts fill version, address and
    // ignored, and the message keeps the rest unchanged. In the last case the run after "1" is one
    // break, so "message" becomes the address; missing parts are empty.
    const struct {
        const char* text;
        TVersionFile file;
    } cases[] = {
        {"1\r\n2\r\n3\r\nrest", {"1", "2", "3", "rest"}},
        {"1\n\n\r\n2\r3\n\nrest\r\nmore\r\n", {"1", "2", "3", "rest\r\nmore\r\n"}},
        {"1", {"1", "", "", ""}},
        {"", {"", "", "", ""}},
        {"1\r\n\r\n\r\nmessage", {"1", "message", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TVersionFile f = SplitVersionFile(c.text);
        EXPECT_EQ(f.version, c.file.version);
        EXPECT_EQ(f.address, c.file.address);
        EXPECT_EQ(f.ignored, c.file.ignored);
        EXPECT_EQ(f.message, c.file.message);
    }
    // Spaces, tabs, control characters and CR are trimmed from both ends.
    EXPECT_EQ(TrimBlanks(" \t0.0.0.11 \x01\r"), "0.0.0.11");
}

// Each file added is closer to the program and wins: beside the program first, then the help
// folder, then the installed documentation folder; a ".exe" ending is dropped first.
TEST(HelpFile, BesideTheProgramElseInTheHelpFolder) {
    ScratchDir root;
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "help");
    const std::string program = root / "bin/orvik";
    EXPECT_EQ(FindHelpFile(program), "");
    // Where an installed program's manual is.
    std::filesystem::create_directories(root / "share/doc/orvik");
    std::ofstream(root / "share/doc/orvik/orvik.html") << "x";
    EXPECT_EQ(FindHelpFile(program), root / "share/doc/orvik/orvik.html");
    std::ofstream(root / "help/orvik.html") << "x";
    EXPECT_EQ(FindHelpFile(program), root / "help/orvik.html");
    std::ofstream(root / "bin/orvik.html") << "x";
    EXPECT_EQ(FindHelpFile(program), root / "bin/orvik.html");
    EXPECT_EQ(FindHelpFile(root / "bin/orvik.exe"), root / "bin/orvik.html");
    // The build puts the manual beside the program.
    EXPECT_EQ(FindHelpFile(ORVIK_BIN_DIR "/orvik"), ORVIK_BIN_DIR "/orvik.html");
}

// Only the "open" verb or none, with an http or https address in any case or a mailto address,
// reaches the desktop; file, path, ftp, javascript, empty and null are refused.
TEST(ShellExecute, OpensOnlyWebAndMailAddresses) {
    Desktop desktop;
    const struct {
        const char* verb;
        const char* file;
        bool opened;
    } cases[] = {
        {"open", "https://www.example.com/a b", true},
        {"open", "HTTP://www.example.com/", true},
        {nullptr, "mailto:info@example.com", true},
        {"open", "file:///etc/passwd", false},
        {"open", "/bin/sh", false},
        {"open", "ftp://www.example.com/", false},
        {"open", "javascript:alert(1)", false},
        {"open", "", false},
        {"open", nullptr, false},
        {"print", "https://www.example.com/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "null");
        const std::size_t before = desktop.opened.size();
        const win::HINSTANCE result =
            win::ShellExecuteA(0, c.verb, c.file, nullptr, nullptr, win::SW_SHOWDEFAULT);
        // A result above 32 means success, following the Win32 convention.
        EXPECT_EQ(result > 32, c.opened);
        EXPECT_EQ(desktop.opened.size(), before + (c.opened ? 1 : 0));
    }
    // Spaces in the address are percent-encoded before it is handed over.
    EXPECT_EQ(desktop.opened[0], "https://www.example.com/a%20b");
    // A refusing desktop is a failure.
    win::SetDesktopOpener([](const std::string&) { return false; });
    EXPECT_LE(win::ShellExecuteA(0, "open", "https://www.example.com/", nullptr, nullptr,
                                 win::SW_SHOWDEFAULT),
              32);
}

} // namespace
