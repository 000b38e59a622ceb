// The registry: keys of typed values under two roots, HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, in place of the Windows registry.
//
// Each root is one SQLite database file:
// - HKEY_CURRENT_USER: $ORVIK_REG_USER when set, else $XDG_CONFIG_HOME/orvik/registry.db
//   (XDG_CONFIG_HOME defaulting to ~/.config);
// - HKEY_LOCAL_MACHINE: $ORVIK_REG_MACHINE when set, else /var/lib/orvik/registry.db, a
//   folder that only the administrator may write, so a normal user's writes are refused.
//
// Key paths and value names are case-insensitive and case-preserving; "\" separates keys
// and a leading "\" is allowed. Subkeys enumerate in name order without regard to case,
// values in the order they were first written. A root that cannot be written (the file or
// its folder is not writable, or the file carries no write permission bit at all) refuses
// writes with ERROR_ACCESS_DENIED; a database file that is damaged or not one of ours
// gives ERROR_BADDB for every access and is left exactly as it is. A call waits up to
// kBusyWaitMs for another program that is writing the same root at that moment, or, inside
// a TRegistryWaitBound, until that bound's one deadline.
//
// Two layers: the Windows-named calls (RegOpenKeyExA, RegQueryValueExA, ...) returning
// error codes, and TRegistry, the registry object the shell components use, which keeps
// one open key and raises ERegistryException where a caller must see a failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace win {

using LONG = int32_t;
using DWORD = uint32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;
struct RegKey;
using HKEY = RegKey*;

// The two roots. Handles of the roots need no RegCloseKey.
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

// Environment variables that move the roots' database files.
constexpr const char* kUserRegistryVariable = "ORVIK_REG_USER";
constexpr const char* kMachineRegistryVariable = "ORVIK_REG_MACHINE";
// The longest wait of one call for another writer of the same database.
constexpr int kBusyWaitMs = 3000;

// Every wait for another writer within its lifetime ends by one deadline, Ms from its
// making, however many registry calls it covers (one user action, one command). An inner
// bound never reaches past an outer one. One per thread.
class TRegistryWaitBound {
public:
    explicit TRegistryWaitBound(int ms);
    ~TRegistryWaitBound();
    TRegistryWaitBound(const TRegistryWaitBound&) = delete;
    TRegistryWaitBound& operator=(const TRegistryWaitBound&) = delete;

private:
    int64_t previous_; // the deadline this one replaced, in steady-clock ticks; 0 for none
};

// Error codes (the Windows numbers).
enum : LONG {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2, // no such key or value
    ERROR_ACCESS_DENIED = 5,  // a write the root refuses, or a key opened for reading
    ERROR_INVALID_HANDLE = 6, // a null or closed handle
    ERROR_DISK_FULL = 112,    // no room to write the database file
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BUSY = 170,               // another writer held the database past the wait's bound
    ERROR_MORE_DATA = 234,          // the caller's buffer is too small; the size needed is given
    ERROR_NO_MORE_ITEMS = 259,      // enumeration index past the end
    ERROR_BADDB = 1009,             // damaged or foreign database file
    ERROR_CANTWRITE = 1013,         // the write failed for another reason
    ERROR_KEY_DELETED = 1018,       // the open key was deleted meanwhile
    ERROR_DATATYPE_MISMATCH = 1629, // TRegistry: a value read as the type it does not have
};

// Value types.
enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

// Access rights: reading or writing. KEY_ALL_ACCESS allows both.
enum : REGSAM {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

// RegCreateKeyExA's disposition.
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

// Opens an existing key below Key (SubKey empty or null: Key itself again).
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM desired, HKEY* result);
// Opens the key below Key, creating every missing key of the path. The reserved, class
// and security arguments of the Windows call are accepted and ignored.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                     REGSAM desired, const void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// Deletes the key below Key together with all its subkeys and values.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Reads a value: its type and data. Data null asks only for type and size. A REG_SZ value
// comes with its terminating NUL.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
// Writes a value, replacing one of the same name (whose spelling is kept). A REG_SZ value
// is stored up to its first NUL.
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
// The subkey at Index in name order (case ignored). NameSize holds the buffer's size and
// gets the name's length without its NUL.
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* keyClass, DWORD* classSize, void* lastWriteTime);
// The value at Index in the order of first writing.
LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);

// A short text for a person of what an error code above means ("damaged database").
std::string RegistryErrorText(LONG error);

// A registry failure the caller must see; Error() is one of the codes above.
class ERegistryException : public std::runtime_error {
public:
    ERegistryException(const std::string& message, LONG error)
        : std::runtime_error(message), error_(error) {}
    LONG Error() const { return error_; }

private:
    LONG error_;
};

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// The registry object: a root, at most one open key, reads and writes of its values.
// Paths that begin with "\" start at the root; others start at the open key (or at the
// root when none is open).
class TRegistry {
public:
    explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return root_; }
    void SetRootKey(HKEY root); // closes the open key
    REGSAM Access() const { return access_; }
    void SetAccess(REGSAM access) { access_ = access; }
    // The open key's path below the root, without a leading "\"; empty when none is open.
    const std::string& CurrentPath() const { return currentPath_; }
    bool HasCurrentKey() const { return current_ != nullptr; }
    // Why the last OpenKey, OpenKeyReadOnly, CreateKey, DeleteKey, KeyExists, ValueExists
    // or DeleteValue answered false (ERROR_SUCCESS after one that answered true).
    LONG LastError() const { return lastError_; }

    // Opens Key for Access, creating it when missing and CanCreate is true. False when the
    // key is missing (and not created) or the root refuses; the open key is then unchanged.
    bool OpenKey(const std::string& key, bool canCreate);
    // Opens an existing key for reading only.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    // Creates the key (with any missing keys above it); false when that fails.
    bool CreateKey(const std::string& key);
    // Deletes the key with all its subkeys and values; false when that fails.
    bool DeleteKey(const std::string& key);
    bool KeyExists(const std::string& key);

    // ---- values of the open key ----
    bool ValueExists(const std::string& name);
    // The value's type; rdUnknown when it is missing or cannot be read.
    TRegDataType GetDataType(const std::string& name);
    // Missing gives an empty text; a value that is not a string raises ERROR_DATATYPE_MISMATCH.
    std::string ReadString(const std::string& name);
    // Missing raises ERROR_FILE_NOT_FOUND; a value that is not a DWORD raises
    // ERROR_DATATYPE_MISMATCH. ReadBool is ReadInteger != 0.
    int32_t ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);
    // A refused or failed write raises its error.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value); // DWORD 0 or 1
    bool DeleteValue(const std::string& name);
    // Names of the open key's subkeys (name order, case ignored) and of its values (order of
    // first writing); empty when no key is open or it cannot be read.
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();

private:
    // The handle Key starts from and the path relative to it.
    HKEY BaseFor(const std::string& key, std::string& relative) const;
    HKEY Current() const;

    HKEY root_;
    HKEY current_ = nullptr;
    std::string currentPath_;
    REGSAM access_;
    LONG lastError_ = ERROR_SUCCESS;
};

// Where a root's database file lives now (after the environment variables).
std::string RegistryFileOf(HKEY root);

} // namespace win
