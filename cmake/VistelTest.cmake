# Test helper.
#
# vistel_add_test(NAME <target>            test executable, one per tests/ folder
#                 SOURCES <files...>       test sources
#                 LIBS <targets...>        libraries under test (GTest and gmock are added)
#                 [LABELS <labels...>]     ctest labels: unit, render, qt, e2e
#                 [TIMEOUT <seconds>]      per test case, default 60
#                 [RUNS_VIEWER])           the tests run the `vistel` program (testing/RunVistel.h):
#                                          the test program depends on it and gets its path as
#                                          VISTEL_VIEWER_PATH
#
# Test programs that share the temporary folder, the viewer runner or the corpus path link
# vistel_testing (testing/).
#
# Tests get VISTEL_SOURCE_DIR (the checkout), VISTEL_CORPUS_DIR (the shared corpus) and
# VISTEL_BINARY_DIR as string macros. In a sanitizer build every run (discovery included)
# goes through scripts/sanitize-env, which sets the sanitizer options and suppressions.
if(VISTEL_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

function(vistel_add_test)
    cmake_parse_arguments(T "RUNS_VIEWER" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT VISTEL_BUILD_TESTS)
        # The target still exists (never built, never registered), so that a folder may set
        # properties on it whether or not tests are built.
        add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_definitions(${T_NAME} PRIVATE
        VISTEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VISTEL_CORPUS_DIR="${VISTEL_CORPUS_DIR}"
        VISTEL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    if(T_RUNS_VIEWER)
        # `vistel` is defined later (shell/); both the dependency and the path resolve at generation.
        add_dependencies(${T_NAME} vistel)
        target_compile_definitions(${T_NAME} PRIVATE VISTEL_VIEWER_PATH="$<TARGET_FILE:vistel>")
    endif()
    if(VISTEL_SANITIZE)
        set_target_properties(${T_NAME} PROPERTIES
            CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/sanitize-env")
    endif()
    # Tests of real windows share one display: run at the same time, their windows would overlap
    # and take each other's keys and screenshots.
    set(lock "")
    if("qt" IN_LIST T_LABELS)
        set(lock RESOURCE_LOCK test_display)
    endif()
    gtest_discover_tests(${T_NAME}
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${lock})
endfunction()
