/*
 * Builds a fixed-size modal dialog with two edit boxes for an axis's high and low limits, plus OK
 * and Cancel. SetLow and SetHigh fill the boxes and keep each value as a fallback. Execute centres
 * the dialog, runs it and reports whether OK closed it. Afterwards GetLow and GetHigh parse the
 * box texts, returning the fallbacks for text that is not a usable number.
 */
#include "axis/limitsdialog.h"

#include "util/errors.h"
#include "util/numbers.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <cfloat>
#include <cmath>

namespace {

// A conversion error from StrToFloat, or a value whose magnitude exceeds DBL_MAX, yields fallback
// rather than a narrowed or infinite double.
double ParsedOr(const QLineEdit* edit, double fallback) {
    try {
        const long double value = StrToFloat(edit->text().toStdString());
        // A number beyond the double range cannot be a limit either.
        if (std::fabs(value) <= DBL_MAX)
            return static_cast<double>(value);
        return fallback;
    } catch (const EConvertError&) {
        return fallback;
    }
}

} // namespace

// The widgets below are Qt children of the dialog, so form_ owning the dialog also frees them.
TAxisLimitForm::TAxisLimitForm(QObject* owner) : QObject(owner), form_(new QDialog) {
    QDialog* form = form_.get();
    form->setWindowTitle("Axis limits");
    // A 182 x 165 window: its client area once the frame and title bar are taken off.
    form->setFixedSize(174, 138);
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Sans Serif"});
    font.setPixelSize(11);
    form->setFont(font);
    QPalette palette = form->palette();
    // Gives the dialog background the button colour.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    form->setPalette(palette);

    highLabel_ = new QLabel("High value", form);
    highLabel_->setGeometry(8, 4, 51, 13);
    highEdit_ = new QLineEdit(form);
    highEdit_->setGeometry(4, 20, 157, 21);
    lowLabel_ = new QLabel("Low value", form);
    lowLabel_->setGeometry(8, 48, 49, 13);
    lowEdit_ = new QLineEdit(form);
    lowEdit_->setGeometry(4, 64, 157, 21);
    okButton_ = new QPushButton("&Ok", form);
    okButton_->setGeometry(4, 96, 75, 25);
    // Enter pressed in either edit box triggers OK.
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton("&Cancel", form);
    cancelButton_->setGeometry(88, 96, 75, 25);
    QWidget::setTabOrder(highEdit_, lowEdit_);
    QWidget::setTabOrder(lowEdit_, okButton_);
    QWidget::setTabOrder(okButton_, cancelButton_);

    // Esc and the title-bar button reject the dialog, which leaves the result false.
    connect(okButton_, &QPushButton::clicked, form, [this] {
        // Set before accept so that Execute, reading result_ once exec returns, sees true.
        result_ = true;
        form_->accept();
    });
    connect(cancelButton_, &QPushButton::clicked, form, [this] {
        result_ = false;
        form_->reject();
    });
}

TAxisLimitForm::~TAxisLimitForm() = default;

void TAxisLimitForm::SetLow(double value) {
    lowEdit_->setText(QString::fromStdString(GeneralFormat(value)));
    // Kept so GetLow can return this value when the box text fails to parse.
    fallbackLow_ = value;
}

void TAxisLimitForm::SetHigh(double value) {
    highEdit_->setText(QString::fromStdString(GeneralFormat(value)));
    fallbackHigh_ = value;
}

bool TAxisLimitForm::Execute() {
    // Reset on every call, so Esc after an earlier OK still returns false.
    result_ = false;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form_->move(screen->availableGeometry().center() - form_->rect().center());
    highEdit_->setFocus();
    // Typing then replaces the old value instead of appending to it.
    highEdit_->selectAll();
    form_->exec();
    return result_;
}

double TAxisLimitForm::GetLow() const {
    return ParsedOr(lowEdit_, fallbackLow_);
}

double TAxisLimitForm::GetHigh() const {
    return ParsedOr(highEdit_, fallbackHigh_);
}

void TAxisLimitForm::SetAxisText(const QString& text) {
    highLabel_->setText("High value " + text);
    lowLabel_->setText("Low value " + text);
    // The captions grow with the text, as far as the dialog is wide.
    highLabel_->adjustSize();
    lowLabel_->adjustSize();
}
