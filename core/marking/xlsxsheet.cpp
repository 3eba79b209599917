// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "marking/xlsxsheet.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <unzip.h>
#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A class list's workbook unpacks to little; these keep a crafted archive from unpacking to
// much more.
constexpr qint64 MaxPartBytes = 16 * 1024 * 1024;
// Once this many non-empty rows are kept, reading stops at the next row's end and the rows so far
// are returned as a success, not an error.
constexpr int MaxRows = 5000;
// Cells in 0-based column 64 or beyond (a reference such as "BM1") are dropped, so one row's cell
// list never grows past this length.
constexpr int MaxColumns = 64;

// The same sentence for every way firstSheet can fail.
QString unreadable()
{
    return QStringLiteral(
        "名单文件不是可以读取的.xlsx工作簿：请在表格程序中另存为.xlsx或CSV后再导入。");
}

// The archive is read from memory, through minizip's file functions.
struct Memory
{
    // Not owned; it must outlive the zip handle that reads through it.
    const QByteArray* bytes = nullptr;
    // The read position, kept between 0 and the data's size by memorySeek and memoryRead.
    qint64 at = 0;
};

// The file name and mode are ignored; the Memory itself is returned as the stream handle, so every
// other callback receives it as `stream`.
voidpf memoryOpen(voidpf opaque, const void*, int)
{
    static_cast<Memory*>(opaque)->at = 0;
    return opaque;
}

uLong memoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* memory = static_cast<Memory*>(stream);
    const qint64 left = memory->bytes->size() - memory->at;
    // Clamped to what is left: with 100 bytes and `at` 90, a request for 32 copies 10; at the end
    // it returns 0, which minizip takes as end of data.
    const qint64 count = qBound<qint64>(0, qint64(size), left);
    memcpy(buffer, memory->bytes->constData() + memory->at, size_t(count));
    memory->at += count;
    return uLong(count);
}

// The archive is only read, so every write reports nothing written.
uLong memoryWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T memoryTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<Memory*>(stream)->at);
}

long memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* memory = static_cast<Memory*>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = memory->at;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = memory->bytes->size();
    // The target is measured from the start, the current position or the end; one beyond the data
    // returns -1 and leaves `at` unchanged.
    const qint64 target = base + qint64(offset);
    if (offset > ZPOS64_T(memory->bytes->size()) || target < 0 || target > memory->bytes->size())
        return -1;
    memory->at = target;
    return 0;
}

// Nothing to release: the bytes belong to the caller.
int memoryClose(voidpf, voidpf)
{
    return 0;
}

int memoryError(voidpf, voidpf)
{
    return 0;
}

// Reads one part, no more than MaxPartBytes of it, and checks its CRC.
bool part(unzFile zip, const QString& name, QByteArray& bytes)
{
    // 2 asks minizip to match the part name without regard to letter case.
    if (unzLocateFile(zip, name.toUtf8().constData(), 2) != UNZ_OK)
        return false;
    unz_file_info64 info{};
    // The size the archive declares is checked before anything is allocated, so no part takes more
    // than MaxPartBytes plus one byte.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > ZPOS64_T(MaxPartBytes) || unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    // One byte more than declared: a part that inflates past its declared size fills it, so total
    // differs from the size and the part is refused (declared 10, actual 20: 11 read).
    QByteArray made(int(info.uncompressed_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    bool whole = true;
    while (total < made.size()) {
        const int got = unzReadCurrentFile(zip, made.data() + total, unsigned(made.size() - total));
        if (got < 0)
            whole = false;
        if (got <= 0)
            break;
        total += got;
    }
    // Closing reports a CRC mismatch once the whole entry has been read, which the size check
    // above ensures for an accepted part.
    if (unzCloseCurrentFile(zip) != UNZ_OK || total != qint64(info.uncompressed_size))
        whole = false;
    made.truncate(int(total));
    // `bytes` receives what was read even when false is returned.
    bytes = made;
    return whole;
}

// The text of the element the reader stands on, phonetic guides left out.
QString textOf(QXmlStreamReader& xml)
{
    // Must be called on a StartElement; it reads to that element's matching end, so the caller's
    // loop carries on after it. For "<si><r><t>李</t></r><rPh><t>li</t></rPh></si>" the result is
    // "李".
    QString text;
    const QString end = xml.name().toString();
    int depth = 1;
    bool phonetic = false;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                phonetic = true;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                phonetic = false;
        } else if (token == QXmlStreamReader::Characters && !phonetic) {
            text += xml.text();
        }
    }
    return text;
}

