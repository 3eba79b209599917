// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/wire.h"
#include "storeutil.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// Refusal text that begin gives for a bad task, student, name, file or size; the rows of
// beginRefuses expect this same text whichever member is wrong.
const QString invalidRequest =
    QStringLiteral("任务编号、学号、姓名、文件名或长度无效；receipt.json为保留名。");
// Error that begin gives when the store has no root, as in noRoot.
const QString outOfBounds = QStringLiteral("收件路径越界。");
// Error that storeReceived gives when the task or student folder on the way to the record is a
// regular file or a link, as publishRefusesSubdirectory sets up.
const QString invalidChild = QStringLiteral("收件子目录无效。");
// Error that storeReceived gives for a pending record that does not hold up: nothing begun, file
// missing, not a regular file, outside its folder, a folder outside the root, or a digest that is
// not 64 hex characters.
const QString invalidPending = QStringLiteral("待提交目录或文件无效。");
// Only the start of the message: publishRefusesReceipt expects a reason to follow it.
const QString cannotSave = QStringLiteral("无法保存提交回执。");
// Error that storeReceived gives when T1/S1/<id> is already taken by a folder, a file or even a
// dangling link.
const QString cannotMove = QStringLiteral("无法将提交目录移入正式记录区。");
// The one error that every refused row of setRoot_data expects.
const QString rootRefused = QStringLiteral("无法创建收件目录，或目录本身是链接。");
// Sixty-four upper-case hex characters passed as the received digest; receipts hold it in lower
// case, and a receipt on disk that keeps the upper-case form is still listed.
const QString digestUpper =
    QStringLiteral("2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824");

// A symbolic link named `at` that points to `target`; QFile::link fails if `at` already exists.
bool makeLink(const QString& target, const QString& at)
{
    return QFile::link(target, at);
}

// A valid put request whose size defaults to 5, the length of the "hello" that Inbox::receive
// writes, so that the stored file matches the size the request announced.
QJsonObject request(qint64 size = 5)
{
    return Wire::Message::put(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("张三"),
                              QStringLiteral("作业.txt"), size);
}

// A pending record with all four fields empty: what begin leaves when it refuses, and what
// storeReceived and discard leave when they finish with a record.
bool isDefault(const PendingSubmission& pending)
{
    return pending.id.isEmpty() && pending.directory.isEmpty() && pending.path.isEmpty() &&
           pending.request.isEmpty();
}

// A temporary folder holding the inbox "inbox" and a neighbour "outside"
// that nothing may ever touch.
struct Inbox
{
    // Holds both inbox/ and outside/, and both go when the Inbox does.
    QTemporaryDir temp;
    // Its root is set by open; until then begin refuses with outOfBounds, as noRoot shows.
    SubmissionStore store;
    // Opened with the store; its memory of the receipts serves the next listing, as the window's.
    std::unique_ptr<RecordReader> reader;
    // A copy of store.root, which is the canonical path the store settled on, so paths built from
    // it compare equal with the paths the store reports.
    QString root;
    QString outside;

    // Makes outside/ before the store is rooted. The reader is built only afterwards, because it
    // is given the root that setRoot decided on.
    bool open()
    {
        QString error;
        outside = temp.path() + QStringLiteral("/outside");
        if (!temp.isValid() || !QDir().mkpath(outside) ||
            !store.setRoot(temp.path() + QStringLiteral("/inbox"), error))
            return false;
        root = store.root;
        reader = std::make_unique<RecordReader>(root);
        return true;
    }

    // Joins with one slash and leaves the result unnormalised, so "a/../a" stays as written for
    // the inside rows.
    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // begin, then put the received bytes where the receiver would.
    bool receive(const QJsonObject& request, PendingSubmission& pending,
                 const QByteArray& bytes = QByteArrayLiteral("hello"))
    {
        // The bytes go to pending.path, inside .incoming/<id>, which is where storeReceived looks
        // for them.
        QString error;
        return store.begin(request, pending, error) && writeFile(pending.path, bytes);
    }
};

// The name of the submission folder for receipts written by hand. The reader lists a receipt only
// when its id matches its folder name, as the "id not its directory" row shows.
const QString recordId = QStringLiteral("0b7e3c2a-5d41-4c8e-9f2a-6a1d3e5b7c90");

// The receipt the store itself would write for "hello": eight members, lower-case digest and size
// 5. receivedAt is fixed so that rows compare exactly.
QJsonObject storedReceipt(const QString& id = recordId, const QString& student = "S1")
{
    QJsonObject receipt;
    receipt.insert("id", id);
    receipt.insert("task", "T1");
    receipt.insert("student", student);
    receipt.insert("name", "张三");
    receipt.insert("file", "作业.txt");
    receipt.insert("size", 5);
    receipt.insert("sha256", digestUpper.toLower());
    receipt.insert("receivedAt", "2024-05-06T07:08:09.010Z");
    return receipt;
}

// Builds a record by hand, without the store. The receipt is written first, and an empty file name
// leaves the folder with the receipt alone; records() uses this when a receipt's file member is a
// number, whose toString() is empty.
bool writeSubmission(const QString& directory, const QByteArray& receiptText, const QString& file,
                     const QByteArray& content)
{
    return QDir().mkpath(directory) && writeFile(directory + "/receipt.json", receiptText) &&
           (file.isEmpty() || writeFile(directory + '/' + file, content));
}

} // namespace

class TestSubmissionStore : public QObject
{
    Q_OBJECT

private slots:
    // Standard paths point to test locations for the whole run.
    void initTestCase();
    void setRoot_data();
    void setRoot();
    void inside_data();
    void inside();
    void beginRefuses_data();
    void beginRefuses();
    void publishStores_data();
    void publishStores();
    void resubmissionsStaySeparate();
    void publishRefusesPending_data();
    void publishRefusesPending();
    void publishRefusesSubdirectory_data();
    void publishRefusesSubdirectory();
    void publishRefusesTakenTarget_data();
    void publishRefusesTakenTarget();
    void publishRefusesReceipt_data();
    void publishRefusesReceipt();
    void discardDeletesOnlyPending_data();
    void discardDeletesOnlyPending();
    void noRoot();
    void records_data();
    void records();
    void recordsRefusesTask_data();
    void recordsRefusesTask();
    void recordsStopAtLimit();
    void recordsSeeChangesSinceLastCall();
    void perStudentLimit_data();
    void perStudentLimit();
    void addressKeptBeside();
};

