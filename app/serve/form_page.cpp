/*
 * Builds the parameter screen as one HTML string from a report definition. FormPage sorts the
 * parameters into three groups and calls Field for each; Field puts together the caption, the
 * Control, the Hint, a Picker for two of the filters and a hidden place for an error. Nothing is
 * kept between calls. Values taken from the definition or the caller go through EscapeHtml,
 * directly or by way of Attr, before they join the markup, and new code here must do the same.
 */
#include "app/serve/form_page.h"

#include <filesystem>
#include <vector>

#include "app/receipt/main_query.h"
#include "app/serve/screen_print.h"
#include "nrw/datetime.h"

namespace nrw::app::serve {
namespace {

// Limits this large are no help to a reader.
constexpr long long kShownLimit = 1000000000;

// The parameter the main query reads into field, "" when none.
std::string FilterName(std::string MainQueryFilter::*field) {
  // Finds the option by the member pointer it fills, so the pickers follow the query's table and
  // no parameter name is repeated in this code.
  for (const MainQueryOption& o : kMainQueryOptions) {
    if (o.field == field) return o.name;
  }
  return std::string();
}

// The kind as the page's script reads it (data-kind).
const char* KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Text: return "text";
    case ParamKind::Integer: return "integer";
    case ParamKind::Boolean: return "boolean";
    case ParamKind::Choice: return "choice";
    case ParamKind::Date: return "date";
    case ParamKind::Interval: return "interval";
  }
  return "text";
}

// Starts with a space, so calls can be chained straight after a tag name. Only the value is
// escaped; the name must be a plain literal.
std::string Attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + EscapeHtml(value) + "\"";
}

// An Integer from 1 to 99 gives "de 1 a 99", and with only the minimum shown "número inteiro a
// partir de 1". An Interval mentions its limits only when both can be shown. The other kinds get
// no text of their own, just the note for an optional value.
std::string Hint(const ParamDef& p) {
  std::string hint;
  // Both ends are exclusive: 999999999 is shown, 1000000000 is treated as no limit. This affects
  // only the hint, not what is accepted.
  auto shown = [](long long v) { return v > -kShownLimit && v < kShownLimit; };
  const bool min = p.has_min && shown(p.min);
  const bool max = p.has_max && shown(p.max);
  switch (p.kind) {
    case ParamKind::Integer:
      if (min && max) hint = "de " + std::to_string(p.min) + " a " + std::to_string(p.max);
      else if (min) hint = "número inteiro a partir de " + std::to_string(p.min);
      else if (max) hint = "número inteiro até " + std::to_string(p.max);
      else hint = "número inteiro";
      break;
    case ParamKind::Interval:
      hint = "números e faixas, ex.: 1,3,7-9";
      if (min && max) hint += " (de " + std::to_string(p.min) + " a " + std::to_string(p.max) + ")";
      break;
    default:
      break;
  }
  // The separator is added only after other text, so an optional Text parameter reads just "vazio:
  // sem filtro".
  if (p.optional) hint += std::string(hint.empty() ? "" : "; ") + "vazio: sem filtro";
  return hint;
}

// The default as the field shows it: a date input holds ISO dates.
std::string ShownDefault(const ParamDef& p) {
  // Other kinds show the default untouched. A date default that cannot be parsed gives an empty
  // field, since a date input takes only yyyy-mm-dd.
  if (p.kind != ParamKind::Date) return p.default_value;
  TDateTime date;
  return ParseDateText(p.default_value, date) ? DateToISO(date) : std::string();
}

// data-default carries the definition's own text, which for a date can differ from the ISO value
// shown. aria-describedby must match the id of the error paragraph that Field writes.
std::string Control(const ParamDef& p, const std::string& id) {
  const std::string common = Attr("id", id) + Attr("name", p.name) +
                             Attr("data-default", p.default_value) +
                             Attr("aria-describedby", "erro-" + p.name);
  switch (p.kind) {
    case ParamKind::Boolean:
      // Only the exact default "1" ticks the box.
      return "<input type=\"checkbox\"" + common + (p.default_value == "1" ? " checked" : "") + ">";
    case ParamKind::Choice: {
      std::string html = "<select" + common + ">";
      for (const ParamChoice& c : p.choices) {
        const std::string text = c.meaning.empty() ? c.value : c.value + " \xE2\x80\x94 " + c.meaning;
        // If no choice equals the default, none is marked and the browser shows the first one.
        html += "<option" + Attr("value", c.value) + (c.value == p.default_value ? " selected" : "") +
                ">" + EscapeHtml(text) + "</option>";
      }
      return html + "</select>";
    }
    case ParamKind::Date:
      return "<input type=\"date\"" + common + Attr("value", ShownDefault(p)) + ">";
    case ParamKind::Integer:
      return "<input type=\"text\" inputmode=\"numeric\"" + common + Attr("value", p.default_value) + ">";
    case ParamKind::Interval:
    case ParamKind::Text:
      return "<input type=\"text\"" + common + Attr("value", p.default_value) + ">";
  }
  return std::string();
}

