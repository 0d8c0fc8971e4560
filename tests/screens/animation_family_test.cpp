// Every member of the button animation family, driven by its row: the entrance groups 0.1 s
// apart, the objects each step shows, the shaken range and the 0.7 s wait before the next
// screen. Each member is probed with a small layout holding just its animated parts.
#include "screens/frame/button_animations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "headless/test_host.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using headless::TestHost;

// Runs the shared animation code through a bare probe screen, once per family member named at the
// end. The fixture writes a layout holding just the objects the member's AnimationRow needs,
// registers the probe under that scene name and starts it, which begins the entrance. A test then
// steps time, or calls pick(), which stores the selection and starts the wait that ends in
// openSelected(). The row supplies every expected value, so a test checks that the code follows
// its row, not that the row's numbers are right.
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
  // Static because openSelected() leaves the scene that owns the controller, and the tests read
  // the list after that. SetUp and each pick clear it.
  static inline std::vector<int> opened;

 protected:
  void openSelected(int n) override {
    opened.push_back(n);
    loadScene("Login");
  }
};

struct Family : ::testing::TestWithParam<const char*> {
  // Process id and fixture address keep test runs in parallel out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("vorn_family_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TestHost host;
  void SetUp() override {
    FamilyProbe::opened.clear();
    fs::create_directories(dir);
    const std::string scene = GetParam();
    const AnimationRow& row = animationRowOf(scene);
    // Builds the JSON list: parts btnTransform1 to btnTransformN, then the objects that the steps
    // show, inactive so that their appearance can be seen.
    std::string children = R"({"name": "m_logout", "active": false}, {"name": "m_bg", "kind": "image"})";
    for (int n = 1; n <= row.parts; ++n)
      children += R"(, {"name": "btnTransform)" + std::to_string(n) + R"(", "kind": "image", "size": [10, 10]})";
    for (auto& step : row.shown)
      for (auto& name : step) children += R"(, {"name": ")" + name + R"(", "active": false})";
    std::ofstream(dir / (scene + ".json"))
        << R"({"images": {"imgBgTw": "x.png"}, "root": {"name": "Canvas", "children": [)" << children << "]}}";
    // openSelected() loads "Login", and the host reads layouts from this directory alone once it
    // is set.
    fs::copy_file(headless::layoutDir() / "Login.json", dir / "Login.json");
    host.layouts = dir;
    // At 100 frames a second, a 0.1 s step is ten frames. This and the settings around it must
    // precede start().
    host.dt = 1.0 / 100;
    host.customize = [scene](engine::SceneRegistry& r, AppContext& ctx) {
      r.add(scene, [&ctx](engine::Scene& s) { return std::make_unique<FamilyProbe>(s, ctx); });
    };
    host.start(scene);
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool moving(int n) {
    return host.scene().tweens().isTweening(host.node("btnTransform" + std::to_string(n)));
  }
  FamilyProbe& probe() { return static_cast<FamilyProbe&>(*host.scene().controller()); }
};

TEST_P(Family, EntranceGroupsComeOneTenthOfASecondApart) {
  const AnimationRow& row = animationRowOf(GetParam());
  for (size_t step = 0; step < row.punched.size(); ++step) {
    if (step > 0) host.seconds(0.1);
    // One more frame lets the group due at this moment start; the next group must still be at
    // rest.
    host.frame();
    for (int n : row.punched[step]) EXPECT_TRUE(moving(n)) << GetParam() << " step " << step + 1 << " part " << n;
    if (step + 1 < row.punched.size()) {
      for (int n : row.punched[step + 1]) EXPECT_FALSE(moving(n)) << GetParam() << " too early: part " << n;
    }
    if (step < row.shown.size()) {
      for (auto& name : row.shown[step]) EXPECT_TRUE(host.node(name).activeSelf()) << name;
    }
  }
  host.seconds(1.0);
  for (int n = 1; n <= row.parts; ++n) EXPECT_EQ(host.node("btnTransform" + std::to_string(n)).scale(), (engine::Vec3{1, 1, 1}));
}

TEST_P(Family, SelectionShakesItsRangeAndOpensAfterTheWait) {
  const AnimationRow& row = animationRowOf(GetParam());
  // Lets the entrance finish, so that a moving part below is moved by the shake.
  host.seconds(1.0);
  for (int n : {row.shakeMin, row.shakeMax, row.shakeMax + 1, 0}) {
    TestHost& h = host;
    if (h.sceneName() != GetParam()) {
      h.runtime().loadScene(GetParam());
      h.frame();
      h.seconds(1.0);
    }
    FamilyProbe::opened.clear();
    probe().pick(n);
    EXPECT_EQ(h.state.books.bookselect, n);
    const bool inRange = n >= row.shakeMin && n <= row.shakeMax;
    if (inRange) {
      // No frame has passed since pick(), so the routine has to start the shake at once, before
      // its first wait.
      EXPECT_TRUE(moving(n)) << n;
    }
    // 0.65 s and then 0.75 s bracket the 0.7 s wait.
    h.seconds(0.65);
    EXPECT_TRUE(FamilyProbe::opened.empty()) << n;
    h.seconds(0.1);
    // Outside the range nothing needs to shake; endOutsideRange decides whether the routine stops
    // there or still opens.
    const bool opens = inRange || !row.endOutsideRange;
    EXPECT_EQ(FamilyProbe::opened.size(), opens ? 1u : 0u) << GetParam() << " " << n;
  }
}

TEST_P(Family, LeavingTheScreenStopsTweensOnlyWhereTheRowSaysSo) {
  const AnimationRow& row = animationRowOf(GetParam());
  // Called with no time passed since the start, while entrance tweens are still running.
  probe().onDisable();
  EXPECT_EQ(host.scene().tweens().active(), !row.stopTweensOnDisable) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Members, Family,
                         ::testing::Values("SelectMain", "SelectPA", "SelectAA", "SelectAB", "SelectTSA", "SelectEFLA"));

}  // namespace
}  // namespace vorn
