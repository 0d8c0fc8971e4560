#pragma once
// The two text tables: Simplified (`message`) and Traditional (`messageTW`) Chinese.
#include <string>

namespace vorn {

struct TextTable {
  std::string userid, userpwd, errorInput, errorNet, outQuit, outLogout, outCancel, outNewVersion, outUpdate,
      setName, setUid, setExpiry, calendar, book, logout, noContent, calendarTitle, bookTitle, settingTitle,
      playVideo, playVideoLimit, isRemember, modifyPassword, nowPassword, newPassword, confirmPassword,
      newPasswordText, confirmPasswordError, okPassword, courseClass, courseDate, nameCh, nameEn, nameUid, loopNone,
      loopOne, loopAll;
  // Picking a clip up where it was left: the note on the picture ("{time}" is the m:ss
  // position) and its control that starts the clip from the beginning instead.
  std::string resumeNote, startOver;
  // The audio players' caption of the playback speed control.
  std::string speedCaption;
};

extern const TextTable message;
extern const TextTable messageTW;

// The table of an edition: "tw" the Traditional one, any other code the Simplified one.
const TextTable& textsFor(const std::string& language);

}  // namespace vorn
