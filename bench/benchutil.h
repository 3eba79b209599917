// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// For the benchmarks that drive the window: a home of their own.
#include "scratchhome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QSysInfo>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>

// Shared by the benchmarks: medians, the printed table and bench/results/latest.json.
namespace Bench {

// values is taken by value, so sorting leaves the caller's vector alone. An even count averages
// the two middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5. {5, 1, 3}
// gives 3.
inline double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// Median seconds of `runs` calls of `work`.
template <typename Work> double medianSeconds(int runs, Work work)
{
    // Each call has its own clock, so only work() itself is timed. Zero runs give 0 through
    // median.
    QVector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        seconds.append(double(clock.nsecsElapsed()) / 1e9);
    }
    return median(seconds);
}

inline double mbPerSecond(qint64 bytes, double seconds)
{
    // The rate is in decimal megabytes: 1 MiB in 0.01 s gives 1,048,576 / 1e6 / 0.01 ≈ 104.9. Zero
    // or negative seconds give 0 instead of dividing.
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

// Returns the trimmed text after the first colon of the first line that starts with prefix. It is
// empty if the file cannot be opened or no line matches. A matching line with no colon comes back
// whole, since indexOf gives -1 and mid(0) is the full line.
inline QString firstLine(const QString& path, const QString& prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
    }
    return {};
}

inline QJsonObject machine()
{
    return QJsonObject{
        {QStringLiteral("cpu"),
         firstLine(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"))},
        {QStringLiteral("cores"), QThread::idealThreadCount()},
        {QStringLiteral("memory"),
         firstLine(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"))},
        {QStringLiteral("system"), QSysInfo::prettyProductName()},
        {QStringLiteral("kernel"), QSysInfo::kernelVersion()},
        {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
    };
}

// Adds one benchmark's figures to the results file, replacing its earlier entry.
inline bool record(const QString& name, const QJsonObject& figures)
{
    // The environment variable takes precedence over the path compiled in.
    const QString path = qEnvironmentVariable("MARROWFIELD_BENCH_RESULTS",
                                              QStringLiteral(MARROWFIELD_BENCH_RESULTS));
    QJsonObject all;
    QFile existing(path);
    // A missing or unreadable file starts from an empty object, and so does one that does not
    // parse as a JSON object. In that case, entries of other benchmarks are lost on write.
    if (existing.open(QIODevice::ReadOnly))
        all = QJsonDocument::fromJson(existing.readAll()).object();
    QJsonObject entry = figures;
    entry.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    entry.insert(QStringLiteral("machine"), machine());
    all.insert(name, entry);
    // QSaveFile replaces the file only on commit, so a failed write leaves the earlier results in
    // place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(all).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("figures written to %s\n", qUtf8Printable(path));
    return true;
}

// A plain text table: the first row is the header.
inline void table(const QString& title, const QVector<QStringList>& rows)
{
    // Each column is as wide as its widest cell in any row, header included. Rows may have
    // different lengths.
    QVector<int> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (int i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths.at(i), row.at(i).size());
    }
    std::printf("\n%s\n", qUtf8Printable(title));
    for (int r = 0; r < rows.size(); ++r) {
        QString line;
        for (int i = 0; i < rows.at(r).size(); ++i)
            line += (i == 0 ? rows.at(r).at(i).leftJustified(widths.at(i))
                            : rows.at(r).at(i).rightJustified(widths.at(i) + 2));
        std::printf("%s\n", qUtf8Printable(line));
        // The dashed rule under the header is exactly as long as the header line.
        if (r == 0)
            std::printf("%s\n", qUtf8Printable(QString(line.size(), QLatin1Char('-'))));
    }
    std::fflush(stdout);
}

inline QString fixed(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

} // namespace Bench
