/*
 * Builds a Tools menu in the window's menu bar from a list of tool entries kept in the registry,
 * one subkey per tool under rootKey_, and starts the tool whose item is clicked, with the
 * placeholders in its parameters expanded. Loaded is the entry point: it first makes sure this
 * program's own entry is in the list (insert_thisapp), then builds the menu (insert_in_menu),
 * whose first run also hooks the main window. Every write to the list posts a registered window
 * message, and app_hook rebuilds the menu when another instance sends it. keyNames_ is shared
 * between reading and clicking: each item carries its index into it and its key name, and run_tool
 * checks both before starting anything. usedAccelerators_, filled by menu_errors or
 * insert_thisapp, holds the letters fix_accelerator avoids when it writes menu texts.
 */
#include "shell/toolsmenu.h"

#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/virtualkeys.h"
#include "shell/about.h"
#include "shell/machineroot.h"
#include "util/messagebox.h"
#include "util/numbers.h"
#include "util/paths.h"
#include "util/texts.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

using win::TRegistry;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr const char* kValidExtensions = "ValidExtensions";
// An entry whose AppName, lower-cased, equals this is taken as the tools-menu editor;
// insert_in_menu keeps its command line so it can offer to start it when the menu has errors.
constexpr const char* kEditorAppName = "tooledit";
// Marks the items of a Tools menu among the window's actions.
constexpr const char* kToolItemProperty = "orvikToolItem";
// The key name of the entry a tool item was built from.
constexpr const char* kToolKeyProperty = "orvikToolKey";
// A command line this long or longer is not started.
constexpr int kLongestCommandLine = 254;
// A meaning longer than this stays as it is when short paths are wanted.
constexpr std::size_t kShortPathLimit = 255;
// Bounds of the placeholder passes, for meanings from an owner's handler that keep
// producing new placeholders: the text as it then stands is the result.
constexpr int kMostPasses = 1024;
// That is 8192 bytes; the passes stop after the first one that leaves the pieces longer than this
// in total.
constexpr std::size_t kLongestExpansion = 1 << 13;

// Entry key names are zero-padded to five digits, e.g. 7 gives "00007"; %05d sets only a minimum
// width, so 123456 comes out as six digits.
std::string FiveDigits(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", n);
    return name;
}

// The accelerator character of a menu text: the character after its first "&", lower-cased;
// none when there is no "&" or it is the last character.
QString AcceleratorOf(const std::string& menuText) {
    const QString lower = Q(menuText).toLower();
    const qsizetype amp = lower.indexOf('&');
    // For "Save &" the "&" is the last character, so the answer is empty; "&Edit" gives "e".
    if (amp < 0 || amp + 1 >= lower.size())
        return {};
    return lower.mid(amp + 1, 1);
}

// Strips every "&", so "&Edit" shows as "Edit" in message texts.
std::string WithoutAmpersands(std::string text) {
    std::erase(text, '&');
    return text;
}

// Missing or unreadable values give the default.
std::string ReadText(TRegistry& registry, const std::string& name) {
    try {
        return registry.ReadString(name);
    } catch (const win::ERegistryException&) {
        return {};
    }
}

// The fallback stands for a value that is missing or whose read throws.
bool ReadFlag(TRegistry& registry, const std::string& name, bool fallback) {
    try {
        return registry.ReadBool(name);
    } catch (const win::ERegistryException&) {
        return fallback;
    }
}

int ReadNumber(TRegistry& registry, const std::string& name, int fallback) {
    try {
        return registry.ReadInteger(name);
    } catch (const win::ERegistryException&) {
        return fallback;
    }
}

// The stored version of an entry; -1 when missing, empty or not a decimal number.
double StoredVersion(TRegistry& registry) {
    const std::string text = ReadText(registry, "Version");
    try {
        // A parse that throws also gives -1, which insert_thisapp treats like a missing version:
        // the entry is rewritten in full.
        return text.empty() ? -1.0 : static_cast<double>(StrToFloatDot(text));
    } catch (const std::exception&) {
        return -1.0;
    }
}

