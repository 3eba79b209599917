// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Random files of 1, 64 and 256 MiB uploaded with `marrowfield-cli put` to `marrowfield-cli
// serve` and downloaded with `get` (separate processes, loopback, inbox and downloads on the
// local disk). Baselines on the same files in the same run: a loopback copy with nc
// (netcat-openbsd) into a file; the durable copy, nc into `dd conv=fsync`, which syncs the file
// as a stored submission and a replaced download are synced; the same with `openssl dgst
// -sha256` hashing a tee of the stream on each end; and sha256sum. Each time is a whole process
// run, start-up, catalogue fetch and receipt included.
#include "benchutil.h"
#include "procutil.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

// Each case runs put, get and the four baselines in turn inside one loop pass, so every tool meets
// the disk in a similar state. The medians of those runs go to the printed table and to the
// results file.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // --quick drops the 256 MiB case and runs the 1 and 64 MiB cases three times each, instead of
    // 9 and 5 times.
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    // The work folder must be on the disk being measured, not in memory.
    const Bench::WorkFolder work(QStringLiteral("transfer"));
    const QString share = work.filePath(QStringLiteral("share"));
    const QString inbox = work.filePath(QStringLiteral("inbox"));
    const QString downloads = work.filePath(QStringLiteral("downloads"));
    const QString copies = work.filePath(QStringLiteral("copies"));
    // The inbox is not made here: it is only handed to the server, and its task folder is removed
    // after each put.
    for (const QString& dir : {share, downloads, copies})
        QDir().mkpath(dir);

    // One file size with its run count. The name and SHA-256 are filled in once the file exists.
    struct Case
    {
        int mebibytes;
        int runs;
        QString name;
        QString digest;
    };
    // Larger files get fewer runs. Each count is odd, so median picks one measured run instead of
    // averaging the two middle ones.
    QVector<Case> cases = {{1, 9, {}, {}}, {64, 5, {}, {}}, {256, 3, {}, {}}};
    if (quick)
        cases = {{1, 3, {}, {}}, {64, 3, {}, {}}};
    for (Case& c : cases) {
        c.name = QStringLiteral("random-%1MiB.bin").arg(c.mebibytes);
        // The size in MiB doubles as the generator's seed, so each case has its own content, the
        // same on every run. The returned digest is what put's receipt, sha256sum and the hashing
        // baseline must match. For 64 MiB the size is 64 << 20 = 67,108,864 bytes.
        c.digest = Bench::randomFile(QDir(share).filePath(c.name), qint64(c.mebibytes) << 20,
                                     quint32(c.mebibytes));
    }

    QProcess server;
    // serve puts the server in running(), so a later die kills it. Port 0 lets it pick a free
    // port, which is parsed from its first line.
    const quint16 port = Bench::serve(server, share, inbox, QStringLiteral("BENCH"));
    const QStringList at = {QStringLiteral("--port"), QString::number(port)};

    QVector<QStringList> rows = {
        {QStringLiteral("file"), QStringLiteral("runs"), QStringLiteral("put s"),
         QStringLiteral("put MB/s"), QStringLiteral("get s"), QStringLiteral("get MB/s"),
         QStringLiteral("nc s"), QStringLiteral("durable nc s"), QStringLiteral("hashing nc s"),
         QStringLiteral("sha256sum s"), QStringLiteral("put/durable"),
         QStringLiteral("get/durable"), QStringLiteral("put/hashing"),
         QStringLiteral("get/hashing"), QStringLiteral("put/nc"), QStringLiteral("get/nc")}};
    QJsonObject figures;
    for (const Case& c : qAsConst(cases)) {
        const QString source = QDir(share).filePath(c.name);
        const QString copy = QDir(copies).filePath(c.name);
        const qint64 bytes = qint64(c.mebibytes) << 20;
        QVector<double> put, get, nc, durable, hashing, sha;
        for (int i = 0; i < c.runs; ++i) {
            // A whole marrowfield-cli process is timed, from its start to its exit, as student B1.
            const Bench::Run upload = Bench::run(
                Bench::cli(),
                QStringList{QStringLiteral("put")} + at +
                    QStringList{QStringLiteral("--student"), QStringLiteral("B1"),
                                QStringLiteral("--name"), QStringLiteral("基准"), source});
            // The receipt is read from put's standard output. A run counts only if put exits with
            // 0 and reports the source's own SHA-256.
            const QJsonObject receipt = QJsonDocument::fromJson(upload.out).object();
            if (upload.exitCode != 0 ||
                receipt.value(QStringLiteral("sha256")).toString() != c.digest)
                Bench::die(QStringLiteral("put failed: %1").arg(QString::fromUtf8(upload.err)));
            put.append(upload.seconds);
            // Dropping the task's inbox folder keeps stored submissions from piling up across runs
            // and sizes.
            QDir(QDir(inbox).filePath(QStringLiteral("BENCH"))).removeRecursively();

            const Bench::Run download =
                Bench::run(Bench::cli(), QStringList{QStringLiteral("get")} + at +
                                             QStringList{QStringLiteral("--file"), c.name,
                                                         QStringLiteral("--to"), downloads});
            if (download.exitCode != 0)
                Bench::die(QStringLiteral("get failed: %1").arg(QString::fromUtf8(download.err)));
            get.append(download.seconds);
            // Removing the download means every get starts with no file of that name in downloads.
            QFile::remove(QDir(downloads).filePath(c.name));

            // The copy is removed after each baseline, so each one writes a new file in copies.
            nc.append(Bench::netcatCopy(source, copy));
            QFile::remove(copy);
            durable.append(Bench::pipelineCopy(source, copy, false));
            QFile::remove(copy);
            // With hashing on, pipelineCopy also checks the digests taken at both ends against
            // c.digest, and dies if either differs.
            hashing.append(Bench::pipelineCopy(source, copy, true, c.digest));
            QFile::remove(copy);

            const Bench::Run hash = Bench::run(QStringLiteral("sha256sum"), {source});
            // sha256sum prints the lower-case hex digest first, so a prefix match with c.digest is
            // enough.
            if (hash.exitCode != 0 || !hash.out.startsWith(c.digest.toLatin1()))
                Bench::die(QStringLiteral("sha256sum failed"));
            sha.append(hash.seconds);
        }
        const double p = Bench::median(put), g = Bench::median(get), n = Bench::median(nc),
                     d = Bench::median(durable), h = Bench::median(hashing), s = Bench::median(sha);
        // The ratios are marrowfield time over baseline time, so above 1 means slower. With p =
        // 0.5 s and d = 0.25 s, put/durable is 2.00. MB/s counts decimal megabytes: 64 MiB in 0.5
        // s gives 67,108,864 / 1e6 / 0.5 ≈ 134.2.
        rows.append({c.name, QString::number(c.runs), Bench::fixed(p, 3),
                     Bench::fixed(Bench::mbPerSecond(bytes, p)), Bench::fixed(g, 3),
                     Bench::fixed(Bench::mbPerSecond(bytes, g)), Bench::fixed(n, 3),
                     Bench::fixed(d, 3), Bench::fixed(h, 3), Bench::fixed(s, 3),
                     Bench::fixed(p / d, 2), Bench::fixed(g / d, 2), Bench::fixed(p / h, 2),
                     Bench::fixed(g / h, 2), Bench::fixed(p / n, 2), Bench::fixed(g / n, 2)});
        // The same medians and ratios, unrounded, keyed by size such as "64MiB".
        figures.insert(QStringLiteral("%1MiB").arg(c.mebibytes),
                       QJsonObject{{QStringLiteral("runs"), c.runs},
                                   {QStringLiteral("bytes"), bytes},
                                   {QStringLiteral("putSeconds"), p},
                                   {QStringLiteral("putMBps"), Bench::mbPerSecond(bytes, p)},
                                   {QStringLiteral("getSeconds"), g},
                                   {QStringLiteral("getMBps"), Bench::mbPerSecond(bytes, g)},
                                   {QStringLiteral("netcatSeconds"), n},
                                   {QStringLiteral("durableNetcatSeconds"), d},
                                   {QStringLiteral("hashingNetcatSeconds"), h},
                                   {QStringLiteral("sha256sumSeconds"), s},
                                   {QStringLiteral("putToDurable"), p / d},
                                   {QStringLiteral("getToDurable"), g / d},
                                   {QStringLiteral("putToHashing"), p / h},
                                   {QStringLiteral("getToHashing"), g / h},
                                   {QStringLiteral("putToNetcat"), p / n},
                                   {QStringLiteral("getToNetcat"), g / n}});
    }
    // stop takes the server off running(), terminates it, and kills it after ten seconds if it is
    // still up.
    Bench::stop(server);
    Bench::table(QStringLiteral("Transfer: marrowfield-cli put/get over loopback (medians)"), rows);
    // The exit status is 1 only when the results file could not be written.
    return Bench::record(QStringLiteral("transfer"), figures) ? 0 : 1;
}
