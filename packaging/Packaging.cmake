# The release packages (CPack), built with `cmake --build --preset <preset> --target package`:
#   win32:  velmorin-plugins-<version>-win32.zip  with both plug-ins, velmorin.exe, README.txt, LICENSE
#   native: velmorin_<version>_<arch>.deb and velmorin-<version>-Linux.tar.gz, the installed tree:
#           bin/velmorin, lib/velmorin/ (the modules and the stand-in), share/ (docs, man page,
#           completion, MIME types, thumbnailer, magic for file(1))
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME "velmorin-plugins")
set(CPACK_PACKAGE_VENDOR "the VELMORIN plug-ins project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Archive and picture plug-ins for VELMORIN data files")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Archives unpack into one folder named after the package, not into the current one.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)

if(VELMORIN_WIN32)
  set(VELMORIN_PAGE_DESTINATION web)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_SYSTEM_NAME "win32")
  install(TARGETS archplug pictplug LIBRARY DESTINATION . RUNTIME DESTINATION .)
  if(TARGET velmorin)
    install(TARGETS velmorin RUNTIME DESTINATION .)
  endif()
  # Windows readers want CRLF line ends.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_NAME "velmorin")
  set(linux ${CMAKE_CURRENT_LIST_DIR}/linux)
  set(VELMORIN_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/velmorin)
  # The program finds its modules, and the stand-in they all link, relative to itself, so the
  # installed tree works wherever it is unpacked.
  file(RELATIVE_PATH modules_from_bin /${CMAKE_INSTALL_BINDIR} /${VELMORIN_MODULE_DIR})
  target_compile_definitions(velmorin_host PRIVATE VELMORIN_INSTALLED_MODULES="${modules_from_bin}")
  set_target_properties(velmorin PROPERTIES INSTALL_RPATH "$ORIGIN/${modules_from_bin}")
  set_target_properties(archplug pictplug PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS velmorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS win32standin archplug pictplug LIBRARY DESTINATION ${VELMORIN_MODULE_DIR})
  # The host core for other programs' image loaders, beside the plug-ins it loads (private to
  # the package: no headers, no link name, found through the loaders' RPATH).
  install(TARGETS velmorin_shared LIBRARY DESTINATION ${VELMORIN_MODULE_DIR} NAMELINK_SKIP)
  include(${CMAKE_CURRENT_LIST_DIR}/DesktopLoaders.cmake)  # the gdk-pixbuf loader and the Qt plug-ins

  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/velmorin)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/cli.md ${CMAKE_SOURCE_DIR}/docs/packaging.md
    ${CMAKE_SOURCE_DIR}/LICENSE
    DESTINATION ${docdir})
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${docdir} RENAME copyright)
  # Man pages are kept compressed (gzip -n: no name or time in the header, same bytes every build).
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/velmorin.1.gz
    COMMAND gzip -9nc ${linux}/velmorin.1 > ${CMAKE_BINARY_DIR}/velmorin.1.gz
    DEPENDS ${linux}/velmorin.1 VERBATIM)
  add_custom_target(velmorin_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/velmorin.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/velmorin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${linux}/velmorin.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME velmorin)
  install(FILES ${linux}/velmorin.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${linux}/velmorin.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
  install(FILES ${linux}/velmorin.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/velmorin)
  set(VELMORIN_PAGE_DESTINATION ${CMAKE_INSTALL_DATADIR}/velmorin/web)

  # The Debian package: installed under /usr, its dependencies computed from the binaries.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PerGenerator.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the VELMORIN plug-ins project <velmorin@localhost>")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "file, shared-mime-info")
  # The summary is the first line; cpack puts the body below it, one space in.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The velmorin tool reads CLA and CPA archives and AMP, CMP and CP2\n\
pictures (also those in SZDD containers) through the archplug and pictplug\n\
plug-ins built for Linux, writes all of these formats, and makes thumbnails\n\
for file managers. The package names the formats for file(1) and\n\
shared-mime-info.")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${linux}/postinst ${linux}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/WebPage.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/PythonPackage.cmake)
include(CPack)
