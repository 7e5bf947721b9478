# One interface target carries the project's warning and hardening flags;
# every target of ours links it.
add_library(ocat_common_cfg INTERFACE)
target_compile_options(ocat_common_cfg INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor
  -Wshadow -Wconversion -Wcast-qual -Woverloaded-virtual)
# Qt's stricter string rules (no implicit conversions between bytes and
# text, QStringBuilder for concatenation) and no API deprecated by 6.5
# (QT_DISABLE_DEPRECATED_UP_TO's name in Qt 6.4). The core has no Qt, so
# these only bind the GUI.
target_compile_definitions(ocat_common_cfg INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_CONTEXTLESS_CONNECT QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060500)
if(OCAT_WERROR)
  target_compile_options(ocat_common_cfg INTERFACE -Werror)
  target_compile_definitions(ocat_common_cfg INTERFACE _GLIBCXX_ASSERTIONS)
endif()

# What every program reports (--version, the about window) and where the
# installed help page lies, relative to the installed programs.
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildInfo.h.in ${PROJECT_BINARY_DIR}/generated/BuildInfo.h @ONLY)
target_include_directories(ocat_common_cfg INTERFACE ${PROJECT_BINARY_DIR}/generated)
