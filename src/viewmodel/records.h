// How the templates read the page list and the records in it where they
// are: each record type names the members a template can reach.
#pragma once

#include "platform/tmpl/record.h"

namespace viewmodel {

extern const platform::tmpl::RecordType UserRecord;          // UserView
extern const platform::tmpl::RecordType BaseRecord;          // Base
extern const platform::tmpl::RecordType TagRecord;           // model::Tag
extern const platform::tmpl::RecordType TagLinkRecord;       // TagLink
extern const platform::tmpl::RecordType PageCategoryRecord;  // model::PageCategory
extern const platform::tmpl::RecordType HeaderRecord;        // model::Header
extern const platform::tmpl::RecordType PageListRecord;      // PageList

}  // namespace viewmodel
