// Folders and file names.
#pragma once

#include <string>

// Folder of the running program, without a trailing separator.
std::string ProgramDir();
// The folder that holds the system's own configuration.
std::string WindowsDir();
// Short form of a path: on this platform the path itself.
std::string ShortPathOf(const std::string& path);
// Creates a new, empty file in the temporary folder whose name begins with "~" and the
// first two characters of Prefix, and returns its full name (empty when that fails).
std::string MakeTempFileName(const std::string& prefix);
