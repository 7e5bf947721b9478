# The GUI search benchmark: every catalogue searched through the main window.
if(OCAT_BUILD_GUI)
  add_executable(ocat_gui_search_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui/GuiSearchBench.cpp)
  target_link_libraries(ocat_gui_search_bench PRIVATE ocat_gui)
endif()
