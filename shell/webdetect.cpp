/*
 * Loads the named library and looks up its InternetGetConnectedState entry. Both queries call
 * through that pointer only when the lookup succeeded, and setting a different name frees the old
 * library first.
 */
#include "shell/webdetect.h"

TWebDetect::TWebDetect(QObject* owner) : QObject(owner) {}

void TWebDetect::SetDLLName(const std::string& name) {
    if (name == dllName_)
        return;
    if (library_)
        win::FreeLibrary(library_);
    library_ = nullptr;
    connectedState_ = nullptr;
    dllName_ = name;
    library_ = win::LoadLibraryA(name.c_str());
    if (library_)
        connectedState_ = reinterpret_cast<ConnectedStateFunction>(
            win::GetProcAddress(library_, "InternetGetConnectedState"));
    // This is false when loading or the lookup fails, so both queries then return false without
    // calling through a null pointer.
    available_ = connectedState_ != nullptr;
}

bool TWebDetect::IsOnline() {
    uint32_t flags = 0;
    return available_ && connectedState_(&flags, 0) != 0;
}

bool TWebDetect::IsLanConnection() {
    if (!available_)
        return false;
    uint32_t flags = 0;
    connectedState_(&flags, 0);
    return (flags & INTERNET_CONNECTION_LAN) != 0;
}
