// The small modal dialog in which the user types the high and the low limit of an axis.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class TAxisLimitForm : public QObject {
    Q_OBJECT

public:
    explicit TAxisLimitForm(QObject* owner = nullptr);
    ~TAxisLimitForm() override;

    // Fill an edit box with the value in the general format; the value is also what
    // GetLow or GetHigh give when the box does not hold a number when the dialog closes.
    void SetLow(double value);
    void SetHigh(double value);
    // Shows the dialog modally; true when it was closed with the OK button.
    bool Execute();
    double GetLow() const;
    double GetHigh() const;

    // "High value " + text and "Low value " + text.
    void SetAxisText(const QString& text);

    QDialog* Form() const { return form_.get(); }
    QLineEdit* HighEdit() const { return highEdit_; }
    QLineEdit* LowEdit() const { return lowEdit_; }
    QLabel* HighLabel() const { return highLabel_; }
    QLabel* LowLabel() const { return lowLabel_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

private:
    std::unique_ptr<QDialog> form_;
    QLabel* highLabel_ = nullptr;
    QLineEdit* highEdit_ = nullptr;
    QLabel* lowLabel_ = nullptr;
    QLineEdit* lowEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    double fallbackLow_ = 0;
    double fallbackHigh_ = 0;
    bool result_ = false;
};
