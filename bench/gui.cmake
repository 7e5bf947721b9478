# The GUI load benchmark (also shows the window for screenshots).
if(OCAT_BUILD_GUI)
  add_executable(ocat_gui_load_bench ${CMAKE_CURRENT_SOURCE_DIR}/gui/GuiLoadBench.cpp)
  target_link_libraries(ocat_gui_load_bench PRIVATE ocat_gui)
endif()
