# The native build: the product on the stand-in, its tests and test tools.
find_program(WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres REQUIRED)
find_package(Threads REQUIRED)
# The interactive front-end draws the pages with ncurses (wide: UTF-8 glyphs).
set(CURSES_NEED_NCURSES TRUE)
set(CURSES_NEED_WIDE TRUE)
find_package(Curses REQUIRED)

set(COMMON_WARNINGS -Wall -Wextra -Werror)

# -DSANITIZE=ON: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer, any finding fatal (tests/sanitize).
option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# The very resources SETUP.EXE carries, compiled by windres and embedded.
set(RES_FILE ${CMAKE_BINARY_DIR}/setup.res)
set(RES_SOURCE ${CMAKE_BINARY_DIR}/setup_resources.cpp)
file(GLOB ART_FILES CONFIGURE_DEPENDS resources/art/*)
add_custom_command(OUTPUT ${RES_FILE}
    COMMAND ${WINDRES} -O res -I ${CMAKE_SOURCE_DIR}/resources
            -o ${RES_FILE} ${CMAKE_SOURCE_DIR}/resources/setup.rc
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/resources
    DEPENDS resources/setup.rc resources/resource.h resources/setup.manifest ${ART_FILES}
    COMMENT "Compiling resources with windres")
add_custom_command(OUTPUT ${RES_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${RES_FILE} -DOUTPUT=${RES_SOURCE}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake
    DEPENDS ${RES_FILE} cmake/embed_resources.cmake)
add_library(setup_resources STATIC ${RES_SOURCE})

# The stand-in for Windows: window system, registry, files, restart.
file(GLOB STANDIN_SOURCES CONFIGURE_DEPENDS platform/standin/*.cpp)
add_library(standin STATIC ${STANDIN_SOURCES})
target_include_directories(standin PUBLIC
    ${CMAKE_SOURCE_DIR}/platform/standin/include ${CMAKE_SOURCE_DIR}/platform/standin)
target_compile_options(standin PRIVATE ${COMMON_WARNINGS})
target_link_libraries(standin PUBLIC setup_resources Threads::Threads)

# The words of the scenario files and of the native program's control channel.
add_library(scenario_words STATIC platform/native/words.cpp)
target_include_directories(scenario_words PUBLIC ${CMAKE_SOURCE_DIR}/platform/native)
target_compile_options(scenario_words PRIVATE ${COMMON_WARNINGS})

# The native program's front-ends: the terminal (ncurses) and the control
# channel of the test tools.
file(GLOB FRONTEND_SOURCES CONFIGURE_DEPENDS platform/native/*.cpp)
list(FILTER FRONTEND_SOURCES EXCLUDE REGEX ".*/(main|words)\\.cpp$")
add_library(native_frontends STATIC ${FRONTEND_SOURCES})
target_include_directories(native_frontends PUBLIC ${CMAKE_SOURCE_DIR}/platform/native)
target_include_directories(native_frontends PRIVATE ${CMAKE_SOURCE_DIR}/resources ${CURSES_INCLUDE_DIRS})
target_compile_options(native_frontends PRIVATE ${COMMON_WARNINGS})
target_link_libraries(native_frontends PUBLIC standin scenario_words ${CURSES_LIBRARIES})

# The product's sources, compiled once for the program and the unit tests.
add_library(product STATIC ${PRODUCT_SOURCES})
target_include_directories(product PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
target_compile_options(product PRIVATE ${COMMON_WARNINGS})
target_link_libraries(product PUBLIC standin)

# The native program: its main calls the product's WinMain, which calls the
# stand-in; the stand-in calls nothing of the product.
add_executable(setup platform/native/main.cpp)
target_compile_options(setup PRIVATE ${COMMON_WARNINGS})
target_link_libraries(setup PRIVATE native_frontends product)

# The run command's tools: make_machine makes a simulated machine,
# machine_report tells what a run changed on it and shows its registry.
foreach(tool make_machine machine_report)
    add_executable(${tool} tools/${tool}.cpp)
    target_compile_options(${tool} PRIVATE ${COMMON_WARNINGS})
    target_link_libraries(${tool} PRIVATE standin)
endforeach()
target_sources(machine_report PRIVATE tools/machine_reading.cpp tools/registry_viewer.cpp tools/host_output.cpp
    tools/run_ending.cpp)
# The report names the setup's pages and controls as resource.h does.
target_include_directories(machine_report PRIVATE ${CMAKE_SOURCE_DIR}/resources)

include(CTest)
if(BUILD_TESTING)
    add_subdirectory(tests)
endif()
