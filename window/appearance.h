// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QApplication;

// The look every window of the program shares: Fusion, its palette, the font and the style sheet.
void applyAppearance(QApplication& app);

// Qt's own Chinese texts (dialog buttons, file dialogs), found in the toolkit's translations
// folder. False when that file is not installed; the program then runs with the toolkit's
// English texts.
bool installToolkitTranslation(QApplication& app);
