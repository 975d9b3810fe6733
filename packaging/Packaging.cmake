# The release packages (CPack), built with `cmake --build --preset <preset> --target package`:
#   win32:  velmorin-plugins-<version>-win32.zip  with archplug.SPI, pictplug.SPI and README.txt
#   native: velmorin-<version>-Linux.tar.gz       with the velmorin tool, its modules and the stand-in
set(CPACK_PACKAGE_NAME "velmorin-plugins")
set(CPACK_PACKAGE_VENDOR "VELMORIN plug-ins project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Archive and picture plug-ins for VELMORIN data files")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)

if(VELMORIN_WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_SYSTEM_NAME "win32")
  install(TARGETS archplug pictplug LIBRARY DESTINATION . RUNTIME DESTINATION .)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
else()
  set(CPACK_GENERATOR "TGZ")
  set(CPACK_PACKAGE_NAME "velmorin")
  set_target_properties(velmorin PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS velmorin win32standin archplug pictplug
    RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/cli.md DESTINATION .)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/WebPage.cmake)
include(CPack)
