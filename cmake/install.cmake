# Installing: `cmake --install <build> --prefix P` (make install PREFIX=P)
# lays out
#
#   P/bin/nrw-report
#   P/lib/libnrwplatform.so.1 (-> .so.<version>)
#   P/lib/nrw/plugins/nzylORReciboFeriasParceladoGraf.so
#   P/share/nrw/layouts/recibo_ferias.json and the font files it names
#   P/share/nrw/queries/*.sql (the SQL texts of db/)
#
# The tree is relocatable: the program finds the platform library through
# RUNPATH $ORIGIN/../lib, the plug-in finds it through $ORIGIN/../.., and the
# program finds its plug-in and data relative to its own executable
# (app/install_paths.h). Only the program of the build tree, run from the
# build's bin folder, reads the build and source trees.

set(NRW_INSTALL_PLUGIN_DIR lib/nrw/plugins)
set(NRW_INSTALL_DATA_DIR share/nrw)

# The build's bin folder as the running program sees itself (links
# resolved), so that telling whether it runs from there touches nothing.
file(REAL_PATH ${CMAKE_BINARY_DIR} nrw_real_binary_dir)
target_compile_definitions(nrw-report PRIVATE
  NRW_PROGRAM_VERSION="${PROJECT_VERSION}"
  NRW_BUILD_BIN_DIR="${nrw_real_binary_dir}/bin"
  NRW_SOURCE_QUERIES_DIR="${PROJECT_SOURCE_DIR}/db"
  NRW_INSTALL_PLUGIN_DIR="${NRW_INSTALL_PLUGIN_DIR}"
  NRW_INSTALL_DATA_DIR="${NRW_INSTALL_DATA_DIR}")

set_target_properties(nrw-report PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
set_target_properties(nzylORReciboFeriasParceladoGraf PROPERTIES INSTALL_RPATH "$ORIGIN/../..")

install(TARGETS nrw-report RUNTIME DESTINATION bin)
# The library has no headers installed: the run-time names only.
install(TARGETS nrwplatform LIBRARY DESTINATION lib NAMELINK_SKIP)
install(TARGETS nzylORReciboFeriasParceladoGraf LIBRARY DESTINATION ${NRW_INSTALL_PLUGIN_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/db/ DESTINATION ${NRW_INSTALL_DATA_DIR}/queries
  FILES_MATCHING PATTERN "*.sql")

# The report definitions, and beside them (where a definition's fonts are
# looked for first) the font files they name, found where the program finds
# them: the definition's folder, then the system's TrueType folders.
file(GLOB NRW_LAYOUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/layouts/*.json)
install(FILES ${NRW_LAYOUTS} DESTINATION ${NRW_INSTALL_DATA_DIR}/layouts)
# The demo companies' logos, the folder the default definition's images name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/layouts/logos DESTINATION ${NRW_INSTALL_DATA_DIR}/layouts)
set(nrw_font_files)
foreach(layout ${NRW_LAYOUTS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layout})
  file(READ ${layout} text)
  string(JSON count ERROR_VARIABLE no_fonts LENGTH "${text}" fonts)
  if(no_fonts OR count EQUAL 0)
    continue()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${text}" fonts ${i})
    string(JSON kind TYPE "${text}" fonts ${key})
    if(kind STREQUAL "OBJECT")
      string(JSON file GET "${text}" fonts ${key} file)
      list(APPEND nrw_font_files ${file})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES nrw_font_files)
foreach(font ${nrw_font_files})
  set(found)
  foreach(folder ${PROJECT_SOURCE_DIR}/layouts /usr/share/fonts/truetype/dejavu
                 /usr/share/fonts/truetype)
    if(NOT found AND EXISTS ${folder}/${font})
      file(REAL_PATH ${folder}/${font} found)
    endif()
  endforeach()
  if(found)
    get_filename_component(name ${font} NAME)
    install(FILES ${found} DESTINATION ${NRW_INSTALL_DATA_DIR}/layouts RENAME ${name})
  else()
    message(WARNING "Font file '${font}' of the report definitions not found (Debian: "
                    "fonts-dejavu-core, make deps installs it); it is not installed")
  endif()
endforeach()
if(EXISTS /usr/share/doc/fonts-dejavu-core/copyright)
  install(FILES /usr/share/doc/fonts-dejavu-core/copyright
    DESTINATION share/doc/nrw-report RENAME copyright.fonts-dejavu)
endif()

# The tests of the installed tree and of the package run the program the
# build made, and read the package `make package` builds.
if(NRW_BUILD_TESTS)
  foreach(suite batch install)
    if(TARGET test_${suite})
      add_dependencies(test_${suite} nzylORReciboFeriasParceladoGraf nrw-report)
    endif()
  endforeach()
  if(TARGET test_batch)
    target_link_libraries(test_batch PRIVATE nrwreceipt nrwplatform_static)  # the name template's own tests
  endif()
endif()
