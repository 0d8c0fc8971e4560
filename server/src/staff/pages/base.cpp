// What every page stands on: the start address, the style sheet and the script switch.
#include <httplib.h>

#include "staff/files.h"
#include "staff/pages.h"

namespace vorn::server::staff {

void registerBasePages(Web& web) {
  web.publicPage("/staff/", [](Web& w, Request& r) { w.redirect(r, kHomePath); });
  web.publicPage("/staff/static/staff\\.css", [](Web&, Request& r) {
    r.res.set_header("Cache-Control", "no-cache");
    r.res.set_content(std::string(*staffFile("staff.css")), "text/css; charset=utf-8");
  });
  // The script of the page, remembered by the browser for a year; the way back stays
  // inside /staff/.
  web.publicPage("/staff/script", [](Web& w, Request& r) {
    const std::string to = r.param("to") == "tw" ? "tw" : "cn";
    r.res.set_header("Set-Cookie",
                     std::string(kScriptCookie) + "=" + to + "; Path=/; Secure; SameSite=Lax; Max-Age=31536000");
    w.redirect(r, localPath(r.param("back")));
  });
}

}  // namespace vorn::server::staff
