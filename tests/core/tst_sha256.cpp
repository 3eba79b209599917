// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/sha256.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs each private slot as a test, and each _data slot supplies the rows that QFETCH
// reads in the slot of the same name.
class TestSha256 : public QObject
{
    Q_OBJECT

private slots:
    void knownVectors_data();
    void knownVectors();
    void splitUpdates_data();
    void splitUpdates();
    void resultLeavesStateAndResetStartsOver();
    void largeSparseFileMatchesSha256sum();
};

void TestSha256::knownVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray()
                           << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc") << QByteArray("abc")
                         << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // 55 bytes still leave room for the length in the same block; 56 do not.
    QTest::newRow("55 bytes") << QByteArray(55, 'a')
                              << "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318";
    // This input is 56 bytes, the shortest length that forces padding and length into a second
    // block.
    QTest::newRow("two-block message")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    // Exactly one block of data, so all the padding goes into an extra block.
    QTest::newRow("one full block")
        << QByteArray(64, 'a')
        << "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb";
    // One addData call with a megabyte, so many blocks are compressed in a single update.
    QTest::newRow("a million a")
        << QByteArray(1000000, 'a')
        << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
}

void TestSha256::knownVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, digest);
    // Checks three paths for the same digest: hex(), the raw bytes from result(), and the static
    // Sha256::hash.
    Sha256 hash;
    hash.addData(input);
    QCOMPARE(hash.hex(), digest);
    QCOMPARE(hash.result(), QByteArray::fromHex(digest.toLatin1()));
    QCOMPARE(Sha256::hash(input).toHex(), digest.toLatin1());
}

void TestSha256::splitUpdates_data()
{
    // Each entry is a byte count for one addData call, in order; 0 gives an empty update.
    QTest::addColumn<QVector<int>>("pieces");
    QTest::newRow("one byte at a time") << QVector<int>(300, 1);
    QTest::newRow("odd sizes across block edges") << QVector<int>{1, 62, 3, 127, 65, 7, 4097, 1};
    QTest::newRow("empty pieces between") << QVector<int>{0, 63, 0, 0, 66, 0};
    QTest::newRow("frame-sized and odd") << QVector<int>{65536, 65535, 3, 65536};
}

// The same bytes give the same digest however the updates cut them.
void TestSha256::splitUpdates()
{
    QFETCH(QVector<int>, pieces);
    QByteArray input;
    for (const int size : pieces)
        for (int i = 0; i < size; ++i)
            input.append(char((input.size() * 131 + 7) & 0xff));
    Sha256 whole;
    whole.addData(input);
    Sha256 split;
    int offset = 0;
    for (const int size : pieces) {
        // Walks the buffer by offset, so a 0 piece passes a valid pointer with size 0.
        split.addData(input.constData() + offset, size);
        offset += size;
    }
    QCOMPARE(split.hex(), whole.hex());
    // Cross-checks against Qt's own SHA-256 so both results cannot agree on a wrong answer.
    QCOMPARE(whole.hex(), QString::fromLatin1(
                              QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex()));
}

void TestSha256::resultLeavesStateAndResetStartsOver()
{
    Sha256 hash;
    hash.addData(QByteArray("ab"));
    // Two hex() calls give the same value, so reading a digest does not finalize the state.
    const QString early = hash.hex();
    QCOMPARE(hash.hex(), early);
    // Adding "c" after reading continues from "ab", giving the "abc" vector.
    hash.addData(QByteArray("c"));
    QCOMPARE(hash.hex(),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // After reset() the digest is the empty-input vector again.
    hash.reset();
    QCOMPARE(hash.hex(),
             QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    hash.addData(QByteArray("ab"));
    QCOMPARE(hash.hex(), early);
}

// The largest file a transfer carries, read in frame-sized blocks as the sender reads it.
void TestSha256::largeSparseFileMatchesSha256sum()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sparse.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Resizing to 256 MiB (268435456 bytes) without writing leaves the file zero-filled and
    // sparse.
    QVERIFY(file.resize(qint64(256) << 20));
    // 128 MiB is a multiple of 65536, so the 11 marker bytes start 5 bytes into one read block.
    QVERIFY(file.seek((qint64(128) << 20) + 5));
    QVERIFY(file.write("marrowfield") == 11);
    // The write moved the position, so reading must start again from 0.
    QVERIFY(file.seek(0));

    Sha256 hash;
    // Uninitialized is enough because only the first n bytes of each read are hashed.
    QByteArray block(65536, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        QVERIFY(n >= 0);
        // read() returns 0 at end of file; a negative error fails the check above.
        if (n == 0)
            break;
        hash.addData(block.constData(), n);
        total += n;
    }
    QCOMPARE(total, qint64(256) << 20);

    QProcess sha256sum;
    sha256sum.start(QStringLiteral("sha256sum"), {path});
    QVERIFY2(sha256sum.waitForFinished(120000), "sha256sum did not finish");
    QCOMPARE(sha256sum.exitCode(), 0);
    // sha256sum prints the 64 hex characters first and then the file name.
    const QByteArray expected = sha256sum.readAllStandardOutput().left(64);
    QCOMPARE(hash.hex().toLatin1(), expected);
}

QTEST_GUILESS_MAIN(TestSha256)
#include "tst_sha256.moc"
