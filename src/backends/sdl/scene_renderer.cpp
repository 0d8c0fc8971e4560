#include "backends/sdl/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn::backend {

namespace {

using engine::Node;
using engine::NodeKind;
using engine::Rect;
using engine::Vec2;

constexpr SDL_Color kAccent{47, 125, 225, 255};
constexpr float kInputPadding = 16;

SDL_Color toSdl(engine::Color c) { return {c.r, c.g, c.b, c.a}; }

SDL_Color shaded(SDL_Color c, float shade, float alpha) {
  auto mul = [](Uint8 v, float f) { return static_cast<Uint8>(std::clamp(std::lround(v * f), 0L, 255L)); };
  return {mul(c.r, shade), mul(c.g, shade), mul(c.b, shade), mul(c.a, alpha)};
}

Affine scaleAbout(float cx, float cy, float s) { return {s, 0, 0, s, cx - s * cx, cy - s * cy}; }

size_t utf8Count(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `chars` characters of a UTF-8 text.
std::string utf8Prefix(const std::string& s, int chars) {
  size_t i = 0;
  for (int n = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      if (n == chars) break;
      ++n;
    }
  }
  return s.substr(0, i);
}

}  // namespace

void SceneRenderer::draw(engine::Scene& scene, Vec2 canvas, const DrawState& state, const engine::Node* from,
                         const engine::Node* until) {
  scene_ = &scene;
  canvas_ = canvas;
  state_ = &state;
  focusedRect_.reset();
  caret_.reset();
  from_ = from;
  until_ = until;
  painter_.setMuted(from != nullptr);
  drawNode(scene.root(), Affine{});
  painter_.setMuted(false);
  from_ = until_ = nullptr;
}

const engine::Node* SceneRenderer::occluder(const SDL_Rect& region, SDL_Rect* cover) const {
  const engine::Node* best = nullptr;
  int bestOrder = -1;
  const long half = static_cast<long>(region.w) * region.h / 2;
  for (const auto& [node, rec] : last_) {
    SDL_Rect in;
    if (rec.pass != lastPass_ || rec.order <= bestOrder || rec.cover.w <= 0 || !SDL_IntersectRect(&rec.cover, &region, &in)) continue;
    if (static_cast<long>(in.w) * in.h < half) continue;
    best = node;
    bestOrder = rec.order;
    *cover = in;
  }
  return best;
}

void SceneRenderer::Recorder::primitive(const SDL_Rect& b, std::size_t digest, const SDL_Rect* cover) {
  if (!current) return;
  current->digest ^= digest + 0x9e3779b97f4a7c15ull + (current->digest << 6) + (current->digest >> 2);
  if (cover && static_cast<long>(cover->w) * cover->h > static_cast<long>(current->cover.w) * current->cover.h)
    current->cover = *cover;
  if (!current->drew) {
    current->bounds = b;
    current->drew = true;
  } else {
    SDL_UnionRect(&current->bounds, &b, &current->bounds);
  }
}

void SceneRenderer::Recorder::note(std::size_t v) {
  if (current) current->digest ^= v + 0x9e3779b97f4a7c15ull + (current->digest << 6) + (current->digest >> 2);
}

void SceneRenderer::beginNode(Node& n) {
  if (!painter_.recording()) return;
  NodeRecord& r = records_[&n];
  r = NodeRecord{};
  r.pass = pass_;
  r.order = recorder_.next++;
  // The text itself too: a texture of another text may have come to the same address.
  r.digest = std::hash<std::string>{}(n.text()) ^ (std::hash<std::string>{}(n.placeholder()) << 1);
  recorder_.current = &r;
}

