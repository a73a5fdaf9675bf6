# What a release holds, and the packages CPack makes of it (the files themselves are in
# packaging/):
#   Windows: tj-<version>-windows-x64.zip with tj.exe (carrying its version resource),
#            tj.conf.example, the guides (the READMEs and docs/), LICENSE,
#            THIRD-PARTY-NOTICES.txt (the licences of the libraries linked into tj.exe) and the
#            monthly task (tj-monthly.xml, tally.cmd)
#   Linux:   tj_<version>_amd64.deb: /usr/bin/tj, its manual page, the monthly systemd timer
#            (not enabled), and in /usr/share/doc/tj the template, the guides (the READMEs and
#            docs/), the copyright and the changelog
# The guides keep their places relative to each other (docs/ beside the READMEs), so that the
# links between them hold in the packages too.
# scripts/package makes both.
set(TJ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TJ_GUIDES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/README.zh-CN.md)
set(TJ_GUIDES_FOLDER ${PROJECT_SOURCE_DIR}/docs/)
# Who answers for the packages: the .deb's Maintainer field and its changelog's signature.
# The domain .invalid says that there is no mail address yet; a release sets its own.
set(TJ_PACKAGE_MAINTAINER "tj developers <tj-developers@tj.invalid>"
    CACHE STRING "Name and mail address of the packages' maintainer")

if(WIN32)
  # The version resource (Properties, Details): the project's version in its four-part form.
  foreach(part MAJOR MINOR PATCH TWEAK)
    if(NOT PROJECT_VERSION_${part})
      set(PROJECT_VERSION_${part} 0)
    endif()
  endforeach()
  configure_file(${TJ_PACKAGING}/windows/version.rc.in ${PROJECT_BINARY_DIR}/tj-version.rc @ONLY)
  target_sources(tj PRIVATE ${PROJECT_BINARY_DIR}/tj-version.rc)

  include(${TJ_PACKAGING}/windows/third_party_notices.cmake)
  tj_write_third_party_notices(${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)

  install(TARGETS tj RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/tj.conf.example ${TJ_GUIDES} ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
                ${TJ_PACKAGING}/windows/tj-monthly.xml ${TJ_PACKAGING}/windows/tally.cmd
          DESTINATION .)
  install(DIRECTORY ${TJ_GUIDES_FOLDER} DESTINATION docs FILES_MATCHING PATTERN "*.md")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tj-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  include(GNUInstallDirs)
  # Debian keeps manual pages and changelogs compressed with gzip -9n (no name, no time stamp,
  # so the package is the same from build to build).
  find_program(TJ_GZIP gzip REQUIRED)
  set(docs ${PROJECT_BINARY_DIR}/packaging)
  configure_file(${TJ_PACKAGING}/tj.1 ${docs}/tj.1 @ONLY)
  configure_file(${TJ_PACKAGING}/linux/changelog.in ${docs}/changelog @ONLY)
  foreach(doc tj.1 changelog)
    execute_process(COMMAND ${TJ_GZIP} -9nf ${docs}/${doc} RESULT_VARIABLE gzipped)
    if(NOT gzipped EQUAL 0)
      message(FATAL_ERROR "gzip ${docs}/${doc} failed")
    endif()
  endforeach()

  install(TARGETS tj RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${docs}/tj.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${TJ_PACKAGING}/linux/tj@.service ${TJ_PACKAGING}/linux/tj@.timer
          DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/tj.conf.example ${TJ_GUIDES} ${TJ_PACKAGING}/linux/copyright
                ${docs}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${TJ_GUIDES_FOLDER} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
          FILES_MATCHING PATTERN "*.md")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME tj)
set(CPACK_PACKAGE_VENDOR "tj developers")
set(CPACK_PACKAGE_CONTACT ${TJ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tally, for one period, the uploads logged in log files on a WebDAV share")
set(CPACK_PACKAGE_DESCRIPTION
    "tj walks a WebDAV share below one start folder for one period, renames
the period's .log files to .txt, reads each of them and counts how many
uploads succeeded and how many had been uploaded before, then prints one
totals line. A systemd timer (tj@.timer, not enabled) runs it monthly for
the month before.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
include(CPack)
