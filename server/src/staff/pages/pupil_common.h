#pragma once
// What the pupils' pages share: the course names, the checks of a pupil's fields (the same
// rules as the admin tool: texts that go into the app's reply line), and a pupil as the
// templates show it.

#include <optional>
#include <string>

#include "staff/web.h"

namespace vorn::server::staff {

const TextTable& pupilTexts();

// The course codes with their names in the page's script, for the forms' choices.
mstch::array courseChoices(const Request& r, const std::string& selected = "");
// A pupil's courses as badges: name, expiry, whether it has passed.
mstch::array courseBadges(const Request& r, const AccountRecord& a);
// The fields of a pupil for the templates.
mstch::map pupilView(const Request& r, const AccountRecord& a);

bool isCourseCode(const std::string& code);

// A field the app shows (name, English name, school): valid UTF-8, no control character,
// no "|"; nullopt when fine, else the key of the complaint in pupilTexts().
std::optional<std::string> badText(const std::string& text, size_t maxBytes, bool allowEmpty);
// An account name as the app sends it (lower-cased: the app lowers what is typed; the
// admin tool's rules otherwise), or nullopt.
std::optional<std::string> accountName(const std::string& typed);
// The pupil's type: "n" (normal) or "s" (without the calendar).
bool isPupilType(const std::string& type);

}  // namespace vorn::server::staff
