# The desktop half of the platform layer: settings, input devices, the main window,
# the configuration window and controller dialogs, the framework video layer.
set(PLATFORM_DESKTOP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/empty.cpp)
