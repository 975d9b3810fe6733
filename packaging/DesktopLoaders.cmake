# The desktop loaders in the Linux packages: the gdk-pixbuf loader in gdk-pixbuf's loaders
# folder, the Qt image plug-in in each Qt's imageformats folder, each finding libvelmorin.so.0
# through an RPATH relative to itself. Registration is Debian's: libgdk-pixbuf-2.0-0 has a file
# trigger on its loaders folder that rewrites loaders.cache whenever a package adds or takes
# away a loader there, so the package has no maintainer script for it, and `apt remove` leaves
# the cache as it was. Qt reads its plug-in folders as it starts.
#
# The toolkits are not dependencies: only a toolkit ever loads its loader, so the package
# Enhances them rather than pulling GTK's and Qt's libraries into a command-line install. A
# debian/shlibs.local written before dpkg-shlibdeps runs maps their libraries to nothing.
set(toolkit_libraries "")
set(enhances "")
if(TARGET velmorin_pixbuf_loader)
  file(RELATIVE_PATH core_from_loader /${VELMORIN_PIXBUF_LOADER_DIR} /${VELMORIN_MODULE_DIR})
  set_target_properties(velmorin_pixbuf_loader PROPERTIES INSTALL_RPATH "$ORIGIN/${core_from_loader}")
  install(TARGETS velmorin_pixbuf_loader LIBRARY DESTINATION ${VELMORIN_PIXBUF_LOADER_DIR})
  list(APPEND toolkit_libraries "libgdk_pixbuf-2.0 0" "libgobject-2.0 0" "libglib-2.0 0")
  list(APPEND enhances libgdk-pixbuf-2.0-0)
endif()
foreach(major ${VELMORIN_QT_VERSIONS})
  file(RELATIVE_PATH core_from_plugin /${VELMORIN_QT${major}_PLUGIN_DIR} /${VELMORIN_MODULE_DIR})
  set_target_properties(velmorin_qt${major}_plugin PROPERTIES INSTALL_RPATH "$ORIGIN/${core_from_plugin}")
  install(TARGETS velmorin_qt${major}_plugin LIBRARY DESTINATION ${VELMORIN_QT${major}_PLUGIN_DIR})
  list(APPEND toolkit_libraries "libQt${major}Gui ${major}" "libQt${major}Core ${major}")
  list(APPEND enhances libqt${major}gui${major})
endforeach()
if(enhances)
  list(JOIN enhances ", " CPACK_DEBIAN_PACKAGE_ENHANCES)
  list(JOIN toolkit_libraries "\n" shlibs_local)
  set(no_toolkit_depends ${CMAKE_BINARY_DIR}/DebianToolkitsNotDepended.cmake)
  file(WRITE ${no_toolkit_depends} "# Written by packaging/DesktopLoaders.cmake: run by cpack before it packs.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  file(WRITE \"\${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local\" \"${shlibs_local}\\n\")
endif()
")
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${no_toolkit_depends})
endif()
