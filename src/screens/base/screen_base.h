#pragma once
#include "core/profile.h"
#include "core/texts.h"
#include "engine/controller.h"
#include "engine/runtime.h"
#include "screens/base/app_context.h"

namespace vorn {

// Base of the app's controllers: the engine's controller plus the shared state, named as
// the screens use them (`app.language`, `books.bookno`, ...).
class LoginCheck;

class ScreenBase : public engine::Controller {
  friend class LoginCheck;

 public:
  ScreenBase(engine::Scene& scene, AppContext& ctx)
      : engine::Controller(scene),
        app(ctx.state.app),
        player(ctx.state.player),
        books(ctx.state.books),
        calendars(ctx.state.calendars),
        settings(ctx.settings),
        ctx_(ctx) {}

 protected:
  AppData& app;
  PlayerData& player;
  BooksData& books;
  CalendarsData& calendars;
  const BuildSettings& settings;

  const TextTable& texts() const { return textsFor(app.language); }
  ProfileStore profiles() const { return ProfileStore(files(), keyStore(), log()); }
  // Endpoint of the current edition.
  const std::string& endpoint() const { return app.language == "tw" ? app.urlTW : app.urlCN; }
  AppContext& context() const { return ctx_; }

 private:
  AppContext& ctx_;
};

}  // namespace vorn
