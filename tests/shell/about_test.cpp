/*
 * Tests for the About box and the program identity component. Each test builds a TAbout or
 * TAlderAbout, sets its values and calls Loaded, then checks label texts, geometry and, in
 * rendered screenshots, where dark text pixels fall. ShowAndThen drives the modal dialog from
 * timers queued before showmodal, so a test can act while the box is up and then close it. Render
 * builds on it to grab the shown dialog, save the image to the test output folder and return it
 * for DarkPixels, which counts text-like pixels inside a rectangle. The last tests cover the
 * headerless bitmap reader, TProgId's automatic version and the main window's own About box.
 */
#include "util/formmetrics.h"
#include "app/logwindow.h"
#include "app/mainwindow.h"
#include "shell/about.h"
#include "shell/progid.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Turns a rectangle given in 96-dpi form units into screen pixels by passing each of the four
// numbers through FormPixels, so expected geometry matches at any display scaling.
QRect At96(int left, int top, int width, int height) {
    return {FormPixels(left), FormPixels(top), FormPixels(width), FormPixels(height)};
}

// Shows the box modally; While runs once the dialog is up, then Finish closes it.
int ShowAndThen(TAbout& about, const std::function<void(QDialog*)>& whileShown,
                const std::function<void(QDialog*)>& finish) {
    // Both timers are queued before showmodal starts its loop, so this zero-delay one runs at the
    // loop's first turn, while the dialog is shown. Using the dialog as context means the call is
    // dropped if the dialog is destroyed first.
    QTimer::singleShot(0, about.Dialog(), [&] {
        whileShown(about.Dialog());
        finish(about.Dialog());
    });
    // Fallback: if finish never closes the box, it is rejected after ten seconds, so a broken test
    // fails instead of hanging in showmodal.
    QTimer::singleShot(10000, about.Dialog(), [&] { about.Dialog()->done(QDialog::Rejected); });
    // The result is showmodal's modal result, which the tests compare with mrOk and mrCancel.
    return about.showmodal();
}

// The dialog as the screen shows it, saved for a person to look at.
QImage Render(TAbout& about, const char* name) {
    QImage image;
    // The grab happens while the dialog is on screen; accept then ends showmodal so Render can
    // return.
    ShowAndThen(
        about, [&](QDialog* dialog) { image = dialog->grab().toImage(); },
        [](QDialog* dialog) { dialog->accept(); });
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    QDir().mkpath(ORVIK_TEST_OUTPUT);
    image.save(QString(ORVIK_TEST_OUTPUT) + "/" + name);
    // Converting to RGB32 lets pixel() return plain RGB values, so qGray and exact colour
    // comparisons work whatever format grab produced.
    return image.convertToFormat(QImage::Format_RGB32);
}

