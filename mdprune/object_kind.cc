#include "object_kind.h"

namespace mdprune {

bool IsKnownKind(ObjectKind kind) {
  switch (kind) {
    case kView:
    case kTrigger:
    case kConstraint:
    case kProcedure:
    case kException:
    case kIndex:
    case kFunction:
      return true;
    default:
      return false;
  }
}

std::string KindTag(ObjectKind kind) {
  switch (kind) {
    case kView: return "(v)";
    case kTrigger: return "(t)";
    case kConstraint: return "(c)";
    case kProcedure: return "(p)";
    case kException: return "(x)";
    case kIndex: return "(i)";
    case kFunction: return "(f)";
    default: return "(ERROR)";
  }
}

std::string KindNoun(ObjectKind kind) {
  switch (kind) {
    case kView: return "view";
    case kTrigger: return "trigger";
    case kConstraint: return "constraint";
    case kProcedure: return "procedure";
    case kException: return "exception";
    case kIndex: return "index";
    case kFunction: return "external function";
    default: return "object";
  }
}

std::string DropTemplate(ObjectKind kind) {
  switch (kind) {
    case kView: return "drop view %s";
    case kTrigger: return "drop trigger %s";
    case kProcedure: return "drop procedure %s";
    case kException: return "drop exception %s";
    case kFunction: return "drop external function %s";
    default: return "";
  }
}

std::string EnumerationQuery(ObjectKind kind) {
  switch (kind) {
    case kView:
      return "select distinct v.rdb$view_name from rdb$view_relations v";
    case kTrigger:
      return "select t.rdb$trigger_name from rdb$triggers t "
             "where (t.rdb$system_flag is null or t.rdb$system_flag = 0) "
             "and not exists(select * from rdb$check_constraints cc "
             "where cc.rdb$trigger_name = t.rdb$trigger_name)";
    case kConstraint:
      // Only constraints of user tables: the system tables carry UNIQUE and
      // PRIMARY KEY constraints of their own, which the server never lets go.
      return "select c.rdb$constraint_name from rdb$relation_constraints c "
             "where c.rdb$constraint_type in "
             "(\"CHECK\", \"FOREIGN KEY\", \"UNIQUE\", \"PRIMARY KEY\") "
             "and exists(select * from rdb$relations r "
             "where r.rdb$relation_name = c.rdb$relation_name "
             "and (r.rdb$system_flag is null or r.rdb$system_flag = 0))";
    case kProcedure:
      return "select p.rdb$procedure_name from rdb$procedures p "
             "where p.rdb$system_flag is null or p.rdb$system_flag = 0";
    case kException:
      return "select e.rdb$exception_name from rdb$exceptions e "
             "where e.rdb$system_flag is null or e.rdb$system_flag = 0";
    case kIndex:
      return "select i.rdb$index_name from rdb$indices i "
             "where (i.rdb$system_flag is null or i.rdb$system_flag = 0) "
             "and i.rdb$index_name not starting with \"RDB$\" "
             "and not exists(select * from rdb$relation_constraints rc "
             "where rc.rdb$index_name = i.rdb$index_name)";
    case kFunction:
      return "select f.rdb$function_name from rdb$functions f "
             "where f.rdb$system_flag is null or f.rdb$system_flag = 0";
    default:
      return "";
  }
}

}  // namespace mdprune
