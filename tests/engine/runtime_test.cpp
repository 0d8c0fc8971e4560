// The scene host: scene loads at the end of the frame, routines and delayed calls die with
// their scene, handlers are checked against the layout when the scene loads.
#include "engine/runtime.h"

#include <gtest/gtest.h>

#include <fstream>

#include "headless/fakes.h"

namespace vorn::engine {
namespace {

namespace fs = std::filesystem;

constexpr double kDt = 1.0 / 64;  // exact in binary: 32 frames are 0.5 s

// What the scenes did, in order. It belongs to the fixture and not to a scene, so the record
// carries on across scene loads and shows whether an old scene still ran.
struct Recorder {
  std::vector<std::string> events;
};

// A scene whose controller starts a request routine, a timed routine and a delayed call.
class Probe : public Controller {
 public:
  // The names registered here are the ones a layout may call. Loading a scene checks its layout
  // against them, including the kind of argument: "pick" takes an int, so a string there is
  // refused.
  Probe(Scene& s, Recorder& r) : Controller(s), rec(r) {
    handler("tick", &Probe::tick);
    handler("pick", &Probe::pick);
    handler("named", &Probe::named);
    handler("clicked", &Probe::clicked);
    handler("call1", &Probe::call1);
    handler("call2", &Probe::call2);
    handler("goTwice", &Probe::goTwice);
  }
  void setup() override { rec.events.push_back("setup " + scene().name()); }
  void tick() { rec.events.push_back("tick"); }
  void pick(int n) { rec.events.push_back("pick " + std::to_string(n)); }
  void named(std::string s) { rec.events.push_back("named " + s); }
  void waitFor(std::string url) { startRoutine(request(std::move(url))); }
  // The url is taken by value because the routine outlives the call that started it: the copy
  // lives in the coroutine's frame, where a reference would dangle after the first wait.
  Routine request(std::string url) {
    auto www = http().get(url);
    co_await *www;
    rec.events.push_back("reply " + (www->error().empty() ? www->text() : "error " + www->error()));
  }
  Routine timed() {
    rec.events.push_back("timed start");
    co_await realSeconds(0.5);
    rec.events.push_back("timed 0.5");
    co_await nextFrame();
    rec.events.push_back("timed next");
  }
  void startTimed() { startRoutine(timed()); }
  void later(double s) { invoke("tick", s); }

  // For the scene-load rule: every piece of scene code of a frame notes itself, and the
  // one named `loadOn` asks for scene "B".
  std::string loadOn;
  bool noteUpdates = false;
  std::string loadOnDisable;
  // The event is recorded before the load is requested, so the one that triggers a load still
  // appears in the record. An empty loadOn matches no event.
  void note(const std::string& what) {
    rec.events.push_back(what);
    if (what == loadOn) loadScene("B");
  }
  void clicked(int n) { note("click " + std::to_string(n)); }
  void call1() { note("call 1"); }
  void call2() { note("call 2"); }
  void goTwice() {
    loadScene("B");
    loadScene("A");
  }
  // Silent unless asked, as otherwise each frame would add an event and the exact comparisons of
  // the other tests would fail.
  void update() override {
    if (noteUpdates) note("update");
  }
  void onDisable() override {
    if (!loadOnDisable.empty()) loadScene(loadOnDisable);
  }
  Routine after(double s, std::string label) {
    co_await realSeconds(s);
    note(label);
  }
  // The counter lives in the callback and counts events of whatever kind, so the first is "video
  // 1" and the second "video 2".
  platform::VideoPlayback& video() {
    return createVideo([this, n = 0](const platform::VideoEvent&) mutable { note("video " + std::to_string(++n)); });
  }
  using Controller::startRoutine;
  using Controller::invoke;
  using Controller::focus;
  using Controller::cancelInvoke;
  using Controller::isInvoking;
  using Controller::loadScene;
  Recorder& rec;
};

struct RuntimeTest : ::testing::Test {
  // Process id and test name keep tests that run at the same time out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("vorn_rt_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  headless::CapturingLog log;
  headless::FakeHttp http;
  headless::MemoryFiles files;
  headless::FakeKeyStore keys;
  headless::FixedDevice device;
  headless::FakeScreen screen;
  headless::FakeAudioDevice audio;
  headless::FakeVideoDevice video;
  headless::FakeInput input;
  Recorder rec;
  std::unique_ptr<Runtime> rt;
  // The clock given to the runtime. It moves by kDt per frame() and not with real time, so delays
  // come due on exact frames.
  double real = 0;

