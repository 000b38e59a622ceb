/*
 * Reads and writes integer settings under a per-user registry key named from kProductKeyBase plus
 * "Orvik". Any exception is swallowed, so a failed read gives the fallback and a failed write is
 * dropped.
 */
#include "app/settings.h"

#include "platform/registry.h"
#include "shell/helpmenu.h"

#include <exception>

namespace {

const std::string& SettingsKey() {
    static const std::string key = std::string(kProductKeyBase) + "Orvik";
    return key;
}

} // namespace

int32_t ReadSettingInteger(const std::string& name, int32_t fallback) {
    try {
        win::TRegistryWaitBound bound(win::kBusyWaitMs);
        win::TRegistry reg(win::KEY_READ);
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        // The fallback is also returned when the key cannot be opened or the value is absent.
        if (reg.OpenKeyReadOnly(SettingsKey()) && reg.ValueExists(name))
            return reg.ReadInteger(name);
    } catch (const std::exception&) {
    }
    return fallback;
}

void WriteSettingInteger(const std::string& name, int32_t value) {
    try {
        win::TRegistryWaitBound bound(win::kBusyWaitMs);
        win::TRegistry reg;
        reg.SetRootKey(win::HKEY_CURRENT_USER);
        if (reg.OpenKey(SettingsKey(), true))
            reg.WriteInteger(name, value);
    } catch (const std::exception&) {
    }
}