void TestSubmissionStore::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// path is relative to the canonical temporary folder, and canonical is where the root is expected
// to land. Both are empty where the call must be refused.
void TestSubmissionStore::setRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("canonical");

    // Every missing parent is created, so the root exists afterwards and QFileInfo sees a folder.
    QTest::newRow("missing parents created") << "new/a/b" << true << "new/a/b";
    // "new/../plain/./x" resolves to plain/x, and that folder is created; QDir::mkpath cleans the
    // path before it creates anything.
    QTest::newRow("dot segments") << "new/../plain/./x" << true << "plain/x";
    QTest::newRow("existing") << "existing" << true << "existing";
    // Empty and blank paths are passed as they are, not joined to base, which would otherwise turn
    // them into base itself.
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("blank") << "   " << false << "";
    QTest::newRow("regular file") << "file" << false << "";
    // Refused although the link resolves to a real folder: the root itself may not be a link.
    QTest::newRow("link to directory") << "link" << false << "";
    QTest::newRow("link to directory, trailing slashes") << "link//" << false << "";
    QTest::newRow("trailing slash") << "existing/" << true << "existing";
    // A parent that is a regular file can hold no folder, and nothing may be created on the way to
    // that refusal.
    QTest::newRow("below a regular file") << "file/x" << false << "";
}

// Each row first roots the store at "previous", so a refusal can be seen to leave the old root in
// place.
void TestSubmissionStore::setRoot()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QString, canonical);

    QTemporaryDir temp;
    // Canonical, so that base + canonical can be compared with the canonical root the store keeps.
    const QString base = QFileInfo(temp.path()).canonicalFilePath() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(base + "existing"));
    QVERIFY(QDir().mkpath(base + "previous"));
    QVERIFY(writeFile(base + "file", "x"));
    QVERIFY(makeLink(base + "existing", base + "link"));

    SubmissionStore store;
    QString error;
    QVERIFY(store.setRoot(base + "previous", error));
    // Taken after "previous" exists, so a refused call must leave exactly this tree: nothing is
    // created, not even a parent of "file/x".
    const QStringList before = tree(base);

    // A blank path stays blank here; appending it to base would make it a valid folder.
    const QString full = path.trimmed().isEmpty() ? path : base + path;
    QCOMPARE(store.setRoot(full, error), ok);
    if (ok) {
        QCOMPARE(store.root, base + canonical);
        QVERIFY(QFileInfo(store.root).isDir());
    } else {
        QCOMPARE(error, rootRefused);
        QCOMPARE(store.root, base + "previous");
        QCOMPARE(tree(base), before);
    }
}

// Paths are relative to the canonical temporary folder; the empty path is that folder itself, the
// inbox's parent.
void TestSubmissionStore::inside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    QTest::newRow("root") << "inbox" << true;
    QTest::newRow("root with slash") << "inbox/" << true;
    QTest::newRow("below") << "inbox/a/b" << true;
    // Dot segments are resolved before the comparison, so climbing out and back in counts as
    // inside.
    QTest::newRow("climbs back in") << "inbox/a/../a" << true;
    QTest::newRow("link resolving inside") << "inbox/in-link" << true;
    // A path that does not exist is not inside, because the check works on the resolved path.
    QTest::newRow("missing") << "inbox/missing" << false;
    // Shares the text "inbox" with the root, so a plain string-prefix check would wrongly let it
    // through.
    QTest::newRow("sibling sharing the prefix") << "inbox2" << false;
    QTest::newRow("parent") << "" << false;
    QTest::newRow("climbs out") << "inbox/../outside" << false;
    // Both the link itself and a path below it resolve into outside/, and both must be refused.
    QTest::newRow("link resolving outside") << "inbox/out-link" << false;
    QTest::newRow("link below resolving outside") << "inbox/out-link/x" << false;
}

// The links are made after open, so that the root they are judged against already exists.
void TestSubmissionStore::inside()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);

    Inbox inbox;
    QVERIFY(inbox.open());
    const QString base = QFileInfo(inbox.temp.path()).canonicalFilePath() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(inbox.at("a/b")));
    QVERIFY(QDir().mkpath(base + "inbox2"));
    QVERIFY(QDir().mkpath(inbox.outside + "/x"));
    QVERIFY(makeLink(inbox.at("a"), inbox.at("in-link")));
    QVERIFY(makeLink(inbox.outside, inbox.at("out-link")));

    QCOMPARE(inbox.store.inside(base + path), expected);
    // An empty path is refused outright.
    QVERIFY(!inbox.store.inside(QString()));
}

// Each row changes one member of an otherwise valid request. An Undefined value makes
// QJsonObject::insert remove the key, so the row tests a missing member.
void TestSubmissionStore::beginRefuses_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");

    const QJsonValue missing(QJsonValue::Undefined);
    QTest::newRow("task empty") << Wire::Key::task << QJsonValue("");
    QTest::newRow("task with a dot") << Wire::Key::task << QJsonValue("T.1");
    // Thirty-three characters is one too many; the records rows refuse a 33-character task and
    // student in the same way.
    QTest::newRow("task of 33") << Wire::Key::task << QJsonValue(QString(33, 'T'));
    QTest::newRow("task a number") << Wire::Key::task << QJsonValue(1);
    QTest::newRow("student climbing") << Wire::Key::student << QJsonValue("../S1");
    QTest::newRow("student missing") << Wire::Key::student << missing;
    QTest::newRow("name leading space") << Wire::Key::name << QJsonValue(" 张三");
    QTest::newRow("name of 41") << Wire::Key::name << QJsonValue(QString(41, 'n'));
    QTest::newRow("name missing") << Wire::Key::name << missing;
    QTest::newRow("file a path") << Wire::Key::file << QJsonValue("../a.txt");
    // A device name is refused even here, although the program runs on Unix.
    QTest::newRow("file a device") << Wire::Key::file << QJsonValue("con.txt");
    // receipt.json is reserved in any letter case, since the record folder keeps the store's own
    // receipt.json beside the submitted file.
    QTest::newRow("file receipt.json") << Wire::Key::file << QJsonValue("receipt.json");
    QTest::newRow("file RECEIPT.JSON") << Wire::Key::file << QJsonValue("RECEIPT.JSON");
    QTest::newRow("file Receipt.Json") << Wire::Key::file << QJsonValue("Receipt.Json");
    QTest::newRow("size negative") << Wire::Key::size << QJsonValue(-1);
    // One byte over 268435456, the largest size that publishStores accepts.
    QTest::newRow("size over limit") << Wire::Key::size << QJsonValue(268435457.0);
    // Sizes must be whole non-negative numbers; both a fraction and the text "5" are refused.
    QTest::newRow("size fractional") << Wire::Key::size << QJsonValue(4.5);
    QTest::newRow("size as text") << Wire::Key::size << QJsonValue("5");
    QTest::newRow("size missing") << Wire::Key::size << missing;
}

// A refused begin must not even create .incoming: the root stays empty and the pending record
// stays default.
void TestSubmissionStore::beginRefuses()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);

    Inbox inbox;
    QVERIFY(inbox.open());
    QJsonObject bad = request();
    bad.insert(member, value);

    PendingSubmission pending;
    QString error;
    QVERIFY(!inbox.store.begin(bad, pending, error));
    QCOMPARE(error, invalidRequest);
    QVERIFY(isDefault(pending));
    QCOMPARE(tree(inbox.root), QStringList());
}

// Zero bytes, five bytes, and the largest accepted size (256 MiB).
void TestSubmissionStore::publishStores_data()
{
    QTest::addColumn<qint64>("size");

    QTest::newRow("five bytes") << qint64(5);
    QTest::newRow("empty file") << qint64(0);
    QTest::newRow("largest file") << qint64(268435456);
}

