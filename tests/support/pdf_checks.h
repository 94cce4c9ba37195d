// Checks of written PDF files through qpdf's JSON view, shared by the
// rendering and end-to-end suites:
//  - QpdfJson: the file's objects, pages and outlines (qpdf --json=2);
//  - PdfaFaults: what keeps a file from being PDF/A-2b, as far as a look
//    at its structure can tell: the XMP metadata (unfiltered, identifying
//    part 2 conformance B, repeating the document information and its
//    dates), the sRGB output intent with its ICC profile, every font
//    embedded, a file identifier, no encryption, no JavaScript, and no
//    transparency beyond PDF/A-2's (soft masks of images, constant
//    opacity, the Normal blend mode).
// Header only.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/gtest_extra.h"

namespace nrw::test {

// Standard output of a shell command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline nlohmann::json QpdfJson(const std::string& pdf) {
  return nlohmann::json::parse(CommandOutput("qpdf --json=2 " + Quote(pdf) + " 2>/dev/null"));
}

// The decoded data of object "N 0 R".
inline std::string StreamData(const std::string& pdf, const std::string& ref) {
  return CommandOutput("qpdf --show-object=" + Quote(ref.substr(0, ref.find(' '))) +
                       " --filtered-stream-data " + Quote(pdf) + " 2>/dev/null");
}

inline std::vector<std::string> PdfaFaults(const std::string& pdf, const std::string& icc) {
  std::vector<std::string> faults;
  const nlohmann::json j = QpdfJson(pdf);
  const auto& objects = j.at("qpdf").at(1);
  auto dict_of = [&](const std::string& ref) -> nlohmann::json {
    const auto& o = objects.at("obj:" + ref);
    return o.contains("stream") ? o["stream"]["dict"] : o["value"];
  };
  const auto trailer = objects.at("trailer").at("value");
  if (!trailer.contains("/ID")) faults.push_back("no file identifier");
  if (trailer.contains("/Encrypt")) faults.push_back("encrypted");
  const auto catalog = dict_of(trailer.at("/Root").get<std::string>());
  const auto info = trailer.contains("/Info") ? dict_of(trailer["/Info"].get<std::string>())
                                              : nlohmann::json::object();

  if (!catalog.contains("/Metadata")) {
    faults.push_back("no XMP metadata");
  } else {
    const std::string ref = catalog["/Metadata"];
    const auto md = dict_of(ref);
    if (md.value("/Type", "") != "/Metadata" || md.value("/Subtype", "") != "/XML") {
      faults.push_back("metadata stream is not /Type /Metadata /Subtype /XML");
    }
    if (md.contains("/Filter")) faults.push_back("metadata stream is filtered");
    const std::string xmp = StreamData(pdf, ref);
    for (const char* want : {"<pdfaid:part>2</pdfaid:part>",
                             "<pdfaid:conformance>B</pdfaid:conformance>", "<?xpacket begin=",
                             "<?xpacket end=\"w\"?>"}) {
      if (xmp.find(want) == std::string::npos) faults.push_back(std::string("XMP lacks ") + want);
    }
    // qpdf shows text strings as "u:..." (UTF-8) in its JSON view.
    auto text = [](const nlohmann::json& v) {
      std::string s = v.get<std::string>();
      return s.rfind("u:", 0) == 0 ? s.substr(2) : s;
    };
    if (info.contains("/Title") &&
        xmp.find("<rdf:li xml:lang=\"x-default\">" + text(info["/Title"]) + "</rdf:li></rdf:Alt></dc:title>") ==
            std::string::npos) {
      faults.push_back("XMP dc:title differs from the Title");
    }
    if (info.contains("/Author") &&
        xmp.find("<dc:creator><rdf:Seq><rdf:li>" + text(info["/Author"]) + "</rdf:li>") ==
            std::string::npos) {
      faults.push_back("XMP dc:creator differs from the Author");
    }
    if (info.contains("/CreationDate")) {
      // D:YYYYMMDDHHmmSSZ against YYYY-MM-DDTHH:mm:SSZ
      const std::string d = text(info["/CreationDate"]);
      const std::string xmp_date = d.size() >= 17 ? d.substr(2, 4) + "-" + d.substr(6, 2) + "-" +
                                                        d.substr(8, 2) + "T" + d.substr(10, 2) +
                                                        ":" + d.substr(12, 2) + ":" +
                                                        d.substr(14, 2) + "Z"
                                                  : "?";
      if (xmp.find("<xmp:CreateDate>" + xmp_date + "</xmp:CreateDate>") == std::string::npos) {
        faults.push_back("XMP CreateDate differs from the CreationDate " + d);
      }
    }
  }

  if (!catalog.contains("/OutputIntents") || catalog["/OutputIntents"].empty()) {
    faults.push_back("no output intent");
  } else {
    const auto intent = catalog["/OutputIntents"][0].is_string()
                            ? dict_of(catalog["/OutputIntents"][0].get<std::string>())
                            : catalog["/OutputIntents"][0];
    if (intent.value("/S", "") != "/GTS_PDFA1") faults.push_back("output intent is not GTS_PDFA1");
    if (!intent.contains("/DestOutputProfile")) {
      faults.push_back("output intent without a profile");
    } else {
      const std::string ref = intent["/DestOutputProfile"];
      if (dict_of(ref).value("/N", 0) != 3) faults.push_back("output profile is not RGB (/N 3)");
      if (StreamData(pdf, ref) != ReadFile(icc)) faults.push_back("output profile is not " + icc);
    }
  }

  for (const auto& [id, o] : objects.items()) {
    if (!id.starts_with("obj:")) continue;
    const nlohmann::json d = o.contains("stream") ? o["stream"]["dict"] : o["value"];
    if (!d.is_object()) continue;
    if (d.value("/Type", "") == "/FontDescriptor" && !d.contains("/FontFile2") &&
        !d.contains("/FontFile") && !d.contains("/FontFile3")) {
      faults.push_back("font " + d.value("/FontName", std::string("?")) + " not embedded");
    }
    if (d.contains("/JS") || d.contains("/JavaScript")) faults.push_back("JavaScript in " + id);
    auto check_state = [&faults](const nlohmann::json& gs) {
      if (!gs.is_object()) return;
      if (gs.contains("/SMask") && gs["/SMask"] != "/None") {
        faults.push_back("soft mask in a graphics state");
      }
      if (gs.contains("/BM") && gs["/BM"] != "/Normal" && gs["/BM"] != "/Compatible") {
        faults.push_back("blend mode " + gs["/BM"].dump());
      }
    };
    if (d.value("/Type", "") == "/ExtGState") check_state(d);
    if (d.contains("/ExtGState") && d["/ExtGState"].is_object()) {
      for (const auto& [name, gs] : d["/ExtGState"].items()) {
        check_state(gs.is_string() ? dict_of(gs.get<std::string>()) : gs);
      }
    }
  }
  return faults;
}

}  // namespace nrw::test
