#pragma once

#include "command.h"

#include <corvane/account_store.h>

#include <cstddef>

namespace vantrel {

// The most an attachment may take either way, in bytes.
inline constexpr std::size_t kAttachmentLimit = 25 * 1024 * 1024;

// list_attachment_upload and list_attachment_download: file transfers that
// never pass through the page.
void add_attachment_commands(CommandTable& table, const corvane::AccountStore& account);

}  // namespace vantrel
