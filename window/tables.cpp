// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tables.h"

#include "marking/naturalorder.h"
#include "protocol/wire.h"

#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// A cell that sorts by the number stored under SortKeyRole when both cells have one (sizes, times)
// and otherwise by its text in natural order.
class Cell : public QStandardItem
{
public:
    using QStandardItem::QStandardItem;

    bool operator<(const QStandardItem& other) const override
    {
        const QVariant mine = data(Tables::SortKeyRole);
        const QVariant theirs = other.data(Tables::SortKeyRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toLongLong() < theirs.toLongLong();
        return Order::naturalLess(text(), other.text());
    }
};

// A fitted table's columns laid into the width its view has, again whenever that changes (a table
// fitted while hidden learns its real width only later): the last column reaches the view's edge;
// short of room, the last column gives up the room its header keeps for a sort arrow, then, where
// the table allows it, the widest column gives way down to its header's width, its text elided
// in the middle; if that is not enough, every column keeps its fitted width and the table scrolls
// sideways.
class ColumnRoom : public QObject
{
public:
    explicit ColumnRoom(QTableView* view) : QObject(view), view(view)
    {
        setObjectName(Name);
        view->viewport()->installEventFilter(this);
    }

    static ColumnRoom* of(QTableView* view)
    {
        // Named, as a class without its own meta-object cannot be looked up by type.
        QObject* room = view->findChild<QObject*>(Name, Qt::FindDirectChildrenOnly);
        return room ? static_cast<ColumnRoom*>(room) : new ColumnRoom(view);
    }

    bool widestGivesWay = false;

    // What each column was fitted to, or -1 before the first fit.
    int fitted(int column) const { return column < widths.size() ? widths.at(column) : -1; }

    // The columns' fitted widths, and what their cells need of them.
    void fit(const QVector<int>& fittedWidths, const QVector<int>& cellWidths)
    {
        widths = fittedWidths;
        cells = cellWidths;
        lay();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == view->viewport())
            lay();
        return false;
    }

private:
    static inline const QString Name = QStringLiteral("qt_tables_columnRoom");

    void lay()
    {
        QHeaderView* header = view->horizontalHeader();
        if (widths.isEmpty() || widths.size() != header->count())
            return;
        QVector<int> sizes = widths;
        const int last = sizes.size() - 1;
        int missing = std::accumulate(sizes.cbegin(), sizes.cend(), 0) - view->viewport()->width();
        const auto giveWay = [&sizes, &missing](int column, int least) {
            const int given = std::clamp(missing, 0, std::max(0, sizes.at(column) - least));
            sizes[column] -= given;
            missing -= given;
        };
        // What a column keeps at least: its cells and its header's text, and the room for the
        // sort arrow where the table is sorted by it.
        const int arrow = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) +
                          header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const auto least = [&](int column) {
            const int sorted = column == header->sortIndicatorSection() ? 0 : arrow;
            return std::max({cells.value(column), header->minimumSectionSize(),
                             header->sectionSizeHint(column) - sorted});
        };
        giveWay(last, least(last));
        if (widestGivesWay && missing > 0 && last > 0) {
            for (int column = 0; column < last; ++column)
                giveWay(column, least(column));
            const int widest =
                int(std::max_element(sizes.cbegin(), sizes.cend() - 1) - sizes.cbegin());
            giveWay(widest, header->sectionSizeHint(widest) -
                                (widest == header->sortIndicatorSection() ? 0 : arrow));
        }
        if (missing > 0)
            sizes = widths; // Scrolling anyway: every column whole.
        else
            sizes[last] -= missing;
        for (int column = 0; column <= last; ++column) {
            if (header->sectionSize(column) != sizes.at(column))
                header->resizeSection(column, sizes.at(column));
        }
    }

    QTableView* view;
    QVector<int> widths;
    QVector<int> cells;
};

} // namespace

