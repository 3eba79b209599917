// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "transfer/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

// state is null if allocation failed; ok then stays false, and a failed init or update also clears
// it until reset().
struct Sha256::Context
{
    EVP_MD_CTX* state = EVP_MD_CTX_new();
    bool ok = false;

    ~Context() { EVP_MD_CTX_free(state); }
};

Sha256::Sha256() : d(std::make_unique<Context>())
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    d->ok = d->state && EVP_DigestInit_ex(d->state, EVP_sha256(), nullptr) == 1;
}

void Sha256::addData(const char* data, qint64 size)
{
    // Empty or negative sizes add nothing.
    if (!d->ok || size <= 0)
        return;
    // A failed update latches ok false, so result() returns empty rather than a wrong digest.
    d->ok = EVP_DigestUpdate(d->state, data, size_t(size)) == 1;
}

QByteArray Sha256::result() const
{
    if (!d->ok)
        return {};
    // Finishing a copy leaves the running state as it was.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    // Sized for any digest, then cut to the length libcrypto reports, 32 bytes for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    const bool done =
        copy && EVP_MD_CTX_copy_ex(copy, d->state) == 1 &&
        EVP_DigestFinal_ex(copy, reinterpret_cast<unsigned char*>(digest.data()), &length) == 1;
    EVP_MD_CTX_free(copy);
    // Any failure, including allocating the copy, yields an empty digest.
    if (!done)
        return {};
    digest.resize(int(length));
    return digest;
}

QString Sha256::hex() const
{
    return QString::fromLatin1(result().toHex());
}

QByteArray Sha256::hash(const QByteArray& bytes)
{
    Sha256 sha;
    sha.addData(bytes);
    return sha.result();
}

void Sha256::endThread()
{
    OPENSSL_thread_stop();
}
