/*
 * Tests NewCatalogWizard against FakeSystem, a SystemView that reports one ext4 disk mounted at a
 * temporary disc folder labelled WORK and one empty optical drive sr9, so the drive list is the
 * same on any machine. WizardWatch counts the scanAboutToStart, catalogScanned and
 * catalogDiscarded signals a host would receive. initTestCase builds the disc tree once for all
 * tests. init puts Dialogs in test mode so each file dialog answers with the name queued by
 * setNextFileName, and reachNaming brings a wizard to the naming page. The tests walk the pages,
 * cancel at each point, add folders and images, and check scans that fail.
 */
#include "drives/ui/NewCatalogWizard.h"
#include "catalog/CatalogFile.h"
#include "support/DescriptorLimit.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"

#include "DiscLibraryNames.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <optional>

using namespace ocat;

namespace {

// One fixed disk mounted at a temporary folder, labelled WORK, and an empty
// optical drive.
class FakeSystem : public SystemView {
public:
    std::string mountPoint;
    std::string mountInfo() const override
    {
        // A line in /proc/self/mountinfo layout whose source is /dev/sdz1, the only path
        // deviceNumberOf resolves. Because fileSystemOf and blockDevice answer every query with
        // that same device, the mount point and any folder below it count as the WORK disk.
        return "28 1 8:1 / " + mountPoint + " rw - ext4 /dev/sdz1 rw\n";
    }
    std::optional<DeviceNumber> deviceNumberOf(const std::string& p) const override
    {
        if (p == "/dev/sdz1")
            return DeviceNumber{8, 1};
        return std::nullopt;
    }
    std::optional<DeviceNumber> fileSystemOf(const std::string&) const override
    {
        return DeviceNumber{8, 1};
    }
    std::optional<BlockDeviceFacts> blockDevice(DeviceNumber) const override
    {
        return BlockDeviceFacts{"sdz1", false, false, false};
    }
    std::string volumeLabel(DeviceNumber) const override { return label; }
    std::vector<OpticalDrive> opticalDrives() const override { return {{"sr9", {11, 9}}}; }
    MountState queryMount(const std::string&) const override { return MountState::Folder; }
    // volumeLabel returns this for every device; it becomes the bracketed suffix of each list row
    // and the description filled in on selection.
    std::string label = "WORK";
};

// Records what the wizard tells whoever shows its catalogue.
class WizardWatch {
public:
    explicit WizardWatch(NewCatalogWizard& w)
    {
        // onScanStart lets a test act at the moment a scan begins, for example to queue a cancel
        // or to set a descriptor limit.
        QObject::connect(&w, &NewCatalogWizard::scanAboutToStart, &w, [this] {
            ++aboutToChange;
            if (onScanStart)
                onScanStart();
        });
        // shownDescription keeps the description delivered with the latest catalogScanned.
        QObject::connect(&w, &NewCatalogWizard::catalogScanned, &w, [this](const QString& text) {
            ++shown;
            shownDescription = text;
        });
        QObject::connect(&w, &NewCatalogWizard::catalogDiscarded, &w, [this] { ++discarded; });
    }
    int aboutToChange = 0;
    int discarded = 0;
    int shown = 0;
    QString shownDescription;
    std::function<void()> onScanStart;
};

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

class NewCatalogWizardTest : public QObject {
    Q_OBJECT

    test::TempDir m_dir;
    FakeSystem m_system;
    std::string m_disc;

    QPushButton* button(QWidget& w, const char* name)
    {
        return w.findChild<QPushButton*>(QLatin1String(name));
    }
    QListWidget* drives(QWidget& w)
    {
        return w.findChild<QListWidget*>(QStringLiteral("DriveList"));
    }
    QLineEdit* edit(QWidget& w, const char* name)
    {
        return w.findChild<QLineEdit*>(QLatin1String(name));
    }

