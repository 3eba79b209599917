// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/filetransfer.h"

#include "protocol/wire.h"

#include <QFileInfo>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

namespace {

// Pump writes a block only while the socket holds at most MaxBacklog bytes, so pending output
// peaks at MaxBacklog plus one full frame; this proves at compile time that the peak fits the
// channel's limit.
static_assert(FileSender::MaxBacklog + Wire::HeaderBytes + Wire::MaxPayload <=
                  Channel::MaxPendingOutput,
              "a paced sender must never trip the channel's cap");
// Each zero-delay pass sends at most this many blocks before handing control back to the event
// loop.
constexpr int BlocksPerStep = 4;
// Pieces smaller than this are gathered before they are written and hashed.
constexpr int GatherBelow = 16 * Wire::KiB;

// One message serves every refusal in open(): missing, link, non-file or oversized alike.
const QString OpenRefusal =
    QStringLiteral("请选择%1 MiB以内的普通文件，不接受链接。").arg(Wire::MaxFileSize / Wire::MiB);
const QString TargetRefusal = QStringLiteral("目标不能是链接或目录。");

} // namespace

FileSender::FileSender(Channel* channel, QObject* parent) : QObject(parent), channel(channel)
{
    // drained() resumes a transfer that pump() paused above the backlog; schedule() ignores it
    // once not running.
    connect(channel, &Channel::drained, this, &FileSender::schedule);
}

bool FileSender::open(const QString& path, QString& error)
{
    running = false;
    file.close();
    // The folders on the way are taken as the user named them; only the file itself must be
    // no link.
    const QFileInfo info(path);
    // canonicalFilePath() resolves links in the folders and is empty when the folder does not
    // exist, which is refused like an empty file name.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    DirHandle folder;
    QString ignored;
    if (info.fileName().isEmpty() || parent.isEmpty() || !folder.open(parent, ignored)) {
        error = OpenRefusal;
        return false;
    }
    return open(folder, info.fileName(), error);
}

bool FileSender::open(const DirHandle& folder, const QString& name, QString& error)
{
    running = false;
    file.close();
    FileIdentity seen;
    // The size seen here only refuses early; the descriptor is checked again after opening.
    if (folder.kind(name, &seen) != EntryKind::File || seen.size > Wire::MaxFileSize) {
        error = OpenRefusal;
        return false;
    }
    const int fd = folder.openFile(name, error);
    if (fd < 0)
        return false;
    // On success QFile owns the descriptor and closes it; on failure it must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = Fs::failure(Fs::Step::openFile, EBADF);
        return false;
    }
    // The file may have grown between the look and the open; the limit holds for what is sent.
    opened = Fs::identity(fd);
    if (opened.size > Wire::MaxFileSize || opened.size < 0) {
        file.close();
        error = OpenRefusal;
        return false;
    }
    m_total = opened.size;
    sent = 0;
    hash.reset();
    return true;
}

void FileSender::start()
{
    // Nothing to send once a failure, stop or completion has closed the file.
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
    // At most one pass is queued, though drained() and the end of a pass may both ask for one.
    if (scheduled)
        return;
    scheduled = true;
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
        // Checked before each block, so the backlog exceeds MaxBacklog by one frame at most.
        if (channel->socket()->bytesToWrite() > MaxBacklog)
            break;
        // An empty file reaches this on the first pass and is queued with the digest of no input.
        if (sent == m_total) {
            // Size, modification and status-change time: a rewrite in place that sets the
            // modification time back still changes the last.
            if (Fs::identity(file.handle()) != opened) {
                fail(QStringLiteral("发送期间源文件被修改，请重试。"));
                return;
            }
            running = false;
            file.close();
            // Every byte is now handed to the channel; its socket may still hold some.
            emit queued(hash.hex());
            return;
        }
        // The block's array is reused: the channel copies it into the socket at once.
        if (block.capacity() < Wire::MaxPayload)
            block.reserve(Wire::MaxPayload);
        // A full payload, or what is left: with 100 bytes remaining the block is 100 bytes.
        block.resize(int(qMin<qint64>(Wire::MaxPayload, m_total - sent)));
        // A short read shrinks the block and the next iteration reads on; zero means the file
        // ended early.
        const qint64 read = file.read(block.data(), block.size());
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
        // A slot connected to progress() may have stopped the sender.
        if (!running)
            return;
    }
    // Above the backlog the next drained() resumes the transfer.
    if (channel->socket()->bytesToWrite() > MaxBacklog)
        return;
    // Below the backlog the next pass is queued rather than looping, so other events run between
    // passes.
    post();
}