// Walks one submission through begin and storeReceived, checking the pending layout, the published
// layout, the receipt, the listing, and a discard that no longer names anything.
void TestSubmissionStore::publishStores()
{
    QFETCH(qint64, size);

    Inbox inbox;
    QVERIFY(inbox.open());
    PendingSubmission pending;
    QString error;
    QVERIFY(inbox.store.begin(request(size), pending, error));

    const QString id = pending.id;
    // The id is a lower-case UUID without braces, and it becomes the name of both the pending
    // folder and the published one.
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                .match(id)
                .hasMatch());
    QCOMPARE(pending.directory, inbox.at(".incoming/" + id));
    QCOMPARE(pending.path, inbox.at(".incoming/" + id + "/作业.txt"));
    QCOMPARE(pending.request, request(size));
    // begin creates the pending folder but not the file; the file is the receiver's job.
    QCOMPARE(tree(inbox.root), QStringList({".incoming", ".incoming/" + id}));

    // What the receiver leaves after its commit; the large one stays sparse.
    QFile file(pending.path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // resize gives the largest size without writing 256 MiB: the file stays sparse, and a file of
    // size 0 stays empty.
    QVERIFY(size == 5 ? file.write("hello") == 5 : file.resize(size));
    file.close();

    // before and after bracket the call, so receivedAt has to fall between them.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QJsonObject receipt;
    QVERIFY(storeReceived(inbox.store, pending, digestUpper, receipt, error));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // A successful storeReceived clears the pending record, so a later discard cannot reach the
    // published folder.
    QVERIFY(isDefault(pending));

    const QString record = "T1/S1/" + id;
    // The folder moved to T1/S1/<id> with receipt.json beside the file, and .incoming was left
    // empty.
    QCOMPARE(tree(inbox.root), QStringList({".incoming", "T1", "T1/S1", record,
                                            record + "/receipt.json", record + "/作业.txt"}));
    QCOMPARE(QFileInfo(inbox.at(record + "/作业.txt")).size(), size);

    // QJsonObject keeps its keys sorted, so this is exactly the eight members in alphabetical
    // order.
    QCOMPARE(receipt.keys(), QStringList({"file", "id", "name", "receivedAt", "sha256", "size",
                                          "student", "task"}));
    QCOMPARE(receipt.value("id"), QJsonValue(id));
    QCOMPARE(receipt.value("task"), QJsonValue("T1"));
    QCOMPARE(receipt.value("student"), QJsonValue("S1"));
    QCOMPARE(receipt.value("name"), QJsonValue("张三"));
    QCOMPARE(receipt.value("file"), QJsonValue("作业.txt"));
    // JSON numbers are doubles, and 268435456 is held exactly as one.
    QCOMPARE(receipt.value("size"), QJsonValue(double(size)));
    QCOMPARE(receipt.value("sha256"), QJsonValue(digestUpper.toLower()));
    const QString receivedAt = receipt.value("receivedAt").toString();
    QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                 .match(receivedAt)
                 .hasMatch(),
             qPrintable(receivedAt));
    const QDateTime at = QDateTime::fromString(receivedAt, Qt::ISODateWithMs);
    // One millisecond of slack below `before` is allowed, since both sides are counted in whole
    // milliseconds.
    QVERIFY(at >= before.addMSecs(-1) && at <= after);

    QFile saved(inbox.at(record + "/receipt.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    // The file holds the returned receipt, byte for byte, as indented JSON. The next line
    // therefore sees "file" first, indented by four spaces.
    QCOMPARE(text, QJsonDocument(receipt).toJson(QJsonDocument::Indented));
    QVERIFY(text.startsWith("{\n    \"file\": \""));

    // The reader lists the new record exactly as storeReceived returned it.
    QCOMPARE(inbox.reader->records("T1"), QVector<QJsonObject>({receipt}));

    // The emptied record no longer names anything.
    inbox.store.discard(pending);
    // Still the same six entries: the emptied record names nothing, so discard removes nothing.
    QCOMPARE(tree(inbox.root).size(), 6);
}

// The same request begun twice gets two ids and two paths. They are published in the opposite
// order and still both kept, each with its own bytes.
void TestSubmissionStore::resubmissionsStaySeparate()
{
    Inbox inbox;
    QVERIFY(inbox.open());
    PendingSubmission first;
    PendingSubmission second;
    QVERIFY(inbox.receive(request(), first, "first"));
    QVERIFY(inbox.receive(request(), second, "again"));
    QVERIFY(first.id != second.id);
    QVERIFY(first.path != second.path);

    QString error;
    QJsonObject receipts[2];
    QVERIFY(storeReceived(inbox.store, second, digestUpper, receipts[1], error));
    QVERIFY(storeReceived(inbox.store, first, digestUpper, receipts[0], error));

    QStringList ids = {receipts[0].value("id").toString(), receipts[1].value("id").toString()};
    ids.sort();
    // Both records sit side by side under T1/S1, and neither has replaced the other.
    QCOMPARE(entries(inbox.at("T1/S1")), ids);
    for (const QString& id : ids)
        QCOMPARE(entries(inbox.at("T1/S1/" + id)), QStringList({"receipt.json", "作业.txt"}));
    QCOMPARE(entries(inbox.at(".incoming")), QStringList());

    QFile stored(inbox.at("T1/S1/" + receipts[0].value("id").toString() + "/作业.txt"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray("first"));
    QCOMPARE(inbox.reader->records("T1").size(), 2);
}

// tamper chooses how the pending record is spoiled; "" leaves it intact and spoils only the
// digest.
void TestSubmissionStore::publishRefusesPending_data()
{
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<QString>("digest");

    QTest::newRow("no pending submission") << "none" << digestUpper;
    QTest::newRow("file not received") << "no file" << digestUpper;
    QTest::newRow("file is a directory") << "file directory" << digestUpper;
    QTest::newRow("file is a link") << "file link" << digestUpper;
    QTest::newRow("file beside the directory") << "path elsewhere" << digestUpper;
    QTest::newRow("directory outside the root") << "directory outside" << digestUpper;
    // The digest must be exactly 64 hex characters: 63, 65, or one non-hex character are each
    // refused.
    QTest::newRow("digest of 63") << "" << digestUpper.left(63);
    QTest::newRow("digest of 65") << "" << digestUpper + "0";
    QTest::newRow("digest not hex") << "" << digestUpper.left(63) + "g";
}

// A refused publish must change nothing on disk and leave the pending record as it was, so that
// the caller can still discard it.
void TestSubmissionStore::publishRefusesPending()
{
    QFETCH(QString, tamper);
    QFETCH(QString, digest);

    Inbox inbox;
    QVERIFY(inbox.open());
    PendingSubmission pending;
    QString error;
    // "none" skips begin, so storeReceived is handed a default record.
    if (tamper != "none")
        QVERIFY(inbox.store.begin(request(), pending, error));
    // The intact rows get the file where the receiver would put it; the link and elsewhere rows
    // get a real file in outside/ instead.
    if (tamper == "" || tamper == "file link" || tamper == "path elsewhere")
        QVERIFY(writeFile(tamper == "" ? pending.path : inbox.outside + "/real", "hello"));
    if (tamper == "file directory")
        QVERIFY(QDir().mkdir(pending.path));
    if (tamper == "file link")
        QVERIFY(makeLink(inbox.outside + "/real", pending.path));
    // A real file, but outside the pending folder that the record names.
    if (tamper == "path elsewhere")
        pending.path = inbox.outside + "/real";
    // A complete-looking record whose folder is outside/ and not a folder under .incoming.
    if (tamper == "directory outside") {
        pending.directory = inbox.outside;
        pending.path = inbox.outside + "/作业.txt";
        QVERIFY(writeFile(pending.path, "hello"));
    }
    // Copied so that every field can be compared after the refusal.
    const PendingSubmission kept = pending;
    const QStringList before = tree(inbox.temp.path());

    QJsonObject receipt;
    QVERIFY(!storeReceived(inbox.store, pending, digest, receipt, error));
    QCOMPARE(error, invalidPending);
    // The whole temporary folder is compared, so not even a receipt was written into the pending
    // folder.
    QCOMPARE(tree(inbox.temp.path()), before);
    QCOMPARE(pending.id, kept.id);
    QCOMPARE(pending.directory, kept.directory);
    QCOMPARE(pending.path, kept.path);
    QCOMPARE(pending.request, kept.request);
}

void TestSubmissionStore::publishRefusesSubdirectory_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("asLink");

    QTest::newRow("task is a file") << "T1" << false;
    QTest::newRow("student is a file") << "T1/S1" << false;
    QTest::newRow("task is a link") << "T1" << true;
    QTest::newRow("student is a link") << "T1/S1" << true;
}

// A task or student folder on the way to the record is a file or a link to outside/. The publish
// is refused and nothing lands through the link.
void TestSubmissionStore::publishRefusesSubdirectory()
{
    QFETCH(QString, which);
    QFETCH(bool, asLink);

    Inbox inbox;
    QVERIFY(inbox.open());
    PendingSubmission pending;
    QVERIFY(inbox.receive(request(), pending));
    // For T1/S1 this makes T1, so that only the last part is the intruder.
    QVERIFY(QDir().mkpath(QFileInfo(inbox.at(which)).absolutePath()));
    QVERIFY(asLink ? makeLink(inbox.outside, inbox.at(which)) : writeFile(inbox.at(which), "x"));
    const QString id = pending.id;

    QJsonObject receipt;
    QString error;
    QVERIFY(!storeReceived(inbox.store, pending, digestUpper, receipt, error));
    QCOMPARE(error, invalidChild);
    QCOMPARE(pending.id, id);
    // The receipt is already written when the refusal comes, so the caller has to discard.
    QCOMPARE(entries(pending.directory), QStringList({"receipt.json", "作业.txt"}));
    QCOMPARE(tree(inbox.outside), QStringList());

    // The caller's discard brings the pending area back to empty.
    inbox.store.discard(pending);
    QVERIFY(isDefault(pending));
    QStringList expected = {".incoming", "T1"};
    if (which == "T1/S1")
        expected << "T1/S1";
    QCOMPARE(tree(inbox.root), expected);
    QCOMPARE(tree(inbox.outside), QStringList());
}

void TestSubmissionStore::publishRefusesTakenTarget_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("empty directory") << "directory";
    QTest::newRow("regular file") << "file";
    QTest::newRow("dangling link") << "link";
}

