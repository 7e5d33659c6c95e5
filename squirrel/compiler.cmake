# The compiler half of squirrel/: source text to prototype images (no runtime dependency).
set(SQ_COMPILER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/sqlexer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqfuncstate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqparser.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqdisasm.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/squtf8.cpp
)
