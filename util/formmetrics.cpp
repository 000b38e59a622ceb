/*
 * Scales pixel sizes given at 96 dpi to the primary screen, never below 1, supplies the windows'
 * font, and centres a window on its screen's available area.
 */
#include "util/formmetrics.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
double ScreenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // At 144 dpi the scale is 1.5, so FormPixels(10) returns 15. Screens below 96 dpi keep a scale
    // of 1.
    return screen ? std::max(1.0, screen->logicalDotsPerInch() / 96.0) : 1.0;
}
} // namespace

int FormPixels(int pixelsAt96Dpi) {
    return static_cast<int>(std::lround(pixelsAt96Dpi * ScreenScale()));
}

QFont FormFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(8.25); // 11 pixels at 96 dpi
    return font;
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
