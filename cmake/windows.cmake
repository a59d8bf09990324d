# SETUP.EXE: a 32-bit GUI program for Windows NT 4.0 and later, without the C
# runtime. Its entry point is platform/win32/entry.cpp; it imports only from
# the system's own libraries. The same sources also build for x86_64, as a
# test vehicle for machines whose Wine runs only 64-bit programs.
enable_language(RC)

# The 32-bit C names carry a leading underscore; the 64-bit ones do not.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(SETUP_ENTRY_SYMBOL SetupEntry)
else()
    set(SETUP_ENTRY_SYMBOL _SetupEntry)
endif()

add_executable(setup_exe WIN32
    ${PRODUCT_SOURCES}
    platform/win32/entry.cpp
    resources/setup.rc)
set_target_properties(setup_exe PROPERTIES OUTPUT_NAME SETUP SUFFIX .EXE)
target_include_directories(setup_exe PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
target_compile_definitions(setup_exe PRIVATE WIN32_LEAN_AND_MEAN)
# No -fdata-sections: MinGW's GCC then puts zero-initialised variables in
# .data$ sections, stored in the file, where .bss costs nothing.
target_compile_options(setup_exe PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -ffunction-sections
    -Wall -Wextra -Werror>)
file(GLOB ART_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/art/*.ico ${CMAKE_SOURCE_DIR}/resources/art/*.bmp)
set_source_files_properties(resources/setup.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/resource.h;${CMAKE_SOURCE_DIR}/resources/setup.manifest;${ART_FILES}")
target_link_options(setup_exe PRIVATE
    -nostdlib -nostartfiles -s
    -Wl,-e,${SETUP_ENTRY_SYMBOL}
    -Wl,--subsystem,windows:4.0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--gc-sections
    -Wl,--file-alignment,512
    # Loaded at its preferred base like every program of its time: no .reloc.
    -Wl,--disable-dynamicbase -Wl,--disable-reloc-section)
target_link_libraries(setup_exe PRIVATE kernel32 user32 advapi32 gdi32 gcc)

# Test tools for Wine, built with the C++ runtime linked in statically:
#   scenario_runner.exe  plays tests/scenarios/*.scn against SETUP.EXE
#   scenario_hook.dll    its message hook, loaded into SETUP.EXE
#   started_command_check.exe  a check of how the runner starts a command
#   wine/wineboot.exe    the session-end stand-in of a test machine
option(WINDOWS_TEST_TOOLS "Build the scenario runner and its Wine tools" ON)
if(WINDOWS_TEST_TOOLS)
    set(TOOL_WARNINGS -Wall -Wextra -Werror)
    add_executable(scenario_runner
        tests/runner/windows/windows_main.cpp
        tests/runner/windows/windows_program.cpp
        tests/runner/windows/windows_registry.cpp
        tests/runner/windows/windows_machine.cpp
        tests/runner/windows/started_command.cpp
        tests/runner/scenario.cpp
        tests/runner/player.cpp
        tools/machine_state.cpp
        tests/runner/put_back.cpp
        tests/runner/resource_names.cpp
        platform/native/words.cpp)
    target_include_directories(scenario_runner PRIVATE
        ${CMAKE_SOURCE_DIR}/tests/runner ${CMAKE_SOURCE_DIR}/tests/runner/windows ${CMAKE_SOURCE_DIR}/tools
        ${CMAKE_SOURCE_DIR}/platform/native ${CMAKE_SOURCE_DIR}/resources)
    target_compile_options(scenario_runner PRIVATE ${TOOL_WARNINGS})
    # RegDeleteTreeA: declared from Vista on, and in every Wine.
    target_compile_definitions(scenario_runner PRIVATE _WIN32_WINNT=0x0600)
    target_link_options(scenario_runner PRIVATE -static)
    target_link_libraries(scenario_runner PRIVATE user32 advapi32)

    # StartCommand leaves its caller's handles alone (tests/wine/check-runners).
    add_executable(started_command_check
        tests/runner/windows/started_command_check.cpp
        tests/runner/windows/started_command.cpp)
    target_include_directories(started_command_check PRIVATE ${CMAKE_SOURCE_DIR}/tests/runner/windows)
    target_compile_options(started_command_check PRIVATE ${TOOL_WARNINGS})
    target_link_options(started_command_check PRIVATE -static)

    add_library(scenario_hook SHARED tests/runner/windows/message_hook.cpp)
    set_target_properties(scenario_hook PROPERTIES PREFIX "")
    target_compile_options(scenario_hook PRIVATE ${TOOL_WARNINGS})
    target_link_options(scenario_hook PRIVATE -static -Wl,--kill-at)
    target_link_libraries(scenario_hook PRIVATE user32 gdi32)

    add_executable(session_end WIN32 tests/runner/windows/session_end.cpp)
    set_target_properties(session_end PROPERTIES OUTPUT_NAME wineboot
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine)
    target_compile_options(session_end PRIVATE ${TOOL_WARNINGS})
    target_link_options(session_end PRIVATE -static)
endif()

# The conformance tests of tests/conformance for Windows: a project of their
# own, built only on demand (tests/wine/machine.sh does), with this
# toolchain's POSIX-threads compilers, which GoogleTest's headers need. They
# are programs apart: SETUP.EXE neither links nor changes by them.
include(ExternalProject)
ExternalProject_Add(conformance_tests
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/conformance
    BINARY_DIR ${CMAKE_BINARY_DIR}/conformance-build
    CMAKE_ARGS
        -DCMAKE_SYSTEM_NAME=Windows
        -DCMAKE_SYSTEM_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}-posix
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}-posix
        -DCMAKE_RC_COMPILER=${CMAKE_RC_COMPILER}
        -DCMAKE_FIND_ROOT_PATH=${CMAKE_FIND_ROOT_PATH}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${CMAKE_BINARY_DIR}/conformance
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    EXCLUDE_FROM_ALL ON)
