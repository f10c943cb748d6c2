// A dropped view's definition: its columns, source and triggers.
#include "recreate/view_definitions.h"

#include <vector>

namespace mdprune {

namespace {

using Row = CatalogReader::Row;

const char kViewQuery[] =
    "select r.rdb$view_source, r.rdb$description from rdb$relations r "
    "where r.rdb$relation_name = ? and r.rdb$view_blr is not null";
const char kViewColumnsQuery[] =
    "select rf.rdb$field_name, rf.rdb$description from rdb$relation_fields rf "
    "where rf.rdb$relation_name = ? order by rf.rdb$field_position";
const char kRelationTriggersQuery[] =
    "select t.rdb$trigger_name from rdb$triggers t where t.rdb$relation_name = ? "
    "and coalesce(t.rdb$system_flag, 0) = 0 order by t.rdb$trigger_name";

}  // namespace

ViewDefinitions::ViewDefinitions(CatalogReader& catalog, GrantDefinitions& grants,
                                 TriggerDefinitions& triggers)
    : catalog_(catalog), grants_(grants), triggers_(triggers) {}

void ViewDefinitions::Read(const std::string& name, Definition& out) {
  const std::vector<Row> view = catalog_.Query(kViewQuery, {name});
  if (view.empty()) return;
  const std::string written = catalog_.names().Write(name);
  std::vector<std::string> columns;
  for (const Row& column : catalog_.Query(kViewColumnsQuery, {name})) {
    columns.push_back(catalog_.Name(column[0]));
    if (!column.Null(1)) {
      Comment("COLUMN " + written + "." + catalog_.Name(column[0]), column[1], out);
    }
  }
  out.creates.push_back(
      {"CREATE VIEW " + written + " (" + Joined(columns) + ") AS\n" + view[0][0], false});
  if (!view[0].Null(1)) Comment("VIEW " + written, view[0][1], out);
  grants_.Grants(name, GrantDefinitions::kRelationObject, GrantDefinitions::kViewUser, out);
  // The server drops a view's triggers with it.
  for (const Row& trigger : catalog_.Query(kRelationTriggersQuery, {name})) {
    triggers_.Read(catalog_.names().FromCatalog(trigger[0]), out);
    ++out.objects;
  }
}

}  // namespace mdprune
