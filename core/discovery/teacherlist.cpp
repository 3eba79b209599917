// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery/teacherlist.h"

#include <algorithm>

bool TeacherList::take(const QByteArray& datagram, const QHostAddress& from, qint64 nowMs)
{
    Discovery::Announcement announced;
    // Any other kind of datagram, such as a query, or one that does not decode, leaves the list
    // alone.
    if (Discovery::decode(datagram, announced) != Discovery::Kind::Announcement)
        return false;
    bool converted = false;
    // An IPv4-mapped IPv6 sender becomes its plain IPv4 form, so the same teacher compares equal
    // either way; a true IPv6 sender is rejected.
    const QHostAddress address(from.toIPv4Address(&converted));
    if (!converted)
        return false;

    // One teacher is one address and port; what it announces may change from start to start.
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const Teacher& teacher) {
        return teacher.address == address && teacher.announced.port == announced.port;
    });
    if (same != entries.end()) {
        // The time is refreshed even when nothing else differs. This keeps a repeating teacher
        // alive without counting as a change.
        same->lastHeardMs = nowMs;
        const Discovery::Announcement& before = same->announced;
        if (before.task == announced.task && before.title == announced.title &&
            before.code == announced.code)
            return false;
        same->announced = announced;
        return true;
    }
    if (entries.size() >= MaxTeachers) {
        // min_element returns the first of equal minima, so among ties the earliest entry in the
        // list goes.
        const auto stalest = std::min_element(
            entries.begin(), entries.end(),
            [](const Teacher& a, const Teacher& b) { return a.lastHeardMs < b.lastHeardMs; });
        entries.erase(stalest);
    }
    // `sharedCode` is left false here; `teachers()` computes it on each call.
    entries.append(Teacher{address, announced, nowMs, nowMs, false});
    return true;
}

bool TeacherList::expire(qint64 nowMs)
{
    const auto gone = std::remove_if(entries.begin(), entries.end(), [nowMs](const Teacher& t) {
        // The test is strictly greater than. A teacher last heard at 1000 ms stays at 1000 +
        // ExpiryMs and goes one millisecond later.
        return nowMs - t.lastHeardMs > ExpiryMs;
    });
    if (gone == entries.end())
        return false;
    entries.erase(gone, entries.end());
    return true;
}

QVector<TeacherList::Teacher> TeacherList::teachers() const
{
    QVector<Teacher> list = entries;
    for (Teacher& teacher : list) {
        // The comparison is made against every stored entry. Two ports on the same address do not
        // count as sharing a code.
        teacher.sharedCode = std::any_of(entries.begin(), entries.end(), [&](const Teacher& other) {
            return other.announced.code == teacher.announced.code &&
                   other.address != teacher.address;
        });
    }
    // With a stable sort, teachers first heard in the same millisecond keep the list's order.
    std::stable_sort(list.begin(), list.end(), [](const Teacher& a, const Teacher& b) {
        return a.firstHeardMs > b.firstHeardMs;
    });
    return list;
}
