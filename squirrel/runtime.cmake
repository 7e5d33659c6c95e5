# The runtime half of squirrel/: objects, the VM, the stream reader and writer, the base library.
set(SQ_RUNTIME_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/sqopcodes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqstream.cpp
)
# Until the compiler half lists its sources, a stand-in reports every compilation as failed so
# the runtime, the runner and their tests still link.
if(NOT SQ_COMPILER_SOURCES)
  list(APPEND SQ_RUNTIME_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sqcompiler_absent.cpp)
endif()
