# QuelmErase.exe: the dialog program (64-bit, GUI subsystem, static, ANSI, code page 949).
add_library(agent_switch STATIC ${CMAKE_CURRENT_LIST_DIR}/agent_switch.cpp)
target_include_directories(agent_switch PUBLIC ${CMAKE_CURRENT_LIST_DIR})

set(QUELM_APP_RC_OBJ ${CMAKE_CURRENT_BINARY_DIR}/app_rc.o)
add_custom_command(
  OUTPUT ${QUELM_APP_RC_OBJ}
  COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
          -i ${CMAKE_CURRENT_LIST_DIR}/app.rc -o ${QUELM_APP_RC_OBJ}
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/app.rc ${CMAKE_CURRENT_LIST_DIR}/QuelmErase.manifest
  VERBATIM)

add_executable(QuelmErase WIN32 ${CMAKE_CURRENT_LIST_DIR}/quelm_erase_app.cpp ${QUELM_APP_RC_OBJ})
target_link_libraries(QuelmErase PRIVATE agent_switch ui ui_resources framework_main framework engine)
set_target_properties(QuelmErase PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
