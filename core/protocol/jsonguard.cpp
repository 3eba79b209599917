// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/jsonguard.h"

#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <vector>

namespace Wire {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What an escaped ASCII character stands for: JSON's one-letter escapes, or itself.
char unescaped(char letter)
{
    static constexpr char letters[] = {'b', 'f', 'n', 'r', 't'};
    static constexpr char meanings[] = {'\b', '\f', '\n', '\r', '\t'};
    const char* at = std::find(std::begin(letters), std::end(letters), letter);
    return at == std::end(letters) ? letter : meanings[at - std::begin(letters)];
}

// Skips the string whose opening quote is just behind `p`, leaving `p` behind its closing
// quote. With `name` set, also decodes it the way Qt's parser does, so that "\u0061", "\x"
// and a raw "a" are all the same name: the usual escapes, \uXXXX as one UTF-16 unit, and any
// other escaped ASCII character as itself. Qt refuses an escaped non-ASCII byte; so does this.
bool scanString(const char*& p, const char* end, QString* name)
{
    const char* segment = p;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            if (name)
                name->append(QString::fromUtf8(segment, int(p - segment)));
            ++p;
            return true;
        }
        if (c != '\\') {
            ++p;
            continue;
        }
        if (end - p < 2)
            return false;
        if (name)
            name->append(QString::fromUtf8(segment, int(p - segment)));
        const char escaped = p[1];
        p += 2;
        if (escaped == 'u') {
            if (end - p < 4)
                return false;
            int unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexValue(p[i]);
                if (digit < 0)
                    return false;
                unit = unit * 16 + digit;
            }
            p += 4;
            if (name)
                name->append(QChar(ushort(unit)));
        } else if (uchar(escaped) >= 0x80) {
            return false;
        } else if (name) {
            name->append(QLatin1Char(unescaped(escaped)));
        }
        segment = p;
    }
    return false;
}

} // namespace

bool distinctMembers(const QByteArray& text)
{
    struct Level
    {
        bool object;
        bool expectName;
        size_t firstName; // this object's names are names[firstName...]
    };
    QVarLengthArray<Level, 8> levels;
    std::vector<QString> names;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case '{':
        case '[':
            if (levels.size() == MaxJsonDepth)
                return false;
            levels.append(Level{c == '{', c == '{', names.size()});
            break;
        case '}':
        case ']': {
            if (levels.isEmpty() || levels.last().object != (c == '}'))
                return false;
            const auto first = names.begin() + std::ptrdiff_t(levels.last().firstName);
            std::sort(first, names.end());
            if (std::adjacent_find(first, names.end()) != names.end())
                return false;
            names.erase(first, names.end());
            levels.removeLast();
            break;
        }
        case ',':
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectName = true;
            break;
        case '"': {
            const bool isName = !levels.isEmpty() && levels.last().expectName;
            QString name;
            if (!scanString(p, end, isName ? &name : nullptr))
                return false;
            if (isName) {
                // Qt compares a key only up to a NUL it holds, so two such names can collide
                // without looking alike; no member name of this protocol holds one.
                if (name.contains(QChar(0)))
                    return false;
                names.push_back(name);
                levels.last().expectName = false;
            }
            break;
        }
        default:
            break;
        }
    }
    // Text that ends inside an object or array is malformed anyway.
    return levels.isEmpty();
}

} // namespace Wire
