# Linux: the end-to-end run of the installed program through its real GTK windows, started by a
# click in a browser. Included by app/CMakeLists.txt.
#   quorvex-empty-window   the yardstick of the start-up and memory figures
set(e2e_dir ${CMAKE_SOURCE_DIR}/app/tests/e2e)

find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVEX_E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(QuorvexEmptyWindow ${e2e_dir}/QuorvexEmptyWindow.cpp)
set_target_properties(QuorvexEmptyWindow PROPERTIES OUTPUT_NAME quorvex-empty-window
                                                    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app/tests/e2e)
target_link_libraries(QuorvexEmptyWindow PRIVATE PkgConfig::QUORVEX_E2E_GTK)

# Its own display, D-Bus session and accessibility bus: the windows are driven through the
# accessibility bus, as assistive technology reaches them.
add_test(NAME QuorvexLinuxDesktopFlow
         COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --
                 python3 ${e2e_dir}/quorvex-flow.py linux-desktop ${CMAKE_BINARY_DIR})
set_tests_properties(QuorvexLinuxDesktopFlow PROPERTIES TIMEOUT 300 LABELS QuorvexLinuxDesktopFlow
                     RESOURCE_LOCK quorvan-user)
