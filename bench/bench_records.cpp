// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// RecordReader::records over an inbox holding 500 and 5,000 submissions (ten per student),
// built directly on disk in the store's layout. The window calls it after every saved
// submission. Baseline: a plain walk of the same folders that opens and reads every receipt.
// The first call after the store was set up reads every receipt; the figure is the median of
// the calls after it, which read only what changed (here nothing).
#include "benchutil.h"
#include "storedrecord.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

namespace {

const QString Task = QStringLiteral("T1");

bool build(const QString& root, int submissions)
{
    const QByteArray content(1024, 'x');
    for (int i = 0; i < submissions; ++i) {
        const QString student = QStringLiteral("S%1").arg(i / 10, 4, 10, QLatin1Char('0'));
        if (!writeStored(root,
                         storedReceipt(Task, student, QStringLiteral("学生%1").arg(i),
                                       QStringLiteral("作业.txt"), content,
                                       QStringLiteral("2025-01-01T08:00:00.000Z")),
                         content))
            return false;
    }
    return true;
}

int walk(const QString& root)
{
    int count = 0;
    QDirIterator it(root + QLatin1Char('/') + Task, {QStringLiteral("receipt.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty())
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QVector<QStringList> rows = {{QStringLiteral("submissions"), QStringLiteral("runs"),
                                  QStringLiteral("first call ms"), QStringLiteral("records ms"),
                                  QStringLiteral("walk ms"), QStringLiteral("records/walk"),
                                  QStringLiteral("µs each")}};
    QJsonObject figures;
    for (const int submissions : {500, 5000}) {
        QTemporaryDir dir;
        SubmissionStore store;
        QString error;
        if (!dir.isValid() || !build(dir.path(), submissions) ||
            !store.setRoot(dir.path(), error)) {
            std::fprintf(stderr, "cannot build the inbox in %s\n", qUtf8Printable(dir.path()));
            return 1;
        }
        const int runs = submissions == 500 ? 41 : 11;
        int listed = 0;
        int walked = 0;
        // An inbox in use: its receipts were written a while ago. The first listing reads them
        // all; later ones read only what changed.
        QThread::sleep(3);
        RecordReader reader(store.root);
        QElapsedTimer firstClock;
        firstClock.start();
        listed = reader.records(Task).size();
        const double first = double(firstClock.nsecsElapsed()) / 1e9;
        const double records =
            Bench::medianSeconds(runs, [&] { listed = reader.records(Task).size(); });
        const double baseline = Bench::medianSeconds(runs, [&] { walked = walk(dir.path()); });
        if (listed != submissions || walked != submissions) {
            std::fprintf(stderr, "listed %d and walked %d of %d\n", listed, walked, submissions);
            return 1;
        }
        rows.append({QString::number(submissions), QString::number(runs),
                     Bench::fixed(first * 1e3, 2), Bench::fixed(records * 1e3, 2),
                     Bench::fixed(baseline * 1e3, 2), Bench::fixed(records / baseline, 2),
                     Bench::fixed(records * 1e6 / submissions, 1)});
        figures.insert(QString::number(submissions),
                       QJsonObject{{QStringLiteral("runs"), runs},
                                   {QStringLiteral("firstCallSeconds"), first},
                                   {QStringLiteral("recordsSeconds"), records},
                                   {QStringLiteral("walkSeconds"), baseline},
                                   {QStringLiteral("ratio"), records / baseline}});
    }
    Bench::table(QStringLiteral("Records: RecordReader::records per call (median)"), rows);
    return Bench::record(QStringLiteral("records"), figures) ? 0 : 1;
}
