// THelpMenu: the Help menu of the main window. It opens the program's manual, links to web
// pages and mail addresses (the maker's, kept in the registry, and the program's own),
// offers the new-version check, and shows the About box.
//
// Once a day, when the window has set it up (Loaded), it asks the version server whether a
// newer release exists and offers to open its download address; "Check for new version
// now" asks at any time. The version file is plain text: line 1 the newest version, line 2
// the download address, line 3 ignored, the rest a message for the user.
//
// The HTTP request is waited for on the GUI thread with one overall deadline: a few
// seconds for the check at start-up, longer when the user asked.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TAbout;
class TProgId;
class TWebDetect;
class THttpGet;

// Registry keys and values of the web menu and the version check.
constexpr const char* kWebMenuKey = "\\Software\\HarkonData\\WebMenu";
constexpr const char* kWebMenuItemsKey = "\\Software\\HarkonData\\WebMenu\\items";
constexpr const char* kProductKeyBase = "\\Software\\HarkonData\\";
// The date stamp (yyyymmdd) of the maker's web items this program writes.
constexpr int kWebMenuDate = 20020523;

// The maker's pages, mail link and version files (under a reserved example domain; a
// deployment points the check at its own server through kVersionUrlVariable).
constexpr const char* kMakerHomePage = "https://www.example.com/harkondata/";
constexpr const char* kMakerMail = "mailto:info@example.com";
constexpr const char* kDefaultVersionFileUrl =
    "https://www.example.com/harkondata/versions/newversion.txt";
constexpr const char* kOrvikHomePage = "https://www.example.com/harkondata/orvik/";
constexpr const char* kOrvikVersionFileUrl =
    "https://www.example.com/harkondata/versions/orvik.txt";
// When set and not empty, the version file is fetched from this URL instead.
constexpr const char* kVersionUrlVariable = "ORVIK_VERSION_URL";
// What the user reads while the version check waits for the server.
constexpr const char* kCheckingStatusText = "Checking for a new version...";
// The program's version-file URL: the variable's value when set, else kOrvikVersionFileUrl.
std::string OrvikVersionFileUrl();

// Deadlines of the whole HTTP request, and the largest version file accepted.
constexpr int kAutomaticCheckDeadlineMs = 3000;
constexpr int kInteractiveCheckDeadlineMs = 15000;
constexpr long kVersionFileCap = 16 * 1024;

// Days since 30 December 1899, local time (today's day number).
int TodayDayNumber();

// The help file beside a program (ProgramPath: its full path): the program's name with
// ".html" in the program's folder, else in "../help/" next to it, else where an installed
// program's manual is ("../share/doc/orvik/"), as a full path; else empty.
std::string FindHelpFile(const std::string& programPath);

// The pieces of a version file. A line ends at the first CR or LF; the run of CR and LF
// after each of the first three lines is skipped; the message keeps its inner breaks.
struct TVersionFile {
    std::string version, address, ignored, message;
};
TVersionFile SplitVersionFile(const std::string& text);
// Trims blanks and control characters (every byte up to " ") from both ends.
std::string TrimBlanks(const std::string& text);

class THelpMenu : public QObject {
    Q_OBJECT
public:
    // The Help item belongs to Owner (the window) when it is a widget.
    explicit THelpMenu(QObject* owner = nullptr);
    ~THelpMenu() override;

    // ---- published properties ----
    QMenuBar* MainMenu() const { return mainMenu_; }
    void SetMainMenu(QMenuBar* value) { mainMenu_ = value; }
    TAbout* AboutBox() const { return aboutBox_; }
    void SetAboutBox(TAbout* value) { aboutBox_ = value; }
    TProgId* ProgId() const { return progId_; }
    void SetProgId(TProgId* value) { progId_ = value; }
    int MenuPos() const { return menuPos_; }
    void SetMenuPos(int value) { menuPos_ = value; }
    // Parallel lists: line i of the texts is the caption, line i of the commands the
    // address of one web item of the program's own. Assigning copies the lines.
    const std::vector<std::string>& AdditionalCommands() const { return additionalCommands_; }
    void SetAdditionalCommands(const std::vector<std::string>& lines) {
        additionalCommands_ = lines;
    }
    const std::vector<std::string>& AdditionalMenutexts() const { return additionalMenutexts_; }
    void SetAdditionalMenutexts(const std::vector<std::string>& lines) {
        additionalMenutexts_ = lines;
    }
    const std::string& NewFullVersionURL() const { return newFullVersionUrl_; }
    void SetNewFullVersionURL(const std::string& value) { newFullVersionUrl_ = value; }
    bool EnableVersionCheck() const { return enableVersionCheck_; }
    void SetEnableVersionCheck(bool value) { enableVersionCheck_ = value; }

    // Raised with kCheckingStatusText when the version check starts waiting for the
    // server, and with an empty text when the wait is over; the window shows it.
    std::function<void(QObject* sender, const std::string& text)> OnStatus;

    // The help file found at construction (empty: none). Setting it before Loaded puts
    // another manual behind "&Help...".
    const std::string& HelpFile() const { return helpFile_; }
    void SetHelpFile(const std::string& path);

    // The deadlines of the version file's request (the automatic and the asked-for check).
    void SetCheckDeadlines(int automaticMs, int interactiveMs);

    // Once the owner has set the properties: adds the program's web items, assembles the
    // menu, inserts it into MainMenu at MenuPos, and runs the automatic check when the
    // last check was on another day. Does nothing without MainMenu; runs once.
    void Loaded();

    // The version check. The automatic check passes (false, true), "Check for new version
    // now" (true, false).
    void CheckForNewVersion(bool Interactive, bool QuitOnUpdate);
    // Opens the command of a web item (Sender: its menu item, Tag its index).
    void WebItemClick(QObject* sender);
    // Stores the automatic check's mark, which the item has already toggled.
    void AutoCheckClick();

    // The day of the last check (0 without the check items).
    int LastCheckDay() const { return lastCheckDay_; }

    // ---- owned parts ----
    QMenu* HelpItem = nullptr;        // the top-level "&Help"
    THttpGet* Http1 = nullptr;        // the HTTP client
    TWebDetect* WebDetect1 = nullptr; // the connection detector
    std::vector<std::string> WebMenuNames, WebMenuCommands;
    QAction* HelpContentsItem = nullptr; // "&Help...", when a help file exists
    QAction* CheckNowItem = nullptr;     // "Check for new version now"
    QAction* AutoCheckItem = nullptr;    // "Check for new version automatically"
    QAction* AboutItem = nullptr;        // "A&bout..."

private:
    void WriteWebMenuDefaults();
    void ReadWebItems();
    void AddProgramWebItems();
    void BuildMenu();
    void InsertAtTop(QAction* action);
    QAction* NewItem(const QString& caption);
    std::string ProductKey() const;
    bool VersionCheckPossible() const;
    void OfferDownload(const TVersionFile& file, bool QuitOnUpdate);

    QMenuBar* mainMenu_ = nullptr;
    TAbout* aboutBox_ = nullptr;
    TProgId* progId_ = nullptr;
    int menuPos_ = 100;
    std::vector<std::string> additionalCommands_, additionalMenutexts_;
    std::string newFullVersionUrl_ = kDefaultVersionFileUrl;
    bool enableVersionCheck_ = false;
    std::string helpFile_;
    int lastCheckDay_ = 0;
    bool loaded_ = false;
    bool checking_ = false;
    int automaticDeadlineMs_ = kAutomaticCheckDeadlineMs;
    int interactiveDeadlineMs_ = kInteractiveCheckDeadlineMs;
};
