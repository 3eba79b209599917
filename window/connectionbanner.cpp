// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "connectionbanner.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Read from the back of a classroom on a projector.
constexpr qreal ProjectorScale = 2.0;
// How long the button reads "已复制" before its own label comes back.
constexpr int CopiedShownMs = 2000;
// The label restored after the copy notice; "&A" gives the button its Alt+A shortcut.
const QString CopyText = QStringLiteral("复制地址(&A)");

// Each projected label is bold at twice the inherited point size (10 pt becomes 20 pt), plain text
// so that an address is never read as markup, and selectable with the mouse so that a single
// address can be picked out.
QLabel* projected(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * ProjectorScale);
    font.setBold(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The labels are made in the initialiser list so that they exist before the layouts below take
// them.
ConnectionBanner::ConnectionBanner(QWidget* parent)
    : QFrame(parent), addressLabel(projected(this, QStringLiteral("lanAddressLabel"))),
      codeLabel(projected(this, QStringLiteral("classCodeLabel"))),
      copyButton(new QPushButton(CopyText, this)), noteLabel(new QLabel(this))
{
    setFrameShape(QFrame::StyledPanel);
    copyButton->setObjectName(QStringLiteral("copyAddressButton"));
    noteLabel->setObjectName(QStringLiteral("connectionNoteLabel"));
    noteLabel->setWordWrap(true);
    noteLabel->setTextFormat(Qt::PlainText);
    // The copy button beside what it copies; each address has a line of its own, so that many
    // of them make the banner taller, not the page wider.
    auto* row = new QHBoxLayout;
    row->addWidget(addressLabel);
    row->addWidget(copyButton);
    row->addSpacing(32);
    row->addWidget(codeLabel);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(noteLabel);
    // The clipboard gets `copied`, the bare "address:port" lines, not the label's text with its 地址
    // and 端口 words.
    connect(copyButton, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(copied);
        // Seen from the front of the room: the click did something.
        copyButton->setText(QStringLiteral("已复制"));
        // The timer belongs to the banner, so it never fires after the banner is gone; a second
        // click within the interval starts a second timer, and the first one still restores the
        // label when its own time is up.
        QTimer::singleShot(CopiedShownMs, this, [this] { copyButton->setText(CopyText); });
    });
    // Starting in the stopped state leaves the banner hidden with nothing to copy until a server
    // starts.
    showStopped();
}

QString ConnectionBanner::localOnlyText()
{
    return QStringLiteral("现在只有本机能连接，其他电脑上的学生连不上；要让全班连接，请停止教师端，"
                          "勾选“允许局域网连接”后再启动。");
}

QStringList ConnectionBanner::reachable(const QList<QHostAddress>& addresses)
{
    QStringList texts;
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            texts << address.toString();
    }
    return texts;
}

void ConnectionBanner::showStopped()
{
    // Cleared so that copyText() gives nothing while no server runs.
    copied.clear();
    hide();
}

void ConnectionBanner::showLocalOnly()
{
    copied.clear();
    // These widgets stay hidden until showLan shows them again, which is why showLan shows each
    // one explicitly.
    addressLabel->hide();
    codeLabel->hide();
    copyButton->hide();
    noteLabel->setText(localOnlyText());
    show();
}

void ConnectionBanner::showLan(const QStringList& addresses, quint16 port, const QString& code)
{
    QStringList lines;
    for (const QString& address : addresses)
        lines << QStringLiteral("%1:%2").arg(address).arg(port);
    copied = lines.join(QLatin1Char('\n'));
    QStringList shown;
    for (const QString& address : addresses)
        shown << QStringLiteral("地址 %1　端口 %2").arg(address).arg(port);
    // With no address the line still gives the port, while the copy button below is hidden because
    // there is nothing to copy.
    if (shown.isEmpty())
        shown << QStringLiteral("地址 未发现局域网IPv4地址　端口 %1").arg(port);
    addressLabel->setText(shown.join(QLatin1Char('\n')));
    codeLabel->setText(QStringLiteral("课堂码 %1").arg(code));
    addressLabel->show();
    // An empty code hides the code label, whose text would otherwise read "课堂码 " with nothing
    // after it.
    codeLabel->setVisible(!code.isEmpty());
    copyButton->setVisible(!addresses.isEmpty());
    noteLabel->setText(
        addresses.isEmpty()
            ? QStringLiteral(
                  "本机没有已连接网络的IPv4地址，学生暂时无法连接：请检查网线或无线网络。")
            : QStringLiteral(
                  "学生在“查找教师”中选择课堂码相同的教师，或直接输入上面的地址和端口。"));
    show();
}
