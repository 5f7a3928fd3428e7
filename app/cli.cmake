# The command-line front end, in both trees: quelmerase (Linux) and quelmerase.exe, a
# console program (Windows). The logic lives in a library so that the tests can reach the
# ini reader in-process.
add_library(quelmcli STATIC ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli.cpp ${CMAKE_CURRENT_SOURCE_DIR}/cli/profile.cpp)
target_include_directories(quelmcli PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/cli)
target_link_libraries(quelmcli PUBLIC engine platform)

add_executable(quelmerase ${CMAKE_CURRENT_SOURCE_DIR}/cli/main.cpp)
target_link_libraries(quelmerase PRIVATE quelmcli)
