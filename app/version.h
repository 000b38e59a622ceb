// The program's version, shown in the About box and by "orvik --version".
#pragma once

inline constexpr const char* kOrvikVersion = "0.0.0.11";
