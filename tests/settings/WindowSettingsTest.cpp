/*
 * Tests SettingsStore, which reads and writes WindowSettings in an INI file under a [Settings]
 * group, and restore, which applies stored values to a SettingsHost. FakeHost hands out a fixed
 * form state from currentSettings and records each host call as text, so a test can compare the
 * exact order and values. Errors are recorded apart, marked when they are to be centred on the
 * screen. formState gives the window's starting values and is what each test passes to read.
 */
#include "settings/ui/WindowSettings.h"
#include "support/TempDir.h"

#include <QSettings>
#include <QTest>

#include <fstream>

using namespace ocat;
using View = WindowSettings::ViewStyle;

namespace {
// Records what restoring asks of the window, in order.
class FakeHost : public SettingsHost {
public:
    WindowSettings state;
    QStringList calls;
    QStringList errors;

    // save writes the values found here: the first test's saved ww=898 comes from formState.
    WindowSettings currentSettings() const override { return state; }
    void setLastFolders(const QString& a, const QString& b) override
    {
        calls << QStringLiteral("folders %1 %2").arg(a, b);
    }
    void setSearchHistory(const QStringList& h) override
    {
        calls << QStringLiteral("history ") + h.join(QLatin1Char('|'));
    }
    void showTabs() override { calls << QStringLiteral("tabs"); }
    void showSearchPage() override { calls << QStringLiteral("search page"); }
    void showFullPaths() override { calls << QStringLiteral("full paths"); }
    void setViewStyle(View v) override
    {
        calls << QStringLiteral("view %1").arg(static_cast<int>(v));
    }
    void hideToolbar() override { calls << QStringLiteral("toolbar"); }
    void setToolbarLeft(int x) override { calls << QStringLiteral("toolbarx %1").arg(x); }
    void setTextLabels(bool on) override { calls << QStringLiteral("labels %1").arg(on); }
    void setPaneSizes(QSize w, int a, int b, int c) override
    {
        calls << QStringLiteral("sizes %1x%2 %3 %4 %5").arg(w.width()).arg(w.height()).arg(a).arg(b).arg(c);
    }
    void setSearchOptions(bool a, bool b, bool c, bool d) override
    {
        calls << QStringLiteral("options %1%2%3%4").arg(a).arg(b).arg(c).arg(d);
    }
    void setColumnWidths(const std::array<int, 2>& c, const std::array<int, 3>& f,
                         const std::array<int, 5>& r) override
    {
        // Only one width from each array is recorded: the first catalogue column, the third file
        // column and the fifth result column.
        calls << QStringLiteral("columns %1 %2 %3").arg(c[0]).arg(f[2]).arg(r[4]);
    }
    void settingsError(const QString& text, Placement p) override
    {
        errors << text + (p == Placement::ScreenCentre ? QStringLiteral(" (screen)") : QString());
    }
};

// Starting sizes and widths of the window, with both last folders at /cwd.
WindowSettings formState()
{
    WindowSettings s;
    s.lastFolder = QStringLiteral("/cwd");
    s.lastNewCatalogFolder = QStringLiteral("/cwd");
    s.windowSize = QSize(898, 621);
    s.catalogListWidth = 185;
    s.folderTreeWidth = 197;
    s.pagesWidth = 500;
    s.catalogColumns = {100, 80};
    s.fileColumns = {200, 90, 110};
    s.resultColumns = {150, 150, 90, 80, 110};
    return s;
}

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// Writes the text as given, so tests can place raw INI lines that QSettings itself might not
// write.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace

class WindowSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void firstRunTakesTheDefaults();
    void restartRestoresEveryValueInOrder();
    void historyKeepsItsOrder();
    void wrongTypeTakesItsDefaultAndKeepsTheRest();
    void unreachableStore();
    void userStoreLocation();
};

