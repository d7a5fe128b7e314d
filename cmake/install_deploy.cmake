# Run by `cmake --install`: copies the unit and the example configuration
# with /usr/local/bin and /usr/local/share replaced by the installed layout.
function(talewell_install_rewritten from to)
  file(READ "${TALEWELL_SOURCE_DIR}/${from}" text)
  string(REPLACE "/usr/local/bin/" "${CMAKE_INSTALL_PREFIX}/${TALEWELL_BINDIR}/" text "${text}")
  string(REPLACE "/usr/local/share/" "${CMAKE_INSTALL_PREFIX}/${TALEWELL_DATADIR}/" text "${text}")
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${to}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

talewell_install_rewritten(deploy/talewell.service lib/systemd/system/talewell.service)
talewell_install_rewritten(deploy/talewell.example.json ${TALEWELL_DATADIR}/talewell/talewell.example.json)
