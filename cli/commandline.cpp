// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "commandline.h"

#include "discovery/announcement.h"
#include "marking/roster.h"
#include "teacher/fileserver.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QHash>
#include <QList>
#include <QRegularExpression>

namespace {

// Program name used in the usage lines, the version text and the hint that `refuse` appends to
// every usage error.
const QString Program = QStringLiteral("marrowfield-cli");
// parse rejects any first argument not in this list before calling syntaxOf. A name listed here
// without its own branch in syntaxOf would silently get the records syntax from the final else.
const QStringList Commands = {QStringLiteral("serve"),   QStringLiteral("list"),
                              QStringLiteral("get"),     QStringLiteral("put"),
                              QStringLiteral("records"), QStringLiteral("roster"),
                              QStringLiteral("collect"), QStringLiteral("discover")};
// How long discover may listen, in seconds.
constexpr int MaxSeconds = 60;

// Everything help and parse need for one command: the usage line, the summary, the options in
// display order, the long names that must be set, and at most one positional argument.
struct Syntax
{
    QString usage;
    QString summary;
    QList<QCommandLineOption> options;
    // Long option names that parse checks with isSet after the positional count. The first one
    // missing, in list order, is the one reported.
    QStringList required;
    // put's one positional argument, the file to submit
    QString argument;
    // Text shown beside `argument` under the 参数 heading. When `argument` is empty, the command
    // takes no positional arguments at all.
    QString argumentText;
};

// An option that takes a value. help shows valueName after the names as " <valueName>".
QCommandLineOption valued(const QString& name, const QString& description, const QString& valueName)
{
    return QCommandLineOption(name, description, valueName);
}

// An option without a value. Its empty valueName makes help print the names alone.
QCommandLineOption flag(const QString& name, const QString& description)
{
    return QCommandLineOption(name, description);
}

Syntax syntaxOf(const QString& command)
{
    const QCommandLineOption host =
        valued(QStringLiteral("host"), QStringLiteral("教师地址，默认%1。").arg(Invocation().host),
               QStringLiteral("地址"));
    const QCommandLineOption port =
        valued(QStringLiteral("port"), QStringLiteral("教师端口，默认%1。").arg(Wire::DefaultPort),
               QStringLiteral("端口"));
    const QString identifier = Wire::identifierRule() + QStringLiteral("。");
    const QCommandLineOption task = valued(
        QStringLiteral("task"), QStringLiteral("任务编号：") + identifier, QStringLiteral("编号"));
    // parse enforces the same 0 to MaxWaitSeconds range. Leaving the option out keeps waitSeconds
    // at -1, which means waiting as long as the teacher answers.
    const QCommandLineOption wait =
        valued(QStringLiteral("wait"),
               QStringLiteral("教师端连接已满时最多等待的秒数（0～%1）；默认只要教师端仍在应答就"
                              "一直等待。")
                   .arg(MaxWaitSeconds),
               QStringLiteral("秒"));

    Syntax syntax;
    // serve defines its own port option instead of the shared one, because its description says 0
    // lets the system choose. portNumber accepts 0 for every command.
    if (command == QLatin1String("serve")) {
        syntax.usage = QStringLiteral("serve --share <目录> --inbox <目录> --task <编号> --title "
                                      "<标题> [--port <端口>] [--lan [--no-announce]]");
        syntax.summary =
            QStringLiteral("启动教师端：发布目录顶层的普通文件供学生下载，学生的提交存入收件目录；"
                           "任务在收件目录中保存了截止时间时，一并告知学生。日志逐行写到标准输出，"
                           "第一行给出实际端口；收到 SIGINT 或 SIGTERM "
                           "后停止服务并退出。");
        // The order here is the order of help's option table and the order in which parse walks
        // the options.
        syntax.options = {
            valued(QStringLiteral("share"), QStringLiteral("发布目录，其顶层的普通文件会被发布。"),
                   QStringLiteral("目录")),
            valued(QStringLiteral("inbox"), QStringLiteral("收件目录，不存在时自动创建。"),
                   QStringLiteral("目录")),
            task,
            valued(QStringLiteral("title"),
                   QStringLiteral("任务标题：1～%1字。").arg(FileServer::MaxTitle),
                   QStringLiteral("标题")),
            valued(QStringLiteral("port"),
                   QStringLiteral("监听端口，默认%1；0由系统选择。").arg(Wire::DefaultPort),
                   QStringLiteral("端口")),
            flag(QStringLiteral("lan"),
                 QStringLiteral("在本机所有IPv4地址上监听；默认只监听%1。").arg(Invocation().host)),
            flag(QStringLiteral("no-announce"),
                 QStringLiteral("与 --lan 同用：不在局域网上通告教师端（UDP端口%1），"
                                "学生只能手动输入地址。")
                     .arg(Discovery::Port)),
        };
        // serve cannot start without a share directory, an inbox, a task and a title. The port and
        // the two flags may be omitted.
        syntax.required = QStringList{QStringLiteral("share"), QStringLiteral("inbox"),
                                      QStringLiteral("task"), QStringLiteral("title")};
    } else if (command == QLatin1String("discover")) {
        syntax.usage = QStringLiteral("discover [--seconds <秒数>] [--json]");
        syntax.summary = QStringLiteral(
            "在局域网上查找正在通告的教师端：每位教师一行（地址、端口、课堂码、任务编号、标题，"
            "以制表符分隔），最新听到的在前；课堂码相同的教师在标准错误上提醒。"
            "一位教师也没听到时退出状态为1。");
        syntax.options = {
            valued(QStringLiteral("seconds"),
                   QStringLiteral("查找的秒数，1～%1，默认%2。")
                       .arg(MaxSeconds)
                       .arg(Invocation().seconds),
                   QStringLiteral("秒数")),
            flag(QStringLiteral("json"),
                 QStringLiteral("改为每位教师输出一个JSON对象，各占一行。")),
        };
    } else if (command == QLatin1String("list")) {
        syntax.usage =
            QStringLiteral("list [--host <地址>] [--port <端口>] [--wait <秒>] [--json]");
        syntax.summary = QStringLiteral("取得教师的任务和文件列表：先输出任务一行，"
                                        "再每个文件一行（文件名、制表符、字节数）。");
        syntax.options = {
            host,
            port,
            wait,
            flag(QStringLiteral("json"),
                 QStringLiteral("改为原样输出教师返回的文件列表对象，紧凑JSON，占一行。")),
        };
    } else if (command == QLatin1String("get")) {
        syntax.usage = QStringLiteral(
            "get [--host <地址>] [--port <端口>] [--wait <秒>] --file <文件名> [--to <目录>] "
            "[--force]");
        syntax.summary = QStringLiteral("下载教师发布的一个文件：长度和SHA256校验通过后才保存，"
                                        "成功后在标准输出写出保存位置。");
        syntax.options = {
            host,
            port,
            wait,
            valued(QStringLiteral("file"),
                   QStringLiteral("要下载的文件名，与文件列表中的完全一致。"),
                   QStringLiteral("文件名")),
            valued(QStringLiteral("to"),
                   QStringLiteral("保存目录，默认当前目录；不存在时自动创建。"),
                   QStringLiteral("目录")),
            flag(QStringLiteral("force"), QStringLiteral("目标文件已存在时，校验通过后替换它。")),
        };
        // The target name must be given. The save directory defaults to the current directory,
        // which parse puts into Invocation::directory.
        syntax.required = QStringList{QStringLiteral("file")};
    } else if (command == QLatin1String("put")) {
        syntax.usage = QStringLiteral(
            "put [--host <地址>] [--port <端口>] [--wait <秒>] --student <学号> --name <姓名> "
            "<文件>");
        syntax.summary =
            QStringLiteral("向教师的当前任务提交一个文件；教师校验、保存并返回一致的回执后，"
                           "在标准输出写出回执（紧凑JSON，占一行）。");
        syntax.options = {
            host,
            port,
            wait,
            valued(QStringLiteral("student"), QStringLiteral("学号：") + identifier,
                   QStringLiteral("学号")),
            valued(QStringLiteral("name"), QStringLiteral("学生姓名。"), QStringLiteral("姓名")),
        };
        syntax.required = QStringList{QStringLiteral("student"), QStringLiteral("name")};
        // Setting `argument` makes parse expect exactly one positional argument. put is the only
        // branch that sets it, so every other command refuses positional arguments.
        syntax.argument = QStringLiteral("<文件>");
        syntax.argumentText = QStringLiteral("要提交的文件：%1 MiB以内的普通文件，不接受链接。")
                                  .arg(Wire::MaxFileSize / Wire::MiB);
    } else if (command == QLatin1String("roster") || command == QLatin1String("collect")) {
        // roster and collect share these three option objects and differ only in their extra
        // options, usage, summary and required names.
        const QCommandLineOption roster =
            valued(QStringLiteral("roster"),
                   QStringLiteral("班级名单：CSV或文本文件（UTF-8或GB18030编码，以逗号、制表符或"
                                  "分号分隔），或.xlsx工作簿的第一个工作表。表头决定学号和姓名"
                                  "所在的列（序号等其他列不用），表头以上的标题行跳过；没有表头"
                                  "时取学号有效的一列为学号、其后有文字的一列为姓名。不给出时使用"
                                  "教师窗口随任务保存在收件目录中的名单。"),
                   QStringLiteral("文件"));
        const QCommandLineOption deadline = valued(
            QStringLiteral("deadline"),
            QStringLiteral("截止时间（本地时间），晚于它收到的提交记为迟交，恰好等于它不算迟交。"
                           "不给出时使用随任务保存的截止时间（如有）。"),
            QStringLiteral("YYYY-MM-DD HH:MM"));
        const QCommandLineOption inbox = valued(
            QStringLiteral("inbox"), QStringLiteral("教师的收件目录。"), QStringLiteral("目录"));
        if (command == QLatin1String("roster")) {
            syntax.usage = QStringLiteral("roster --inbox <目录> --task <编号> [--roster <文件>] "
                                          "[--deadline \"YYYY-MM-DD HH:MM\"] [--json]");
            syntax.summary = QStringLiteral(
                "对照班级名单列出某任务每个学生的提交情况：每人一行（学号、姓名、状态、次数、"
                "最后提交时间、文件名、来源地址、来源冲突，以制表符分隔），先按名单顺序，再列"
                "名单外的学生；"
                "统计行和名单中无法使用的行写到标准错误。没有 --roster 且任务没有保存的名单时"
                "退出状态为1。");
            syntax.options = {
                inbox,
                task,
                roster,
                deadline,
                flag(QStringLiteral("json"),
                     QStringLiteral("改为每人输出一个JSON对象，各占一行。")),
            };
            // roster may run without --roster; whether a saved roster exists is only known after
            // the inbox is read.
            syntax.required = QStringList{QStringLiteral("inbox"), QStringLiteral("task")};
        } else {
            syntax.usage = QStringLiteral("collect --inbox <目录> --task <编号> --to <目录> "
                                          "[--roster <文件>] [--deadline \"YYYY-MM-DD HH:MM\"]");
            syntax.summary = QStringLiteral(
                "在整理目录下新建本次整理自己的目录“<编号>_<年月日-时分>”（已有时加“_2”等），"
                "把每个学生最新的一份提交复制进去以便批改，命名为“学号_姓名_文件名”，名单外"
                "学生的放在其中的“名单外”目录；再写入汇总表“提交汇总_<编号>.csv”和“.xlsx”，"
                "只列出确实复制了的文件。每份复制先与回执的SHA256核对。写入的文件逐行写到标准"
                "输出，未复制的文件和统计写到标准错误；有文件未复制时退出状态为1。");
            syntax.options = {
                inbox,
                task,
                valued(
                    QStringLiteral("to"),
                    QStringLiteral("整理目录，不存在时自动创建；不能是链接，也不能在收件目录之内。"
                                   "每次整理在其中新建自己的目录。"),
                    QStringLiteral("目录")),
                roster,
                deadline,
            };
            // collect additionally needs the output directory, which lands in
            // Invocation::directory through the "to" mapping.
            syntax.required =
                QStringList{QStringLiteral("inbox"), QStringLiteral("task"), QStringLiteral("to")};
        }
    } else {
        // Reached by "records", and by any listed command that has no branch of its own above.
        syntax.usage = QStringLiteral("records --inbox <目录> --task <编号>");
        syntax.summary = QStringLiteral("列出收件目录中某任务已完成的提交：每份回执一行紧凑JSON。");
        syntax.options = {
            valued(QStringLiteral("inbox"), QStringLiteral("教师的收件目录。"),
                   QStringLiteral("目录")),
            task,
        };
        syntax.required = QStringList{QStringLiteral("inbox"), QStringLiteral("task")};
    }
    // Appended last to every command. Its last name, "help", is what the loop in parse sees; it
    // matches neither the texts nor the flags table, so it sets nothing.
    syntax.options << QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("显示此帮助。"));
    return syntax;
}

