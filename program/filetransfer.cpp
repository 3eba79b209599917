/*
 * FileSender streams an opened file to a channel in blocks of at most Wire::MaxPayload bytes and
 * hashes each block as it reads it. Work runs in zero-delay timer steps of up to four blocks.
 * Sending pauses while the socket's backlog is high and resumes on the channel's drained signal.
 * It emits queued with the hex digest only if the file still has the size and modification time
 * seen at open. FileReceiver takes a body through begin, append and commit into a QSaveFile, and
 * cancel discards a partial write.
 */
#include "filetransfer.h"

#include "wire.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Writing pauses while the socket holds more than this; one more full frame on
// top still fits under the channel's cap on pending output.
constexpr qint64 MaxBacklog = 262143;
// Caps the blocks written per timer step so other events run between steps.
constexpr int BlocksPerStep = 4;

} // namespace

FileSender::FileSender(Channel* channel, QObject* parent) : QObject(parent), channel(channel)
{
    connect(channel, &Channel::drained, this, &FileSender::schedule);
}

bool FileSender::open(const QString& path, QString& error)
{
    // Clearing running first keeps a step still posted for an earlier file from sending this one
    // before start.
    running = false;
    file.close();
    const QString refusal = QStringLiteral("请选择256 MiB以内的普通文件，不接受链接。");
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > Wire::MaxFileSize || info.size() < 0) {
        error = refusal;
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // The file may have grown between the look and the open; the limit holds for what is sent.
    if (file.size() > Wire::MaxFileSize) {
        file.close();
        error = refusal;
        return false;
    }
    m_total = file.size();
    modified = QFileInfo(file).lastModified();
    sent = 0;
    hash.reset();
    return true;
}

void FileSender::start()
{
    if (!file.isOpen())
        return;
    running = true;
    post();
}

void FileSender::stop()
{
    running = false;
    file.close();
}

void FileSender::schedule()
{
    if (!running)
        return;
    post();
}

void FileSender::post()
{
    if (scheduled)
        return;
    scheduled = true;
    // Calls from start and drained collapse into one pending step, and with the sender as context
    // the step is dropped if the sender is destroyed first.
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this] {
        scheduled = false;
        pump();
    });
}

void FileSender::pump()
{
    if (!running)
        return;
    for (int i = 0; i < BlocksPerStep; ++i) {
        if (channel->socket()->bytesToWrite() > MaxBacklog)
            break;
        // Completion is checked before reading, so an empty file emits queued on its first step
        // with the digest of no bytes.
        if (sent == m_total) {
            const bool unchanged =
                file.size() == m_total && QFileInfo(file).lastModified() == modified;
            if (!unchanged) {
                fail(QStringLiteral("发送期间源文件被修改，请重试。"));
                return;
            }
            running = false;
            file.close();
            emit queued(hash.hex());
            return;
        }
        // The block's array is reused: the channel copies it into the socket at once.
        if (block.capacity() < Wire::MaxPayload)
            block.reserve(Wire::MaxPayload);
        block.resize(int(qMin<qint64>(Wire::MaxPayload, m_total - sent)));
        const qint64 read = file.read(block.data(), block.size());
        // A result of zero or less before every byte is sent means the file shrank or could not be
        // read.
        if (read <= 0) {
            fail(QStringLiteral("读取文件失败或文件提前结束。"));
            return;
        }
        block.resize(int(read));
        hash.addData(block);
        sent += block.size();
        if (!channel->sendBytes(block)) {
            fail(QStringLiteral("连接未能接收待发送数据。"));
            return;
        }
        emit progress(sent, m_total);
        // A slot connected to progress may have stopped the sender.
        if (!running)
            return;
    }
    // Above the backlog the next drained() resumes the transfer.
    if (channel->socket()->bytesToWrite() > MaxBacklog)
        return;
    post();
}

void FileSender::fail(const QString& error)
{
    running = false;
    file.close();
    emit failed(error);
}

bool FileReceiver::begin(const QString& path, qint64 size, QString& error)
{
    cancel();
    const QFileInfo info(path);
    if (info.isSymLink() || info.isDir()) {
        error = QStringLiteral("目标不能是链接或目录。");
        return false;
    }
    // The unsigned cast turns a negative size into a huge value, so one comparison rejects both;
    // -1 becomes 2^64-1.
    if (static_cast<quint64>(size) > static_cast<quint64>(Wire::MaxFileSize)) {
        error = QStringLiteral("文件超过256 MiB上限或长度无效。");
        return false;
    }
    expected = size;
    m_received = 0;
    hash.reset();
    auto saveFile = std::make_unique<QSaveFile>(path);
    // Writing into the target itself would break the promise that it stays untouched.
    saveFile->setDirectWriteFallback(false);
    if (!saveFile->open(QIODevice::WriteOnly)) {
        error = saveFile->errorString();
        return false;
    }
    // The save file is kept only after a successful open, so a failed begin leaves append and
    // commit refusing.
    file = std::move(saveFile);
    return true;
}

bool FileReceiver::append(const QByteArray& bytes, QString& error)
{
    if (!file || bytes.isEmpty() || bytes.size() > Wire::MaxPayload ||
        m_received + bytes.size() > expected) {
        error = QStringLiteral("收到的正文超出约定长度或当前不在接收状态。");
        return false;
    }
    if (file->write(bytes) != bytes.size()) {
        error = file->errorString();
        return false;
    }
    hash.addData(bytes);
    m_received += bytes.size();
    return true;
}

bool FileReceiver::commit(const QString& sha256, QString& error)
{
    // On a length or digest mismatch the save file stays open; cancel or the next begin discards
    // it.
    if (!file || m_received != expected) {
        error = QStringLiteral("文件长度不完整，未保存。");
        return false;
    }
    if (!Wire::digest(sha256) || sha256.toLower() != hash.hex()) {
        error = QStringLiteral("SHA256不一致，未保存。");
        return false;
    }
    const bool committed = file->commit();
    if (!committed)
        error = file->errorString();
    // Dropped whether or not commit succeeded, so another attempt needs a new begin.
    file.reset();
    return committed;
}

void FileReceiver::cancel()
{
    if (!file)
        return;
    file->cancelWriting();
    file.reset();
}
