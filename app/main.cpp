// Orvik: measures single glottal cycles of an airflow signal beside a sound editor.
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "platform/appwindow.h"
#include "shell/about.h"
#include "shell/machineroot.h"
#include "util/numbers.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The machine-wide registry root is chosen before anything else runs.
    InitMachineRoot();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Orvik");
    QApplication::setWindowIcon(ProgramIcon());
    ReadDecimalSeparatorFromLocale();
    // The application window: the endpoint through which the editor's messages arrive.
    win::QtApplicationWindow applicationWindow("Orvik");

    TForm1 form1;
    form1.Form2 = new TForm2(&form1); // hidden until "Show log"
    form1.show();
    return QApplication::exec();
}
