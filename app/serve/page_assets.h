// The style sheet and the script of the parameter screen's page, served
// as /app.css and /app.js (the page allows no inline script or style).
//
// The script sends every value to /api/check as it is typed and shows the
// print's message next to its field; with no message left it starts a
// preview (/api/jobs, kind "preview"), follows it on its event stream and
// shows its pages with next/previous, the page count and zoom; "Baixar PDF"
// and "Baixar ZIP" run a print the same way and fetch its file when done.
// Every request carries the page's token.
#pragma once

namespace nrw::app::serve {

extern const char* const kScreenCss;
extern const char* const kScreenJs;

}  // namespace nrw::app::serve