  void SetUp() override {
    fs::create_directories(dir);
    const char* simple = R"({"root": {"name": "Canvas", "anchor": "fill", "children": [
        {"name": "Button", "kind": "button", "size": [100, 50], "onClick": "tick"},
        {"name": "Five", "kind": "button", "pos": [300, 0], "onClick": {"call": "pick", "arg": 5}},
        {"name": "Cover", "kind": "panel", "anchor": "fill", "color": "#00000080", "active": false},
        {"name": "Busy", "kind": "image", "spin": 90, "active": false}]}})";
    // A and B share one layout; the scene's name is what tells them apart after a load.
    write("A.json", simple);
    write("B.json", simple);
    write("C.json", R"({"root": {"name": "Canvas", "anchor": "fill", "children": [
        {"name": "One", "kind": "button", "onClick": {"call": "clicked", "arg": 1}},
        {"name": "Two", "kind": "button", "onClick": {"call": "clicked", "arg": 2}},
        {"name": "Twice", "kind": "button", "onClick": "goTwice"}]}})");
    // An input and a button, and two modal panels over them: a transparent one with its own
    // input and button, and a dimmed one drawn over both.
    write("M.json", R"({"root": {"name": "Canvas", "anchor": "fill", "children": [
        {"name": "Field", "kind": "input", "pos": [0, 200], "size": [400, 60], "onValueChanged": "named"},
        {"name": "Button", "kind": "button", "size": [100, 50], "onClick": "tick"},
        {"name": "Dialog", "anchor": "fill", "modal": true, "active": false, "children": [
          {"name": "Inner", "kind": "input", "pos": [0, -200], "size": [400, 60], "onValueChanged": "named"},
          {"name": "Ok", "kind": "button", "pos": [300, 0], "size": [100, 50], "onClick": {"call": "pick", "arg": 1}}]},
        {"name": "Cover", "anchor": "fill", "color": "#00000080", "modal": true, "active": false, "children": [
          {"name": "Close", "kind": "button", "pos": [-300, 0], "size": [100, 50], "onClick": {"call": "pick", "arg": 2}}]}]}})");
  }
  void TearDown() override {
    // The runtime goes first, while the fakes, the recorder and the layout folder that its scenes
    // use still exist.
    rt.reset();
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  // Input as the hosts send it, handled in the next frame.
  void type(const std::string& text) { rt->post({UiEvent::Kind::Text, 0, 0, 0, text}); }
  void backspace() { rt->post({UiEvent::Kind::Key, 0, 0, 0, "", platform::Key::Backspace}); }
  // Down and up at the same point make a click. Both are only queued here, so a frame() must
  // follow before any effect can be checked.
  void press(float x, float y) {
    rt->post({UiEvent::Kind::PointerDown, x, y});
    rt->post({UiEvent::Kind::PointerUp, x, y});
  }
  void click(const std::string& path) { rt->post({UiEvent::Kind::Click, 0, 0, 0, path}); }
  Node& node(const std::string& name) { return *rt->findNode(name); }
  // Builds a fresh runtime over the same fakes and recorder. "Bad" is registered, but its file is
  // written by the tests that need it, before they call this. A faulty layout makes this call
  // throw LayoutError.
  void start(const std::string& scene = "A") {
    SceneRegistry reg;
    for (const char* n : {"A", "B", "Bad", "C", "M"})
      reg.add(n, [this](Scene& s) { return std::make_unique<Probe>(s, rec); });
    rt = std::make_unique<Runtime>(Services{log, http, files, keys, device, screen, audio, video}, std::move(reg), dir);
    rt->start(scene);
  }
  // The cast holds because the registry creates a Probe for every scene. Fetch it again after a
  // scene load, since the controller changes with the scene.
  Probe& probe() { return *static_cast<Probe*>(rt->scene()->controller()); }
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      real += kDt;
      rt->frame({kDt, real}, input);
    }
  }
};

