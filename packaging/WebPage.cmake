# The page in the packages: folder web/ (VELMORIN_PAGE_DESTINATION: web/ in the Windows zip,
# share/velmorin/web/ in the Linux tree and the Debian package) with the page as the wasm preset
# builds it, and server.mjs beside it to serve it on loopback (`node web/server.mjs web`). Packaging builds the page first when emscripten is there; a
# package made without it carries no web/ folder.
# (file(INSTALL) puts DESTDIR, where cpack stages a package, before the prefix by itself.)
set(VELMORIN_PAGE_DIR "${CMAKE_SOURCE_DIR}/build/wasm/page" CACHE PATH "The built page that the packages carry")
install(CODE "
  find_program(velmorin_emcc emcc)
  if(velmorin_emcc AND \"${VELMORIN_PAGE_DIR}\" STREQUAL \"${CMAKE_SOURCE_DIR}/build/wasm/page\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" --preset wasm WORKING_DIRECTORY \"${CMAKE_SOURCE_DIR}\" OUTPUT_QUIET)
    execute_process(COMMAND \"${CMAKE_COMMAND}\" --build --preset wasm WORKING_DIRECTORY \"${CMAKE_SOURCE_DIR}\"
      OUTPUT_QUIET RESULT_VARIABLE built)
    if(NOT built EQUAL 0)
      message(FATAL_ERROR \"the page (wasm preset) does not build\")
    endif()
  endif()
  if(EXISTS \"${VELMORIN_PAGE_DIR}/index.html\")
    file(INSTALL \"${VELMORIN_PAGE_DIR}/\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VELMORIN_PAGE_DESTINATION}\")
    file(INSTALL \"${CMAKE_SOURCE_DIR}/web/server.mjs\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VELMORIN_PAGE_DESTINATION}\")
  else()
    message(STATUS \"no page in the package: ${VELMORIN_PAGE_DIR} holds none\")
  endif()
")
