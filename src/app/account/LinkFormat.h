#pragma once
// Fills the string table's link templates: each "%@" takes the next value as text, each "%f" the
// next value as a floating-point number with six decimals; "%%" is a percent sign. Values that
// run out leave the rest of the placeholders empty.
#include <QString>
#include <QVariantList>

namespace linkformat {

QString format(const QString& pattern, const QVariantList& values);

}  // namespace linkformat
