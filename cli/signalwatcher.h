// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <memory>

// Turns SIGINT and SIGTERM into a signal on the event loop. The handler itself
// only writes the signal's number into a pipe, which is async-signal-safe;
// everything else happens when the loop reads the pipe. One watcher at a time.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool start(QString& error);

signals:
    void signalled(int number);

private slots:
    void drain();

private:
    std::unique_ptr<QSocketNotifier> notifier;
    int fds[2] = {-1, -1};
    struct sigaction previous[2] = {};
    bool installed = false;
};
