#pragma once
// Finds the Noto Sans CJK faces of the two editions on this system.

#include <optional>
#include <string>

namespace vorn::backend {

struct FontFace {
  std::string file;
  int index = 0;  // face index inside a collection (.ttc)
};

struct CjkFonts {
  FontFace sc, tc;          // Simplified and Traditional regular faces
  FontFace scBold, tcBold;  // bold faces; file empty when the system has none
};

// Asks fontconfig for "Noto Sans CJK SC"/"TC" (regular and bold), then tries the usual
// install locations of the Noto CJK collections (face 2 = SC, 3 = TC). nullopt when no
// regular face was found; `*why` says what was looked for.
std::optional<CjkFonts> locateCjkFonts(std::string* why);

}  // namespace vorn::backend
