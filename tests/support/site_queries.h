// A site's main query as a test makes it from the built-in one.
#pragma once

#include <regex>
#include <string>

namespace nrw::test {

// The built-in main query without its six optional header columns (CPF,
// PIS, DataAdmissao, NomeOrgan, EnderecoEmpresa, NomeBanco): the columns,
// their types, the employee's and the company's rows they come from and
// those rows' joins.
inline std::string WithoutHeaderColumns(std::string text) {
  text = std::regex_replace(
      text, std::regex(R"(       CB\.CPF( AS CPF)?,\n[\s\S]*?CB\.NOMEBANCO( AS NomeBanco)?,\n)"),
      "");
  text = std::regex_replace(
      text,
      std::regex(
          R"(,\nCAB AS MATERIALIZED \(\n[\s\S]*?\n\),\nENDER AS MATERIALIZED \(\n[\s\S]*?\n\)\n)"),
      "\n");
  text = std::regex_replace(
      text,
      std::regex(
          R"(  LEFT JOIN CAB CB\n[\s\S]*?LEFT JOIN ENDER EA ON EA\.CODIGOEMPRESA = R\.CODIGOEMPRESA\n)"),
      "");
  text = std::regex_replace(text, std::regex("CPF=TEXT;[^C]*NomeBanco=TEXT;"), "");
  return text;
}

}  // namespace nrw::test
