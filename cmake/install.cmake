# Installation: the programs, the man pages, the documentation, an example working directory
# and the systemd units; and the test of the installed layout.
#   cmake --install build [--prefix DIR]     (DESTDIR honoured)
# The Debian package (make package, debian/) is built by debhelper on top of this install.
include(GNUInstallDirs)

set(kestrail_top ${CMAKE_CURRENT_LIST_DIR}/..)

install(TARGETS kestrail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program kestrail-check kestrail-report kestrail-fbb)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(TARGETS samd RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
# The settle wait that kestrail@.service runs before each batch.
install(PROGRAMS ${kestrail_top}/dist/kestrail-settle
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrail)

# The man pages and the changelog are installed gzipped, as Debian has them; gzip -n leaves the
# file name and time stamp out, so the same sources give the same package.
find_program(KESTRAIL_GZIP gzip REQUIRED)
set(kestrail_gzip_dir ${CMAKE_CURRENT_BINARY_DIR}/gzipped)
set(kestrail_gzipped_files)
# Sets `out` to the gzipped copy of `source` that the build makes.
function(kestrail_gzipped source out)
  get_filename_component(name ${source} NAME)
  set(plain ${kestrail_gzip_dir}/${name})
  add_custom_command(
    OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kestrail_gzip_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${KESTRAIL_GZIP} -9nf ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(kestrail_gzipped_files ${kestrail_gzipped_files} ${plain}.gz PARENT_SCOPE)
  set(${out} ${plain}.gz PARENT_SCOPE)
endfunction()

foreach(page kestrail.1 kestrail-check.1 kestrail-report.1 kestrail-fbb.1 kestrail-files.5 samd.8)
  string(REGEX REPLACE "^.*\\." "" section ${page})
  kestrail_gzipped(${kestrail_top}/man/${page} page_gz)
  install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The copyright and changelog (the package's, from debian/), the README, the LinFBB set-up and
# an example callbook for samd.
set(kestrail_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrail)
kestrail_gzipped(${kestrail_top}/debian/changelog changelog_gz)
install(FILES ${kestrail_top}/debian/copyright ${changelog_gz} DESTINATION ${kestrail_doc_dir})
install(FILES ${kestrail_top}/README.md ${kestrail_top}/docs/fbb.md DESTINATION ${kestrail_doc_dir})
install(FILES ${kestrail_top}/demo/callbook.txt DESTINATION ${kestrail_doc_dir}/examples)
add_custom_target(kestrail_gzipped ALL DEPENDS ${kestrail_gzipped_files})

# The demo's working directory, without its batches, as an example to copy.
install(DIRECTORY ${kestrail_top}/demo/bbs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrail/example
        PATTERN "*.IN.txt" EXCLUDE)
install(FILES ${kestrail_top}/dist/samd.default DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrail)

# The units name the programs by their installed paths, so they are made at install time, when
# the prefix is known (cmake --install --prefix, or the package's /usr).
set(kestrail_units samd.service kestrail@.path kestrail@.service)
set(kestrail_unit_dir ${CMAKE_CURRENT_BINARY_DIR}/systemd)
install(CODE "
  set(KESTRAIL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(KESTRAIL_SBINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
  set(KESTRAIL_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/kestrail\")
  set(KESTRAIL_LIBEXECDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/kestrail\")
  foreach(unit ${kestrail_units})
    configure_file(\"${kestrail_top}/dist/systemd/\${unit}.in\" \"${kestrail_unit_dir}/\${unit}\" @ONLY)
  endforeach()
")
list(TRANSFORM kestrail_units PREPEND ${kestrail_unit_dir}/ OUTPUT_VARIABLE kestrail_unit_files)
install(FILES ${kestrail_unit_files} DESTINATION lib/systemd/system)


# The installed layout, checked from this build tree.
find_program(KESTRAIL_BASH bash REQUIRED)
add_test(NAME install.layout
         COMMAND ${KESTRAIL_BASH} ${kestrail_top}/dist/install_test.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_COMMAND})
add_test(NAME man.render COMMAND ${KESTRAIL_BASH} ${kestrail_top}/man/render_test.sh
                                 ${kestrail_top}/man)
set_tests_properties(install.layout PROPERTIES RESOURCE_LOCK kestrail_install TIMEOUT 120)