// Pixels clearly darker than the dialog's ground: drawn text.
int DarkPixels(const QImage& image, const QRect& wanted) {
    // Intersecting with the image's rectangle clips any area that reaches past the grabbed image,
    // so pixel() is never asked for a point outside it.
    const QRect area = wanted & image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

void SetMainWindowValues(TAbout& about) {
    about.SetTitle("Orvik");
    about.SetVersion("0.0.0.11");
    about.SetCopyright("Copyright \u00A9 2005 HarkonData");
    about.SetOSVersions("Windows");
    about.Loaded();
}

TEST(About, TheDialogShowsItsLinesPictureAndIconInTheirPlaces) {
    // The application icon is set before the box is made; the check on IconImage at the end
    // expects dark pixels drawn there.
    QApplication::setWindowIcon(ProgramIcon());
    TAlderAbout about;
    SetMainWindowValues(about);
    const QImage image = Render(about, "about.png");
    QDialog* dialog = about.Dialog();

    EXPECT_EQ("About", dialog->windowTitle());
    EXPECT_EQ(FormPixels(410), dialog->width());
    // 10 pixels below the OK button, or as tall as the picture's panel needs with 10 pixels
    // above and below it, whichever is more.
    EXPECT_EQ(std::max(about.OkButton->geometry().bottom() + 1 + FormPixels(10),
                       FormPixels(234 + 2 * 10)),
              dialog->height());
    // The text labels share the left edge 172 and width 237 in form units; only their tops and
    // heights differ.
    EXPECT_EQ(At96(172, 16, 237, 23), about.TitleLabel->geometry());
    EXPECT_EQ(At96(172, 41, 237, 13), about.VersionLabel->geometry());
    EXPECT_EQ(At96(172, 73, 237, 13), about.CopyrightLabel->geometry());
    // Only the date line's top is fixed; its size is left to the label.
    EXPECT_EQ(FormPixels(88), about.DateLabel->y());
    EXPECT_EQ(At96(254, 163, 75, 25), about.OkButton->geometry());
    EXPECT_EQ(At96(372, 9, 41, 37), about.IconImage->geometry());
    EXPECT_EQ("Orvik", about.TitleLabel->text());
    EXPECT_TRUE(about.TitleLabel->font().bold());
    EXPECT_EQ("Version 0.0.0.11 for Windows", about.VersionLabel->text());
    EXPECT_EQ("Copyright \u00A9 2005 HarkonData", about.CopyrightLabel->text());
    EXPECT_EQ("Compiled " + BuildDateText(), about.DateLabel->text());
    // No extra text was set, so the extra line stays hidden.
    EXPECT_FALSE(about.ExtraLabel->isVisible());
    EXPECT_TRUE(about.OkButton->isDefault());

    // Every line is drawn inside its own label, and nothing between them.
    for (QLabel* label :
         {about.TitleLabel, about.VersionLabel, about.CopyrightLabel, about.DateLabel})
        EXPECT_GT(DarkPixels(image, label->geometry()), 10) << label->text().toStdString();
    // The empty label's area and a 50-unit band under the date line must hold no dark pixels at
    // all.
    EXPECT_EQ(0, DarkPixels(image, about.EmptyLabel->geometry()));
    EXPECT_EQ(0, DarkPixels(image, QRect(FormPixels(172), about.DateLabel->geometry().bottom() + 1,
                                         FormPixels(237), FormPixels(50))));

    // The picture sits in the panel, whole and in its own colours; the icon beside the title.
    const QRect panel = about.Panel->geometry();
    // The panel is 163 by 234 form units at the left edge and centred vertically; with a dialog
    // 254 pixels tall, the top is (254 - 234) / 2 = 10.
    EXPECT_EQ(FormPixels(10), panel.left());
    EXPECT_EQ(QSize(FormPixels(163), FormPixels(234)), panel.size());
    EXPECT_EQ((dialog->height() - panel.height()) / 2, panel.top());
    EXPECT_GE(panel.top(), 0);
    EXPECT_LE(panel.bottom(), dialog->height() - 1);
    // The picture's geometry is in panel coordinates and unscaled: a 4-pixel inset and the
    // bitmap's own 155 by 226 size, as the reader test confirms.
    EXPECT_EQ(QRect(4, 4, 155, 226), about.Picture->geometry());
    const QPoint pictureCorner = panel.topLeft() + QPoint(4, 4);
    EXPECT_EQ(qRgb(196, 214, 236), image.pixel(pictureCorner)); // the picture's sky
    // The corner pixel differs from the panel's edge at (1, 1), so the picture is drawn over the
    // panel's ground rather than left out.
    EXPECT_NE(image.pixel(pictureCorner), image.pixel(panel.topLeft() + QPoint(1, 1)));
    EXPECT_GT(DarkPixels(image, about.IconImage->geometry()), 20);
}

TEST(About, HidingTheBuildDateMovesNoOtherLine) {
    TAlderAbout about;
    SetMainWindowValues(about);
    const QImage shown = Render(about, "about-with-date.png");
    // The same box is shown a second time; only SetShowCompileDate changes between the two
    // renders.
    about.SetShowCompileDate(false);
    const QImage hidden = Render(about, "about-without-date.png");

    // The hidden label still has the rectangle where the first image drew the date, so both images
    // can be compared inside and outside it.
    const QRect date = about.DateLabel->geometry();
    EXPECT_FALSE(about.DateLabel->isVisible());
    EXPECT_EQ(0, DarkPixels(hidden, date));
    EXPECT_GT(DarkPixels(shown, date), 10);
    // Everything outside the date's line is drawn the same.
    ASSERT_EQ(shown.size(), hidden.size());
    // Stops at the first differing pixel, so a layout shift reports one failure instead of one per
    // pixel.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!date.contains(x, y) && shown.pixel(x, y) != hidden.pixel(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " changed";
                return;
            }
}

