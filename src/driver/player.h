#pragma once
// Plays a parsed script on the real host and the app: each command through its row of the
// command table (script.h), input injected through SDL's event queue so that the engine's
// hit testing decides what a tap reaches.
//
// Lifetime: the host, the app and the list of opened addresses outlive the player.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_instance.h"
#include "backends/sdl/sdl_host.h"
#include "driver/script.h"
#include "engine/node.h"
#include "engine/runtime.h"

namespace vorn::driver {

// A command that cannot do what it says; the driver prints it with the command's line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Player final : public CommandRunner {
 public:
  Player(backend::SdlHost& host, AppInstance& app, const std::vector<std::string>& openedUrls)
      : host_(host), app_(app), openedUrls_(openedUrls) {}

  // Runs the commands in order; throws ScriptError at the first that fails (line_ is its line).
  void run(const std::vector<Command>& commands);

  void tap(const Command& c) override;
  void tapBound(const Command& c) override;
  void type(const Command& c) override;
  void compose(const Command& c) override;
  void key(const Command& c) override;
  void drag(const Command& c) override;
  void wheel(const Command& c) override;
  void frames(const Command& c) override;
  void sleep(const Command& c) override;
  void run(const Command& c) override;
  void waitScene(const Command& c) override;
  void openScene(const Command& c) override;
  void waitVisible(const Command& c) override;
  void waitHidden(const Command& c) override;
  void waitIdle(const Command& c) override;
  void resize(const Command& c) override;
  void screenshot(const Command& c) override;
  void dump(const Command& c) override;
  void expectQuit(const Command& c) override;
  void waitPicture(const Command& c) override;
  void mark(const Command& c) override;

  int line_ = 0;

 private:
  engine::Runtime& rt() { return app_.runtime(); }
  [[noreturn]] void fail(const std::string& why) { throw ScriptError(why); }
  void step();
  std::string sceneName();
  engine::Node& node(const std::string& name);
  engine::Vec2 reachableCentre(const std::string& name);
  std::optional<engine::Vec2> reach(engine::Node& n, const std::string& label, std::string* why);
  void tapAt(engine::Vec2 at);
  template <class Pred>
  void waitUntil(double seconds, Pred done, const std::string& what);
  nlohmann::json tree();

  backend::SdlHost& host_;
  AppInstance& app_;
  const std::vector<std::string>& openedUrls_;
};

}  // namespace vorn::driver
