// Modal panels end to end: the driver types through the real host's event path while the
// login screen's network error panel covers the form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/driver_harness.h"
#include "tls_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestCa;
using testing::TestHttpsServer;
using namespace e2e;

class ModalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { testing::writeFile(caFile, ca.certPem()); }

  std::vector<std::string> args(const std::string& apiHost) const {
    return {"--api-host", apiHost, "--shared-key", "0123456789abcdef0123456789abcdef", "--extra-ca", caFile.string(),
            "--data-dir", data.string()};
  }
  std::string dumpCmd() const { return "dump " + (tmp / "dump.json").string() + "\n"; }

  // Types "demo" and "pw" into the form, signs in against a server that fails with 500 (a
  // transport error) and waits for the network error panel.
  static std::string untilTheErrorPanel() {
    return "tap m_btnLang\ntap m_selectCN\ntap inputUid\ntype demo\ntap inputPwd\ntype pw\ntap m_submit\n"
           "wait-visible m_errormsg 20\n";
  }

  testing::TempFolder tmp;
  fs::path data = tmp / "data";
  fs::path caFile = tmp / "ca.pem";
  TestCa ca{"Vorn E2E Root"};
};

TEST_F(ModalEndToEnd, TypingWhileTheNetworkErrorPanelIsOpenReachesNoInput) {
  TestHttpsServer server(ca.issueServer("127.0.0.1"), tmp.path(),
                         [](const TestHttpsServer::Seen&) { return TestHttpsServer::Reply{500, "1|oops"}; });

  // Behind the panel no input has the focus, not even after a Tab: the driver's type
  // refuses, as a keyboard would type into nothing.
  const DriverRun blocked =
      runDriver(args(server.url()), untilTheErrorPanel() + "key Tab\n" + dumpCmd() + "type xyz\n", tmp.path());
  EXPECT_EQ(blocked.exitCode, 1) << blocked.err;
  EXPECT_NE(blocked.err.find("no input has the focus"), std::string::npos) << blocked.err;
  EXPECT_EQ(at(blocked.dump, "focused"), nullptr);
  EXPECT_EQ(at(obj(blocked, "m_errormsg"), "visible"), true);
  EXPECT_EQ(at(obj(blocked, "inputUid"), "text"), "demo");

  // Backspace behind the panel changes nothing; once it is closed, the account
  // input the screen focused after the error takes the typing.
  const DriverRun closed = runDriver(
      args(server.url()),
      untilTheErrorPanel() + "key Backspace\n" + dumpCmd() + "tap ErrorClose\ntype xyz\n" +
          "dump " + (tmp / "closed.json").string() + "\n",
      tmp.path());
  ASSERT_EQ(closed.exitCode, 0) << closed.err;
  EXPECT_EQ(at(closed.dump, "focused"), nullptr);
  EXPECT_EQ(at(obj(closed, "inputUid"), "text"), "demo");
  EXPECT_EQ(at(obj(closed, "inputPwd"), "textLength"), 2);
  const json after = json::parse(testing::readFile(tmp / "closed.json"), nullptr, false);
  ASSERT_TRUE(after.is_object());
  EXPECT_EQ(at(after, "focused"), "Canvas/Form/inputUid");
  DriverRun afterRun;
  afterRun.dump = after;
  EXPECT_EQ(at(obj(afterRun, "m_errormsg"), "visible"), false);
  EXPECT_EQ(at(obj(afterRun, "inputUid"), "text"), "demoxyz");
  EXPECT_EQ(at(obj(afterRun, "inputPwd"), "textLength"), 2);
  EXPECT_EQ(server.requests().size(), 2u);  // one sign-in per run
}

}  // namespace
}  // namespace vorn