TEST(About, VersionLinesAndTheLoadedState) {
    TAbout about;
    EXPECT_EQ("AppName", about.Title());
    // The comma operator runs Loaded first, so the label text read afterwards is the loaded one
    // built from the defaults.
    EXPECT_EQ("Version 3.0 for Win95/98/NT", (about.Loaded(), about.VersionLabel->text()));
    EXPECT_DOUBLE_EQ(3.0, about.VersionNumber());

    about.SetVersion("2.5");
    // The revision is appended to the version with no separator: "2.5" and "b" give "2.5b".
    about.SetRevision("b");
    about.SetOSVersions("Windows");
    EXPECT_EQ("Version 2.5b for Windows", about.VersionLabel->text());
    EXPECT_DOUBLE_EQ(2.5, about.VersionNumber());

    about.SetVersion("0.0.0.11");
    about.SetRevision("");
    EXPECT_EQ("Version 0.0.0.11 for Windows", about.VersionLabel->text());
    EXPECT_EQ(0.0, about.VersionNumber()); // not a number: nothing reported

    // VersionNumber loads again: "auto" becomes "3.0", an "auto" revision empty.
    about.SetVersion("auto");
    about.SetRevision("auto");
    EXPECT_DOUBLE_EQ(3.0, about.VersionNumber());
    EXPECT_EQ("", about.Revision());
    // After Loaded, each setter rewrites the version line at once, here with the "auto" values
    // resolved.
    EXPECT_EQ("Version 3.0 for Windows", about.VersionLabel->text());

    about.SetExtra("Beta release for testers only");
    // isVisibleTo is used because the dialog is never shown in this test, where isVisible would be
    // false either way.
    EXPECT_TRUE(about.ExtraLabel->isVisibleTo(about.Dialog()));
    // The extra line takes the title line's width.
    EXPECT_EQ(about.TitleLabel->width(), about.ExtraLabel->width());
    about.SetExtra("");
    EXPECT_FALSE(about.ExtraLabel->isVisibleTo(about.Dialog()));
}

TEST(About, TheCloseButtonTheOkButtonAndTheEgg) {
    TAbout about;
    about.Loaded();
    QObject* egg = nullptr;
    about.OnEggClick = [&](QObject* sender) { egg = sender; };
    const int closed = ShowAndThen(
        about,
        [&](QDialog*) {
            // A double-click sent straight to the icon widget; sendEvent delivers it before
            // returning, so egg is set before the close step runs.
            QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(about.IconImage, &click);
        },
        [](QDialog* dialog) { dialog->close(); });
    // Closing the dialog from outside counts as cancel, and the egg handler received the about
    // object as sender.
    EXPECT_EQ(mrCancel, closed);
    EXPECT_EQ(&about, egg);
    // The same box shown again: clicking OK gives mrOk.
    EXPECT_EQ(mrOk, ShowAndThen(
                        about, [](QDialog*) {}, [&](QDialog*) { about.OkButton->click(); }));
}

