# Where `cmake --install` puts everything, by the GNU and Debian conventions, all of it
# relative to CMAKE_INSTALL_PREFIX (DESTDIR for staging a package):
#
#   bin/vorn_app, bin/vorn_server, bin/vorn_admin
#   share/vorn-app/{layouts,assets}/              the app's read-only files
#   share/icons/hicolor/<N>x<N>/apps/vorn-app.png  the app's icon, N = 48, 64, 128, 256
#   share/man/man1/<binary>.1.gz                  made by help2man from each --help
#   share/doc/vorn-app/, share/doc/vorn-server/   the user and school documentation
#
# Components: "vorn-app" (the app), "vorn-server" (server and admin tool), one per package;
# "vorn-test-driver" (the driver, into bin/) is never installed by default: only the
# install test asks for it.
include(GNUInstallDirs)

set(VORN_APP_PACKAGE "vorn-app" CACHE INTERNAL "Name of the app's package, data folder and icon")
set(VORN_SERVER_PACKAGE "vorn-server" CACHE INTERNAL "Name of the server's package and documentation folder")
set(VORN_APP_DATA_DIR "${CMAKE_INSTALL_DATADIR}/${VORN_APP_PACKAGE}")
# From bin/ to share/vorn-app/, so that the installed tree can be moved or unpacked anywhere.
file(RELATIVE_PATH VORN_APP_DATA_FROM_BIN "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${VORN_APP_DATA_DIR}")

find_program(VORN_HELP2MAN help2man)
find_program(VORN_GZIP gzip)
if(NOT VORN_HELP2MAN OR NOT VORN_GZIP)
  message(WARNING "help2man or gzip missing: no manual pages are installed (apt-get install help2man)")
endif()

# Installs a man page of `target` in `component`, made from its --help and --version.
function(vorn_install_man_page target component description)
  if(NOT VORN_HELP2MAN OR NOT VORN_GZIP)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  # gzip -n: no name or time stamp, so the page is the same from build to build.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${VORN_HELP2MAN} --no-info --no-discard-stderr --section=1 --source=Vorn
            --name=${description} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${VORN_GZIP} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
