# The Debian packages (cpack -G DEB from a build for the prefix /usr), to Debian's rules:
# each package carries its copyright and changelog; the library package declares its
# symbols and shlibs and activates the ldconfig trigger instead of running ldconfig.
#
# The package metadata lives here and only here.
set(QUELMA_MAINTAINER "QUELMA developers <quelma@example.org>")
set(QUELMA_HOMEPAGE "https://quelma.example.org/")
set(QUELMA_COPYRIGHT "2026 QUELMA developers")
# No license has been chosen yet; the copyright file says so until one is.
set(QUELMA_LICENSE_NAME "all-rights-reserved")
set(QUELMA_LICENSE_TEXT
    " The authors have not chosen a license for this software yet: until they do,\n all rights are reserved by them.")
set(deb_revision 1)
set(deb_version ${PROJECT_VERSION}-${deb_revision})

set(packages libquelma-isam1 libquelma-isam-dev python3-quelma)
set(CPACK_COMPONENTS_ALL library dev python)
if(QUELMA_PROGRAMS)
  list(APPEND packages quelma)
  list(APPEND CPACK_COMPONENTS_ALL programs)
endif()

# /usr/share/doc/<package>/: copyright (machine-readable) and changelog.Debian.gz, gzipped
# without a time stamp and dated QUELMA_RELEASE_EPOCH.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${QUELMA_RELEASE_EPOCH})
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(debian/copyright.in ${doc}/copyright @ONLY)
configure_file(debian/changelog.in ${doc}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
# These packages go to no Debian archive: there is no bug of the archive for the first
# version to close.
file(WRITE ${doc}/lintian-overrides "initial-upload-closes-no-bugs\n")
foreach(component package IN ZIP_LISTS CPACK_COMPONENTS_ALL packages)
  install(FILES ${doc}/copyright ${doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  install(FILES ${doc}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME ${package} COMPONENT ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelma)
set(CPACK_PACKAGE_VENDOR "QUELMA developers")
set(CPACK_PACKAGE_CONTACT ${QUELMA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUELMA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUELMA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SOURCE quelma)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${deb_revision})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# libquelma-isam1. CPack's own shlibs would add ldconfig calls to the maintainer scripts:
# the control files are ours (the symbols file lists when each symbol came).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/debian/finish_packages.cmake)
set(CPACK_QUELMA_MULTIARCH_SAME libquelma-isam1 libquelma-isam-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/shlibs ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/symbols
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/triggers)
# The first line of each description is the package's synopsis.
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "indexed sequential record files (shared library)
Reads and writes the record files (BASE.dat and BASE.idx) of an early-1990s DOS
communication system byte for byte, with a C interface. This package holds the
shared library that programs built against it need at run time.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libquelma-isam1 (= ${deb_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "indexed sequential record files (development files)
Reads and writes the record files (BASE.dat and BASE.idx) of an early-1990s DOS
communication system byte for byte, with a C interface. This package holds what
a program needs to build against the library: the header, the static library,
the pkg-config file quelma-isam.pc, the CMake package Quelma and isam(3).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libquelma-isam1 (>= ${PROJECT_VERSION}), python3")
# Byte-compiled at the install, cleaned away at the removal (py3compile, py3clean).
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/python3-quelma/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/debian/python3-quelma/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "indexed sequential record files (Python 3 package)
Reads and writes the record files (BASE.dat and BASE.idx) of an early-1990s DOS
communication system from Python, over the shared library's C interface; its
command line (python3 -m quelma) writes record files as JSON lines or into
SQLite databases.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# The launcher runs a DOS kernel.exe in DOSBox; a Linux one needs no machine.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS dosbox)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "record file tools and the start program of a DOS system
Folidex lists a page file; quelma-launcher checks memory, shows the logo
screen and starts kernel.exe; isamtool inspects, checks, dumps, loads, compacts
and creates record files; logotool renders and encodes logo files.")
include(CPack)
