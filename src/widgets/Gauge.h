#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <stdexcept>

namespace ocat {

// A min/value/max range refused by Gauge::setMinValue or setMaxValue; what()
// is the user-facing message ("Value must be between %d and %d").
class GaugeRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Progress shown as a percentage text, a horizontal or vertical bar, a pie or
// a needle dial. The whole picture is composed off screen and copied in one
// step, and the percentage text is drawn exclusive-or so that it reads over
// both the filled and the empty part.
//
// Setting the progress repaints only when the whole-number percentage
// changes, so a caller may set it at every step of a long loop; the other
// setters repaint at once (synchronously) when the value changes.
class Gauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int progress READ progress WRITE setProgress)
    Q_PROPERTY(Kind kind READ kind WRITE setKind)
    Q_PROPERTY(bool showText READ showText WRITE setShowText)
    Q_PROPERTY(Border border READ border WRITE setBorder)
    Q_PROPERTY(QColor foreColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)

public:
    enum class Kind { Text, HorizontalBar, VerticalBar, Pie, Needle };
    Q_ENUM(Kind)
    // Single: a one-pixel black frame around the picture.
    enum class Border { None, Single };
    Q_ENUM(Border)

    explicit Gauge(QWidget* parent = nullptr);

    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    int progress() const { return m_progress; }
    Kind kind() const { return m_kind; }
    bool showText() const { return m_showText; }
    Border border() const { return m_border; }
    QColor foreColor() const { return m_foreColor; }
    QColor backColor() const { return m_backColor; }

    // (progress - min) * 100 / (max - min), rounded down; 0 for an empty range.
    int percentDone() const;

    // Clamped into [min, max].
    void setProgress(int value);
    // setProgress(progress + delta), then a repaint in any case.
    void addProgress(int delta);
    // Throws GaugeRangeError above the maximum; pulls the progress up to it.
    void setMinValue(int value);
    // Throws GaugeRangeError below the minimum; 0 is ignored (a maximum of 0
    // would leave an empty range); pulls the progress down to it.
    void setMaxValue(int value);
    void setKind(Kind kind);
    void setShowText(bool show);
    void setBorder(Border border);
    void setForeColor(const QColor& color);
    void setBackColor(const QColor& color);

    // The picture paintEvent copies to the screen.
    QImage picture() const;

    QSize sizeHint() const override { return {100, 100}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void repaintNow();

    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    Kind m_kind = Kind::HorizontalBar;
    bool m_showText = true;
    Border m_border = Border::Single;
    QColor m_foreColor = Qt::black;
    QColor m_backColor = Qt::white;
};

} // namespace ocat
