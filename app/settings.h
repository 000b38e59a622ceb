// Orvik's own settings in the user's registry (HKCU\Software\HarkonData\Orvik), beside those
// of its Help menu. A setting that cannot be read gives the fallback; one that cannot be
// written is let go (the program works on with it for this run).
#pragma once

#include <cstdint>
#include <string>

int32_t ReadSettingInteger(const std::string& name, int32_t fallback);
void WriteSettingInteger(const std::string& name, int32_t value);
