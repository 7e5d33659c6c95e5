# The environment of every test: headless SDL drivers, and in the sanitizer build the sanitizer
# runtime's options, so that a plain ctest there runs the tests as scripts/test.sh does (the
# suppressions name one-time allocations of the system libraries the desktop tests load).
# Tests added with add_test take it with set_tests_properties(... ENVIRONMENT
# "${ENGINE_TEST_ENVIRONMENT}"). __tls_get_addr is not intercepted: with this glibc the
# sanitizer then records dynamic TLS ranges of the driver's libraries that are garbage, and the
# leak check at exit crashes reading them (its own thread-local blocks are still scanned).
set(ENGINE_TEST_ENVIRONMENT SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
if(ENGINE_SANITIZE)
  list(APPEND ENGINE_TEST_ENVIRONMENT
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
    LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
endif()

# engine_add_test(NAME <exe> LABEL <label> SOURCES <files...> LIBS <targets...>
#                 [RESOURCE_LOCK <name>] [RUN_SERIAL])
# One GoogleTest executable per subsystem; every test in it carries the subsystem label. Tests
# that share something fixed (the match's TCP port) take a resource lock, so CTest never runs
# two of them at once; RUN_SERIAL ones (whole games that keep processors busy) run alone.
function(engine_add_test)
  cmake_parse_arguments(T "RUN_SERIAL" "NAME;LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Drawn matches run twenty times slower under the sanitizers; a busy machine must not turn
  # that into a timeout (a hang still ends).
  if(ENGINE_SANITIZE OR ENGINE_SANITIZE_THREAD)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  gtest_discover_tests(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} DISCOVERY_TIMEOUT 60)
  # List-valued properties (several variables, several labels) do not survive the discovery
  # script's argument handling, so a second include file sets them on the discovered tests.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  set(lock "")
  if(T_RESOURCE_LOCK)
    set(lock "\n    RESOURCE_LOCK \"${T_RESOURCE_LOCK}\"")
  endif()
  if(T_RUN_SERIAL)
    set(lock "${lock}\n    RUN_SERIAL TRUE")
  endif()
  file(WRITE ${props_file}
    "if(DEFINED ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT \"${ENGINE_TEST_ENVIRONMENT}\"\n"
    "    LABELS \"${T_LABEL};${T_EXTRA_LABELS}\"${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# engine_add_library(<name> SOURCES <files...> LIBS <private libs> PUBLIC_LIBS <public libs>)
function(engine_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PRIVATE ${L_LIBS} PUBLIC ${L_PUBLIC_LIBS})
endfunction()
