// The test main of every suite: GoogleTest inside a Qt application that runs offscreen.
// Every test process gets registry roots and a message folder of its own in a scratch folder,
// so no test sees a person's settings or programs, or another test's.
#include "platform/registry.h"
#include "platform/winmsg.h"
#include "tests/testsupport.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ScratchDir registry;
    setenv(win::kUserRegistryVariable, (registry / "user/registry.db").c_str(), 1);
    setenv(win::kMachineRegistryVariable, (registry / "machine/registry.db").c_str(), 1);
    // Messages (a program's notices to the others of its family) stay among the tests too.
    setenv(win::kMessageDirVariable, (registry / "msg").c_str(), 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
