# Install rules, the CMake package, pkg-config, man pages and the Debian package.
# Included at the end of the top-level CMakeLists.txt, once every target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VORREL_INSTALL "Generate the install rules and the package" ${PROJECT_IS_TOP_LEVEL})
if(NOT VORREL_INSTALL)
  return()
endif()

set(VORREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(VORREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorrel)
# The library's headers include "framework/X.h" and "ciphers/X.h", so include/vorrel is on the
# consumer's path as well as include, where consumers write <vorrel/framework/X.h>.
set(VORREL_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/vorrel)

install(TARGETS vorrel_core EXPORT vorrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${VORREL_HEADER_DIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# install --strip (and cpack) leaves archives alone; drop their debug info and notes as Debian does.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:vorrel_core>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
install(EXPORT vorrelTargets NAMESPACE vorrel:: DESTINATION ${VORREL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vorrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorrelConfig.cmake INSTALL_DESTINATION ${VORREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorrelConfig.cmake ${PROJECT_BINARY_DIR}/vorrelConfigVersion.cmake
  DESTINATION ${VORREL_CMAKE_DIR})

# pkg-config: paths relative to the .pc file, so a tree installed under DESTDIR or moved still works.
file(RELATIVE_PATH VORREL_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH VORREL_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VORREL_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
string(REGEX REPLACE "/$" "" VORREL_PC_PREFIX "${VORREL_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorrel.pc.in ${PROJECT_BINARY_DIR}/vorrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The executables users run, each with its page; whichever of them this tree defines.
find_program(VORREL_GZIP gzip)
# Every page carries the same section on the format's limits.
set(security ${VORREL_SOURCE_DIR}/man/security.roff)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${security})
file(READ ${security} VORREL_MAN_SECURITY)
string(STRIP "${VORREL_MAN_SECURITY}" VORREL_MAN_SECURITY)
foreach(tool vorrel vorrel-encrypt vorrel-identify vorrel-recover vorrel-selftest)
  if(NOT TARGET ${tool})
    continue()
  endif()
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # bash-completion and fish load a command's file by the command's name on first use.
  install(FILES ${VORREL_SOURCE_DIR}/packaging/completions/vorrel.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
  install(FILES ${VORREL_SOURCE_DIR}/packaging/completions/vorrel.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d RENAME ${tool}.fish)
  set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
  configure_file(${VORREL_SOURCE_DIR}/man/${tool}.1.in ${page} @ONLY)
  if(VORREL_GZIP)
    # -n keeps name and time out of the archive, so the package is reproducible.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${VORREL_GZIP} -9 -n -c ${page} > ${page}.gz
      DEPENDS ${page} VERBATIM)
    list(APPEND VORREL_MAN_PAGES ${page}.gz)
  else()
    list(APPEND VORREL_MAN_PAGES ${page})
  endif()
endforeach()
# zsh reads the commands a completion serves from its #compdef line: one file for them all.
install(FILES ${VORREL_SOURCE_DIR}/packaging/completions/_vorrel
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
add_custom_target(vorrel_man ALL DEPENDS ${VORREL_MAN_PAGES})
install(FILES ${VORREL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The web page is the WebAssembly build's, a build of its own (the wasm preset): the install takes the file
# named here if it exists when installing, and otherwise says so and goes on. Empty: never the page.
set(VORREL_WEB_PAGE ${VORREL_SOURCE_DIR}/build-wasm/web/vorrel.html CACHE FILEPATH
    "The page the wasm preset builds, installed as share/vorrel/vorrel.html where it exists")
if(VORREL_WEB_PAGE)
  # Decided when installing, not configuring: the page may be built after this tree. No empty folder without it.
  install(CODE "
    if(EXISTS \"${VORREL_WEB_PAGE}\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/vorrel\" TYPE FILE
           RENAME vorrel.html FILES \"${VORREL_WEB_PAGE}\")
    else()
      message(STATUS \"Not installing the web page: ${VORREL_WEB_PAGE} is not built (cmake --preset wasm && cmake --build --preset wasm)\")
    endif()")
else()
  message(STATUS "VORREL_WEB_PAGE is empty: the web page is not installed")
endif()

install(FILES ${VORREL_SOURCE_DIR}/README.md ${VORREL_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(VORREL_GZIP)
  set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${VORREL_GZIP} -9 -n -c ${VORREL_SOURCE_DIR}/packaging/changelog > ${changelog}
    DEPENDS ${VORREL_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(vorrel_changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME vorrel)
set(CPACK_PACKAGE_VENDOR "vorrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${VORREL_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decrypt files of the .enc passphrase format, and its cipher library")
set(CPACK_PACKAGE_DESCRIPTION [=[
vorrel decrypts a file written by its companion encryption tool: a
16-byte verifier block and the ciphertext, keyed from SHA-1 of a
passphrase, in one of sixteen block and stream ciphers (Blowfish, CAST,
DES, Triple DES, GOST, ICE, MARS, MISTY1, RC2, RC4, RC5, Rijndael and
Twofish) in CBC or block CFB mode. It writes the output atomically and
reports failures with documented exit codes.
.
The package also holds the cipher framework as a static C++20 library
with its headers, a CMake package (find_package(vorrel)) and a
pkg-config file.]=])
set(VORREL_DEB_MAINTAINER "vorrel maintainers <maintainers@vorrel.example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORREL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
