# engine_add_test(NAME <exe> LABEL <label> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per subsystem; every test in it carries the subsystem label.
function(engine_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(environment SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
  if(ENGINE_SANITIZE)
    # The sanitizer runtime's options belong to the tests, so a plain ctest in the sanitizer
    # build runs them as scripts/test.sh does (the suppressions name one-time allocations of
    # the system libraries the desktop tests load).
    list(APPEND environment
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
      LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS "${T_LABEL};${T_EXTRA_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${environment}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# engine_add_library(<name> SOURCES <files...> LIBS <private libs> PUBLIC_LIBS <public libs>)
function(engine_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PRIVATE ${L_LIBS} PUBLIC ${L_PUBLIC_LIBS})
endfunction()