Damage SceneRenderer::damage(engine::Scene& scene, Vec2 canvas, const DrawState& state, SDL_Point output) {
  ++pass_;
  if (pass_ == lastPass_) ++pass_;  // after wrapping round
  recorder_.next = 0;
  painter_.setRecorder(&recorder_);
  draw(scene, canvas, state);
  painter_.setRecorder(nullptr);
  recorder_.current = nullptr;
  if (records_.size() > 2 * static_cast<size_t>(recorder_.next) + 64)
    std::erase_if(records_, [&](const auto& e) { return e.second.pass != pass_; });
  auto lastOf = [&](const engine::Node* node) -> const NodeRecord* {
    auto it = last_.find(node);
    return it == last_.end() || it->second.pass != lastPass_ ? nullptr : &it->second;
  };

  Damage out;
  if (!haveLast_ || lastScene_ != &scene || lastOutput_.x != output.x || lastOutput_.y != output.y ||
      lastCanvas_ != canvas) {
    out.full = true;
  } else {
    std::vector<SDL_Rect> rects;
    // What changed, in drawing order, for telling what lies beneath a turning picture.
    struct Change {
      const engine::Node* node;
      int order;
      SDL_Rect now, was;  // w 0: not drawn
    };
    std::vector<Change> changes;
    for (const auto& [node, now] : records_) {
      if (now.pass != pass_) continue;
      const NodeRecord* last = lastOf(node);
      if (!last) {
        if (now.drew) rects.push_back(now.bounds), changes.push_back({node, now.order, now.bounds, {}});
        continue;
      }
      const NodeRecord& was = *last;
      const bool same = was.drew == now.drew && was.digest == now.digest &&
                        (!now.drew || SDL_RectEquals(&was.bounds, &now.bounds));
      if (!same) {
        if (now.drew) rects.push_back(now.bounds);
        if (was.drew) rects.push_back(was.bounds);
        changes.push_back({node, now.order, now.drew ? now.bounds : SDL_Rect{}, was.drew ? was.bounds : SDL_Rect{}});
      }
    }
    for (const auto& [node, was] : last_) {
      if (was.pass != lastPass_ || !was.drew) continue;
      auto it = records_.find(node);
      if (it == records_.end() || it->second.pass != pass_) rects.push_back(was.bounds), changes.push_back({node, -1, {}, was.bounds});
    }
    out = merge(std::move(rects), output);
    // One turning picture among the changes: those drawn before it are beneath it.
    const Change* turning = nullptr;
    for (const Change& c : changes)
      if (c.node->rotationStep() > 0 && c.now.w > 0 && c.was.w > 0) {
        if (turning) {
          turning = nullptr;
          break;
        }
        turning = &c;
      }
    if (turning) {
      out.turning = turning->node;
      for (const Change& c : changes)
        if (c.order < turning->order || c.order < 0)
          for (const SDL_Rect& b : {c.now, c.was})
            if (b.w > 0) out.beneathTurning.push_back(b);
    }
  }
  last_.swap(records_);
  lastPass_ = pass_;
  haveLast_ = true;
  lastScene_ = &scene;
  lastOutput_ = output;
  lastCanvas_ = canvas;
  return out;
}

Damage SceneRenderer::merge(std::vector<SDL_Rect> rects, SDL_Point output, float fullShare) {
  Damage out;
  const SDL_Rect screen{0, 0, output.x, output.y};
  std::vector<SDL_Rect> done;
  for (SDL_Rect r : rects) {
    if (!SDL_IntersectRect(&r, &screen, &r)) continue;
    // Grow it by every rectangle it overlaps or touches until it overlaps none.
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t i = 0; i < done.size(); ++i) {
        const SDL_Rect& d = done[i];
        if (r.x <= d.x + d.w && d.x <= r.x + r.w && r.y <= d.y + d.h && d.y <= r.y + r.h) {
          SDL_UnionRect(&r, &d, &r);
          done.erase(done.begin() + static_cast<long>(i));
          grew = true;
          break;
        }
      }
    }
    done.push_back(r);
  }
  double area = 0;
  for (const SDL_Rect& r : done) area += static_cast<double>(r.w) * r.h;
  if (area > fullShare * static_cast<double>(output.x) * output.y) {
    out.full = true;
    return out;
  }
  out.rects = std::move(done);
  return out;
}

void SceneRenderer::drawPlaceholder(const Rect& r, const Affine& xf) {
  // A quiet grey frame where an image is missing.
  painter_.fillRect(r, xf, {150, 158, 168, 140});
  const float inset = std::min({4.0f, r.w / 4, r.h / 4});
  painter_.fillRect({r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset}, xf, {214, 219, 225, 170});
}