void WindowSettingsTest::firstRunTakesTheDefaults()
{
    test::TempDir dir;
    QSettings qs(QString::fromStdString(dir.file("s.conf")), QSettings::IniFormat);
    SettingsStore store(&qs);
    FakeHost host;
    host.state = formState();
    // The form's own option states are not defaults: the table's are.
    host.state.showTabs = true;
    host.state.includeSubfolders = false;
    host.state.view = View::List;
    // From an empty file, restore makes only the folder, history, label, size, option and column
    // calls; calls such as tabs, view and toolbar appear only when stored values ask for them.
    // Options 0010 comes from the table's defaults, not from the host's changed flags.
    QVERIFY(store.restore(host));
    QVERIFY(host.errors.isEmpty());
    QCOMPARE(host.calls, (strings({"folders /cwd /cwd", "history ", "labels 1",
                                      "sizes 898x621 185 197 500", "options 0010",
                                      "columns 100 110 110"})));

    // Everything is written at exit, booleans as true/false.
    QVERIFY(store.save(host));
    std::string text = test::readFile(dir.file("s.conf"));
    for (const char* line : {"[Settings]", "Tabs=true", "Subfolders=false", "View=list",
                             "Toolbar=true", "Textlabels=true", "ww=898", "wh=621", "cvw=185",
                             "ptw=197", "tb1w=500", "cvc0w=100", "cvc1w=80", "flc2w=110",
                             "rlc4w=110", "toolbarx=0", "Initdir=/cwd", "Initdir2=/cwd"})
        QVERIFY2(text.find(line) != std::string::npos, line);
    QVERIFY(text.find("Search String") == std::string::npos);
}

void WindowSettingsTest::restartRestoresEveryValueInOrder()
{
    test::TempDir dir;
    const QString file = QString::fromStdString(dir.file("s.conf"));
    WindowSettings saved = formState();
    saved.showTabs = true;
    saved.toolbarVisible = false;
    saved.browsePageInFront = false;
    saved.showFileNames = false;
    saved.textLabels = false;
    saved.foldersOnly = true;
    saved.allFiles = true;
    saved.includeSubfolders = false;
    saved.caseSensitive = true;
    saved.view = View::SmallIcons;
    // A comma and a non-ASCII letter check that text survives INI quoting.
    saved.lastFolder = QString::fromUtf8("/discs, old/é");
    saved.lastNewCatalogFolder = QStringLiteral("/new");
    saved.toolbarLeft = 12;
    saved.windowSize = QSize(1000, 700);
    saved.catalogListWidth = 210;
    saved.folderTreeWidth = 230;
    saved.pagesWidth = 540;
    saved.catalogColumns = {120, 81};
    saved.fileColumns = {220, 91, 111};
    saved.resultColumns = {151, 152, 93, 84, 115};
    // History entries with '=', ';' and edge spaces must come back unchanged.
    saved.searchHistory = {QStringLiteral("readme"), QStringLiteral("a=b; c"),
                           QStringLiteral(" blank ")};
    {
        QSettings qs(file, QSettings::IniFormat);
        // The first QSettings is closed in its own scope, so the file is on disk before the second
        // one reads it.
        QVERIFY(SettingsStore(&qs).write(saved));
    }
    QSettings qs(file, QSettings::IniFormat);
    SettingsStore store(&qs);
    SettingsStore::ReadResult r = store.read(formState());
    QVERIFY(r.invalidNames.isEmpty());
    // read finds no invalid names and returns exactly what was written.
    QCOMPARE(r.values, saved);

    FakeHost host;
    host.state = formState();
    QVERIFY(store.restore(host));
    // The option digits follow foldersOnly, allFiles, includeSubfolders and caseSensitive: true,
    // true, false, true gives 1101. SmallIcons shows as view 1.
    QCOMPARE(host.calls, (strings({"folders /discs, old/é /new", "history readme|a=b; c| blank ",
                                      "tabs", "search page", "full paths", "view 1", "toolbar",
                                      "toolbarx 12", "labels 0", "sizes 1000x700 210 230 540",
                                      "options 1101", "columns 120 111 115"})));

    // Any "View" text but the three names leaves the report view.
    for (const char* view : {"detail", "LARGE", "", "tiles"}) {
        qs.setValue(QStringLiteral("Settings/View"), QString::fromLatin1(view));
        // read is repeated on the same store after each setValue, so every new value is seen
        // without reopening the file.
        QCOMPARE(store.read(formState()).values.view, View::Details);
    }
}

