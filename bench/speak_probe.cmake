# The one-measurement-per-process probe that bench/before_after.sh runs for two builds. Kept in a
# file of its own so an older checkout can build it too: copy speak_probe.cpp and this file into
# its bench/ folder and include this file from there.
add_executable(wendra_speak_probe ${CMAKE_CURRENT_LIST_DIR}/speak_probe.cpp)
target_link_libraries(wendra_speak_probe PRIVATE wendra_model Qt6::Core)