TEST_F(RuntimeTest, SceneLoadTakesEffectAtTheEndOfTheFrame) {
  start();
  probe().loadScene("B");
  EXPECT_EQ(rt->scene()->name(), "A");
  frame();
  EXPECT_EQ(rt->scene()->name(), "B");
  EXPECT_EQ(rec.events, (std::vector<std::string>{"setup A", "setup B"}));
}

// Two of every kind of scene code are due in one frame; whichever of them asks for a scene
// load first, nothing of the old scene runs after it in that frame, and later frames run
// none of it either.
TEST_F(RuntimeTest, OncePendingALoadStopsAllFurtherSceneCodeOfTheFrame) {
  // This is also the order in which a frame runs scene code: video events, input, delayed calls,
  // update, routines. The expected records below are cut from this list, so a change of that order
  // must be made here too.
  const std::vector<std::string> order = {"video 1", "video 2", "click 1", "click 2", "call 1",
                                          "call 2",  "update",  "routine 1", "routine 2"};
  // The last round, with k equal to the size, asks for no load and shows that all nine events do
  // occur when nothing stops them.
  for (size_t k = 0; k <= order.size(); ++k) {
    const std::string loadOn = k < order.size() ? order[k] : "";
    rec.events.clear();
    real = 0;
    start("C");
    Probe& p = probe();
    p.loadOn = loadOn;
    platform::VideoPlayback& v = p.video();
    p.invoke("call1", 0.25);
    p.invoke("call2", 0.25);
    p.startRoutine(p.after(0.25, "routine 1"));
    p.startRoutine(p.after(0.25, "routine 2"));
    frame(15);
    // 15 frames are 15/64 s, just under 0.25 s; the 16th reaches it exactly.
    ASSERT_EQ(rec.events, (std::vector<std::string>{"setup C"})) << "nothing is due before frame 16";
    auto& fake = static_cast<headless::FakeVideoPlayback&>(v);
    fake.emit({platform::VideoEvent::Kind::Started});
    fake.emit({platform::VideoEvent::Kind::EndReached});
    rt->post({UiEvent::Kind::Click, 0, 0, 0, "One"});
    rt->post({UiEvent::Kind::Click, 0, 0, 0, "Two"});
    p.noteUpdates = true;
    frame();  // 0.25 s: everything is due now

    std::vector<std::string> want = {"setup C"};
    // The events up to and including the one that asks for the load. For k = 2 that is "video 1",
    // "video 2" and "click 1", followed by "setup B".
    want.insert(want.end(), order.begin(), order.begin() + static_cast<long>(std::min(k + 1, order.size())));
    if (k < order.size()) want.push_back("setup B");
    EXPECT_EQ(rec.events, want) << "load asked for by " << loadOn;
    EXPECT_EQ(rt->scene()->name(), k < order.size() ? "B" : "C") << loadOn;
    frame(60);
    // After a load the new Probe has noteUpdates off, so 60 more frames add nothing; without one,
    // C adds an update per frame.
    EXPECT_EQ(rec.events.size(), want.size() + (k < order.size() ? 0 : 60)) << loadOn;  // C's updates only
  }
}

