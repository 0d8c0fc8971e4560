#pragma once
// Codes and addresses of the course content, shared by the course pages, the calendar and
// the players.

#include <string>

namespace vorn {

// Units of the picture books are numbered 1 to 30: A1 to A5, B1 to B5, ... F1 to F5.
constexpr int kUnitCount = 30;
constexpr int kPagesPerUnit = 20;

// "A1" for unit 1 ... "F5" for unit 30; "" for a number outside 1 to 30.
std::string unitCode(int unit);
// The video code of a page of a unit: "C3P12"; "" when the unit or the page is out of range.
std::string videoCode(int unit, int page);

// The base address of the song and everyday-English videos: the lesson-video address with
// every "mp4stream/", then every "mp4/", then every "720p300k1/" taken out.
std::string listVideoBase(const std::string& videoUrl);

}  // namespace vorn
