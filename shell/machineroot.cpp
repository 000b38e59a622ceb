/*
 * Holds the machine-wide registry root in file-level state. InitMachineRoot runs ProbeMachineRoot
 * at most once, guarded by g_probed. MachineRoot only returns what is stored, which is
 * HKEY_LOCAL_MACHINE until the probe has run.
 */
#include "shell/machineroot.h"

#include <exception>

namespace {
win::HKEY g_machineRoot = win::HKEY_LOCAL_MACHINE;
bool g_probed = false;
} // namespace

win::HKEY MachineRoot() {
    return g_machineRoot;
}

void InitMachineRoot() {
    if (g_probed)
        return;
    g_probed = true;
    g_machineRoot = ProbeMachineRoot();
}

win::HKEY ProbeMachineRoot() {
    try {
        win::TRegistry reg;
        reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey("\\Software\\", true))
            return win::HKEY_CURRENT_USER;
        if (!reg.CreateKey(kMachineRootProbeKey))
            return win::HKEY_CURRENT_USER;
        if (!reg.KeyExists(kMachineRootProbeKey))
            return win::HKEY_CURRENT_USER;
        reg.DeleteKey(kMachineRootProbeKey); // its outcome does not matter
        return win::HKEY_LOCAL_MACHINE;
    } catch (const std::exception&) {
        // Any standard exception from the registry wrapper counts as a failed probe, just like a
        // false answer.
        return win::HKEY_CURRENT_USER;
    }
}
