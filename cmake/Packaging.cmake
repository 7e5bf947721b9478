# A Debian package of the install tree: cd build/package && cpack -G DEB.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-catalog)
set(CPACK_PACKAGE_VENDOR "Orvane Software")
set(CPACK_PACKAGE_CONTACT "Orvane Software <catalog@orvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disc cataloguer: browse and search discs without them")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane Catalog reads a drive or a folder into a catalogue file: the whole\n\
folder tree with every file's name, size and time, plus a description. Many\n\
catalogues can be open at once; one is browsed without the disc, names are\n\
searched in one or all of them, listings are exported as text, jewel-case\n\
covers are printed, and lists of catalogues are saved as sessions.\n\
The command-line tool ocat reads, lists and searches the same files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
# Library dependencies come from the programs themselves; the plugins Qt
# loads at run time (display, SVG icons), the icon theme and the image and
# archive libraries the core loads on first use (cmake/DiscLibraries.cmake)
# do not show there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " ocat_disc_depends ${OCAT_DISC_LIBRARY_DEPENDS})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, adwaita-icon-theme, ${ocat_disc_depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-wqy-microhei | fonts-noto-cjk, xdg-utils")
include(CPack)
