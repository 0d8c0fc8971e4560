/*
 * Turns unit and page numbers into short content codes, and derives one video address from another
 * by removing fixed path pieces.
 */
#include "core/course_codes.h"

namespace vorn {

namespace {

std::string removeAll(std::string s, const std::string& piece) {
  for (size_t at = s.find(piece); at != std::string::npos; at = s.find(piece, at)) s.erase(at, piece.size());
  return s;
}

}  // namespace

std::string unitCode(int unit) {
  if (unit < 1 || unit > kUnitCount) return "";
  // Five units share a letter: unit 13 gives 'A' + 12 / 5 = 'C' and '1' + 12 % 5 = '3', so "C3".
  std::string code(1, static_cast<char>('A' + (unit - 1) / 5));
  code += static_cast<char>('1' + (unit - 1) % 5);
  return code;
}

std::string videoCode(int unit, int page) {
  if (page < 1 || page > kPagesPerUnit) return "";
  const std::string unitPart = unitCode(unit);
  return unitPart.empty() ? "" : unitPart + "P" + std::to_string(page);
}

std::string listVideoBase(const std::string& videoUrl) {
  return removeAll(removeAll(removeAll(videoUrl, "mp4stream/"), "mp4/"), "720p300k1/");
}

}  // namespace vorn