// Terminal columns: East Asian characters take two.
int columns(const QString& text)
{
    // Counts each UTF-16 unit at or above 0x2E80 as two columns. For example, "<端口>" counts
    // 1+2+2+1 = 6 columns although it is 4 characters long.
    int width = 0;
    for (const QChar ch : text)
        width += ch.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

// Pads the first column to the widest entry plus two spaces. For example, with "--json" (6) and
// "--port <端口>" (13), width is 13, so "--json" is followed by 13-6+2 = 9 spaces.
QString table(const QVector<QPair<QString, QString>>& rows)
{
    int width = 0;
    for (const auto& row : rows)
        width = qMax(width, columns(row.first));
    QString text;
    for (const auto& row : rows) {
        text += QStringLiteral("  ") + row.first +
                QString(width - columns(row.first) + 2, QLatin1Char(' ')) + row.second +
                QLatin1Char('\n');
    }
    return text;
}

// Turns each option into a row: one-letter names get "-", longer ones "--". For example, the help
// option becomes "-h, --help", and a valued option gains " <valueName>".
QString help(const Syntax& syntax)
{
    QVector<QPair<QString, QString>> rows;
    for (const QCommandLineOption& option : syntax.options) {
        QStringList names;
        for (const QString& name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString left = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += QStringLiteral(" <%1>").arg(option.valueName());
        rows.append({left, option.description()});
    }
    QString text =
        QStringLiteral("用法：%1 %2\n%3\n\n选项：\n").arg(Program, syntax.usage, syntax.summary) +
        table(rows);
    // Only put has a positional argument, so only its help has a 参数 section.
    if (!syntax.argument.isEmpty())
        text += QStringLiteral("\n参数：\n") + table({{syntax.argument, syntax.argumentText}});
    return text;
}

// Top-level help, shown only when -h or --help stands in the command position.
QString overview()
{
    return QStringLiteral("用法：%1 <命令> [选项]\n"
                          "Marrowfield 的命令行伙伴：与窗口程序说同一协议、给同样的提示，"
                          "既可作教师端，也可作学生端。\n\n命令：\n")
               .arg(Program) +
           table({
               {QStringLiteral("serve"),
                QStringLiteral("启动教师端，直到收到 SIGINT 或 SIGTERM。")},
               {QStringLiteral("discover"), QStringLiteral("在局域网上查找正在通告的教师端。")},
               {QStringLiteral("list"), QStringLiteral("取得教师的任务和文件列表。")},
               {QStringLiteral("get"), QStringLiteral("下载一个文件，校验通过后才保存。")},
               {QStringLiteral("put"), QStringLiteral("提交一个文件并输出回执。")},
               {QStringLiteral("records"), QStringLiteral("列出某任务已完成的提交。")},
               {QStringLiteral("roster"), QStringLiteral("对照班级名单查看谁已交、迟交、未交。")},
               {QStringLiteral("collect"),
                QStringLiteral("把每个学生最新的提交整理到一个目录以便批改。")},
           }) +
           QStringLiteral("\n各命令的选项见 %1 <命令> --help；%1 --version 显示版本号。\n"
                          "标准输出只写结果，其余信息写到标准错误。\n"
                          "退出状态：0 成功；1 任务或启动失败；2 用法错误。\n")
               .arg(Program);
}

// The expression admits only 1 to 5 ASCII digits, which refuses signs, spaces and longer text. The
// range check then refuses 65536 to 99999; for example, "70000" matches but fails. On failure
// `port` keeps its previous value.
bool portNumber(const QString& text, quint16& port)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const uint value = text.toUInt();
    if (!digits.match(text).hasMatch() || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

} // namespace

// Checks in this order: a command is present, help or version, a known command, the option parse,
// per-command help, the positional count, required options, option values, then the deadline. The
// first failure returns UsageError with `text` set; `invocation` may already be partly filled by
// then.
CommandLine::Result CommandLine::parse(const QStringList& arguments, Invocation& invocation,
                                       QString& text)
{
    // For example, a failing get yields the message plus "请运行 marrowfield-cli get --help 查看用法。".
    // With an empty command, the hint names the program alone.
    const auto refuse = [&text](const QString& message, const QString& command) {
        text = message + QLatin1Char('\n') +
               QStringLiteral("请运行 %1 --help 查看用法。")
                   .arg(command.isEmpty() ? Program : Program + QLatin1Char(' ') + command);
        return UsageError;
    };

    // arguments.at(0) is the program's own name, so fewer than two entries means no command was
    // given.
    if (arguments.size() < 2)
        return refuse(
            QStringLiteral(
                "请指定命令：serve、discover、list、get、put、records、roster 或 collect。"),
            QString());
    const QString command = arguments.at(1);
    // These spellings count as global only in the command position. After a command, --help
    // reaches that command's parser instead.
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        text = overview();
        return Help;
    }
    if (command == QLatin1String("--version")) {
        // MARROWFIELD_VERSION is spliced in as an adjacent string literal, so it must be defined
        // as a quoted string at build time.
        text = Program + QStringLiteral(" " MARROWFIELD_VERSION "\n");
        return Help;
    }
    // Checked before syntaxOf so that an unknown name never reaches the records fallback there.
    if (!Commands.contains(command)) {
        return refuse(QStringLiteral("未知命令“%1”；可用命令为 serve、discover、list、get、put、"
                                     "records、roster、collect。")
                          .arg(command),
                      QString());
    }

    const Syntax syntax = syntaxOf(command);
    QCommandLineParser parser;
    parser.addOptions(syntax.options);
    // The command word is removed so it is not taken as a positional argument. The program name
    // stays first because QCommandLineParser treats the first entry as the program and skips it.
    // Unknown options and missing values fail here.
    if (!parser.parse(QStringList{arguments.first()} + arguments.mid(2)))
        return refuse(parser.errorText(), command);
    // Checked before positional and required options, so that "put --help" prints help without
    // --student, --name or a file.
    if (parser.isSet(QStringLiteral("help"))) {
        text = help(syntax);
        return Help;
    }

    const QStringList positional = parser.positionalArguments();
    const int expected = syntax.argument.isEmpty() ? 0 : 1;
    if (positional.size() < expected)
        return refuse(QStringLiteral("缺少要提交的文件。"), command);
    if (positional.size() > expected) {
        return refuse(
            QStringLiteral("多余的参数：%1。").arg(positional.mid(expected).join(QLatin1Char(' '))),
            command);
    }
    // Required options are checked only after the positional count is known to be right.
    for (const QString& name : syntax.required) {
        if (!parser.isSet(name))
            return refuse(QStringLiteral("缺少选项 --%1。").arg(name), command);
    }

    // Maps a long option name to the Invocation string it fills. Note that "to" fills `directory`,
    // not a member of the same name.
    const QHash<QString, QString Invocation::*> texts = {
        {QStringLiteral("host"), &Invocation::host},
        {QStringLiteral("share"), &Invocation::share},
        {QStringLiteral("inbox"), &Invocation::inbox},
        {QStringLiteral("task"), &Invocation::task},
        {QStringLiteral("title"), &Invocation::title},
        {QStringLiteral("file"), &Invocation::file},
        {QStringLiteral("to"), &Invocation::directory},
        {QStringLiteral("student"), &Invocation::student},
        {QStringLiteral("name"), &Invocation::name},
        {QStringLiteral("roster"), &Invocation::roster},
        {QStringLiteral("deadline"), &Invocation::deadline},
    };
    const QHash<QString, bool Invocation::*> flags = {
        {QStringLiteral("lan"), &Invocation::lan},
        {QStringLiteral("json"), &Invocation::json},
        {QStringLiteral("force"), &Invocation::force},
    };
    invocation.command = command;
    // get saves into the current folder unless --to names another.
    invocation.directory = QDir::currentPath();
    // Walks this command's own options, not the parser's. For example, "port" is validated only
    // for commands that define it, and an option of another command never got past parser.parse.
    for (const QCommandLineOption& option : syntax.options) {
        const QString name = option.names().constLast();
        if (!parser.isSet(name))
            continue;
        if (name == QLatin1String("port")) {
            if (!portNumber(parser.value(name), invocation.port))
                return refuse(QStringLiteral("端口应为0～65535的整数。"), command);
        } else if (name == QLatin1String("seconds")) {
            // The pattern caps the text at two digits before the range check, so "007" is refused
            // while "07" gives 7. Anything outside 1 to 60 is a usage error.
            static const QRegularExpression number(QStringLiteral("^[0-9]{1,2}$"));
            const int seconds = parser.value(name).toInt();
            if (!number.match(parser.value(name)).hasMatch() || seconds < 1 || seconds > MaxSeconds)
                return refuse(QStringLiteral("秒数应为1～%1的整数。").arg(MaxSeconds), command);
            invocation.seconds = seconds;
        } else if (name == QLatin1String("no-announce")) {
            invocation.announce = false;
        } else if (name == QLatin1String("wait")) {
            // toInt reports non-numeric or overflowing text through `ok`. For example, "-5" parses
            // but fails the lower bound, and "604801" exceeds the week.
            bool ok = false;
            invocation.waitSeconds = parser.value(name).toInt(&ok);
            if (!ok || invocation.waitSeconds < 0 || invocation.waitSeconds > MaxWaitSeconds)
                return refuse(QStringLiteral("等待秒数应为0～%1的整数。").arg(MaxWaitSeconds),
                              command);
        } else if (texts.contains(name)) {
            // Stores through the member pointer from `texts`; a flag below sets its bool member
            // the same way.
            invocation.*texts.value(name) = parser.value(name);
        } else if (flags.contains(name)) {
            invocation.*flags.value(name) = true;
        }
    }
    // Only put expects a positional argument, and the count check above guarantees it exists.
    if (expected == 1)
        invocation.path = positional.first();
    // The deadline is parsed here only so that a malformed one is a usage error (status 2). The
    // parsed value is discarded, and roster and collect read the text again later.
    QDateTime deadline;
    QString error;
    // Only roster and collect define it; asking the parser about an undefined option warns.
    if (parser.optionNames().contains(QStringLiteral("deadline")) &&
        !Roster::parseDeadline(invocation.deadline, deadline, error))
        return refuse(error, command);
    return Run;
}

// Answers only QCommandLineParser's own messages. For any other context, or a text not in the
// table, it returns an empty string, so Qt falls back to the source text.
QString ParserText::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (qstrcmp(context, "QCommandLineParser") != 0)
        return QString();
    // Keys must equal the parser's English source strings byte for byte; the %1 placeholders are
    // kept so that the parser can fill in the option name.
    static const QHash<QByteArray, QString> texts = {
        {QByteArrayLiteral("Unknown option '%1'."), QStringLiteral("未知选项“%1”。")},
        {QByteArrayLiteral("Unknown options: %1."), QStringLiteral("未知选项：%1。")},
        {QByteArrayLiteral("Missing value after '%1'."), QStringLiteral("选项“%1”缺少取值。")},
        {QByteArrayLiteral("Unexpected value after '%1'."), QStringLiteral("选项“%1”不接受取值。")},
    };
    return texts.value(QByteArray(sourceText));
}
