# The runtime half of squirrel/: objects, the VM, the stream reader and writer, the base library.
set(SQ_RUNTIME_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/sqbaselib.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqclass.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqdelegates.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqfunc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqgc.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqobject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqopcodes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqops.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqstate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqstream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqtable.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqtext.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sqvm.cpp
)
