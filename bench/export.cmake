# The export window's preview benchmark.
if(OCAT_BUILD_GUI)
  add_executable(ocat_export_preview_bench ${CMAKE_CURRENT_SOURCE_DIR}/export/ExportPreviewBench.cpp)
  target_link_libraries(ocat_export_preview_bench PRIVATE ocat_gui)
endif()
