// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The student's client against a teacher that answers with arbitrary control objects and data
// frames over a real loopback connection: the catalogue, "meta" and receipt checks, the task
// lifecycle and the download's temporary file.
//
// Input: the first byte picks the task (list, download, upload), the rest is a frame script
// (fuzzutil.h). The teacher sends the script once the request has arrived; for an upload it
// sends the first control frame after the request and the rest after the client's "end".
#include "fuzzutil.h"
#include "student/fileclient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString Task = QStringLiteral("T1");
const QString Student = QStringLiteral("s1");
const QByteArray Homework = "homework";
const QJsonObject Entry{{QStringLiteral("id"), QStringLiteral("f1")},
                        {QStringLiteral("file"), QStringLiteral("a.txt")},
                        {QStringLiteral("size"), 6}};

// The teacher's end of each input's connection: the accepted descriptor itself, read when it is
// readable and written with plain calls, so that the harness's side costs no socket object.
class Teacher : public QTcpServer
{
public:
    // Gets what arrives, in the pieces it arrives in.
    std::function<void(const QByteArray&)> received;

    bool isOpen() const { return fd >= 0; }
    void send(const QByteArray& bytes)
    {
        pending += bytes;
        flush();
    }
    // Closes once everything sent is written.
    void finish()
    {
        closing = true;
        flush();
    }
    void close()
    {
        if (fd < 0)
            return;
        for (QSocketNotifier* notifier : {reader, writer}) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        ::close(fd);
        fd = -1;
        pending.clear();
        closing = false;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The client gives up at the first refusal, so a task opens one connection at most.
        FUZZ_CHECK(fd < 0);
        fd = int(descriptor);
        FUZZ_CHECK(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
        reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        writer->setEnabled(false);
        connect(reader, &QSocketNotifier::activated, this, &Teacher::readable);
        connect(writer, &QSocketNotifier::activated, this, &Teacher::flush);
    }

private:
    void readable()
    {
        if (buffer.isEmpty())
            buffer.resize(Wire::MaxPayload);
        while (fd >= 0) {
            const ssize_t count = ::read(fd, buffer.data(), size_t(buffer.size()));
            if (count > 0) {
                received(QByteArray(buffer.constData(), int(count)));
            } else {
                // The end, or a broken connection: either way the teacher closes too.
                if (count == 0 || errno != EAGAIN)
                    close();
                return;
            }
        }
    }
    void flush()
    {
        while (fd >= 0 && !pending.isEmpty()) {
            const ssize_t count =
                ::send(fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
            if (count < 0 && errno == EAGAIN) {
                writer->setEnabled(true);
                return;
            }
            if (count < 0) {
                close();
                return;
            }
            pending.remove(0, int(count));
        }
        if (fd >= 0) {
            writer->setEnabled(false);
            if (closing)
                close();
        }
    }

    int fd = -1;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    QByteArray pending;
    bool closing = false;
    QByteArray buffer;
};

struct Setup
{
    QTemporaryDir dir{Fuzz::scratch()};
    Teacher listener;
    QString homework;
    QString downloads;
    // The teacher's side, one connection per input.
    Fuzz::Receiver requests;
    // The download folder is listed only after something in it changed.
    Fuzz::Changes changes;

    Setup()
    {
        FUZZ_CHECK(dir.isValid() && listener.listen(QHostAddress::LocalHost, 0));
        homework = dir.filePath(QStringLiteral("hw.txt"));
        QFile file(homework);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(Homework) == Homework.size());
        downloads = dir.filePath(QStringLiteral("downloads"));
        FUZZ_CHECK(QDir().mkpath(downloads));
        changes.watch(downloads);
    }
};

Setup* setup = nullptr;

// What the client promises about a catalogue it delivers.
bool validCatalog(const QJsonObject& catalog)
{
    const QJsonValue version = catalog.value(QStringLiteral("version"));
    const QJsonValue files = catalog.value(QStringLiteral("files"));
    if (!version.isDouble() || version.toDouble() != 1 ||
        !Wire::identifier(catalog.value(QStringLiteral("task")).toString()) || !files.isArray() ||
        files.toArray().size() > 100)
        return false;
    QSet<QString> ids;
    for (const QJsonValue& element : files.toArray()) {
        const QJsonObject entry = element.toObject();
        const QString id = entry.value(QStringLiteral("id")).toString();
        qint64 size = 0;
        if (!element.isObject() || id.isEmpty() || id.size() > 64 || ids.contains(id) ||
            !Wire::fileName(entry.value(QStringLiteral("file")).toString()) ||
            !Wire::number(entry, QStringLiteral("size"), size))
            return false;
        ids.insert(id);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setup = Fuzz::start<Setup>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto mode = FileClient::Mode(data[0] % 3);
    const QString target = QDir(setup->downloads).filePath(QStringLiteral("a.txt"));

    // The teacher's side of the connection.
    Teacher& teacher = setup->listener;
    setup->requests.restart();
    int requests = 0;
    // What the teacher sends once the request has arrived: everything, or for an upload what
    // comes up to the first control frame, and the rest after the client's "end".
    QByteArray first;
    QByteArray rest;
    bool held = false;
    Fuzz::lines(data + 1, size - 1, [&](char kind, const char* bytes, int count) {
        Fuzz::encode(kind, bytes, count, held ? rest : first);
        held = held || (mode == FileClient::Upload && kind == 'J');
    });
    teacher.received = [&](const QByteArray& bytes) {
        for (const Wire::Frame& frame : setup->requests.feed(bytes)) {
            if (frame.kind != 'J')
                continue;
            ++requests;
            if (requests == 1) {
                teacher.send(first);
                if (!held)
                    teacher.finish();
            } else if (requests == 2 && mode == FileClient::Upload) {
                teacher.send(rest);
                teacher.finish();
            }
        }
    };

    auto* client = new FileClient;
    // A teacher that closes before replying is a full one; waiting for room would only stall
    // the run, so the client gives up at the first refusal, and starts nothing again.
    FileClient::Backoff impatient;
    impatient.patienceMs = 0;
    impatient.restarts = 0;
    client->setBackoff(impatient);
    int finished = 0;
    bool success = false;
    QString text;
    QString lastStatus;
    QVector<QJsonObject> catalogs;
    QVector<QJsonObject> receipts;
    QObject::connect(client, &FileClient::status, [&](const QString& s) { lastStatus = s; });
    QObject::connect(client, &FileClient::finished, [&](bool ok, const QString& t) {
        ++finished;
        success = ok;
        text = t;
    });
    QObject::connect(client, &FileClient::catalogReceived,
                     [&](const QJsonObject& c) { catalogs.append(c); });
    QObject::connect(client, &FileClient::receiptReceived,
                     [&](const QJsonObject& r) { receipts.append(r); });

    QString error;
    const quint16 port = setup->listener.serverPort();
    const QString host = QStringLiteral("127.0.0.1");
    bool started = false;
    switch (mode) {
    case FileClient::List:
        started = client->fetch(host, port, error);
        break;
    case FileClient::Download:
        started = client->download(host, port, Task, Entry, target, true, error);
        break;
    case FileClient::Upload:
        started = client->upload(host, port, Task, Student, QStringLiteral("张三"), setup->homework,
                                 error);
        break;
    }
    FUZZ_CHECK(started);
    FUZZ_CHECK(Fuzz::waitUntil([&] { return finished > 0; }, 5000));
    Fuzz::waitUntil([&] { return !teacher.isOpen(); }, 2000);

    FUZZ_CHECK(finished == 1 && !client->isActive());
    FUZZ_CHECK(lastStatus == text);
    FUZZ_CHECK(catalogs.size() == (mode == FileClient::List && success ? 1 : 0));
    for (const QJsonObject& catalog : catalogs)
        FUZZ_CHECK(validCatalog(catalog));
    FUZZ_CHECK(receipts.size() == (mode == FileClient::Upload && success ? 1 : 0));
    for (const QJsonObject& receipt : receipts) {
        const QString digest =
            QCryptographicHash::hash(Homework, QCryptographicHash::Sha256).toHex();
        FUZZ_CHECK(receipt.value(QStringLiteral("task")) == QJsonValue(Task));
        FUZZ_CHECK(receipt.value(QStringLiteral("student")) == QJsonValue(Student));
        FUZZ_CHECK(receipt.value(QStringLiteral("file")) == QJsonValue(QStringLiteral("hw.txt")));
        FUZZ_CHECK(receipt.value(QStringLiteral("size")) == QJsonValue(Homework.size()));
        FUZZ_CHECK(receipt.value(QStringLiteral("sha256")).toString() == digest);
        FUZZ_CHECK(!receipt.value(QStringLiteral("id")).toString().isEmpty());
    }
    // A download reaches its target only verified; nothing else is ever left in the folder.
    // Without a change there the folder is as empty as the last input left it.
    if (setup->changes.take()) {
        const QStringList left =
            QDir(setup->downloads)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (mode == FileClient::Download && success)
            FUZZ_CHECK(left == QStringList{QStringLiteral("a.txt")} &&
                       QFileInfo(target).size() == 6);
        else
            FUZZ_CHECK(left.isEmpty());
        QFile::remove(target);
        setup->changes.take();
    } else {
        FUZZ_CHECK(!(mode == FileClient::Download && success));
    }

    delete client;
    teacher.close();
    teacher.received = nullptr;
    Fuzz::settle();
    return 0;
}