// Something already at T1/S1/<id> blocks the move, of whatever kind, and is never replaced: the
// pending folder keeps its two files.
void TestSubmissionStore::publishRefusesTakenTarget()
{
    QFETCH(QString, kind);

    Inbox inbox;
    QVERIFY(inbox.open());
    PendingSubmission pending;
    QVERIFY(inbox.receive(request(), pending));
    const QString target = inbox.at("T1/S1/" + pending.id);
    QVERIFY(QDir().mkpath(inbox.at("T1/S1")));
    if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    if (kind == "file")
        QVERIFY(writeFile(target, "x"));
    if (kind == "link")
        QVERIFY(makeLink(inbox.outside + "/missing", target));

    QJsonObject receipt;
    QString error;
    QVERIFY(!storeReceived(inbox.store, pending, digestUpper, receipt, error));
    QCOMPARE(error, cannotMove);
    QCOMPARE(entries(pending.directory), QStringList({"receipt.json", "作业.txt"}));
    QCOMPARE(entries(inbox.at("T1/S1")), QStringList({pending.id}));
    if (kind == "directory")
        QCOMPARE(entries(target), QStringList());
    QCOMPARE(tree(inbox.outside), QStringList());
}

void TestSubmissionStore::publishRefusesReceipt_data()
{
    QTest::addColumn<bool>("asLink");

    QTest::newRow("receipt.json is a directory") << false;
    QTest::newRow("receipt.json links outside") << true;
}

// receipt.json is taken inside the pending folder before publishing, either by a folder or by a
// link to a file not yet made in outside/.
void TestSubmissionStore::publishRefusesReceipt()
{
    QFETCH(bool, asLink);

    Inbox inbox;
    QVERIFY(inbox.open());
    PendingSubmission pending;
    QVERIFY(inbox.receive(request(), pending));
    const QString receiptPath = pending.directory + "/receipt.json";
    QVERIFY(asLink ? makeLink(inbox.outside + "/receipt.json", receiptPath)
                   : QDir().mkdir(receiptPath));

    QJsonObject receipt;
    QString error;
    QVERIFY(!storeReceived(inbox.store, pending, digestUpper, receipt, error));
    // The reason follows.
    QVERIFY2(error.startsWith(cannotSave) && error.size() > cannotSave.size(), qPrintable(error));
    QCOMPARE(entries(pending.directory), QStringList({"receipt.json", "作业.txt"}));
    // Nothing was published, and the link was not written through: outside/ is still empty.
    QCOMPARE(entries(inbox.root), QStringList({".incoming"}));
    QCOMPARE(tree(inbox.outside), QStringList());
}

// removed tells whether discard empties .incoming; in every other row the tree stays exactly as it
// was.
void TestSubmissionStore::discardDeletesOnlyPending_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("removed");

    QTest::newRow("just begun") << "begun" << true;
    QTest::newRow("received") << "received" << true;
    QTest::newRow("published directory") << "published" << false;
    QTest::newRow("directory outside the root") << "outside" << false;
    QTest::newRow("directory nested in a pending one") << "nested" << false;
    QTest::newRow("directory is a link") << "link" << false;
    // The path points outside the pending folder. The folder is still removed, but the outside
    // file is not.
    QTest::newRow("file outside its directory") << "stray path" << true;
}

