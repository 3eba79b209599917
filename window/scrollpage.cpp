#include "scrollpage.h"

#include <QLayout>

int ScrollPage::heightForWidth(int width) const
{
    const int wrapped = layout() ? layout()->minimumHeightForWidth(width) : -1;
    return qMax(wrapped, minimumSizeHint().height());
}
