# Installation as a Debian library: libworldmap.so.<version> with the SONAME
# libworldmap.so.<major> and the development link, the public headers, a
# pkg-config file and a CMake package (worldmap::worldmap), the tools in
# bin/. The platform stand-ins the library needs (base services, map
# database, positioning, POI marks) are installed beside it in a private
# directory, <libdir>/worldmap, which the library and the tools find through
# their run path.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(WM_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/worldmap)
set_target_properties(worldmap PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN/worldmap")
target_include_directories(worldmap INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# A host's link finds the stand-ins the library needs in the private
# directory.
target_link_options(worldmap INTERFACE
  $<INSTALL_INTERFACE:LINKER:-rpath-link,$<INSTALL_PREFIX>/${WM_PRIVATE_LIBDIR}>)

install(TARGETS worldmap EXPORT worldmapTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/worldmap DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(lib bs nit poimark sdb)
  set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${lib} LIBRARY DESTINATION ${WM_PRIVATE_LIBDIR})
endforeach()

set(wm_tools wm-demo worldmap-mapdb worldmap-linkhost wm-linkunit wm-compositor)
foreach(tool IN LISTS wm_tools)
  set_target_properties(${tool} PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${WM_PRIVATE_LIBDIR};$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endforeach()
install(TARGETS ${wm_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pkg-config file finds the prefix from where it lies (any --prefix).
file(RELATIVE_PATH WM_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/worldmap.pc.in ${CMAKE_BINARY_DIR}/worldmap.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/worldmap.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(wm_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/worldmap)
install(EXPORT worldmapTargets NAMESPACE worldmap:: DESTINATION ${wm_cmake_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/worldmapConfig.cmake.in
  ${CMAKE_BINARY_DIR}/worldmapConfig.cmake INSTALL_DESTINATION ${wm_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/worldmapConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/worldmapConfig.cmake ${CMAKE_BINARY_DIR}/worldmapConfigVersion.cmake
  DESTINATION ${wm_cmake_dir})

# ./scripts/package: a .deb of everything above, worldmap_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME worldmap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "worldmap maintainers <maintainers@worldmap.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "map display engine for in-car navigation head units")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${WM_PRIVATE_LIBDIR})
# Not found by dpkg-shlibdeps: the font the glyphs are drawn from and Mesa's
# EGL and GL drivers, which the vendor-neutral libraries load at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, libegl-mesa0, libgl1-mesa-dri")
include(CPack)