// The helpers beside a filter: companies ticked by name, contracts found by
// the employee's name.
std::string Picker(const ParamDef& p) {
  // The list is sent empty, and data-picker tells the two helpers apart. A parameter that is
  // neither of these filters gets no helper.
  if (p.name == FilterName(&MainQueryFilter::empresas)) {
    return "<details class=\"escolha\" data-picker=\"empresas\"><summary>Escolher empresas pelo "
           "nome</summary><input type=\"search\" class=\"filtro\" placeholder=\"Filtrar por "
           "nome\" aria-label=\"Filtrar empresas por nome\"><ul class=\"lista\"></ul></details>";
  }
  if (p.name == FilterName(&MainQueryFilter::func_contr)) {
    return "<div class=\"escolha\" data-picker=\"contratos\"><input type=\"search\" "
           "class=\"busca\" placeholder=\"Buscar contrato pelo nome do empregado\" "
           "aria-label=\"Buscar contrato pelo nome do empregado\"><ul class=\"lista\"></ul></div>";
  }
  return std::string();
}

// The parameter's name ties the parts together: pSeqRecibo gives the control campo-pSeqRecibo,
// which the label points to, and the paragraph erro-pSeqRecibo, which the control points to. A
// change to either prefix must be made in both places.
std::string Field(const ParamDef& p) {
  const std::string id = "campo-" + p.name;
  const std::string label = p.label.empty() ? p.name : p.label;
  std::string html = "<div class=\"campo\"" + Attr("data-name", p.name) +
                     Attr("data-kind", KindName(p.kind)) + ">";
  const std::string caption = "<label" + Attr("for", id) + ">" + EscapeHtml(label) + " <code>" +
                              EscapeHtml(p.name) + "</code></label>";
  // A box to tick comes before its caption, every other control after it.
  html += p.kind == ParamKind::Boolean ? Control(p, id) + caption : caption + Control(p, id);
  const std::string hint = Hint(p);
  // The element is written even with an empty hint when there is a max_reason, because that reason
  // is its tooltip.
  if (!hint.empty() || !p.max_reason.empty()) {
    html += "<small class=\"dica\"" + (p.max_reason.empty() ? "" : Attr("title", p.max_reason)) +
            ">" + EscapeHtml(hint) + "</small>";
  }
  html += Picker(p);
  // Starts hidden and empty. The alert role makes screen readers announce a message once it
  // appears.
  html += "<p class=\"erro\" role=\"alert\"" + Attr("id", "erro-" + p.name) + " hidden></p>";
  return html + "</div>\n";
}

}  // namespace

