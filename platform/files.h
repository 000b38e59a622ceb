// Opening files and releasing memory blocks, in place of the Windows file and heap calls.
#pragma once

#include <cstdint>

namespace win {

// A file handle is the POSIX descriptor.
using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000u;

// Opens a file with POSIX calls; sharing modes and the security argument have no
// counterpart and are ignored; write-through is O_DSYNC. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(const char* name, uint32_t access, uint32_t share, void* security,
                   uint32_t disposition, uint32_t flags, HANDLE templateFile);
bool CloseHandle(HANDLE handle);

// Releases a block that a library handed out for the caller to free (a header block);
// returns null as Windows does on success.
void* GlobalFree(void* block);

} // namespace win