void SceneRenderer::drawBox(Node& n, const Rect& r, Vec2 scale, const Affine& xf, float shade, float alpha) {
  if (!n.image().empty()) {
    SDL_Texture* tex = images_.get(n.image());
    if (!tex) {
      drawPlaceholder(r, xf);
      return;
    }
    SDL_Color tint = n.color() ? toSdl(*n.color()) : SDL_Color{255, 255, 255, 255};
    SDL_FRect uv{0, 0, 1, 1};
    if (n.anchor() == engine::Anchor::Fill && n.kind() == NodeKind::Image && r.w > 0 && r.h > 0) {
      // Full-size pictures cover their area, cropped rather than stretched.
      int tw = 0, th = 0;
      SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
      if (tw > 0 && th > 0) {
        const float want = r.w / r.h, have = static_cast<float>(tw) / static_cast<float>(th);
        if (have > want) uv = {(1 - want / have) / 2, 0, want / have, 1};
        else uv = {0, (1 - have / want) / 2, 1, have / want};
      }
    }
    painter_.texture(tex, r, xf, shaded(tint, shade, alpha), uv, true);
    return;
  }
  if (n.color()) painter_.roundedRect(r, n.cornerRadius() * std::min(scale.x, scale.y), xf, shaded(toSdl(*n.color()), shade, alpha));
}

void SceneRenderer::drawTextTexture(const TextTexture& tex, float x, float y, Vec2 scale, const Affine& xf, SDL_Color c) {
  if (!tex.texture) return;
  const float px = painter_.scale();
  Rect q{x, y, static_cast<float>(tex.w) / px * scale.x, static_cast<float>(tex.h) / px * scale.y};
  if (!xf.hasRotation() && scale.x == 1 && scale.y == 1) {
    // Whole output pixels keep the glyphs sharp.
    const Vec2 p = xf.apply(q.x, q.y);
    q.x += (std::round(p.x * px) - p.x * px) / px;
    q.y += (std::round(p.y * px) - p.y * px) / px;
  }
  painter_.texture(tex.texture, q, xf, c);
}

void SceneRenderer::drawText(Node& n, const Rect& r, Vec2 scale, const Affine& xf) {
  if (n.text().empty()) return;
  const float px = painter_.scale();
  const int sizePx = std::max(1, static_cast<int>(std::lround(static_cast<float>(n.fontSize()) * px)));
  const int wrapPx = n.wrap() && scale.x > 0 ? static_cast<int>(r.w / scale.x * px) : 0;
  const TextTexture tex =
      texts_.get(n.text(), state_->script, n.bold(), sizePx, wrapPx, n.align() == engine::TextAlign::Center);
  if (!tex.texture) return;
  const float w = static_cast<float>(tex.w) / px * scale.x, h = static_cast<float>(tex.h) / px * scale.y;
  float x = r.x + (r.w - w) / 2;
  if (n.align() == engine::TextAlign::Left) x = r.x;
  else if (n.align() == engine::TextAlign::Right) x = r.x + r.w - w;
  drawTextTexture(tex, x, r.y + (r.h - h) / 2, scale, xf, toSdl(n.textColor()));
}