namespace Tables {

void behave(QTableView* view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    // One stop for Tab; the arrow keys move inside, and Tab leaves the chosen row as it is.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    // Rows as high as the font's line: a table of thousands of rows never measures them.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
}

void widestGivesWay(QTableView* view)
{
    ColumnRoom::of(view)->widestGivesWay = true;
    // A file name cut short keeps its start and its extension.
    view->setTextElideMode(Qt::ElideMiddle);
}

void setup(QTableView* view, QStandardItemModel* model, const QStringList& headers)
{
    model->setHorizontalHeaderLabels(headers);
    setup(view, model);
}

void setup(QTableView* view, QAbstractItemModel* model)
{
    view->setModel(model);
    behave(view);
    view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    view->setSortingEnabled(true);
}

QVector<int> screenRows(const QTableView* view)
{
    // A hidden table's viewport has no height of its own yet; a screen's worth is measured.
    constexpr int HiddenHeight = 1000;
    const QHeaderView* rows = view->verticalHeader();
    const int first = std::max(0, rows->visualIndexAt(0));
    const int height = view->isVisible() ? view->viewport()->height() : HiddenHeight;
    const int count = height / std::max(1, rows->defaultSectionSize()) + 1;
    QVector<int> shown;
    for (int row = first; row < std::min(view->model()->rowCount(), first + count); ++row)
        shown.append(row);
    return shown;
}

int cellWidth(const QTableView* view, int row, int column)
{
    const QAbstractItemView* cells = view;
    return cells->sizeHintForIndex(view->model()->index(row, column)).width() +
           (view->showGrid() ? 1 : 0);
}

void fitColumns(QTableView* view, const QVector<int>& more, bool widenOnly)
{
    QHeaderView* header = view->horizontalHeader();
    const QVector<int> measured = screenRows(view) + more;
    header->setStretchLastSection(false);
    ColumnRoom* room = ColumnRoom::of(view);
    QVector<int> widths;
    QVector<int> cells;
    for (int column = 0; column < header->count(); ++column) {
        int needed = 0;
        for (const int row : measured)
            needed = std::max(needed, cellWidth(view, row, column));
        const int before = room->fitted(column);
        widths.append(
            std::max(widenOnly && before >= 0 ? before : header->sectionSizeHint(column), needed));
        cells.append(needed);
    }
    room->fit(widths, cells);
}

void fit(QTableView* view)
{
    const QHeaderView* header = view->horizontalHeader();
    view->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    fitColumns(view);
}

QList<QStandardItem*> cells(const QStringList& texts)
{
    QList<QStandardItem*> items;
    for (const QString& text : texts) {
        auto* item = new Cell(text);
        item->setToolTip(text);
        items.append(item);
    }
    return items;
}

QVector<int> naturalRanks(const QVector<QString>& texts)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        keys.push_back(Order::naturalKey(text));
    std::vector<int> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(),
              [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    QVector<int> rank(texts.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const bool same = i > 0 && keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) == 0;
        rank[order[i]] = same ? rank[order[i - 1]] : int(i);
    }
    return rank;
}

QList<QStandardItem*> fileRow(const QJsonObject& entry)
{
    const qint64 size = Wire::size(entry);
    const QList<QStandardItem*> row =
        cells({entry.value(Wire::Key::file).toString(), sizeText(size)});
    row.at(1)->setData(size, SortKeyRole);
    row.at(1)->setToolTip(exactSize(size));
    return row;
}

QString sizeText(qint64 bytes)
{
    // Cut, not rounded, to a tenth: a transfer one byte short never reads as complete.
    const auto tenths = [bytes](qint64 unit) {
        return std::floor(double(bytes) * 10 / double(unit)) / 10;
    };
    if (bytes < Wire::KiB)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < Wire::MiB)
        return QStringLiteral("%1 KiB").arg(tenths(Wire::KiB), 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(tenths(Wire::MiB), 0, 'f', 1);
}

QString exactSize(qint64 bytes)
{
    // Grouped in thousands as a Chinese reader groups them, whatever the system's language.
    return QLocale(QLocale::Chinese, QLocale::China).toString(bytes) + QStringLiteral(" 字节");
}

} // namespace Tables