// Works in one pass, so the "&" of an entity it has just written is not escaped again: a<b & c
// becomes a&lt;b &amp; c. Bytes of multi-byte UTF-8 characters match none of the cases and are
// copied as they are. Both quote marks are covered, so the result fits an attribute quoted either
// way.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormPage(const ReportDefinition& definition, const std::string& token,
                     const std::string& database) {
  std::string filters, options, texts;
  for (const ParamDef& p : definition.parameters) {
    bool filter = false;
    // Compares addresses: the parameter is a filter when FindParameter returns this very object
    // for one of the query's options. The name matching is thus left to the definition.
    for (const MainQueryOption& o : kMainQueryOptions) filter = filter || definition.FindParameter(o.name) == &p;
    if (filter) filters += Field(p);
    else if (p.kind == ParamKind::Text) texts += Field(p);
    else options += Field(p);
  }
  const std::string title = definition.title.empty() ? "Relatório" : definition.title;
  std::string html;
  html += "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<meta name=\"nrw-token\"" + Attr("content", token) + ">\n";
  html += "<title>" + EscapeHtml(title) + " \xE2\x80\x94 par\xC3\xA2metros</title>\n";
  html += "<link rel=\"stylesheet\" href=\"/app.css\">\n<script src=\"/app.js\" defer></script>\n";
  html += "</head>\n<body" + Attr("data-preview-pages", std::to_string(kPreviewPages)) +
          Attr("data-preview-dpi", std::to_string(static_cast<int>(kPreviewDpi))) +
          Attr("data-page-width-mm", std::to_string(definition.page_width)) + ">\n";
  // Only the last part of the path is shown: /dados/folha.db appears as folha.db.
  html += "<header><h1>" + EscapeHtml(title) + "</h1><p class=\"base\">Banco de dados: <code>" +
          EscapeHtml(std::filesystem::path(database).filename().string()) +
          "</code></p></header>\n<main>\n";
  // novalidate turns off the browser's own checks, which would otherwise show their messages
  // beside the page's.
  html += "<form id=\"parametros\" novalidate autocomplete=\"off\">\n";
  html += "<fieldset><legend>Sele\xC3\xA7\xC3\xA3o dos recibos</legend>\n" + filters + "</fieldset>\n";
  // The literal is split after \xB5 because a hex escape takes in every hex digit that follows,
  // and the "e" of "es" would be read as one.
  html += "<fieldset><legend>Op\xC3\xA7\xC3\xB5" "es do recibo</legend>\n" + options + "</fieldset>\n";
  // Without such parameters the folded block is left out, whereas the two fieldsets above are
  // written even when empty.
  if (!texts.empty()) {
    html += "<details class=\"outros\"><summary>Outros par\xC3\xA2metros (preenchidos pelo "
            "relat\xC3\xB3rio)</summary>\n" + texts + "</details>\n";
  }
  // type="button" keeps a click from submitting the form. The progress row and the notice start
  // hidden.
  html +=
      "<div class=\"acoes\">"
      "<button type=\"button\" id=\"baixar-pdf\">Baixar PDF</button>"
      "<button type=\"button\" id=\"baixar-zip\">Baixar ZIP (um PDF por recibo)</button>"
      "</div>\n"
      "<div id=\"impressao\" class=\"andamento\" hidden><progress max=\"1\" value=\"0\"></progress>"
      "<span class=\"texto\" role=\"status\"></span>"
      "<button type=\"button\" class=\"cancelar\">Cancelar</button></div>\n"
      "<p id=\"impressao-aviso\" class=\"aviso\" role=\"alert\" hidden></p>\n"
      "</form>\n";
  // The preview lies outside the form. Its progress row has the same classes as the one for
  // downloads, so only the ids impressao-andamento style prefixes tell them apart.
  html +=
      "<section id=\"previa\" aria-label=\"Pr\xC3\xA9-visualiza\xC3\xA7\xC3\xA3o\">\n"
      "<div class=\"barra\">"
      "<button type=\"button\" id=\"anterior\" disabled>\xE2\x97\x80 Anterior</button>"
      "<span id=\"pagina\" aria-live=\"polite\">\xE2\x80\x94</span>"
      "<button type=\"button\" id=\"proxima\" disabled>Pr\xC3\xB3xima \xE2\x96\xB6</button>"
      "<span class=\"zoom\"><button type=\"button\" id=\"menos\" aria-label=\"Diminuir\">\xE2\x88\x92"
      "</button><span id=\"zoom\">100%</span><button type=\"button\" id=\"mais\" "
      "aria-label=\"Aumentar\">+</button></span>"
      "</div>\n"
      "<div id=\"previa-andamento\" class=\"andamento\" hidden><progress max=\"1\" value=\"0\">"
      "</progress><span class=\"texto\" role=\"status\"></span>"
      "<button type=\"button\" class=\"cancelar\">Cancelar</button></div>\n"
      "<p id=\"previa-aviso\" class=\"aviso\" role=\"status\" hidden></p>\n"
      "<div class=\"folha\"><img id=\"imagem\" alt=\"P\xC3\xA1gina da pr\xC3\xA9-visualiza\xC3\xA7\xC3\xA3o\" hidden></div>\n"
      "</section>\n</main>\n</body>\n</html>\n";
  return html;
}

}  // namespace nrw::app::serve
