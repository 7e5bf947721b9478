# Item models of the main window against a QStandardItemModel of the same tree.
if(OCAT_BUILD_GUI)
  add_executable(models_bench models/ModelsBench.cpp gen/SyntheticTree.cpp)
  target_include_directories(models_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(models_bench PRIVATE ocat_gui)
endif()
