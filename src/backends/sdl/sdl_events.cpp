/*
 * Turns SDL mouse, key and text events into UI events posted to the runtime. translate picks the
 * handler by event type, and pointer positions are converted from window to canvas coordinates
 * before anything uses them. Presses, moves, releases and keys are told to input_ before the
 * matching event is posted, and its held state decides whether a motion is a drag or a hover.
 * text_ holds the input method's composition: while one is under way, key presses stop here and
 * the text events carry it forward or end it.
 */
#include "backends/sdl/sdl_events.h"

#include <optional>
#include <string>
#include <utility>

namespace vorn::backend {

namespace {

// Matches the physical key first, then the key code the layout gives it. So M, F and L are found
// by their place on the keyboard, the brackets by what they type. nullopt means the press is to be
// ignored, while Key::Other is still a press and gets posted.
std::optional<platform::Key> keyOf(const SDL_Keysym& k) {
  switch (k.scancode) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:
      return platform::Key::Back;
    case SDL_SCANCODE_TAB:
      return platform::Key::Tab;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
      return platform::Key::Return;
    case SDL_SCANCODE_BACKSPACE:
      return platform::Key::Backspace;
    case SDL_SCANCODE_SPACE:
      return platform::Key::Space;
    case SDL_SCANCODE_LEFT:
      return platform::Key::Left;
    case SDL_SCANCODE_RIGHT:
      return platform::Key::Right;
    case SDL_SCANCODE_M:
      return platform::Key::M;
    case SDL_SCANCODE_F:
      return platform::Key::F;
    case SDL_SCANCODE_AUDIOPLAY:
      return platform::Key::MediaPlay;
    case SDL_SCANCODE_AUDIONEXT:
      return platform::Key::MediaNext;
    case SDL_SCANCODE_AUDIOPREV:
      return platform::Key::MediaPrev;
    case SDL_SCANCODE_AUDIOSTOP:
      return platform::Key::MediaStop;
    case SDL_SCANCODE_L:
      return platform::Key::L;
    default:
      break;
  }
  // The speed keys by the character they type on the keyboard's layout, as mpv takes them.
  if (k.sym == SDLK_LEFTBRACKET) return platform::Key::LeftBracket;
  if (k.sym == SDLK_RIGHTBRACKET) return platform::Key::RightBracket;
  // Media keys that a keyboard map gives another scancode arrive by their key code.
  switch (k.sym) {
    case SDLK_AUDIOPLAY: return platform::Key::MediaPlay;
    case SDLK_AUDIONEXT: return platform::Key::MediaNext;
    case SDLK_AUDIOPREV: return platform::Key::MediaPrev;
    case SDLK_AUDIOSTOP: return platform::Key::MediaStop;
    default: break;
  }
  // Modifier keys alone are not key presses of the app.
  switch (k.sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK:
      return std::nullopt;
    default:
      return platform::Key::Other;
  }
}

// Text input as typed, without control characters (Tab, Return and Backspace arrive
// as keys).
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Bytes from 0x80 up pass, so UTF-8 characters stay whole. Line breaks are dropped, not
    // replaced: "a", newline, "b" becomes "ab".
    const auto u = static_cast<unsigned char>(*p);
    if (u >= 0x20 && u != 0x7f) out += *p;
  }
  return out;
}

}  // namespace

// True means the event's type belongs here, even when nothing was posted, as for a right click or
// a repeated key.
bool EventTranslator::translate(const SDL_Event& e, engine::Runtime& rt, double now) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
      pointer(e, rt);
      return true;
    case SDL_KEYDOWN:
      key(e.key, rt);
      return true;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT:
      text(e, rt, now);
      return true;
    default:
      return false;
  }
}

void EventTranslator::pointer(const SDL_Event& e, engine::Runtime& rt) {
  using K = engine::UiEvent::Kind;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        const auto p = geometry_.toCanvas(e.button.x, e.button.y);
        input_.press(p);
        rt.post({K::PointerDown, p.x, p.y});
      }
      break;
    case SDL_MOUSEBUTTONUP:
      // A release is passed on only while input_ reports a held pointer, so a stray one posts
      // nothing.
      if (e.button.button == SDL_BUTTON_LEFT && input_.held()) {
        const auto p = geometry_.toCanvas(e.button.x, e.button.y);
        input_.release(p);
        rt.post({K::PointerUp, p.x, p.y});
      }
      break;
    case SDL_MOUSEMOTION: {
      const auto p = geometry_.toCanvas(e.motion.x, e.motion.y);
      input_.move(p);
      // Only a held pointer drags; plain hovering just picks the cursor shape.
      if (input_.held()) rt.post({K::PointerMove, p.x, p.y});
      else cursors_.update(rt, geometry_.canvas(), p);
      break;
    }
    case SDL_MOUSEWHEEL: {
      float steps = e.wheel.preciseY;
      // A flipped wheel reports its values with the opposite sign, so -1 becomes 1 and both
      // settings mean the same direction from here on.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      const auto p = geometry_.toCanvas(e.wheel.mouseX, e.wheel.mouseY);
      // A purely sideways scroll has no vertical steps and posts nothing.
      if (steps != 0) rt.post({K::Wheel, p.x, p.y, steps});
      break;
    }
    default:
      break;
  }
}

void EventTranslator::key(const SDL_KeyboardEvent& e, engine::Runtime& rt) {
  using K = engine::UiEvent::Kind;
  const auto k = keyOf(e.keysym);
  if (!k) return;
  // Held Backspace repeats; the other keys count once per press.
  if (e.repeat && *k != platform::Key::Backspace) return;
  if (text_.composing()) return;  // while composing, the input method has the keys
  // Tested by key code, so it follows the letter V of the layout. Without a focused input the
  // press goes on below as an ordinary key. Repeats were dropped above, so holding the keys pastes
  // once.
  if (e.keysym.sym == SDLK_v && (e.keysym.mod & (KMOD_CTRL | KMOD_GUI)) && text_.hasFocus()) {
    // Paste: the clipboard's text as if typed (one line, no control characters).
    if (char* clip = SDL_GetClipboardText()) {
      std::string t = printable(clip);
      // SDL hands over ownership of the clipboard string; the filtered copy is already made.
      SDL_free(clip);
      if (!t.empty()) {
        engine::UiEvent ev{K::Text};
        ev.text = std::move(t);
        rt.post(ev);
      }
    }
    // The shortcut is used up even when the clipboard gave nothing, so no key event follows it.
    return;
  }
  // A repeating Backspace is posted each time but told to input_ only at its first press.
  if (!e.repeat) input_.key(*k);
  engine::UiEvent ev{K::Key};
  ev.key = *k;
  rt.post(ev);
}

void EventTranslator::text(const SDL_Event& e, engine::Runtime& rt, double now) {
  switch (e.type) {
    case SDL_TEXTINPUT: {
      std::string t = printable(e.text.text);
      // Committed text ends the composition even if filtering left nothing of it to post.
      text_.endComposition();
      if (!t.empty()) {
        engine::UiEvent ev{engine::UiEvent::Kind::Text};
        ev.text = std::move(t);
        rt.post(ev);
      }
      break;
    }
    case SDL_TEXTEDITING:
      text_.compose(e.edit.text, e.edit.start, now);
      break;
    case SDL_TEXTEDITING_EXT:
      text_.compose(e.editExt.text ? e.editExt.text : "", e.editExt.start, now);
      // The text of this event type is allocated by SDL and belongs to the receiver, so it is
      // freed once compose has returned.
      SDL_free(e.editExt.text);
      break;
    default:
      break;
  }
}

}  // namespace vorn::backend