TEST_F(RuntimeTest, FirstSceneLoadOfAFrameWinsAndLaterOnesAreLoggedAndDropped) {
  start("C");
  rt->post({UiEvent::Kind::Click, 0, 0, 0, "Twice"});  // loads "B", then "A"
  frame();
  EXPECT_EQ(rt->scene()->name(), "B");
  EXPECT_EQ(rt->sceneHistory(), (std::vector<std::string>{"C", "B"}));
  EXPECT_TRUE(log.contains(R"(scene load of "A" dropped: "B" is already loading)")) << log.all();
  frame(3);
  EXPECT_EQ(rt->scene()->name(), "B");
  EXPECT_FALSE(rt->loadPending());

  // A load asked for while the old scene ends loses too.
  probe().loadOnDisable = "C";
  // The load of "A" is pending when B ends, and B's onDisable then asks for "C". The request that
  // came first stands.
  probe().loadScene("A");
  frame();
  EXPECT_EQ(rt->scene()->name(), "A");
  EXPECT_TRUE(log.contains(R"(scene load of "C" dropped: "A" is already loading)")) << log.all();
  frame(3);
  EXPECT_EQ(rt->sceneHistory(), (std::vector<std::string>{"C", "B", "A"}));

  // The rule holds per frame: the next frame's first request loads again.
  probe().loadScene("B");
  frame();
  EXPECT_EQ(rt->scene()->name(), "B");
}

// Canvas points (1280 x 720, top-left origin) of the controls of M.json.
constexpr float kFieldX = 640, kFieldY = 160, kButtonX = 640, kButtonY = 360, kInnerX = 640, kInnerY = 560,
                kOkX = 940, kOkY = 360, kCloseX = 340, kCloseY = 360;

// The control points follow from the layout: Field at [0, 200] lies 200 above the centre, at y 360
// - 200 = 160, and Ok at [300, 0] lies at x 640 + 300 = 940.
TEST_F(RuntimeTest, ModalPanelTakesPointerTextKeysAndFocusFromWhatLiesBehindIt) {
  start("M");
  Scene& s = *rt->scene();
  Node& field = node("Field");
  press(kFieldX, kFieldY);
  type("ab");
  frame();
  ASSERT_EQ(field.text(), "ab");
  ASSERT_EQ(s.focused(), &field);

  node("Dialog").show();  // transparent: only its being modal keeps the pointer off what is behind
  EXPECT_EQ(s.focused(), nullptr) << "the host must see no focused input: no caret, no input method";
  rec.events.clear();
  type("cd");
  backspace();
  press(kButtonX, kButtonY);
  press(kFieldX, kFieldY);
  click("Button");
  click("Field");
  frame();
  EXPECT_EQ(field.text(), "ab");
  EXPECT_EQ(rec.events, std::vector<std::string>{});
  EXPECT_EQ(s.focused(), nullptr);
  // The hit test yields nothing here, neither the button behind nor the transparent dialog itself.
  EXPECT_EQ(hitTest(s.root(), rt->canvasSize(), kButtonX, kButtonY), nullptr);
  EXPECT_TRUE(log.contains("click on an object behind the modal Canvas/Dialog: Button")) << log.all();
  probe().focus(field);  // the screen's own focus() cannot reach behind it either
  EXPECT_EQ(s.focused(), nullptr);
  EXPECT_FALSE(s.reachable(field));
  EXPECT_TRUE(s.reachable(node("Ok")));

  // What lies inside the modal works as usual.
  press(kOkX, kOkY);
  press(kInnerX, kInnerY);
  type("x");
  frame();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"pick 1", "named x"}));
  EXPECT_EQ(s.focused(), &node("Inner"));

  // Closed, the modal hands the focus back to the input focused behind it.
  node("Dialog").hide();
  EXPECT_EQ(s.focused(), &field);
  type("e");
  backspace();
  backspace();
  frame();
  // "ab" and "e" make "abe", and two backspaces leave "a". The earlier backspace, sent while the
  // dialog was open, took nothing away.
  EXPECT_EQ(field.text(), "a");
  EXPECT_EQ(node("Inner").text(), "x");
}

