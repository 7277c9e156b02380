# Compiles a gettext .po source into a .mo catalog at build time.
# vrx_catalog(<target> <po file> <mo file> [INSTALL]) adds the .mo to
# <target>'s sources; with INSTALL, it is installed at the same place under
# the data directory as it has in the build tree.
function(vrx_catalog target po mo)
  cmake_parse_arguments(PARSE_ARGV 3 _catalog "INSTALL" "" "")
  get_filename_component(_dir ${mo} DIRECTORY)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${MSGFMT} --check --output-file=${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling catalog ${mo}"
    VERBATIM)
  target_sources(${target} PRIVATE ${mo})
  if(_catalog_INSTALL)
    file(RELATIVE_PATH _relative ${VRX_BUILD_DATADIR} ${_dir})
    install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_DATADIR}/vrxmtrk/${_relative})
  endif()
endfunction()
