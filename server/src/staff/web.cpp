/*
 * Answers the requests under /staff/. mount() hands the stored routes to the HTTP server, and
 * serve() then takes each request through the session look-up, the origin and form token checks of
 * a POST and the route's handler, which answers by render(), redirect() or fail(). Routes and
 * navigation entries must be added before serving starts, because the workers read them without a
 * lock. The raw session id stays in the cookie: the database knows its SHA-256 and the form token
 * is derived from it, so signIn(), sessionOf() and signOut() must hash it alike.
 */
#include "staff/web.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <ctime>
#include <map>
#include <stdexcept>

#include "core/md5.h"
#include "http_server.h"
#include "passwords.h"
#include "staff/files.h"
#include "text_checks.h"

namespace vorn::server::staff {
namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";
// No script, no frame, no other origin: styles and images of this server only, forms posted
// back to it.
constexpr const char* kPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

// Two lower-case digits a byte, high half first: 0xAF gives "af". isHex() accepts lower case only,
// so session ids made here must keep to it.
std::string hex(const unsigned char* p, size_t n) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Works character by character on the input, so the "&" of an entity just written is not escaped
// again.
std::string htmlEscape(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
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

// The value of cookie `name` in a Cookie header, or "".
std::string cookieValue(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    std::string_view item = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // The "=" right after the name keeps a cookie with a longer name from matching. When a name is
    // sent twice, the first one counts.
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
  }
  return {};
}

bool isHex(std::string_view v, size_t length) {
  return v.size() == length && v.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Built at the first call and shared afterwards; the key is the file name without its extension,
// so "layout.mustache" is found as "layout". The map is constant because many workers read it at
// once, and render() changes a copy.
const std::map<std::string, std::string>& templatePartials() {
  static const std::map<std::string, std::string> partials = [] {
    std::map<std::string, std::string> out;
    for (const auto& name : staffFileNames()) {
      constexpr std::string_view kExt = ".mustache";
      if (name.size() > kExt.size() && name.substr(name.size() - kExt.size()) == kExt)
        out.emplace(std::string(name.substr(0, name.size() - kExt.size())), std::string(*staffFile(name)));
    }
    return out;
  }();
  return partials;
}

void setCommonHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy", kPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cross-Origin-Opener-Policy", "same-origin");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  res.set_header("Strict-Transport-Security", "max-age=31536000");
}

}  // namespace

// Encodes bytes, not characters, so a UTF-8 character becomes several escapes and "/staff/pupils"
// becomes "%2Fstaff%2Fpupils". The unsigned loop variable keeps bytes above 127 in the range that
// isalnum() and %02X need.
std::string urlEncode(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Gives two digits a byte, so 32 bytes make the 64 digits sessionOf() expects. Throws when the
// generator fails, so no predictable id is ever handed out.
std::string randomHex(size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes");
  return hex(b.data(), b.size());
}

std::string sha256Hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr) != 1) throw std::runtime_error("sha256");
  return hex(out, n);
}

