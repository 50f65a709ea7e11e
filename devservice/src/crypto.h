#pragma once

#include <string>
#include <string_view>

namespace devservice {

std::string random_bytes(std::size_t count);
std::string base64url(std::string_view bytes);
std::string sha256(std::string_view data);
std::string sha256_hex(std::string_view data);

// A fresh secret of 32 random bytes in base64url (codes, tokens, link slugs).
std::string random_secret();

// The S256 challenge of a proof-key verifier: base64url(SHA-256(verifier)).
std::string pkce_challenge(std::string_view verifier);

// RFC 7636: 43 to 128 characters of A-Z a-z 0-9 - . _ ~
bool is_pkce_text(std::string_view text);

}  // namespace devservice
