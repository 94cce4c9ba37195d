// The cases of `nrw-report check-db` that behave the same on SQLite and on
// PostgreSQL: a demo database damaged by a script of the backend's SQL, the
// exit status and the lines the report must show. In the expected lines,
// {schema} stands for the backend's schema file and {catalogue} for the
// built-in catalogue's path, ":LINE(name)" for the line of that
// statement's "-- name:" line and "*" for any text (the line a backend
// points a compile error at differs).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support/gtest_extra.h"

namespace e2e {

struct CheckDbCase {
  const char* what;
  const char* sqlite;      // what damages the SQLite demo
  const char* postgresql;  // and the PostgreSQL one
  int status;
  std::vector<std::string> says;  // lines of standard output, in order (others between)
};

inline const std::vector<CheckDbCase>& CheckDbCases() {
  static const std::vector<CheckDbCase> cases = {
      {"the intact demo", "", "", 0,
       {"No fault: the report can print from this database under every option."}},
      {"a table dropped", "DROP TABLE PENSAOJUDICIAL", "DROP TABLE PENSAOJUDICIAL CASCADE", 1,
       {"FAULT table PENSAOJUDICIAL: is missing ({schema} declares it); used by PensaoJud05",
        "      needed by: every print",
        "FAULT {catalogue}:*: statement 'PensaoJud05': cannot be prepared",
        "      needed by: every print", "2 fault(s): no print can run."}},
      {"a column dropped", "ALTER TABLE PLANOSAUDECOBRANCA DROP COLUMN DIASFERIAS",
       "ALTER TABLE PLANOSAUDECOBRANCA DROP COLUMN DIASFERIAS", 1,
       {"FAULT column PLANOSAUDECOBRANCA.DIASFERIAS: is missing ({schema} declares it INTEGER); "
        "used by PlanoSaude",
        "      needed by: pPlanoSaude other than 1",
        "FAULT {catalogue}:*: statement 'PlanoSaude': cannot be prepared",
        "      needed by: pPlanoSaude other than 1",
        "2 fault(s): the prints with pPlanoSaude other than 1 fail; the others can print."}},
      {"a date column of another type",
       "CREATE TABLE X AS SELECT * FROM PENSAOBENEF; DROP TABLE PENSAOBENEF;"
       " CREATE TABLE PENSAOBENEF (CODIGOEMPRESA INTEGER, CODIGOFUNCCONTR INTEGER,"
       " DATAINICIALFERIAS TEXT, SEQRECIBOFERIAS INTEGER, SEQPENSAO INTEGER, VALOR REAL);"
       " INSERT INTO PENSAOBENEF SELECT * FROM X; DROP TABLE X;",
       "ALTER TABLE PENSAOBENEF ALTER COLUMN DATAINICIALFERIAS TYPE TEXT", 1,
       {"FAULT column PENSAOBENEF.DATAINICIALFERIAS: is declared {TEXT}, which reads as text; "
        "{schema} declares it DATE (date); used by PensaoJud05",
        "      needed by: every print",
        "FAULT {catalogue}:LINE(PensaoJud05): statement 'PensaoJud05': returns the column "
        "'DataInicialFerias' as text; the report reads it as a date (a '-- types: "
        "DataInicialFerias=DATE' line reads ISO text as dates)",
        "      needed by: every print", "2 fault(s): no print can run."}},
      {"two tables of two options dropped",
       "DROP TABLE RECIBOFERIASDIASDESCON; DROP TABLE FUNCSALARIO",
       "DROP TABLE RECIBOFERIASDIASDESCON CASCADE; DROP TABLE FUNCSALARIO CASCADE", 1,
       {"FAULT table FUNCSALARIO: is missing ({schema} declares it); used by FuncSalario03",
        "      needed by: pTipoSalarioBase=2",
        "FAULT table RECIBOFERIASDIASDESCON: is missing ({schema} declares it); used by "
        "disregarded days",
        "      needed by: pDiaDesconsiderar=1",
        "FAULT {catalogue}:*: statement 'FuncSalario03': cannot be prepared",
        "      needed by: pTipoSalarioBase=2",
        "FAULT statement 'disregarded days' (the report's own SQL, report/disregarded_days.cpp): "
        "cannot be prepared",
        "      needed by: pDiaDesconsiderar=1",
        "4 fault(s): the prints with pDiaDesconsiderar=1, or pTipoSalarioBase=2 fail; the others "
        "can print."}},
  };
  return cases;
}

// The line of "-- name: NAME" in the built-in catalogue.
inline int CatalogueLine(const std::string& name) {
  const std::string text = nrw::test::ReadFile(NRW_SOURCE_DIR "/db/catalogue.sql");
  const size_t at = text.find("-- name: " + name + "\n");
  return at == std::string::npos
             ? 0
             : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

// An expected line with its placeholders filled for a backend.
inline std::string Expected(std::string line, bool postgresql) {
  auto fill = [&line](const std::string& key, const std::string& value) {
    for (size_t at = line.find(key); at != std::string::npos;
         at = line.find(key, at + value.size()))
      line.replace(at, key.size(), value);
  };
  fill("{schema}", postgresql ? "db/schema_pg.sql" : "db/schema.sql");
  fill("{catalogue}", NRW_SOURCE_DIR "/db/catalogue.sql");
  fill("{TEXT}", postgresql ? "text" : "TEXT");
  for (size_t at = line.find(":LINE("); at != std::string::npos; at = line.find(":LINE(")) {
    const size_t close = line.find(')', at);
    const std::string name = line.substr(at + 6, close - at - 6);
    line.replace(at, close + 1 - at, ":" + std::to_string(CatalogueLine(name)));
  }
  return line;
}

// True when have begins with pattern, each "*" of it standing for any text.
inline bool Matches(const std::string& have, const std::string& pattern) {
  size_t at = 0;
  size_t from = 0;
  for (bool first = true;; first = false) {
    const size_t star = pattern.find('*', from);
    const std::string part = pattern.substr(from, star == std::string::npos ? star : star - from);
    const size_t found = first ? (have.rfind(part, 0) == 0 ? 0 : std::string::npos)
                               : have.find(part, at);
    if (found == std::string::npos) return false;
    at = found + part.size();
    if (star == std::string::npos) return true;
    from = star + 1;
  }
}

// The lines of out that begin with each expected line, in order; the
// expected lines that are not found, for a failure message.
inline std::vector<std::string> MissingLines(const std::string& out,
                                             const std::vector<std::string>& expected,
                                             bool postgresql) {
  std::vector<std::string> missing;
  size_t from = 0;
  for (const std::string& raw : expected) {
    const std::string line = Expected(raw, postgresql);
    size_t at = from;
    bool found = false;
    while (at < out.size()) {
      const size_t end = out.find('\n', at);
      const std::string have =
          out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? out.size() : end + 1;
      if (Matches(have, line)) {
        found = true;
        from = at;
        break;
      }
    }
    if (!found) missing.push_back(line);
  }
  return missing;
}

}  // namespace e2e
