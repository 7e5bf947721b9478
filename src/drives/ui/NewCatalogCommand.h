#pragma once

namespace ocat {

class MainWindow;

// File "New Catalog...": runs the new-catalogue wizard modally over the main
// window, scanning into its loaded catalogue. The main window has already
// offered to save and cleared what was loaded. The wizard is made on first
// use and lives as long as the window, so each run starts over in it.
void runNewCatalogWizard(MainWindow& main);

} // namespace ocat
