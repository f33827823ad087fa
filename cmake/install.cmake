# What `cmake --install` puts under the prefix, with the GNU folder names:
#   bin/ravelo, include/ravelo.h, lib/libravelo.so.1.0.0 and its links,
#   lib/pkgconfig/ravelo.pc, lib/cmake/Ravelo/ (find_package(Ravelo) gives
#   Ravelo::ravelo), share/doc/ravelo/ (the licence and the changes), from
#   tools/: share/man/man1/ravelo.1, the bash completion and the Japanese
#   catalogue, and the Python package in lib/python3/dist-packages/ravelo/.
# And what `cpack -G DEB` packs from it.
include(CMakePackageConfigHelpers)

# The tool finds the library relative to itself, so that the installed tree
# works wherever it is moved.
file(RELATIVE_PATH RAVELO_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
if(TARGET ravelo_cli)
  set_target_properties(ravelo_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${RAVELO_BIN_TO_LIB}")
  install(TARGETS ravelo_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS ravelo EXPORT RaveloTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(RAVELO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Ravelo)
install(EXPORT RaveloTargets NAMESPACE Ravelo:: DESTINATION ${RAVELO_CMAKE_DIR})
configure_package_config_file(cmake/RaveloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/RaveloConfig.cmake INSTALL_DESTINATION ${RAVELO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/RaveloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/RaveloConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/RaveloConfigVersion.cmake
        DESTINATION ${RAVELO_CMAKE_DIR})

# ravelo.pc names its prefix relative to its own folder (pcfiledir), so that
# it too stays right when the tree is moved.
file(RELATIVE_PATH RAVELO_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" RAVELO_PC_TO_PREFIX "${RAVELO_PC_TO_PREFIX}")
configure_file(cmake/ravelo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ravelo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ravelo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(RAVELO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ravelo)
install(FILES LICENSE CHANGELOG.md DESTINATION ${RAVELO_DOC_DIR})
# Where a Debian system looks for a package's licence.
install(FILES LICENSE DESTINATION ${RAVELO_DOC_DIR} RENAME copyright)

# ---- The Python package ------------------------------------------------------
# Below the prefix where Debian's python3 looks for packages of the system:
# /usr/lib/python3/dist-packages for the prefix /usr (the Debian package).
# For another prefix, PYTHONPATH names PREFIX/lib/python3/dist-packages.
option(RAVELO_INSTALL_PYTHON "Install the Python package (POSIX builds)" ON)
set(RAVELO_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Folder of the installed Python package, relative to the prefix or absolute")
if(RAVELO_INSTALL_PYTHON AND NOT WIN32)
  if(IS_ABSOLUTE "${RAVELO_INSTALL_PYTHONDIR}")
    set(RAVELO_PYTHON_FULL_DIR ${RAVELO_INSTALL_PYTHONDIR}/ravelo)
  else()
    set(RAVELO_PYTHON_FULL_DIR ${CMAKE_INSTALL_PREFIX}/${RAVELO_INSTALL_PYTHONDIR}/ravelo)
  endif()
  # The package loads the library by its soname, from the installed lib
  # folder, found relative to its own folder.
  set(RAVELO_PYTHON_LIBRARY libravelo.so.${PROJECT_VERSION_MAJOR})
  file(RELATIVE_PATH RAVELO_PYTHON_TO_LIB ${RAVELO_PYTHON_FULL_DIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(RAVELO_PYTHON_TO_PROGRAM "")
  if(TARGET ravelo_cli)
    file(RELATIVE_PATH RAVELO_PYTHON_TO_PROGRAM ${RAVELO_PYTHON_FULL_DIR}
         ${CMAKE_INSTALL_FULL_BINDIR}/ravelo)
  endif()
  configure_file(cmake/python/_version.py.in python/ravelo/_version.py @ONLY)
  configure_file(cmake/python/_install.py.in python/ravelo/_install.py @ONLY)
  file(GLOB RAVELO_PYTHON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/ravelo/*.py)
  install(FILES ${RAVELO_PYTHON_SOURCES}
                ${CMAKE_CURRENT_BINARY_DIR}/python/ravelo/_version.py
                ${CMAKE_CURRENT_BINARY_DIR}/python/ravelo/_install.py
          DESTINATION ${RAVELO_INSTALL_PYTHONDIR}/ravelo)
  # The Debian package compiles the package's byte code when it is installed
  # and removes it with the package.
  if(IS_ABSOLUTE "${RAVELO_INSTALL_PYTHONDIR}")
    set(RAVELO_PYTHON_FULL_DIR ${RAVELO_INSTALL_PYTHONDIR}/ravelo)
  else()
    set(RAVELO_PYTHON_FULL_DIR /usr/${RAVELO_INSTALL_PYTHONDIR}/ravelo)
  endif()
  configure_file(cmake/python/postinst.in debian/postinst @ONLY)
  configure_file(cmake/python/prerm.in debian/prerm @ONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, python3-pandas")
endif()

# ---- The Debian package: cpack -G DEB in the build folder -------------------
set(CPACK_PACKAGE_NAME ravelo)
set(CPACK_PACKAGE_VENDOR "The Ravelo developers")
set(CPACK_PACKAGE_CONTACT "The Ravelo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of data-logger recordings (.Q38) into CSV files")
set(CPACK_PACKAGE_DESCRIPTION
"Ravelo converts the recordings of field data loggers (.Q38 files) into CSV
files, one per day or per month or one per logger file, and merges new
recordings into existing files in time order. The package holds the ravelo
command line, the shared library libravelo with its C header ravelo.h, a
pkg-config file, a CMake package configuration and the Python package
ravelo (pandas, when installed, for its tables).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ravelo export --tz reads the system's time-zone database (the libraries
# themselves are found by shlibdeps), and --format netcdf loads netCDF-C by
# its soname when it writes a file, which shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tzdata")
get_property(RAVELO_NETCDF_PACKAGE GLOBAL PROPERTY RAVELO_NETCDF_PACKAGE)
if(RAVELO_NETCDF_PACKAGE)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${RAVELO_NETCDF_PACKAGE}")
endif()
# The completion script needs bash-completion to be loaded.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
