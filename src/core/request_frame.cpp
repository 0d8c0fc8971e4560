/*
 * Builds the query strings of the requests and provides the matching parsing, along with the reply
 * format of fields separated by '|'. Query percent-encodes each key and value as it is appended,
 * while safekey digests the raw values, so signing does not depend on the encoding. parseQuery
 * reverses the encoding and skips the empty parameter that addEmpty can insert.
 */
#include "core/request_frame.h"

#include <string>

#include "core/md5.h"

namespace vorn::protocol {

std::string endpointUrl(std::string_view host, std::string_view edition) {
  std::string url(host);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += edition == "tw" ? kPathTW : kPathCN;
  return url;
}

namespace {
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  // The byte must be unsigned: as a negative char, a UTF-8 byte would index outside kHex. The
  // bytes C3 A9 become "%C3%A9", and a space becomes "%20".
  for (unsigned char c : value) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two digits must follow: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" refuses the whole
      // text.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string safekey(std::string_view sharedKey, std::initializer_list<std::string_view> values) {
  std::string input(sharedKey);
  // The values are joined without separators, right after the key, so changing their order changes
  // the digest.
  for (auto v : values) input += v;
  return Md5Sum(input);
}

std::vector<std::string> splitReply(std::string_view body) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t bar = body.find('|', start);
    if (bar == std::string_view::npos) {
      // The rest after the last bar is a field even when empty: "a||b|" gives "a", "", "b", "",
      // and an empty body gives one empty field.
      fields.emplace_back(body.substr(start));
      return fields;
    }
    fields.emplace_back(body.substr(start, bar - start));
    start = bar + 1;
  }
}

std::string replyField(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // A bar inside a value would shift the fields behind it when the reply is split. The
    // replacement cannot be undone.
    if (c == '|') c = '/';
  }
  return out;
}

// Does not look inside the fields, so a value that may hold a bar must go through replyField
// first.
std::string joinReply(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '|';
    out += fields[i];
  }
  return out;
}

Query::Query(std::string_view action) : text_("?action=") { text_ += percentEncode(action); }

Query& Query::add(std::string_view key, std::string_view value) {
  text_ += '&';
  text_ += percentEncode(key);
  text_ += '=';
  text_ += percentEncode(value);
  return *this;
}

Query& Query::addEmpty() {
  // The next add writes its own '&', which leaves "&&" in the text.
  text_ += '&';
  return *this;
}

// Expects the text without its leading '?', which would otherwise become part of the first key.
// Repeated keys are kept in order.
std::optional<std::vector<QueryPair>> parseQuery(std::string_view raw) {
  std::vector<QueryPair> pairs;
  size_t start = 0;
  // The bound includes the size itself: after a closing '&' the last piece is empty and is
  // skipped.
  while (start <= raw.size()) {
    size_t amp = raw.find('&', start);
    std::string_view piece = raw.substr(start, amp == std::string_view::npos ? raw.npos : amp - start);
    if (!piece.empty()) {
      // Splitting at the first '=' keeps later ones in the value: "a=b=c" gives "a" and "b=c". A
      // piece without '=' refuses the whole query.
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      auto key = percentDecode(piece.substr(0, eq));
      auto value = percentDecode(piece.substr(eq + 1));
      if (!key || !value) return std::nullopt;
      pairs.push_back({std::move(*key), std::move(*value)});
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string userLoginQuery(std::string_view sharedKey, const UserLoginValues& v) {
  Query q("userLogin");
  // Gives "?action=userLogin&&ver=..." for this edition.
  if (v.twEdition) q.addEmpty();
  q.add("ver", std::to_string(v.ver))
      .add("os", v.os)
      .add("osver", v.osver)
      .add("account", v.account)
      .add("password", v.passwordDigest)
      .add("deviceid", v.deviceid)
      .add("safekey", safekey(sharedKey, {v.account, v.passwordDigest}));
  return q.text();
}

std::string isLoginQuery(std::string_view sharedKey, std::string_view os, std::string_view account,
                         std::string_view deviceid) {
  return Query("isLogin")
      .add("os", os)
      .add("account", account)
      .add("deviceid", deviceid)
      .add("safekey", safekey(sharedKey, {account, deviceid}))
      .text();
}

std::string getCalendarQuery(std::string_view sharedKey, std::string_view os, std::string_view deviceid,
                             std::string_view account, int year, int month) {
  // The same texts go into the parameters and the digest, without padding: March is "3", not "03".
  const std::string yy = std::to_string(year);
  const std::string mm = std::to_string(month);
  return Query("getCalendar")
      .add("os", os)
      .add("deviceid", deviceid)
      .add("account", account)
      .add("year", yy)
      .add("month", mm)
      .add("safekey", safekey(sharedKey, {account, yy, mm}))
      .text();
}

std::string updateUserPasswordQuery(std::string_view sharedKey, std::string_view os,
                                    std::string_view account, std::string_view newPassword,
                                    std::string_view deviceid, std::string_view oldPassword) {
  // The old password appears only as a digest with the shared key, whereas the new one is sent
  // just as the caller passes it.
  return Query("updateUserPassword")
      .add("os", os)
      .add("account", account)
      .add("password", newPassword)
      .add("deviceid", deviceid)
      .add("safekey", safekey(sharedKey, {account, newPassword, deviceid}))
      .add("old", safekey(sharedKey, {oldPassword}))
      .text();
}

std::string saveRecordQuery(std::string_view sharedKey, std::string_view account, std::string_view deviceid,
                            std::string_view cname) {
  // The digest takes cname before deviceid, unlike the order of the parameters.
  return Query("saveRecord")
      .add("account", account)
      .add("deviceid", deviceid)
      .add("cname", cname)
      .add("safekey", safekey(sharedKey, {account, cname, deviceid}))
      .text();
}

}  // namespace vorn::protocol
