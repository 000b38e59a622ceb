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
// "HKCU\Software\HarkonData". Exit status 0 on success, 1 on a registry error, 2 on a
// wrong command line.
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

int Fail(const char* what, LONG error) {
    std::fprintf(stderr, "orvikreg: %s (error %d)\n", what, static_cast<int>(error));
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
    TRegistry reg;
    reg.SetRootKey(root);
    try {
        if (command == "list" && argc == 3) {
            if (!reg.OpenKeyReadOnly(path))
                return Fail("cannot open the key", ERROR_FILE_NOT_FOUND);
            for (const std::string& name : reg.GetKeyNames())
                std::printf("%s\\\n", name.c_str());
            for (const std::string& name : reg.GetValueNames())
                PrintValue(reg, name);
        } else if (command == "get" && argc == 4) {
            if (!reg.OpenKeyReadOnly(path) || !reg.ValueExists(argv[3]))
                return Fail("no such value", ERROR_FILE_NOT_FOUND);
            PrintValue(reg, argv[3]);
        } else if ((command == "set" || command == "setdword") && argc == 5) {
            if (!reg.OpenKey(path, true))
                return Fail("cannot create or open the key for writing", ERROR_ACCESS_DENIED);
            if (command == "set") {
                reg.WriteString(argv[3], argv[4]);
            } else {
                char* end = nullptr;
                const long long number = std::strtoll(argv[4], &end, 0);
                if (!*argv[4] || *end || number < INT32_MIN || number > UINT32_MAX)
                    return Usage();
                reg.WriteInteger(argv[3], static_cast<int32_t>(static_cast<uint32_t>(number)));
            }
        } else if (command == "delete" && (argc == 3 || argc == 4)) {
            if (argc == 3) {
                if (!reg.DeleteKey(path))
                    return Fail("cannot delete the key", ERROR_ACCESS_DENIED);
            } else if (!reg.OpenKey(path, false) || !reg.DeleteValue(argv[3])) {
                return Fail("cannot delete the value", ERROR_ACCESS_DENIED);
            }
        } else {
            return Usage();
        }
    } catch (const ERegistryException& error) {
        return Fail(error.what(), error.Error());
    }
    return 0;
}
