/*
 * Derives a fixed-length tag from a service address and token by streaming both through OpenSSL's
 * SHA-256. current_account_tag fetches the stored sign-in and passes it to account_tag, whose
 * digest bytes go through lower_hex. A failing OpenSSL call ends the work with the text from
 * digest_failure.
 */
#include "account_tag.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace vantrel {

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

corvane::Error digest_failure() {
    std::array<char, 256> text{};
    // ERR_get_error takes the oldest entry off the thread's error queue.
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return fail(std::string("Could not compute the account tag: ") + text.data());
}

std::string lower_hex(const unsigned char* bytes, unsigned size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2u);
    for (unsigned i = 0; i < size; ++i) {
        // The high half of the byte comes first, so 0x0A gives "0a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

Result<std::string> account_tag(const ServiceContext& context) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return digest_failure();
    // The order of the parts and the line feed are part of the tag; changing either gives
    // different tags for the same sign-in.
    for (std::string_view part : {kCacheLabel, std::string_view(context.base), std::string_view("\n"), std::string_view(context.token)}) {
        if (EVP_DigestUpdate(digest.get(), part.data(), part.size()) != 1) return digest_failure();
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
    unsigned size = 0;
    if (EVP_DigestFinal_ex(digest.get(), bytes.data(), &size) != 1) return digest_failure();
    return lower_hex(bytes.data(), size);
}

Result<std::optional<std::string>> current_account_tag(const corvane::AccountStore& account, corvane::UnlockPrompt prompt) {
    auto context = service_context(account, prompt);
    // A context that cannot be had counts as no sign-in, while a digest failure below stays an
    // error.
    if (!context) return std::optional<std::string>();
    auto tag = account_tag(*context);
    if (!tag) return fail(tag.error());
    return std::optional<std::string>(std::move(*tag));
}

}  // namespace vantrel
