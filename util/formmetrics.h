// Sizes of the windows: pixel figures are given at 96 dots per inch and scale with the
// screen; text uses the platform's GUI font at the windows' size.
#pragma once

#include <QFont>

class QWidget;

int FormPixels(int pixelsAt96Dpi);
QFont FormFont();
void CentreOnScreen(QWidget* window);
