# The message catalogue: po/pt_BR.po (the Portuguese of the English texts
# in Tr/TrN/N_ of the sources) compiled with msgfmt into
# <build>/share/locale/pt_BR/LC_MESSAGES/nrw-report.mo, which the program of
# the build tree reads, and installed under share/locale.
#
#   cmake --build <build> --target update-po
#
# extracts the texts of the sources again (<build>/nrw-report.pot) and merges them
# into po/pt_BR.po; the test messages_catalogue fails while a text has no
# translation.
find_program(NRW_MSGFMT msgfmt REQUIRED)
find_program(NRW_XGETTEXT xgettext REQUIRED)
find_program(NRW_MSGMERGE msgmerge REQUIRED)

# Every text people read of the sources goes through the catalogue
# (tests/messages/check_sources.sh lists a message made of plain text and a
# plain text on standard error); messages_sources_finds checks that it does.
if(NRW_BUILD_TESTS)
  add_test(NAME messages_sources
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/messages/check_sources.sh --root ${PROJECT_SOURCE_DIR}
            app platform report plugin)
  add_test(NAME messages_sources_finds
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/messages/check_sources_test.sh)
endif()

set(NRW_LANGUAGES pt_BR)
set(NRW_LOCALE_BUILD_DIR ${CMAKE_BINARY_DIR}/share/locale)
set(NRW_MO_FILES)
foreach(language ${NRW_LANGUAGES})
  set(po ${PROJECT_SOURCE_DIR}/po/${language}.po)
  set(mo ${NRW_LOCALE_BUILD_DIR}/${language}/LC_MESSAGES/nrw-report.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NRW_LOCALE_BUILD_DIR}/${language}/LC_MESSAGES
    COMMAND ${NRW_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${language} messages")
  list(APPEND NRW_MO_FILES ${mo})
  install(FILES ${mo} DESTINATION share/locale/${language}/LC_MESSAGES)
endforeach()
add_custom_target(nrw_messages ALL DEPENDS ${NRW_MO_FILES})
add_dependencies(nrw-report nrw_messages)

add_custom_target(update-po
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR} -DOUT=${CMAKE_BINARY_DIR}/nrw-report.pot
          -DXGETTEXT=${NRW_XGETTEXT} -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/extract_messages.cmake
  COMMAND ${NRW_MSGMERGE} --quiet --update --backup=none --no-wrap --sort-by-file --add-location=file
          ${PROJECT_SOURCE_DIR}/po/pt_BR.po ${CMAKE_BINARY_DIR}/nrw-report.pot
  COMMENT "Extracting the messages and merging them into po/pt_BR.po"
  VERBATIM)

if(NRW_BUILD_TESTS)
  find_program(NRW_MSGCMP msgcmp REQUIRED)
  add_test(NAME messages_catalogue
    COMMAND ${PROJECT_SOURCE_DIR}/tests/messages/check_catalogue.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/messages-check ${CMAKE_COMMAND} ${NRW_XGETTEXT} ${NRW_MSGCMP} ${NRW_MSGFMT})
endif()
