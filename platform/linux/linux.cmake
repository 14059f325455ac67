# The program on the Linux desktop: GTK 3, WebKitGTK 4.1, X11 or Wayland,
# libsecret and the StatusNotifier tray. Included from the top-level
# CMakeLists.txt.
pkg_check_modules(LINUX_DESKTOP REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 libsecret-1 ayatana-appindicator3-0.1 libnotify x11 xrandr xext gio-unix-2.0
  gtk-layer-shell-0)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-protocols)
include(platform/linux/wayland/protocols.cmake)
file(GLOB LINUX_BACKEND_SOURCES CONFIGURE_DEPENDS platform/linux/x11/*.cpp platform/linux/wayland/*.cpp)
list(APPEND LINUX_SOURCES ${LINUX_BACKEND_SOURCES})
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

# The pages (ui/dist when built, else a placeholder) and the icons, embedded.
set(OSTREL_UI_C ${CMAKE_BINARY_DIR}/ostrel_ui_resources.c)
add_custom_target(ostrel_ui_resources
  COMMAND ${CMAKE_COMMAND}
    -DUI_DIR=${CMAKE_SOURCE_DIR}/ui/dist
    -DPLACEHOLDER_DIR=${CMAKE_SOURCE_DIR}/platform/linux/placeholder
    -DICON_DIR=${CMAKE_SOURCE_DIR}/platform/linux/icons
    -DOUT=${OSTREL_UI_C}
    -DCOMPILER=${GLIB_COMPILE_RESOURCES}
    -P ${CMAKE_SOURCE_DIR}/platform/linux/embed_ui.cmake
  BYPRODUCTS ${OSTREL_UI_C}
  COMMENT "Embedding the pages"
  VERBATIM)

add_library(ostrel_linux STATIC ${LINUX_SOURCES})
target_link_libraries(ostrel_linux PUBLIC ostrel_core ostrel_platform PkgConfig::LINUX_DESKTOP ostrel_wayland_protocols)
# The resource file registers itself from a constructor that nothing
# references, so it goes into each program, not into the library.
set_source_files_properties(${OSTREL_UI_C} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")

add_executable(ostrel main/ostrel.cpp ${OSTREL_UI_C})
add_dependencies(ostrel ostrel_ui_resources)
target_link_libraries(ostrel PRIVATE ostrel_linux)
set_target_properties(ostrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Small programs the platform tests and benchmarks drive.
file(GLOB PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS tests/platform/*.cpp)
foreach(src IN LISTS PLATFORM_TEST_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${OSTREL_UI_C})
  add_dependencies(${name} ostrel_ui_resources)
  target_link_libraries(${name} PRIVATE ostrel_linux)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/platform)
endforeach()

include(GNUInstallDirs)
install(TARGETS ostrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES platform/linux/com.maralvetisko.ostrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES platform/linux/icons/com.maralvetisko.ostrel.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES platform/linux/icons/com.maralvetisko.ostrel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME com.maralvetisko.ostrel.png)
endforeach()

add_test(NAME embed_skips_unchanged_pages
  COMMAND ${CMAKE_COMMAND} -DEMBED=${CMAKE_SOURCE_DIR}/platform/linux/embed_ui.cmake
    -DCOMPILER=${GLIB_COMPILE_RESOURCES} -DWORK=${CMAKE_BINARY_DIR}/embed-test -P ${CMAKE_SOURCE_DIR}/tests/build/embed_unchanged.cmake)
include(platform/linux/package.cmake)

# What the Wayland tests and benchmarks drive a headless compositor with:
# a pointer, a plain window and a pixel watcher; on KWin its fake input and
# its screenshots as the program takes them.
foreach(tool virtual_pointer test_window pixel_watch kwin_input)
  add_executable(${tool} tests/wayland/${tool}.cpp)
  target_link_libraries(${tool} PRIVATE ostrel_wayland_protocols PkgConfig::LINUX_DESKTOP)
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/wayland)
endforeach()
add_executable(kwin_shot tests/wayland/kwin_shot.cpp)
target_link_libraries(kwin_shot PRIVATE ostrel_linux)
set_target_properties(kwin_shot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/wayland)
