/*
 * Stores registry-style keys and values in one SQLite database per root (the current user's and
 * the machine's) and offers a handle-based Reg* API over it, with TRegistry as a class on top.
 * Each Reg* call takes g_lock and then reaches the root's database through Connect, which opens or
 * reuses the connection kept in g_stores and checks or installs the schema. Keys are rows that
 * chain to their parent, and a handle holds only its root and path. Each operation therefore walks
 * the path again with FindKey. Writes run in one immediate transaction through Write. TRegistry
 * keeps a current key handle, and relative key names and value calls act on it.
 */
#include "platform/registry.h"

#include "util/texts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace win {

// An open key: its root and its path below the root, one name per level.
struct RegKey {
    int root; // 0: HKEY_CURRENT_USER, 1: HKEY_LOCAL_MACHINE
    std::vector<std::string> path;
    // Set when the handle was opened asking for KEY_SET_VALUE or KEY_CREATE_SUB_KEY;
    // RegSetValueExA and RegDeleteValueA refuse handles without it.
    bool write;
};

namespace {

// The two root handles are static objects; HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE point at them,
// and an empty path means the root key itself.
RegKey g_userRoot{0, {}, true};
RegKey g_machineRoot{1, {}, true};

bool IsRoot(HKEY key) {
    // Compared by address, so only the two static roots count; RegCloseKey relies on this to never
    // delete them.
    return key == &g_userRoot || key == &g_machineRoot;
}

// Marks a database as a registry of this program ("ORVK").
constexpr int kApplicationId = 0x4F52564B;
// The root key's row; every other key descends from it.
constexpr sqlite3_int64 kRootId = 1;

// The fold columns hold the folded names, so UNIQUE(parent, fold) and UNIQUE(key, fold) make names
// unique without regard to case while name keeps the spelling first given. Row 1 is the root with
// a NULL parent. AUTOINCREMENT ids on vals only grow, which gives RegEnumValueA its insertion
// order.
const char* const kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    "PRAGMA application_id = 1330796107;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1330796107);

// Names are compared in this form: Unicode case folded to upper case.
std::string Fold(const std::string& name) {
    return UpperText(name);
}

// Splits at backslashes and drops empty parts, so "\\A\\\\B\\" gives {"A", "B"}, and a null or
// empty path gives no parts (the root).
std::vector<std::string> SplitPath(const char* path) {
    std::vector<std::string> parts;
    if (!path)
        return parts;
    std::string part;
    for (const char* c = path;; ++c) {
        if (*c == '\\' || *c == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*c == '\0')
                break;
        } else {
            part += *c;
        }
    }
    return parts;
}

// A non-empty HOME wins, then the password database entry, and /tmp only when neither gives a
// folder.
std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

bool HasWriteBit(const struct stat& info) {
    return (info.st_mode & 0222) != 0;
}

// Whether this process may write the folder (and a file in it, when given): permission
// granted and, so that a root marked read-only stays read-only even for the
// administrator, at least one write bit set.
bool MayWrite(const std::string& dir, const std::string& file) {
    // For the superuser access() reports success whatever the mode bits are, so the write-bit test
    // is what keeps a read-only file or folder from being written.
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !HasWriteBit(info) ||
        access(dir.c_str(), W_OK) != 0)
        return false;
    // No file given means the file does not exist yet and will be created, so only the folder
    // matters.
    if (file.empty())
        return true;
    return stat(file.c_str(), &info) == 0 && HasWriteBit(info) && access(file.c_str(), W_OK) == 0;
}