void WindowSettingsTest::historyKeepsItsOrder()
{
    test::TempDir dir;
    const std::string path = dir.file("s.conf");
    // Gaps are closed up; indexes past 9 are not read.
    writeText(path, "[Settings]\nSearch%20String0=a\nSearch%20String2=c\nSearch%20String9=j\n"
                    "Search%20String10=k\n");
    QSettings qs(QString::fromStdString(path), QSettings::IniFormat);
    SettingsStore store(&qs);
    WindowSettings v = store.read(formState()).values;
    // Indexes 0, 2 and 9 give a, c, j; index 10 is beyond the ten that are read.
    QCOMPARE(v.searchHistory, (strings({"a", "c", "j"})));

    // Written back under 0..2, and the old index 9 does not come back as a
    // fourth entry.
    QVERIFY(store.write(v));
    // After write, the history reads back the same and index 2 now holds j, so the old index 9
    // must be gone for j not to appear twice.
    QCOMPARE(store.read(formState()).values.searchHistory, (strings({"a", "c", "j"})));
    QCOMPARE(qs.value(QStringLiteral("Settings/Search String2")).toString(), QStringLiteral("j"));

    v.searchHistory.clear();
    for (int i = 0; i < 12; ++i)
        v.searchHistory << QString::number(i);
    QVERIFY(store.write(v));
    // Twelve entries go in and only ten come back, since keys past index 9 are not read.
    QCOMPARE(store.read(formState()).values.searchHistory.size(), 10);
}

void WindowSettingsTest::wrongTypeTakesItsDefaultAndKeepsTheRest()
{
    test::TempDir dir;
    const std::string path = dir.file("s.conf");
    writeText(path, "[Settings]\nTabs=yes\nCasesen=1\nAllfiles=maybe\nToolbar=FALSE\n"
                    "ww=wide\nwh=700\ncvw=@Size(1 2)\nInitdir=@Rect(0 0 1 1)\nView=list\n"
                    "Search%20String0=x, y\n");
    QSettings qs(QString::fromStdString(path), QSettings::IniFormat);
    SettingsStore store(&qs);
    FakeHost host;
    host.state = formState();
    // Type errors do not stop restore: each bad key takes its default, and the others keep their
    // stored values.
    QVERIFY(store.restore(host));
    // Errors come in the store's key order, not the file's: Allfiles before Tabs, and Initdir
    // before ww and cvw.
    QCOMPARE(host.errors, (strings({"Invalid data type for 'Allfiles'",
                                       "Invalid data type for 'Tabs'",
                                       "Invalid data type for 'Initdir'",
                                       "Invalid data type for 'ww'",
                                       "Invalid data type for 'cvw'"})));
    // Casesen=1 and Toolbar=FALSE pass as booleans, while yes and maybe do not. View=list gives
    // view 2, and wh=700 is kept while ww falls back to 898 and cvw to 185. The history value with
    // a comma is read as one string.
    QCOMPARE(host.calls, (strings({"folders /cwd /cwd", "history x, y", "view 2", "toolbar",
                                      "labels 1", "sizes 898x700 185 197 500", "options 0011",
                                      "columns 100 110 110"})));
}

void WindowSettingsTest::unreachableStore()
{
    test::TempDir dir;
    // A folder where the file should be can be neither read nor replaced.
    const std::string path = dir.file("s.conf");
    std::filesystem::create_directory(path);
    QSettings qs(QString::fromStdString(path), QSettings::IniFormat);
    SettingsStore store(&qs);
    FakeHost host;
    host.state = formState();
    // restore fails before calling the host at all, with one error marked to be centred on the
    // screen.
    QVERIFY(!store.restore(host));
    QVERIFY(host.calls.isEmpty());
    QCOMPARE(host.errors.size(), 1);
    QVERIFY(host.errors[0].endsWith(QStringLiteral(" (screen)")));
    host.errors.clear();
    // save fails too, reporting one error.
    QVERIFY(!store.save(host));
    QCOMPARE(host.errors.size(), 1);
}

void WindowSettingsTest::userStoreLocation()
{
    test::TempDir dir;
    // Redirecting the native user-scope path to the temporary folder makes a default-constructed
    // SettingsStore write an INI file at the path read below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(dir.path()));
    WindowSettings v = formState();
    v.toolbarLeft = 7;
    QVERIFY(SettingsStore().write(v));
    std::string text = test::readFile(dir.file("Orvane Software/OCAT.conf"));
    QVERIFY(text.find("[Settings]") != std::string::npos);
    QVERIFY(text.find("toolbarx=7") != std::string::npos);
}

QTEST_MAIN(WindowSettingsTest)
#include "WindowSettingsTest.moc"
