// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The frame decoder fed an arbitrary byte stream in reads of arbitrary sizes, as a socket fills
// it, compared read by read with a plain model of the frame rules.
#include "fuzzutil.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

namespace {

// The rules written out the slow, obvious way: one frame at a time from the front.
struct Model
{
    std::string buffer;
    bool failed = false;

    bool feed(const std::string& chunk, std::vector<std::pair<char, std::string>>& frames,
              std::string& error)
    {
        if (failed) {
            error = "连接已经出现协议错误。";
            return false;
        }
        buffer += chunk;
        while (buffer.size() >= 4) {
            const auto byte = [this](size_t i) {
                return uint32_t(uint8_t(buffer[i]));
            };
            const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
            if (length < 2 || length > 65537) {
                failed = true;
                error = "帧长度无效。";
                return false;
            }
            if (buffer.size() < size_t(length) + 4)
                return true;
            const char kind = buffer[4];
            if ((kind != 'B' && kind != 'J') || (kind == 'J' && length > 16385)) {
                failed = true;
                error = "帧类型或控制消息长度无效。";
                return false;
            }
            frames.emplace_back(kind, buffer.substr(5, length - 1));
            buffer.erase(0, size_t(length) + 4);
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::application(argc, argv);
    return 0;
}

// Stream bytes come from the front of the input, read sizes from its back, so a seed that
// holds a valid frame stream stays valid whatever the reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    Wire::Decoder decoder;
    Model model;
    while (input.remaining_bytes() > 0) {
        int room = input.ConsumeIntegralInRange<int>(0, 70000);
        char* at = decoder.space(room);
        // One read never exceeds a payload, whatever is asked.
        FUZZ_CHECK(room >= 0 && room <= Wire::MaxPayload);
        const std::string chunk = input.ConsumeBytesAsString(size_t(room));
        std::memcpy(at, chunk.data(), chunk.size());

        QVector<Wire::Frame> frames;
        QString error;
        const bool ok = decoder.wrote(int(chunk.size()), frames, error);
        std::vector<std::pair<char, std::string>> expected;
        std::string expectedError;
        const bool expectedOk = model.feed(chunk, expected, expectedError);

        FUZZ_CHECK(ok == expectedOk);
        FUZZ_CHECK(decoder.failed == model.failed);
        if (!ok) {
            FUZZ_CHECK(error.toStdString() == expectedError);
            // Frames completed before the error may stay appended; a failed decoder adds none.
            FUZZ_CHECK(size_t(frames.size()) == expected.size());
            continue;
        }
        FUZZ_CHECK(size_t(frames.size()) == expected.size());
        for (int i = 0; i < frames.size(); ++i) {
            const Wire::Frame& frame = frames.at(i);
            FUZZ_CHECK(frame.kind == expected[size_t(i)].first);
            FUZZ_CHECK(frame.payload.toStdString() == expected[size_t(i)].second);
            FUZZ_CHECK(!frame.payload.isEmpty() && frame.payload.size() <= Wire::MaxPayload);
            FUZZ_CHECK(frame.kind == 'B' || frame.payload.size() <= Wire::MaxControlText);
        }
        FUZZ_CHECK(decoder.pending().toStdString() == model.buffer);
        // At most one frame short of its last byte waits between calls.
        FUZZ_CHECK(decoder.pendingSize() <= Wire::MaxPayload + 4);
    }
    return 0;
}
