# Shared helpers: every library and test gets the same warnings and sanitizer flags.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Floating point rounds the same on every processor: no fused multiply-add where the source
# has a multiply and an add (arm64 compilers fuse by default, x86-64 has no FMA at its baseline),
# so recorded frames are the same on a phone as on the build machine.
add_compile_options(-ffp-contract=off)

set(HOLO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_UNITY_BUILD)
    # A unity file includes the sources, so GCC takes their file-local types for a header's.
    list(APPEND HOLO_WARNINGS -Wno-subobject-linkage)
endif()
if(HOLO_FUZZ)
    # Coverage for the fuzzer in every library; the fuzz targets link libFuzzer itself.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
elseif(HOLO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# holo_add_library(NAME holo_core SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
# Public headers live in <dir>/include, sources in <dir>/src.
function(holo_add_library)
    cmake_parse_arguments(A "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    if(NOT A_SOURCES)
        # A module whose sources have not landed yet still configures.
        set(A_SOURCES ${CMAKE_BINARY_DIR}/holo_empty_${A_NAME}.cpp)
        file(WRITE ${A_SOURCES} "// intentionally empty\n")
    endif()
    add_library(${A_NAME} STATIC ${A_SOURCES})
    target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${A_NAME} PRIVATE ${HOLO_WARNINGS})
    target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# holo_add_test(NAME core_tests SOURCES ... LIBS ...): one GoogleTest binary, cases found by CTest.
function(holo_add_test)
    cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${A_NAME} ${A_SOURCES})
    # A test's own code only drives the libraries, which keep the build's optimisation; -O1 makes
    # the tests a third quicker to compile.
    target_compile_options(${A_NAME} PRIVATE ${HOLO_WARNINGS} $<$<CONFIG:Release>:-O1>)
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${A_NAME} PRIVATE
        HOLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HOLO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${A_NAME} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "HOLO_ASSETS=${CMAKE_SOURCE_DIR}/assets")
endfunction()
