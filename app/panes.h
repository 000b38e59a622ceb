// Small widgets of the main window: a plain drawing surface that hands its painting and
// mouse input to the form, and a status bar with one text panel.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QWidget>
#include <functional>

class QPainter;

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    using TPaintEvent = std::function<void(TPaintBox* sender, QPainter& canvas)>;
    // The buttons held (after a press, with the pressed one; after a release, without
    // the released one) and the pane pixel.
    using TMouseEvent = std::function<void(TPaintBox* sender, Qt::MouseButtons held, int x, int y)>;

    explicit TPaintBox(QWidget* parent = nullptr);

    TPaintEvent OnPaint;
    TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    // Panel 0's text; it runs on across the whole bar.
    QString PanelText() const { return panel_->text(); }
    void SetPanelText(const QString& text) { panel_->setText(text); }

private:
    QLabel* panel_;
};
