#include "NewCatalogCommand.h"

#include "drives/DriveList.h"
#include "drives/ui/NewCatalogWizard.h"
#include "mainwindow/MainWindow.h"

namespace ocat {

namespace {

// The wizard's view of the main window.
class MainWindowHost : public NewCatalogHost {
public:
    explicit MainWindowHost(MainWindow& main) : m_main(main) {}

    Catalog& catalog() override
    {
        if (!m_catalog)
            m_catalog = &m_main.catalogForScan();
        return *m_catalog;
    }
    void catalogAboutToChange() override { m_catalog = &m_main.catalogForScan(); }
    void showScannedCatalog(const QString& description) override
    {
        m_main.showScannedCatalog(description);
    }
    void discardCatalog() override
    {
        m_main.clearCatalog();
        m_main.catalogControlsOff();
    }
    bool checkCatalogList() override { return m_main.checkCatalogList(); }
    // The main window lists and writes the new catalogue in one step, after
    // the wizard has closed.
    void addCatalogEntry(const QString&) override {}
    void saveNewCatalog(const QString& path) override { m_main.finishNewCatalog(path); }
    QString lastNewCatalogFolder() const override { return m_main.lastNewCatalogFolder(); }
    void setLastNewCatalogFolder(const QString& folder) override
    {
        m_main.setLastNewCatalogFolder(folder);
    }

private:
    MainWindow& m_main;
    Catalog* m_catalog = nullptr;
};

// Keeps the wizard's host and system view alive beside it, as a child of
// the main window.
class WizardHolder : public QObject {
public:
    explicit WizardHolder(MainWindow& main)
        : QObject(&main), host(main), wizard(new NewCatalogWizard(host, system, &main))
    {
        setObjectName(QStringLiteral("NewCatalogWizardHolder"));
    }
    MainWindowHost host;
    LinuxSystemView system;
    NewCatalogWizard* wizard;
};

} // namespace

void runNewCatalogWizard(MainWindow& main)
{
    auto* holder = dynamic_cast<WizardHolder*>(main.findChild<QObject*>(
        QStringLiteral("NewCatalogWizardHolder"), Qt::FindDirectChildrenOnly));
    if (!holder)
        holder = new WizardHolder(main);
    main.setNewCatalogWizardVisible(true);
    holder->wizard->exec();
    main.setNewCatalogWizardVisible(false);
}

} // namespace ocat
