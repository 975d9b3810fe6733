# Read by cpack for each generator: the Debian package installs under /usr, the tarball holds
# the tree without a prefix (bin/, lib/, share/ in one top folder).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