// Two empty strings are not the same token: a form without the field, which param() reports as "",
// cannot pass.
bool sameToken(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string localPath(std::string_view path) {
  // Only a path of this page: no scheme, no host, no "//" or backslash a browser would
  // take for another site.
  if (path.rfind("/staff/", 0) != 0 || path.find("//") != std::string_view::npos ||
      path.find('\\') != std::string_view::npos || hasControlChar(path) || path.size() > 300)
    return kHomePath;
  return std::string(path);
}

// localtime_r() fills the caller's own struct; localtime() would share one between the workers.
std::string localTime(int64_t epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// Only the idle limit comes from the settings; maxSeconds keeps its default of 12 hours. A clip
// directory, when set, goes before the content directory.
WebConfig WebConfig::fromSettings(const Settings& s, std::string sharedKey) {
  WebConfig c;
  c.sharedKey = std::move(sharedKey);
  c.argon2 = s.argon2;
  c.signInCaps = {s.loginMaxFailures, s.loginAccountMaxFailures, s.loginAddressMaxFailures, s.loginWindowSeconds};
  c.session.idleSeconds = s.staffIdleSeconds;
  c.schoolName = s.schoolName;
  c.behindProxy = s.behindProxy;
  c.contentDir = s.clipDir.empty() ? s.contentDir : s.clipDir;
  return c;
}

// httplib keeps the parts of a multipart form apart from query and urlencoded values, so both
// places are searched. A name present in both gives the query or urlencoded value.
std::string Request::param(const std::string& name) const {
  if (http.has_param(name)) return http.get_param_value(name);
  if (http.has_file(name)) return http.get_file_value(name).content;
  return {};
}

bool Request::hasParam(const std::string& name) const { return http.has_param(name) || http.has_file(name); }

// Group 0 is the whole path. An index beyond the pattern's groups gives "" instead of reading past
// the matches.
std::string Request::match(size_t i) const { return i < http.matches.size() ? std::string(http.matches[i]) : ""; }

// Members are initialised in the order of their declaration, so signInLimits_ and dummyHash_ can
// read config_, which stands before them; the parameter `config` is already moved from by then.
// dummyHash_ takes the configured Argon2 cost, so checking it costs as much as checking a hash
// written with the same settings. The escape function set below is global to mstch and applies to
// the whole process.
Web::Web(Store& store, WebConfig config, NowFn now)
    : store_(store),
      config_(std::move(config)),
      now_(std::move(now)),
      staffStore_(store),
      pupils_(store),
      signInLimits_(makeSignInLimits(store, "staff_sign_in", config_.signInCaps, true)),
      dummyHash_(hashDigest("no such staff account", config_.argon2)) {
  // Every {{value}} of every template goes through this; quotes included, so a value is
  // safe in a quoted attribute too (the templates quote every attribute).
  mstch::config::escape = htmlEscape;
}

Web::~Web() = default;

void Web::add(std::string method, std::string pattern, Access access, Handler h) {
  routes_.push_back({std::move(method), std::move(pattern), access, std::move(h)});
}
void Web::page(const std::string& p, Handler h) { add("GET", p, Access::Staff, std::move(h)); }
void Web::action(const std::string& p, Handler h) { add("POST", p, Access::Staff, std::move(h)); }
void Web::publicPage(const std::string& p, Handler h) { add("GET", p, Access::Public, std::move(h)); }
void Web::publicAction(const std::string& p, Handler h) { add("POST", p, Access::Public, std::move(h)); }
void Web::addNav(NavItem item) { nav_.push_back(std::move(item)); }

// httplib tries its handlers in the order they were registered, so the catch-all patterns come
// after the real routes; placed first they would answer everything with 404.
void Web::mount(httplib::Server& server) {
  if (routes_.empty()) registerPages(*this);
  for (const Route& route : routes_) {
    // The route is captured by value and so does not depend on routes_ staying put. `this` is a
    // plain pointer: the Web must outlive the server's handlers.
    auto run = [this, route](const httplib::Request& req, httplib::Response& res) { serve(route, req, res); };
    if (route.method == "GET") server.Get(route.pattern, run);
    else server.Post(route.pattern, run);
  }
  // Anything else under /staff/ is this page's 404, with its headers.
  const Route missing{"GET", "/staff/.*", Access::Public,
                      [](Web& web, Request& r) { web.fail(r, 404, "not_found"); }};
  // The same route serves GET and POST. Its method stays "GET", so an unknown POST path skips the
  // POST checks in serve() and gets the plain 404.
  auto notFound = [this, missing](const httplib::Request& req, httplib::Response& res) { serve(missing, req, res); };
  server.Get("/staff/.*", notFound);
  server.Post("/staff/.*", notFound);
  // The pattern "/staff/.*" needs the slash, so the bare "/staff" has its own handler. It does not
  // pass through serve() and sets the common headers itself.
  server.Get("/staff", [](const httplib::Request&, httplib::Response& res) {
    setCommonHeaders(res);
    res.status = 303;
    res.set_header("Location", "/staff/");
  });
}

// `hadCookie` is also true for a malformed or ended id, which lets serve() tell the browser to
// drop it. The form check on the id comes before the hash, so a malformed cookie costs no database
// query.
std::optional<SignedIn> Web::sessionOf(const httplib::Request& http, int64_t now, bool* hadCookie) {
  const std::string id = cookieValue(http.get_header_value("Cookie"), kSessionCookie);
  *hadCookie = !id.empty();
  if (!isHex(id, 64)) return std::nullopt;
  auto s = staffStore_.session(sha256Hex(id), now, config_.session);
  if (!s) return std::nullopt;
  return SignedIn{s->staffId, s->account, s->name, csrfToken(id)};
}

// The id is the HMAC key and the fixed purpose is the message. The token can therefore stand in a
// page without giving away the id, and it differs from the SHA-256 kept in the database. The same
// id gives the same token, so forms in several tabs stay valid for the whole session.
std::string Web::csrfToken(const std::string& sessionId) {
  static constexpr std::string_view kPurpose = "vorn staff form";
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!HMAC(EVP_sha256(), sessionId.data(), static_cast<int>(sessionId.size()),
            reinterpret_cast<const unsigned char*>(kPurpose.data()), kPurpose.size(), out, &n))
    throw std::runtime_error("HMAC failed");
  return hex(out, n);
}

bool Web::sameOrigin(const httplib::Request& req) {
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  if (!site.empty() && site != "same-origin") return false;
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    // Under Referrer-Policy no-referrer a browser sends "Origin: null" with its own forms;
    // it counts only when the browser itself (Sec-Fetch-Site, which no page can set) says
    // same-origin.
    if (origin == "null") return site == "same-origin";
    const std::string host = req.get_header_value("Host");
    if (host.empty() || origin != "https://" + host) return false;
  }
  return true;
}

