# The desktop half of the platform layer: settings, input devices, the main window,
# the configuration window and controller dialogs, the framework video layer.
set(PLATFORM_DESKTOP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/brkMsw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkMswWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkVideo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkVideoDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkVideoState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkVideoResource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkVideoShader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkConfigVideo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkConfigInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/brkConfigWindow.cpp)
set(PLATFORM_DESKTOP_LIBS os_ini os_input os_window os_dialog os_d3d9 os_msgbox os_text)
