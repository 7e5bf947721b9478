#pragma once

#include <QIcon>

namespace ocat {

// The pictures of the main window's lists, from the desktop's icon theme with
// the style's standard pictures where the theme has none. Call with a
// QApplication running.
namespace StoreImages {
QIcon drive();   // a root of the folder tree
QIcon folder();  // closed folder; the open picture in the Selected mode
QIcon file();    // a file of the file list or the search results
QIcon catalog(); // an entry of the catalogue list
QIcon sortAscending();
QIcon sortDescending();
} // namespace StoreImages

} // namespace ocat
