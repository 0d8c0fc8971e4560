#pragma once
// The school staff's web page under /staff/: server-rendered HTML (mstch templates compiled
// into the server, server/staff/templates/), for the school's teachers and office staff.
//
// The router (Web) owns what every page shares: staff sessions (cookie "__Host-vorn_staff",
// HttpOnly, Secure, SameSite=Strict; only the SHA-256 of the random id is stored; a session
// ends after an idle hour), the sign-in with the pupils' limits on failed attempts, the
// script of the page (Accept-Language, or the switch's cookie), the security headers
// (a strict Content-Security-Policy, no-store, nosniff, no referrer), the CSRF check of
// every change (a token tied to the session, compared in constant time, and the request's
// Origin / Sec-Fetch-Site), the layout (header with the school's name, navigation, sign-out,
// script switch) and the change log (table staff_changes and the server log, never a
// password).
//
// Adding a page:
//   1. server/src/staff/pages/<page>.cpp (picked up by the build): a function
//      `void register<Page>Pages(Web& web)` that adds its routes with web.page(...) /
//      web.action(...) (or web.publicPage for pages without sign-in), its own TextTable
//      and, when it belongs in the navigation, web.addNav(...).
//   2. server/staff/templates/<page>.mustache (picked up by the build): the page's body,
//      rendered inside layout.mustache; texts as {{t.key}}, values always {{x}} (escaped),
//      never {{{x}}}; every form that changes something carries
//      <input type="hidden" name="csrf" value="{{csrf}}">. The layout's own values are
//      t, csrf, page_lang, page_script, page_title, site_name, staff_signed_in, staff_account,
//      staff_name, nav and switch_href: a page's data does not use these names.
//   3. One line in server/src/staff/pages.cpp calling the register function.
// Handlers get a Request: the HTTP request, the signed-in staff member, the script, the
// time; they answer with web.render(...), web.redirect(...) or web.fail(...), and note
// every change with web.logChange(...).
//
// Threading: handlers run on the server's workers, many at once; Web is safe for that.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mstch/mstch.hpp>

#include "api.h"
#include "sign_in_limits.h"
#include "settings.h"
#include "staff/pupil_store.h"
#include "staff/staff_store.h"
#include "staff/texts.h"
#include "store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vorn::server::staff {

inline constexpr const char* kSessionCookie = "__Host-vorn_staff";
inline constexpr const char* kScriptCookie = "__Host-vorn_script";
inline constexpr const char* kSignInPath = "/staff/sign-in";
inline constexpr const char* kHomePath = "/staff/pupils";

struct WebConfig {
  std::string sharedKey;          // pupils' password hashes are keyed with it
  Argon2Cost argon2;              // cost of the hashes written
  SignInCaps signInCaps;
  SessionLimits session;
  std::string schoolName;         // the header's name; empty: the staff page's title
  bool behindProxy = false;       // the client's address from X-Real-IP of a loopback peer
  std::filesystem::path contentDir;  // where the lesson clips are (mp4/CODE.mp4); empty: unknown

  static WebConfig fromSettings(const Settings& s, std::string sharedKey);
};

struct SignedIn {
  int64_t staffId = 0;
  std::string account;
  std::string name;
  std::string csrf;  // the session's token for forms
};

// What a handler gets for one request.
struct Request {
  const httplib::Request& http;
  httplib::Response& res;
  Script script = Script::Simplified;
  std::optional<SignedIn> staff;  // always set for pages and actions that need a sign-in
  std::string client;             // the client's address
  int64_t now = 0;

  // A form field (urlencoded or multipart) or query value; "" when absent.
  std::string param(const std::string& name) const;
  bool hasParam(const std::string& name) const;
  // The regex group `i` (1-based) of the route's pattern.
  std::string match(size_t i) const;
  const std::string& staffAccount() const { return staff->account; }
};

// One page's way of rendering: its template and texts, the navigation entry it lights.
struct PageView {
  std::string templateName;  // "pupils" for templates/pupils.mustache
  const TextTable* texts = nullptr;
  std::string titleKey;      // key of the page title in `texts`
  std::string nav;           // key of the navigation entry to mark as current
};

