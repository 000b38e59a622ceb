// TToolsMenu: the Tools menu that every program of the family shares. The list of tools
// lives in the registry; each program shows it as a top-level menu, starts a tool with a
// command line built from the tool's entry and placeholders filled in from the running
// program, enters itself into the list, notices when it has been moved, and tells the
// other programs of the family to rebuild their menus whenever it changes the list.
#pragma once

#include "platform/registry.h"
#include "platform/winmsg.h"

#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenuBar;
class TAbout;

// A placeholder's meaning asked of the owner: Code is the placeholder ("%f"), Meaning
// comes preset to a single NUL character and gets the placeholder's text.
using tmeaningevent =
    std::function<void(QObject* sender, const std::string& code, std::string& meaning)>;

// The record another program passes to add_app and change_app.
struct TToolEntry {
    int32_t Reserved = 0; // read by neither operation
    std::string MenuText;
    uint16_t HotKey = 0;
    bool MenuColBreak = false;
    std::string CmdLine;
    std::string Parameters;
    std::string Version;
    std::string AppName;
    bool Want83 = false; // written as "Want8+3"
    bool Enabled = true;
    std::vector<std::string> ValidExtensions;
};

// One entry of the tools list as read from the registry; values that are missing or
// unreadable give these defaults.
struct TToolItem {
    std::string KeyName;
    bool Readable = false; // false: the entry went away between listing and reading it
    std::string MenuText;
    uint16_t HotKey = 0;
    bool Enabled = true;
    bool MenuColBreak = false;
    std::string CmdLine;
    std::string Parameters; // the registry's bytes as they are, UTF-8 or not
    std::string AppName;
    bool Want83 = false;
    bool HasWant83 = false;                   // the entry holds a "Want8+3" value
    std::vector<std::string> ValidExtensions; // empty: every extension
};

// The name of the message that tells the programs of the family the list has changed.
constexpr const char* kToolsChangedMessage = "DORADADUVEZE";

class TToolsMenu : public QObject {
    Q_OBJECT
public:
    explicit TToolsMenu(QObject* owner = nullptr);
    ~TToolsMenu() override;

    // ---- published properties ----
    QMenuBar* MainMenu() const { return mainMenu_; }
    void SetMainMenu(QMenuBar* value) { mainMenu_ = value; }
    tmeaningevent OnMeaning;
    // Raised after the menu was rebuilt because another program changed the list.
    std::function<void(QObject* sender)> OnBroadcastedChange;
    const std::string& RootKey() const { return rootKey_; }
    void SetRootKey(const std::string& value) { rootKey_ = value; }
    const std::string& ThisAppMenuText() const { return thisAppMenuText_; }
    void SetThisAppMenuText(const std::string& value) { thisAppMenuText_ = value; }
    uint16_t ThisAppHotKey() const { return thisAppHotKey_; }
    void SetThisAppHotKey(uint16_t value) { thisAppHotKey_ = value; }
    const std::string& ThisAppParams() const { return thisAppParams_; }
    void SetThisAppParams(const std::string& value) { thisAppParams_ = value; }
    const std::string& ThisAppName() const { return thisAppName_; }
    void SetThisAppName(const std::string& value) { thisAppName_ = value; }
    // One extension per line; assigning copies the lines.
    const std::vector<std::string>& ThisAppValidExtensions() const { return thisAppValidExt_; }
    void SetThisAppValidExtensions(const std::vector<std::string>& v) { thisAppValidExt_ = v; }
    TAbout* AlderAboutBox() const { return aboutBox_; }
    void SetAlderAboutBox(TAbout* value) { aboutBox_ = value; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }
    int MenuPos() const { return menuPos_; }
    void SetMenuPos(int value) { menuPos_ = value; }
    bool Want83() const { return want83_; }
    void SetWant83(bool value) { want83_ = value; }
    bool AutoStartEditor() const { return autoStartEditor_; }
    void SetAutoStartEditor(bool value) { autoStartEditor_ = value; }
    bool AutoInsertInMenu() const { return autoInsertInMenu_; }
    void SetAutoInsertInMenu(bool value) { autoInsertInMenu_ = value; }
    bool AutoInsertThisApp() const { return autoInsertThisApp_; }
    void SetAutoInsertThisApp(bool value) { autoInsertThisApp_ = value; }
    // The Visible flag of the Tools item; false, and writing does nothing, before it exists.
    bool Visible() const;
    void SetVisible(bool value);

    // The owner has set the properties: enters this program into the list (when
    // AutoInsertThisApp) and builds the menu (when AutoInsertInMenu).
    void Loaded();

