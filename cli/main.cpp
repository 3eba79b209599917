// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "commandline.h"
#include "commands.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The translator is installed before CommandLine::parse runs, so it is already in place when
    // the help or error text is built.
    QCoreApplication app(argc, argv);
    ParserText parserText;
    QCoreApplication::installTranslator(&parserText);

    Invocation invocation;
    QString text;
    switch (CommandLine::parse(QCoreApplication::arguments(), invocation, text)) {
    case CommandLine::Help:
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    case CommandLine::UsageError:
        std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
        // A usage error exits with 2, kept apart from the 0 and 1 that Commands::run returns; only
        // this message gets a newline added, while help text is printed as it is.
        return 2;
    case CommandLine::Run:
        break;
    }
    return Commands::run(invocation);
}
