# The Wayland protocols the program speaks besides GTK's, as C made by
# wayland-scanner from the XML Debian ships (wlroots' in
# librust-wayland-protocols-dev, KWin's in plasma-wayland-protocols, the rest
# in wayland-protocols).
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
file(GLOB WLR_PROTOCOLS_DIR LIST_DIRECTORIES true
  /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
if(NOT WLR_PROTOCOLS_DIR)
  message(FATAL_ERROR "the wlr protocol XML is missing (install librust-wayland-protocols-dev)")
endif()
list(GET WLR_PROTOCOLS_DIR 0 WLR_PROTOCOLS_DIR)
find_file(KWIN_FAKE_INPUT_XML fake-input.xml PATHS /usr/share/plasma-wayland-protocols NO_DEFAULT_PATH REQUIRED)

set(OSTREL_WL_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${OSTREL_WL_DIR})
set(OSTREL_WL_SOURCES)
foreach(xml
    ${WLR_PROTOCOLS_DIR}/wlr-screencopy-unstable-v1.xml
    ${WLR_PROTOCOLS_DIR}/wlr-data-control-unstable-v1.xml
    ${WLR_PROTOCOLS_DIR}/wlr-virtual-pointer-unstable-v1.xml
    ${KWIN_FAKE_INPUT_XML}
    ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
    ${WAYLAND_PROTOCOLS_DIR}/unstable/relative-pointer/relative-pointer-unstable-v1.xml)
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${OSTREL_WL_DIR}/${name}-client.h ${OSTREL_WL_DIR}/${name}.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${OSTREL_WL_DIR}/${name}-client.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${OSTREL_WL_DIR}/${name}.c
    DEPENDS ${xml}
    VERBATIM)
  list(APPEND OSTREL_WL_SOURCES ${OSTREL_WL_DIR}/${name}.c ${OSTREL_WL_DIR}/${name}-client.h)
endforeach()
add_library(ostrel_wayland_protocols STATIC ${OSTREL_WL_SOURCES})
target_include_directories(ostrel_wayland_protocols PUBLIC ${OSTREL_WL_DIR})
target_link_libraries(ostrel_wayland_protocols PUBLIC PkgConfig::WAYLAND)
