# The Debian package (`make package`, CPack): the program with its pages
# embedded, the icons, the .desktop entry, whatever else has an install rule
# (the OCR models, when the build converts them into resources/), and the
# licences of what it ships. Runtime libraries become Depends through
# dpkg-shlibdeps, so `apt-get install ./ostrel_*.deb` pulls them.
set(OSTREL_LICENCES ${CMAKE_BINARY_DIR}/package/copyright)
add_custom_command(OUTPUT ${OSTREL_LICENCES}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/package-licences ${CMAKE_SOURCE_DIR} ${OSTREL_LICENCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/package-licences ${CMAKE_SOURCE_DIR}/ui/package-lock.json
  COMMENT "Collecting the licences of the shipped components"
  VERBATIM)
add_custom_target(ostrel_licences ALL DEPENDS ${OSTREL_LICENCES})
install(FILES ${OSTREL_LICENCES} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Maral Vetisko")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screenshot and annotation tool")
set(CPACK_PACKAGE_DESCRIPTION
  "PrintScreen freezes every monitor; drag a region, annotate it and send it to the clipboard, the history folder, a pinned window, on-device OCR or an upload server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostrel maintainers <ostrel@maralvetisko.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked but used at run time: the session's secret store and icon theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, hicolor-icon-theme")
include(CPack)
