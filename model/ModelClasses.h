#pragma once
// Entry points of the generated element classes.
#include <QStringList>

class TEntitySchema;

namespace fv::model {

// Registers every element and list class in TEBClasses (idempotent). Call once
// at program start before classes are looked up by name.
void RegisterModelClasses();
// All element classes and link tables; registers the classes first.
const TEntitySchema &ElementSchema();
// The link columns the schema description lists for a class (for checks).
QStringList DeclaredLinkColumns(const QString &className);

} // namespace fv::model
