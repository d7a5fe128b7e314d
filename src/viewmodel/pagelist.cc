#include "viewmodel/pagelist.h"

#include "platform/tmpl/record.h"
#include "viewmodel/records.h"

namespace viewmodel {

platform::tmpl::Datum PageList::Record() const { return platform::tmpl::Datum::Record(PageListRecord, this); }

boost::json::value PageList::ToValue() const { return platform::tmpl::ToJson(Record()); }

}  // namespace viewmodel