    // Page 1 with the fixed disk selected, then page 2 with a file name.
    void reachNaming(NewCatalogWizard& w, const QString& file)
    {
        // A row must be selected before goNext. The file name is queued first because the first
        // step onto page 2 opens the save dialog at once.
        w.show();
        drives(w)->item(0)->setSelected(true);
        Dialogs::setNextFileName(file);
        w.goNext();
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
    }

private slots:
    void initTestCase()
    {
        // disc holds a-folder, b-folder, root.txt and a hidden .cache. Scans count 3 files and 2
        // root children, so .cache is left out, and a-folder comes first even though it is written
        // second.
        m_disc = m_dir.path() + "/disc";
        m_dir.write("disc/b-folder/inner.txt", "12345");
        m_dir.write("disc/a-folder/x.txt", std::string(1234, 'x'));
        m_dir.write("disc/root.txt", "r");
        m_dir.write("disc/.cache/skipped", "s");
        m_system.mountPoint = m_disc;
    }
    void init()
    {
        Dialogs::reset();
        Dialogs::setTestMode(true);
    }

    void walksThePagesAsTheStateTableSays()
    {
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("New CD Catalog Wizard"));

        // Choosing drive: both fields empty, Back and Next unavailable.
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::ChooseDrive);
        QVERIFY(!button(w, "Back")->isEnabled());
        QVERIFY(!button(w, "Next")->isEnabled());
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Next"));
        QVERIFY(edit(w, "Nameedit")->text().isEmpty());
        QVERIFY(edit(w, "Descriptionedit")->text().isEmpty());
        QListWidget* list = drives(w);
        // Two rows: the fake disk shown by mount point and label, and the empty optical drive
        // shown by device path with a no-media note.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), q(m_disc) + QStringLiteral(" [WORK]"));
        QCOMPARE(list->item(0)->data(NewCatalogWizard::IconRole).toInt(), 1);
        QCOMPARE(list->item(1)->text(), QStringLiteral("/dev/sr9 [No media in drive]"));
        QCOMPARE(list->item(1)->data(NewCatalogWizard::IconRole).toInt(), 2);
        QVERIFY(list->selectedItems().isEmpty());

        // Selecting fills the description from the label, every time.
        list->item(1)->setSelected(true);
        QVERIFY(button(w, "Next")->isEnabled());
        QCOMPARE(edit(w, "Descriptionedit")->text(), QStringLiteral("No media in drive"));
        // A typed description is overwritten by the next selection, here replaced with WORK.
        edit(w, "Descriptionedit")->setText(QStringLiteral("typed"));
        list->item(0)->setSelected(true);
        QCOMPARE(edit(w, "Descriptionedit")->text(), QStringLiteral("WORK"));
        // Refresh rebuilds the list and clears the selection, which disables Next again.
        button(w, "RefreshButton")->click();
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(!button(w, "Next")->isEnabled());
        list->item(0)->setSelected(true);

        // Naming: the save dialog opens at once the first time.
        const QString file = q(m_dir.file("new.cdc"));
        Dialogs::setNextFileName(file);
        button(w, "Next")->click();
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        QCOMPARE(Dialogs::shownFileDialogs().size(), 1);
        QCOMPARE(Dialogs::shownFileDialogs().at(0).title, QStringLiteral("Selected File Name"));
        QCOMPARE(edit(w, "Nameedit")->text(), file);
        // startFolder follows the chosen file's folder, m_dir, not the scanned disc.
        QCOMPARE(w.startFolder(), q(m_dir.path()));
        QVERIFY(button(w, "Back")->isEnabled());
        QVERIFY(button(w, "Next")->isEnabled());

