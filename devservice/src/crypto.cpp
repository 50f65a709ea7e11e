/*
 * Supplies random secrets, SHA-256 digests and their text forms on top of OpenSSL. Raw bytes
 * travel in std::string and may contain zeros, so they are encoded before use as text. A failure
 * in OpenSSL is thrown, so no caller continues with an unfilled buffer or an empty digest.
 */
#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace devservice {

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // RAND_bytes takes an int, so count must fit in one.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("The random source failed");
    }
    return out;
}

std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Goes through unsigned char because a signed char of 0xFF would extend its sign over the
    // neighbouring bytes in n.
    auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read as four groups of six: "Man" becomes "TWFu".
        unsigned n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    // Leftover bytes are filled with zero bits and get no "=" padding: one byte 0xFF becomes "_w",
    // and two bytes give three characters.
    if (rest == 1) {
        unsigned n = byte(i) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
    } else if (rest == 2) {
        unsigned n = (byte(i) << 16) | (byte(i + 1) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
    }
    return out;
}

std::string sha256(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string sha256_hex(std::string_view data) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : sha256(data)) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// 32 bytes encode to 43 characters, the shortest length is_pkce_text accepts.
std::string random_secret() { return base64url(random_bytes(32)); }

// Hashes the verifier's characters as given and encodes the raw digest, not its hex form, as the
// S256 method requires.
std::string pkce_challenge(std::string_view verifier) { return base64url(sha256(verifier)); }

bool is_pkce_text(std::string_view text) {
    if (text.size() < 43 || text.size() > 128) return false;
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

}  // namespace devservice
