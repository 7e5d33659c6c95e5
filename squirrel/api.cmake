# The C API over the runtime (squirrel.h).
list(APPEND SQ_RUNTIME_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/sqapi.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqapi_debug.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqapi_stream.cpp
)
