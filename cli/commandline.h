// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "protocol/wire.h"

#include <QString>
#include <QStringList>
#include <QTranslator>

// What one command line asks for; members that its command does not take keep their defaults.
struct Invocation
{
    QString command;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = Wire::DefaultPort;
    QString share;
    QString inbox;
    QString task;
    QString title;
    QString file;
    QString directory;
    QString student;
    QString name;
    QString path;
    QString roster;
    QString deadline;
    bool lan = false;
    bool json = false;
    bool force = false;
    // serve --lan announces itself unless --no-announce; discover listens this long.
    bool announce = true;
    int seconds = 3;
    // How long a student command waits for a full teacher; negative: as long as it answers.
    int waitSeconds = -1;
};

// The longest --wait: a week.
constexpr int MaxWaitSeconds = 7 * 24 * 3600;

namespace CommandLine {

enum Result { Run, Help, UsageError };

// Reads the arguments, the program's own name first. Run fills `invocation`;
// Help puts the requested help into `text`, UsageError the complaint.
Result parse(const QStringList& arguments, Invocation& invocation, QString& text);

} // namespace CommandLine

// Chinese for the texts that the toolkit's option parser writes itself.
class ParserText : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};
