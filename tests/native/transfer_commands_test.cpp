// Attachments and text export: the ID and file-name rules, and the commands
// with dialogs answered by the test, against small local servers and the
// development service after a real sign-in. This suite runs without a session
// bus, so the token's home is the settings file.
#include "account_commands.h"
#include "account_home.h"
#include "attachment_commands.h"
#include "text_export_command.h"
#include "transfer_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace vantrel {
namespace {

using testing::CannedServer;
using testing::http_reply;

// validate_id gives this text as its error, and both attachment commands return it unchanged, so
// the rule test and the command tests share it.
constexpr const char* kBadId = "A valid task or attachment ID is required";
// Upload answers with this text for a folder or a symbolic link too, not only for a file over the
// limit.
constexpr const char* kTooBig = "Choose a file of 25 MB or less";

// An ID comes out as text, whichever JSON type it came in as: 42 becomes "42", while "0042" keeps
// its zeros. Twenty digits pass, enough for the largest unsigned 64-bit number, and twenty-one are
// refused. 42.0 is refused although its value is whole, because it is a floating-point JSON
// number.
TEST(TransferRules, IdsAreDigitsNotAllZeroAndKeepTheirLeadingZeros) {
    const struct {
        Json value;
        // No value means that validate_id must refuse the input with kBadId.
        std::optional<std::string> id;
    } cases[] = {
        {42, "42"},
        {"42", "42"},
        {"0042", "0042"},
        {"12345678901234567890", "12345678901234567890"},
        {18446744073709551615u, "18446744073709551615"},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {0, std::nullopt},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {-5, std::nullopt},
        {4.5, std::nullopt},
        {42.0, std::nullopt},
        {"4.5", std::nullopt},
        {"12a", std::nullopt},
        {" 42", std::nullopt},
        {"123456789012345678901", std::nullopt},
        {"\xd9\xa4\xd9\xa2", std::nullopt},  // digits of another script
        {nullptr, std::nullopt},
        {true, std::nullopt},
        {Json::object({{"id", 42}}), std::nullopt},
        {Json::array({42}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto id = validate_id(c.value);
        // The && stops before a failed result is dereferenced, so a wrong refusal fails the check
        // instead of reading a missing value.
        if (c.id) {
            EXPECT_TRUE(id && *id == *c.id) << c.value.dump();
        } else {
            EXPECT_TRUE(!id && id.error() == kBadId) << c.value.dump();
        }
    }
}

// Each row gives a raw name and what must be left of it. In "reports/2024:Q1.pdf" the folder goes
// first and then the colon, which leaves "2024Q1.pdf". Outer spaces and dots are not stripped
// until none remain: " . .hidden" still yields ".hidden". A name with nothing usable becomes
// "vantrel-file", and an invalid UTF-8 byte becomes U+FFFD.
TEST(TransferRules, FileNamesLoseFoldersControlsReservedCharactersAndOuterDots) {
    const std::string hundred_and_fifty(150, 'a');
    // The limit is 100 characters, not bytes. Each é takes two bytes, so these 150 characters are
    // 300 bytes, and the expected name is the first 200 bytes. The cut ignores extensions: 98
    // letters and ".pdf" make 102 characters and end in ".p".
    const std::string accented_150 = [] {
        std::string text;
        for (int i = 0; i < 150; ++i) text += "\xc3\xa9";  // é
        return text;
    }();
    const struct {
        std::string name;
        std::string cleaned;
    } cases[] = {
        {"..notes.txt", "notes.txt"},
        {" ..report?.pdf. ", "report.pdf"},
        {"reports/2024:Q1.pdf", "2024Q1.pdf"},
        {"C:\\Users\\ann\\plan.docx", "plan.docx"},
        {"tasks/list?.csv", "list.csv"},
        {"folder/", "vantrel-file"},
        {". . .", "vantrel-file"},
        {" . .hidden", ".hidden"},
        {"...", "vantrel-file"},
        {"", "vantrel-file"},
        {"a<b>c:d\"e|f?g*h", "abcdefgh"},
        {"tab\there\x7f\x01.txt", "tabhere.txt"},
        {"new\nline.txt", "newline.txt"},
        {"ctl\xc2\x85\xc2\x9f.txt", "ctl.txt"},                 // U+0085 and U+009F
        {"\xe3\x80\x80 . name . \xe3\x80\x80", "name"},         // ideographic spaces around
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
        {"bad\xff" "byte.txt", "bad\xef\xbf\xbd" "byte.txt"},
        {hundred_and_fifty, std::string(100, 'a')},
        {accented_150, accented_150.substr(0, 200)},
        {std::string(98, 'b') + ".pdf", std::string(98, 'b') + ".p"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.cleaned) << c.name;
}

// Dialogs answered by the test, which also sees what each one offered.
class ScriptedHost final : public Host {
public:
    // An empty answer stands for a cancelled dialog, which the commands report as a successful
    // null and not as an error.
    std::optional<std::filesystem::path> open_answer;
    std::optional<std::filesystem::path> save_answer;
    std::function<void()> while_open;  // what happens while a dialog is up

    // Counts open and save dialogs together. Tests compare it to show whether a check ran before
    // the dialog or after it.
    int dialogs = 0;
    // Holds what the latest save dialog offered; an open dialog leaves this and the filters as
    // they were.
    std::string suggested;
    std::vector<FileFilter> filters;

    std::string shell_version() const override { return "test"; }
    FileChoice choose_file_to_open(std::string_view) override {
        shown();
        return open_answer;
    }
    // The name comes as a view and the filters by reference, so both are copied for the test to
    // read after the command has returned.
    FileChoice choose_file_to_save(std::string_view, std::string_view suggested_name, const std::vector<FileFilter>& offered) override {
        shown();
        suggested = suggested_name;
        filters = offered;
        return save_answer;
    }

private:
    // The hook runs before the caller returns its answer, so a settings change made there falls
    // between the command's start and its next step after the dialog.
    void shown() {
        ++dialogs;
        if (while_open) while_open();
    }
};

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// command looks at it. An existing file is replaced.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs command bodies directly on the test's thread, with no dispatcher. When a call returns, its
// requests, dialogs and file writes are done and can be checked at once.
class Transfers : public testing::AccountHomeTest {
protected:
    // The account commands are registered as well because the derived fixture signs in through
    // this same table.
    Transfers() {
        add_account_commands(table_, account_);
        add_attachment_commands(table_, account_);
        add_text_export_commands(table_);
    }

    // Tests take the signed-in state from accountToken: settings written again without it make the
    // commands ask for a sign-in.
    void use_server(const std::string& address) { write_settings({{"listApiBase", address + "/api"}, {"accountToken", "tok-1"}}); }

    // Follows the path of a real call: find the command, decode its arguments, run its body with
    // the scripted host. An unknown name or bad arguments come back as an error result, so the
    // body runs only with decoded arguments.
    CommandResult call(std::string_view name, const Json& record) {
        const Command* command = find_command(table_, name);
        if (!command) return fail(unknown_command_text(name));
        auto args = decode_args(*command, record);
        if (!args) return fail(args.error());
        return command->body(*args, host_);
    }
    // Folds both results into one string. A success is JSON text, so a saved path appears in
    // quotes and a cancelled dialog as null; an error is its bare text.
    std::string outcome(std::string_view name, const Json& record) {
        auto result = call(name, record);
        return result ? result->dump() : result.error();
    }

    std::filesystem::path file(const std::string& name) const { return temp_.path() / name; }

    ScriptedHost host_;
};

TEST_F(Transfers, TheUploadSendsOnePartUnderTheCleanedNameToTheTasksPath) {
    CannedServer server(http_reply(201, "application/json", R"({"name":"notes.txt","id":7})"));
    use_server(server.address());
    // The explicit length carries the bytes past the embedded NUL, where a plain literal would
    // end. It also takes in the literal's own terminating NUL as the twentieth byte.
    const std::string bytes("line one\r\n\0\xff binary", 20);
    write_bytes(file("..notes.txt"), bytes);
    host_.open_answer = file("..notes.txt");

    for (const auto& [id, path] : {std::pair{Json(42), "/api/todos/42/attachments/"}, std::pair{Json("0042"), "/api/todos/0042/attachments/"}}) {
        // The body is parsed and written out again, not passed through: id comes before name
        // although the server sent them the other way round.
        EXPECT_EQ(outcome("list_attachment_upload", {{"todoId", id}}), R"({"status":201,"body":{"id":7,"name":"notes.txt"},"etag":null})");
        const std::string request = server.last_request();
        EXPECT_TRUE(request.starts_with("POST " + std::string(path) + " HTTP/1.1\r\n")) << request.substr(0, 60);
        EXPECT_NE(request.find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos);
        const auto type = request.find("\r\nContent-Type: multipart/form-data; boundary=");
        ASSERT_NE(type, std::string::npos);
        // 46 is the length of the searched text, from its leading line break to "boundary=". The
        // search for the end starts at type + 2 to step over that leading break, which it would
        // otherwise find first.
        const std::string boundary = request.substr(type + 46, request.find("\r\n", type + 2) - type - 46);
        const std::string body = request.substr(request.find("\r\n\r\n") + 4);
        // Comparing the whole body, not searching in it, rules out a second part or an extra
        // field.
        EXPECT_EQ(body, "--" + boundary + "\r\n" +
                            "Content-Disposition: form-data; name=\"file\"; filename=\"notes.txt\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n" +
                            bytes + "\r\n--" + boundary + "--\r\n");
    }
}

// Walks the checks in order: the ID before any dialog, then the chosen file, then a missing
// sign-in, which also stops the command before a dialog. The server would accept any request, so
// its zero count shows that nothing was sent.
TEST_F(Transfers, RefusalsBeforeAndAtTheFileDialogSendNothing) {
    CannedServer server(http_reply(201, "application/json", "{}"));
    use_server(server.address());
    for (const Json& id : {Json("0"), Json(""), Json("-5"), Json("4.5"), Json("12a"), Json("123456789012345678901"), Json(nullptr), Json(true), Json::object()}) {
        EXPECT_EQ(outcome("list_attachment_upload", {{"todoId", id}}), kBadId) << id.dump();
        EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", id}}), kBadId) << id.dump();
    }
    EXPECT_EQ(host_.dialogs, 0);

    std::filesystem::create_directory(file("folder"));
    // A file of exactly the limit is allowed. It serves here only as the link's target, so the
    // link is refused for being a link and not for its size.
    write_bytes(file("exact"), std::string(kAttachmentLimit, 'x'));
    write_bytes(file("over"), std::string(kAttachmentLimit + 1, 'x'));
    std::filesystem::create_symlink(file("exact"), file("link"));
    const struct {
        std::optional<std::filesystem::path> answer;
        std::string result;
    } cases[] = {
        {std::nullopt, "null"},
        {file("folder"), kTooBig},
        {file("link"), kTooBig},
        {file("over"), kTooBig},
        {file("missing"), "Could not read the chosen file: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        host_.open_answer = c.answer;
        EXPECT_EQ(outcome("list_attachment_upload", {{"todoId", 1}}), c.result) << (c.answer ? c.answer->string() : "cancel");
    }
    EXPECT_EQ(server.requests(), 0);

    write_settings({{"listApiBase", server.address() + "/api"}});
    EXPECT_EQ(outcome("list_attachment_upload", {{"todoId", 1}}), "Sign in with Pellory first");
    // Each of the five file cases opened one dialog; the signed-out call added none.
    EXPECT_EQ(host_.dialogs, static_cast<int>(std::size(cases)));
}

TEST_F(Transfers, ASignInChangedWhileTheFileDialogIsOpenSendsNothing) {
    CannedServer server(http_reply(201, "application/json", "{}"));
    use_server(server.address());
    write_bytes(file("a.txt"), "a");
    host_.open_answer = file("a.txt");
    // Only the token changes, from tok-1 to tok-2, with the address kept. The command must compare
    // the sign-in again after the dialog, or a file chosen under one sign-in would go out under
    // another.
    host_.while_open = [&] { write_settings({{"listApiBase", server.address() + "/api"}, {"accountToken", "tok-2"}}); };
    EXPECT_EQ(outcome("list_attachment_upload", {{"todoId", 1}}),
              "The sign-in changed during this operation. Refresh before continuing.");
    EXPECT_EQ(server.requests(), 0);
}

// The reply is fetched and judged before the user is asked for a place, so no failure here may
// open a dialog.
TEST_F(Transfers, ARefusedOrOversizedDownloadFailsWithoutADialog) {
    const struct {
        std::string reply;
        // A text "detail" in the reply is shown as it is. An empty body, or a detail that is not
        // text, gives the fixed sentence, and a body that is not JSON is itself the message, with
        // bad bytes replaced. The last case declares 26214401 bytes, one over 25 MiB, and sends
        // none, so the declared length alone must be enough to refuse it.
        std::string error;
    } cases[] = {
        {http_reply(404, "application/json", R"({"detail":"Not found."})"), "Not found."},
        {http_reply(403, "application/json", ""), "The attachment could not be downloaded"},
        {http_reply(409, "application/json", R"({"detail":{"text":"x"}})"), "The attachment could not be downloaded"},
        {http_reply(500, "text/html", "<h1>Server \xff Error</h1>"), "<h1>Server \xef\xbf\xbd Error</h1>"},
        {http_reply(200, "application/octet-stream", std::string(30 * 1024 * 1024, 'x')), "The server response is too large"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 26214401\r\nConnection: close\r\n\r\n", "The server response is too large"},
    };
    for (const auto& c : cases) {
        CannedServer server(c.reply);
        use_server(server.address());
        EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", "9"}, {"name", "a.txt"}}), c.error);
        // Proves that the error came from the server's answer and not from a check made before the
        // request.
        EXPECT_TRUE(server.last_request().starts_with("GET /api/attachments/9/download/ HTTP/1.1\r\n"));
    }
    use_server(testing::refused_address());
    EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", 9}}), "Could not download the attachment");
    EXPECT_EQ(host_.dialogs, 0);
}

TEST_F(Transfers, TheDownloadOffersTheCleanedNameAndWritesOnlyAfterTheSaveDialog) {
    const std::string bytes("exactly\0these\r\nbytes", 20);
    CannedServer server(http_reply(200, "application/octet-stream", bytes));
    use_server(server.address());
    // name wins over suggestedName, and a null name counts as absent. With neither, the offer is
    // "attachment"; a name that is given but cleans to nothing becomes "vantrel-file" instead.
    const struct {
        Json args;
        std::string offered;
    } names[] = {
        {{{"name", " ..report?.pdf. "}}, "report.pdf"},
        {{{"name", "reports/2024:Q1.pdf"}, {"suggestedName", "other.pdf"}}, "2024Q1.pdf"},
        {{{"suggestedName", "other.pdf"}}, "other.pdf"},
        {{{"name", nullptr}}, "attachment"},
        {{{"name", "..."}}, "vantrel-file"},
    };
    for (const auto& c : names) {
        host_.save_answer = std::nullopt;
        Json args = c.args;
        args["attachmentId"] = 5;
        EXPECT_EQ(outcome("list_attachment_download", args), "null");
        EXPECT_EQ(host_.suggested, c.offered);
        EXPECT_TRUE(host_.filters.empty());
    }
    // Five downloads were fetched and then cancelled, and none may leave a file behind, not even a
    // partial one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.path()), {}), 1) << "only the configuration folder";

    // The old file is longer than the 20 new bytes, so a write that did not truncate would leave
    // some of its content at the end.
    write_bytes(file("old.pdf"), std::string(100, 'o'));
    host_.save_answer = file("old.pdf");
    EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", 5}}), Json(file("old.pdf").string()).dump());
    EXPECT_EQ(file_bytes(file("old.pdf")), bytes);

    host_.save_answer = file("no-folder") / "x.pdf";
    EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", 5}}),
              "Could not save the attachment: No such file or directory (os error 2)");
}

// The bytes have already arrived when the dialog opens. The sign-in must still be checked between
// the user's answer and the write.
TEST_F(Transfers, SigningOutWhileTheSaveDialogIsOpenWritesNothing) {
    CannedServer server(http_reply(200, "application/octet-stream", "bytes"));
    use_server(server.address());
    host_.save_answer = file("kept.txt");
    host_.while_open = [&] { write_settings({{"listApiBase", server.address() + "/api"}}); };
    EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", 5}}), "Sign in with Pellory first");
    EXPECT_FALSE(std::filesystem::exists(file("kept.txt")));
}

// No server or sign-in is set up here: the export needs only the host's dialog.
TEST_F(Transfers, TextExportWritesTheExactBytesWhereTheUserChooses) {
    // Mixes CRLF, a lone LF and multi-byte characters, so any newline conversion, re-encoding or
    // added byte order mark would show.
    const std::string text = "Title,Due\r\nCaf\xc3\xa9 au lait,2026-12-14\r\n\xe6\x97\xa5\xe6\x9c\xac\n";
    host_.save_answer = file("tasks.csv");
    EXPECT_EQ(outcome("save_text_file", {{"suggestedName", "tasks/list?.csv"}, {"contents", text}}), Json(file("tasks.csv").string()).dump());
    EXPECT_EQ(file_bytes(file("tasks.csv")), text);
    EXPECT_EQ(host_.suggested, "list.csv");
    // Fatal on purpose: the lines below index the first two filters.
    ASSERT_EQ(host_.filters.size(), 2u);
    EXPECT_EQ(host_.filters[0].name, "CSV");
    EXPECT_EQ(host_.filters[0].pattern, "*.csv");
    EXPECT_EQ(host_.filters[1].name, "All files");
    EXPECT_EQ(host_.filters[1].pattern, "*");

    // Replacing a longer file leaves nothing of it behind.
    write_bytes(file("long.csv"), std::string(1000, 'z'));
    host_.save_answer = file("long.csv");
    ASSERT_TRUE(call("save_text_file", {{"suggestedName", "...."}, {"contents", "short"}}));
    EXPECT_EQ(host_.suggested, "vantrel-file");
    EXPECT_EQ(file_bytes(file("long.csv")), "short");

    host_.save_answer = std::nullopt;
    EXPECT_EQ(outcome("save_text_file", {{"suggestedName", "cancelled.csv"}, {"contents", "x"}}), "null");

    // Unlike the attachment error, this one names the path it could not write.
    const auto folder_path = file("missing") / "out.csv";
    host_.save_answer = folder_path;
    EXPECT_EQ(outcome("save_text_file", {{"suggestedName", "out.csv"}, {"contents", "x"}}),
              "could not write " + folder_path.string() + ": No such file or directory (os error 2)");
}

TEST_F(Transfers, TextExportTakesThirtyTwoMebibytesAndRefusesOneByteMoreBeforeAnyDialog) {
    host_.save_answer = std::nullopt;
    // The null comes from the cancelled dialog, which shows that text of exactly the limit got
    // past the size check.
    EXPECT_EQ(outcome("save_text_file", {{"suggestedName", "a.csv"}, {"contents", std::string(kExportLimit, 'x')}}), "null");
    EXPECT_EQ(host_.dialogs, 1);
    EXPECT_EQ(outcome("save_text_file", {{"suggestedName", "a.csv"}, {"contents", std::string(kExportLimit + 1, 'x')}}),
              "that is too much text to save as one file");
    EXPECT_EQ(host_.dialogs, 1);
}

// Real uploads and downloads through the development service.
class TransfersAgainstTheService : public Transfers {
protected:
    void SetUp() override {
        ASSERT_FALSE(service_.address().empty());
        // The addresses must be in the settings before the sign-in runs. A failed ASSERT in SetUp
        // makes GoogleTest skip the test body, so no transfer runs without a session.
        write_settings({{"accountSite", service_.address()}, {"listApiBase", service_.address() + "/api"}});
        auto signed_in = testing::sign_in_approved(table_, service_.address());
        ASSERT_TRUE(signed_in) << signed_in.error();
    }

    testing::DevService service_{{"--seed", "demo", "--auto-approve", "alex@example.com"}};
};

TEST_F(TransfersAgainstTheService, AFileOfTheLimitGoesUpAndComesBackByteForByte) {
    std::string bytes(kAttachmentLimit, '\0');
    // The i / 7 term breaks the pattern's 256-byte period: byte 0 is 0 but byte 256 is 36. Lost,
    // repeated or swapped blocks therefore change the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    write_bytes(file("..big plan.bin"), bytes);
    host_.open_answer = file("..big plan.bin");
    auto uploaded = call("list_attachment_upload", {{"todoId", "1"}});
    ASSERT_TRUE(uploaded) << uploaded.error();
    ASSERT_EQ((*uploaded)["status"], 201) << uploaded->dump();
    EXPECT_EQ((*uploaded)["body"]["name"], "big plan.bin");

    host_.save_answer = file("back.bin");
    auto downloaded = call("list_attachment_download", {{"attachmentId", (*uploaded)["body"]["id"]}, {"name", "big plan.bin"}});
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(*downloaded, file("back.bin").string());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files of the full limit.
    EXPECT_TRUE(file_bytes(file("back.bin")) == bytes);

    // The refusal of the service comes back as its reply record; the page decides.
    EXPECT_EQ(outcome("list_attachment_download", {{"attachmentId", "999999"}}), "Not found.");
}

}  // namespace
}  // namespace vantrel
