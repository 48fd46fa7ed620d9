# The history probe that bench/history_sheet.sh runs for two builds. Kept in a file of its own so an
# older checkout can build it too: copy history_probe.cpp and this file into its bench/ folder and
# include this file from there.
add_executable(wendra_history_probe ${CMAKE_CURRENT_LIST_DIR}/history_probe.cpp)
target_link_libraries(wendra_history_probe PRIVATE wendra_ui Qt6::Widgets)
