// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What a student reads while a task runs and when it ends without success: what happened,
// whether the hand-in counts, and the next step. The window and the command line show these
// as they are; the teacher's own refusals, which arrive in "error", are shown before them.
namespace StudentText {

// The stage a task had reached. A hand-in whose "end" was sent may have been stored.
enum class Stage { List, Download, UploadBeforeEnd, UploadAfterEnd };

enum class Failure {
    TeacherStopped, // the teacher closed the connection, and asking again was refused
    TeacherGone,    // the teacher could not be reached; `detail` says how
    Broken,         // the connection broke or stalled, and starting again did not help
    TaskChanged,    // the teacher now publishes another task; `detail` is its refusal
    FileChanged,    // the file is no longer the one listed; `detail` says how
    LocalWrite,     // this computer could not write the download (disk full, permission)
    TeacherFull,    // the teacher stayed full for as long as the student chose to wait
    Other           // anything else; `detail` says what
};

// One or two sentences. `detail` is the cause as reported (a socket's sentence, the teacher's
// refusal, a file error); `count` the attempts made (Broken) or whole seconds waited
// (TeacherFull).
QString failure(Failure failure, Stage stage, const QString& detail = QString(), int count = 0);

// While a turned-away task waits for its next attempt.
QString waiting(qint64 waitedMs, int attempt);
// Before a task starts again from the beginning after its connection broke.
QString restarting(const QString& reason, int attempt, int attempts);
// When a turned-away task is answered at last.
QString admitted(qint64 waitedMs);
// While a hand-in waits for its receipt longer than the no-progress limit.
QString awaitingReceipt(qint64 waitedMs);

} // namespace StudentText
