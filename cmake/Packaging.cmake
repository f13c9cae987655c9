# What an installed Vantorel brings besides the programs, and the packages a player installs:
#   Linux:   `make package` - a Debian package of a Release build (VANTOREL_PACKAGE=ON adds the
#            man pages, made from the programs' own --help, and CPack's settings);
#   Windows: dist/ - the stripped programs, a zip and an NSIS installer, made with every build.
# The version is the project's (project(... VERSION ...)) everywhere.
include(GNUInstallDirs)
# Debian keeps a package's documents under its package name, in lower case: /usr/share/doc/vantorel.
set(VANTOREL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vantorel)
set(VANTOREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VANTOREL_APP_ID org.vantorel.Vantorel)

if(NOT WIN32)
  install(FILES ${VANTOREL_PACKAGING_DIR}/vantorel.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  # File managers show a cockpit's picture as its thumbnail through vantorel-cli thumbnail.
  install(FILES ${VANTOREL_PACKAGING_DIR}/vantorel.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
  install(FILES ${VANTOREL_PACKAGING_DIR}/vantorel-cli.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vantorel-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VANTOREL_DOCDIR})
  if(VANTOREL_WINDOW)
    configure_file(${VANTOREL_PACKAGING_DIR}/${VANTOREL_APP_ID}.metainfo.xml.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${VANTOREL_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${VANTOREL_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  endif()
endif()

if(VANTOREL_PACKAGE AND NOT WIN32)
  if(NOT VANTOREL_WINDOW)
    message(FATAL_ERROR "the package holds the window program: configure with VANTOREL_WINDOW=ON")
  endif()
  find_program(HELP2MAN help2man REQUIRED)
  set(pages)
  foreach(program vantorel vantorel-cli)
    if(program STREQUAL "vantorel")
      set(summary "put a custom GP2 cockpit into the game")
    else()
      set(summary "the GP2 cockpit tool for scripts")
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${VANTOREL_PACKAGING_DIR}/make-man $<TARGET_FILE:${program}> ${summary} ${page}
              ${VANTOREL_PACKAGING_DIR}/${program}.h2m
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${VANTOREL_PACKAGING_DIR}/make-man ${VANTOREL_PACKAGING_DIR}/${program}.h2m
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND pages ${page}.gz)
  endforeach()
  add_custom_target(man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${VANTOREL_PACKAGING_DIR}/copyright DESTINATION ${VANTOREL_DOCDIR})
  # A native package's history, compressed as Debian's tools do (no name or time in the gzip header).
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog}
    COMMAND gzip -9nc ${VANTOREL_PACKAGING_DIR}/changelog > ${changelog}
    DEPENDS ${VANTOREL_PACKAGING_DIR}/changelog
    COMMENT "The package's changelog")
  add_custom_target(changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${VANTOREL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vantorel)
  set(CPACK_PACKAGE_VENDOR "The Vantorel developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "put a custom cockpit from a VTL file into GP2")
  # Lines of at most 80 characters; the first must not repeat the summary.
  set(CPACK_PACKAGE_DESCRIPTION
      "Vantorel reads a cockpit file (.VTL) saved by a cockpit editor for the\n"
      "racing game GP2 and shows its picture with the instruments outlined. It\n"
      "writes the instruments' positions into the game's gp2.exe, installs the\n"
      "picture as the game's cockpit picture and can put the original files back.\n"
      "vantorel-cli does the same from the command line.")
  string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vantorel developers <developers@vantorel.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)  # a tool for a game, not a game
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
  include(CPack)
endif()

# ---- Windows: dist/ with the stripped programs, a zip of them with the players' README and the
# licence, and the installer.
if(WIN32)
  set(dist ${CMAKE_BINARY_DIR}/dist)
  set(stage ${CMAKE_BINARY_DIR}/dist-stage/Vantorel-${PROJECT_VERSION})
  set(programs vantorel-cli)
  if(TARGET vantorel)
    list(APPEND programs vantorel)
  endif()
  set(zip ${dist}/Vantorel-${PROJECT_VERSION}-windows-x64.zip)
  set(setup ${dist}/Vantorel-${PROJECT_VERSION}-setup.exe)
  # The players' README, with Windows line ends for Notepad; configure_file rewrites it only when
  # its text changes, and reconfigures when the source does.
  set(readme ${CMAKE_BINARY_DIR}/README.txt)
  configure_file(${VANTOREL_PACKAGING_DIR}/README-windows.txt ${readme} @ONLY NEWLINE_STYLE CRLF)
  # The licence, followed by the notices of what is built into the programs: libspng's licence asks
  # for its notice wherever the programs go.
  set(license ${CMAKE_BINARY_DIR}/LICENSE.txt)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  file(READ ${SPNG_SOURCE_DIR}/LICENSE spng_license_text)
  file(GENERATE OUTPUT ${license} CONTENT "${license_text}
-------------------------------------------------------------------------------
The programs include libspng (https://libspng.org), under this licence:

${spng_license_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
                                                                 ${SPNG_SOURCE_DIR}/LICENSE)
  set(commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} COMMAND ${CMAKE_COMMAND} -E make_directory ${stage} ${dist})
  set(depends)
  foreach(program ${programs})
    list(APPEND commands COMMAND ${CMAKE_STRIP} -o ${stage}/${program}.exe $<TARGET_FILE:${program}>
         COMMAND ${CMAKE_COMMAND} -E copy ${stage}/${program}.exe ${dist}/${program}.exe)
    list(APPEND depends ${program})
  endforeach()
  # Explorer's thumbnail handler, beside the programs.
  list(APPEND commands COMMAND ${CMAKE_STRIP} -o ${stage}/vantorel-thumbnails.dll $<TARGET_FILE:vantorel-thumbnails>
       COMMAND ${CMAKE_COMMAND} -E copy ${stage}/vantorel-thumbnails.dll ${dist}/vantorel-thumbnails.dll)
  list(APPEND depends vantorel-thumbnails)
  list(APPEND commands
       COMMAND ${CMAKE_COMMAND} -E copy ${readme} ${stage}/README.txt
       COMMAND ${CMAKE_COMMAND} -E copy ${license} ${stage}/LICENSE.txt
       COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
       COMMAND ${CMAKE_COMMAND} -E chdir ${stage}/.. ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
               Vantorel-${PROJECT_VERSION})
  set(outputs ${zip})
  find_program(VANTOREL_MAKENSIS makensis)
  if(VANTOREL_MAKENSIS)
    set(nsis_defines -DVERSION=${PROJECT_VERSION} -DVERSION4=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0
                     -DSTAGE=${stage} -DOUTFILE=${setup})
    if(TARGET vantorel)
      list(APPEND nsis_defines -DWITH_WINDOW)
    endif()
    list(APPEND commands COMMAND ${VANTOREL_MAKENSIS} -V2 -NOCD ${nsis_defines} ${VANTOREL_PACKAGING_DIR}/vantorel.nsi)
    list(APPEND outputs ${setup})
  else()
    message(STATUS "makensis not found: no installer in dist/")
  endif()
  add_custom_command(OUTPUT ${outputs} ${commands}
                     DEPENDS ${depends} ${readme} ${license}
                             ${VANTOREL_PACKAGING_DIR}/vantorel.nsi ${PROJECT_SOURCE_DIR}/resources/icons/vantorel.ico
                     COMMENT "Windows zip and installer in dist/" VERBATIM)
  add_custom_target(dist ALL DEPENDS ${outputs})

  # Under Wine: alone, since it changes the registry the other tests use.
  if(VANTOREL_TESTS AND VANTOREL_WINE AND VANTOREL_MAKENSIS)
    add_test(NAME WindowsInstaller
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/installer_test.sh ${VANTOREL_WINE_ENV}
                     ${VANTOREL_WINE_PREFIX} ${VANTOREL_WINE} ${dist} ${PROJECT_VERSION})
    set_tests_properties(WindowsInstaller PROPERTIES RUN_SERIAL TRUE LABELS package TIMEOUT 300)
  endif()
endif()