// The leading letters of a cell reference as a 0-based column, counting A=1…Z=26 in base 26:
// "AB12" gives 1*26+2 = 28, minus 1 is 27. No letters give -1, which the caller drops.
int columnOf(const QString& reference)
{
    int column = 0;
    for (const QChar ch : reference) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            break;
        column = column * 26 + (ch.unicode() - 'A' + 1);
        // A longer run stops here with a column far past MaxColumns, so the cell is dropped.
        if (column > 1 << 16)
            break;
    }
    return column - 1;
}

// An integral number within 1e15 is shown without exponent or fraction: "8.21001E5" becomes
// "821001", "12.0" becomes "12"; "3.5" and text that is not a number come back unchanged.
QString numberText(const QString& value)
{
    bool number = false;
    const double parsed = value.toDouble(&number);
    if (number && std::isfinite(parsed) && std::floor(parsed) == parsed && std::fabs(parsed) < 1e15)
        return QString::number(qint64(parsed));
    return value;
}

} // namespace

bool Xlsx::isWorkbook(const QByteArray& bytes)
{
    // Only the zip signature is checked: any zip archive passes, and firstSheet may still refuse
    // it.
    return bytes.startsWith("PK\x03\x04");
}

bool Xlsx::firstSheet(const QByteArray& bytes, QVector<Roster::Row>& rows, QString& error)
{
    // Declared before `closing`, so the zip handle is closed while the Memory it reads from still
    // exists.
    Memory memory{&bytes, 0};
    zlib_filefunc64_def functions{memoryOpen, memoryRead,  memoryWrite, memoryTell,
                                  memorySeek, memoryClose, memoryError, &memory};
    const unzFile zip = unzOpen2_64("workbook", &functions);
    if (!zip) {
        error = unreadable();
        return false;
    }
    // Closed on every way out.
    const std::unique_ptr<void, int (*)(unzFile)> closing(zip, unzClose);
    QByteArray workbook;
    QByteArray relations;
    if (!part(zip, QStringLiteral("xl/workbook.xml"), workbook) ||
        !part(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), relations)) {
        error = unreadable();
        return false;
    }
    // The first sheet in the workbook's order, whatever its part is called.
    QString relation;
    // The first `sheet` element with a namespaced id (r:id) wins; an id without a namespace is not
    // taken.
    for (QXmlStreamReader xml(workbook); !xml.atEnd() && relation.isEmpty();) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("sheet")) {
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                    relation = attribute.value().toString();
            }
        }
    }
    QString target;
    for (QXmlStreamReader xml(relations); !xml.atEnd() && target.isEmpty();) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("Relationship") &&
            xml.attributes().value(QLatin1String("Id")) == relation)
            target = xml.attributes().value(QLatin1String("Target")).toString();
    }
    // A target holding ".." is refused, so the part read stays within the names the archive lays
    // out.
    if (relation.isEmpty() || target.isEmpty() || target.contains(QLatin1String(".."))) {
        error = unreadable();
        return false;
    }
    // Relative targets are relative to xl/: "worksheets/sheet1.xml" becomes
    // "xl/worksheets/sheet1.xml"; "/xl/worksheets/s.xml" loses its slash.
    target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;

    QStringList shared;
    QByteArray strings;
    // A workbook without shared strings is still read; its "s" cells then come out empty.
    if (part(zip, QStringLiteral("xl/sharedStrings.xml"), strings)) {
        for (QXmlStreamReader xml(strings); !xml.atEnd();) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("si"))
                shared << textOf(xml);
        }
    }
    QByteArray sheet;
    if (!part(zip, target, sheet)) {
        error = unreadable();
        return false;
    }

    QVector<Roster::Row> made;
    QXmlStreamReader xml(sheet);
    Roster::Row row;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("row")) {
            row = Roster::Row();
            row.line = xml.attributes().value(QLatin1String("r")).toInt();
            if (row.line <= 0)
                row.line = made.isEmpty() ? 1 : made.constLast().line + 1;
            nextColumn = 0;
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("row")) {
            // Rows with no kept cell are left out and do not count towards MaxRows.
            if (!row.cells.isEmpty()) {
                if (made.size() == MaxRows)
                    break;
                made.append(row);
            }
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("c")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString reference = attributes.value(QLatin1String("r")).toString();
            // A cell without a reference takes the column after the previous cell of the row.
            const int column = reference.isEmpty() ? nextColumn : columnOf(reference);
            const QString type = attributes.value(QLatin1String("t")).toString();
            QString value;
            QString inlineText;
            int depth = 1;
            // `v` and `is` are consumed to their own end tags, so depth counts only other children
            // such as a formula's `f`.
            while (depth > 0 && !xml.atEnd()) {
                const QXmlStreamReader::TokenType inner = xml.readNext();
                if (inner == QXmlStreamReader::StartElement) {
                    if (xml.name() == QLatin1String("v")) {
                        value = xml.readElementText(QXmlStreamReader::SkipChildElements);
                    } else if (xml.name() == QLatin1String("is")) {
                        inlineText = textOf(xml);
                    } else {
                        ++depth;
                    }
                } else if (inner == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
            QString text;
            if (type == QLatin1String("s")) {
                bool number = false;
                const int index = value.toInt(&number);
                // A non-numeric or out-of-range index gives an empty cell.
                text = number ? shared.value(index) : QString();
            } else if (type == QLatin1String("inlineStr")) {
                text = inlineText;
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                text = value;
            } else if (type == QLatin1String("b")) {
                text =
                    value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else {
                // Numbers, cells without a type and any other type go through numberText.
                text = numberText(value);
            }
            // Set even when the cell is dropped, so the next unreferenced cell follows it.
            nextColumn = column + 1;
            text = text.trimmed();
            if (column >= 0 && column < MaxColumns && !text.isEmpty()) {
                // Gaps are padded so cells[i] is column i: a lone "C5" gives ["", "", text].
                while (row.cells.size() <= column)
                    row.cells << QString();
                row.cells[column] = text;
            }
        }
    }
    // A malformed sheet is refused as a whole; stopping at MaxRows leaves no error.
    if (xml.hasError()) {
        error = unreadable();
        return false;
    }
    rows = made;
    return true;
}

bool Xlsx::write(const QString& path, const QString& sheetName, const QStringList& header,
                 const QVector<QVector<QVariant>>& rows, QString& error)
{
    // The workbook is written beside the target and renamed onto it only when complete.
    const QString partial = path + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    lxw_workbook* book = workbook_new_opt(partialName.constData(), &options);
    // The message names the file only, not its directory.
    const QString failed = QStringLiteral("无法写入表格文件：%1").arg(QFileInfo(path).fileName());
    if (!book) {
        error = failed;
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.toUtf8().constData());
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* text = workbook_add_format(book);
    // "@" is the spreadsheet's text format; set for each header column at width 16, so what is
    // typed into those columns later stays text too.
    format_set_num_format(text, "@");
    for (int column = 0; column < header.size(); ++column) {
        worksheet_write_string(sheet, 0, lxw_col_t(column), header.at(column).toUtf8().constData(),
                               bold);
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), 16, text);
    }
    for (int r = 0; r < rows.size(); ++r) {
        const QVector<QVariant>& row = rows.at(r);
        for (int column = 0; column < row.size(); ++column) {
            const QVariant& cell = row.at(column);
            const auto at = lxw_row_t(r + 1);
            if (cell.type() == QVariant::String)
                worksheet_write_string(sheet, at, lxw_col_t(column),
                                       cell.toString().toUtf8().constData(), text);
            else if (cell.isValid())
                worksheet_write_number(sheet, at, lxw_col_t(column), cell.toDouble(), nullptr);
        }
    }
    // The header row stays in view while the rows scroll.
    worksheet_freeze_panes(sheet, 1, 0);
    // Closing writes the file and frees the workbook; on failure the partial file is removed and
    // `path` is left as it was.
    if (workbook_close(book) != LXW_NO_ERROR) {
        QFile::remove(partial);
        error = failed;
        return false;
    }
    // The partial file sits in the same directory, so the rename replaces any file at `path` in
    // one step: readers see the old file or the whole new one.
    if (std::rename(partialName.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(partial);
        error = failed;
        return false;
    }
    return true;
}
