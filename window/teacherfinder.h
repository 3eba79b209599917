// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "discovery/finder.h"

#include <QDialog>
#include <QStandardItemModel>
#include <QTimer>

class QLabel;
class QPushButton;
class QTableView;

// The student's 查找教师: lists every teacher heard on the classroom network, newest first and
// updated while it is open; choosing one hands its address and port to the student's fields.
class TeacherFinder : public QDialog
{
    Q_OBJECT

public:
    explicit TeacherFinder(QWidget* parent = nullptr);

signals:
    void chosen(const QString& host, quint16 port);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fill();
    void showState();
    void choose();

    Finder finder{this};
    QStandardItemModel model;
    QLabel* statusLabel;
    QTableView* table;
    QPushButton* chooseButton;
    // Once the queries have had their time, an empty list says what to check.
    QTimer patience;
    QString failure;
};