// The order matters: the script and the headers are set before the first possible answer, so
// redirects and error pages have them too, and the session is known before the token is compared.
// The time is read once, so the session check and the change log of one request agree.
void Web::serve(const Route& route, const httplib::Request& http, httplib::Response& res) {
  Request r{http, res};
  r.now = now_();
  r.client = HttpServer::clientAddress(http, config_.behindProxy);
  const std::string chosen = cookieValue(http.get_header_value("Cookie"), kScriptCookie);
  r.script = chosen == "tw"   ? Script::Traditional
             : chosen == "cn" ? Script::Simplified
                              : scriptFromAcceptLanguage(http.get_header_value("Accept-Language"));
  setCommonHeaders(res);
  try {
    if (route.access == Access::Staff) {
      bool hadCookie = false;
      // Looked up for staff routes only. On a public route r.staff stays empty unless the handler
      // signs someone in, and the page is rendered without navigation.
      r.staff = sessionOf(http, r.now, &hadCookie);
      if (!r.staff) {
        // Max-Age=0 deletes the cookie. Path=/ and Secure have to be repeated, because browsers
        // ignore a Set-Cookie with the "__Host-" prefix that lacks them.
        if (hadCookie) res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=0");
        // A page can be asked for again after the sign-in, so it redirects. A POST gets an error
        // page instead, which tells the user that the form was not carried out.
        if (route.method == "GET") return redirect(r, kSignInPath);
        return fail(r, 403, "signed_out");
      }
    }
    if (route.method == "POST") {
      // Holds for public actions too, the sign-in among them, where there is no session yet to tie
      // a token to.
      if (!sameOrigin(http)) {
        spdlog::warn("staff {} refused: another origin (Origin \"{}\", Host \"{}\", Sec-Fetch-Site \"{}\", from={})",
                     forLog(http.path, 100), forLog(http.get_header_value("Origin"), 100),
                     forLog(http.get_header_value("Host"), 100), forLog(http.get_header_value("Sec-Fetch-Site"), 20),
                     r.client);
        return fail(r, 403, "forbidden");
      }
      // r.staff is set here: a staff route without a session has returned above.
      if (route.access == Access::Staff && !sameToken(r.param("csrf"), r.staff->csrf)) {
        spdlog::warn("staff {} refused: no valid form token (staff=\"{}\" from={})", forLog(http.path, 100),
                     forLog(r.staff->account, 64), r.client);
        return fail(r, 403, "forbidden");
      }
    }
    route.handler(*this, r);
  } catch (const std::exception& e) {
    spdlog::error("staff {} failed: {}", forLog(http.path, 100), forLog(e.what(), 300));
    // A handler may have called redirect() before it threw; the error page must not carry that
    // Location.
    res.headers.erase("Location");
    fail(r, 500, "server_error");
  }
}