class Web {
 public:
  enum class Access { Public, Staff };
  using Handler = std::function<void(Web&, Request&)>;
  struct Route {
    std::string method;   // "GET" or "POST"
    std::string pattern;  // a regular expression of the whole path
    Access access;
    Handler handler;
  };
  struct NavItem {
    std::string key;   // what a page's PageView::nav names
    std::string href;
    std::string textKey;
    const TextTable* texts;
  };

  Web(Store& store, WebConfig config, NowFn now = systemNow);
  ~Web();

  // --- routes (pages.cpp and the pages' register functions) ---
  void page(const std::string& pattern, Handler h);        // GET, signed in
  void action(const std::string& pattern, Handler h);      // POST, signed in, CSRF checked
  void publicPage(const std::string& pattern, Handler h);  // GET without a sign-in
  void publicAction(const std::string& pattern, Handler h);  // POST without a sign-in, origin checked
  void addNav(NavItem item);
  const std::vector<Route>& routes() const { return routes_; }
  // Registers every route on the server (the routes of pages.cpp when none were added).
  void mount(httplib::Server& server);

  // --- answers ---
  void render(Request& r, const PageView& view, mstch::map data, int status = 200);
  void redirect(Request& r, const std::string& path);  // 303 See Other
  // An error page with the common text `messageKey` (or a page's text when `texts`).
  void fail(Request& r, int status, const std::string& messageKey, const TextTable* texts = nullptr);
  // Notes a change in the change log and the server log. Never pass a password.
  void logChange(Request& r, const std::string& action, const std::string& pupil, const std::string& detail);

  // --- what pages work with ---
  Store& store() { return store_; }
  StaffStore& staffStore() { return staffStore_; }
  PupilStore& pupils() { return pupils_; }
  const WebConfig& config() const { return config_; }
  std::string text(const Request& r, const TextTable& table, std::string_view key) const {
    return staff::text(r.script, table, key);
  }

  // --- sessions, for the sign-in page ---
  // Checks a staff member's password under the sign-in limits; on success opens a session
  // and sets its cookie. The outcome for the page to show.
  enum class SignInResult { SignedIn, Refused, TooMany };
  SignInResult signIn(Request& r, const std::string& account, const std::string& password, int64_t* waitSeconds);
  void signOut(Request& r);

  // A session's CSRF token from its id (HMAC-SHA256 under the id): tied to the session,
  // nothing to store. Exposed for tests.
  static std::string csrfToken(const std::string& sessionId);
  // Whether a POST may go on: Sec-Fetch-Site, when sent, is same-origin, and Origin, when
  // sent, is this host over https, or "null" with Sec-Fetch-Site same-origin (what a
  // browser sends under Referrer-Policy no-referrer). Exposed for tests.
  static bool sameOrigin(const httplib::Request& req);

 private:
  void add(std::string method, std::string pattern, Access access, Handler h);
  void serve(const Route& route, const httplib::Request& http, httplib::Response& res);
  std::optional<SignedIn> sessionOf(const httplib::Request& http, int64_t now, bool* hadCookie);

  Store& store_;
  WebConfig config_;
  NowFn now_;
  StaffStore staffStore_;
  PupilStore pupils_;
  std::unique_ptr<SignInLimits> signInLimits_;  // staff sign-ins, apart from the pupils'
  std::string dummyHash_;  // checked for an unknown account, so both cases take as long
  std::vector<Route> routes_;
  std::vector<NavItem> nav_;
};

// Every page's routes: calls the pages' register functions (pages.cpp).
void registerPages(Web& web);

// Helpers the pages share.
// Percent-encoding of a query value (RFC 3986 unreserved characters kept).
std::string urlEncode(std::string_view text);
std::string randomHex(size_t bytes);
std::string sha256Hex(std::string_view data);
bool sameToken(std::string_view a, std::string_view b);
// A path inside /staff/ to go back to, or the home page for anything else (no open redirect).
std::string localPath(std::string_view path);
// "2026-03-05 14:07" in the server's time zone.
std::string localTime(int64_t epochSeconds);

}  // namespace vorn::server::staff