// Makes the folders of Dir that are missing, each with Mode (the user's folders are
// private). A folder that exists keeps its mode, whoever else shares it.
bool MakeFolders(const std::string& dir, mode_t mode) {
    // Builds the path one component at a time; for "/a/b" it tries "/", "/a" and "/a/b", and
    // EEXIST is ignored for each.
    std::filesystem::path made;
    for (const auto& part : std::filesystem::path(dir)) {
        made /= part;
        if (mkdir(made.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir also reports EEXIST when a plain file is in the way, so the final check confirms that
    // Dir really is a folder.
    std::error_code error;
    return std::filesystem::is_directory(dir, error);
}

LONG ErrorOf(int rc, bool writing) {
    // Masking with 0xFF reduces an extended SQLite code to its primary code, so the mapping holds
    // whether or not extended codes are on.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return ERROR_BADDB;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        // When reading, a file that cannot be opened or used counts as a damaged database; when
        // writing, it counts as a refusal.
        return writing ? ERROR_ACCESS_DENIED : ERROR_BADDB;
    default:
        return writing ? ERROR_CANTWRITE : ERROR_BADDB;
    }
}

// A prepared statement that finalises itself.
class Statement {
public:
    // rc_ holds the first failure of preparing or binding. Later Bind calls are then skipped, and
    // Step returns that failure, so callers check only Step's result.
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    // sqlite3_finalize on a null statement (a failed prepare) is a harmless no-op.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    Statement& Bind(int index, sqlite3_int64 value) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                    SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, const std::string& bytes) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                    SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        // An earlier prepare or bind error is returned without stepping.
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW)
            return rc_;
        const int rc = sqlite3_step(stmt_);
        // DONE is kept as SQLITE_OK so the statement may be stepped again; any error sticks.
        rc_ = rc == SQLITE_ROW ? SQLITE_ROW : rc == SQLITE_DONE ? SQLITE_OK : rc;
        return rc;
    }
    sqlite3_int64 Int(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string Text(int column) {
        // Read as a blob with its byte count, so text or data with embedded NULs comes back whole.
        const auto* text = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return text ? std::string(static_cast<const char*>(text), static_cast<size_t>(size))
                    : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_;
};

// One root's database connection, opened when first needed and kept while the root's file
// stays the same.
struct Store {
    // The path this store belongs to; Connect drops the connection when RegistryFileOf gives
    // another path.
    std::string file;
    // Device and inode of the opened file; if the path later names a different file, for example
    // one replaced by another program, Connect reopens it.
    dev_t device = 0; // the file the connection has open
    ino_t inode = 0;
    sqlite3* db = nullptr;
    // Whether the folder and file passed MayWrite when opened; the connection was then opened
    // read-write.
    bool writable = false;
    bool empty = false; // an empty file that could not be given the schema (read-only)

    void Close() {
        sqlite3_close_v2(db);
        db = nullptr;
        writable = false;
        empty = false;
    }
};

// Indexed by RegKey::root: 0 is the user's store and 1 the machine's.
Store g_stores[2];

using Clock = std::chrono::steady_clock;
// The deadline of the innermost TRegistryWaitBound of this thread; 0 for none.
thread_local int64_t t_waitDeadline = 0;

// SQLite's busy handler: waits for another writer in short, uneven steps (so that many
// waiting programs do not wake in step), until the thread's bound or, without one, until
// kBusyWaitMs after this statement first found the database busy.
int WaitForWriter(void*, int count) {
    // Each busy episode starts with count 0, so firstBusy marks the start of this statement's
    // wait.
    thread_local Clock::time_point firstBusy;
    const Clock::time_point now = Clock::now();
    if (count == 0)
        firstBusy = now;
    const Clock::time_point deadline = t_waitDeadline != 0
                                           ? Clock::time_point(Clock::duration(t_waitDeadline))
                                           : firstBusy + std::chrono::milliseconds(kBusyWaitMs);
    // Returning 0 makes SQLite give up with SQLITE_BUSY, which ErrorOf turns into ERROR_BUSY.
    if (now >= deadline)
        return 0;
    // Seeded with the process id, so different programs draw different jitter.
    thread_local std::minstd_rand jitter(static_cast<unsigned>(getpid()));
    // Steps grow by 1 ms per retry up to 10 ms, plus 0 to 1999 µs of jitter: retry 0 sleeps 1 to 3
    // ms, and retry 9 or later sleeps 10 to 12 ms.
    const auto step = std::chrono::microseconds(std::min(count + 1, 10) * 1000 +
                                                static_cast<int>(jitter() % 2000));
    // Never sleeps past the deadline, so the last retry comes right at it.
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
    return 1;
}
// Serialises all Reg* calls that touch the databases and the shared g_stores in this process.
std::recursive_mutex g_lock;

bool Exec(sqlite3* db, const char* sql, int& rc) {
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK;
}

// Checks an opened database: intact, and either ours or empty (then given the schema when
// it may be written). Leaves a foreign or damaged file untouched.
LONG Examine(Store& store) {
    // quick_check(1) returns the single row "ok" for a sound file; a busy file is told apart so
    // that the caller can retry.
    int rc = SQLITE_OK;
    {
        Statement check(store.db, "PRAGMA quick_check(1)");
        rc = check.Step();
        if (rc != SQLITE_ROW)
            return ErrorOf(rc, false) == ERROR_BUSY ? ERROR_BUSY : ERROR_BADDB;
        if (check.Text(0) != "ok")
            return ERROR_BADDB;
    }
    // Reads the application id and the number of schema objects; an empty file has id 0 and no
    // objects.
    const auto identify = [&](sqlite3_int64& id, sqlite3_int64& tables) {
        Statement app(store.db, "PRAGMA application_id");
        if (app.Step() != SQLITE_ROW)
            return false;
        id = app.Int(0);
        Statement count(store.db, "SELECT count(*) FROM sqlite_master");
        if (count.Step() != SQLITE_ROW)
            return false;
        tables = count.Int(0);
        return true;
    };
    sqlite3_int64 id = 0, tables = 0;
    if (!identify(id, tables))
        return ERROR_BADDB;
    if (id == kApplicationId)
        return ERROR_SUCCESS;
    if (id != 0 || tables != 0)
        return ERROR_BADDB; // someone else's database
    // An empty file that may not be written stays empty; Connect then reports it as
    // ERROR_FILE_NOT_FOUND, as if it did not exist.
    if (!store.writable) {
        store.empty = true;
        return ERROR_SUCCESS;
    }
    // Empty: give it the schema, unless another program did so meanwhile.
    if (!Exec(store.db, "BEGIN IMMEDIATE", rc))
        return ErrorOf(rc, true);
    if (!identify(id, tables)) {
        Exec(store.db, "ROLLBACK", rc);
        return ERROR_BADDB;
    }
    LONG result = ERROR_SUCCESS;
    if (id == 0 && tables == 0) {
        if (!Exec(store.db, kSchema, rc))
            result = ErrorOf(rc, true);
    } else if (id != kApplicationId) {
        result = ERROR_BADDB;
    }
    if (result == ERROR_SUCCESS && Exec(store.db, "COMMIT", rc))
        return ERROR_SUCCESS;
    Exec(store.db, "ROLLBACK", rc);
    // A schema or identity failure takes precedence; otherwise the failed COMMIT's code is
    // reported.
    return result != ERROR_SUCCESS ? result : ErrorOf(rc, true);
}

// The connection of Root's database, able to write when Writing. ERROR_FILE_NOT_FOUND
// when reading a root whose file does not exist yet.
LONG Connect(int root, bool writing, sqlite3*& db) {
    // Steps: reuse the open connection if it still fits; otherwise close it, refuse non-regular
    // files, create missing folders for a write, open read-write or read-only depending on
    // MayWrite, and record the file's identity. It then sets the busy handler and foreign keys and
    // examines the contents.
    Store& store = g_stores[root];
    const std::string file = RegistryFileOf(root == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    if (file != store.file) {
        store.Close();
        store.file = file;
    }
    struct stat info {};
    const bool exists = stat(file.c_str(), &info) == 0;
    const std::string dir = std::filesystem::path(file).parent_path().string();
    // The open connection serves while it has the same file open; a write asks again
    // whether the file may be written.
    if (store.db && exists && info.st_dev == store.device && info.st_ino == store.inode &&
        !(store.empty && writing)) {
        // Permissions may have changed since the open, so each write checks the folder and file
        // again.
        if (writing && !(store.writable && MayWrite(dir, file)))
            return ERROR_ACCESS_DENIED;
        db = store.db;
        return store.empty ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }
    store.Close();
    if (exists && !S_ISREG(info.st_mode))
        return ERROR_BADDB;
    if (!exists) {
        if (!writing)
            return ERROR_FILE_NOT_FOUND;
        // The user's folders are made private (0700), and the machine's readable by all (0755).
        if (!MakeFolders(dir, root == 0 ? 0700 : 0755))
            return ERROR_ACCESS_DENIED;
    }
    store.writable = MayWrite(dir, exists ? file : std::string());
    if (writing && !store.writable)
        return ERROR_ACCESS_DENIED;
    const int flags =
        store.writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // SQLITE_OPEN_NOFOLLOW makes the open fail when the database path is a symbolic link.
    int rc = sqlite3_open_v2(file.c_str(), &store.db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        store.Close();
        return writing ? ERROR_ACCESS_DENIED : ERROR_BADDB;
    }
    // Stat again after the open, since the open may have just created the file.
    if (stat(file.c_str(), &info) == 0) {
        store.device = info.st_dev;
        store.inode = info.st_ino;
    }
    sqlite3_busy_handler(store.db, WaitForWriter, nullptr);
    // Basic result codes keep ErrorOf's switch simple.
    sqlite3_extended_result_codes(store.db, 0);
    // Needed per connection for the ON DELETE CASCADE clauses, which remove a deleted key's
    // subkeys and values.
    Exec(store.db, "PRAGMA foreign_keys = ON", rc);
    const LONG examined = Examine(store);
    if (examined != ERROR_SUCCESS) {
        store.Close();
        return examined;
    }
    if (store.empty && writing) {
        store.Close();
        return ERROR_ACCESS_DENIED;
    }
    db = store.db;
    return store.empty ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// The row of the key at Path, or ERROR_FILE_NOT_FOUND.
LONG FindKey(sqlite3* db, const std::vector<std::string>& path, sqlite3_int64& id) {
    // One query per level, starting from the root row: for {"A", "B"} it finds A under row 1, then
    // B under A. An empty path yields the root.
    id = kRootId;
    for (const std::string& name : path) {
        Statement find(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
        find.Bind(1, id).Bind(2, Fold(name));
        const int rc = find.Step();
        if (rc == SQLITE_DONE)
            return ERROR_FILE_NOT_FOUND;
        if (rc != SQLITE_ROW)
            return ErrorOf(rc, false);
        id = find.Int(0);
    }
    return ERROR_SUCCESS;
}

// A failed write that the system refused for want of room is a full disk.
LONG WithCause(sqlite3* db, LONG error) {
    // Only ERROR_CANTWRITE is refined; other errors already name their cause.
    if (error != ERROR_CANTWRITE)
        return error;
    const auto noRoom = [](int cause) {
        return cause == ENOSPC || cause == EDQUOT || cause == EFBIG;
    };
    // The database file keeps the cause of its last failed write even when the rollback
    // that followed made other system calls.
    int lastOfFile = 0;
    // The connection's system errno may have been overwritten during the rollback, so the file's
    // own last errno is checked as well.
    sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &lastOfFile);
    return noRoom(sqlite3_system_errno(db)) || noRoom(lastOfFile) ? ERROR_DISK_FULL : error;
}

// Runs Work inside one write transaction of Root's database.
template <typename Work> LONG Write(int root, Work work) {
    // BEGIN IMMEDIATE takes the write lock up front, so the busy wait happens here and not halfway
    // through Work's statements.
    sqlite3* db = nullptr;
    if (const LONG error = Connect(root, true, db); error != ERROR_SUCCESS)
        return error;
    int rc = SQLITE_OK;
    if (!Exec(db, "BEGIN IMMEDIATE", rc))
        return WithCause(db, ErrorOf(rc, true));
    const LONG result = WithCause(db, work(db));
    if (result == ERROR_SUCCESS && Exec(db, "COMMIT", rc))
        return ERROR_SUCCESS;
    // The error is worked out before ROLLBACK, so WithCause still sees the errno of the failed
    // write.
    const LONG failed = result != ERROR_SUCCESS ? result : WithCause(db, ErrorOf(rc, true));
    Exec(db, "ROLLBACK", rc);
    return failed;
}

// Copies Base and appends Sub's parts; a leading backslash in Sub adds nothing, because SplitPath
// drops empty parts.
std::vector<std::string> Join(const std::vector<std::string>& base, const char* sub) {
    std::vector<std::string> path = base;
    for (std::string& part : SplitPath(sub))
        path.push_back(std::move(part));
    return path;
}

bool Valid(HKEY key) {
    // Only null is rejected; any other pointer is taken to be a RegKey.
    return key != nullptr;
}

// Copies Name into a caller's buffer of *Size characters.
LONG GiveName(const std::string& name, char* buffer, DWORD* size) {
    // A null buffer asks only for the length and succeeds. The buffer must also hold the NUL: for
    // "abc", *Size 3 gives ERROR_MORE_DATA with *Size 3, and *Size 4 copies four bytes and sets
    // *Size to 3.
    if (!size)
        return ERROR_INVALID_PARAMETER;
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size());
        return buffer ? ERROR_MORE_DATA : ERROR_SUCCESS;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies a value's data (with the NUL of a string) into a caller's buffer.
LONG GiveData(DWORD type, const std::string& stored, DWORD* typeOut, BYTE* data, DWORD* size) {
    // Strings are stored without their NUL and returned with one: "hi" needs 3 bytes. A null Data
    // with a Size reports the size only, and a Data without a Size is invalid.
    if (typeOut)
        *typeOut = type;
    std::string bytes = stored;
    if (type == REG_SZ)
        bytes.push_back('\0');
    if (!size)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

// A null value name means the key's unnamed value, stored under the empty name.
LONG QueryValue(HKEY key, const char* valueName, DWORD& type, std::string& data) {
    sqlite3* db = nullptr;
    if (const LONG error = Connect(key->root, false, db); error != ERROR_SUCCESS)
        return error;
    sqlite3_int64 id = 0;
    if (const LONG error = FindKey(db, key->path, id); error != ERROR_SUCCESS)
        return error == ERROR_FILE_NOT_FOUND && !IsRoot(key) ? ERROR_KEY_DELETED : error;
    Statement read(db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
    read.Bind(1, id).Bind(2, Fold(valueName ? valueName : ""));
    const int rc = read.Step();
    if (rc == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return ErrorOf(rc, false);
    type = static_cast<DWORD>(read.Int(0));
    data = read.Text(1);
    return ERROR_SUCCESS;
}

// Index-th row of a listing of Key's subkeys or values.
LONG EnumRow(HKEY key, const char* sql, DWORD index, std::string& name, DWORD* type,
             std::string* data) {
    // Each call runs one query with LIMIT 1 OFFSET Index, so listing N entries takes N+1 queries,
    // and changes between calls shift the entries.
    sqlite3* db = nullptr;
    if (const LONG error = Connect(key->root, false, db); error != ERROR_SUCCESS)
        return error == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : error;
    sqlite3_int64 id = 0;
    if (const LONG error = FindKey(db, key->path, id); error != ERROR_SUCCESS)
        return error == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : error;
    Statement list(db, sql);
    list.Bind(1, id).Bind(2, static_cast<sqlite3_int64>(index));
    const int rc = list.Step();
    if (rc == SQLITE_DONE)
        return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW)
        return ErrorOf(rc, false);
    name = list.Text(0);
    if (type)
        *type = static_cast<DWORD>(list.Int(1));
    if (data)
        *data = list.Text(2);
    return ERROR_SUCCESS;
}

} // namespace

TRegistryWaitBound::TRegistryWaitBound(int ms) : previous_(t_waitDeadline) {
    // Negative times count as 0. The stored deadline is in steady_clock ticks, the form
    // WaitForWriter reads back.
    const int64_t mine =
        (Clock::now() + std::chrono::milliseconds(std::max(0, ms))).time_since_epoch().count();
    // Nested bounds can only shorten the wait: an outer bound of 500 ms and an inner one of 2000
    // ms keep the outer deadline.
    t_waitDeadline = previous_ != 0 ? std::min(previous_, mine) : mine;
}

TRegistryWaitBound::~TRegistryWaitBound() {
    // Restores the enclosing bound, or none, so bounds must end in reverse order of creation, as
    // scoped objects on one thread do.
    t_waitDeadline = previous_;
}

std::string RegistryErrorText(LONG error) {
    switch (error) {
    case ERROR_SUCCESS:
        return "success";
    case ERROR_FILE_NOT_FOUND:
        return "not found";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_INVALID_HANDLE:
        return "invalid handle";
    case ERROR_DISK_FULL:
        return "disk full";
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case ERROR_BUSY:
        return "busy: another program kept the database locked";
    case ERROR_MORE_DATA:
        return "buffer too small";
    case ERROR_NO_MORE_ITEMS:
        return "no more items";
    case ERROR_BADDB:
        return "damaged database";
    case ERROR_CANTWRITE:
        return "cannot write";
    case ERROR_KEY_DELETED:
        return "the key was deleted";
    case ERROR_DATATYPE_MISMATCH:
        return "wrong data type";
    default:
        return "unknown error";
    }
}

const HKEY HKEY_CURRENT_USER = &g_userRoot;
const HKEY HKEY_LOCAL_MACHINE = &g_machineRoot;

std::string RegistryFileOf(HKEY root) {
    // Any handle other than the machine root, including a subkey handle of the machine root,
    // selects the user's file.
    const bool user = root != HKEY_LOCAL_MACHINE;
    if (const char* own = std::getenv(user ? kUserRegistryVariable : kMachineRegistryVariable);
        own && *own)
        return own;
    if (!user)
        return "/var/lib/orvik/registry.db";
    std::string config;
    // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise the user's file goes
    // under HOME's .config folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = HomeDir() + "/.config";
    return config + "/orvik/registry.db";
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM desired, HKEY* result) {
    std::lock_guard guard(g_lock);
    if (!Valid(key) || !result)
        return ERROR_INVALID_HANDLE;
    *result = nullptr;
    // Asking for write access connects for writing now, so a registry that may not be written
    // fails at open time rather than on the first write.
    const bool write = (desired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
    sqlite3* db = nullptr;
    const std::vector<std::string> path = Join(key->path, subKey);
    if (const LONG error = Connect(key->root, write, db); error != ERROR_SUCCESS) {
        // Without a file only the root itself can be opened; any subkey is reported as not found.
        if (error != ERROR_FILE_NOT_FOUND || !path.empty())
            return error;
        // A root without a file yet: the root key itself is there, empty.
    } else {
        sqlite3_int64 id = 0;
        if (const LONG found = FindKey(db, path, id); found != ERROR_SUCCESS)
            return found;
    }
    *result = new RegKey{key->root, path, write};
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM desired, const void*,
                     HKEY* result, DWORD* disposition) {
    std::lock_guard guard(g_lock);
    if (!Valid(key) || !result)
        return ERROR_INVALID_HANDLE;
    *result = nullptr;
    const std::vector<std::string> path = Join(key->path, subKey);
    bool created = false;
    // Looking up and inserting happen in one transaction, so concurrent creators cannot make
    // duplicate levels; UNIQUE(parent, fold) also forbids them.
    const LONG error = Write(key->root, [&](sqlite3* db) -> LONG {
        sqlite3_int64 id = kRootId;
        for (const std::string& name : path) {
            Statement find(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
            find.Bind(1, id).Bind(2, Fold(name));
            const int rc = find.Step();
            if (rc == SQLITE_ROW) {
                id = find.Int(0);
                continue;
            }
            if (rc != SQLITE_DONE)
                return ErrorOf(rc, true);
            // The new row keeps the spelling given, and its fold column makes later lookups ignore
            // case.
            Statement add(db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
            add.Bind(1, id).Bind(2, name).Bind(3, Fold(name));
            if (const int added = add.Step(); added != SQLITE_DONE)
                return ErrorOf(added, true);
            // The new row becomes the parent of the next level: for {"A", "B"} with no A yet, A is
            // inserted under the root and B under the new A.
            id = sqlite3_last_insert_rowid(db);
            created = true;
        }
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return error;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    const bool write = (desired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
    *result = new RegKey{key->root, path, write};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    // Root handles are static and are never freed.
    if (!IsRoot(key))
        delete key;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    std::lock_guard guard(g_lock);
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    const std::vector<std::string> path = Join(key->path, subKey);
    if (path.empty())
        return ERROR_INVALID_PARAMETER; // the root stays
    return Write(key->root, [&](sqlite3* db) -> LONG {
        sqlite3_int64 id = 0;
        if (const LONG error = FindKey(db, path, id); error != ERROR_SUCCESS)
            return error;
        // Foreign keys being on, deleting the key row cascades to all its subkeys and their
        // values.
        Statement remove(db, "DELETE FROM keys WHERE id = ?");
        remove.Bind(1, id);
        return ErrorOf(remove.Step(), true);
    });
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
    std::lock_guard guard(g_lock);
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    if (!key->write)
        return ERROR_ACCESS_DENIED;
    return Write(key->root, [&](sqlite3* db) -> LONG {
        sqlite3_int64 id = 0;
        if (const LONG error = FindKey(db, key->path, id); error != ERROR_SUCCESS)
            return error;
        Statement remove(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
        remove.Bind(1, id).Bind(2, Fold(valueName ? valueName : ""));
        if (const int rc = remove.Step(); rc != SQLITE_DONE)
            return ErrorOf(rc, true);
        // DELETE succeeds even when no row matched, so the change count tells whether the value
        // existed.
        return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
    std::lock_guard guard(g_lock);
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    DWORD storedType = REG_NONE;
    std::string stored;
    if (const LONG error = QueryValue(key, valueName, storedType, stored); error != ERROR_SUCCESS)
        return error;
    return GiveData(storedType, stored, type, data, dataSize);
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    std::lock_guard guard(g_lock);
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    if (!key->write)
        return ERROR_ACCESS_DENIED;
    // A DWORD must be exactly four bytes, and a null buffer is allowed only with size 0.
    if ((!data && dataSize) || (type == REG_DWORD && dataSize != sizeof(DWORD)))
        return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data), dataSize);
    // A string is cut at its first NUL: "ab\0c" with size 5 is stored as "ab".
    if (type == REG_SZ)
        bytes.resize(std::strlen(bytes.c_str())); // up to the first NUL
    const std::string name = valueName ? valueName : "";
    return Write(key->root, [&](sqlite3* db) -> LONG {
        sqlite3_int64 id = 0;
        if (const LONG error = FindKey(db, key->path, id); error != ERROR_SUCCESS)
            return error == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : error;
        // The upsert keeps the row's id and first spelling of the name, so setting "COLOR" after
        // "Color" changes only type and data, and the value keeps its place in RegEnumValueA's
        // order.
        Statement put(db, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
                          " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type,"
                          " data = excluded.data");
        put.Bind(1, id).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, bytes);
        return ErrorOf(put.Step(), true);
    });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char*, DWORD*,
                   void*) {
    std::lock_guard guard(g_lock);
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    std::string found;
    const LONG error = EnumRow(key,
                               "SELECT name FROM keys WHERE parent = ?"
                               " ORDER BY fold, name LIMIT 1 OFFSET ?",
                               index, found, nullptr, nullptr);
    return error != ERROR_SUCCESS ? error : GiveName(found, name, nameSize);
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type,
                   BYTE* data, DWORD* dataSize) {
    std::lock_guard guard(g_lock);
    if (!Valid(key))
        return ERROR_INVALID_HANDLE;
    std::string found, stored;
    DWORD storedType = REG_NONE;
    const LONG error = EnumRow(key,
                               "SELECT name, type, data FROM vals WHERE key = ?"
                               " ORDER BY id LIMIT 1 OFFSET ?",
                               index, found, &storedType, &stored);
    if (error != ERROR_SUCCESS)
        return error;
    if (const LONG named = GiveName(found, name, nameSize); named != ERROR_SUCCESS)
        return named;
    // With neither buffer nor size asked for, only the type is reported.
    if (!data && !dataSize) {
        if (type)
            *type = storedType;
        return ERROR_SUCCESS;
    }
    return GiveData(storedType, stored, type, data, dataSize);
}

// ---- TRegistry ----

namespace {

std::string Quoted(const std::string& name) {
    // Used to quote key and value names in exception messages.
    return "'" + name + "'";
}

} // namespace

// Starts at the user's root with no current key.
TRegistry::TRegistry(REGSAM access) : root_(HKEY_CURRENT_USER), access_(access) {}

TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    root_ = root;
}

// A leading backslash makes Key relative to the root, otherwise it is relative to the current key.
// With current key "Software\\A", "B" means Software\A\B and "\\B" means B; Relative keeps the
// backslash, which SplitPath ignores.
HKEY TRegistry::BaseFor(const std::string& key, std::string& relative) const {
    relative = key;
    if (!key.empty() && key.front() == '\\')
        return root_;
    return current_ ? current_ : root_;
}

HKEY TRegistry::Current() const {
    return current_ ? current_ : root_;
}

// Releases the current handle; later calls act on the root until another key is opened.
void TRegistry::CloseKey() {
    if (current_)
        RegCloseKey(current_);
    current_ = nullptr;
    currentPath_.clear();
}

// access_ decides whether the key is opened for writing. With canCreate, missing levels are made
// first.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string relative;
    const HKEY base = BaseFor(key, relative);
    HKEY opened = nullptr;
    const LONG error = canCreate ? RegCreateKeyExA(base, relative.c_str(), 0, nullptr, 0, access_,
                                                   nullptr, &opened, nullptr)
                                 : RegOpenKeyExA(base, relative.c_str(), 0, access_, &opened);
    lastError_ = error;
    // On failure the previous current key stays open; it is closed only once the new key is open.
    if (error != ERROR_SUCCESS || !opened)
        return false;
    CloseKey();
    current_ = opened;
    // The path is the full path from the root, joined with backslashes, whatever base the name was
    // resolved against.
    for (const std::string& part : opened->path)
        currentPath_ += (currentPath_.empty() ? "" : "\\") + part;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    const REGSAM saved = access_;
    access_ = KEY_READ;
    const bool opened = OpenKey(key, false);
    // On success access_ stays KEY_READ, so later OpenKey calls also open read-only; on failure
    // the earlier access is restored.
    access_ = opened ? KEY_READ : saved;
    return opened;
}

bool TRegistry::CreateKey(const std::string& key) {
    std::string relative;
    const HKEY base = BaseFor(key, relative);
    HKEY created = nullptr;
    // Creates with full access and closes the handle at once; the current key does not change.
    lastError_ = RegCreateKeyExA(base, relative.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &created, nullptr);
    if (lastError_ != ERROR_SUCCESS)
        return false;
    RegCloseKey(created);
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string relative;
    const HKEY base = BaseFor(key, relative);
    lastError_ = RegDeleteKeyA(base, relative.c_str());
    return lastError_ == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const std::string& key) {
    std::string relative;
    const HKEY base = BaseFor(key, relative);
    HKEY opened = nullptr;
    // Opens read-only just to test for the key; lastError_ keeps the reason when it is absent.
    lastError_ = RegOpenKeyExA(base, relative.c_str(), 0, KEY_READ, &opened);
    if (lastError_ != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

bool TRegistry::ValueExists(const std::string& name) {
    // Asks only whether the value can be read, without buffers.
    lastError_ = RegQueryValueExA(Current(), name.c_str(), nullptr, nullptr, nullptr, nullptr);
    return lastError_ == ERROR_SUCCESS;
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
    DWORD type = REG_NONE;
    // A missing value or any error gives rdUnknown, as do types without a mapping.
    if (RegQueryValueExA(Current(), name.c_str(), nullptr, &type, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return TRegDataType::rdUnknown;
    switch (type) {
    case REG_SZ:
        return TRegDataType::rdString;
    case REG_DWORD:
        return TRegDataType::rdInteger;
    case REG_BINARY:
        return TRegDataType::rdBinary;
    default:
        return TRegDataType::rdUnknown;
    }
}

std::string TRegistry::ReadString(const std::string& name) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Asks first for the size, which includes the NUL; a missing value gives an empty string
    // rather than an exception.
    LONG error = RegQueryValueExA(Current(), name.c_str(), nullptr, &type, nullptr, &size);
    if (error == ERROR_FILE_NOT_FOUND)
        return {};
    if (error == ERROR_SUCCESS && type != REG_SZ)
        error = ERROR_DATATYPE_MISMATCH;
    // The buffer is sized from the first call; if the value grew in between, the second call fails
    // with ERROR_MORE_DATA and an exception is thrown.
    std::string text(size, '\0');
    if (error == ERROR_SUCCESS)
        error = RegQueryValueExA(Current(), name.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(text.data()), &size);
    if (error == ERROR_SUCCESS && type != REG_SZ)
        error = ERROR_DATATYPE_MISMATCH; // rewritten by another program meanwhile
    // Every remaining error, not only a type mismatch, throws with this message and carries the
    // code.
    if (error != ERROR_SUCCESS)
        throw ERegistryException("Invalid data type for " + Quoted(name), error);
    // Drops the NUL and anything after it: "hi" arrives as three bytes and becomes two characters.
    text.resize(std::strlen(text.c_str()));
    return text;
}

int32_t TRegistry::ReadInteger(const std::string& name) {
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG error = RegQueryValueExA(Current(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size);
    // A value of another type larger than four bytes gives ERROR_MORE_DATA, which also counts as a
    // type mismatch here.
    if ((error == ERROR_SUCCESS || error == ERROR_MORE_DATA) && type != REG_DWORD)
        error = ERROR_DATATYPE_MISMATCH;
    if (error != ERROR_SUCCESS)
        throw ERegistryException(error == ERROR_FILE_NOT_FOUND
                                     ? "Value " + Quoted(name) + " not found"
                                     : "Invalid data type for " + Quoted(name),
                                 error);
    // Reinterprets the stored bits as signed: 0xFFFFFFFF reads as -1.
    return static_cast<int32_t>(value);
}

bool TRegistry::ReadBool(const std::string& name) {
    // Any nonzero integer is true; throws as ReadInteger does.
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    const LONG error = RegSetValueExA(
        Current(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>(std::min<size_t>(value.size() + 1, UINT32_MAX)));
    if (error != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for " + Quoted(name), error);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    // Stores the two's complement bits: -1 is stored as 0xFFFFFFFF, which ReadInteger turns back
    // into -1.
    const DWORD data = static_cast<DWORD>(value);
    const LONG error = RegSetValueExA(Current(), name.c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&data), sizeof data);
    if (error != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for " + Quoted(name), error);
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::DeleteValue(const std::string& name) {
    // lastError_ is ERROR_FILE_NOT_FOUND when no such value exists.
    lastError_ = RegDeleteValueA(Current(), name.c_str());
    return lastError_ == ERROR_SUCCESS;
}

std::vector<std::string> TRegistry::GetKeyNames() {
    std::vector<std::string> names;
    // Each index takes two calls: the first, with no buffer, gets the name's length (GiveName
    // succeeds then), and the second reads the name. The first failure, usually
    // ERROR_NO_MORE_ITEMS, ends the list without an error.
    for (DWORD index = 0;; ++index) {
        DWORD size = 0;
        if (RegEnumKeyExA(Current(), index, nullptr, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // One extra byte for the NUL that GiveName requires: "Alpha" has length 5, so the buffer
        // is 6 and the size passed is 6.
        std::string name(size + 1, '\0');
        size += 1;
        if (RegEnumKeyExA(Current(), index, name.data(), &size, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        // GiveName sets the size to the name's length, which drops the NUL.
        name.resize(size);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> TRegistry::GetValueNames() {
    std::vector<std::string> names;
    // Same two-call pattern as GetKeyNames; with no data buffer and no size, RegEnumValueA skips
    // the value's data.
    for (DWORD index = 0;; ++index) {
        DWORD size = 0;
        if (RegEnumValueA(Current(), index, nullptr, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        std::string name(size + 1, '\0');
        size += 1;
        if (RegEnumValueA(Current(), index, name.data(), &size, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS)
            break;
        name.resize(size);
        names.push_back(name);
    }
    return names;
}

} // namespace win