TEST(About, TheHeaderlessPictureLoadsAndDamagedDataShowsNone) {
    // Reads the raw bitmap bytes, which ReadHeaderlessBitmap decodes without a file header.
    QFile file(VODIDERO_PATH);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dib = file.readAll();
    const QImage picture = ReadHeaderlessBitmap(dib);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(QSize(155, 226), picture.size());
    // An 8-bit indexed image with a full 256-colour palette.
    EXPECT_EQ(QImage::Format_Indexed8, picture.format());
    EXPECT_EQ(256, picture.colorCount());

    TAlderAbout about;
    about.Loaded();
    EXPECT_FALSE(about.Picture->pixmap().isNull());
    // Damaged inputs: cut after 30 bytes, cut to a third, empty, and 5000 bytes of 0xff. Each must
    // leave Picture with no pixmap, replacing the good picture that Loaded put there.
    for (const QByteArray& damaged :
         {dib.left(30), dib.left(dib.size() / 3), QByteArray(), QByteArray(5000, '\xff')}) {
        about.LoadPicture(damaged);
        EXPECT_TRUE(about.Picture->pixmap().isNull());
    }
    // Read in the device-dependent way, the picture keeps the image's own size.
    TAlderAbout plain;
    // SetBMP256(false) selects the device-dependent read, which sizes the picture at 153 by 225
    // form units instead of the bitmap's 155 by 226.
    plain.SetBMP256(false);
    plain.Loaded();
    EXPECT_FALSE(plain.Picture->pixmap().isNull());
    EXPECT_EQ(QSize(FormPixels(153), FormPixels(225)), plain.Picture->size());
}

// A fresh TProgId has empty texts and automatic version off.
TEST(ProgId, AutoVersionReadsThreePointZero) {
    TProgId id;
    EXPECT_EQ("", id.ProductName());
    EXPECT_EQ("", id.Version());
    EXPECT_FALSE(id.AutoVersion());
    id.SetVersion("0.0.0.11");
    // While AutoVersion is on, Version reports "3.0" whatever text is stored; switching it off
    // gives the stored text back.
    id.SetAutoVersion(true);
    EXPECT_EQ("3.0", id.Version());
    id.SetAutoVersion(false);
    EXPECT_EQ("0.0.0.11", id.Version()); // the stored text was kept
}

// TForm1 builds its About box and identity component with their values already set; the OS text
// here is "Linux", unlike the "Windows" used by SetMainWindowValues.
TEST(About, TheMainWindowCarriesTheProgramsIdentityAndOpensItsAboutBox) {
    TForm1 form;
    ASSERT_NE(nullptr, form.AlderAbout1);
    ASSERT_NE(nullptr, form.ProgId1);
    EXPECT_EQ("Orvik", form.AlderAbout1->Title());
    EXPECT_EQ("0.0.0.11", form.AlderAbout1->Version());
    EXPECT_EQ("Linux", form.AlderAbout1->OSVersions());
    EXPECT_TRUE(form.AlderAbout1->ShowCompileDate());
    EXPECT_EQ(0.0, form.AlderAbout1->VersionNumber());
    const std::string copyright = form.AlderAbout1->Copyright();
    EXPECT_NE(std::string::npos, copyright.find("2005"));
    EXPECT_NE(std::string::npos, copyright.find("HarkonData"));
    EXPECT_EQ("Orvik", form.ProgId1->ProductName());
    EXPECT_EQ("0.0.0.11", form.ProgId1->Version());
    EXPECT_FALSE(form.ProgId1->AutoVersion());
    EXPECT_EQ("HarkonData", form.ProgId1->Company());
    EXPECT_EQ(copyright, form.ProgId1->Copyright());

    // The version line is captured while the box is up, then clicking OK ends showmodal with mrOk.
    QString versionLine;
    EXPECT_EQ(mrOk, ShowAndThen(
                        *form.AlderAbout1,
                        [&](QDialog*) { versionLine = form.AlderAbout1->VersionLabel->text(); },
                        [&](QDialog*) { form.AlderAbout1->OkButton->click(); }));
    EXPECT_EQ("Version 0.0.0.11 for Linux", versionLine);
}

} // namespace
