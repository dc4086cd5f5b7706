# What `cmake --install` puts where, and the two Debian packages CPack builds from it (scripts/package):
# taoke (the client and taoke-cli) and taoke-gateway (the server with its systemd unit).
include(GNUInstallDirs)

set(TAOKE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TAOKE_PACKAGING_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)
set(TAOKE_PACKAGE_MAINTAINER "The 青禾淘客 authors <taoke@example.com>" CACHE STRING "Maintainer of the Debian packages")

# Man pages and changelog compressed the way Debian wants them: gzip -9n, without name or time, reproducible.
set(compressed_files)
set(man_pages man/taoke-gateway.1)
if(TAOKE_CLIENT)
  list(APPEND man_pages man/taoke.1 man/taoke-cli.1)
endif()
foreach(source ${man_pages} debian/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${TAOKE_PACKAGING_BUILD_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${TAOKE_PACKAGING_DIR}/${source} ${output}
    DEPENDS ${TAOKE_PACKAGING_DIR}/${source} VERBATIM)
  list(APPEND compressed_files ${output})
endforeach()
add_custom_target(taoke_packaging_files ALL DEPENDS ${compressed_files})

# component client: the desktop client and taoke-cli (not in a gateway-only build)
if(TAOKE_CLIENT)
  install(TARGETS taoke RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  install(TARGETS taoke-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  install(FILES assets/taoke.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  install(FILES assets/taoke.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
  foreach(size 16 32 48 64 128 256)
    install(FILES assets/icons/taoke_${size}.png RENAME taoke.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT client)
  endforeach()
  install(FILES ${TAOKE_PACKAGING_BUILD_DIR}/taoke.1.gz ${TAOKE_PACKAGING_BUILD_DIR}/taoke-cli.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
endif()

# component gateway: the server, its unit and settings file
install(TARGETS taoke-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gateway)
install(FILES ${TAOKE_PACKAGING_BUILD_DIR}/taoke-gateway.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT gateway)
configure_file(cmake/install_gateway_system_files.cmake.in
               ${TAOKE_PACKAGING_BUILD_DIR}/install_gateway_system_files.cmake @ONLY)
install(SCRIPT ${TAOKE_PACKAGING_BUILD_DIR}/install_gateway_system_files.cmake COMPONENT gateway)

# Each package carries its copyright file and changelog.
set(TAOKE_PACKAGE_COMPONENTS gateway)
if(TAOKE_CLIENT)
  list(PREPEND TAOKE_PACKAGE_COMPONENTS client)
endif()
foreach(component_package client:taoke gateway:taoke-gateway)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  if(NOT component IN_LIST TAOKE_PACKAGE_COMPONENTS)
    continue()
  endif()
  install(FILES ${TAOKE_PACKAGING_DIR}/debian/copyright ${TAOKE_PACKAGING_BUILD_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME taoke)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The 青禾淘客 authors")
set(CPACK_PACKAGE_CONTACT ${TAOKE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Installed under DESTDIR with the prefix /usr, so that the unit and /etc/default land where they belong.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TAOKE_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION net)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME taoke)
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-image-formats-plugins") # WebP product pictures
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "collector client for Taobao affiliate marketers (青禾淘客)
taoke logs in to an account on the maker's server, collects products from
the Alimama affiliate search by keyword, shop type, monthly sales,
commission rate, price and shipping, lists them and saves the chosen
columns to a GBK text file.

The package also holds taoke-cli, the same logic without windows, for
scripts and for checking a gateway by hand.")

set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME taoke-gateway)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_SUGGESTS "nginx, sqlite3, postgresql")
set(CPACK_DEBIAN_GATEWAY_DESCRIPTION "data gateway for the taoke collector client (青禾淘客)
taoke-gateway is the HTTP page the taoke client sends its statements to. It
runs only the client's own statements, with bound values, against a
database of accounts and settings (an SQLite file, or PostgreSQL for several
gateway processes on one database), and has admin commands for the settings
row, the accounts and online backups.

The package runs it as a systemd service under its own system user, with its
database in /var/lib/taoke-gateway and its settings in
/etc/default/taoke-gateway.")
set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA
    ${TAOKE_PACKAGING_DIR}/debian/taoke-gateway/conffiles ${TAOKE_PACKAGING_DIR}/debian/taoke-gateway/postinst
    ${TAOKE_PACKAGING_DIR}/debian/taoke-gateway/prerm ${TAOKE_PACKAGING_DIR}/debian/taoke-gateway/postrm)

include(CPack)

# An install into a temporary prefix, and the packages built into a temporary folder and read, not installed.
# Both look at the two packages: a gateway-only build makes one.
if(TAOKE_CLIENT)
  foreach(check install_layout debian_packages)
    add_test(NAME ${check} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/${check}.sh ${CMAKE_BINARY_DIR}
                                    ${PROJECT_VERSION})
  endforeach()
endif()
# The release build's refusal of the demo update key (a configure that stops early; nothing is built), and the
# gateway built without any of the client's packages (in a temporary folder of its own).
add_test(NAME demo_update_key COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/demo_update_key.sh ${CMAKE_SOURCE_DIR})
if(TAOKE_CLIENT)
  add_test(NAME gateway_only_build COMMAND bash ${CMAKE_SOURCE_DIR}/tests/packaging/gateway_only_build.sh
                                           ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/gateway-only)
endif()
