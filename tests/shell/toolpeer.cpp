// A second program of the family for the Tools menu tests. It opens its application
// window, builds its Tools menu from the same registry and prints "ready"; then:
//   change APPNAME MENUTEXT   writes that program's entry with change_app, prints "changed"
//   params                    prints "params" and the bytes of each of the program's
//                             parameters in hex, after a blank each
//   quit                      ends (so does the end of standard input)
// Whenever another program's change notice has rebuilt its menu it prints "rebuilt" and
// the menu's item texts, separated by "|".
#include "platform/appwindow.h"
#include "shell/toolsmenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    win::QtApplicationWindow window("ToolPeer");
    QMenuBar bar;
    bar.addMenu("&File");
    TToolsMenu tools;
    tools.SetMainMenu(&bar);
    tools.OnBroadcastedChange = [&](QObject*) {
        std::string texts;
        for (QAction* item : tools.ToolsItem()->actions())
            texts += (texts.empty() ? "" : "|") + item->text().toStdString();
        std::printf("rebuilt %s\n", texts.c_str());
        std::fflush(stdout);
    };
    tools.Loaded();
    std::printf("ready %u\n", window.Handle());
    std::fflush(stdout);

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        std::istringstream words(line);
        std::string command;
        TToolEntry entry;
        words >> command >> entry.AppName >> entry.MenuText;
        if (command == "params") {
            std::printf("params");
            for (const std::string& parameter : tools.Parameters()) {
                std::printf(" ");
                for (const char c : parameter)
                    std::printf("%02x", static_cast<unsigned char>(c));
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        if (command == "change") {
            tools.change_app(entry);
            std::printf("changed\n");
            std::fflush(stdout);
        }
    });
    return QApplication::exec();
}
