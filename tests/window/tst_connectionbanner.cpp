// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// What the teacher's banner shows the class while it serves on the classroom network. The
// window serves there only inside network namespaces (tests/netns); here the banner is given the
// addresses the window would give it.
#include "connectionbanner.h"
#include "windowutil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class ConnectionBannerTest : public QObject
{
    Q_OBJECT

private slots:
    void lan_data();
    void lan();
    void projectorSized();
    void manyAddressesStack();
};

void ConnectionBannerTest::lan_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("copied");

    QTest::newRow("no address") << QStringList{} << "0427"
                                << "地址 未发现局域网IPv4地址　端口 45457"
                                << "";
    QTest::newRow("loopback and IPv6 only") << QStringList{"127.0.0.1", "::1", "fe80::1"} << "0427"
                                            << "地址 未发现局域网IPv4地址　端口 45457"
                                            << "";
    QTest::newRow("one") << QStringList{"192.168.1.20"} << "0427"
                         << "地址 192.168.1.20　端口 45457"
                         << "192.168.1.20:45457";
    QTest::newRow("two in order") << QStringList{"10.0.0.7", "127.0.0.1", "::1", "192.168.1.20"}
                                  << "0427"
                                  << "地址 10.0.0.7　端口 45457\n地址 192.168.1.20　端口 45457"
                                  << "10.0.0.7:45457\n192.168.1.20:45457";
    QTest::newRow("not announcing") << QStringList{"192.168.1.20"} << ""
                                    << "地址 192.168.1.20　端口 45457"
                                    << "192.168.1.20:45457";
}

void ConnectionBannerTest::lan()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    QFETCH(QString, copied);

    QList<QHostAddress> list;
    for (const QString& address : addresses)
        list << QHostAddress(address);
    ConnectionBanner banner;
    banner.showLocalOnly();
    banner.showLan(ConnectionBanner::reachable(list), 45457, code);

    QVERIFY(banner.isVisibleTo(nullptr));
    QCOMPARE(named<QLabel>(banner, "lanAddressLabel")->text(), shown);
    auto* codeLabel = named<QLabel>(banner, "classCodeLabel");
    QCOMPARE(codeLabel->isVisibleTo(&banner), !code.isEmpty());
    if (!code.isEmpty())
        QCOMPARE(codeLabel->text(), QStringLiteral("课堂码 ") + code);
    // The local sentence is gone.
    QVERIFY(
        !named<QLabel>(banner, "connectionNoteLabel")->text().contains(QStringLiteral("只有本机")));

    auto* copy = named<QPushButton>(banner, "copyAddressButton");
    QCOMPARE(copy->isVisibleTo(&banner), !copied.isEmpty());
    QCOMPARE(banner.copyText(), copied);
    if (!copied.isEmpty()) {
        QGuiApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(copy->text(), QStringLiteral("已复制"));
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("复制地址(&A)"), 5000);
    }

    banner.showStopped();
    QVERIFY(!banner.isVisibleTo(nullptr));
    QCOMPARE(banner.copyText(), QString());
}

// The address and the code are read from the back of a room: at least twice the text's size.
void ConnectionBannerTest::projectorSized()
{
    ConnectionBanner banner;
    banner.showLan({QStringLiteral("192.168.1.20")}, 45457, QStringLiteral("0427"));
    const qreal normal = banner.font().pointSizeF();
    for (const char* name : {"lanAddressLabel", "classCodeLabel"}) {
        const QFont font = named<QLabel>(banner, name)->font();
        QVERIFY2(font.pointSizeF() >= 2 * normal && font.bold(), name);
    }
}

// A teacher's laptop with several networks (virtual ones too) makes the banner taller, never the
// teacher's page wider: it is as wide as with its longest address alone.
void ConnectionBannerTest::manyAddressesStack()
{
    const QString longest = QStringLiteral("192.168.100.200");
    ConnectionBanner one;
    one.showLan({longest}, 45457, QStringLiteral("0427"));
    ConnectionBanner many;
    many.showLan({QStringLiteral("10.200.200.20"), longest, QStringLiteral("172.17.0.1"),
                  QStringLiteral("192.168.122.1")},
                 45457, QStringLiteral("0427"));
    QCOMPARE(many.minimumSizeHint().width(), one.minimumSizeHint().width());
    QVERIFY(many.minimumSizeHint().height() > one.minimumSizeHint().height());
}

QTEST_MAIN(ConnectionBannerTest)
#include "tst_connectionbanner.moc"