void FileSender::fail(const QString& error)
{
    running = false;
    file.close();
    emit failed(error);
}

bool FileReceiver::begin(const QString& path, qint64 size, bool replace, QString& error)
{
    // Any earlier partial file is dropped before the new target is checked.
    cancel();
    const QFileInfo info(path);
    if (info.fileName().isEmpty()) {
        error = TargetRefusal;
        return false;
    }
    // The folder itself, like the share and the inbox, must be no link; the folders above it
    // are taken as the user named them.
    DirHandle folder;
    if (!folder.open(info.absolutePath(), error))
        return false;
    return begin(folder, info.fileName(), size, replace, error);
}

bool FileReceiver::begin(const DirHandle& folder, const QString& name, qint64 size, bool replace,
                         QString& error)
{
    cancel();
    localFailure = false;
    const EntryKind existing = folder.kind(name);
    if (existing == EntryKind::Link || existing == EntryKind::Folder) {
        error = TargetRefusal;
        return false;
    }
    // The unsigned comparison refuses a negative size too: -1 becomes the largest quint64.
    if (static_cast<quint64>(size) > static_cast<quint64>(Wire::MaxFileSize)) {
        error = QStringLiteral("文件超过%1 MiB上限或长度无效。").arg(Wire::MaxFileSize / Wire::MiB);
        return false;
    }
    // Without replace, any entry at the name other than a missing one is refused.
    if (!replace && existing != EntryKind::Missing) {
        error = Fs::NameTaken;
        return false;
    }
    expected = size;
    m_received = 0;
    hash.reset();
    this->replace = replace;
    localFailure = !file.open(folder, name, error);
    return !localFailure;
}

bool FileReceiver::append(const QByteArray& bytes, QString& error)
{
    localFailure = false;
    if (!file.isOpen() || bytes.isEmpty() || bytes.size() > Wire::MaxPayload ||
        m_received + bytes.size() > expected) {
        error = QStringLiteral("收到的正文超出约定长度或当前不在接收状态。");
        return false;
    }
    m_received += bytes.size();
    if (bytes.size() < GatherBelow) {
        if (gathered.capacity() < Wire::MaxPayload)
            gathered.reserve(Wire::MaxPayload);
        gathered.append(bytes);
        // Written once no further piece is sure to fit; each piece is below GatherBelow, so
        // gathered never outgrows MaxPayload.
        return gathered.size() + GatherBelow <= Wire::MaxPayload || writeGathered(error);
    }
    // Gathered bytes go first so the file and the digest keep arrival order.
    if (!writeGathered(error))
        return false;
    if (!file.write(bytes.constData(), bytes.size(), error)) {
        localFailure = true;
        return false;
    }
    hash.addData(bytes);
    return true;
}

bool FileReceiver::writeGathered(QString& error)
{
    if (gathered.isEmpty())
        return true;
    if (!file.write(gathered.constData(), gathered.size(), error)) {
        localFailure = true;
        return false;
    }
    hash.addData(gathered);
    gathered.resize(0);
    return true;
}

bool FileReceiver::verify(const QString& sha256, QString& error)
{
    localFailure = false;
    // Write out the tail so the digest and the file cover every accepted byte.
    if (file.isOpen() && !writeGathered(error))
        return false;
    if (!file.isOpen() || m_received != expected) {
        error = QStringLiteral("文件长度不完整，未保存。");
        return false;
    }
    if (!Wire::digest(sha256) || sha256.toLower() != hash.hex()) {
        error = QStringLiteral("SHA256不一致，未保存。");
        return false;
    }
    return true;
}

bool FileReceiver::commit(const QString& sha256, QString& error)
{
    if (!verify(sha256, error))
        return false;
    if (file.commit(replace, error))
        return true;
    // A file that appeared at the name is no fault of this computer's disk.
    localFailure = error != Fs::NameTaken;
    return false;
}

void FileReceiver::cancel()
{
    // Discards bytes not yet written; counters are reset by the next begin().
    gathered.resize(0);
    file.cancel();
}
