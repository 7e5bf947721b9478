/*
 * Qt Test suite for the export window, which drives its controls by object name through clicks,
 * arrow buttons and combo box indexes and checks the preview and the saved file. initTestCase
 * writes deepCatalog to a .cdc file and loads it back into m_catalog, so the window reads the same
 * catalogue that the command line's list reads; saved listings are compared with that command's
 * output for the matching options. Dialogs runs in test mode: file dialogs answer with the name
 * given to setNextFileName, messages are collected in shownMessages, and init resets both before
 * each test.
 */
#include "catalog/CatalogFile.h"
#include "export/ui/ExportWindow.h"
#include "export/ui/ListingView.h"
#include "mainwindow/MainWindow.h"
#include "workspace/Workspace.h"
#include "widgets/Dialogs.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "widgets/Gauge.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>

using namespace ocat;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// D: with files, A (1), A\B (2), A\B\C (3) and Z (1): deepest level 3. One
// name is Windows-1252, one UTF-8.
Catalog deepCatalog()
{
    Catalog c;
    const auto root = c.addFolder(kNoFolder, "D:");
    c.addFile(root, 1234, 46363.378, "readme.txt");
    c.addFile(root, 5, 46000.5, "caf\xE9.txt");
    const auto a = c.addFolder(root, "A");
    // This name is longer than thirty characters; the clipboard test expects it shortened with
    // "..." by characters, not bytes.
    c.addFile(a, 1234567890, 45000.25, "\xC3\xA9t\xC3\xA9 long name of more than thirty characters.txt");
    const auto b = c.addFolder(a, "B");
    const auto cc = c.addFolder(b, "C");
    c.addFile(cc, 0, 44000, "deep.txt");
    const auto z = c.addFolder(root, "Z");
    c.addFile(z, 99, 43000.9, "z.txt");
    return c;
}

} // namespace

class ExportWindowTest : public QObject {
    Q_OBJECT
private:
    test::TempDir m_dir;
    std::string m_cdc;
    Catalog m_catalog;
    // Index of folder D:\A\B, found by path in initTestCase; every window opens on it.
    std::uint32_t m_folderB = kNoFolder;
    // Parent for each ExportWindow, placed at fixed geometry so the window's position can be
    // checked after it moves.
    QWidget m_main;

