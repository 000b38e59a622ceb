// The version of the programs of the project, shown in the About box and by --version.
#pragma once

inline constexpr const char* kOrvikVersion = "0.0.0.11";
