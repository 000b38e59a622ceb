// The main window as assistive technologies and a screen at double scale see it.
#include "app/mainwindow.h"
#include "app/panes.h"
#include "axis/axis.h"
#include "tests/testsupport.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QSet>
#include <QToolBar>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Every window of this test program is on a screen at twice the scale, as on a high
// density display; the application object is made after this.
const bool kDoubleScale = [] {
    setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

QString Spoken(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QString();
}

TEST(Accessibility, EachPartHasANameOfItsOwnAndSaysWhatItIs) {
    TForm1 form;
    std::vector<QWidget*> parts{form.PaintBox1,  form.PaintBox2,  form.flowaxis,
                                form.daxis,      form.taxis,      form.StatusBar1,
                                form.StatusBar2, form.StatusBar3, form.addchannelcombo};
    for (QAction* action : form.ToolBar1->actions())
        if (!action->isSeparator() &&
            form.ToolBar1->widgetForAction(action) != form.addchannelcombo)
            parts.push_back(form.ToolBar1->widgetForAction(action));
    ASSERT_GT(parts.size(), 9u) << "no tool-bar buttons";

    QSet<QString> names;
    for (QWidget* part : parts) {
        ASSERT_NE(part, nullptr);
        const QString name = Spoken(part, QAccessible::Name);
        const QString description = Spoken(part, QAccessible::Description);
        EXPECT_FALSE(name.isEmpty()) << part->objectName().toStdString();
        EXPECT_FALSE(name.contains('&')) << name.toStdString();
        EXPECT_FALSE(name.contains("action")) << "an object name spoken: " << name.toStdString();
        EXPECT_GT(description.size(), name.size()) << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<qsizetype>(parts.size())) << "two parts share a name";

    EXPECT_EQ(Spoken(form.PaintBox1, QAccessible::Name), "Flow");
    EXPECT_EQ(Spoken(form.taxis, QAccessible::Name), "Time axis");
    EXPECT_EQ(Spoken(form.ToolBar1->widgetForAction(form.logpointaction), QAccessible::Name),
              "Log data");
    EXPECT_TRUE(
        Spoken(form.ToolBar1->widgetForAction(form.logpointaction), QAccessible::Description)
            .contains("F5"));
    // The status texts stay readable: the bar is named, its text is what it says.
    form.StatusBar2->SetPanelText("T0=8.00 ms");
    EXPECT_EQ(Spoken(form.StatusBar2, QAccessible::Name), "Period and flow");
}

TEST(DoubleScale, TheToolBarImagesAreDrawnAtTheScreensDensity) {
    TForm1 form;
    form.show();
    ASSERT_DOUBLE_EQ(form.devicePixelRatioF(), 2.0);
    int images = 0;
    for (QAction* action : form.ToolBar1->actions()) {
        if (action->icon().isNull())
            continue;
        ++images;
        // Drawn for 32 device pixels from its drawing, not 16 pixels scaled up.
        const QPixmap pixmap = action->icon().pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(pixmap.size(), QSize(32, 32)) << action->objectName().toStdString();
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16));
    }
    EXPECT_GE(images, 4); // new log, show log, log data, log every cycle
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    const QPixmap toolbar = form.ToolBar1->grab();
    EXPECT_EQ(toolbar.devicePixelRatio(), 2.0);
    EXPECT_TRUE(toolbar.save(ORVIK_TEST_OUTPUT "/toolbar-2x.png"));
}

} // namespace