TEST_F(RuntimeTest, OnlyTheTopmostShownModalTakesInput) {
  start("M");
  Scene& s = *rt->scene();
  node("Dialog").show();
  press(kInnerX, kInnerY);
  frame();
  ASSERT_EQ(s.focused(), &node("Inner"));
  node("Cover").show();  // later in the tree: drawn over the dialog
  EXPECT_EQ(s.topModal(), &node("Cover"));
  EXPECT_EQ(s.focused(), nullptr);
  rec.events.clear();
  // Nothing has the focus in the cover, so this text must be lost and not reach the input of the
  // dialog below.
  type("y");
  press(kOkX, kOkY);
  click("Ok");
  press(kCloseX, kCloseY);
  frame();
  EXPECT_EQ(node("Inner").text(), "");
  EXPECT_EQ(rec.events, (std::vector<std::string>{"pick 2"}));
  // A press beside the controls of the cover clears only the cover's own focus.
  press(100, 100);
  frame();
  node("Cover").hide();
  // The dialog kept its own focus while covered; the press at (100, 100) did not clear it.
  EXPECT_EQ(s.focused(), &node("Inner"));
  // A modal inside a hidden parent is not shown and takes nothing.
  node("Dialog").hide();
  EXPECT_EQ(s.topModal(), nullptr);
  press(kButtonX, kButtonY);
  frame();
  EXPECT_EQ(rec.events.back(), "tick");
}

TEST_F(RuntimeTest, ModalFlagOfALayoutIsTrueOrFalse) {
  write("Bad.json", R"({"root": {"name": "Canvas", "children": [{"name": "Box", "modal": "yes"}]}})");
  try {
    start("Bad");
    FAIL() << "loaded";
  } catch (const LayoutError& e) {
    EXPECT_NE(std::string(e.what()).find("Bad.json: /Canvas/Box.modal"), std::string::npos) << e.what();
  }
}

TEST_F(RuntimeTest, ReplyAfterASceneChangeIsNeverHandled) {
  start();
  probe().waitFor("https://x/slow");
  probe().waitFor("https://x/fast");
  // Requests are numbered in the order they were made, so 1 is the fast one and 0 stays open.
  http.reply(1, {"fast-body"});
  frame();
  EXPECT_EQ(rec.events.back(), "reply fast-body");
  probe().loadScene("B");
  frame();
  EXPECT_TRUE(http.requests()[0].cancelled);
  // A reply that arrives for the cancelled request must not resume the routine, whose scene is
  // gone.
  http.reply(0, {"late-body"});
  frame(3);
  for (auto& e : rec.events) EXPECT_NE(e, "reply late-body");
}

TEST_F(RuntimeTest, DelayedCallsAndTimedRoutinesDieWithTheirScene) {
  start();
  probe().later(0.2);
  probe().startTimed();
  EXPECT_TRUE(probe().isInvoking("tick"));
  probe().loadScene("B");
  frame();
  // 60 frames are about 0.94 s, well past both the 0.2 s call and the 0.5 s wait, so either would
  // show in the record if it had survived.
  frame(60);
  for (auto& e : rec.events) {
    EXPECT_NE(e, "tick");
    EXPECT_NE(e, "timed 0.5");
  }
}

TEST_F(RuntimeTest, DelayedCallRunsOnceAfterItsDelayAndCanBeCancelled) {
  start();
  probe().later(0.5);
  // 31 frames are 31/64 s, one short of the 0.5 s asked for.
  frame(31);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "tick"), 0);
  frame(1);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "tick"), 1);
  frame(60);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "tick"), 1);
  probe().later(0.1);
  probe().cancelInvoke("tick");
  EXPECT_FALSE(probe().isInvoking("tick"));
  frame(30);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "tick"), 1);
  // A zero delay runs in the next frame, not in the one that asked.
  probe().later(0);
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "tick"), 1);
  frame();
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "tick"), 2);
}

