# The command-line front end, in both trees: quelmerase (Linux) and qerase.exe, a
# console program (Windows). The logic lives in a library so that the tests can run a command
# in-process, where a fault hook can make a failure happen every time.

add_library(quelmcli STATIC ${CMAKE_CURRENT_LIST_DIR}/cli/cli.cpp ${CMAKE_CURRENT_LIST_DIR}/cli/progress.cpp)
target_include_directories(quelmcli PUBLIC ${CMAKE_CURRENT_LIST_DIR}/cli)
target_link_libraries(quelmcli PUBLIC agent_switch engine platform_api)

add_executable(quelmerase ${CMAKE_CURRENT_LIST_DIR}/cli/main.cpp)
target_link_libraries(quelmerase PRIVATE quelmcli)
# The programs run on the system's calls alone; only the test binaries carry the seam.
set_target_properties(quelmerase PROPERTIES QUELM_PLATFORM platform)

# Windows names ignore case: quelmerase.exe and the dialog's QuelmErase.exe would be one file
# in the folder the package installs both into, so the Windows program has a name of its own.
if(WIN32)
  set_target_properties(quelmerase PROPERTIES OUTPUT_NAME qerase)
  # Its own version record and manifest (qerase.rc); the resource compiler leaves no list of
  # what it read.
  target_sources(quelmerase PRIVATE ${CMAKE_CURRENT_LIST_DIR}/qerase.rc)
  target_include_directories(quelmerase PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/qerase.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/qerase.manifest;${CMAKE_CURRENT_LIST_DIR}/version.h")
endif()
