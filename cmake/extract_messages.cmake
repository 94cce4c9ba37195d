# cmake -DSRC=<source tree> -DOUT=<pot> -DXGETTEXT=<xgettext> [-DVERSION=<v>] -P extract_messages.cmake
# The texts of Tr/TrN/N_ in the platform, the report module and the host
# program, into one template.
set(ARGS --language=C++ --from-code=UTF-8 --keyword=Tr:1 --keyword=TrN:1,2 --keyword=N_
  --add-comments=TRANSLATORS: --sort-by-file --no-wrap --force-po --add-location=file
  --package-name=nrw-report --msgid-bugs-address=nrw-report@localhost)
if(VERSION)
  list(APPEND ARGS --package-version=${VERSION})
endif()
file(GLOB_RECURSE sources RELATIVE ${SRC}
  ${SRC}/app/*.cpp ${SRC}/app/*.h ${SRC}/platform/*.cpp ${SRC}/platform/*.h
  ${SRC}/report/*.cpp ${SRC}/report/*.h ${SRC}/plugin/*.cpp ${SRC}/host/include/*.h)
list(SORT sources)
execute_process(COMMAND ${XGETTEXT} ${ARGS} --output=${OUT} ${sources}
  WORKING_DIRECTORY ${SRC} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()
# The template's date would change the catalogue at every merge.
file(READ ${OUT} pot)
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"\n" "" pot "${pot}")
file(WRITE ${OUT} "${pot}")