// Builds a pending record that names something, then checks that discard deletes only a real
// pending folder under .incoming, never a published record, an outside folder, a folder nested in
// another pending one, or a link.
void TestSubmissionStore::discardDeletesOnlyPending()
{
    QFETCH(QString, record);
    QFETCH(bool, removed);

    Inbox inbox;
    QVERIFY(inbox.open());
    QString error;
    PendingSubmission pending;
    if (record == "begun" || record == "stray path")
        QVERIFY(inbox.store.begin(request(), pending, error));
    if (record == "received")
        QVERIFY(inbox.receive(request(), pending));
    if (record == "stray path") {
        QVERIFY(writeFile(inbox.outside + "/victim.txt", "v"));
        pending.path = inbox.outside + "/victim.txt";
    }
    // The record names a published submission, either directly, or through a link placed in
    // .incoming, or through a record-like folder nested inside a fresh pending one.
    if (record == "published" || record == "link" || record == "nested") {
        PendingSubmission published;
        QJsonObject receipt;
        QVERIFY(inbox.receive(request(), published));
        QVERIFY(storeReceived(inbox.store, published, digestUpper, receipt, error));
        const QString directory = inbox.at("T1/S1/" + receipt.value("id").toString());
        pending.id = receipt.value("id").toString();
        pending.directory = directory;
        if (record == "link") {
            pending.directory = inbox.at(".incoming/" + pending.id);
            QVERIFY(makeLink(directory, pending.directory));
        }
        if (record == "nested") {
            // `published` was cleared by storeReceived, so it can take a new begin; its folder is
            // the one that must survive.
            QVERIFY(inbox.store.begin(request(), published, error));
            pending.directory = published.directory + "/inner";
            QVERIFY(writeSubmission(pending.directory, "{}", "作业.txt", "hello"));
        }
        pending.path = pending.directory + "/作业.txt";
    }
    if (record == "outside") {
        pending.directory = inbox.outside;
        pending.path = inbox.outside + "/作业.txt";
        QVERIFY(writeFile(pending.path, "hello"));
        QVERIFY(writeFile(inbox.outside + "/receipt.json", "{}"));
    }
    const QStringList before = tree(inbox.temp.path());

    inbox.store.discard(pending);
    // The pending record is cleared even when nothing is removed.
    QVERIFY(isDefault(pending));
    QStringList expected = before;
    // The negative lookahead keeps every path that does not start with "inbox/.incoming/". For
    // example, "inbox/.incoming" itself stays and "inbox/.incoming/<id>" goes, while
    // outside/victim.txt stays.
    if (removed)
        expected = expected.filter(QRegularExpression("^(?!inbox/\\.incoming/)"));
    QCOMPARE(tree(inbox.temp.path()), expected);
}

// A store that was never rooted refuses to begin, lists nothing, calls nothing inside, and creates
// nothing in the current folder.
void TestSubmissionStore::noRoot()
{
    QTemporaryDir temp;
    const QString previous = QDir::currentPath();
    // Switched to an empty folder, so that anything created relative to the current folder shows
    // up in the final tree.
    QVERIFY(QDir::setCurrent(temp.path()));

    SubmissionStore store;
    PendingSubmission pending;
    QString error;
    const bool begun = store.begin(request(), pending, error);
    const QVector<QJsonObject> listed = RecordReader(store.root).records("T1");
    // Restored before any check, so that a failed check does not leave the run in the temporary
    // folder.
    QVERIFY(QDir::setCurrent(previous));

    QVERIFY(!begun);
    QCOMPARE(error, outOfBounds);
    QVERIFY(listed.isEmpty());
    QVERIFY(!store.inside(temp.path()));
    QCOMPARE(tree(temp.path()), QStringList());
}

// student and id name the folders, and content goes to the file the receipt names. A receiptSize
// above 0 pads the receipt text to that exact length, and special names one tampering done on
// disk.
void TestSubmissionStore::records_data()
{
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("receiptSize");
    QTest::addColumn<QString>("special");
    QTest::addColumn<bool>("listed");

    const QJsonObject base = storedReceipt();
    const QByteArray hello = "hello";
    // An Undefined value removes the member; any other value replaces it.
    auto with = [&base](const QString& key, const QJsonValue& value) {
        QJsonObject changed = base;
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return changed;
    };
    QJsonObject extra = base;
    extra.insert("note", "late");
    extra.insert("marks", QJsonArray({1, 2}));

    // clang-format off
    QTest::newRow("intact") << "S1" << recordId << base << hello << 0 << "" << true;
    QTest::newRow("extra members passed through") << "S1" << recordId << extra << hello << 0 << "" << true;
    QTest::newRow("without name") << "S1" << recordId << with("name", QJsonValue::Undefined) << hello << 0 << "" << true;
    QTest::newRow("without receivedAt") << "S1" << recordId << with("receivedAt", QJsonValue::Undefined) << hello << 0 << "" << true;
    // Same length but other bytes is still listed: the listing checks the size, not the digest.
    QTest::newRow("content changed, same length") << "S1" << recordId << base << QByteArray("HELLO") << 0 << "" << true;
    // The folder "s1" holds a receipt for "S1", and the pair still matches.
    QTest::newRow("student in other case") << "s1" << recordId << base << hello << 0 << "" << true;
    QTest::newRow("digest in upper case") << "S1" << recordId << with("sha256", digestUpper) << hello << 0 << "" << true;
    // 16384 bytes is the largest receipt that is read; one byte more and the record is hidden.
    QTest::newRow("receipt of 16384 bytes") << "S1" << recordId << base << hello << 16384 << "" << true;
    QTest::newRow("receipt of 16385 bytes") << "S1" << recordId << base << hello << 16385 << "" << false;
    QTest::newRow("task in other case") << "S1" << recordId << with("task", "t1") << hello << 0 << "" << false;
    QTest::newRow("task a number") << "S1" << recordId << with("task", 1) << hello << 0 << "" << false;
    QTest::newRow("other student") << "S1" << recordId << with("student", "S2") << hello << 0 << "" << false;
    QTest::newRow("id not its directory") << "S1" << "copy" << base << hello << 0 << "" << false;
    QTest::newRow("file name invalid") << "S1" << recordId << with("file", "a:b") << hello << 0 << "" << false;
    QTest::newRow("file a number") << "S1" << recordId << with("file", 5) << hello << 0 << "" << false;
    QTest::newRow("digest of 63") << "S1" << recordId << with("sha256", digestUpper.left(63)) << hello << 0 << "" << false;
    QTest::newRow("size as text") << "S1" << recordId << with("size", "5") << hello << 0 << "" << false;
    QTest::newRow("size missing") << "S1" << recordId << with("size", QJsonValue::Undefined) << hello << 0 << "" << false;
    QTest::newRow("file shortened") << "S1" << recordId << base << QByteArray("hell") << 0 << "" << false;
    QTest::newRow("file lengthened") << "S1" << recordId << base << QByteArray("hello!") << 0 << "" << false;
    // The file is written empty and then removed, or replaced by a folder, by `special`.
    QTest::newRow("file missing") << "S1" << recordId << base << QByteArray() << 0 << "file missing" << false;
    QTest::newRow("file a directory") << "S1" << recordId << base << QByteArray() << 0 << "file directory" << false;
    QTest::newRow("student not an identifier") << "S.1" << recordId << with("student", "S.1") << hello << 0 << "" << false;
    QTest::newRow("student of 33") << QString(33, 'S') << recordId << with("student", QString(33, 'S')) << hello << 0 << "" << false;
    QTest::newRow("receipt an array") << "S1" << recordId << base << hello << 0 << "array" << false;
    QTest::newRow("receipt malformed") << "S1" << recordId << base << hello << 0 << "malformed" << false;
    // Qt's parser would keep the last "name" and never free the first value.
    QTest::newRow("receipt names a member twice") << "S1" << recordId << base << hello << 0 << "repeated member" << false;
    QTest::newRow("receipt a directory") << "S1" << recordId << base << hello << 0 << "receipt directory" << false;
    QTest::newRow("receipt a pipe") << "S1" << recordId << base << hello << 0 << "receipt pipe" << false;
    QTest::newRow("task directory a link") << "S1" << recordId << base << hello << 0 << "task link" << false;
    QTest::newRow("student directory a link") << "S1" << recordId << base << hello << 0 << "student link" << false;
    QTest::newRow("submission directory a link") << "S1" << recordId << base << hello << 0 << "submission link" << false;
    QTest::newRow("receipt a link") << "S1" << recordId << base << hello << 0 << "receipt link" << false;
    QTest::newRow("file a link") << "S1" << recordId << base << hello << 0 << "file link" << false;
    // clang-format on
}

