// The scene registry: every scene the app names has a controller and loads from its layout.
#include "screens/base/registry.h"

#include <gtest/gtest.h>

#include <memory>

#include "headless/test_host.h"

namespace vorn {
namespace {

using headless::TestHost;

TEST(Registry, EverySceneOfTheAppLoadsFromItsLayoutFile) {
  engine::SceneRegistry registry;
  SharedState state;
  const BuildSettings settings = headless::testSettings();
  AppContext ctx{state, settings};
  registerScreens(registry, ctx);
  const auto names = registry.names();
  EXPECT_EQ(names.size(), 18u);
  for (const std::string& scene : names) {
    auto h = std::make_unique<TestHost>();
    h->state.app.language = "tw";
    h->state.books.bookno = 1;  // the unit page of book videos goes back without a unit
    h->start(scene);
    EXPECT_EQ(h->sceneName(), scene);
    h->frames(2);
  }
}

}  // namespace
}  // namespace vorn
