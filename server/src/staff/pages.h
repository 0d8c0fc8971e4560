#pragma once
// The register functions of the staff page's pages, one per file of pages/ (see web.h).

#include "staff/web.h"

namespace vorn::server::staff {

void registerBasePages(Web& web);        // pages/base.cpp: /staff/, the style sheet, the script switch
void registerSignInPages(Web& web);      // pages/sign_in.cpp
void registerPupilListPages(Web& web);   // pages/pupil_list.cpp: the list and its search
void registerPupilNewPages(Web& web);    // pages/pupil_new.cpp: one new pupil
void registerPupilPages(Web& web);       // pages/pupil.cpp: one pupil and what can be done to it
void registerPupilImportPages(Web& web); // pages/pupil_import.cpp: many pupils from a CSV file

void registerCalendarPages(Web& web);   // pages/calendar.cpp: the study calendar's notes
void registerEflPages(Web& web);        // pages/efl.cpp: the everyday-English lists
void registerRecordPages(Web& web);     // pages/records.cpp: the play records and their CSV

}  // namespace vorn::server::staff
