// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Bytes held in memory handed to a frame decoder through the two calls a channel uses, for the
// tests, fuzzers and benchmarks that check what a peer sent. Needs the core only.

#include "protocol/frame.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstring>

// How the bytes are cut into reads.
enum class Reads {
    // As many at a time as the decoder takes.
    Chunks,
    // As a channel reads its socket: a data frame's header on its own, so that its payload is
    // then read straight into the array the frame carries.
    AsChannel
};

// Appends the frames that `bytes` completes. Control payloads are copied out: they point into the
// decoder's buffer, which the next read may move.
inline bool feedDecoder(Wire::Decoder& decoder, const QByteArray& bytes,
                        QVector<Wire::Frame>& frames, QString& error, Reads reads = Reads::Chunks)
{
    for (int offset = 0; offset < bytes.size();) {
        int room = bytes.size() - offset;
        if (reads == Reads::AsChannel && decoder.pendingSize() == 0 && room >= Wire::HeaderBytes &&
            bytes.at(offset + Wire::LengthBytes) == Wire::Frame::Data)
            room = Wire::HeaderBytes;
        char* at = decoder.space(room);
        std::memcpy(at, bytes.constData() + offset, size_t(room));
        offset += room;
        const int done = frames.size();
        const bool ok = decoder.wrote(room, frames, error);
        for (int i = done; i < frames.size(); ++i) {
            if (frames.at(i).kind == Wire::Frame::Control)
                frames[i].payload =
                    QByteArray(frames.at(i).payload.constData(), frames.at(i).payload.size());
        }
        if (!ok)
            return false;
    }
    return true;
}
