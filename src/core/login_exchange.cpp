/*
 * Builds the signed sign-in address from the shared state and applies the server's answer to that
 * state and to the stored profile. A reply is split into numbered fields; a refusal becomes a
 * message at once, while a success passes validSuccess before storeSuccess and profileOf read
 * fixed positions in it. The account and password come from the state, not from the reply, so they
 * must be set before both the request and the reply handling.
 */
#include "core/login_exchange.h"

#include <charconv>

#include "core/md5.h"
#include "core/request_frame.h"

namespace vorn {

std::optional<int> parseReplyInt(std::string_view field) {
  if (field.empty()) return std::nullopt;
  int value = 0;
  const char* end = field.data() + field.size();
  // from_chars skips no white space and takes no '+', and the end check refuses leftovers: "12x"
  // and " 12" give nullopt, as does 2147483648, which overflows int.
  auto [ptr, ec] = std::from_chars(field.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string userLoginUrl(const SharedState& s, std::string_view sharedKey, const std::string& deviceId) {
  // The edition chooses both the endpoint and the query form, so the two must come from the same
  // test.
  const bool tw = s.app.language == "tw";
  protocol::UserLoginValues v{.ver = s.app.version,
                              .os = s.app.deviceOs,
                              .osver = s.app.deviceOsVer,
                              .account = s.player.uid,
                              .passwordDigest = Md5Sum(s.player.pwd),
                              .deviceid = deviceId,
                              .twEdition = tw};
  return (tw ? s.app.urlTW : s.app.urlCN) + protocol::userLoginQuery(sharedKey, v);
}

namespace {

// These are exactly the positions that storeSuccess reads through num; a number added there must
// be added here too.
constexpr int kNumericFields[] = {25, 26, 27, 29, 31, 33, 35, 37, 39};

bool validSuccess(const std::vector<std::string>& f) {
  // The highest position read is 40, hence at least 41 fields.
  if (f.size() < 41) return false;
  for (int i : kNumericFields)
    if (!parseReplyInt(f[static_cast<size_t>(i)])) return false;
  return true;
}

void storeSuccess(SharedState& s, const std::vector<std::string>& f) {
  auto& b = s.books;
  // Dereferences without a check, which holds only because validSuccess has already parsed these
  // positions.
  auto num = [&](int i) { return *parseReplyInt(f[static_cast<size_t>(i)]); };
  b.bookA = f[3];
  b.bookB = f[4];
  b.bookC = f[5];
  b.bookD = f[6];
  b.bookE = f[7];
  b.bookF = f[8];
  b.bookPA = f[9];
  b.bookAA = f[10];
  b.videoUrl = f[11];
  b.updateUrl = f[12] + "?device=android";
  s.player.name = f[13];
  s.player.expiry = f[14];
  s.player.type = f[24];
  s.app.checkTime = num(25);
  s.app.isCardCover = num(26);
  (void)num(27);  // the number of categories is not kept
  b.eflTypeName = f[28];
  b.eflType1Num = num(29);
  b.eflType1Name = f[30];
  b.eflType2Num = num(31);
  b.eflType2Name = f[32];
  b.eflType3Num = num(33);
  b.eflType3Name = f[34];
  b.eflType4Num = num(35);
  b.eflType4Name = f[36];
  b.eflType5Num = num(37);
  b.eflType5Name = f[38];
  b.eflType6Num = num(39);
  b.eflType6Name = f[40];
}

// Fields 15 to 23 are kept only in the profile; storeSuccess does not put them in the state. Field
// 14 serves both as the player's expiry and as a_expiry.
playerState profileOf(const SharedState& s, const std::vector<std::string>& f, const std::string& deviceId) {
  playerState p;
  p.uid = s.player.uid;
  p.pwd = s.player.pwd;
  p.islogin = s.app.isRemember;
  p.name = f[13];
  p.a_expiry = f[14];
  p.b_expiry = f[15];
  p.c_expiry = f[16];
  p.d_expiry = f[17];
  p.e_expiry = f[18];
  p.f_expiry = f[19];
  p.pa_expiry = f[20];
  p.aa_expiry = f[21];
  p.english_name = f[22];
  p.school_name = f[23];
  p.type = f[24];
  p.device_id = deviceId;
  p.language = s.app.language;
  return p;
}

}  // namespace

LoginOutcome applyUserLoginReply(SharedState& s, const std::string& deviceId, const std::string& transportError,
                                 const std::string& body, ProfileStore& profiles, platform::Log& log) {
  using K = LoginOutcome::Kind;
  if (!transportError.empty()) {
    log.info("WWW Error: " + transportError);
    return {K::TransportError, transportError};
  }
  const auto f = protocol::splitReply(body);
  // splitReply returns at least one field even for an empty body, so field 0 exists.
  const std::string& status = f[0];
  // The success reply carries the student's names and course dates: the log gets only
  // its status and size.
  if (status == "1") {
    log.info("WWW Ok!: 1 (" + std::to_string(f.size()) + " fields)");
  } else {
    log.info("WWW Ok!: " + status + (f.size() > 1 ? "|" + f[1] : std::string()));
  }

  // A refusal needs only its message: every status but "1" carries it in field 1, and the
  // student should read why the server said no rather than a network error.
  if (status != "1") {
    if (f.size() < 2) {
      log.warn("userLogin reply not usable (" + std::to_string(f.size()) + " fields)");
      return {K::BadReply, {}};
    }
    if (f.size() >= 3) s.app.versionNowName = f[2];
    if (status == "14") {
      // The download page is field 10, so a reply of 10 fields still gives the message but offers
      // no update.
      const bool hasPage = f.size() >= 11;
      if (hasPage) s.books.updateUrl = f[10] + "?device=android";
      return {K::VersionRefused, f[1] + "\u3000\u3000", hasPage};
    }
    return {K::ShowMessage, f[1]};
  }

  if (!validSuccess(f)) {
    log.warn("userLogin reply not usable (" + std::to_string(f.size()) + " fields)");
    return {K::BadReply, {}};
  }
  s.app.versionNowName = f[2];
  storeSuccess(s, f);
  // The result is not checked: a failed write is logged by the store and the login goes on.
  profiles.write(profileOf(s, f, deviceId), ProfileKeys::All);
  // The versions are compared as texts, not ordered: any difference opens the update panel, except
  // that "0.0.0" accepts every version.
  if (s.app.versionName == f[2] || f[2] == "0.0.0") return {K::OpenSelectMain, {}};
  return {K::ShowUpdatePanel, {}};
}

}  // namespace vorn
