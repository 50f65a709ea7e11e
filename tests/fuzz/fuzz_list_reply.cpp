// A list-service reply body as the window receives it: records sorted by key
// at every depth, reading the written form again gives it back unchanged, a
// lone surrogate's escape reads as U+FFFD, and bytes that are not JSON (a NUL
// byte anywhere among them) come back as text.
#include "fuzz_check.h"

#include "json_reference.h"
#include "list_reply.h"

namespace {

using vantrel::Json;
using vantrel::ReplyJson;

void require_sorted(const ReplyJson& value) {
    if (value.is_object()) {
        const std::string* previous = nullptr;
        for (const auto& [key, item] : value.items()) {
            FUZZ_REQUIRE(!previous || *previous < key);
            previous = &key;
            require_sorted(item);
        }
    } else if (value.is_array()) {
        for (const ReplyJson& item : value) require_sorted(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);

    const std::string lossy = vantrel::utf8_lossy(input);
    FUZZ_REQUIRE(fuzz::is_utf8(lossy));
    FUZZ_REQUIRE(lossy.size() <= 3 * input.size());
    if (fuzz::is_utf8(input)) FUZZ_REQUIRE(lossy == input);

    const ReplyJson body = vantrel::reply_body(input);
    const std::string written = body.dump();
    require_sorted(body);
    FUZZ_REQUIRE(vantrel::reply_body(written).dump() == written);

    const Json general = json_reference::read_as_outside_json(input);
    if (input.empty()) {
        FUZZ_REQUIRE(body.is_null());
    } else if (!general.is_discarded()) {
        // The same content as the general parser reads, the last of repeated keys kept.
        FUZZ_REQUIRE(Json::parse(written) == general);
    } else {
        const ReplyJson detail = {{"detail", lossy}};
        FUZZ_REQUIRE(body == detail);
    }

    const ReplyJson reply = vantrel::read_reply({200, std::nullopt, std::string(input)});
    FUZZ_REQUIRE(reply.dump() == R"({"status":200,"body":)" + written + R"(,"etag":null})");
    return 0;
}
