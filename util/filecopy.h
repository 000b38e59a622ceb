// A file copy in blocks that keeps the windows responsive.
#pragma once

#include <string>

// Copies Source to Dest in blocks of 8192 bytes, letting pending GUI events run between
// blocks, and gives Dest the modification time of Source. With Interactive, an existing
// Dest is only overwritten after the user agrees, and failures are reported in a
// message box. Returns true when every byte was copied.
bool CopyFileBuffered(const std::string& source, const std::string& dest, bool interactive);
