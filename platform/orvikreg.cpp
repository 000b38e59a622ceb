// orvikreg: shows and edits the registry of Orvik and its sister programs.
//
//   orvikreg list KEY                      subkeys and values of KEY
//   orvikreg get KEY NAME                  one value
//   orvikreg set KEY NAME TEXT             writes a string value (the key is created)
//   orvikreg setdword KEY NAME NUMBER      writes a DWORD value
//   orvikreg delete KEY [NAME]             deletes a value, or the key with its subkeys
//   orvikreg where                         the database files of the two roots
//
// KEY begins with its root: HKCU or HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE, as in
// "HKCU\Software\HarkonData". Exit status 0 on success, 1 on a registry error (told
// with its code and what it means: not found, access denied, damaged database, disk
// full, ...), 2 on a wrong command line. A command waits up to a minute in all for other
// programs writing the same registry (a script's many writes at once all get their turn).
#include "util/version.h"
#include "platform/registry.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace win;

namespace {

int Usage() {
    std::fputs("usage: orvikreg list KEY | get KEY NAME | set KEY NAME TEXT |\n"
               "       setdword KEY NAME NUMBER | delete KEY [NAME] | where\n"
               "KEY: HKCU\\path or HKLM\\path\n",
               stderr);
    return 2;
}

// "orvikreg --help": the commands, on standard output.
int Help() {
    std::fputs("Usage: orvikreg list KEY\n"
               "  or:  orvikreg get KEY NAME\n"
               "  or:  orvikreg set KEY NAME TEXT\n"
               "  or:  orvikreg setdword KEY NAME NUMBER\n"
               "  or:  orvikreg delete KEY [NAME]\n"
               "  or:  orvikreg where\n"
               "Shows and edits the registry of Orvik and its sister programs.\n"
               "\n"
               "Commands:\n"
               "  list KEY                  the subkeys and values of KEY\n"
               "  get KEY NAME              one value\n"
               "  set KEY NAME TEXT         writes a string value (the key is created)\n"
               "  setdword KEY NAME NUMBER  writes a DWORD value\n"
               "  delete KEY [NAME]         deletes a value, or the key with its subkeys\n"
               "  where                     the database files of the two roots\n"
               "  --help                    this text, then end\n"
               "  --version                 the program's version, then end\n"
               "\n"
               "KEY begins with its root: HKCU or HKEY_CURRENT_USER, HKLM or\n"
               "HKEY_LOCAL_MACHINE, as in \"HKCU\\Software\\HarkonData\".\n"
               "\n"
               "Exit status: 0 on success, 1 on a registry error (told with its code and\n"
               "what it means), 2 on a wrong command line.\n",
               stdout);
    return 0;
}

bool SplitKey(const std::string& full, HKEY& root, std::string& path) {
    const size_t slash = full.find('\\');
    std::string head = full.substr(0, slash);
    for (char& c : head)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    path = slash == std::string::npos ? std::string("\\") : full.substr(slash);
    if (head == "HKCU" || head == "HKEY_CURRENT_USER")
        root = HKEY_CURRENT_USER;
    else if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE")
        root = HKEY_LOCAL_MACHINE;
    else
        return false;
    return true;
}

// The longest wait of one command for other programs writing the same registry.
constexpr int kCommandWaitMs = 60000;

int Fail(const std::string& what, LONG error) {
    std::fprintf(stderr, "orvikreg: %s: %s (error %d)\n", what.c_str(),
                 RegistryErrorText(error).c_str(), static_cast<int>(error));
    return 1;
}

void PrintValue(TRegistry& reg, const std::string& name) {
    switch (reg.GetDataType(name)) {
    case TRegDataType::rdString:
        std::printf("%s\tREG_SZ\t%s\n", name.c_str(), reg.ReadString(name).c_str());
        break;
    case TRegDataType::rdInteger:
        std::printf("%s\tREG_DWORD\t%d\n", name.c_str(), reg.ReadInteger(name));
        break;
    default:
        std::printf("%s\t(other)\n", name.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "--help" && argc == 2)
        return Help();
    if (command == "--version" && argc == 2) {
        std::printf("orvikreg %s\n", kOrvikVersion);
        return 0;
    }
    if (command == "where") {
        std::printf("HKEY_CURRENT_USER\t%s\nHKEY_LOCAL_MACHINE\t%s\n",
                    RegistryFileOf(HKEY_CURRENT_USER).c_str(),
                    RegistryFileOf(HKEY_LOCAL_MACHINE).c_str());
        return 0;
    }
    HKEY root = nullptr;
    std::string path;
    if (argc < 3 || !SplitKey(argv[2], root, path))
        return Usage();
    const std::string key = argv[2];
    TRegistryWaitBound bound(kCommandWaitMs);
    TRegistry reg;
    reg.SetRootKey(root);
    try {
        if (command == "list" && argc == 3) {
            if (!reg.OpenKeyReadOnly(path))
                return Fail("cannot open " + key, reg.LastError());
            for (const std::string& name : reg.GetKeyNames())
                std::printf("%s\\\n", name.c_str());
            for (const std::string& name : reg.GetValueNames())
                PrintValue(reg, name);
        } else if (command == "get" && argc == 4) {
            if (!reg.OpenKeyReadOnly(path))
                return Fail("cannot open " + key, reg.LastError());
            if (!reg.ValueExists(argv[3]))
                return Fail("cannot read " + std::string(argv[3]), reg.LastError());
            PrintValue(reg, argv[3]);
        } else if ((command == "set" || command == "setdword") && argc == 5) {
            long long number = 0;
            if (command == "setdword") {
                char* end = nullptr;
                number = std::strtoll(argv[4], &end, 0);
                if (!*argv[4] || *end || number < INT32_MIN || number > UINT32_MAX)
                    return Usage();
            }
            if (!reg.OpenKey(path, true))
                return Fail("cannot create or open " + key + " for writing", reg.LastError());
            if (command == "set")
                reg.WriteString(argv[3], argv[4]);
            else
                reg.WriteInteger(argv[3], static_cast<int32_t>(static_cast<uint32_t>(number)));
        } else if (command == "delete" && (argc == 3 || argc == 4)) {
            if (argc == 3) {
                if (!reg.DeleteKey(path))
                    return Fail("cannot delete " + key, reg.LastError());
            } else if (!reg.OpenKey(path, false)) {
                return Fail("cannot open " + key + " for writing", reg.LastError());
            } else if (!reg.DeleteValue(argv[3])) {
                return Fail("cannot delete " + std::string(argv[3]), reg.LastError());
            }
        } else {
            return Usage();
        }
    } catch (const ERegistryException& error) {
        return Fail(error.what(), error.Error());
    }
    return 0;
}
