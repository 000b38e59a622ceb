// TWebDetect: asks the platform's internet library whether the computer is online.
#pragma once

#include "platform/library.h"

#include <QObject>
#include <cstdint>
#include <string>

// INTERNET_CONNECTION_LAN: the connection runs over a wired or wireless LAN.
constexpr uint32_t INTERNET_CONNECTION_LAN = 0x02;

class TWebDetect : public QObject {
    Q_OBJECT
public:
    explicit TWebDetect(QObject* owner = nullptr);

    // The library that provides "InternetGetConnectedState" ("wininet.dll" loads the
    // stand-in libwininet.so beside the program). Setting a new name unloads the previous
    // library and loads the new one; the same name again does nothing. The library stays
    // loaded until another name is set, also after the component is gone.
    const std::string& DLLName() const { return dllName_; }
    void SetDLLName(const std::string& name);

    // The query is available and reports a connection.
    bool IsOnline();
    // The query is available and the connection flags it reports hold the LAN bit.
    bool IsLanConnection();

private:
    using ConnectedStateFunction = int (*)(uint32_t* flags, uint32_t reserved);

    std::string dllName_;
    win::HMODULE library_ = nullptr;
    ConnectedStateFunction connectedState_ = nullptr;
    bool available_ = false;
};
