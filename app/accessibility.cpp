/*
 * Gives the main window's panes, axes, status bars, channel combo box and tool-bar buttons an
 * accessible name and description. A local helper sets both Qt accessibility properties on one
 * widget. Each tool-bar button is named after its action's tool tip. Its description comes from a
 * fixed table keyed by the action's object name, or from the status tip, and the shortcut follows
 * in brackets.
 */
#include "app/accessibility.h"

#include "app/mainwindow.h"
#include "app/panes.h"
#include "axis/axis.h"

#include <QAction>
#include <QComboBox>
#include <QToolBar>

#include <map>

namespace {

void Describe(QWidget* widget, const QString& name, const QString& description) {
    // A null pointer is passed over rather than dereferenced, so a part the form does not have
    // leaves the call harmless.
    if (!widget)
        return;
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

} // namespace

void NameForAssistiveTechnologies(TForm1& form) {
    Describe(form.PaintBox1, "Flow",
             "The airflow of the segment. Click and drag to mark the closed part of the cycle.");
    Describe(form.PaintBox2, "Flow derivative",
             "The derivative of the flow. Click and drag from one excitation to the next to "
             "mark the maximum flow declination rate and the period.");
    Describe(form.flowaxis, "Flow axis",
             "The flow's scale. Drag its ends to change the range shown.");
    Describe(form.daxis, "Derivative axis",
             "The scale of the flow derivative. Drag its ends to change the range shown.");
    Describe(form.taxis, "Time axis",
             "Time in milliseconds, shared by both panes. Drag its ends to zoom, its middle to "
             "scroll.");
    Describe(form.StatusBar1, "Time and F0",
             "The time of the measurement, F0 and its note, or what to do next.");
    Describe(form.StatusBar2, "Period and flow",
             "The period, the flow's peak-to-peak value, MDR, AQ and NAQ of the marked cycle.");
    Describe(form.StatusBar3, "Closed phase",
             "The closed time and the closed and open quotients of the marked cycle.");
    Describe(form.addchannelcombo, "Additional channel",
             "Another channel of the recording to show beside the flow.");

    // The tool bar's buttons speak as their actions do in the menu, without the accelerator
    // marks, with what they do as the description.
    for (QAction* action : form.ToolBar1->actions()) {
        QWidget* button = form.ToolBar1->widgetForAction(action);
        // Separators and actions without a widget get nothing. The channel combo is itself the
        // widget of one of the tool bar's actions, so it is skipped to keep the name given above.
        if (!button || action->isSeparator() || button == form.addchannelcombo)
            continue;
        QString name = action->toolTip();
        name.remove('&');
        // Built on the first call only. Only the four log actions have fixed descriptions, looked
        // up by object name, not by text.
        static const std::map<QString, QString> kWhatItDoes{
            {"newlogaction", "Starts a new data log."},
            {"showlogaction", "Shows or hides the data-log window."},
            {"logpointaction", "Adds the measurement of the marked cycle to the data log."},
            {"logcyclesaction",
             "Adds a row for every full cycle in the part of the segment the time axis shows."},
        };
        const auto known = kWhatItDoes.find(action->objectName());
        QString description = known != kWhatItDoes.end() ? known->second : action->statusTip();
        const QString key = action->shortcut().toString(QKeySequence::NativeText);
        if (!key.isEmpty())
            description += (description.isEmpty() ? "" : " ") + QString("(%1)").arg(key);
        Describe(button, name, description);
    }
}
