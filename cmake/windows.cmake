# The Windows program and its tests, cross-built (tools/windows.sh).

# The program: a GUI program, statically linked, with Tk's own resources
# (without their bitmaps the first radio button panics the process).
set(tk_rc ${LORVANE_TK_SOURCE}/win/rc)
set(windows_generated ${CMAKE_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${windows_generated})
find_program(PYTHON3 python3 REQUIRED)
set(icon_sizes 16 32 48 64 128 256)
set(ico_pngs "")
foreach(size ${icon_sizes})
  list(APPEND ico_pngs ${CMAKE_BINARY_DIR}/icons/${size}x${size}/lorvane.png)
endforeach()
add_custom_command(OUTPUT ${windows_generated}/lorvane.ico
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/make_ico.py
          ${windows_generated}/lorvane.ico ${ico_pngs}
  DEPENDS ${ico_pngs} packaging/windows/make_ico.py VERBATIM)
configure_file(packaging/windows/version.rc.in ${windows_generated}/version.rc
               @ONLY)
# The setup program's (tools/windows.sh runs makensis).
configure_file(packaging/windows/version.nsh.in
               ${windows_generated}/version.nsh @ONLY)
add_executable(lorvane WIN32 app/main.cpp app/classes_win32.cpp
                             packaging/windows/lorvane.rc)
set_source_files_properties(packaging/windows/lorvane.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/lorvane.manifest;${windows_generated}/lorvane.ico;${windows_generated}/version.rc")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I ${tk_rc} -I ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows -I ${windows_generated}")
target_link_libraries(lorvane PRIVATE lorvane_core)

# The platform-neutral tests, run under Wine by ctest (the toolchain's
# emulator): generation, layout, the workbook model, the reader, the
# automation layer; one ctest test for the whole program (each Wine start
# costs seconds). Some of its tests need what testing/wine_test.sh sets up
# (a registered stand-in, a dpi) and run only there.
find_package(GTest REQUIRED)
add_executable(lorvane_windows_tests
  testing/windows_test_main.cpp
  testing/scratch_files.cpp
  content/page_grid_test.cpp
  content/questions_test.cpp
  output/automation/automation_test.cpp
  output/automation/automation_win32_test.cpp
  output/common/careful_save_win32_test.cpp
  output/common/cell_ref_test.cpp
  output/common/job_follow_test.cpp
  output/common/job_follow_win32_test.cpp
  output/common/report_test.cpp
  output/print/print_gdi_win32_test.cpp
  output/print/print_layout_test.cpp
  output/spreadsheet/workbook_model_test.cpp
  output/spreadsheet/xlsx_read_test.cpp
  ui/main_window_windows_test.cpp
  ui/notification_test.cpp
  # Tk's resources: without them its first radio button panics.
  packaging/windows/lorvane.rc
)
# The source tree as the Windows program sees it under Wine (drive Z: is /).
target_compile_definitions(lorvane_windows_tests PRIVATE
  LORVANE_SOURCE_DIR="Z:${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(lorvane_windows_tests PRIVATE lorvane_core GTest::gtest
                                                    GTest::gmock)
enable_testing()
add_test(NAME Windows.PlatformNeutralTests
         COMMAND lorvane_windows_tests --gtest_brief=1)
# The window tests find Tcl's script library where the build put it.
set_tests_properties(Windows.PlatformNeutralTests PROPERTIES ENVIRONMENT
  "TCL_LIBRARY=Z:${LORVANE_WINDOWS_PREFIX}/lib/tcl8.6")

# The tests' stand-in for a spreadsheet application's automation server
# (testing/wine_test.sh registers it in its Wine prefix): as an in-process
# server of the program's bitness (a 32-bit process loads only 32-bit
# DLLs; its exports without stdcall's "@n"), and as a 64-bit local server,
# as a 64-bit Excel or WPS registers, built with the 64-bit compiler.
add_library(spreadsheet_double MODULE testing/windows/spreadsheet_double.cpp)
set_target_properties(spreadsheet_double PROPERTIES PREFIX "")
target_link_libraries(spreadsheet_double PRIVATE ole32 oleaut32 uuid)
target_link_options(spreadsheet_double PRIVATE -Wl,--kill-at)
set(double64 ${CMAKE_BINARY_DIR}/spreadsheet_double_server64.exe)
add_custom_command(OUTPUT ${double64}
  COMMAND x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror
          -static -s -DLORVANE_DOUBLE_EXE
          ${CMAKE_CURRENT_SOURCE_DIR}/testing/windows/spreadsheet_double.cpp
          -lole32 -loleaut32 -luuid -o ${double64}
  DEPENDS testing/windows/spreadsheet_double.cpp VERBATIM)
add_custom_target(spreadsheet_double_server64 ALL DEPENDS ${double64})
# The same server of the program's own bitness, as a 32-bit WPS registers
# beside a 64-bit Office: the class in both views of the registry under two
# images.
add_executable(spreadsheet_double_server32 testing/windows/spreadsheet_double.cpp)
target_compile_definitions(spreadsheet_double_server32 PRIVATE LORVANE_DOUBLE_EXE)
target_link_libraries(spreadsheet_double_server32 PRIVATE ole32 oleaut32 uuid)

# The tests' stand-in for Windows' COM launch service, through which the
# stand-in's starts go where a test asks (LORVANE_DOUBLE_LAUNCHER).
add_executable(com_launcher testing/windows/com_launcher.cpp)
target_link_options(com_launcher PRIVATE -municode)

# Prints a workbook the tests made through our print application
# (testing/wine_test.sh: files that name their own paper or orientation).
add_executable(print_file testing/windows/print_file.cpp)
target_link_libraries(print_file PRIVATE lorvane_core)

# The GDI drawing's benchmark (bench/wine_probe.sh runs it under Wine).
add_executable(gdi_bench bench/gdi_bench.cpp)
target_link_libraries(gdi_bench PRIVATE lorvane_core)

# The tests' stand-in for the notification area (testing/wine_test.sh).
add_executable(tray_double testing/windows/tray_double.cpp)
target_link_options(tray_double PRIVATE -municode)

# Holds a file open, sharing nothing, as a virus scanner does
# (testing/wine_test.sh).
add_executable(hold_file testing/windows/hold_file.cpp)
target_link_options(hold_file PRIVATE -municode)

# Runs a command line exactly as given (testing/wine_install_test.sh: the
# uninstaller in place, "_?=" unquoted).
add_executable(run_command_line testing/windows/run_command_line.cpp)
target_link_options(run_command_line PRIVATE -municode)
