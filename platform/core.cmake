# Core half of the platform layer: log, containers, strings, file system and packs, random
# generator, timer, sockets, image module and workers.
set(_pc ${CMAKE_CURRENT_SOURCE_DIR})
set(PLATFORM_CORE_SOURCES
  ${_pc}/brkCore.cpp
  ${_pc}/brkLog.cpp
  ${_pc}/brkContainer.cpp
  ${_pc}/brkThread.cpp
  ${_pc}/brkString.cpp
  ${_pc}/brkPrintf.cpp
  ${_pc}/brkPath.cpp
  ${_pc}/brkFile.cpp
  ${_pc}/brkFileOs.cpp
  ${_pc}/brkFileText.cpp
  ${_pc}/brkPack.cpp
  ${_pc}/brkPackWriter.cpp
  ${_pc}/brkRand.cpp
  ${_pc}/brkTimer.cpp
  ${_pc}/brkSocket.cpp
  ${_pc}/brkWorker.cpp
  ${_pc}/brkImage.cpp
)
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)
set(PLATFORM_CORE_LIBS os_clock os_file os_sync os_net os_text PNG::PNG Threads::Threads ${CMAKE_DL_LIBS})
