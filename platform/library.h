// Loading libraries by name at run time, in place of the Windows module functions.
#pragma once

namespace win {

using HMODULE = void*;
using FARPROC = void*;

// "x.dll" (or "x") loads "libx.so", looked up first in the program's own folder, then in
// the private library folder of an installed program ("../lib/orvik" from it), then on
// the system's library path; a name with a "/" is loaded as it stands. Null on failure.
HMODULE LoadLibraryA(const char* name);
// The address of an exported function, or null.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Releases a library loaded by LoadLibraryA; false for a null handle or on failure.
bool FreeLibrary(HMODULE module);

} // namespace win