    // ---- operations ----
    // Builds or rebuilds the Tools menu from the registry; the first call also hooks the
    // application window for change notices and runs the first-build checks.
    void insert_in_menu();
    // Enters or refreshes this program's own entry; asks whether a moved program should be
    // started from its new place.
    void insert_thisapp();
    // Adds a new entry; Entry's MenuText gets its accelerator.
    void add_app(TToolEntry& entry);
    // Writes the entry of the program named in Entry's AppName, replacing or adding it.
    void change_app(TToolEntry& entry);
    // Key name of the (last) entry whose AppName equals AppName exactly, or empty.
    std::string app_keyname(const std::string& appName);

    // Click handler of every tool item. An item whose entry has gone from the list since
    // the menu was built starts nothing: the menu is built anew and the user told.
    void run_tool(QAction* sender);
    // The entries of the list in key-name order, read without writing anything (so a
    // list that may not be written still shows); KeyNames() follows.
    std::vector<TToolItem> read_items();
    // Reads the entry KeyName without creating it; false when it is not in the list.
    bool read_item(const std::string& keyName, TToolItem& item);
    // The command line that starts Item: its quoted program and its parameters with the
    // placeholders filled.
    std::string command_line(QObject* sender, const TToolItem& item);
    // Fills the placeholders of Text; "%f" only with a file of one of ValidExtensions
    // (any file when empty). See the source for the rules.
    std::string expand_params(QObject* sender, const std::string& text, bool want83,
                              const std::vector<std::string>& validExtensions = {});
    // Starts a command line; a result below 32 means failure. 255 characters or more: 2.
    int run_command(const std::string& commandLine);
    // Text with "&" before its first digit or letter that no entry uses as accelerator yet.
    std::string fix_accelerator(const std::string& text);
    // The accelerator characters that occur more than once in the list (one per repeat).
    std::string menu_errors();
    // The root of the list: the machine-wide root or HKEY_CURRENT_USER.
    win::HKEY tools_root();
    // Tells every program of the family the list has changed.
    void broadcast_change();
    // Rebuilds on another program's change notice; true when the message was one.
    bool app_hook(win::Message& message);

    // ---- state, for the owner and for tests ----
    // The Tools item in the menu bar (null before the first build with a menu bar).
    QMenu* ToolsItem() const { return toolsItem_; }
    const std::vector<std::string>& KeyNames() const { return keyNames_; }
    const QString& UsedAccelerators() const { return usedAccelerators_; }
    const std::string& ThisAppKey() const { return thisAppKey_; }
    // The real path of the running program, taken when the component was made.
    const std::string& OwnPath() const { return ownPath_; }
    // The program's command-line parameters 1 to n ("%1".., "/?"); taken from the
    // application when the component is made.
    const std::vector<std::string>& Parameters() const { return parameters_; }
    void SetParameters(const std::vector<std::string>& value) { parameters_ = value; }

private:
    // Opens RootKey under tools_root in Registry (created when missing).
    bool OpenRoot(win::TRegistry& registry);
    // Reads the entry Key below the open list key of Registry, without writing.
    bool ReadItem(win::TRegistry& registry, const std::string& key, TToolItem& item);
    void ReadKeyNames(win::TRegistry& registry);
    // A Boolean of the open key, written as true first when it is missing.
    bool ReadSwitch(win::TRegistry& registry, const std::string& name);
    void WriteEntry(win::TRegistry& registry, const std::string& key, TToolEntry& entry,
                    bool replaceExtensions);
    std::string FirstFreeKey(win::TRegistry& registry, int from);
    std::string Meaning(QObject* sender, const std::string& token, bool want83,
                        const std::vector<std::string>& validExtensions);
    void ClearTakenShortcuts();

    QMenuBar* mainMenu_ = nullptr;
    std::string rootKey_ = "\\SOFTWARE\\Skarvik\\Toolmenu";
    std::string thisAppMenuText_;
    uint16_t thisAppHotKey_ = 0;
    std::string thisAppParams_ = "%a";
    std::string thisAppName_;
    std::vector<std::string> thisAppValidExt_;
    TAbout* aboutBox_ = nullptr;
    std::string caption_ = "&Tools";
    int menuPos_ = 100;
    bool want83_ = false;
    bool autoStartEditor_ = true;
    bool autoInsertInMenu_ = true;
    bool autoInsertThisApp_ = false;

    std::string ownPath_;
    std::vector<std::string> parameters_;
    std::vector<std::string> keyNames_;
    QString usedAccelerators_;
    std::string thisAppKey_;
    bool hasEditor_ = false;
    std::string editorCmdLine_;
    QPointer<QMenu> toolsItem_; // owned by the menu bar
    bool firstBuild_ = true;
    int hookId_ = -1;
    win::UINT changedMessage_ = 0;
};
