# SETUP.EXE: a 32-bit GUI program for Windows NT 4.0 and later, without the C
# runtime. Its entry point is platform/win32/entry.cpp; it imports only from
# the system's own libraries.
enable_language(RC)

add_executable(setup_exe WIN32
    ${PRODUCT_SOURCES}
    platform/win32/entry.cpp
    resources/setup.rc)
set_target_properties(setup_exe PROPERTIES OUTPUT_NAME SETUP SUFFIX .EXE)
target_include_directories(setup_exe PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
target_compile_definitions(setup_exe PRIVATE WIN32_LEAN_AND_MEAN)
target_compile_options(setup_exe PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -fno-threadsafe-statics -ffunction-sections -fdata-sections
    -Wall -Wextra -Werror>)
set_source_files_properties(resources/setup.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/resource.h")
target_link_options(setup_exe PRIVATE
    -nostdlib -nostartfiles -s
    -Wl,-e,_SetupEntry
    -Wl,--subsystem,windows:4.0
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--gc-sections
    -Wl,--file-alignment,512)
target_link_libraries(setup_exe PRIVATE kernel32 user32 advapi32 gcc)
