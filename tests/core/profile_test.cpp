/*
 * Checks the JSON text of the player's profile and the store that keeps it in "myPlayer", with the
 * language in a file of its own. Serializing takes the record, a set of keys and the password text
 * to write; parsing turns unusable text into an empty record. The store works between the two: it
 * protects the password with a key from the key store on writing, and on reading drops one it
 * cannot recover. The store tests change the files in memory directly and switch on the fakes'
 * failures to reach the states they need.
 */
#include "core/profile.h"

#include <gtest/gtest.h>

#include "headless/fakes.h"

namespace vorn {
namespace {

// Every field has a value of its own, so two swapped keys would show. The quotes in the name test
// the escaping.
playerState filled() {
  playerState p;
  p.uid = "amy";
  p.pwd = "PW";
  p.islogin = 1;
  p.name = "王\"小\"明";
  p.english_name = "Amy";
  p.school_name = "Sunny";
  p.type = "n";
  p.a_expiry = "a";
  p.b_expiry = "b";
  p.c_expiry = "c";
  p.d_expiry = "d";
  p.e_expiry = "e";
  p.f_expiry = "f";
  p.pa_expiry = "pa";
  p.aa_expiry = "aa";
  p.device_id = "dev";
  p.language = "tw";
  return p;
}

// The "X" is the third argument and not the record's "PW": the caller decides what is written as
// the password, which lets the store pass a protected form.
TEST(SerializeProfile, AllKeysInOrderWithoutWhitespace) {
  EXPECT_EQ(serializeProfile(filled(), ProfileKeys::All, "X"),
            R"({"uid":"amy","pwd":"X","islogin":1,"name":"王\"小\"明","english_name":"Amy","school_name":"Sunny",)"
            R"("type":"n","a_expiry":"a","b_expiry":"b","c_expiry":"c","d_expiry":"d","e_expiry":"e","f_expiry":"f",)"
            R"("pa_expiry":"pa","aa_expiry":"aa","device_id":"dev","language":"tw"})");
}

// The sets grow from 3 keys to 12, 14 and 17. AccountNames leaves out type and device_id, Courses
// adds both, and only All has pa_expiry, aa_expiry and language. A key left out reads back as
// empty, so the choice decides what is still in the file after a logout.
TEST(SerializeProfile, LogoutKeySetsOfEachScreenKind) {
  const playerState cleared;
  struct Case {
    ProfileKeys keys;
    const char* text;
  } cases[] = {
      {ProfileKeys::Account, R"({"uid":"","pwd":"","islogin":0})"},
      {ProfileKeys::AccountNames,
       R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","a_expiry":"","b_expiry":"",)"
       R"("c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":""})"},
      {ProfileKeys::Courses,
       R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","type":"","a_expiry":"",)"
       R"("b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":"","device_id":""})"},
      {ProfileKeys::All,
       R"({"uid":"","pwd":"","islogin":0,"name":"","english_name":"","school_name":"","type":"","a_expiry":"",)"
       R"("b_expiry":"","c_expiry":"","d_expiry":"","e_expiry":"","f_expiry":"","pa_expiry":"","aa_expiry":"",)"
       R"("device_id":"","language":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(serializeProfile(cleared, c.keys, ""), c.text);
}

TEST(ParseProfile, DamagedOrForeignTextGivesTheEmptyRecord) {
  const playerState empty;
  // Valid JSON that is no object is refused like broken text. The cut-off object already shows a
  // uid, but nothing of it is kept.
  for (const char* text : {"", "   ", "{", "[1,2]", "\"uid\"", "null", "{\"uid\":\"amy\"", "\xEF\xBB\xBF garbage"}) {
    EXPECT_EQ(parseProfile(std::string(text)), empty) << text;
  }
  EXPECT_EQ(parseProfile(std::nullopt), empty);
}

TEST(ParseProfile, MissingKeysEmptyWrongTypesIgnoredOrderFree) {
  // A null or a number in a text field leaves that field empty without spoiling the others, and an
  // unknown key is skipped.
  const playerState p =
      parseProfile(std::string(R"({"language":"cn","islogin":1,"uid":"amy","name":null,"type":5,"extra":"x"})"));
  EXPECT_EQ(p.uid, "amy");
  EXPECT_EQ(p.islogin, 1);
  EXPECT_EQ(p.language, "cn");
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.type, "");
  EXPECT_EQ(p.device_id, "");
  EXPECT_EQ(parseProfile(std::string(R"({"islogin":"1"})")).islogin, 0);
  // A number beyond the int range gives 0 and is not cut down to some other value.
  EXPECT_EQ(parseProfile(std::string(R"({"islogin":99999999999})")).islogin, 0);
}

TEST(ParseProfile, ReadsBackWhatWasWritten) {
  const playerState p = filled();
  // The record's own password is passed on, otherwise the two records could not be equal.
  playerState back = parseProfile(serializeProfile(p, ProfileKeys::All, p.pwd));
  EXPECT_EQ(back, p);
}

struct StoreFixture : ::testing::Test {
  headless::MemoryFiles files;
  headless::FakeKeyStore keys;
  headless::CapturingLog log;
  ProfileStore store{files, keys, log};
};

TEST_F(StoreFixture, PasswordIsStoredProtectedAndReadBack) {
  playerState p = filled();
  p.pwd = "s3cret pass";
  ASSERT_TRUE(store.write(p));
  const std::string& text = files.files()["myPlayer"];
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // This parsed copy keeps the first protected password for the comparison after the second write.
  const playerState raw = parseProfile(text);
  // rfind with position 0 only matches at the start, so this asks whether the text begins with
  // "v1:".
  EXPECT_EQ(raw.pwd.rfind("v1:", 0), 0u);
  EXPECT_EQ(store.read().pwd, "s3cret pass");
  // Each write uses a new nonce.
  ASSERT_TRUE(store.write(p));
  EXPECT_NE(parseProfile(files.files()["myPlayer"]).pwd, raw.pwd);
}

// If the cleared record cannot be written, the old file would still hold the login, so the store
// removes the file and reports success. Only when the removal fails as well does it return false.
TEST_F(StoreFixture, ALogoutWhoseWriteFailsRemovesTheProfile) {
  ASSERT_TRUE(store.write(filled()));
  files.failWrites = true;
  EXPECT_TRUE(store.writeCleared(ProfileKeys::Account));
  EXPECT_EQ(files.files().count("myPlayer"), 0u);
  EXPECT_TRUE(log.contains("the profile was removed instead")) << log.all();
  EXPECT_EQ(store.read(), playerState{});
  // Nothing works at all (a read-only disk): the failure is reported, not hidden.
  files.failWrites = false;
  // The first part removed the file, so a profile is written again while writes still work;
  // otherwise there would be nothing left to remove.
  ASSERT_TRUE(store.write(filled()));
  files.failWrites = true;
  files.failRemoves = true;
  EXPECT_FALSE(store.writeCleared(ProfileKeys::All));
  EXPECT_TRUE(log.contains("nor the profile removed")) << log.all();
}

TEST_F(StoreFixture, AStoredPasswordThatDoesNotDecryptIsDroppedNeverUsed) {
  playerState p;
  p.pwd = "abcdef";
  ASSERT_TRUE(store.write(p));
  std::string tampered = parseProfile(files.files()["myPlayer"]).pwd;
  // Swapping between two valid base64 letters always changes the text but keeps it well formed, so
  // it fails at decryption and not at decoding.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';  // inside the cipher text, not the padding
  struct Case {
    std::string name, pwd, why;
  };
  // Each case stops at a different step: the prefix is missing, the decoded data is unusable
  // ("AAAA" is just three bytes), the text is not base64, or decryption fails.
  const Case cases[] = {
      {"plain text of an older version", "legacy123", "it is not in the protected form"},
      {"only looks protected", "v1:AAAA", "it is damaged"},
      {"not base64", "v1:legacy password!", "it is damaged"},
      {"tampered cipher text", tampered, "it does not decrypt"},
  };
  for (const Case& c : cases) {
    log.clear();
    // Only the password is lost; uid and islogin from the same file have to survive.
    files.files()["myPlayer"] = R"({"uid":"amy","pwd":")" + c.pwd + R"(","islogin":1})";
    const playerState read = store.read();
    EXPECT_EQ(read.pwd, "") << c.name;
    EXPECT_EQ(read.uid, "amy") << c.name;
    EXPECT_EQ(read.islogin, 1) << c.name;
    EXPECT_TRUE(log.contains("the remembered password is dropped: " + c.why)) << c.name << ": " << log.all();
    EXPECT_FALSE(log.contains(c.pwd)) << c.name << ": the log holds the stored value";
  }
  // The key gone: the password cannot be had, and is dropped too.
  ASSERT_TRUE(store.write(p));
  // A sound password was just written, so the missing key is the only thing wrong.
  keys.secrets.clear();
  log.clear();
  EXPECT_EQ(store.read().pwd, "");
  EXPECT_TRUE(log.contains("the remembered password is dropped: its key is gone")) << log.all();
  // No password at all is no news.
  log.clear();
  files.files()["myPlayer"] = R"({"uid":"amy","pwd":"","islogin":1})";
  EXPECT_EQ(store.read().pwd, "");
  EXPECT_EQ(log.all(), "");
}

// The profile is still written and the call succeeds, but with an empty password rather than a
// readable one.
TEST_F(StoreFixture, WithoutAKeyStoreNoPasswordIsWrittenAtAll) {
  keys.available = false;
  playerState p = filled();
  p.pwd = "s3cret";
  ASSERT_TRUE(store.write(p));
  EXPECT_EQ(parseProfile(files.files()["myPlayer"]).pwd, "");
  EXPECT_EQ(parseProfile(files.files()["myPlayer"]).uid, "amy");
}

TEST_F(StoreFixture, FailedWriteKeepsTheOlderFile) {
  files.files()["myPlayer"] = R"({"uid":"old"})";
  files.failWrites = true;
  EXPECT_FALSE(store.write(filled()));
  EXPECT_EQ(files.files()["myPlayer"], R"({"uid":"old"})");
  // The log of a failed write must not name the account.
  EXPECT_FALSE(log.contains("amy"));
}

// The file holds the bare code without JSON, and a missing file gives no value rather than an
// empty text.
TEST_F(StoreFixture, LanguageFileIsThePlainCode) {
  EXPECT_FALSE(store.readLanguage().has_value());
  ASSERT_TRUE(store.writeLanguage("cn"));
  EXPECT_EQ(files.files()["myLanguage"], "cn");
  EXPECT_EQ(store.readLanguage().value(), "cn");
}

}  // namespace
}  // namespace vorn
