# Writes OUT, a C++ source holding the texts of SRC/<name>.sql, for each name
# of NAMES (separated by commas), as raw strings.
set(content "// Generated from db/*.sql; do not edit.\n#include <string>\n#include \"nrw/export.h\"\nnamespace nrw::embedded {\n")
string(REPLACE "," ";" NAMES "${NAMES}")
foreach(name ${NAMES})
  file(READ ${SRC}/${name}.sql text)
  string(APPEND content "extern NRW_EXPORT const char* const k_${name}_sql;\nconst char* const k_${name}_sql = R\"NRWSQL(${text})NRWSQL\";\n")
endforeach()
string(APPEND content "}  // namespace nrw::embedded\n")
file(WRITE ${OUT}.tmp "${content}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
