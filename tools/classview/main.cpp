// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Builds a lesson's inbox in a throwaway home (a roster of 30, a deadline, hand-ins before and
// after it, one student twice from two machines, one not on the roster, three who did not hand
// in), opens the window
// on it and saves the teacher tab with the class view at 1366×768 and 1600×1000:
//     classview-shots [output folder]     (default: the source tree's docs folder)
// Run it on a display (Xvfb) or with QT_QPA_PLATFORM=offscreen, with a CJK font installed.

#include "appearance.h"
#include "mainwindow.h"
#include "marking/classsettings.h"
#include "markingpanel.h"
#include "scratchhome.h"
#include "storedrecord.h"
#include "teacher/submissionstore.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

// A hand-in as the teacher stores it, with the address it came from beside it.
bool put(const QString& inbox, const QString& task, const QString& student, const QString& name,
         const QString& id, const QString& file, const QDateTime& at, const QString& peer)
{
    const QByteArray bytes = QStringLiteral("%1 %2 的作业\n").arg(student, name).toUtf8();
    QJsonObject receipt =
        storedReceipt(task, student, name, file, bytes, at.toUTC().toString(Qt::ISODateWithMs));
    // The same ids from run to run.
    receipt.insert(Wire::Key::id, id);
    QFile from(
        QStringLiteral("%1/%2/%3/%4/%5").arg(inbox, task, student, id, SubmissionStore::PeerFile));
    return writeStored(inbox, receipt, bytes) && from.open(QIODevice::WriteOnly) &&
           from.write(peer.toLatin1() + '\n') > 0;
}

// The classroom's machines: one per student, in seat order.
QString seat(int index)
{
    return QStringLiteral("192.168.10.%1").arg(101 + index);
}

} // namespace

int main(int argc, char* argv[])
{
    ScratchHome home;
    if (!home.enter())
        return 1;
    QApplication app(argc, argv);
    applyAppearance(app);
    const QString out =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(MARROWFIELD_DOCS_DIR))
            .absolutePath();
    QTextStream err(stderr);

    const QString task = QStringLiteral("ds-lab-04");
    const QString inbox = home.filePath(QStringLiteral("inbox"));
    const QStringList names{"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄勇",
                            "周杰", "吴婷", "徐强", "孙丽", "马超", "朱琳", "胡军", "郭霞",
                            "何涛", "林燕", "罗斌", "高洁", "梁鹏", "宋佳", "郑浩", "谢雪",
                            "韩冰", "唐亮", "冯娟", "于飞", "董梅", "萧然"};
    const QDateTime deadline(QDate::currentDate().addDays(-1), QTime(18, 0));
    ClassSettings::Settings settings;
    settings.rostered = true;
    settings.deadline = deadline;
    for (int i = 0; i < names.size(); ++i)
        settings.students.append(
            {QStringLiteral("08210%1").arg(i + 1, 2, 10, QLatin1Char('0')), names.at(i), i + 3});
    QString error;
    if (!QDir().mkpath(inbox) || !ClassSettings::save(inbox, task, settings, error)) {
        err << error << '\n';
        return 1;
    }
    int serial = 0;
    for (int i = 0; i < names.size(); ++i) {
        if (i == 6 || i == 17 || i == 25)
            continue; // 未交
        const Roster::Student& s = settings.students.at(i);
        // A few after the deadline, one handed in twice, the second time from a neighbour's
        // machine.
        const QDateTime at = deadline.addSecs(i % 7 == 3 ? 600 + i * 13 : -3600 + i * 97);
        const QString file = QStringLiteral("%1_%2_数据结构实验四.zip").arg(s.student, s.name);
        if (!put(inbox, task, s.student, s.name, QStringLiteral("r%1").arg(++serial), file, at,
                 seat(i)))
            return 1;
        if (i == 4 && !put(inbox, task, s.student, s.name, QStringLiteral("r%1").arg(++serial),
                           file, at.addSecs(1500), seat(i + 1)))
            return 1;
    }
    if (!put(inbox, task, QStringLiteral("0822017"), QStringLiteral("旁听生"),
             QStringLiteral("r%1").arg(++serial), QStringLiteral("0822017_实验四.zip"),
             deadline.addSecs(-120), seat(names.size())))
        return 1;

    for (const QSize& size : {QSize(1366, 768), QSize(1600, 1000)}) {
        MainWindow window;
        window.findChild<QLineEdit*>(QStringLiteral("inboxEdit"))->setText(inbox);
        auto* taskEdit = window.findChild<QLineEdit*>(QStringLiteral("taskIdEdit"));
        taskEdit->setText(task);
        emit taskEdit->editingFinished();
        window.findChild<QLineEdit*>(QStringLiteral("taskTitleEdit"))
            ->setText(QStringLiteral("数据结构实验四：二叉树"));
        // The title bar and the taskbar of a real screen are left out.
        window.resize(size - QSize(0, 40));
        window.show();
        auto* panel = window.findChild<MarkingPanel*>(QStringLiteral("markingPanel"));
        if (!waitFor([panel] { return panel->isRead() && !panel->states().isEmpty(); })) {
            err << "the class view was not read\n";
            return 1;
        }
        QEventLoop settle; // the layout and the column widths
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        const QString path =
            QStringLiteral("%1/classview-%2x%3.png").arg(out).arg(size.width()).arg(size.height());
        if (!window.grab().save(path)) {
            err << "cannot write " << path << '\n';
            return 1;
        }
        err << path << '\n';
    }
    return 0;
}
