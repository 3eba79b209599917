// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The field rules fed arbitrary text (as UTF-8 or as raw UTF-16, lone surrogates and NUL
// included) and arbitrary JSON, each answer checked against what the rule promises.
#include "fuzzutil.h"

#include <QDir>
#include <QRegularExpression>
#include <cmath>

namespace {

// The regular expressions read valid UTF-16 only; other texts get the plain checks below.
bool matches(const char* pattern, const QString& text,
             QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                              options | QRegularExpression::DotMatchesEverythingOption)
        .match(text)
        .hasMatch();
}

void checkText(const QString& text)
{
    const bool valid = text.isValidUtf16();
    FUZZ_CHECK(Wire::identifier(text) == (valid && matches("[A-Za-z0-9_-]{1,32}", text)));
    FUZZ_CHECK(Wire::digest(text) == (valid && matches("[0-9a-fA-F]{64}", text)));

    if (Wire::personName(text)) {
        FUZZ_CHECK(!text.isEmpty() && text.size() <= 40 && text == text.trimmed());
        for (const QChar c : text)
            FUZZ_CHECK(c.unicode() != 0 && c.category() != QChar::Other_Control);
    }

    const bool name = Wire::fileName(text);
    if (valid) {
        const bool expected = text.size() >= 1 && text.size() <= 100 &&
                              text != QLatin1String(".") && text != QLatin1String("..") &&
                              !text.endsWith(QLatin1Char('.')) &&
                              !text.endsWith(QLatin1Char(' ')) &&
                              !matches(".*[\\x00-\\x1f\\x7f<>:\"/\\\\|?*].*", text) &&
                              // What shows other than it holds: separators, direction marks.
                              !matches(".*[\\x{2028}\\x{2029}\\x{202A}-\\x{202E}\\x{2066}-"
                                       "\\x{2069}\\x{200E}\\x{200F}\\x{061C}].*",
                                       text) &&
                              text.toUtf8().size() <= 255 &&
                              !matches("(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?", text,
                                       QRegularExpression::CaseInsensitiveOption);
        FUZZ_CHECK(name == expected);
    }
    // An accepted file name stays a direct child of the folder it is joined to, here and on a
    // system that reads backslashes and drive letters.
    if (name) {
        const QString base = QStringLiteral("/inbox/.incoming/id");
        const QString joined = QDir(base).filePath(text);
        FUZZ_CHECK(QDir::cleanPath(joined) == joined);
        FUZZ_CHECK(joined == base + QLatin1Char('/') + text);
        for (const QChar c : text)
            FUZZ_CHECK(c.unicode() >= 0x20 && c != QLatin1Char('/') && c != QLatin1Char('\\') &&
                       c != QLatin1Char(':'));
    }
}

void checkNumbers(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // QJsonObject::value cannot find a key that holds NUL; the product's keys never do.
        if (it.key().contains(QChar(0)))
            continue;
        qint64 value = -7;
        const bool ok = Wire::number(object, it.key(), value);
        const QJsonValue member = it.value();
        const double v = member.toDouble();
        const bool expected = member.isDouble() && std::isfinite(v) && v >= 0 && v <= 268435456.0 &&
                              std::trunc(v) == v;
        FUZZ_CHECK(ok == expected);
        FUZZ_CHECK(ok ? double(value) == v : value == -7);
    }
    qint64 untouched = -7;
    FUZZ_CHECK(!Wire::number(object, QStringLiteral("\x01missing"), untouched) && untouched == -7);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    checkText(QString::fromUtf8(bytes));
    checkText(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2));

    // Only text that passes the peers' check reaches Qt's parser, as in the product: a repeated
    // member name that the check misses shows up as a leak.
    if (!Wire::distinctMembers(bytes))
        return 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonObject object = document.object();
    checkNumbers(object);

    // A control message survives its own frame: one 'J' frame carrying exactly the compact text.
    // (Not the object itself: Qt writes whole numbers beyond 2^53 through a double, so
    // {"e":268268435456435457} reads back as 268268435456435460. No message of ours carries one.)
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QByteArray frame = Wire::json(object);
    if (text.size() > Wire::MaxControlText)
        return 0;
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString message;
    FUZZ_CHECK(feedDecoder(decoder, frame, frames, message) && frames.size() == 1);
    FUZZ_CHECK(frames.first().kind == 'J');
    FUZZ_CHECK(frames.first().payload == text);
    FUZZ_CHECK(Wire::distinctMembers(text));
    FUZZ_CHECK(QJsonDocument::fromJson(frames.first().payload).isObject());
    return 0;
}