// Fills the layout's values into the page's data and renders the layout with the chosen template
// as its partial "page". It throws for a reserved name or an unknown template before it touches
// status or body, and serve() turns that into the 500 page.
void Web::render(Request& r, const PageView& view, mstch::map data, int status) {
  static const TextTable kNone;
  const TextTable& own = view.texts ? *view.texts : kNone;
  mstch::map t;
  // The page's own table comes second and overwrites common texts of the same key, the same
  // precedence as in text().
  for (const auto* table : {&commonTexts(), &own})
    for (const auto& x : *table) t[x.key] = std::string(r.script == Script::Traditional ? x.tw : x.cn);
  // The layout's names are its own: a page value of the same name would be overwritten.
  for (const char* own : {"t", "csrf", "page_lang", "page_script", "page_title", "site_name", "staff_signed_in",
                          "staff_account", "staff_name", "nav", "switch_href"}) {
    if (data.count(own)) throw std::logic_error(std::string("page data uses the layout's name \"") + own + "\"");
  }
  data["t"] = t;
  data["page_lang"] = std::string(r.script == Script::Traditional ? "zh-Hant-TW" : "zh-Hans-CN");
  data["page_script"] = std::string(scriptCode(r.script));
  data["page_title"] = text(r, own, view.titleKey);
  data["site_name"] = config_.schoolName.empty() ? text(r, own, "staff_title") : config_.schoolName;
  data["staff_signed_in"] = r.staff.has_value();
  if (r.staff) {
    data["csrf"] = r.staff->csrf;
    data["staff_account"] = r.staff->account;
    data["staff_name"] = r.staff->name.empty() ? r.staff->account : r.staff->name;
    mstch::array nav;
    for (const auto& item : nav_) {
      nav.push_back(mstch::map{{"href", item.href},
                               {"label", staff::text(r.script, *item.texts, item.textKey)},
                               {"current", item.key == view.nav}});
    }
    data["nav"] = nav;
  }
  // The switch leads back by GET, so after a POST, whose path may have no page, it goes to the
  // home page. A Traditional page at "/staff/pupils" gets
  // "/staff/script?to=cn&back=%2Fstaff%2Fpupils".
  const std::string back = r.http.method == "GET" ? localPath(r.http.path) : std::string(kHomePath);
  data["switch_href"] = std::string("/staff/script?to=") + (r.script == Script::Traditional ? "cn" : "tw") +
                        "&back=" + urlEncode(back);
  // A copy for this request: "page" is a different template each time, and the shared map must not
  // change under other workers.
  auto partials = templatePartials();
  auto body = partials.find(view.templateName);
  if (body == partials.end()) throw std::runtime_error("no template " + view.templateName);
  partials["page"] = body->second;
  r.res.status = status;
  r.res.set_header("Cache-Control", "no-store");
  r.res.set_content(mstch::render(partials.at("layout"), data, partials), kHtmlType);
}

// 303 makes the browser fetch the target with GET, so reloading the page after a form does not
// send the form again.
void Web::redirect(Request& r, const std::string& path) {
  r.res.status = 303;
  r.res.set_header("Cache-Control", "no-store");
  r.res.set_header("Location", path);
}

