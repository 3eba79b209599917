#pragma once

#include <QString>

namespace Order {

// Names as people count them: "第2章" before "第10章", digits compared as numbers.
bool naturalLess(const QString& a, const QString& b);

} // namespace Order
