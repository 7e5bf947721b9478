#pragma once

#include "covers/ui/CoverPainter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QPointF>
#include <QPrinter>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace ocat {

// A 25 x 25 square showing a colour with a white outline; clicking it (or
// Space when focused) asks for a new colour.
class ColourSquare : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColourSquare(QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override { return {25, 25}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour = Qt::white;
};

// One cover's preview: shows an image of its own size and reports drags.
class CoverPreview : public QWidget {
    Q_OBJECT
public:
    explicit CoverPreview(double dpiX, double dpiY, QWidget* parent = nullptr);
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

signals:
    void resized();
    void pressed(QPoint pos);
    void dragged(QPoint pos);
    void released();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    double m_dpiX;
    double m_dpiY;
};

// The "Print" window: previews the front and back covers of the loaded
// catalogue, each with its own title, body text, fonts, colour and zoom,
// lets the user drag the preview, and prints both covers on landscape pages.
// Settings last for the whole run; a newly loaded catalogue resets the titles.
class CoverPrintWindow : public QDialog {
    Q_OBJECT
public:
    explicit CoverPrintWindow(QWidget* parent = nullptr);
    ~CoverPrintWindow() override;

    // After a catalogue is loaded: both titles become its description and
    // the front page is shown. The catalogue must outlive its use here (until
    // the next call; nullptr when none is loaded).
    void prepareForCatalog(const Catalog* catalog, const QString& description);
    // Where "CD description" reads the description as currently edited.
    void setDescriptionSource(std::function<QString()> source);
    // The print job's title (the caption of the selected catalogue entry).
    void setJobTitleSource(std::function<QString()> source);

    // The print dialog; tests replace it (return false to cancel).
    using PrintDialogFunction = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static void setPrintDialogForTests(PrintDialogFunction function);

    CoverSide activeSide() const;
    double zoom(CoverSide side) const;
    QPointF origin(CoverSide side) const;
    QString title(CoverSide side) const;
    const CoverStyle& style(CoverSide side) const;
    QPrinter& printer() { return m_printer; }

public slots:
    void print();
    void setupPrinter();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Cover {
        CoverSide side;
        CoverStyle style;
        double zoom = 5.0; // replaced at the first refresh
        QPointF origin;
        QPoint panLast;
        QSize pageSize; // the page at the current zoom, in pixels
        QWidget* sheet = nullptr;
        CoverPreview* preview = nullptr;
        QComboBox* zoomCombo = nullptr;
        ColourSquare* colourSquare = nullptr;
    };
    enum class Recentre { No, Yes };

    void buildControls();
    Cover& cover(CoverSide side) { return side == CoverSide::Front ? m_front : m_back; }
    const Cover& cover(CoverSide side) const { return side == CoverSide::Front ? m_front : m_back; }
    Cover& active() { return cover(activeSide()); }

    void refresh(CoverSide side, Recentre recentre);
    void refreshActive(Recentre recentre) { refresh(activeSide(), recentre); }
    double zoomFor(const Cover& c) const;
    QSize pageSizeAt(const Cover& c, double zoom) const;
    void draw(QPainter& painter, Cover& c, const CoverFrame& frame);
    void showSide(CoverSide side);

    void startPan(Cover& c, QPoint pos);
    void pan(Cover& c, QPoint pos);
    void endPan();

    void titleEdited(const QString& text);
    void useDescription();
    void chooseTitleFont();
    void chooseBodyFont();
    void chooseFont(QFont& font, bool monospaced);
    void bodyTextChosen(int index);
    void chooseBackground(Cover& c);
    void justifyChosen();

    CoverSource source() const;

    const Catalog* m_catalog = nullptr;
    std::function<QString()> m_description;
    std::function<QString()> m_jobTitle;
    LocaleSeparators m_separators;
    double m_dpiX = 96;
    double m_dpiY = 96;
    Cover m_front;
    Cover m_back;
    BodyLineCache m_lines; // shared by both previews
    bool m_drawOnShow = true;
    bool m_panning = false;
    QImage m_panBuffer;
    QPrinter m_printer{QPrinter::HighResolution};

    QWidget* m_controls = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    QPushButton* m_titleFontButton = nullptr;
    QPushButton* m_descriptionButton = nullptr;
    QLabel* m_justifyLabel = nullptr;
    QComboBox* m_justifyCombo = nullptr;
    QComboBox* m_bodyTextCombo = nullptr;
    QPushButton* m_bodyFontButton = nullptr;
    QTabWidget* m_pages = nullptr;
};

} // namespace ocat
