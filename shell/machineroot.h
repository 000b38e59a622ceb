// The registry root of machine-wide settings: HKEY_LOCAL_MACHINE when this program may
// write there, HKEY_CURRENT_USER otherwise. It is chosen once at program start by
// InitMachineRoot and read by every component that keeps machine-wide settings.
#pragma once

#include "platform/registry.h"

// The key created and deleted again under "\Software\" to see whether a root is writable.
constexpr const char* kMachineRootProbeKey = "HarkonXII13425843592";

// The machine-wide root; HKEY_LOCAL_MACHINE until InitMachineRoot has run.
win::HKEY MachineRoot();

// Runs the start-up probe and fixes MachineRoot for the rest of the run. The program calls
// it once during its initialisation, before any window is made; later calls do nothing.
void InitMachineRoot();

// The probe itself: creates the probe key under "\Software\" of HKEY_LOCAL_MACHINE,
// checks that it exists, deletes it again and answers HKEY_LOCAL_MACHINE; any failure
// (no right to write, a damaged store) answers HKEY_CURRENT_USER. Reports nothing.
win::HKEY ProbeMachineRoot();
