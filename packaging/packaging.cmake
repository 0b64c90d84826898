# Installing and the Debian package: the program (stripped), its manual page
# and the changelog compressed as Debian wants them, the copyright file in
# Debian's machine-readable form, the README and sample, and the bash
# completion of the option words. Included from the top CMakeLists.txt.

include(GNUInstallDirs)
set(VELDANOX_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(VELDANOX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/veldanox)
set(VELDANOX_MAINTAINER "The VELDANOX developers <veldanox@veldanox.org>")

# gzip -n leaves out the name and time, so the same sources give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VELDANOX_COMPRESSED)
foreach(pair "doc/veldanox.1:veldanox.1.gz" "packaging/changelog:changelog.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${compressed}
    COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${CMAKE_CURRENT_BINARY_DIR}/${compressed}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND VELDANOX_COMPRESSED ${CMAKE_CURRENT_BINARY_DIR}/${compressed})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${VELDANOX_COMPRESSED})

# cmake --install strips the program as --strip would, whatever the build type;
# CPack strips what it packs by itself.
install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")
install(TARGETS veldanox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/veldanox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md samples/notes.txt samples/build.log ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        ${VELDANOX_PACKAGING_DIR}/copyright
        DESTINATION ${VELDANOX_DOC_DIR})
install(FILES ${VELDANOX_PACKAGING_DIR}/veldanox.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME veldanox)
# The one lintian warning, which misreads the static program as a library.
install(FILES ${VELDANOX_PACKAGING_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME veldanox)

# A Debian package: cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME veldanox)
set(CPACK_PACKAGE_VENDOR "The VELDANOX developers")
set(CPACK_PACKAGE_CONTACT "${VELDANOX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${VELDANOX_PACKAGING_DIR}/description.txt)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
