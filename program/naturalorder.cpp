#include "naturalorder.h"

#include <QCollator>

namespace Order {

bool naturalLess(const QString& a, const QString& b)
{
    // Everything runs on the one event-loop thread; building a collator per comparison would
    // cost more than the sort.
    // One locale everywhere: the C locale would compare code points, digits included.
    static const QCollator collator = [] {
        QCollator numeric(QLocale(QLocale::Chinese, QLocale::China));
        numeric.setNumericMode(true);
        return numeric;
    }();
    return collator.compare(a, b) < 0;
}

} // namespace Order
