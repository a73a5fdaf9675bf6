# What a release holds, and the packages CPack makes of it:
#   Windows: tj-<version>-windows-x64.zip with tj.exe, tj.conf.example and the READMEs
#   Linux:   a .deb that puts tj in /usr/bin and the template and READMEs in /usr/share/doc/tj
# scripts/package makes both.
if(WIN32)
  install(TARGETS tj RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/tj.conf.example ${PROJECT_SOURCE_DIR}/README.md
                ${PROJECT_SOURCE_DIR}/README.zh-CN.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tj-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  install(TARGETS tj RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tj.conf.example ${PROJECT_SOURCE_DIR}/README.md
                ${PROJECT_SOURCE_DIR}/README.zh-CN.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME tj)
set(CPACK_PACKAGE_VENDOR tj)
set(CPACK_PACKAGE_CONTACT "tj maintainers <tj@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Tallies, for one period, the uploads logged in log files on a WebDAV share")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
include(CPack)