void SceneRenderer::drawInput(Node& n, const Rect& r, Vec2 scale, const Affine& xf) {
  const bool focused = scene_->focused() == &n;
  const float s = std::min(scale.x, scale.y);
  const float radius = n.cornerRadius() * s;
  const float alpha = n.interactable() ? 1.0f : 0.5f;
  if (focused) {
    const float ring = 2.5f * s;
    painter_.roundedRect({r.x - ring, r.y - ring, r.w + 2 * ring, r.h + 2 * ring}, radius + ring, xf, kAccent);
  }
  painter_.roundedRect(r, radius, xf, shaded(n.color() ? toSdl(*n.color()) : SDL_Color{255, 255, 255, 255}, 1, alpha));
  if (focused) focusedRect_ = r;

  const float px = painter_.scale();
  const int sizePx = std::max(1, static_cast<int>(std::lround(static_cast<float>(n.fontSize()) * px)));
  const Script script = state_->script;
  auto widthOf = [&](const std::string& t) {
    return t.empty() ? 0.0f : static_cast<float>(texts_.measure(t, script, n.bold(), sizePx).x) / px * scale.x;
  };
  const std::string composing = focused ? state_->composition : std::string();
  const Rect inner{r.x + kInputPadding * scale.x, r.y, std::max(0.0f, r.w - 2 * kInputPadding * scale.x), r.h};
  const float lineH = static_cast<float>(texts_.lineHeight(script, n.bold(), sizePx)) / px * scale.y;
  const float textY = r.y + (r.h - lineH) / 2;
  const SDL_Color textColor = shaded(toSdl(n.textColor()), 1, alpha);

  // A password shows one dot per character, drawn rather than taken from the font so
  // that every edition shows the same even row.
  const size_t dots = n.password() ? utf8Count(n.text()) : 0;
  const float dotStep = static_cast<float>(n.fontSize()) * 0.62f * scale.x;
  const float prefixW = n.password() ? static_cast<float>(dots) * dotStep : widthOf(n.text());
  const float composeW = widthOf(composing);
  const float total = prefixW + composeW;
  // Long text scrolls so that its end, where typing happens, stays in view.
  const float shift = total > inner.w ? total - inner.w : 0;
  const float x0 = inner.x - shift;

  painter_.pushClip({inner.x - 2 * s, r.y, inner.w + 4 * s, r.h});
  if (n.text().empty() && composing.empty()) {
    if (!n.placeholder().empty()) {
      const TextTexture ph = texts_.get(n.placeholder(), script, n.bold(), sizePx);
      drawTextTexture(ph, inner.x, textY, scale, xf, shaded(textColor, 1, 0.45f));
    }
  } else if (n.password()) {
    const float d = static_cast<float>(n.fontSize()) * 0.34f * s;
    const float cy = r.y + r.h / 2;
    for (size_t i = 0; i < dots; ++i) {
      const float cx = x0 + dotStep * (static_cast<float>(i) + 0.5f);
      painter_.roundedRect({cx - d / 2, cy - d / 2, d, d}, d / 2, xf, textColor);
    }
  } else {
    drawTextTexture(texts_.get(n.text(), script, n.bold(), sizePx), x0, textY, scale, xf, textColor);
  }
  if (!composing.empty()) {
    // The input method's text is shown where it will land, underlined until committed.
    drawTextTexture(texts_.get(composing, script, n.bold(), sizePx), x0 + prefixW, textY, scale, xf, textColor);
    const float thick = std::max(1.5f, 2.0f * s);
    painter_.fillRect({x0 + prefixW, textY + lineH * 0.92f, composeW, thick}, xf, textColor);
  }
  painter_.popClip();
  if (focused) {
    // After a row of dots the caret keeps a little distance, as it does after a glyph.
    float at = n.password() && composing.empty() && dots > 0 ? total + 2.0f * s : total;
    if (!composing.empty() && state_->compositionCursor >= 0)
      at = prefixW + widthOf(utf8Prefix(composing, state_->compositionCursor));
    const float caretW = std::max(2.0f / px, 2.0f * s);
    caret_ = Caret{{x0 + at, textY + lineH * 0.1f, caretW, lineH * 0.8f}, xf, textColor};
    if (state_->caretOn) drawCaret();
  }
}

bool SceneRenderer::drawCaret() {
  if (!caret_) return false;
  painter_.fillRect(caret_->rect, caret_->xf, caret_->color);
  return true;
}

void SceneRenderer::drawSlider(Node& n, const Rect& r, Vec2 scale, const Affine& xf) {
  const float s = std::min(scale.x, scale.y);
  const float span = n.maxValue() - n.minValue();
  float f = span > 0 ? std::clamp((n.value() - n.minValue()) / span, 0.0f, 1.0f) : 0;
  // The fill and the knob move in whole pixels of the output: a position that creeps on
  // by less than a pixel each frame (a playing track) draws nothing new, and with this
  // the slider's recorded look stays the same until it has moved by one.
  if (const float widthPx = r.w * std::abs(xf.a) * painter_.scale(); widthPx >= 1 && !xf.hasRotation())
    f = std::round(f * widthPx) / widthPx;
  const float alpha = n.interactable() ? 1.0f : 0.5f;
  const float th = std::clamp(r.h * 0.25f, 4.0f * s, 12.0f * s);
  const float cy = r.y + r.h / 2;
  const Rect track{r.x, cy - th / 2, r.w, th};
  painter_.roundedRect(track, th / 2, xf, shaded(n.color() ? toSdl(*n.color()) : SDL_Color{214, 219, 226, 255}, 1, alpha));
  painter_.roundedRect({track.x, track.y, track.w * f, th}, th / 2, xf, shaded(kAccent, 1, alpha));
  const float knob = std::min(r.h, 36.0f * s);
  const float kx = r.x + r.w * f;
  const bool dragging = scene_->pointer.dragging == &n;
  const float ring = 2.0f * s;
  painter_.roundedRect({kx - knob / 2 - ring, cy - knob / 2 - ring, knob + 2 * ring, knob + 2 * ring}, knob / 2 + ring, xf,
                       shaded(dragging ? kAccent : SDL_Color{160, 170, 184, 255}, 1, alpha));
  painter_.roundedRect({kx - knob / 2, cy - knob / 2, knob, knob}, knob / 2, xf, shaded({255, 255, 255, 255}, 1, alpha));
}