    ListingView* preview(ExportWindow& w) { return w.findChild<ListingView*>(QStringLiteral("PreviewRichEdit")); }
    template <typename T> T* child(ExportWindow& w, const char* name)
    {
        // qFatal ends the run at once when a control name is missing, instead of a null
        // dereference later.
        T* c = w.findChild<T*>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    void click(ExportWindow& w, const char* name) { QTest::mouseClick(child<QAbstractButton>(w, name), Qt::LeftButton); }
    void arrow(ExportWindow& w, const char* arrows, bool up)
    {
        // Each arrows widget holds two tool buttons named "up" and "down".
        QTest::mouseClick(child<QWidget>(w, arrows)->findChild<QToolButton*>(up ? QStringLiteral("up") : QStringLiteral("down")),
                          Qt::LeftButton);
    }
    void open(ExportWindow& w, const Catalog* catalog = nullptr)
    {
        // Opens on folder B with its display path, then waits until the window is exposed so size,
        // position and visibility checks are reliable.
        w.setSource(catalog ? catalog : &m_catalog, m_folderB, QStringLiteral("D:\\A\\B"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }
    std::string ocatList(std::vector<std::string> args)
    {
        // Makes the command "list <catalogue> --crlf" followed by the case's options; a nonzero
        // exit ends the whole run.
        args.insert(args.begin(), {"list", m_cdc, "--crlf"});
        test::ProcessResult r = test::runProcess(OCAT_BINARY, args);
        if (r.exitCode != 0)
            qFatal("ocat list failed: %s", r.err.c_str());
        return r.out;
    }

private slots:
    void initTestCase()
    {
        Dialogs::setTestMode(true);
        m_cdc = m_dir.path() + "/deep.cdc";
        // Writing and reloading the file makes m_catalog the same data the command line reads from
        // it.
        QVERIFY(writeFullCatalog(m_cdc, deepCatalog()).ok());
        QVERIFY(loadCatalog(m_cdc, m_catalog).ok());
        for (std::uint32_t i = 0; i < m_catalog.folders().size(); ++i)
            if (m_catalog.folderPath(i) == "D:\\A\\B")
                m_folderB = i;
        QVERIFY(m_folderB != kNoFolder);
        m_main.setGeometry(100, 250, 600, 400);
    }
    void init() { Dialogs::reset(); }

    // Expanding the preview grows the window to kExpandedHeight and moves it up 100 pixels, but
    // not above 0. The first line pads "D:" to 30 columns, 2 plus 28 spaces, before "    Folder".
    // Ten lines: five folders and five files. Closing with Cancel and opening again keeps the
    // preview shown and listed.
    void previewShowsAndHides()
    {
        ExportWindow w(&m_main);
        open(w);
        QCOMPARE(w.height(), ExportWindow::kCollapsedHeight);
        QVERIFY(!child<QWidget>(w, "PanelPreview")->isVisible());
        QCOMPARE(preview(w)->lineCount(), 0); // opening makes no listing by itself
        const int top = w.y();

        click(w, "PreviewButton");
        QCOMPARE(w.height(), ExportWindow::kExpandedHeight);
        QCOMPARE(w.y(), std::max(0, top - 100));
        QCOMPARE(child<QPushButton>(w, "PreviewButton")->text(), QStringLiteral("Preview <<"));
        QVERIFY(child<QWidget>(w, "PanelPreview")->isVisible());
        QCOMPARE(preview(w)->font().family(), QStringLiteral("Courier"));
        QCOMPARE(preview(w)->lineText(0), QStringLiteral("D:") + QString(28, u' ') + QStringLiteral("    Folder"));
        QCOMPARE(preview(w)->lineCount(), 10);
        QCOMPARE(child<Gauge>(w, "PreivewGauge")->percentDone(), 100);
        QCOMPARE(child<QPushButton>(w, "Update")->text(), QStringLiteral("Update"));

        click(w, "Fixed");
        QCOMPARE(preview(w)->font().family(), QStringLiteral("MS Sans Serif"));

        click(w, "PreviewButton");
        QCOMPARE(w.height(), ExportWindow::kCollapsedHeight);
        QCOMPARE(w.y(), top);
        QCOMPARE(child<QPushButton>(w, "PreviewButton")->text(), QStringLiteral("Preview >>"));

        // The state outlives closing and reopening.
        click(w, "PreviewButton");
        click(w, "Cancel");
        QVERIFY(!w.isVisible());
        open(w);
        QVERIFY(w.previewShown());
        QCOMPARE(w.height(), ExportWindow::kExpandedHeight);
        QCOMPARE(preview(w)->lineCount(), 10);
    }

    // With auto preview off, changing options leaves the listing until Update. With it on and
    // shown, turning ShowFiles off leaves the five folder lines, and the custom layout shows full
    // paths. Hidden, the second ShowFiles click regenerates nothing, yet OK saves with files shown
    // again, matching the command without any file option.
    void autoPreviewFollowsTheOptionsOnlyWhenShown()
    {
        ExportWindow w(&m_main);
        open(w);
        click(w, "PreviewButton");
        const std::string initial = preview(w)->bytes();

        // Auto preview off: the old listing stays until Update.
        click(w, "FullPaths");
        QCOMPARE(preview(w)->bytes(), initial);
        click(w, "Update");
        QVERIFY(preview(w)->bytes() != initial);
        QVERIFY(preview(w)->plainText().contains(QStringLiteral("D:\\A\\B\\C")));

        // On, with the preview shown: every change regenerates.
        click(w, "Autopreview");
        click(w, "ShowFiles");
        QCOMPARE(preview(w)->lineCount(), 5);
        child<QComboBox>(w, "SizeJustify")->setCurrentIndex(1);
        child<QTabWidget>(w, "FormatPageCtrl")->setCurrentIndex(1);
        QCOMPARE(preview(w)->lineText(1), QStringLiteral("D:\\A    Folder"));

        // Hidden: nothing is regenerated; OK still saves the current options.
        click(w, "PreviewButton");
        click(w, "ShowFiles");
        QCOMPARE(preview(w)->lineCount(), 5);
        const std::string out = m_dir.path() + "/auto.txt";
        Dialogs::setNextFileName(QString::fromStdString(out));
        click(w, "OK");
        QCOMPARE(readFile(out), ocatList({"--full-paths", "--layout", "custom", "--size-align", "left"}));
    }

    // From All, up steps 0, 1, 2, 3 and then back to All, since 3 is the catalogue's deepest
    // level; down from All gives 3, 2, 1, 0 and All again. The Down key acts like the down arrow.
    // A catalogue one level deep cannot show level 3, so reopening on it turns the level to All.
    void levelArrowsStepThroughTheDepth()
    {
        ExportWindow w(&m_main);
        open(w);
        auto* level = child<QLineEdit>(w, "DirRecurseLevel");
        QStringList ups, downs;
        for (int i = 0; i < 5; ++i) {
            arrow(w, "DirLevUpDown", true);
            ups << level->text();
        }
        for (int i = 0; i < 5; ++i) {
            arrow(w, "DirLevUpDown", false);
            downs << level->text();
        }
        QCOMPARE(ups.join(u','), QStringLiteral("0,1,2,3,All"));
        QCOMPARE(downs.join(u','), QStringLiteral("3,2,1,0,All"));
        QTest::keyClick(level, Qt::Key_Down);
        QCOMPARE(level->text(), QStringLiteral("3"));

        // Reopened for a shallower catalogue, a level beyond it becomes All.
        w.hide();
        Catalog shallow;
        shallow.addFolder(shallow.addFolder(kNoFolder, "E:"), "only");
        open(w, &shallow);
        QCOMPARE(level->text(), QStringLiteral("All"));
    }

    // Each width edit is read-only and changed only by its arrows. Up from 100 wraps to the
    // column's minimum and down from the minimum wraps to 100; the minimums are 0, 10 and 16.
    void widthArrowsWrap()
    {
        struct Case {
            const char* edit;
            const char* arrows;
            int minimum;
        };
        ExportWindow w(&m_main);
        open(w);
        for (const Case& c : {Case{"PathColumnWidth", "PCWUpDown", 0}, Case{"SizeColumnWidth", "SCWUpDown", 10},
                              Case{"DateColumnWidth", "DCWUpDown", 16}}) {
            auto* edit = child<QLineEdit>(w, c.edit);
            QVERIFY(edit->isReadOnly());
            edit->setText(QStringLiteral("99"));
            arrow(w, c.arrows, true);
            QCOMPARE(edit->text(), QStringLiteral("100"));
            arrow(w, c.arrows, true);
            QCOMPARE(edit->text(), QString::number(c.minimum));
            arrow(w, c.arrows, false);
            QCOMPARE(edit->text(), QStringLiteral("100"));
        }
    }

    // The test expects the separator list to be enabled while at least one detail, size or date,
    // is shown: off after both are cleared, on again when size returns. The indent list stays grey
    // until IndentDirs is checked on the custom layout page.
    void detailAndIndentBoxesGreyTheirLists()
    {
        ExportWindow w(&m_main);
        open(w);
        auto* separator = child<QComboBox>(w, "NumDetailSpacesCombo");
        auto* indent = child<QComboBox>(w, "NumDirSpacesCombo");
        QVERIFY(separator->isEnabled());
        QVERIFY(!indent->isEnabled());
        click(w, "DetailSize");
        QVERIFY(separator->isEnabled());
        click(w, "DetailDate");
        QVERIFY(!separator->isEnabled());
        click(w, "DetailSize");
        QVERIFY(separator->isEnabled());
        w.findChild<QTabWidget*>(QStringLiteral("FormatPageCtrl"))->setCurrentIndex(1);
        click(w, "IndentDirs");
        QVERIFY(indent->isEnabled());
    }

    // The saved file is what the command line writes with the same options.
    void savedListingMatchesTheCommandLine()
    {
        struct Case {
            const char* name;
            std::function<void(ExportWindowTest&, ExportWindow&)> set;
            std::vector<std::string> args;
        };
        // Each case sets options on a fresh window and gives the command line arguments that must
        // produce the same bytes.
        const std::vector<Case> cases = {
            {"defaults", [](ExportWindowTest&, ExportWindow&) {}, {}},
            {"custom layout",
             [](ExportWindowTest& t, ExportWindow& w) {
                 t.child<QTabWidget>(w, "FormatPageCtrl")->setCurrentIndex(1);
                 t.click(w, "IndentDirs");
                 t.child<QComboBox>(w, "NumDirSpacesCombo")->setCurrentIndex(1);
                 t.child<QComboBox>(w, "NumDetailSpacesCombo")->setCurrentIndex(3);
                 t.click(w, "FullPaths");
             },
             {"--layout", "custom", "--indent", "--indent-step", "8", "--separator", "commas", "--full-paths"}},
            {"columns and level",
             [](ExportWindowTest& t, ExportWindow& w) {
                 // Two ups from All give level 1. The expected widths 29, 11 and 17 mean one step
                 // from starting widths of 30, 10 and 18.
                 t.arrow(w, "DirLevUpDown", true);
                 t.arrow(w, "DirLevUpDown", true);
                 t.arrow(w, "PCWUpDown", false);
                 t.arrow(w, "SCWUpDown", true);
                 t.arrow(w, "DCWUpDown", false);
                 t.child<QComboBox>(w, "DateJustify")->setCurrentIndex(1);
                 t.click(w, "DetailSize");
             },
             {"--level", "1", "--path-width", "29", "--size-width", "11", "--date-width", "17", "--date-align",
              "left", "--no-size"}},
            {"current directory",
             [](ExportWindowTest& t, ExportWindow& w) {
                 t.click(w, "CurrentDir");
                 t.click(w, "ShowDirs");
             },
             {"--from", "D:\\A\\B", "--no-folders"}},
        };
        for (const Case& c : cases) {
            ExportWindow w(&m_main);
            open(w);
            c.set(*this, w);
            // An earlier file of that name is replaced without a question.
            const std::string out = m_dir.path() + "/listing.txt";
            // The file exists before saving, and no message may be shown, so the save replaces it
            // without asking.
            writeFile(out, "an older listing\r\n");
            Dialogs::setNextFileName(QString::fromStdString(out));
            click(w, "OK");
            QVERIFY2(!w.isVisible(), c.name);
            QVERIFY2(readFile(out) == ocatList(c.args), c.name);
            QCOMPARE(Dialogs::shownMessages().size(), 0);
        }

        // Cancelling the file dialog keeps the window open.
        ExportWindow w(&m_main);
        open(w);
        // An empty name stands for a cancelled file dialog.
        Dialogs::setNextFileName(QString());
        click(w, "OK");
        QVERIFY(w.isVisible());
    }

    // A folder that does not exist gives one error message and keeps the window and its preview.
    // Then the file size limit is set to 64 bytes, so the listing write fails part way. SIGXFSZ is
    // ignored so the write returns an error instead of ending the process, and limit and handler
    // are restored before the checks. The old file must keep its bytes, and the folder must hold
    // no other file with "old" in its name.
    void failedSaveKeepsTheOldFileAndTheWindow()
    {
        ExportWindow w(&m_main);
        open(w);
        click(w, "PreviewButton");
        const qsizetype lines = preview(w)->lineCount();

        const QString missing = QString::fromStdString(m_dir.path() + "/no such folder/list.txt");
        Dialogs::setNextFileName(missing);
        click(w, "OK");
        QVERIFY(w.isVisible());
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages().at(0).text, QStringLiteral("Cannot create file ") + missing);
        QCOMPARE(Dialogs::shownMessages().at(0).kind, Dialogs::Kind::Error);
        QCOMPARE(preview(w)->lineCount(), lines);

        // A write that fails half way (here: over the file size limit, which
        // holds for root too) leaves the earlier file whole.
        const std::string old = m_dir.path() + "/old.txt";
        const std::string oldBytes = "an older listing\r\n";
        writeFile(old, oldBytes);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        Dialogs::setNextFileName(QString::fromStdString(old));
        click(w, "OK");
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QVERIFY(w.isVisible());
        QCOMPARE(Dialogs::shownMessages().size(), 2);
        QCOMPARE(Dialogs::shownMessages().at(1).text, QStringLiteral("Cannot create file ") + QString::fromStdString(old));
        QCOMPARE(readFile(old), oldBytes);
        QCOMPARE(QDir(QString::fromStdString(m_dir.path())).entryList(QDir::Files).filter(QStringLiteral("old")).size(), 1);
    }

    // Checks the window as opened from the main window's Export1 action on the loaded catalogue.
    // The window is modal and the trigger does not return until it closes, so the checks are
    // queued first on a zero-delay timer and run inside that modal loop. The label shows the root
    // D:, and the preview lists all ten lines.
    void fileExportOpensItOverTheLoadedCatalogue()
    {
        MainWindow main;
        main.show();
        main.workspace()->addFiles({QString::fromStdString(m_cdc)});
        auto* cats = main.findChild<QTreeView*>(QStringLiteral("CatsView"));
        cats->selectionModel()->setCurrentIndex(cats->model()->index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(main.workspace()->loadEntry(0));
        QString label;
        qsizetype lines = 0;
        // A failing QVERIFY here returns from the lambda only, so label and lines stay unset and
        // the checks after the trigger fail instead.
        QTimer::singleShot(0, &main, [&] {
            auto* w = main.findChild<ExportWindow*>();
            QVERIFY(w && w->isVisible() && w->isModal());
            label = child<QLabel>(*w, "CurrentdirLabel")->text();
            click(*w, "PreviewButton");
            lines = preview(*w)->lineCount();
            click(*w, "Cancel");
        });
        main.findChild<QAction*>(QStringLiteral("Export1"))->trigger();
        QCOMPARE(label, QStringLiteral("D:"));
        QCOMPARE(lines, 10);
    }

    void copyAndSelectAllThroughTheClipboard()
    {
        ExportWindow w(&m_main);
        open(w);
        click(w, "PreviewButton");
        ListingView* view = preview(w);
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("untouched"));

        // Nothing selected: nothing copied, then everything selected.
        click(w, "CopyToClip");
        QCOMPARE(clipboard->text(), QStringLiteral("untouched"));
        QVERIFY(view->hasSelection());
        click(w, "CopyToClip");
        const QString all = clipboard->text();
        QCOMPARE(all.count(QStringLiteral("\r\n")), view->lineCount() - 1);
        QVERIFY(all.startsWith(view->lineText(0)));
        QVERIFY(all.contains(QStringLiteral("caf\u00e9.txt"))); // Windows-1252 name
        QVERIFY(all.contains(QStringLiteral("\u00e9t\u00e9 long nam..."))); // UTF-8 name, shortened by characters

        // A part of a line.
        view->setSelection({1, 0}, {1, 6});
        click(w, "CopyToClip");
        QCOMPARE(clipboard->text(), view->lineText(1).left(6));

        view->setSelection({0, 0}, {0, 0});
        click(w, "SelectAll");
        QVERIFY(view->hasFocus());
        QCOMPARE(view->selectedText(), all);
    }
};

QTEST_MAIN(ExportWindowTest)
#include "ExportWindowTest.moc"