        // Back to the drives and forward again: the name is kept, no dialog.
        button(w, "Back")->click();
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::ChooseDrive);
        QVERIFY(!button(w, "Back")->isEnabled());
        QVERIFY(!button(w, "Next")->isEnabled());
        list->item(0)->setSelected(true);
        button(w, "Next")->click();
        // Still only one dialog: the name kept from the first visit is reused.
        QCOMPARE(Dialogs::shownFileDialogs().size(), 1);
        edit(w, "Descriptionedit")->setText(QStringLiteral("Holiday disc"));

        // Enter in the description reads the drive; then it is ready.
        QTest::keyClick(edit(w, "Descriptionedit"), Qt::Key_Return);
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Reading);
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Finish"));
        QVERIFY(button(w, "Next")->isEnabled());
        QVERIFY(button(w, "Back")->isEnabled());
        // The scan finishes inside the key press, so the status already reads Finished and
        // catalogScanned has fired once when keyClick returns.
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("StatusBar1"))->text(),
                 QStringLiteral("Finished"));
        QCOMPARE(host.shown, 1);
        QCOMPARE(host.shownDescription, QStringLiteral("Holiday disc"));
        const Catalog& c = w.catalog();
        // One root named by the full mount path, with a-folder and b-folder as its children in
        // that order and 3 files in all.
        QCOMPARE(c.roots().size(), std::size_t(1));
        std::uint32_t root = c.roots()[0];
        QCOMPARE(q(std::string(c.folder(root).name())), q(m_disc));
        QCOMPARE(c.folder(root).children.size(), std::size_t(2));
        QCOMPARE(q(std::string(c.folder(c.folder(root).children[0]).name())),
                 QStringLiteral("a-folder"));
        QCOMPARE(c.countFiles(), 3u);

        // Back discards the scan; Next reads again.
        button(w, "Back")->click();
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        // Back from Reading emits catalogDiscarded once and empties the catalogue, and the button
        // label returns to Next.
        QCOMPARE(host.discarded, 1);
        QVERIFY(w.catalog().empty());
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Next"));
        button(w, "Next")->click();
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Finish"));
        QCOMPARE(w.catalog().countFiles(), 3u);

        // Finish hands over the tree, its description and the file name. A
        // file of that name is left for the caller's save to replace
        // atomically (deleting it first would lose it if the save failed).
        m_dir.write("new.cdc", "an older catalogue");
        button(w, "Next")->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(w.fileName(), file);
        QCOMPARE(w.description(), QStringLiteral("Holiday disc"));
        QCOMPARE(test::readFile(file.toStdString()), std::string("an older catalogue"));
        // takeCatalog moves the tree out, so the wizard's catalogue is empty afterwards.
        QVERIFY(writeFullCatalog(file.toStdString(), w.takeCatalog()).ok());
        QVERIFY(w.catalog().empty());
        Catalog written;
        QVERIFY(loadCatalog(file.toStdString(), written).ok());
        QCOMPARE(written.description, std::string("Holiday disc"));
        QCOMPARE(written.countFiles(), 3u);
        QCOMPARE(host.discarded, 1); // closing after Finish keeps the catalogue
        // The command-line tool makes the same file from the same tree.
        const std::string viaCli = m_dir.file("cli.cdc");
        auto r =
            test::runProcess(OCAT_BINARY, {"scan", m_disc, "-o", viaCli, "-d", "Holiday disc"});
        QCOMPARE(r.exitCode, 0);
        // Byte-for-byte equality between the wizard's file and the command-line tool's file for
        // the same folder and description.
        QVERIFY(test::readFile(viaCli) == test::readFile(file.toStdString()));

        // The same object starts over at page 1 with empty fields.
        w.show();
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::ChooseDrive);
        QVERIFY(edit(w, "Nameedit")->text().isEmpty());
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Next"));
        w.hide();
    }

    void cancellingTheFirstFileDialogClosesTheWizard()
    {
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        w.show();
        drives(w)->item(0)->setSelected(true);
        // An empty queued name makes the test-mode save dialog return nothing, as a cancel does;
        // on the first visit that rejects the whole wizard and emits catalogDiscarded.
        Dialogs::setNextFileName(QString());
        button(w, "Next")->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(host.discarded, 1);
    }

    void cancellingALaterFileDialogKeepsTheName()
    {
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        const QString file = q(m_dir.file("kept.cdc"));
        reachNaming(w, file);
        // Browse on page 2 with an empty answer leaves the wizard open on Naming with the earlier
        // name, and discards nothing.
        Dialogs::setNextFileName(QString());
        button(w, "Browse")->click();
        QVERIFY(w.isVisible());
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        QCOMPARE(edit(w, "Nameedit")->text(), file);
        QCOMPARE(host.discarded, 0);
        w.hide();
    }

    void cancelDuringTheScanStopsAndCloses_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::addColumn<unsigned>("threads");
        // Three ways to stop a scan: Cancel with one thread, reject() as the close box or Escape
        // would, and Cancel while four threads read.
        QTest::newRow("Cancel button") << false << 1u;
        QTest::newRow("close box or Escape") << true << 1u;
        QTest::newRow("Cancel button, several threads reading") << false << 4u;
    }
    void cancelDuringTheScanStopsAndCloses()
    {
        QFETCH(bool, byCloseBox);
        QFETCH(unsigned, threads);
        // Enough entries that the walk is still running when the click lands.
        for (int i = 0; i < 300; ++i)
            m_dir.write("disc/many/f" + std::to_string(i % 30) + "/g" + std::to_string(i), "");
        NewCatalogWizard w(m_system);
        w.setScanThreads(threads);
        WizardWatch host(w);
        bool sawRunningScan = false;
        // sawRunningScan proves the cancel landed while the walk was still running, not after it
        // had finished.
        host.onScanStart = [&] {
            // Arrives through the scan's event processing.
            QTimer::singleShot(0, &w, [&] {
                sawRunningScan = w.isScanning();
                if (byCloseBox)
                    w.reject();
                else
                    button(w, "Cancel")->click();
            });
        };
        reachNaming(w, q(m_dir.file("never.cdc")));
        button(w, "Next")->click();
        QVERIFY(sawRunningScan);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        // A scan cancelled midway never emits catalogScanned, discards once and writes no file.
        QCOMPARE(host.shown, 0);
        QCOMPARE(host.discarded, 1);
        QVERIFY(!std::filesystem::exists(m_dir.file("never.cdc")));
        std::filesystem::remove_all(m_dir.file("disc/many"));
    }

    void cancelOnAPageClosesWithNothingAdded()
    {
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        reachNaming(w, q(m_dir.file("x.cdc")));
        button(w, "Next")->click(); // ready
        button(w, "Cancel")->click();
        QVERIFY(!w.isVisible());
        // Cancel after the scan is ready still discards the catalogue.
        QCOMPARE(host.discarded, 1);
    }

    void doubleClickOnARowActsAsNext()
    {
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        w.show();
        QListWidget* list = drives(w);
        // Empty space below the rows: nothing happens.
        QPoint below =
            list->visualItemRect(list->item(list->count() - 1)).bottomLeft() + QPoint(5, 20);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::ChooseDrive);
        QCOMPARE(Dialogs::shownFileDialogs().size(), 0);

        Dialogs::setNextFileName(q(m_dir.file("dbl.cdc")));
        QPoint onRow = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onRow);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onRow);
        // The file dialog waits for the button to come up: opened under the
        // pointer while it is down, it would take the release as its own.
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::ChooseDrive);
        QCOMPARE(Dialogs::shownFileDialogs().size(), 0);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, onRow);
        // QTRY_COMPARE waits for the deferred step, which runs only once the release has been
        // delivered.
        QTRY_COMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        QCOMPARE(edit(w, "Nameedit")->text(), q(m_dir.file("dbl.cdc")));
        w.hide();
    }

    void aPickedFolderIsCataloguedLikeADrive()
    {
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        w.show();
        const QString folder = q(m_disc + "/b-folder");
        Dialogs::setNextFileName(folder);
        // The picked folder is added as a third row and selected at once. It carries the WORK
        // label because every path maps to the fake disk.
        button(w, "FolderButton")->click();
        QListWidget* list = drives(w);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), folder + QStringLiteral(" [WORK]"));
        QVERIFY(list->item(2)->isSelected());
        QVERIFY(button(w, "Next")->isEnabled());
        // Still listed after a refresh.
        button(w, "RefreshButton")->click();
        QCOMPARE(list->count(), 3);

        list->item(2)->setSelected(true);
        Dialogs::setNextFileName(q(m_dir.file("folder.cdc")));
        button(w, "Next")->click();
        button(w, "Next")->click();
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Finish"));
        const Catalog& c = w.catalog();
        QCOMPARE(q(std::string(c.folder(c.roots()[0]).name())), folder);
        // Only inner.txt lies under b-folder.
        QCOMPARE(c.countFiles(), 1u);
        w.hide();
    }

    void anImageFileIsCataloguedLikeADisc()
    {
        // A disc image holding an archive.
        m_dir.write("image/readme.txt", "1");
        m_dir.write("packed/inner.txt", "22");
        const std::string image = m_dir.file("disc.iso");
        // pack.zip holds inner.txt, and the image holds readme.txt and pack.zip under the volume
        // label IMGLABEL.
        QCOMPARE(test::runProcess("/usr/bin/bsdtar", {"-a", "-cf", m_dir.file("image/pack.zip"), "-C",
                                                      m_dir.file("packed"), "inner.txt"})
                     .exitCode,
                 0);
        QCOMPARE(test::runProcess("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-R", "-V", "IMGLABEL",
                                                       "-o", image, m_dir.file("image")})
                     .exitCode,
                 0);

        NewCatalogWizard w(m_system);
        w.show();
        QListWidget* list = drives(w);
        // A file that is no image is refused with the reason, and adds no row.
        const std::string junk = m_dir.write("junk.iso", "not an image");
        Dialogs::setNextFileName(q(junk));
        button(w, "ImageButton")->click();
        QCOMPARE(list->count(), 2);
        // A refused file shows exactly one message with the reason, and the list stays at two
        // rows.
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages().at(0).text,
                 q("Cannot read image " + junk + ": no ISO 9660 or UDF file system found"));

        Dialogs::setNextFileName(q(image));
        button(w, "ImageButton")->click();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), q(image) + QStringLiteral(" [IMGLABEL]"));
        // The image row takes the image's label as its description and stays listed after Refresh.
        QCOMPARE(list->item(2)->data(NewCatalogWizard::IconRole).toInt(), 2); // optical disc
        QVERIFY(list->item(2)->isSelected());
        QCOMPARE(edit(w, "Descriptionedit")->text(), QStringLiteral("IMGLABEL"));
        button(w, "RefreshButton")->click();
        QCOMPARE(list->count(), 3);
        list->item(2)->setSelected(true);

        Dialogs::setNextFileName(q(m_dir.file("image.cdc")));
        button(w, "Next")->click();
        auto* archives = w.findChild<QCheckBox*>(QStringLiteral("ArchivesCheck"));
        // Archive listing starts unchecked. Once checked, pack.zip appears as the root's only
        // child folder holding one file, and countFiles is 2.
        QVERIFY(archives && !archives->isChecked());
        archives->setChecked(true);
        button(w, "Next")->click();
        QCOMPARE(button(w, "Next")->text(), QStringLiteral("Finish"));
        const Catalog& c = w.catalog();
        std::uint32_t root = c.roots()[0];
        QCOMPARE(q(std::string(c.folder(root).name())), q(image));
        QCOMPARE(c.folder(root).children.size(), std::size_t(1));
        std::uint32_t pack = c.folder(root).children[0];
        QCOMPARE(q(std::string(c.folder(pack).name())), QStringLiteral("pack.zip"));
        QCOMPARE(c.filesOf(pack).size(), std::size_t(1));
        QCOMPARE(c.countFiles(), 2u);
        w.hide();
    }

    // Run on its own with libarchive hidden (new_catalog_wizard_tests_without_libarchive).
    void archivesThatCannotBeListedStopBeforeTheScan()
    {
        // OCAT_HIDDEN_LIBRARIES is set only in the run that hides libarchive; otherwise there is
        // no failure to observe.
        if (qEnvironmentVariableIsEmpty("OCAT_HIDDEN_LIBRARIES"))
            QSKIP("needs libarchive hidden: see new_catalog_wizard_tests_without_libarchive");
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        reachNaming(w, q(m_dir.file("nolib.cdc")));
        w.findChild<QCheckBox*>(QStringLiteral("ArchivesCheck"))->setChecked(true);
        button(w, "Next")->click();
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        const QString text = Dialogs::shownMessages().at(0).text;
        QVERIFY2(text.startsWith(QStringLiteral("Cannot list archives: ")) &&
                     text.endsWith(QStringLiteral("install the Debian package ") +
                                   QStringLiteral(OCAT_LIBARCHIVE_PACKAGE)),
                 qPrintable(text));
        // The failure comes before any scan starts: no scanAboutToStart, the page stays on Naming,
        // nothing is shown and the catalogue is empty.
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        QCOMPARE(host.aboutToChange, 0);
        QCOMPARE(host.shown, 0);
        QVERIFY(w.catalog().empty());
        w.hide();
    }

    void aScanThatCannotGoOnIsReportedAndNothingIsShown()
    {
        // Deep enough that the walk needs a descriptor below the root.
        m_dir.write("deep/level0/level1/level2/f.txt", "1");
        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        w.show();
        const QString folder = q(m_dir.file("deep"));
        Dialogs::setNextFileName(folder);
        button(w, "FolderButton")->click();
        QListWidget* list = drives(w);
        QCOMPARE(list->count(), 3);
        list->item(2)->setSelected(true);
        Dialogs::setNextFileName(q(m_dir.file("deep.cdc")));
        button(w, "Next")->click();
        std::optional<test::DescriptorLimit> limit;
        // The root, nothing below it. A wizard that went on to Finish under
        // this limit would abort the test in Qt's next thread start.
        host.onScanStart = [&] { limit.emplace(1); };
        button(w, "Next")->click();
        // Dropped right after the click, so the later checks and tests get their descriptors back.
        limit.reset();
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        const QString text = Dialogs::shownMessages().at(0).text;
        // The message names the picked folder, and the wizard returns to Naming with nothing
        // shown.
        QVERIFY2(text.startsWith(QStringLiteral("Cannot read folder ") + folder), qPrintable(text));
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        QCOMPARE(host.shown, 0);
        QVERIFY(w.catalog().empty());
        w.hide();
    }

    void anImageThatFailsWhileReadIsReportedAndNothingIsShown()
    {
        // Its volume descriptors are whole, its folders are cut away.
        m_dir.write("cutsrc/file.txt", "1");
        const std::string whole = m_dir.file("whole.iso");
        QCOMPARE(test::runProcess("/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-R", "-o", whole,
                                                       m_dir.file("cutsrc")})
                     .exitCode,
                 0);
        // The first 34000 bytes of a valid image: the file still opens as an image, but reading
        // its root folder fails.
        const std::string cut = m_dir.write("cut.iso", test::readFile(whole).substr(0, 34000));

        NewCatalogWizard w(m_system);
        WizardWatch host(w);
        w.show();
        Dialogs::setNextFileName(q(cut));
        button(w, "ImageButton")->click();
        // Adding the cut image succeeds as a third row; the failure only shows when the second
        // Next scans it, naming folder /.
        QCOMPARE(drives(w)->count(), 3);
        Dialogs::setNextFileName(q(m_dir.file("cut.cdc")));
        button(w, "Next")->click();
        button(w, "Next")->click();
        QCOMPARE(Dialogs::shownMessages().size(), 1);
        QCOMPARE(Dialogs::shownMessages().at(0).text,
                 q("Cannot read image " + cut + ": the folder / cannot be read"));
        QCOMPARE(w.currentPage(), NewCatalogWizard::Page::Naming);
        QCOMPARE(host.shown, 0);
        QVERIFY(w.catalog().empty());
        w.hide();
    }
};

QTEST_MAIN(NewCatalogWizardTest)
#include "NewCatalogWizardTest.moc"
