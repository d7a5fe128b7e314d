# `cmake --install build --prefix P` lays out what the service needs:
#   P/bin/talewell                          the program
#   P/share/talewell/view/templates/        its working directory's templates
#   P/share/talewell/ui/                    the files served under /ui/
#   P/share/talewell/talewell.example.json  a configuration to copy to /etc/velmor/
#   P/lib/systemd/system/talewell.service   the unit, pointing at the above
include(GNUInstallDirs)

install(TARGETS talewell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY view/templates DESTINATION ${CMAKE_INSTALL_DATADIR}/talewell/view)
install(DIRECTORY ui/ DESTINATION ${CMAKE_INSTALL_DATADIR}/talewell/ui)

# The unit and the example name the default prefix's paths; they are
# rewritten for the prefix given at install time, not at configure time.
install(CODE "set(TALEWELL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
set(TALEWELL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(TALEWELL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT cmake/install_deploy.cmake)
