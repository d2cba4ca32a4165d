# Run by cpack after the packages are made (CPACK_POST_BUILD_SCRIPTS), for what CPack's DEB
# generator does not do as Debian wants:
# - it gives every package with a shared library in /usr/lib postinst and postrm scripts
#   that run ldconfig: libquelma-isam1 activates the ldconfig trigger instead (its
#   triggers file), so the scripts go;
# - it writes no Multi-Arch field: the packages in CPACK_QUELMA_MULTIARCH_SAME get
#   "Multi-Arch: same".
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package ${name})
  if(NOT package IN_LIST CPACK_QUELMA_MULTIARCH_SAME)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS ${tree}/DEBIAN/triggers)
    file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REPLACE "\nPriority:" "\nMulti-Arch: same\nPriority:" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${deb}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
