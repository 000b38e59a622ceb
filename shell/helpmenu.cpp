/*
 * Builds and runs the Help menu: the constructor finds the manual by the program's path, writes
 * the machine-wide web items once per date stamp and reads them back, and Loaded adds the
 * program's own items, builds the menu and places it in the menu bar. CheckForNewVersion fetches
 * the version file through THttpGet, splits it with SplitVersionFile and compares its first line
 * with the program's version. On the user's yes, it hands the download address to OfferDownload.
 * The user's product key keeps the automatic-check mark and the day of the last check, which
 * Loaded compares with today. Each web item stores its index into WebMenuCommands, and
 * WebItemClick reads it back.
 */
#include "shell/helpmenu.h"

#include "platform/registry.h"
#include "platform/shellexecute.h"
#include "platform/winmsg.h"
#include "shell/about.h"
#include "shell/httpget.h"
#include "shell/progid.h"
#include "shell/webdetect.h"
#include "util/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#ifndef ORVIK_DOCDIR_FROM_BINDIR
// The manual's folder relative to the program's folder when installed; a build can define another.
#define ORVIK_DOCDIR_FROM_BINDIR "../share/doc/orvik"
#endif

namespace {

const char* const kFailureText =
    "Cannot connect to the update server.\rCheck your Internet connection.";
const char* const kCheckCaption = "New version check";
// The longest part of a refused download address that a message repeats.
constexpr std::size_t kShownAddressLength = 200;

// Only CR and LF break lines, so SplitVersionFile skips a CRLF pair or a blank line as one run.
bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Writes a DWORD into the program's user key, creating the key; failures are ignored.
void WriteUserInteger(const std::string& key, const char* name, int32_t value) {
    try {
        win::TRegistry reg;
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        if (reg.OpenKey(key, true))
            reg.WriteInteger(name, value);
    } catch (const std::exception&) {
    }
}

const char* const kMenuCaption = "Help";

// F1: the manual in the desktop's browser, or where it lies when that cannot be done.
void OpenManual() {
    // The path last given to SetHelpFile; it is empty when FindHelpFile found nothing and nothing
    // else was set.
    const std::string& manual = win::ApplicationHelpFile();
    if (manual.empty()) {
        MessageBoxText("The manual was not found beside the program nor in the help folder "
                       "next to it.",
                       kMenuCaption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // When the desktop cannot show it, the full path is given so the user can open the manual by
    // hand.
    if (!win::OpenHelpFile())
        MessageBoxText("The desktop has no browser set up to show the manual. Open it "
                       "yourself:\r" +
                           manual,
                       kMenuCaption, MB_OK | MB_ICONEXCLAMATION);
}

// Longer addresses are cut to their first 200 bytes plus "..."; one of exactly 200 bytes is shown
// whole.
std::string Shown(const std::string& address) {
    return address.size() > kShownAddressLength ? address.substr(0, kShownAddressLength) + "..."
                                                : address;
}

} // namespace

// A null or empty variable falls back to the built-in URL; Get later refuses a value that is not
// http or https.
std::string OrvikVersionFileUrl() {
    const char* url = std::getenv(kVersionUrlVariable);
    return url && *url ? std::string(url) : std::string(kOrvikVersionFileUrl);
}

// Day 0 is 30 December 1899, so 1 January 1900 is day 2; daysTo counts whole local dates, so the
// time of day never changes the number.
int TodayDayNumber() {
    return static_cast<int>(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// For "/opt/x/bin/orvik" it tries "/opt/x/bin/orvik.html", then "/opt/x/help/orvik.html", then the
// documents folder, returning the first regular file.
std::string FindHelpFile(const std::string& programPath) {
    namespace fs = std::filesystem;
    if (programPath.empty())
        return {};
    const fs::path program(programPath);
    // replace_extension swaps any extension, so "orvik.exe" looks for "orvik.html".
    const fs::path name = fs::path(program.filename()).replace_extension(".html");
    // The error_code overloads never throw; when absolute fails, error stays set and that
    // candidate is skipped.
    std::error_code error;
    // This first candidate is returned as built from programPath; the other two are made absolute
    // and normalized, so their ".." is folded away.
    const fs::path beside = program.parent_path() / name;
    if (fs::is_regular_file(beside, error))
        return beside.string();
    const fs::path inHelp =
        fs::absolute(program.parent_path() / ".." / "help" / name, error).lexically_normal();
    if (!error && fs::is_regular_file(inHelp, error))
        return inHelp.string();
    // Installed, the manual is among the package's documents.
    const fs::path installed =
        fs::absolute(program.parent_path() / ORVIK_DOCDIR_FROM_BINDIR / name, error)
            .lexically_normal();
    if (!error && fs::is_regular_file(installed, error))
        return installed.string();
    return {};
}

// Every byte up to 32 counts as blank, so tabs, CR, LF and NUL go too; "  1.2\r\n" gives "1.2",
// and an all-blank text gives "".
std::string TrimBlanks(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    // The unsigned cast keeps bytes of 128 and above (UTF-8) from comparing as negative and being
    // trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// Splits "2.1\r\nX\r\n\r\nmsg\nmore" into version "2.1", address "X", ignored "msg" and message
// "more", because the blank line is skipped with the break before it; a text "2.1" leaves the
// other three empty.
TVersionFile SplitVersionFile(const std::string& text) {
    std::size_t at = 0;
    // Takes the text from at up to the next break, then moves at past the whole run of breaks to
    // the start of the next line.
    const auto line = [&]() {
        const std::size_t start = at;
        while (at < text.size() && !IsLineBreak(text[at]))
            ++at;
        std::string piece = text.substr(start, at - start);
        while (at < text.size() && IsLineBreak(text[at]))
            ++at;
        return piece;
    };
    TVersionFile file;
    file.version = line();
    file.address = line();
    file.ignored = line();
    file.message = text.substr(at);
    return file;
}

THelpMenu::THelpMenu(QObject* owner) : QObject(owner) {
    // qobject_cast gives null when owner is not a widget; the menu then has no parent, and the
    // destructor deletes it.
    HelpItem = new QMenu(QStringLiteral("&Help"), qobject_cast<QWidget*>(owner));
    HelpItem->setObjectName("Help1");
    HelpItem->setEnabled(true);
    // Both are children of this object, so Qt deletes them with it.
    Http1 = new THttpGet(this);
    WebDetect1 = new TWebDetect(this);
    WebDetect1->SetDLLName("wininet.dll");
    // The manual beside the program (or in ../help/), named after the program.
    SetHelpFile(QCoreApplication::instance()
                    ? FindHelpFile(QCoreApplication::applicationFilePath().toStdString())
                    : std::string());
    {
        win::TRegistryWaitBound bound(win::kBusyWaitMs); // one bound for both
        WriteWebMenuDefaults();
        ReadWebItems();
    }
}

THelpMenu::~THelpMenu() {
    // A Help item without a window to own it goes with the component.
    if (HelpItem && !HelpItem->parent())
        delete HelpItem;
}

// helpFile_ decides in BuildMenu whether "&Help..." exists, while OpenManual reads the platform's
// copy; setting it after Loaded changes the file opened but adds or removes no item.
void THelpMenu::SetHelpFile(const std::string& path) {
    helpFile_ = path;
    win::SetApplicationHelpFile(path);
}

// Stored as given; Get treats a negative deadline as zero.
void THelpMenu::SetCheckDeadlines(int automaticMs, int interactiveMs) {
    automaticDeadlineMs_ = automaticMs;
    interactiveDeadlineMs_ = interactiveMs;
}

// The maker's web items go into the machine's registry once (per date stamp); a machine
// root this user may not write is left alone.
void THelpMenu::WriteWebMenuDefaults() {
    // "20020523" gives that number; "2002x" parses 2002 with used 4 of 5, so stamp stays 0 and the
    // items are written again.
    int stamp = 0;
    try {
        // Read-only access lets a user without write rights to the machine root still read the
        // stamp and skip the write.
        win::TRegistry reg(win::KEY_READ);
        reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
        if (reg.OpenKeyReadOnly(kWebMenuKey)) {
            const std::string text = TrimBlanks(reg.ReadString("MenuDate"));
            std::size_t used = 0;
            const long value = text.empty() ? 0 : std::stol(text, &used);
            stamp = used == text.size() ? static_cast<int>(value) : 0;
        }
    } catch (const std::exception&) {
        stamp = 0; // missing, not a string, or not a number
    }
    // A stamp newer than this program's is left too, so a later writer's items are not replaced.
    if (stamp >= kWebMenuDate)
        return;
    try {
        win::TRegistry reg;
        reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
        if (reg.OpenKey(kWebMenuKey, true))
            reg.WriteString("MenuDate", std::to_string(kWebMenuDate));
        if (reg.OpenKey(kWebMenuItemsKey, true)) {
            reg.WriteString("Harkon Data Web", kMakerHomePage);
            reg.WriteString("E-mail Harkon Data", kMakerMail);
        }
    } catch (const std::exception&) {
    }
}

// Each string value becomes a name and a command, pushed only after the read succeeds, so the two
// lists keep the same length and a menu item's index finds its own command.
void THelpMenu::ReadWebItems() {
    win::TRegistry reg(win::KEY_READ);
    reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kWebMenuItemsKey))
        return;
    for (const std::string& name : reg.GetValueNames()) {
        try {
            std::string command = reg.ReadString(name);
            WebMenuNames.push_back(name);
            WebMenuCommands.push_back(std::move(command));
        } catch (const std::exception&) {
            // A value that is not a string is no web item.
        }
    }
}

// Walks backwards so that BuildMenu, which puts each item on top, shows them in given order: texts
// [A, B] after registry item M give [M, B, A], shown top to bottom as A, B, M.
void THelpMenu::AddProgramWebItems() {
    for (std::size_t i = additionalMenutexts_.size(); i-- > 0;) {
        // A caption without a command line counts as one with an empty command.
        const std::string command = i < additionalCommands_.size() ? additionalCommands_[i] : "";
        // Pairs with an empty caption or an empty command are left out; commands beyond the last
        // caption are never used.
        if (!additionalMenutexts_[i].empty() && !command.empty()) {
            WebMenuNames.push_back(additionalMenutexts_[i]);
            WebMenuCommands.push_back(command);
        }
    }
}

// Without a ProgId this is just the base key.
std::string THelpMenu::ProductKey() const {
    return std::string(kProductKeyBase) + (progId_ ? progId_->ProductName() : std::string());
}

// The check needs all three: a ProgId for the version and key, a URL, and the enabling flag.
bool THelpMenu::VersionCheckPossible() const {
    return progId_ && !newFullVersionUrl_.empty() && enableVersionCheck_;
}

void THelpMenu::InsertAtTop(QAction* action) {
    const QList<QAction*> items = HelpItem->actions();
    // insertAction with a null "before" appends, which places the first item in an empty menu.
    HelpItem->insertAction(items.isEmpty() ? nullptr : items.first(), action);
}

QAction* THelpMenu::NewItem(const QString& caption) {
    auto* item = new QAction(caption, HelpItem);
    InsertAtTop(item);
    return item;
}

// Created in the order About, separator, automatic mark, check now, web items, separator,
// "&Help...", the menu reads from the top: "&Help...", separator, web items reversed, check now,
// automatic mark, separator, About.
void THelpMenu::BuildMenu() {
    const bool webItems = !WebMenuNames.empty();
    // Each item goes on top, so the menu lists them in the reverse order of making.
    if (aboutBox_) {
        AboutItem = NewItem(QStringLiteral("A&bout..."));
        connect(AboutItem, &QAction::triggered, this, [this] {
            // aboutBox_ is checked again at click time because SetAboutBox can change it after the
            // menu is built.
            if (aboutBox_)
                aboutBox_->showmodal();
        });
        if (webItems) {
            QAction* separator = NewItem(QString());
            separator->setSeparator(true);
        }
    }
    if (VersionCheckPossible()) {
        // When the key or a value is missing or unreadable, the mark defaults to on and the day to
        // 0.
        bool mark = true;
        int lastDay = 0;
        {
            win::TRegistry reg(win::KEY_READ);
            reg.SetRootKey(win::HKEY_CURRENT_USER);
            if (reg.OpenKeyReadOnly(ProductKey())) {
                try {
                    mark = reg.ReadBool("AutoCheckForNewVersion");
                } catch (const std::exception&) {
                    mark = true;
                }
                try {
                    lastDay = reg.ReadInteger("LastNewVersionCheckDate");
                } catch (const std::exception&) {
                    lastDay = 0;
                }
            }
        }
        // A first start stores today, so the automatic check waits until a later day instead of
        // running at once.
        if (lastDay == 0) {
            lastDay = TodayDayNumber();
            WriteUserInteger(ProductKey(), "LastNewVersionCheckDate", lastDay);
        }
        // Only set here, so it stays 0 without the check items; Loaded then calls
        // CheckForNewVersion, which returns at once.
        lastCheckDay_ = lastDay;

        AutoCheckItem = NewItem(QStringLiteral("Check for new version automatically"));
        AutoCheckItem->setCheckable(true);
        // Qt toggles a checkable action before triggered, so AutoCheckClick stores the new state.
        AutoCheckItem->setChecked(mark);
        connect(AutoCheckItem, &QAction::triggered, this, [this] { AutoCheckClick(); });
        CheckNowItem = NewItem(QStringLiteral("Check for new version now"));
        connect(CheckNowItem, &QAction::triggered, this,
                [this] { CheckForNewVersion(true, false); });
    }
    for (std::size_t i = 0; i < WebMenuNames.size(); ++i) {
        QAction* item = NewItem(QString::fromStdString(WebMenuNames[i]));
        // The index into WebMenuCommands that WebItemClick reads back; the two lists must not be
        // reordered after this.
        item->setData(static_cast<int>(i)); // the Tag
        connect(item, &QAction::triggered, this, [this, item] { WebItemClick(item); });
    }
    if (!helpFile_.empty()) {
        if (webItems) {
            QAction* separator = NewItem(QString());
            separator->setSeparator(true);
        }
        HelpContentsItem = NewItem(QStringLiteral("&Help..."));
        HelpContentsItem->setShortcut(QKeySequence(Qt::Key_F1));
        connect(HelpContentsItem, &QAction::triggered, this, [] { OpenManual(); });
    }
}

void THelpMenu::Loaded() {
    // loaded_ is set only after MainMenu is known, so an early call can be repeated once MainMenu
    // is set.
    if (loaded_ || !mainMenu_)
        return;
    loaded_ = true;
    AddProgramWebItems();
    {
        win::TRegistryWaitBound bound(win::kBusyWaitMs); // the registry's part of loading
        BuildMenu();
    }
    // A menu without items is never put in the bar.
    if (!HelpItem->actions().isEmpty()) {
        const QList<QAction*> top = mainMenu_->actions();
        // Negative positions count as 0; with three top menus, MenuPos 1 goes before the second
        // and the default 100 appends.
        const int at = std::max(0, menuPos_);
        if (at < top.size())
            mainMenu_->insertMenu(top[at], HelpItem);
        else
            mainMenu_->addMenu(HelpItem);
    }
    // Another day than the last check (either way, the clock may have gone back).
    if (lastCheckDay_ != TodayDayNumber())
        CheckForNewVersion(false, true);
}

void THelpMenu::CheckForNewVersion(bool Interactive, bool QuitOnUpdate) {
    // Get's wait runs an event loop, so a second call can arrive during it; checking_ turns that
    // call away.
    if (checking_ || !VersionCheckPossible())
        return;
    // The mark governs the automatic check; a check the user asks for runs whatever it says.
    if (!Interactive && !(AutoCheckItem && AutoCheckItem->isChecked()))
        return;
    // Only the automatic check is skipped offline; an asked-for check tries anyway and reports the
    // failure.
    if (!Interactive && !WebDetect1->IsOnline())
        return;
    {
        win::TRegistryWaitBound bound(win::kBusyWaitMs);
        // The day is stored before the request, so a failed or declined check still counts as
        // today's.
        WriteUserInteger(ProductKey(), "LastNewVersionCheckDate", TodayDayNumber());
    }

    checking_ = true;
    // Done clears checking_ on every way out, returns and exceptions alike.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checking_};
    // alive becomes null if this object is deleted during the wait or a message box; later steps
    // test it before touching members.
    const QPointer<THelpMenu> alive(this);
    try {
        const THttpResult reply = [&] {
            // A busy cursor and a word in the window while the server is waited for; both
            // go before any answer is shown.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (OnStatus)
                OnStatus(this, kCheckingStatusText);
            // Restore runs when Get returns or throws, so the cursor and status are back before
            // any message box.
            struct Restore {
                THelpMenu* menu;
                QPointer<THelpMenu> alive;
                ~Restore() {
                    QApplication::restoreOverrideCursor();
                    if (alive && menu->OnStatus)
                        menu->OnStatus(menu, {});
                }
            } restore{this, alive};
            return Http1->Get(newFullVersionUrl_,
                              Interactive ? interactiveDeadlineMs_ : automaticDeadlineMs_,
                              kVersionFileCap);
        }();
        // A page of HTML (a login page on the way, say) or an empty first line is no version
        // file.
        TVersionFile file;
        // The html flag comes from a Content-Type starting "text/html".
        bool good = reply.ok && !reply.html;
        if (good) {
            file = SplitVersionFile(reply.body);
            good = !TrimBlanks(file.version).empty();
        }
        if (!good) {
            if (Interactive)
                MessageBoxText(kFailureText, kCheckCaption, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        const std::string current = progId_->Version();
        // Any difference after trimming is offered, older as well as newer: "2.1" and "1.9"
        // against "2.0" both ask, while "2.0 " does not.
        if (TrimBlanks(file.version) != TrimBlanks(current)) {
            const uint16_t answer = MessageBoxText(
                file.message, "New version available (current version is " + current + ")",
                MB_YESNO | MB_ICONQUESTION);
            if (answer == IDYES && alive)
                OfferDownload(file, QuitOnUpdate);
        } else if (Interactive) {
            MessageBoxText("There is currently no new version available.\rYou are already running "
                           "the latest version: " +
                               current,
                           "No new version", MB_OK | MB_ICONINFORMATION);
        }
    } catch (const std::exception&) {
        // Exceptions from the request, splitting or ProgId end here, and only an asked-for check
        // reports them.
        if (Interactive)
            MessageBoxText(kFailureText, kCheckCaption, MB_OK | MB_ICONEXCLAMATION);
    }
}

// The download address comes from the network: only a web address is handed to the
// browser; a local file, a program or another scheme is never opened.
void THelpMenu::OfferDownload(const TVersionFile& file, bool QuitOnUpdate) {
    const std::string address = TrimBlanks(file.address);
    if (!win::IsWebAddress(address)) {
        MessageBoxText("The download address of the new version is not a web address, so it is "
                       "not opened:\r" +
                           Shown(address),
                       kCheckCaption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const win::HINSTANCE opened = win::ShellExecuteA(
        win::ApplicationWindow(), "open", address.c_str(), nullptr, nullptr, win::SW_SHOWDEFAULT);
    // ShellExecute returns a value of 32 or less when it fails.
    if (opened <= 32) {
        MessageBoxText("The download address could not be opened:\r" + Shown(address),
                       kCheckCaption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Queued, so the exit happens from the event loop after this check and its guards have
    // unwound.
    if (QuitOnUpdate) // the application's terminate request, served by its event loop
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void THelpMenu::WebItemClick(QObject* sender) {
    const auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    bool isIndex = false;
    // The index is checked to be an int within WebMenuCommands, so a foreign action or a stale
    // index does nothing.
    const int index = item->data().toInt(&isIndex);
    if (!isIndex || index < 0 || static_cast<std::size_t>(index) >= WebMenuCommands.size())
        return;
    const std::string& address = WebMenuCommands[index];
    if (!win::IsOpenableAddress(address)) {
        MessageBoxText("This menu item's address is not a web or mail address, so it is not "
                       "opened:\r" +
                           Shown(address),
                       kMenuCaption, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (win::ShellExecuteA(win::ApplicationWindow(), "open", address.c_str(), nullptr, nullptr,
                           win::SW_SHOWDEFAULT) <= 32)
        MessageBoxText("The desktop has no program set up to open this address. Open it "
                       "yourself:\r" +
                           Shown(address),
                       kMenuCaption, MB_OK | MB_ICONEXCLAMATION);
}

// Only stores the mark; turning it on starts no check until Loaded runs on another day.
void THelpMenu::AutoCheckClick() {
    if (AutoCheckItem)
        try {
            win::TRegistryWaitBound bound(win::kBusyWaitMs);
            win::TRegistry reg;
            reg.SetRootKey(win::HKEY_CURRENT_USER);
            if (reg.OpenKey(ProductKey(), true))
                reg.WriteBool("AutoCheckForNewVersion", AutoCheckItem->isChecked());
        } catch (const std::exception&) {
        }
}
