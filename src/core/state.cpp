/*
 * Whatever the three arguments don't set keeps its in-class default, language "tw" included.
 */
#include "core/state.h"

namespace vorn {

SharedState makeInitialState(const std::string& urlCN, const std::string& urlTW, const std::string& osDescription) {
  SharedState s;
  s.app.urlCN = urlCN;
  s.app.urlTW = urlTW;
  s.app.deviceOsVer = osDescription;
  return s;
}

}  // namespace vorn
