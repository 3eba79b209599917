/*
 * Declares the appearance hook main runs before building the window.
 */
#pragma once

class QApplication;

void applyAppearance(QApplication& app);
