# QuelmErase.exe: the dialog program (64-bit, GUI subsystem, static, ANSI, code page 949).
# app.rc holds the version record and the manifest; the resource compiler finds the
# manifest through the include path and leaves no list of what it read.
add_executable(QuelmErase WIN32 ${CMAKE_CURRENT_LIST_DIR}/quelm_erase_app.cpp ${CMAKE_CURRENT_LIST_DIR}/app.rc)
target_include_directories(QuelmErase PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/app.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/QuelmErase.manifest;${CMAKE_CURRENT_LIST_DIR}/version.h")
target_link_libraries(QuelmErase PRIVATE agent_switch ui ui_resources framework_main framework engine)
set_target_properties(QuelmErase PROPERTIES QUELM_PLATFORM platform)
set_target_properties(QuelmErase PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
