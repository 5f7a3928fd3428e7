# The command-line front end, in both trees: quelmerase (Linux) and qerase.exe, a
# console program (Windows). The logic lives in a library so that the tests can run a command
# in-process, where a fault hook can make a failure happen every time.

add_library(quelmcli STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/wildcards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/shown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/progress.cpp)
target_include_directories(quelmcli PUBLIC ${CMAKE_CURRENT_LIST_DIR}/cli)
target_link_libraries(quelmcli PUBLIC agent_switch engine platform_api ui_texts quelm_text)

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

# The arguments are parsed by CLI11 (Debian's libcli11-dev, header-only). The Windows tree
# must never see /usr/include, whose C library headers would shadow mingw-w64's, so both trees
# reach CLI11 alone, through a folder of the build tree that holds a link to it.
set(QUELM_CLI11_DIR /usr/include/CLI CACHE PATH "The folder of CLI11's headers (libcli11-dev)")
if(NOT EXISTS ${QUELM_CLI11_DIR}/CLI.hpp)
  message(FATAL_ERROR "CLI11 not found in ${QUELM_CLI11_DIR}: install libcli11-dev (scripts/setup)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${QUELM_CLI11_DIR} ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
target_include_directories(quelmcli SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/cli11)

# Linux: the manual page, made by help2man from the program's own --help and --version, and
# what `cmake --install` puts in place: the program and its manual page. The switch file is
# read beside the program, so after an install it belongs in the same folder (bin/); it is the
# administrator's to write, and none is installed: without it the program refuses to erase.
if(NOT WIN32)
  include(GNUInstallDirs)
  find_program(QUELM_HELP2MAN help2man)
  if(NOT QUELM_HELP2MAN)
    message(FATAL_ERROR "help2man not found: install help2man (scripts/setup)")
  endif()
  set(_quelm_man ${CMAKE_CURRENT_BINARY_DIR}/quelmerase.1)
  add_custom_command(
    OUTPUT ${_quelm_man}
    COMMAND ${QUELM_HELP2MAN} --no-info --section=1
            "--name=erase files, folders and free space beyond recovery"
            --include=${CMAKE_CURRENT_LIST_DIR}/cli/quelmerase.h2m
            --output=${_quelm_man} $<TARGET_FILE:quelmerase>
    DEPENDS quelmerase ${CMAKE_CURRENT_LIST_DIR}/cli/quelmerase.h2m
    COMMENT "Making the manual page quelmerase(1)"
    VERBATIM)
  add_custom_target(quelmerase_man ALL DEPENDS ${_quelm_man})
  install(TARGETS quelmerase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_quelm_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
