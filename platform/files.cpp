#include "platform/files.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace win {

HANDLE CreateFileA(const char* name, uint32_t access, uint32_t /*share*/, void* /*security*/,
                   uint32_t disposition, uint32_t flags, HANDLE /*templateFile*/) {
    if (!name || !*name)
        return INVALID_HANDLE_VALUE;
    int mode = O_CLOEXEC;
    const bool reads = access & GENERIC_READ;
    const bool writes = access & GENERIC_WRITE;
    mode |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        mode |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        mode |= O_CREAT | O_TRUNC;
        break;
    case OPEN_ALWAYS:
        mode |= O_CREAT;
        break;
    case OPEN_EXISTING:
        break;
    default:
        return INVALID_HANDLE_VALUE;
    }
    if (flags & FILE_FLAG_WRITE_THROUGH)
        mode |= O_DSYNC;
    // Opening a named pipe would wait for a writer: the name may come from another
    // program, so the open itself never waits, and reads then behave as usual.
    const int fd = open(name, mode | O_NONBLOCK, 0666);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return static_cast<HANDLE>(fd);
}

bool CloseHandle(HANDLE handle) {
    return handle >= 0 && close(static_cast<int>(handle)) == 0;
}

void* GlobalFree(void* block) {
    std::free(block);
    return nullptr;
}

} // namespace win
