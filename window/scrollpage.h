// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>

// The content of a tab inside its scroll area. A scroll area treats a page's preferred height for
// its width as the least it may have, so wrapped labels would make it scroll long before anything
// needs to; this page asks for its minimum instead and scrolls only when that does not fit.
class ScrollPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    int heightForWidth(int width) const override;
};
