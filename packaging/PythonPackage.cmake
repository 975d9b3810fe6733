# The Python package in the Debian package and the Linux tarball: lib/python3/dist-packages/
# velmorin/ (where Debian's python3 looks) holds its modules and the extension, which finds
# libvelmorin.so.0 in lib/velmorin/ through a relative RPATH, so the tarball's tree works
# wherever it is unpacked (with PYTHONPATH=DIR/lib/python3/dist-packages).
if(NOT TARGET velmorin_python)
  return()
endif()
set(VELMORIN_PYTHON_DIR ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages/velmorin)
file(RELATIVE_PATH core_from_python /${VELMORIN_PYTHON_DIR} /${VELMORIN_MODULE_DIR})
set_target_properties(velmorin_python PROPERTIES INSTALL_RPATH "$ORIGIN/${core_from_python}")
install(TARGETS velmorin_python LIBRARY DESTINATION ${VELMORIN_PYTHON_DIR})
file(GLOB python_modules ${CMAKE_SOURCE_DIR}/python/velmorin/*.py)
install(FILES ${python_modules} DESTINATION ${VELMORIN_PYTHON_DIR})
# cffi's runtime is what `import velmorin` needs beyond the extension's libraries; Pillow (and
# the thirty packages it brings) only for the plugin, so it is suggested, not recommended.
string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-cffi-backend")
if(CPACK_DEBIAN_PACKAGE_SUGGESTS)
  string(APPEND CPACK_DEBIAN_PACKAGE_SUGGESTS ", python3-pil")
else()
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pil")
endif()
# Python leaves its compiled caches beside the modules when root imports them: Debian's
# py3clean takes them away before the modules go.
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/linux/prerm)