void SceneRenderer::drawNode(Node& n, const Affine& parentXf) {
  if (!n.activeSelf() || n.opacity() <= 0) return;
  if (from_ == &n) {
    // What was passed over lies beneath this node's opaque paint: painting starts here.
    painter_.setMuted(false);
    from_ = nullptr;
  }
  if (until_ == &n) {
    painter_.setMuted(true);  // this node and all drawn after it are someone else's part
    until_ = nullptr;
  }
  const float parentOpacity = painter_.opacity();
  if (n.opacity() < 1) painter_.setOpacity(parentOpacity * n.opacity());
  Vec2 scale;
  const Rect r = engine::worldRect(n, canvas_, &scale);
  Affine xf = parentXf;
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  if (const float turn = n.shownRotation(); turn != 0) xf = xf * Affine::rotationAbout(cx, cy, turn);

  bool clipChildren = n.kind() == NodeKind::Scroll;
  beginNode(n);
  // While muted (the part of a region that another part draws), what a node would paint
  // is not worked out at all; inputs still are, for where their caret and focus are, and
  // videos, whose pictures are taken from their players as they are drawn.
  const bool skip = painter_.muted() && n.kind() != NodeKind::Input && n.kind() != NodeKind::Video;
  // A pressed button sinks a little and darkens; its label and children go with it.
  if (n.kind() == NodeKind::Button && scene_->pointer.pressed == &n) xf = xf * scaleAbout(cx, cy, 0.96f);
  if (!skip) switch (n.kind()) {
    case NodeKind::Panel:
    case NodeKind::Image:
      drawBox(n, r, scale, xf, 1, 1);
      break;
    case NodeKind::Video: {
      // Without a look of its own the object is black where no picture covers it.
      bool black = !n.color() && n.image().empty();
      if (!black) drawBox(n, r, scale, xf, 1, 1);
      if (videos_)
        for (auto& slot : scene_->videos())
          if (slot.output == &n) {
            // The picture changes inside the same texture: its number tells the frames apart.
            if (painter_.recording()) recorder_.note(slot.playback->picture().serial);
            videos_->draw(painter_, *slot.playback, r, xf, std::exchange(black, false));
          }
      if (black) painter_.fillRect(r, xf, {0, 0, 0, 255});
      break;
    }
    case NodeKind::Text:
      drawText(n, r, scale, xf);
      break;
    case NodeKind::Button: {
      const bool pressed = scene_->pointer.pressed == &n;
      drawBox(n, r, scale, xf, pressed ? 0.82f : 1.0f, n.interactable() ? 1.0f : 0.5f);
      drawText(n, r, scale, xf);
      break;
    }
    case NodeKind::Input:
      drawInput(n, r, scale, xf);
      break;
    case NodeKind::Slider:
      drawSlider(n, r, scale, xf);
      break;
    case NodeKind::Scroll:
      drawBox(n, r, scale, xf, 1, 1);
      break;
  }

  // The content shows only in the view's viewport (the hit test's too); a turned view
  // is not cut.
  if (clipChildren) painter_.pushClip(xf.hasRotation() ? Rect{0, 0, canvas_.x, canvas_.y} : engine::scrollViewport(n, r, scale));
  for (auto& c : n.children()) drawNode(*c, xf);
  if (clipChildren) {
    painter_.popClip();
    if (painter_.recording()) recorder_.current = &records_[&n];  // the indicator is the view's
    const float room = n.contentHeight() - n.size().y;
    if (room > 0 && n.contentHeight() > 0) {
      // A thin indicator of where the view is in its content.
      const float barH = std::max(r.h * n.size().y / n.contentHeight(), 24.0f);
      const float at = engine::scrollOffset(n) / room;
      const float w = 6 * scale.x;
      painter_.roundedRect({r.x + r.w - w - 3 * scale.x, r.y + (r.h - barH) * at, w, barH}, w / 2, xf, {20, 30, 40, 70});
    }
  }
  painter_.setOpacity(parentOpacity);
}

}  // namespace vorn::backend