// Characters of a UTF-8 text (not bytes).
int CharacterCount(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
    // once.
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Blanks and control characters off both ends.
std::string Trimmed(const std::string& text) {
    // Every byte up to 0x20 counts as blank; the bytes of multi-byte UTF-8 characters lie above it
    // and stay.
    std::size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

// The extension of a file name without its dot; empty when it has none.
std::string ExtensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: "dir.d/file" has no extension, "a/b.txt"
    // gives "txt", and "name." gives an empty one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return name.substr(dot + 1);
}

std::string RealPathOfProgram() {
    std::error_code error;
    // Reading the /proc/self/exe link gives the running executable's own path; on any error the
    // path is empty, and the CmdLine insert_thisapp writes from it is empty too.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

TToolsMenu::TToolsMenu(QObject* owner) : QObject(owner), ownPath_(RealPathOfProgram()) {
    // The application's arguments lack the options Qt took for itself, but are decoded
    // text: bytes that are no UTF-8 are lost there. Each is taken with the bytes it came
    // with on the command line, found in order among them.
    std::vector<std::string> raw;
    // /proc/self/cmdline holds the words separated by NUL bytes; if it cannot be opened, raw stays
    // empty and every parameter is the decoded argument.
    if (std::ifstream command("/proc/self/cmdline", std::ios::binary); command)
        for (std::string word; std::getline(command, word, '\0');)
            raw.push_back(word);
    const QStringList arguments = QCoreApplication::arguments();
    // next keeps the matching in order: each argument is searched for only after the raw word
    // matched before it, starting at 1 to skip the program name. An argument with no raw match
    // falls back to its decoded text, and the next argument searches from the same place.
    std::size_t next = 1;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        std::size_t at = next;
        while (at < raw.size() && QString::fromLocal8Bit(raw[at]) != arguments[i])
            ++at;
        if (at < raw.size()) {
            parameters_.push_back(raw[at]);
            next = at + 1;
        } else {
            parameters_.push_back(arguments[i].toStdString());
        }
    }
}

TToolsMenu::~TToolsMenu() {
    // Unhooks only when a hook id was stored, which happens on the first insert_in_menu.
    if (hookId_ >= 0)
        win::UnhookMainWindow(hookId_);
}

bool TToolsMenu::Visible() const {
    // With no menu built yet, the menu counts as hidden and SetVisible does nothing;
    // insert_in_menu carries the visibility over when it rebuilds.
    return toolsItem_ && toolsItem_->menuAction()->isVisible();
}

void TToolsMenu::SetVisible(bool value) {
    if (toolsItem_)
        toolsItem_->menuAction()->setVisible(value);
}

void TToolsMenu::Loaded() {
    win::TRegistryWaitBound bound(win::kBusyWaitMs); // for the whole start-up
    // This program's entry is registered first, so the menu built afterwards already shows it.
    if (autoInsertThisApp_) {
        // A list that refuses to be written does not keep the program from its menu.
        try {
            insert_thisapp();
        } catch (const win::ERegistryException&) {
        }
    }
    if (autoInsertInMenu_)
        insert_in_menu();
}

win::HKEY TToolsMenu::tools_root() {
    // UsersDifferent under the machine root decides which root holds the list: 0 forces the
    // machine root, 2 forces the current user, and any other value (1 when missing) lets the
    // user's IWantDifferent flag choose. E.g. UsersDifferent 1 with IWantDifferent true gives
    // HKEY_CURRENT_USER.
    int usersDifferent = 1;
    {
        TRegistry registry;
        registry.SetRootKey(MachineRoot());
        if (registry.OpenKeyReadOnly(rootKey_))
            usersDifferent = ReadNumber(registry, "UsersDifferent", 1);
    }
    bool iWantDifferent = false;
    {
        TRegistry registry;
        registry.SetRootKey(win::HKEY_CURRENT_USER);
        if (registry.OpenKeyReadOnly(rootKey_))
            iWantDifferent = ReadFlag(registry, "IWantDifferent", false);
    }
    if (usersDifferent == 0)
        return MachineRoot();
    if (usersDifferent == 2)
        return win::HKEY_CURRENT_USER;
    return iWantDifferent ? win::HKEY_CURRENT_USER : MachineRoot();
}

bool TToolsMenu::OpenRoot(TRegistry& registry) {
    registry.SetRootKey(tools_root());
    // Opens rootKey_ with creation allowed, under the root that tools_root picks.
    return registry.OpenKey(rootKey_, true);
}

void TToolsMenu::ReadKeyNames(TRegistry& registry) {
    keyNames_ = registry.GetKeyNames();
    // Sorts the subkey names case-insensitively; the sort is stable, so names that differ only in
    // case keep the registry's order. Menu items' tags are indices into this order.
    std::stable_sort(keyNames_.begin(), keyNames_.end(), [](const auto& a, const auto& b) {
        return Q(a).compare(Q(b), Qt::CaseInsensitive) < 0;
    });
}

bool TToolsMenu::ReadSwitch(TRegistry& registry, const std::string& name) {
    // A switch that is not present is created as true, so a missing AutoUpdate or
    // UpdateSameVersion means on, and from then on it shows in the list.
    if (registry.GetDataType(name) == win::TRegDataType::rdUnknown)
        registry.WriteBool(name, true);
    return ReadFlag(registry, name, true);
}

std::string TToolsMenu::FirstFreeKey(TRegistry& registry, int from) {
    const std::string root = "\\" + registry.CurrentPath() + "\\";
    // Tries five-digit names upward from from and returns the first one with no key; a negative
    // start counts from 0. E.g. with 00000 to 00002 present and from 1, the answer is "00003".
    for (int n = std::max(0, from);; ++n) {
        const std::string name = FiveDigits(n);
        if (!registry.KeyExists(root + name))
            return name;
    }
}

void TToolsMenu::insert_in_menu() {
    // Without a main menu, the list is still read to find the editor entry and its command line.
    bool visible = true;
    if (mainMenu_) {
        keyNames_.clear();
        if (toolsItem_) {
            visible = toolsItem_->menuAction()->isVisible();
            // The old item may be the one whose click led here: it goes once that is over.
            mainMenu_->removeAction(toolsItem_->menuAction());
            toolsItem_->deleteLater();
        }
        toolsItem_ = new QMenu(Q(caption_), mainMenu_);
        toolsItem_->setObjectName("ToolsMenu");
        toolsItem_->menuAction()->setVisible(visible);
    }

    // read_items refills keyNames_; run_tool later checks each item's tag and key against it.
    const std::vector<TToolItem> items = read_items();
    hasEditor_ = false;
    editorCmdLine_.clear();
    // Each item is put at the front, so walking backwards leaves the items in key order.
    // Unreadable entries get no item, but every tag is still the entry's index into keyNames_.
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        const TToolItem& entry = items[i];
        if (!entry.Readable)
            continue;
        // When several entries name the editor, the backward walk makes the first one in key order
        // win.
        if (LowerText(entry.AppName) == kEditorAppName) {
            hasEditor_ = true;
            editorCmdLine_ = entry.CmdLine;
        }
        if (!toolsItem_ || !mainMenu_)
            continue;
        auto* item = new QAction(Q(entry.MenuText), toolsItem_);
        item->setShortcut(win::HotKeyToKeySequence(entry.HotKey));
        item->setData(i);
        item->setProperty(kToolItemProperty, true);
        item->setProperty(kToolKeyProperty, QByteArray::fromStdString(entry.KeyName));
        // A disabled entry still gets an item, only hidden.
        item->setVisible(entry.Enabled);
        // The lambda captures the item, so run_tool knows which entry was clicked.
        connect(item, &QAction::triggered, this, [this, item] { run_tool(item); });
        const QList<QAction*> actions = toolsItem_->actions();
        QAction* first = actions.isEmpty() ? nullptr : actions.front();
        toolsItem_->insertAction(first, item);
        // A menu here has no second column: the item starts after a separator.
        if (entry.MenuColBreak)
            toolsItem_->insertSeparator(item);
    }

    if (mainMenu_) {
        ClearTakenShortcuts();
        const int count = static_cast<int>(mainMenu_->actions().size());
        // menuPos_ is clamped to the bar's size; a position at or past the end appends the menu.
        menuPos_ = std::clamp(menuPos_, 0, count);
        const QList<QAction*> bar = mainMenu_->actions();
        mainMenu_->insertMenu(menuPos_ < count ? bar[menuPos_] : nullptr, toolsItem_);
    }

    // Only the first build hooks the main window and may offer the editor or the About box; later
    // rebuilds, from a broadcast or a stale click, skip all of it.
    if (firstBuild_) {
        firstBuild_ = false;
        changedMessage_ = win::RegisterWindowMessageA(kToolsChangedMessage);
        hookId_ = win::HookMainWindow([this](win::Message& message) { return app_hook(message); });
        // menu_errors answers the repeated accelerators; the question is asked only when an editor
        // entry exists and autoStartEditor_ is set.
        if (!menu_errors().empty() && hasEditor_ && autoStartEditor_ &&
            MessageBoxText("Tools menu has errors, start tools menu editor to correct them?",
                           "Error in tools menu", MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
            run_command(editorCmdLine_);
        // A raw "/?" among the parameters shows the About box modally, once at start.
        if (aboutBox_ &&
            std::find(parameters_.begin(), parameters_.end(), "/?") != parameters_.end())
            aboutBox_->showmodal();
    }
}

// A key that two actions of a window share triggers neither of them. The window's own
// items come before the Tools menu, and so does an earlier tool: a tool item whose key is
// taken that way shows and starts without it.
void TToolsMenu::ClearTakenShortcuts() {
    QList<QKeySequence> taken;
    // Every action of the window other than tool items counts as taken, including the actions of
    // other menus.
    for (QAction* action : mainMenu_->window()->findChildren<QAction*>())
        if (!action->property(kToolItemProperty).toBool())
            taken += action->shortcuts();
    for (QAction* item : toolsItem_->actions()) {
        const QKeySequence key = item->shortcut();
        if (key.isEmpty())
            continue;
        if (taken.contains(key))
            item->setShortcut(QKeySequence());
        else
            taken += key;
    }
}

std::string TToolsMenu::menu_errors() {
    // Answers each accelerator once per repeat: accelerators e, e, x, e give "ee".
    // usedAccelerators_ is left holding every accelerator seen, in key order and with its
    // duplicates, and the re-read also refreshes keyNames_.
    std::string result;
    usedAccelerators_.clear();
    for (const TToolItem& entry : read_items()) {
        if (!entry.Readable)
            continue;
        const QString accelerator = AcceleratorOf(entry.MenuText);
        if (accelerator.isEmpty())
            continue;
        if (usedAccelerators_.contains(accelerator))
            result += accelerator.toStdString();
        usedAccelerators_ += accelerator;
    }
    return result;
}

std::vector<TToolItem> TToolsMenu::read_items() {
    std::vector<TToolItem> items;
    // Cleared first, so a list that cannot be opened leaves no names and no items; otherwise there
    // is one item per subkey in sorted order, with Readable false for a subkey that would not
    // open.
    keyNames_.clear();
    TRegistry registry;
    registry.SetRootKey(tools_root());
    if (!registry.OpenKeyReadOnly(rootKey_))
        return items;
    ReadKeyNames(registry);
    for (const std::string& key : keyNames_) {
        items.emplace_back();
        ReadItem(registry, key, items.back());
    }
    return items;
}

bool TToolsMenu::read_item(const std::string& keyName, TToolItem& item) {
    // Reads one entry afresh by its key name, so run_tool gets the entry's current values and not
    // those from the time the menu was built.
    TRegistry registry;
    registry.SetRootKey(tools_root());
    return registry.OpenKeyReadOnly(rootKey_) && ReadItem(registry, keyName, item);
}

bool TToolsMenu::ReadItem(TRegistry& registry, const std::string& key, TToolItem& item) {
    // Resetting first means a failed read leaves only KeyName set and Readable false. Missing
    // values take the defaults: Enabled true, MenuColBreak and Want8+3 false, HotKey 0, empty
    // texts.
    item = TToolItem();
    item.KeyName = key;
    const std::string path = "\\" + registry.CurrentPath() + "\\" + key;
    TRegistry entry;
    entry.SetRootKey(registry.RootKey());
    if (key.empty() || !entry.OpenKeyReadOnly(path))
        return false;
    item.Readable = true;
    item.MenuText = ReadText(entry, "MenuText");
    // Only the low 16 bits of the stored number are kept, e.g. 0x12345 becomes 0x2345.
    item.HotKey = static_cast<uint16_t>(ReadNumber(entry, "HotKey", 0) & 0xFFFF);
    item.Enabled = ReadFlag(entry, "Enabled", true);
    item.MenuColBreak = ReadFlag(entry, "MenuColBreak", false);
    item.CmdLine = ReadText(entry, "CmdLine");
    item.Parameters = ReadText(entry, "Parameters");
    item.AppName = ReadText(entry, "AppName");
    // Records whether Want8+3 exists at all; run_tool writes it as false for entries that lack it.
    item.HasWant83 = entry.GetDataType("Want8+3") != win::TRegDataType::rdUnknown;
    item.Want83 = ReadFlag(entry, "Want8+3", false);
    TRegistry extensions;
    extensions.SetRootKey(registry.RootKey());
    // The extensions are the value names under the ValidExtensions subkey; their data is not read,
    // and an unnamed value is skipped.
    if (extensions.OpenKeyReadOnly(path + "\\" + kValidExtensions))
        for (const std::string& name : extensions.GetValueNames())
            if (!name.empty())
                item.ValidExtensions.push_back(name);
    return true;
}

std::string TToolsMenu::fix_accelerator(const std::string& text) {
    // Removes every "&" and puts one before the first ASCII letter or digit whose upper case is
    // not in usedAccelerators_. E.g. with "e" used, "&Edit tools" becomes "E&dit tools". When
    // every candidate is taken, the text comes back with no "&" at all.
    QString plain = Q(text);
    plain.remove('&');
    const QString used = usedAccelerators_.toUpper();
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i].toUpper();
        const bool candidate = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (candidate && !used.contains(c)) {
            plain.insert(i, '&');
            break;
        }
    }
    return plain.toStdString();
}

