// Every page of the staff's web page, in the order of the navigation. A new page is a file
// in pages/, a template in server/staff/templates/ and one line here (see web.h).
#include "staff/pages.h"

namespace vorn::server::staff {

void registerPages(Web& web) {
  registerBasePages(web);
  registerSignInPages(web);
  registerPupilListPages(web);
  registerPupilNewPages(web);
  registerPupilImportPages(web);
  registerPupilPages(web);
  registerCalendarPages(web);
  registerEflPages(web);
  registerRecordPages(web);
}

}  // namespace vorn::server::staff