TEST_F(RuntimeTest, RoutineRunsToItsFirstWaitThenResumesOnTime) {
  start();
  // The routine runs inside this call up to its first wait, so "timed start" is recorded before
  // any frame.
  probe().startTimed();
  EXPECT_EQ(rec.events.back(), "timed start");
  frame(31);
  EXPECT_EQ(rec.events.back(), "timed start");
  frame(1);
  EXPECT_EQ(rec.events.back(), "timed 0.5");
  frame(1);
  EXPECT_EQ(rec.events.back(), "timed next");
  EXPECT_EQ(rt->scene()->routines().size(), 0u);
}

TEST_F(RuntimeTest, ClicksCallTheirHandlerWithTheLayoutArgument) {
  start();
  rt->post({UiEvent::Kind::Click, 0, 0, 0, "Five"});
  // Button has no position in the layout and so sits at the canvas centre, 640, 360. Its click
  // comes second in the record because events are handled in the order they were posted.
  rt->post({UiEvent::Kind::PointerDown, 640, 360});
  rt->post({UiEvent::Kind::PointerUp, 640, 360});
  frame();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"setup A", "pick 5", "tick"}));
}

TEST_F(RuntimeTest, ShownPanelBlocksThePointerToWhatIsBelow) {
  start();
  // Cover is not modal in this layout; as a shown panel that fills the canvas it takes the press
  // itself.
  rt->findNode("Cover")->show();
  rt->post({UiEvent::Kind::PointerDown, 640, 360});
  rt->post({UiEvent::Kind::PointerUp, 640, 360});
  frame();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"setup A"}));
}

TEST_F(RuntimeTest, LayoutNamingAMissingHandlerFailsAtLoadWithFileAndName) {
  write("Bad.json", R"({"root": {"name": "Canvas", "children": [{"name": "Go", "kind": "button", "onClick": "tik"}]}})");
  try {
    start("Bad");
    FAIL() << "loaded";
  } catch (const LayoutError& e) {
    EXPECT_NE(std::string(e.what()).find("Bad.json"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("'tik'"), std::string::npos) << e.what();
  }
}

TEST_F(RuntimeTest, LayoutPassingTheWrongArgumentKindFails) {
  write("Bad.json", R"({"root": {"name": "Canvas", "children": [
      {"name": "Go", "kind": "button", "onClick": {"call": "pick", "arg": "five"}}]}})");
  // The mismatch is found while the scene loads, not at the first click.
  EXPECT_THROW(start("Bad"), LayoutError);
}

TEST_F(RuntimeTest, IdleSceneNeedsNoFramesButADeadlineForItsCall) {
  start();
  frame();
  EXPECT_FALSE(rt->wantsNextFrame());
  // A negative deadline means that nothing is waiting for a time.
  EXPECT_LT(rt->nextDeadline(), 0);
  probe().later(2.0);
  EXPECT_NEAR(rt->nextDeadline(), real + 2.0, 1e-9);
  probe().startTimed();
  // The deadline is the earliest of all waits: the routine's 0.5 s now comes before the call's 2
  // s.
  EXPECT_NEAR(rt->nextDeadline(), real + 0.5, 1e-9);
  probe().waitFor("https://x/pending");
  // A request in flight has no known time, so frames must keep coming until it is answered.
  EXPECT_TRUE(rt->wantsNextFrame());
}

TEST_F(RuntimeTest, SpinningNodeTurnsOnlyWhileShownAndKeepsFramesComing) {
  start();
  Node* busy = rt->findNode("Busy");
  frame(32);
  EXPECT_EQ(busy->rotation(), 0);
  EXPECT_FALSE(rt->wantsNextFrame());
  busy->show();
  EXPECT_TRUE(rt->wantsNextFrame());
  frame(32);  // 0.5 s at 90 degrees a second
  EXPECT_NEAR(busy->rotation(), 45, 0.01);
  busy->hide();
  // Hiding stops the turning but keeps the angle reached; the node does not go back to 0.
  frame(32);
  EXPECT_NEAR(busy->rotation(), 45, 0.01);
  EXPECT_FALSE(rt->wantsNextFrame());
}

}  // namespace
}  // namespace vorn::engine