void TToolsMenu::insert_thisapp() {
    // Finds this program's entry by AppName, ignoring case, and collects the other entries'
    // accelerators for fix_accelerator, or else takes a free key. If AutoUpdate allows, it writes
    // the entry in full when its stored version is missing or older; at the same version with a
    // different path, it asks the user before pointing the entry at this executable.
    TRegistry registry;
    keyNames_.clear();
    usedAccelerators_.clear();
    thisAppKey_.clear();
    if (!OpenRoot(registry))
        return;
    ReadKeyNames(registry);
    const std::string root = "\\" + registry.CurrentPath() + "\\";
    const std::string ownName = UpperText(thisAppName_);
    for (const std::string& key : keyNames_) {
        TRegistry entry;
        entry.SetRootKey(registry.RootKey());
        // An entry that will not open is skipped, and its accelerator is not counted.
        if (!entry.OpenKey(root + key, true))
            continue;
        if (UpperText(ReadText(entry, "AppName")) == ownName) {
            // This program's own accelerator does not count against itself: otherwise
            // every rewrite of its entry would move its accelerator to the next letter.
            thisAppKey_ = key;
            continue;
        }
        usedAccelerators_ += AcceleratorOf(ReadText(entry, "MenuText"));
    }
    if (thisAppKey_.empty())
        thisAppKey_ = FirstFreeKey(registry, static_cast<int>(keyNames_.size()));
    if (!ReadSwitch(registry, "AutoUpdate"))
        return;

    TRegistry entry;
    entry.SetRootKey(registry.RootKey());
    if (!entry.OpenKey(root + thisAppKey_, true))
        return;
    const double stored = StoredVersion(entry);
    // Without an About box the own version is 0, so only a missing or unparseable stored version
    // (-1) leads to a full write.
    const double own = aboutBox_ ? aboutBox_->VersionNumber() : 0.0;
    // Adds this program's extensions as values with false data; values already there are left in
    // place.
    const auto writeExtensions = [&] {
        TRegistry extensions;
        extensions.SetRootKey(registry.RootKey());
        if (extensions.OpenKey(root + thisAppKey_ + "\\" + kValidExtensions, true))
            for (const std::string& extension : thisAppValidExt_)
                extensions.WriteBool(extension, false);
    };
    // A missing version reads as -1, so a new entry is always written in full here; Enabled and
    // MenuColBreak keep any value the user has set.
    if (stored < 0 || stored < own) {
        thisAppMenuText_ = fix_accelerator(thisAppMenuText_);
        entry.WriteString("MenuText", thisAppMenuText_);
        entry.WriteInteger("HotKey", thisAppHotKey_);
        entry.WriteString("CmdLine", ownPath_);
        entry.WriteString("Parameters", thisAppParams_);
        entry.WriteString("AppName", thisAppName_);
        entry.WriteBool("Want8+3", want83_);
        if (aboutBox_)
            entry.WriteString("Version", aboutBox_->Version());
        if (!entry.ValueExists("Enabled"))
            entry.WriteBool("Enabled", true);
        if (!entry.ValueExists("MenuColBreak"))
            entry.WriteBool("MenuColBreak", false);
        writeExtensions();
        broadcast_change();
        return;
    }
    // An entry with a newer stored version is never touched. At the same version, only a CmdLine
    // that differs, compared ignoring case, goes on to the question.
    if (stored != own || UpperText(ReadText(entry, "CmdLine")) == UpperText(ownPath_))
        return;
    if (!ReadSwitch(registry, "UpdateSameVersion"))
        return;
    // "\r" breaks the message into lines; the caption and item text lose their "&" and show the
    // item as caption|item.
    const std::string text = "Do you want to use\r" + ownPath_ + "\r" + "instead of\r" +
                             ReadText(entry, "CmdLine") + "\r" + "when you click on \"" +
                             WithoutAmpersands(caption_) + "|" +
                             WithoutAmpersands(ReadText(entry, "MenuText")) + "\" in the future?";
    const std::string title = aboutBox_ ? aboutBox_->Title() + " has been moved!"
                                        : std::string("This application has been moved!");
    if (MessageBoxText(text, title, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // After a yes only the path and the hot key are forced; the user's other values stay, and
    // missing ones are filled in as for a new entry.
    if (!entry.ValueExists("MenuText"))
        entry.WriteString("MenuText", fix_accelerator(thisAppMenuText_));
    entry.WriteInteger("HotKey", thisAppHotKey_);
    entry.WriteString("CmdLine", ownPath_);
    if (!entry.ValueExists("Parameters"))
        entry.WriteString("Parameters", thisAppParams_);
    if (aboutBox_ && !entry.ValueExists("Version"))
        entry.WriteString("Version", aboutBox_->Version());
    if (!entry.ValueExists("Enabled"))
        entry.WriteBool("Enabled", true);
    if (!entry.ValueExists("MenuColBreak"))
        entry.WriteBool("MenuColBreak", false);
    if (!entry.ValueExists("AppName"))
        entry.WriteString("AppName", thisAppName_);
    if (!entry.ValueExists("Want8+3"))
        entry.WriteBool("Want8+3", want83_);
    if (!entry.KeyExists(root + thisAppKey_ + "\\" + kValidExtensions))
        writeExtensions();
    broadcast_change();
}

void TToolsMenu::WriteEntry(TRegistry& registry, const std::string& key, TToolEntry& entry,
                            bool replaceExtensions) {
    // Throws ERegistryException when the key cannot be opened or created. fix_accelerator works
    // from usedAccelerators_ as the last menu_errors or insert_thisapp left it, and the caller's
    // entry receives the changed text. With replaceExtensions, the old ValidExtensions subkey is
    // deleted, so the new list replaces it instead of adding to it.
    const std::string root = "\\" + registry.CurrentPath() + "\\";
    TRegistry target;
    target.SetRootKey(registry.RootKey());
    if (!target.OpenKey(root + key, true))
        throw win::ERegistryException("cannot open the entry " + key, win::ERROR_ACCESS_DENIED);
    entry.MenuText = fix_accelerator(entry.MenuText);
    target.WriteString("MenuText", entry.MenuText);
    target.WriteInteger("HotKey", entry.HotKey);
    target.WriteString("CmdLine", entry.CmdLine);
    target.WriteString("Parameters", entry.Parameters);
    target.WriteString("AppName", entry.AppName);
    target.WriteBool("Want8+3", entry.Want83);
    target.WriteBool("MenuColBreak", entry.MenuColBreak);
    target.WriteString("Version", entry.Version);
    target.WriteBool("Enabled", entry.Enabled);
    const std::string extensionsKey = root + key + "\\" + kValidExtensions;
    if (replaceExtensions)
        target.DeleteKey(extensionsKey);
    TRegistry extensions;
    extensions.SetRootKey(registry.RootKey());
    if (extensions.OpenKey(extensionsKey, true))
        for (const std::string& extension : entry.ValidExtensions)
            extensions.WriteBool(extension, false);
    broadcast_change();
}

void TToolsMenu::add_app(TToolEntry& entry) {
    // Always writes a new entry at the first free key from 00001, even when an entry with the same
    // AppName exists; nothing is written when AutoUpdate is off.
    TRegistry registry;
    if (!OpenRoot(registry))
        throw win::ERegistryException("cannot open the tools list", win::ERROR_ACCESS_DENIED);
    const std::string key = FirstFreeKey(registry, 1);
    if (!ReadSwitch(registry, "AutoUpdate"))
        return;
    WriteEntry(registry, key, entry, false);
}

void TToolsMenu::change_app(TToolEntry& entry) {
    // Overwrites the entry whose AppName equals entry.AppName exactly, case included, and replaces
    // its extensions; when there is no such entry, a new key is used.
    TRegistry registry;
    if (!OpenRoot(registry))
        throw win::ERegistryException("cannot open the tools list", win::ERROR_ACCESS_DENIED);
    std::string key = app_keyname(entry.AppName);
    if (key.empty())
        key = FirstFreeKey(registry, 1);
    if (!ReadSwitch(registry, "AutoUpdate"))
        return;
    WriteEntry(registry, key, entry, true);
}

std::string TToolsMenu::app_keyname(const std::string& appName) {
    // Answers the last matching key in the order GetKeyNames gives, which is unsorted; the answer
    // is empty when nothing matches or the list cannot be opened.
    TRegistry registry;
    registry.SetRootKey(tools_root());
    if (!registry.OpenKeyReadOnly(rootKey_))
        return {};
    const std::string root = "\\" + registry.CurrentPath() + "\\";
    std::string found;
    for (const std::string& key : registry.GetKeyNames()) {
        TRegistry entry;
        entry.SetRootKey(registry.RootKey());
        if (entry.OpenKeyReadOnly(root + key) && ReadText(entry, "AppName") == appName)
            found = key;
    }
    return found;
}

void TToolsMenu::run_tool(QAction* sender) {
    win::TRegistryWaitBound bound(win::kBusyWaitMs); // for the whole click
    const int tag = sender ? sender->data().toInt() : -1;
    const std::string key =
        sender ? sender->property(kToolKeyProperty).toByteArray().toStdString() : std::string();
    TToolItem item;
    // The item's entry, unless the list changed since the menu was built (the entry was
    // removed, or the item's place now holds another one): then nothing is started or
    // written, and the menu shows the list as it is now.
    if (tag < 0 || tag >= static_cast<int>(keyNames_.size()) || keyNames_[tag] != key ||
        !read_item(key, item)) {
        // The name is taken before the rebuild, which removes the sender's menu and schedules it
        // for deletion.
        const std::string name =
            sender ? WithoutAmpersands(sender->text().toStdString()) : std::string();
        insert_in_menu();
        MessageBoxText("The tool \"" + name + "\" is no longer in the tools list.", "Tools",
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!item.HasWant83) {
        // Written for the tools-menu editor to show; an entry that is gone, or a list that
        // may not be written, is left as it is.
        TRegistry entry;
        entry.SetRootKey(tools_root());
        if (entry.OpenKey(rootKey_ + "\\" + key, false)) {
            try {
                entry.WriteBool("Want8+3", false);
            } catch (const win::ERegistryException&) {
            }
        }
    }
    // The placeholders fill the parameters only: the program started is always the entry's
    // own, and nothing a placeholder gives can name another one.
    const std::string commandLine = command_line(sender, item);
    // A CmdLine holding a quote could close the quotes that command_line puts around it, so such
    // an entry is reported as an error and not started.
    const bool quotable = item.CmdLine.find('"') == std::string::npos;
    // WinExec answers below 32 on failure, and the 2 that run_command gives for an overlong line
    // falls there as well.
    if (!quotable || run_command(commandLine) < 32)
        MessageBoxText("Error running tool " + commandLine + "\rRun the tools menu editor", "Tools",
                       MB_OK | MB_ICONEXCLAMATION);
}

std::string TToolsMenu::command_line(QObject* sender, const TToolItem& item) {
    // The program path is quoted and followed by one blank and the expanded parameters; e.g.
    // CmdLine /usr/bin/ed with "%f" meaning /tmp/a.txt gives "/usr/bin/ed" in quotes, then
    // /tmp/a.txt.
    return "\"" + item.CmdLine + "\" " +
           expand_params(sender, item.Parameters, item.Want83, item.ValidExtensions);
}

std::string TToolsMenu::Meaning(QObject* sender, const std::string& token, bool want83,
                                const std::vector<std::string>& validExtensions) {
    // The owner's OnMeaning handler is asked first, preset with a single NUL byte so that "no
    // answer" can be told apart from an empty answer. Without a handler the meaning starts as the
    // token itself, which is dropped further down so the built-in meanings apply: %d the current
    // directory, %w WindowsDir, %p ProgramDir, %% a percent sign, %0 this program, %1 to %9 the
    // raw parameters.
    std::string meaning = token;
    if (OnMeaning) {
        meaning = std::string(1, '\0');
        OnMeaning(sender, token, meaning);
        // Left at the preset, the handler knew no meaning.
        if (meaning == std::string(1, '\0'))
            meaning.clear();
    }
    // The extension is compared ignoring case. A %f meaning with no extension is dropped whenever
    // a list exists, since ReadItem never puts an empty name in it.
    if (token == "%f" && !validExtensions.empty()) {
        const QString extension = Q(ExtensionOf(meaning)).toUpper();
        const bool listed =
            std::any_of(validExtensions.begin(), validExtensions.end(), [&](const auto& e) {
                return Q(e).compare(extension, Qt::CaseInsensitive) == 0;
            });
        if (!listed)
            meaning.clear();
    }
    if (meaning == token)
        meaning.clear();
    if (meaning.empty()) {
        if (token == "%d") {
            std::error_code error;
            meaning = std::filesystem::current_path(error).string();
        } else if (token == "%w") {
            meaning = WindowsDir();
        } else if (token == "%p") {
            meaning = ProgramDir();
        } else if (token == "%%") {
            meaning = "%";
        } else if (token.size() == 2 && token[1] >= '0' && token[1] <= '9') {
            // A number beyond the parameters given leaves the meaning empty, e.g. %3 with only two
            // parameters.
            const std::size_t n = static_cast<std::size_t>(token[1] - '0');
            if (n == 0)
                meaning = ownPath_;
            else if (n <= parameters_.size())
                meaning = parameters_[n - 1];
        }
    }
    if (want83 && meaning.size() <= kShortPathLimit) {
        std::error_code error;
        // ShortPathOf runs only on meanings that name an existing file or directory.
        if (!meaning.empty() && std::filesystem::exists(meaning, error))
            meaning = ShortPathOf(meaning);
    }
    return meaning;
}

// The text is worked on in passes. Each pass takes the first "%" still open to
// expansion; the placeholder runs from it to the next blank. Its meaning replaces every
// occurrence of it, and is itself searched for placeholders in later passes, except for
// the placeholders whose meanings it stems from (so a meaning that holds its own
// placeholder, or two that hold each other, end). The "%" that "%%" gives is final.
std::string TToolsMenu::expand_params(QObject* sender, const std::string& text, bool want83,
                                      const std::vector<std::string>& validExtensions) {
    struct Piece {
        std::string text;
        bool final = false;
        std::vector<std::string> expanded; // placeholders this piece stems from
    };
    // E.g. with %1 meaning "%2" and %2 meaning "%1", "%1 x" expands as follows: pass 1 makes the
    // piece "%2", which stems from %1; pass 2 makes it "%1", which stems from %1 and %2; that %1
    // is excluded, so the search ends and the result is "%1 x".
    std::vector<Piece> pieces{{text, false, {}}};
    const auto excluded = [](const Piece& piece, const std::string& token) {
        return std::find(piece.expanded.begin(), piece.expanded.end(), token) !=
               piece.expanded.end();
    };
    for (int pass = 0; pass < kMostPasses; ++pass) {
        // The first placeholder open to expansion.
        std::string token;
        for (const Piece& piece : pieces) {
            if (piece.final)
                continue;
            for (std::size_t at = piece.text.find('%'); at != std::string::npos;
                 at = piece.text.find('%', at + 1)) {
                // A placeholder ends only at a blank or at the piece's end, so "%f," is one token
                // that no built-in knows; without a meaning from the handler, it vanishes.
                const std::size_t end = piece.text.find(' ', at);
                std::string candidate =
                    piece.text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (!excluded(piece, candidate)) {
                    token = std::move(candidate);
                    break;
                }
            }
            if (!token.empty())
                break;
        }
        if (token.empty())
            break;
        const std::string meaning = Meaning(sender, token, want83, validExtensions);
        // Only a "%" that came from "%%" is final; whatever a handler gives for %% stays open to
        // later passes.
        const bool literal = token == "%%" && meaning == "%";
        std::vector<Piece> next;
        for (Piece& piece : pieces) {
            // A piece that stems from this token keeps the token as text, which is how
            // self-reference comes to an end.
            if (piece.final || excluded(piece, token)) {
                next.push_back(std::move(piece));
                continue;
            }
            std::size_t from = 0;
            for (std::size_t at = piece.text.find(token); at != std::string::npos;
                 at = piece.text.find(token, from)) {
                if (at > from)
                    next.push_back({piece.text.substr(from, at - from), false, piece.expanded});
                Piece inserted{meaning, literal, piece.expanded};
                inserted.expanded.push_back(token);
                next.push_back(std::move(inserted));
                from = at + token.size();
            }
            if (from < piece.text.size())
                next.push_back({piece.text.substr(from), false, piece.expanded});
        }
        pieces = std::move(next);
        std::size_t total = 0;
        for (const Piece& piece : pieces)
            total += piece.text.size();
        // When either bound stops the passes, the placeholders not yet expanded stay in the result
        // as written.
        if (total > kLongestExpansion)
            break;
    }
    std::string result;
    for (const Piece& piece : pieces)
        result += piece.text;
    // The blanks left at the ends, e.g. by placeholders with empty meanings, are removed.
    return Trimmed(result);
}

int TToolsMenu::run_command(const std::string& commandLine) {
    // A line of more than kLongestCommandLine characters (UTF-8 characters, not bytes) is not
    // started and answers 2.
    if (CharacterCount(commandLine) > kLongestCommandLine)
        return 2;
    return static_cast<int>(win::WinExec(commandLine.c_str(), win::SW_SHOWNORMAL));
}

void TToolsMenu::broadcast_change() {
    // Posts the registered message to every top-level window, with this application's window as
    // wParam so that app_hook can ignore its own broadcast.
    win::PostMessageA(win::HWND_BROADCAST, win::RegisterWindowMessageA(kToolsChangedMessage),
                      static_cast<win::WPARAM>(win::ApplicationWindow()), 1);
}

bool TToolsMenu::app_hook(win::Message& message) {
    // Only the change message from another application's window is handled: the menu is rebuilt,
    // the owner is told through OnBroadcastedChange, and true marks the message as handled. A
    // changedMessage_ of 0 never matches, and every other message goes on unhandled.
    if (message.Msg != changedMessage_ || changedMessage_ == 0 ||
        static_cast<win::HWND>(message.WParam) == win::ApplicationWindow())
        return false;
    win::TRegistryWaitBound bound(win::kBusyWaitMs);
    insert_in_menu();
    if (OnBroadcastedChange)
        OnBroadcastedChange(this);
    return true;
}