// Writes one record by hand, applies `special`, and checks both that it is listed or hidden and
// that listing changes nothing on disk.
void TestSubmissionStore::records()
{
    QFETCH(QString, student);
    QFETCH(QString, id);
    QFETCH(QJsonObject, receipt);
    QFETCH(QByteArray, content);
    QFETCH(int, receiptSize);
    QFETCH(QString, special);
    QFETCH(bool, listed);

    Inbox inbox;
    QVERIFY(inbox.open());
    QByteArray text = QJsonDocument(receipt).toJson(QJsonDocument::Indented);
    // Measures the text with an empty padding first, then fills the gap with one-byte characters.
    // If the plain text were 300 bytes, a padding of 16084 p's would give exactly 16384.
    if (receiptSize > 0) {
        receipt.insert("padding", "");
        const int plain = QJsonDocument(receipt).toJson(QJsonDocument::Indented).size();
        receipt.insert("padding", QString(receiptSize - plain, 'p'));
        text = QJsonDocument(receipt).toJson(QJsonDocument::Indented);
        QCOMPARE(text.size(), receiptSize);
    }
    if (special == "array")
        text = "[]";
    // Cutting the last three bytes drops the closing brace, so the text no longer parses.
    if (special == "malformed")
        text = text.left(text.size() - 3);
    // mid(1) drops the opening brace, so a second "name" goes in front of the first one.
    if (special == "repeated member")
        text = "{\"name\": [[1], [2]], " + text.mid(1);

    const QString task = inbox.at("T1");
    // Built from the row's folder names, not from the receipt, so the two can disagree.
    const QString directory = task + '/' + student + '/' + id;
    const QString file = directory + "/作业.txt";
    // The file name comes from the receipt: "a:b" writes a file by that name, and a number writes
    // none at all.
    QVERIFY(writeSubmission(directory, text, receipt.value("file").toString(), content));
    if (special == "file missing")
        QVERIFY(QFile::remove(file));
    if (special == "file directory") {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
    }
    if (special == "receipt directory" || special == "receipt pipe")
        QVERIFY(QFile::remove(directory + "/receipt.json"));
    if (special == "receipt directory")
        QVERIFY(QDir().mkdir(directory + "/receipt.json"));
    // A pipe in place of the receipt. Opening it for reading would wait for a writer, so the row
    // also shows that the listing neither waits nor lists it.
    if (special == "receipt pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(directory + "/receipt.json").constData(), 0600), 0);
    // A moved directory stays valid content, reachable only through the link.
    const QMap<QString, QString> moved = {{"task link", task},
                                          {"student link", task + '/' + student},
                                          {"submission link", directory}};
    // The real folder moves to outside/real and a link takes its place. The content is intact but
    // reachable only through the link, and it must not be listed.
    if (moved.contains(special)) {
        const QString real = inbox.outside + "/real";
        QVERIFY(QDir().rename(moved.value(special), real));
        QVERIFY(makeLink(real, moved.value(special)));
    }
    const QMap<QString, QString> linkedFiles = {{"receipt link", directory + "/receipt.json"},
                                                {"file link", file}};
    // A relative link to a file renamed in the same folder: the file is still inside the record,
    // yet it is refused as a link.
    if (linkedFiles.contains(special)) {
        QVERIFY(QFile::rename(linkedFiles.value(special), directory + "/real"));
        QVERIFY(makeLink("real", linkedFiles.value(special)));
    }
    // Taken after the setup, so the listing is shown to change nothing on disk.
    const QStringList before = tree(inbox.temp.path());

    const QVector<QJsonObject> records = inbox.reader->records("T1");
    QCOMPARE(records, listed ? QVector<QJsonObject>({receipt}) : QVector<QJsonObject>());
    QCOMPARE(tree(inbox.temp.path()), before);
}

void TestSubmissionStore::recordsRefusesTask_data()
{
    QTest::addColumn<QString>("task");

    QTest::newRow("empty") << "";
    QTest::newRow("33 characters") << QString(33, 'T');
    QTest::newRow("dot") << "T.1";
    QTest::newRow("climbing") << "../inbox/T1";
    QTest::newRow("path") << "T1/S1";
    QTest::newRow("trailing line feed") << "T1\n";
    QTest::newRow("other case") << "t1";
    QTest::newRow("no directory") << "T2";
    QTest::newRow("the pending area") << ".incoming";
}

// A valid record under T1 and a copy under .incoming. Every bad or other task name must list
// nothing, and ".incoming" must not reach the pending copy.
void TestSubmissionStore::recordsRefusesTask()
{
    QFETCH(QString, task);

    Inbox inbox;
    QVERIFY(inbox.open());
    const QByteArray text = QJsonDocument(storedReceipt()).toJson(QJsonDocument::Indented);
    QVERIFY(writeSubmission(inbox.at("T1/S1/" + recordId), text, "作业.txt", "hello"));
    QVERIFY(writeSubmission(inbox.at(".incoming/S1/" + recordId), text, "作业.txt", "hello"));
    // The record itself is valid, so an empty result below comes from the task name alone.
    QCOMPARE(inbox.reader->records("T1").size(), 1);

    QCOMPARE(inbox.reader->records(task), QVector<QJsonObject>());
}

// 5500 records under three students; the listing stops at 5000, in folder order, and reports the
// cut.
void TestSubmissionStore::recordsStopAtLimit()
{
    Inbox inbox;
    QVERIFY(inbox.open());
    // Case-sensitive name order puts "C" before "a" before "b".
    const std::vector<std::pair<QString, int>> students = {{"b", 2000}, {"C", 2500}, {"a", 1000}};
    QMap<QString, QStringList> ids;
    for (const auto& [student, count] : students) {
        for (int i = 0; i < count; ++i) {
            QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Every third id is upper case, so ids sort with case mixed in and not as plain
            // lower-case text.
            if (i % 3 == 0)
                id = id.toUpper();
            ids[student] << id;
            const QByteArray text =
                QJsonDocument(storedReceipt(id, student)).toJson(QJsonDocument::Indented);
            QVERIFY(
                writeSubmission(inbox.at("T1/" + student + '/' + id), text, "作业.txt", "hello"));
        }
        // QString's operator< compares UTF-16 code units, the same case-sensitive order the
        // listing follows.
        std::sort(ids[student].begin(), ids[student].end());
    }
    // Hidden submissions take no place in the count.
    const QString broken = ids["C"].at(7);
    QVERIFY(QFile::remove(inbox.at("T1/C/" + broken + "/作业.txt")));
    ids["C"].removeAll(broken);

    // 2499 of C and 1000 of a leave 5000 - 2499 - 1000 = 1501 places for the first records of b.
    const QStringList expected = ids["C"] + ids["a"] + ids["b"].mid(0, 5000 - 2499 - 1000);
    const QVector<QJsonObject> records = inbox.reader->records("T1");
    QCOMPARE(records.size(), 5000);
    QStringList listed;
    for (const QJsonObject& record : records)
        listed << record.value("id").toString();
    QCOMPARE(listed, expected);
    QCOMPARE(records.first().value("student"), QJsonValue("C"));
    QCOMPARE(records.last().value("student"), QJsonValue("b"));

    // The cut is told, and the listing without a limit sees every student folder, in the same
    // order: the capped list is its beginning.
    const RecordReader::Listing capped = inbox.reader->listing("T1", RecordReader::MaxRecords);
    QVERIFY(capped.cut);
    QCOMPARE(RecordReader::receipts(capped.records), records);
    const RecordReader::Listing every = inbox.reader->listing("T1");
    QVERIFY(!every.cut);
    // 2499 + 1000 + 2000 = 5499: the listing without a limit sees every visible record.
    QCOMPARE(every.records.size(), 5499);
    QCOMPARE(RecordReader::receipts(every.records, RecordReader::MaxRecords), records);
    QCOMPARE(every.records.last().receipt.value("student"), QJsonValue("b"));
    // These records have no address file, so the peer reads as unknown.
    QCOMPARE(every.records.last().peer, RecordReader::UnknownPeer);
    QVERIFY(RecordReader::cutText(5499).contains("5499"));
    // Exactly at the limit nothing is cut.
    QVERIFY(!inbox.reader->listing("T1", 5499).cut);
    QVERIFY(inbox.reader->listing("T1", 5498).cut);
}

// The limit of one student's submissions counts those from the asking address, 学号 in any
// letter case, so that a classmate's machine cannot use up a student's quota.
void TestSubmissionStore::perStudentLimit_data()
{
    // folders are the student folders, used in turn for `count` stored records, each carrying the
    // address storedFrom when it is not empty. student and from make the new request, and refused
    // tells whether begin must refuse it.
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("storedFrom");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("refused");
    const QString a = "198.18.0.2";
    const QString b = "198.18.0.3";
    // 100 is full: with 99 stored, one more is still taken.
    QTest::newRow("full, same address") << QStringList{"S1"} << a << 100 << "S1" << a << true;
    QTest::newRow("one below") << QStringList{"S1"} << a << 99 << "S1" << a << false;
    // 100 records spread over four letter cases, 25 each, still count as one student.
    QTest::newRow("full over letter cases")
        << QStringList{"ab1", "AB1", "Ab1", "aB1"} << a << 100 << "AB1" << a << true;
    // Refused although no folder of that letter case exists yet.
    QTest::newRow("a new letter case") << QStringList{"ab1"} << a << 100 << "aB1" << a << true;
    QTest::newRow("another address") << QStringList{"S1"} << a << 100 << "S1" << b << false;
    // Records without an address do not count against a known address, but they do count against a
    // request that has none either.
    QTest::newRow("stored without address")
        << QStringList{"S1"} << QString() << 100 << "S1" << a << false;
    QTest::newRow("without address, both unknown")
        << QStringList{"S1"} << QString() << 100 << "S1" << QString() << true;
}

// Builds the earlier records by hand, then asks begin with an address; a refusal must create
// nothing under .incoming.
void TestSubmissionStore::perStudentLimit()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, storedFrom);
    QFETCH(int, count);
    QFETCH(QString, student);
    QFETCH(QString, from);
    QFETCH(bool, refused);
    Inbox inbox;
    QVERIFY(inbox.open());
    for (int i = 0; i < count; ++i) {
        // Round robin: with four folders, record i goes to folders[i % 4].
        const QString folder = folders.at(i % folders.size());
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString at = inbox.at("T1/" + folder + '/' + id);
        QVERIFY(writeSubmission(
            at, QJsonDocument(storedReceipt(id, folder)).toJson(QJsonDocument::Indented),
            "作业.txt", "hello"));
        if (!storedFrom.isEmpty())
            QVERIFY(writeFile(at + '/' + SubmissionStore::PeerFile, storedFrom.toLatin1() + '\n'));
    }
    PendingSubmission pending;
    QString error;
    const QJsonObject asked = Wire::Message::put("T1", student, "张三", "作业.txt", 5);
    QCOMPARE(!inbox.store.begin(asked, from, pending, error), refused);
    if (refused) {
        QCOMPARE(error, QStringLiteral(
                            "每位学生在同一任务中最多保存100份提交，已达上限，本次提交未保存。"));
        QCOMPARE(entries(inbox.at(".incoming")), QStringList());
    } else {
        // Discarded, so that an accepted row leaves no pending folder behind.
        inbox.store.discard(pending);
    }
}

