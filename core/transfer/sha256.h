// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Incremental SHA-256 from OpenSSL's libcrypto, which uses the processor's SHA instructions
// where it has them: every byte sent or received is hashed, so this is on the hot path of each
// transfer. Digests read out as lower-case hexadecimal, the form the wire and receipts carry.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts over with no input.
    void reset();
    void addData(const char* data, qint64 size);
    void addData(const QByteArray& bytes) { addData(bytes.constData(), bytes.size()); }
    // The 32 bytes of the digest of everything added since the last reset; adding may go on
    // afterwards. Empty only when libcrypto could not allocate its context.
    QByteArray result() const;
    // The same digest as 64 lower-case hexadecimal digits.
    QString hex() const;

    static QByteArray hash(const QByteArray& bytes);
    // Gives back what libcrypto keeps for the calling thread. For a thread that ends while the
    // program goes on: Qt reports a thread finished before the system frees such state, so the
    // program's end could otherwise race with it.
    static void endThread();

private:
    struct Context;
    std::unique_ptr<Context> d;
};