// Without `texts` the empty table sends every look-up on to the common texts. The link to the
// sign-in is offered for an ended session only, not for a refused origin or token, which share the
// status 403.
void Web::fail(Request& r, int status, const std::string& messageKey, const TextTable* texts) {
  static const TextTable kNone;
  render(r, {"error", texts ? texts : &kNone, "error_title", ""},
         mstch::map{{"message", staff::text(r.script, texts ? *texts : kNone, messageKey)},
                    {"to_sign_in", status == 403 && messageKey == "signed_out"}},
         status);
}

void Web::logChange(Request& r, const std::string& action, const std::string& pupil, const std::string& detail) {
  // The two branches yield a temporary string whose life the reference extends to the end of the
  // function. "-" stands for a change made without a signed-in staff member.
  const std::string& who = r.staff ? r.staff->account : std::string("-");
  // The table comes first: when the insert throws, the server log does not report an entry that
  // was never stored.
  staffStore_.logChange(who, action, pupil, detail, r.now);
  spdlog::info("staff change staff=\"{}\" action={} pupil=\"{}\" {} from={}", forLog(who, 64), forLog(action, 40),
               forLog(pupil, 64), forLog(detail, 200), r.client);
}

// The limits are asked before the account is looked up or a hash computed, so a blocked attempt
// costs no Argon2 run and gets the same answer whether or not the account exists. `waitSeconds` is
// written for TooMany only. An unknown account and a wrong password both end as Refused.
Web::SignInResult Web::signIn(Request& r, const std::string& account, const std::string& password,
                              int64_t* waitSeconds) {
  if (int64_t wait = signInLimits_->begin(account, r.client, false, r.now); wait > 0) {
    *waitSeconds = wait;
    spdlog::info("staff sign-in account=\"{}\" from={} refused: too many failed attempts", forLog(account, 64),
                 r.client);
    return SignInResult::TooMany;
  }
  auto rec = staffStore_.findStaff(account);
  // The comma runs the check against dummyHash_, drops its result and yields false, so even a
  // password that fits the dummy is refused. `good` thus implies that `rec` is set, which the code
  // below relies on.
  const bool good =
      rec ? verifyDigest(rec->passwordHash, password) : (verifyDigest(dummyHash_, password), false);
  if (!good) {
    spdlog::info("staff sign-in account=\"{}\" from={} refused: wrong account or password", forLog(account, 64),
                 r.client);
    return SignInResult::Refused;
  }
  signInLimits_->succeeded(account, r.client, false, r.now);
  // A new id at every sign-in: an id planted before the sign-in is worth nothing after it.
  const std::string id = randomHex(32);
  // Stored before the cookie is set: if the insert throws, the browser gets no id that the
  // database does not know.
  staffStore_.openSession(sha256Hex(id), rec->id, r.now, config_.session);
  r.res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + "; Path=/; Secure; HttpOnly; SameSite=Strict");
  // Makes the rest of this request count as signed in, with the new session's token, although the
  // browser's cookie arrives only with the next one.
  r.staff = SignedIn{rec->id, rec->account, rec->name, csrfToken(id)};
  spdlog::info("staff sign-in account=\"{}\" from={} ok", forLog(account, 64), r.client);
  return SignInResult::SignedIn;
}

// Goes by the cookie and not by r.staff, so it also ends a session on a route that did not look
// one up. A malformed id skips the database, but the cookie is cleared all the same.
void Web::signOut(Request& r) {
  const std::string id = cookieValue(r.http.get_header_value("Cookie"), kSessionCookie);
  if (isHex(id, 64)) staffStore_.closeSession(sha256Hex(id));
  r.res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=0");
  if (r.staff) spdlog::info("staff sign-out account=\"{}\" from={}", forLog(r.staff->account, 64), r.client);
  // Comes after the log line, which needs the account. A page rendered from here on shows the
  // signed-out layout.
  r.staff.reset();
}

}  // namespace vorn::server::staff
