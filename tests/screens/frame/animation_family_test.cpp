// Every member of the button animation family: the entrance groups 0.1 s apart, the
// objects each step shows, the shaken range and the 0.7 s wait before the next screen.
// The expected rows are written out here, as the menu screens' table gives them, and
// each member is probed with a small layout holding just its animated parts.
#include "screens/frame/button_animations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "headless/test_host.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using headless::TestHost;

// One row per scene, with parts numbered from 1 to `parts`. A part may be absent from `punched` or
// lie outside the shake range, and the tests then expect it to stay still: part 6 of SelectMain is
// neither punched nor shaken, and part 10 of SelectAB is shaken but not punched.
struct Member {
  const char* scene;
  int parts;                                    // btnTransform1 .. btnTransform<parts>
  std::vector<std::vector<int>> punched;        // per entrance step, 0.1 s apart
  // Indexed by the same step as `punched`; an empty outer list means that no step shows anything.
  std::vector<std::vector<std::string>> shown;  // objects each step shows
  int shakeMin, shakeMax;
  bool outsideEndsAtOnce;  // a number outside the range ends at once, without the wait
  bool stopsTweensOnLeaving;
};

const Member kMembers[] = {
    {"SelectMain", 6, {{1, 4}, {2, 5}, {3}}, {{}, {"btnBookP", "btnBookEFL"}, {"btnBookA"}}, 1, 5, true, false},
    {"SelectPA", 6, {{1}, {2}, {3}, {4}}, {{}, {"btnBook2"}, {"btnBook3"}, {"btnBook4"}}, 1, 4, false, false},
    {"SelectAA", 6, {{1, 5}, {2, 6}, {3}, {4}}, {}, 1, 6, false, false},
    {"SelectAB", 10, {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}, {}, 1, 10, false, false},
    {"SelectTSA", 6, {{1, 5}, {2, 6}, {3}, {4}}, {}, 1, 6, false, false},
    {"SelectEFLA", 6, {{1, 4}, {2, 5}, {3, 6}}, {}, 1, 6, false, true},
};

const Member& memberOf(const std::string& scene) {
  for (const Member& m : kMembers)
    if (scene == m.scene) return m;
  throw std::logic_error("no member " + scene);
}

// The entrance step (0-based) that punches part n; a large number for a part never punched.
size_t stepOf(const Member& m, int n) {
  for (size_t s = 0; s < m.punched.size(); ++s)
    for (int p : m.punched[s])
      if (p == n) return s;
  // Larger than any step index, so `stepOf(m, n) <= step` stays false for such a part, and `<
  // 1000` tells the punched parts from the rest.
  return 1000;
}

class FamilyProbe : public AnimatedScreen {
 public:
  FamilyProbe(engine::Scene& s, AppContext& c) : AnimatedScreen(s, c) { handler("pick", &FamilyProbe::pick); }
  void setup() override {
    frameSetup();
    startEntrance();
  }
  void pick(int n) {
    books.bookselect = n;
    startRoutine(WaitSecSelect(n));
  }
  // Static because opening a selection loads Login in place of the probe, and the test reads the
  // list after that. It outlives a test too, hence the clearing in SetUp and before each pick.
  static inline std::vector<int> opened;

 protected:
  void openSelected(int n) override {
    opened.push_back(n);
    loadScene("Login");
  }
};