// The address a submission came from lies beside its receipt, which stays as it was, and is
// listed with it; it goes with a discarded submission.
void TestSubmissionStore::addressKeptBeside()
{
    // The address is stored in a file of its own beside the receipt, and the receipt keeps its
    // eight members.
    Inbox inbox;
    QVERIFY(inbox.open());
    QString error;
    PendingSubmission dropped;
    // The pending folder goes whole, address file included.
    QVERIFY(inbox.store.begin(request(), "198.18.0.9", dropped, error));
    const QString droppedAt = dropped.directory;
    inbox.store.discard(dropped);
    QVERIFY(!QFileInfo::exists(droppedAt));

    PendingSubmission pending;
    QVERIFY2(inbox.store.begin(request(), "198.18.0.2", pending, error), qPrintable(error));
    QVERIFY(writeFile(pending.path, "hello"));
    QJsonObject receipt;
    QVERIFY2(storeReceived(inbox.store, pending, digestUpper, receipt, error), qPrintable(error));
    const QString id = receipt.value("id").toString();
    QCOMPARE(entries(inbox.at("T1/S1/" + id)),
             QStringList({"peer:address", "receipt.json", "作业.txt"}));
    QCOMPARE(readFile(inbox.at("T1/S1/" + id + "/peer:address")), QByteArray("198.18.0.2\n"));
    // The address is not written into the receipt.
    QCOMPARE(
        QJsonDocument::fromJson(readFile(inbox.at("T1/S1/" + id + "/receipt.json")))
            .object()
            .keys(),
        (QStringList{"file", "id", "name", "receivedAt", "sha256", "size", "student", "task"}));
    // The listing pairs each receipt with the address read from beside it.
    const RecordReader::Listing listed = inbox.reader->listing("T1");
    QCOMPARE(listed.records.size(), 1);
    QCOMPARE(listed.records.first().receipt, receipt);
    QCOMPARE(listed.records.first().peer, QStringLiteral("198.18.0.2"));
    QCOMPARE(entries(inbox.at(".incoming")), QStringList());

    // What is not an address reads as unknown.
    QVERIFY(writeFile(inbox.at("T1/S1/" + id + "/peer:address"), "<script>\n"));
    // A new reader with nothing remembered reads the rewritten file and treats text that is not an
    // address as unknown.
    RecordReader fresh(inbox.root);
    QCOMPARE(fresh.listing("T1").records.first().peer, RecordReader::UnknownPeer);
}

