/*
 * Resolves the regular and bold faces of both editions, cheapest way first. Fixed folders are
 * searched for the two collections; only when one is missing is fontconfig loaded and asked, and a
 * face it cannot supply is looked for in the folders again. The regular faces are required, the
 * bold ones optional.
 */
#include "backends/sdl/font_locator.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <vector>

namespace vorn::backend {

namespace {

// The face fontconfig has for exactly this family and weight; nullopt when it would
// only offer a substitute.
std::optional<FontFace> fontconfigFace(FcConfig* config, const char* family, bool bold) {
  // A configuration that failed to load counts as no match, which sends the caller on to the known
  // folders.
  if (!config) return std::nullopt;
  std::optional<FontFace> out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config, pat, &result)) {
    FcChar8* fam = nullptr;
    FcChar8* file = nullptr;
    int index = 0, weight = 0;
    bool sameFamily = false;
    // FcFontMatch returns the closest font it has, even from another family, so the match is
    // compared with the request. A font may list several family names, localized ones included;
    // one equal name is enough.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
      if (std::string(reinterpret_cast<char*>(fam)) == family) sameFamily = true;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    // Demibold (180 on fontconfig's scale) divides the two: a medium face at 100 passes as
    // regular, while a regular one at 80 offered for a bold request is refused.
    const bool weightOk = bold ? weight >= FC_WEIGHT_DEMIBOLD : weight < FC_WEIGHT_DEMIBOLD;
    if (sameFamily && weightOk && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The path belongs to match, so it is copied into the FontFace before the pattern is
      // destroyed.
      out = FontFace{reinterpret_cast<char*>(file), index};
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return out;
}

std::optional<std::string> firstExisting(const std::vector<std::string>& files) {
  // With an error_code, a folder that cannot be read counts as "not there" instead of throwing.
  // Earlier entries win.
  std::error_code ec;
  for (auto& f : files)
    if (std::filesystem::is_regular_file(f, ec)) return f;
  return std::nullopt;
}

std::vector<std::string> knownLocations(const std::string& fileName) {
  std::vector<std::string> out;
  for (const char* dir : {"/usr/share/fonts/opentype/noto", "/usr/share/fonts/noto-cjk", "/usr/share/fonts/google-noto-cjk",
                          "/usr/share/fonts/opentype/noto-cjk", "/usr/local/share/fonts", "/usr/share/fonts/truetype/noto"})
    out.push_back(std::string(dir) + "/" + fileName);
  return out;
}

}  // namespace

std::optional<CjkFonts> locateCjkFonts(std::string* why) {
  CjkFonts fonts;
  // The collection in a known place needs no font configuration, whose loading costs
  // several ms at every start. Its faces are in a fixed order: JP, KR, SC, TC, HK.
  if (auto file = firstExisting(knownLocations("NotoSansCJK-Regular.ttc"))) {
    fonts.sc = FontFace{*file, 2};
    fonts.tc = FontFace{*file, 3};
    // Without the bold collection the search goes on through fontconfig, and the regular faces set
    // above are overwritten by what it finds.
    if (auto bold = firstExisting(knownLocations("NotoSansCJK-Bold.ttc"))) {
      fonts.scBold = FontFace{*bold, 2};
      fonts.tcBold = FontFace{*bold, 3};
      return fonts;
    }
  }
  FcConfig* config = FcInitLoadConfigAndFonts();
  auto sc = fontconfigFace(config, "Noto Sans CJK SC", false);
  auto tc = fontconfigFace(config, "Noto Sans CJK TC", false);
  auto scb = fontconfigFace(config, "Noto Sans CJK SC", true);
  auto tcb = fontconfigFace(config, "Noto Sans CJK TC", true);
  if (config) FcConfigDestroy(config);
  if (!sc || !tc) {
    // Debian, Ubuntu, Arch and Fedora put the collection in one of these places.
    if (auto file = firstExisting(knownLocations("NotoSansCJK-Regular.ttc"))) {
      if (!sc) sc = FontFace{*file, 2};
      if (!tc) tc = FontFace{*file, 3};
    }
  }
  if (!sc || !tc) {
    if (why) *why = "the Noto Sans CJK SC and TC fonts were not found (Debian package fonts-noto-cjk)";
    return std::nullopt;
  }
  fonts.sc = *sc;
  fonts.tc = *tc;
  // Each bold face is filled in separately, so one may come from fontconfig and the other from the
  // collection. One still missing keeps an empty file name and is no failure.
  if (!scb || !tcb) {
    if (auto file = firstExisting(knownLocations("NotoSansCJK-Bold.ttc"))) {
      if (!scb) scb = FontFace{*file, 2};
      if (!tcb) tcb = FontFace{*file, 3};
    }
  }
  if (scb) fonts.scBold = *scb;
  if (tcb) fonts.tcBold = *tcb;
  return fonts;
}

}  // namespace vorn::backend
