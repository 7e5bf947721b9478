#pragma once

#include <QLabel>

namespace ocat {

// A one-line label for paths: text that does not fit loses its middle
// ("/media/disc/…/deep/file.txt"), so both the start and the file name stay
// visible, and a long text never widens the window. text() keeps it whole.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as painted at the current width.
    QString displayedText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ocat