// A second listing after the inbox changed: every kind of change shows exactly as a first
// listing would show it, and the unchanged submissions stay, although their receipts were read
// before and have not changed since.
void TestSubmissionStore::recordsSeeChangesSinceLastCall()
{
    // Thirteen records, one per change, each with student S00 to S12 and folder recordId. After a
    // first listing, each change is applied, and the second listing must match what a fresh one
    // would show.
    Inbox inbox;
    QVERIFY(inbox.open());
    const QStringList changes = {"unchanged",
                                 "receipt replaced, same size",
                                 "receipt rewritten in place, same size",
                                 "receipt replaced, other student",
                                 "receipt removed",
                                 "receipt a link",
                                 "file shortened",
                                 "file a link",
                                 "file removed",
                                 "submission removed",
                                 "submission a link",
                                 "another submission added",
                                 "student folder a link"};
    QMap<QString, QString> directories;
    for (int i = 0; i < changes.size(); ++i) {
        // arg(i, 2, 10, '0') pads to two digits, so the order by name is S00, S01, and so on up to
        // S12.
        const QString student = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString directory = inbox.at("T1/" + student + '/' + recordId);
        directories.insert(changes.at(i), directory);
        QVERIFY(writeSubmission(
            directory,
            QJsonDocument(storedReceipt(recordId, student)).toJson(QJsonDocument::Indented),
            "作业.txt", "hello"));
    }
    // Stamps older than the reader's settle time, as in an inbox in use for a while; a short
    // one keeps the wait short, and is still far longer than the file system's time resolution.
    constexpr std::chrono::milliseconds settle{100};
    // Settle time for this reader; the wait of twice that makes every stamp older than it before
    // the first listing.
    RecordReader reader(inbox.root, settle);
    QTest::qWait(int(2 * settle.count()));
    // The first listing reads all thirteen receipts, and the second must not trust what it kept
    // from them.
    QCOMPARE(reader.records("T1").size(), changes.size());

    const auto receiptOf = [&](const QString& change) {
        return directories.value(change) + "/receipt.json";
    };
    const auto renamedReceipt = [](const QString& student) {
        QJsonObject receipt = storedReceipt(recordId, student);
        // Both names are two characters of three UTF-8 bytes each, so the rewritten receipt has
        // the same size as the old one.
        receipt.insert("name", "李四");
        return QJsonDocument(receipt).toJson(QJsonDocument::Indented);
    };
    QByteArray replaced = renamedReceipt("S01");
    // Written beside the "unchanged" receipt and then renamed into S01's folder, so the
    // replacement is a new file of the same size.
    QVERIFY(writeFile(receiptOf("unchanged") + ".new", replaced));
    QVERIFY(QFile::remove(receiptOf("receipt replaced, same size")));
    QVERIFY(
        QFile::rename(receiptOf("unchanged") + ".new", receiptOf("receipt replaced, same size")));
    // Opened without truncation and overwritten with text of the same length, so the same file
    // keeps its size.
    QFile inPlace(receiptOf("receipt rewritten in place, same size"));
    QVERIFY(inPlace.open(QIODevice::ReadWrite));
    QVERIFY(inPlace.write(renamedReceipt("S02")) > 0);
    inPlace.close();
    // Compact JSON naming S99 in S03's folder; it is hidden because the student does not match the
    // folder.
    QVERIFY(writeFile(receiptOf("receipt replaced, other student"),
                      QJsonDocument(storedReceipt(recordId, "S99")).toJson()));
    QVERIFY(QFile::remove(receiptOf("receipt removed")));
    QVERIFY(QFile::rename(receiptOf("receipt a link"), inbox.outside + "/receipt.json"));
    QVERIFY(makeLink(inbox.outside + "/receipt.json", receiptOf("receipt a link")));
    // "hell" is one byte short of the size of 5 in the receipt.
    QVERIFY(writeFile(directories.value("file shortened") + "/作业.txt", "hell"));
    const QString fileLinked = directories.value("file a link") + "/作业.txt";
    QVERIFY(QFile::rename(fileLinked, inbox.outside + "/作业.txt"));
    QVERIFY(makeLink(inbox.outside + "/作业.txt", fileLinked));
    QVERIFY(QFile::remove(directories.value("file removed") + "/作业.txt"));
    QVERIFY(QDir(directories.value("submission removed")).removeRecursively());
    const QString moved = directories.value("submission a link");
    QVERIFY(QDir().rename(moved, inbox.outside + "/moved"));
    QVERIFY(makeLink(inbox.outside + "/moved", moved));
    // A second record for S11, so S11 is listed twice below.
    const QString secondId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(writeSubmission(
        inbox.at("T1/S11/" + secondId),
        QJsonDocument(storedReceipt(secondId, "S11")).toJson(QJsonDocument::Indented), "作业.txt",
        "hello"));
    const QString studentFolder = inbox.at("T1/S12");
    QVERIFY(QDir().rename(studentFolder, inbox.outside + "/S12"));
    QVERIFY(makeLink(inbox.outside + "/S12", studentFolder));
    const QStringList before = tree(inbox.temp.path());

    QStringList listed;
    QStringList names;
    for (const QJsonObject& record : reader.records("T1")) {
        listed << record.value("student").toString();
        names << record.value("name").toString();
    }
    // Only S00, S01, S02 and the two records of S11 remain; each other change hides its record.
    QCOMPARE(listed, (QStringList{"S00", "S01", "S02", "S11", "S11"}));
    QCOMPARE(names, (QStringList{"张三", "李四", "李四", "张三", "张三"}));
    // Listing changed nothing on disk.
    QCOMPARE(tree(inbox.temp.path()), before);
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSubmissionStore)
#include "tst_submissionstore.moc"
