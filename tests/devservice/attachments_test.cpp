// Attachments over real HTTP: multipart upload, download, removal, storage and limits.
#include "fixture.h"

namespace devservice::testing {
namespace {

// Every test here runs signed in as alex against one task of the demo data. upload builds the
// multipart request itself, since the fixture's send carries only JSON; the other requests go
// through the fixture or a plain client.
class AttachmentsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        token_ = sign_in(alex);
        task_ = todo_id("Fix the dripping kitchen tap");
    }
    // Gives status 0 when no answer came. Only status and body are filled, so text and headers
    // stay empty in this Reply. A test passes another field to send the file under a part name the
    // service does not take.
    Reply upload(std::int64_t todo, const std::string& name, const std::string& content,
                 const std::string& field = "file") {
        auto c = client();
        c.set_write_timeout(30, 0);
        auto result = c.Post("/api/todos/" + std::to_string(todo) + "/attachments/",
                             httplib::Headers{{"Authorization", "Bearer " + token_}},
                             httplib::MultipartFormDataItems{{field, content, name, "application/octet-stream"}});
        Reply reply;
        if (!result) return reply;
        reply.status = result->status;
        reply.body = nlohmann::json::parse(result->body, nullptr, false);
        return reply;
    }
    std::string token_;
    std::int64_t task_ = 0;
};

TEST_F(AttachmentsTest, UploadListDownloadAndRemove) {
    // The length is given because the content holds a NUL: 6 + 1 + 4 + 1 = 12 bytes. Built from
    // the literal alone, the string would stop after "binary".
    std::string content("binary\0data\xff", 12);
    auto made = upload(task_, "../plans/tap diagram é.pdf", content);
    ASSERT_EQ(made.status, 201);
    // The directories in front of the name are dropped, and the accented letter is kept.
    EXPECT_EQ(made.body.at("name"), "tap diagram é.pdf");
    EXPECT_EQ(made.body.at("size_bytes"), 12);
    EXPECT_EQ(made.body.at("size_label"), "12 bytes");
    std::int64_t id = made.body.at("id");

    auto list = get("/api/todos/" + std::to_string(task_) + "/attachments/", token_);
    ASSERT_EQ(list.body.size(), 1u);
    EXPECT_EQ(get("/api/todos/" + std::to_string(task_) + "/", token_).body.at("attachments").size(), 1u);

    auto file = client().Get("/api/attachments/" + std::to_string(id) + "/download/",
                             httplib::Headers{{"Authorization", "Bearer " + token_}});
    ASSERT_EQ(file->status, 200);
    EXPECT_EQ(file->body, content);
    // The client decodes header values, so only the plain-ASCII part is compared byte for byte.
    std::string disposition = file->get_header_value("Content-Disposition");
    // The plain filename replaces each byte of the two-byte é with an underscore, hence two of
    // them; filename* follows with the UTF-8 form. rfind with position 0 tests for a prefix.
    EXPECT_EQ(disposition.rfind("attachment; filename=\"tap diagram __.pdf\"; filename*=UTF-8''", 0), 0u)
        << disposition;

    auto storage = get("/api/attachments/storage/?todo=" + std::to_string(task_), token_);
    ASSERT_EQ(storage.status, 200);
    std::int64_t used = storage.body.at("used");
    EXPECT_EQ(storage.body.at("free").get<std::int64_t>(), storage.body.at("quota").get<std::int64_t>() - used);
    EXPECT_EQ(storage.body.at("quota_label"), "100.0 MB");

    EXPECT_EQ(send("DELETE", "/api/attachments/" + std::to_string(id) + "/", token_).status, 204);
    // Removal gives back exactly the 12 bytes of the file, measured against the figure read before
    // it.
    EXPECT_EQ(get("/api/attachments/storage/?todo=" + std::to_string(task_), token_).body.at("used"), used - 12);
    auto gone = client().Get("/api/attachments/" + std::to_string(id) + "/download/",
                             httplib::Headers{{"Authorization", "Bearer " + token_}});
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(nlohmann::json::parse(gone->body).at("detail"), "Not found.");
}

// The browser sends the file's name as the bytes it has; a reply names it in UTF-8.
TEST_F(AttachmentsTest, ANameThatIsNotUtf8IsKeptReadable) {
    auto made = upload(task_, "Report \xff\xfe.txt", "x");
    ASSERT_EQ(made.status, 201);
    // Each of the two invalid bytes becomes one U+FFFD. The task and the list are read afterwards
    // too, because nlohmann::json by default throws when it dumps a string that is not UTF-8.
    EXPECT_EQ(made.body.at("name"), "Report \ufffd\ufffd.txt");
    auto task = get("/api/todos/" + std::to_string(task_) + "/", token_);
    ASSERT_EQ(task.status, 200);
    EXPECT_EQ(task.body.at("attachments").back().at("name"), "Report \ufffd\ufffd.txt");
    EXPECT_EQ(get("/api/todos/", token_).status, 200);
}

TEST_F(AttachmentsTest, TwentyFiveMebibytesIsTheLimit) {
    // 26,214,400 bytes are still accepted; one byte more is answered with 413.
    constexpr std::size_t limit = 25u * 1024 * 1024;
    auto fits = upload(task_, "exact.bin", std::string(limit, 'a'));
    EXPECT_EQ(fits.status, 201);
    auto over = upload(task_, "over.bin", std::string(limit + 1, 'a'));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body.at("detail"), "Choose a file of 25 MB or less.");
}

TEST_F(AttachmentsTest, RefusesWithoutRightsRoomOrAFilePart) {
    EXPECT_EQ(upload(todo_id("Choose next month's book"), "a.txt", "x").status, 403);
    EXPECT_EQ(upload(todo_id("Prune the roses"), "a.txt", "x").status, 404);
    // The content is sent under the part name "document", and the error is keyed by the part that
    // was expected.
    auto no_file = upload(task_, "a.txt", "x", "document");
    EXPECT_EQ(no_file.status, 400);
    EXPECT_TRUE(no_file.body.contains("file"));
    {
        // The service's thread uses the same database, so the change is made under its lock. The
        // braces release the lock before the upload that the service has to answer.
        auto lock = db_.lock();
        db_.exec("UPDATE accounts SET quota_bytes = 1000 WHERE username = 'alex'");
    }
    // 2000 bytes exceed the whole quota of 1000, so the refusal does not depend on how much the
    // demo files already use. The status is 413 as for an oversized file; only the detail tells
    // the two apart.
    auto full = upload(task_, "a.txt", std::string(2000, 'x'));
    EXPECT_EQ(full.status, 413);
    EXPECT_EQ(full.body.at("detail"), "There is not enough storage left for this file.");

    // A read-only task's files can still be downloaded.
    std::int64_t roadmap_file = 0;
    {
        auto lock = db_.lock();
        auto s = db_.prepare("SELECT id FROM attachments WHERE name = 'roadmap-notes.txt'");
        s.step();
        roadmap_file = s.integer(0);
    }
    auto file = client().Get("/api/attachments/" + std::to_string(roadmap_file) + "/download/",
                             httplib::Headers{{"Authorization", "Bearer " + token_}});
    EXPECT_EQ(file->status, 200);
}

}  // namespace
}  // namespace devservice::testing
