# Install rules and the Debian package, included from the top directory when NDVNQV_INSTALL is on.

install(DIRECTORY include/NdvnQvDevTools DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/include/NdvnQvDevTools/Export.h"
  "${CMAKE_CURRENT_BINARY_DIR}/include/NdvnQvDevTools/Version.h"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/NdvnQvDevTools)
install(TARGETS NdvnQvDevTools NdvnQvCommon NdvnQvConfig
  EXPORT NdvnQvDevToolsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT NdvnQvDevToolsTargets
  NAMESPACE NdvnQv::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NdvnQvDevTools)
configure_package_config_file(cmake/NdvnQvDevToolsConfig.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/NdvnQvDevToolsConfig.cmake"
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NdvnQvDevTools)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/NdvnQvDevToolsConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/NdvnQvDevToolsConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/NdvnQvDevToolsConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NdvnQvDevTools)
# The .pc file finds the prefix relative to itself, so `cmake --install --prefix` may move it.
file(RELATIVE_PATH NDVNQV_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/NdvnQvDevTools.pc.in "${CMAKE_CURRENT_BINARY_DIR}/NdvnQvDevTools.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/NdvnQvDevTools.pc"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# For the tools that read, forward, store and rotate the logs: an lnav format, rsyslog
# pipelines (a local JSON file, and an edge and a collector that ship every machine's records),
# the PostgreSQL table, loader and queries of the shipped records, and a logrotate
# configuration.
install(FILES tools/lnav/ndvnqv_log.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/lnav)
# rsyslog reads an include() by the path it is given, relative to its own working directory,
# so the pipelines name their shared parts by the path they are installed at, known only at
# install time (`cmake --install --prefix`, or the package's prefix).
install(FILES tools/rsyslog/ndvnqv-parse.conf tools/rsyslog/ndvnqv-errors.conf
  DESTINATION ${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/rsyslog)
foreach(ndvnqv_pipeline IN ITEMS ndvnqv-to-json.conf ndvnqv-edge.conf ndvnqv-collector.conf)
  # Each prefix gets a copy of its own, so installs into several prefixes may run at once.
  install(CODE "
    set(NDVNQV_RSYSLOG_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/rsyslog\")
    string(MD5 ndvnqv_prefix_key \"\$ENV{DESTDIR}\${NDVNQV_RSYSLOG_DIR}\")
    set(ndvnqv_copy \"${PROJECT_BINARY_DIR}/tools/rsyslog/\${ndvnqv_prefix_key}/${ndvnqv_pipeline}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/tools/rsyslog/${ndvnqv_pipeline}\" \"\${ndvnqv_copy}\" @ONLY)
    file(INSTALL DESTINATION \"\${NDVNQV_RSYSLOG_DIR}\" TYPE FILE FILES \"\${ndvnqv_copy}\")")
endforeach()
install(PROGRAMS tools/rsyslog/make-test-certificates.sh tools/rsyslog/ndvnqv-store-writer.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/rsyslog)
install(FILES tools/postgresql/schema.sql tools/postgresql/drop-old-days.sql
  tools/postgresql/machine-records.sql tools/postgresql/thread-counts.sql
  tools/postgresql/last-records.sql
  DESTINATION ${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/postgresql)
install(PROGRAMS tools/postgresql/ndvnqv-load.sh tools/postgresql/ndvnqv-load.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/postgresql)
install(FILES tools/logrotate/ndvnqv
  DESTINATION ${CMAKE_INSTALL_DATADIR}/NdvnQvDevTools/logrotate)

if(NDVNQV_SYSTEM STREQUAL "linux")
  # `cpack -G DEB`: one package of everything installed; its dependencies are read from the
  # libraries it holds. A parent project's packaging is its own business.
  if(PROJECT_IS_TOP_LEVEL)
    set(CPACK_PACKAGE_NAME ndvnqvdevtools)
    set(CPACK_PACKAGE_VENDOR "Nordvane")
    set(CPACK_PACKAGE_CONTACT "Nordvane developer tools <devtools@nordvane.invalid>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    include(CPack)
  endif()
endif()
