// Reading a dropped object's definition: the family of each kind.
#include "recreate/definition_reader.h"

namespace mdprune {

const DefinitionReader::KindReader DefinitionReader::kReaders[] = {
    {kView, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.views_.Read(n, d);
     }},
    {kTrigger, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.triggers_.Read(n, d);
     }},
    {kProcedure, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.routines_.ReadProcedure(n, d);
     }},
    {kFunction, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.routines_.ReadFunction(n, d);
     }},
    {kPackage, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.routines_.ReadPackage(n, d);
     }},
    {kPackageBody, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.routines_.ReadPackageBody(n, d);
     }},
    {kException, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.exceptions_.Read(n, d);
     }},
    {kIndex, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.indices_.ReadIndex(n, d);
     }},
    {kConstraint, [](DefinitionReader& r, const std::string& n, Definition& d) {
       r.indices_.ReadConstraint(n, d);
     }},
};

DefinitionReader::DefinitionReader(ibx::TIBSQL& main, const NameRules& names)
    : catalog_(main, names),
      grants_(catalog_),
      triggers_(catalog_, grants_),
      views_(catalog_, grants_, triggers_),
      routines_(catalog_, grants_),
      exceptions_(catalog_, grants_),
      indices_(catalog_),
      columns_(catalog_, grants_) {}

Definition DefinitionReader::Read(const ObjectName& name, ObjectKind kind) {
  Definition definition;
  // A column's name has two parts, which its reader takes.
  if (kind == kComputedColumn) {
    columns_.ReadComputedColumn(name, definition);
    return definition;
  }
  for (const KindReader& reader : kReaders) {
    if (reader.kind == kind) reader.read(*this, name.name, definition);
  }
  return definition;
}

}  // namespace mdprune
