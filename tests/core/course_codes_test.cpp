// Unit and video codes of the picture books, and the base address of the list videos.
#include "core/course_codes.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(CourseCodes, UnitNumbersMapToBookLetterAndUnitDigit) {
  const std::pair<int, const char*> cases[] = {{1, "A1"},  {5, "A5"},  {6, "B1"}, {13, "C3"}, {20, "D5"},
                                               {26, "F1"}, {30, "F5"}, {0, ""},   {31, ""},   {49, ""},
                                               {-1, ""},   {1000, ""}};
  for (auto [unit, code] : cases) EXPECT_EQ(unitCode(unit), code) << unit;
}

TEST(CourseCodes, VideoCodeIsUnitCodePAndPage) {
  EXPECT_EQ(videoCode(13, 12), "C3P12");
  EXPECT_EQ(videoCode(13, 20), "C3P20");
  EXPECT_EQ(videoCode(1, 1), "A1P1");
  EXPECT_EQ(videoCode(30, 21), "");
  EXPECT_EQ(videoCode(30, 0), "");
  EXPECT_EQ(videoCode(0, 7), "");
}

TEST(CourseCodes, ListBaseLosesTheStreamFoldersInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example/video/mp4stream/720p300k1/", "https://cdn.example/video/"},
      {"https://cdn.example/video/mp4/", "https://cdn.example/video/"},
      {"https://cdn.example/video/mp4stream/mp4/720p300k1/", "https://cdn.example/video/"},
      {"https://cdn.example/video/", "https://cdn.example/video/"},
      {"https://cdn.example/mp4/a/mp4/", "https://cdn.example/a/"},
      {"", ""},
      // "mp4stream/" goes first, so its inner "mp4" is never cut on its own.
      {"https://h/mp4stream/", "https://h/"},
      // One pass per folder: a folder that the removal joins together stays.
      {"https://h/mmp4/p4/", "https://h/mp4/"},
  };
  for (auto [url, base] : cases) EXPECT_EQ(listVideoBase(url), base) << url;
}

}  // namespace
}  // namespace vorn
