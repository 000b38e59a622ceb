// Orvik: measures single glottal cycles of an airflow signal beside a sound editor.
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "app/startcheck.h"
#include "util/version.h"
#include "platform/appwindow.h"
#include "shell/about.h"
#include "shell/machineroot.h"
#include "util/numbers.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

// "orvik --help", "--help-all" and "--version" print to standard output and end the
// program before any window or display is needed. Every other parameter, "/?" among them, is left
// to the program: the Tools menu shows the About box for "/?" and fills "%1".."%9" of its
// tools with them.
void AnswerInformationOptions(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Measures single glottal cycles of an airflow signal beside a sound editor.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("parameters",
                                 "\"/?\" shows the About box; the parameters also fill the "
                                 "placeholders %1 to %9 of the Tools menu's tools.",
                                 "[parameters...]");
    parser.parse(arguments); // options it does not know are parameters for the tools
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    if (!parser.isSet(help) && !parser.isSet(version) && !helpAll)
        return;
    if (helpAll) {
        // The Qt options are those the window's application object takes; it is made on a
        // screen of its own, which needs no display, only to list them.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication information(argc, argv);
        QCoreApplication::setApplicationName("Orvik");
        QCoreApplication::setApplicationVersion(kOrvikVersion);
        parser.process(QStringList{arguments.value(0), QStringLiteral("--help-all")}); // exits
    }
    QCoreApplication information(argc, argv);
    QCoreApplication::setApplicationName("Orvik");
    QCoreApplication::setApplicationVersion(kOrvikVersion);
    if (parser.isSet(help))
        parser.showHelp(0);
    parser.showVersion();
}

} // namespace

int main(int argc, char** argv) {
    AnswerInformationOptions(argc, argv);
    // The machine-wide registry root is chosen before anything else runs.
    InitMachineRoot();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Orvik");
    QApplication::setWindowIcon(ProgramIcon());
    // The desktop entry the window belongs to (its icon and name in the task bar).
    QGuiApplication::setDesktopFileName("org.orvik.Orvik");
    ReadDecimalSeparatorFromLocale();
    // The application window: the endpoint through which the editor's messages arrive.
    win::QtApplicationWindow applicationWindow("Orvik");
    // Without it the editor never reaches this window: say why and end, rather than wait
    // for a click that cannot come.
    if (applicationWindow.Handle() == 0)
        return ReportStartFailure();

    TForm1 form1;
    form1.Form2 = new TForm2(&form1); // hidden until "Show log"
    form1.show();
    return QApplication::exec();
}
