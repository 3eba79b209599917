// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "student/studenttext.h"

namespace StudentText {

namespace {

// The sentence ending a failed task: the consequence for the stage, with `when` as the
// condition of the next step.
QString consequence(Stage stage, const QString& when)
{
    // Stage::UploadAfterEnd only breaks out of the switch, so its sentence comes from the shared
    // return below, and so does any value the switch does not name.
    switch (stage) {
    case Stage::List:
        return QStringLiteral("没有取到任务与文件列表，请%1重新刷新。").arg(when);
    case Stage::Download:
        return QStringLiteral("下载没有完成，已有的文件未被改动，请%1重新下载。").arg(when);
    case Stage::UploadBeforeEnd:
        return QStringLiteral("作业没有送达，不算已交，请%1重新提交。").arg(when);
    case Stage::UploadAfterEnd:
        break;
    }
    // The after-end sentence ignores `when`. The teacher may already have stored the hand-in, so
    // it asks for the submission record to be checked before anyone submits again, rather than
    // naming a next step.
    return QStringLiteral("作业已全部发出但没有收到回执，教师可能已经保存：请先请教师核对提交"
                          "记录，没有记录再重新提交。");
}

QString sentence(QString text)
{
    // Trims the text. It then adds the closing mark only when the text is not empty and ends with
    // neither of the two accepted marks. For example, "  磁盘已满 " becomes "磁盘已满" plus the mark, and
    // an empty detail stays empty.
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QChar(0x3002)) && !text.endsWith(QChar(0xFF1F)))
        text += QChar(0x3002);
    return text;
}

QString withoutStop(QString text)
{
    // Trims the text and drops one trailing full stop, so that a socket's sentence can sit inside
    // the parentheses of a longer sentence. A trailing question mark is kept.
    text = text.trimmed();
    if (text.endsWith(QChar(0x3002)))
        text.chop(1);
    return text;
}

} // namespace

QString failure(Failure failure, Stage stage, const QString& detail, int count)
{
    switch (failure) {
    case Failure::TeacherStopped:
        return QStringLiteral("教师端已停止服务。") +
               consequence(stage, QStringLiteral("等教师重新开始服务后"));
    case Failure::TeacherGone:
        // The socket's sentence already says what to check; a catalogue adds nothing to it.
        if (stage == Stage::List)
            return sentence(detail);
        return sentence(detail) + consequence(stage, QStringLiteral("确认教师端仍在运行后"));
    case Failure::Broken:
        // `count` is the number of restarts already made. With detail "超时。" and count 3, the text
        // reads "…中断（超时），已从头重试3次仍未完成。" followed by the consequence for the stage.
        return QStringLiteral("与教师端的连接中断（%1），已从头重试%2次仍未完成。")
                   .arg(withoutStop(detail))
                   .arg(count) +
               consequence(stage, QStringLiteral("稍后"));
    case Failure::TaskChanged:
    case Failure::FileChanged:
        return sentence(detail) + consequence(stage, QStringLiteral("刷新任务与文件后"));
    case Failure::LocalWrite:
        return sentence(detail) +
               consequence(stage, QStringLiteral("腾出磁盘空间或换一个下载目录后"));
    case Failure::TeacherFull:
        // `count` is in whole seconds, as worked out by the caller.
        return QStringLiteral("教师端一直忙，已等待%1秒，到了设定的等待上限。").arg(count) +
               consequence(stage, QStringLiteral("稍后"));
    case Failure::Other:
        break;
    }
    // As it came: the teacher's own refusals among them.
    if (stage == Stage::UploadAfterEnd)
        return sentence(detail) + consequence(stage, QString());
    return detail;
}

QString waiting(qint64 waitedMs, int attempt)
{
    // Integer division gives whole minutes, rounded down: 150000 ms shows as 2, and anything under
    // a minute shows as 0.
    return QStringLiteral("教师端忙，已等待%1分钟，第%2次尝试").arg(waitedMs / 60000).arg(attempt);
}

QString restarting(const QString& reason, int attempt, int attempts)
{
    return QStringLiteral("与教师端的连接中断（%1），正在从头重新开始：第%2次重试，最多%3次。")
        .arg(withoutStop(reason))
        .arg(attempt)
        .arg(attempts);
}

QString admitted(qint64 waitedMs)
{
    // Whole seconds, rounded down: 2500 ms shows as 2.
    return QStringLiteral("教师端有空位了，共等待%1秒。").arg(waitedMs / 1000);
}

QString awaitingReceipt(qint64 waitedMs)
{
    return QStringLiteral("作业已全部发出，教师端仍在保存，已等待%1秒；与教师端的连接正常，会一直"
                          "等待回执，也可以取消。")
        .arg(waitedMs / 1000);
}

} // namespace StudentText