struct Family : ::testing::TestWithParam<const char*> {
  // Process id and fixture address keep the directories of tests running side by side apart.
  fs::path dir = fs::temp_directory_path() / ("vorn_family_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TestHost host;
  const Member& m = memberOf(GetParam());
  void SetUp() override {
    FamilyProbe::opened.clear();
    fs::create_directories(dir);
    const std::string scene = GetParam();
    std::string children = R"({"name": "m_logout", "active": false}, {"name": "m_bg", "kind": "image"})";
    for (int n = 1; n <= m.parts; ++n)
      children += R"(, {"name": "btnTransform)" + std::to_string(n) + R"(", "kind": "image", "size": [10, 10]})";
    for (auto& step : m.shown)
      for (auto& name : step) children += R"(, {"name": ")" + name + R"(", "active": false})";
    // The temporary stream is closed at the end of this statement, so the layout is complete on
    // disk before host.start needs it.
    std::ofstream(dir / (scene + ".json"))
        << R"({"images": {"imgBgTw": "x.png"}, "root": {"name": "Canvas", "children": [)" << children << "]}}";
    // The probe's openSelected loads Login, and host.layouts points at this directory.
    fs::copy_file(headless::layoutDir() / "Login.json", dir / "Login.json");
    host.layouts = dir;
    host.dt = 1.0 / 100;
    host.customize = [scene](engine::SceneRegistry& r, AppContext& ctx) {
      r.add(scene, [&ctx](engine::Scene& s) { return std::make_unique<FamilyProbe>(s, ctx); });
    };
    host.start(scene);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  engine::Node& part(int n) { return host.node("btnTransform" + std::to_string(n)); }
  bool moving(int n) { return host.scene().tweens().isTweening(part(n)); }
  // Valid only while the tested scene is loaded; once Login has opened, the controller is of
  // another type.
  FamilyProbe& probe() { return static_cast<FamilyProbe&>(*host.scene().controller()); }
};

TEST_P(Family, EntranceGroupsComeOneTenthOfASecondApart) {
  std::vector<float> biggest(static_cast<size_t>(m.parts) + 1, 1.0f);
  auto watch = [&] {
    for (int n = 1; n <= m.parts; ++n) {
      biggest[static_cast<size_t>(n)] = std::max(biggest[static_cast<size_t>(n)], part(n).scale().x);
      EXPECT_EQ(part(n).scale().z, 1.0f) << "a punch leaves z alone";
    }
  };
  for (size_t step = 0; step < m.punched.size(); ++step) {
    if (step > 0) {
      // Ten frames of 0.01 s and the one below reach just past each step: the checks fall at
      // frames 1, 12, 23 and 34, or 0.01, 0.12, 0.23 and 0.34 s, against steps due at 0, 0.1, 0.2
      // and 0.3 s.
      for (int i = 0; i < 10; ++i) {
        host.frame();
        watch();
      }
    }
    host.frame();
    watch();
    // Every part punched so far is moving; no part of a later step (or of none) is.
    for (int n = 1; n <= m.parts; ++n)
      EXPECT_EQ(moving(n), stepOf(m, n) <= step) << GetParam() << " at step " << step + 1 << ", part " << n;
    for (size_t s = 0; s < m.shown.size(); ++s)
      for (auto& name : m.shown[s])
        EXPECT_EQ(host.node(name).activeSelf(), s <= step) << GetParam() << " at step " << step + 1 << ": " << name;
  }
  for (int i = 0; i < 100; ++i) {
    host.frame();
    watch();
  }
  for (int n = 1; n <= m.parts; ++n) {
    EXPECT_FALSE(moving(n)) << n;
    EXPECT_EQ(part(n).scale(), (engine::Vec3{1, 1, 1})) << n;
    if (stepOf(m, n) < 1000) {
      // A punch of 0.2: the scale grows by up to 0.2 and springs back.
      EXPECT_GT(biggest[static_cast<size_t>(n)], 1.1f) << GetParam() << " part " << n;
      EXPECT_LE(biggest[static_cast<size_t>(n)], 1.2001f) << GetParam() << " part " << n;
    } else {
      EXPECT_EQ(biggest[static_cast<size_t>(n)], 1.0f) << GetParam() << " part " << n << " is never punched";
    }
  }
}

TEST_P(Family, SelectionShakesItsRangeAndOpensAfterTheWait) {
  host.seconds(1.2);  // the entrance is over
  // Goes one past either end of the parts. SelectMain tries 0 to 7: 1 to 5 shake and open, while
  // 0, 6 and 7 do neither. On SelectPA 5 and 6 do not shake but still open.
  for (int n = 0; n <= m.parts + 1; ++n) {
    TestHost& h = host;
    // A pick that opened left Login on screen, so the tested scene is loaded again and its
    // entrance waited out; otherwise entrance punches would be taken for shakes.
    if (h.sceneName() != GetParam()) {
      h.runtime().loadScene(GetParam());
      h.frame();
      h.seconds(1.2);
    }
    ASSERT_FALSE(h.scene().tweens().active());
    FamilyProbe::opened.clear();
    probe().pick(n);
    EXPECT_EQ(h.state.books.bookselect, n);
    const bool inRange = n >= m.shakeMin && n <= m.shakeMax;
    // No frame has run since the pick, so the shake has to begin within that call.
    for (int k = 1; k <= m.parts; ++k) EXPECT_EQ(moving(k), inRange && k == n) << GetParam() << " picked " << n << ", part " << k;
    float furthest = 0;
    // 65 frames are 0.65 s, just short of the wait; the 0.1 s below brings the time to 0.75 s. The
    // scale is read for numbers in range only, as 0 and parts + 1 have no node.
    for (int i = 0; i < 65; ++i) {
      h.frame();
      if (inRange) furthest = std::max(furthest, std::abs(part(n).scale().x - 1.0f));
    }
    if (inRange) {
      EXPECT_GT(furthest, 0.0f) << n;
      EXPECT_LE(furthest, 0.1001f) << "a shake of strength 0.1: " << n;
    }
    EXPECT_TRUE(FamilyProbe::opened.empty()) << GetParam() << " " << n << " opened before the 0.7 s wait";
    h.seconds(0.1);
    const bool opens = inRange || !m.outsideEndsAtOnce;
    EXPECT_EQ(FamilyProbe::opened.size(), opens ? 1u : 0u) << GetParam() << " " << n;
    if (!opens) {
      EXPECT_EQ(h.sceneName(), GetParam());
    }
  }
}

TEST_P(Family, LeavingTheScreenStopsTweensOnlyWhereTheTableSaysSo) {
  ASSERT_TRUE(host.scene().tweens().active());
  // Called directly, without a change of scene, so that the same scene's tweens can be looked at
  // afterwards.
  probe().onDisable();
  EXPECT_EQ(host.scene().tweens().active(), !m.stopsTweensOnLeaving) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Members, Family,
                         ::testing::Values("SelectMain", "SelectPA", "SelectAA", "SelectAB", "SelectTSA", "SelectEFLA"));

}  // namespace
}  // namespace vorn
