#pragma once
// The request frame shared by the app and the reference server: query building with
// the `safekey` signature, percent-encoding, query parsing, and both sides of the "|"
// reply line (the server writes it with joinReply, the app reads it with splitReply).
// Pure functions, no I/O; safe to call from any thread.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::protocol {

inline constexpr std::string_view kPathCN = "/vorn/api_video_android_141.php";
inline constexpr std::string_view kPathTW = "/api/api_video_android_141.php";

// Endpoint of an edition: "tw" picks the Traditional path, any other code the Simplified one.
std::string endpointUrl(std::string_view host, std::string_view edition);

// Percent-encodes a query component: RFC 3986 unreserved characters stay, every other
// byte (UTF-8 included) becomes %XX with upper-case hex digits.
std::string percentEncode(std::string_view value);

// Decodes %XX escapes and "+" (as a space). Returns nullopt for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);

// `Md5Sum` of sharedKey followed by the values, concatenated without separators.
std::string safekey(std::string_view sharedKey, std::initializer_list<std::string_view> values);

// Splits a reply body at every "|"; fields are not trimmed and empty fields are kept.
std::vector<std::string> splitReply(std::string_view body);

// A text made fit for one reply field: every "|" becomes "/", so that the text cannot
// split into two fields. Nothing else changes: line breaks and other control characters
// are kept out of the server's store by the admin tool, which refuses them, not here.
std::string replyField(std::string_view text);

// Joins the fields with "|", each as it is: a text from outside goes through replyField
// first. splitReply gives back the same fields, empty ones included, for any list of at
// least one field in which no field holds a "|".
std::string joinReply(const std::vector<std::string>& fields);

struct QueryPair {
  std::string key;
  std::string value;
  friend bool operator==(const QueryPair&, const QueryPair&) = default;
};

// Builds "?action=NAME&key=value..." in the order the pairs are added.
class Query {
 public:
  explicit Query(std::string_view action);
  Query& add(std::string_view key, std::string_view value);
  // An empty pair: the text gets "&" with nothing before the next "&".
  Query& addEmpty();
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Parses a raw query string (without "?"): pairs in order, empty pairs skipped, keys and
// values decoded. nullopt when any escape is malformed or a pair has no "=".
std::optional<std::vector<QueryPair>> parseQuery(std::string_view raw);

// ---- The five actions, each returning the query text that follows the endpoint. ----

struct UserLoginValues {
  int ver = 0;
  std::string os;
  std::string osver;
  std::string account;
  std::string passwordDigest;  // Md5Sum of the password
  std::string deviceid;
  bool twEdition = false;  // the "tw" query begins "?action=userLogin&&ver="
};
std::string userLoginQuery(std::string_view sharedKey, const UserLoginValues& v);

std::string isLoginQuery(std::string_view sharedKey, std::string_view os, std::string_view account,
                         std::string_view deviceid);

std::string getCalendarQuery(std::string_view sharedKey, std::string_view os, std::string_view deviceid,
                             std::string_view account, int year, int month);

// `old` is sent as Md5Sum(sharedKey + oldPassword); the new password is sent as typed.
std::string updateUserPasswordQuery(std::string_view sharedKey, std::string_view os,
                                    std::string_view account, std::string_view newPassword,
                                    std::string_view deviceid, std::string_view oldPassword);

std::string saveRecordQuery(std::string_view sharedKey, std::string_view account, std::string_view deviceid,
                            std::string_view cname);

}  // namespace vorn::protocol
