#include "screens/courses/SelectEFLB.h"

#include <algorithm>

namespace vorn {

SelectEFLB::SelectEFLB(engine::Scene& scene, AppContext& ctx)
    : VideoListScreen(scene, ctx), bookName(need("bookName")) {
  for (int n = 1; n <= 6; ++n) need("Header" + std::to_string(n));
}

void SelectEFLB::fillList() {
  const int n = books.bookEFLno;
  if (n < 1 || n > 6) return;  // no such category: the list stays empty
  const int counts[] = {books.eflType1Num, books.eflType2Num, books.eflType3Num,
                        books.eflType4Num, books.eflType5Num, books.eflType6Num};
  const std::string* titleFields[] = {&books.eflType1Name, &books.eflType2Name, &books.eflType3Name,
                                      &books.eflType4Name, &books.eflType5Name, &books.eflType6Name};
  const auto titles = splitAmp(*titleFields[n - 1]);
  // The reply is outside input: never more entries than titles it brought (addEntry also
  // stops at the last slot and the last button of the layout).
  const int count = std::min(counts[n - 1], static_cast<int>(titles.size()));
  for (int i = 1; i <= count; ++i)
    addEntry(titles[static_cast<size_t>(i - 1)], std::to_string(n) + twoDigits(i) + ".mp4");
  need("Header" + std::to_string(n)).show();
  const auto names = splitAmp(books.eflTypeName);
  bookName.setText(static_cast<size_t>(n) <= names.size() ? names[static_cast<size_t>(n - 1)] : "");
}

}  // namespace vorn
