# Windows: the end-to-end run of the installed program through its real windows. Included by
# app/tests/windows/CMakeLists.txt, beside the window driver library it builds on.
#   QuorvexWindowDriver.exe  one step on the windows per run (quorvex-flow.py calls it)
#   QuorvexEmptyDialog.exe   the yardstick of the start-up figure
set(e2e_dir ${CMAKE_SOURCE_DIR}/app/tests/e2e)

add_executable(QuorvexWindowDriverTool ${e2e_dir}/QuorvexWindowDriver.cpp)
set_target_properties(QuorvexWindowDriverTool PROPERTIES OUTPUT_NAME QuorvexWindowDriver)
target_link_options(QuorvexWindowDriverTool PRIVATE -municode)
target_link_libraries(QuorvexWindowDriverTool PRIVATE QuorvexWindowDriver)
tovra_compile_options(QuorvexWindowDriverTool)

add_executable(QuorvexEmptyDialog WIN32 ${e2e_dir}/QuorvexEmptyDialog.cpp)
target_link_options(QuorvexEmptyDialog PRIVATE -municode)
tovra_compile_options(QuorvexEmptyDialog)

# Everything the flow runs; building this target builds them all.
add_custom_target(QuorvexDesktop DEPENDS Quorvex QuorvexTestClient QuorvexWindowDriverTool QuorvexEmptyDialog)

add_test(NAME QuorvexDesktopFlow
         COMMAND python3 ${e2e_dir}/quorvex-flow.py windows-desktop ${CMAKE_BINARY_DIR})
set_tests_properties(QuorvexDesktopFlow PROPERTIES TIMEOUT 300 LABELS QuorvexDesktopFlow RESOURCE_LOCK quorvan-display)
