// The web build served by kuzo-backend itself (--web-dir), over a real socket: types,
// compression, caching, refusals, and the short link's page leading to it.
#include "services/backend/static_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tests/services/backend/backend_fixture.h"
#include "tests/services/backend/raw_http.h"

namespace backend::testing {
namespace {

// kuzo-backend as a child, listening on a free loopback port.
class WebBackend {
  public:
    // Blocks until the child prints its first line or exits, so a non-zero port means the server
    // has announced where it listens. When the pipe, the start or the reading fails, port_ stays
    // 0, and SetUp checks for that.
    WebBackend(const std::filesystem::path& directory, const std::filesystem::path& webDir) {
        std::string db = (directory / "players.sqlite").string(), web = webDir.string();
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            // Set after the fork, so only the child sees these values and the test process keeps
            // its own environment.
            setenv("KUZO_API_KEY", kTestApiKey, 1);
            setenv("KUZO_LOG_LEVEL", "warn", 1);
            setenv("KUZO_INVITE_PREFIX", kInvitePrefix, 1);
            // Port 0 lets the system pick a free port, so runs side by side do not collide. The
            // closing null is cast because execl is variadic and needs a real pointer there.
            execl(KUZO_BACKEND_BINARY, KUZO_BACKEND_BINARY, "--port", "0", "--db", db.c_str(),
                  "--wordnet-dir", "", "--web-dir", web.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process, which exit would run and flush a second time.
            _exit(127);
        }
        // The parent has to drop its copy of the write end: with it open, the pipe would never
        // reach its end, and fgets would hang if the child died without printing.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[256];
        if (out_ && std::fgets(line, sizeof line, out_)) {
            std::string text = line;
            port_ = static_cast<unsigned short>(std::atoi(text.c_str() + text.rfind(':') + 1));
        }
    }
    ~WebBackend() {
        // The check matters: kill with -1 would signal every process this user may signal. waitpid
        // then reaps the child so that no zombie stays behind.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    unsigned short port() const { return port_; }

    // One request on its own connection; the whole answer, headers included.
    std::string get(const std::string& target, const std::string& extraHeaders = {},
                    const std::string& method = "GET") const {
        RawConnection connection(port_);
        // Each extra header must bring its own CRLF, since the next header follows directly.
        // "Connection: close" asks the server to hang up after the answer, which is what reading
        // to the end waits for.
        connection.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                        "Connection: close\r\n\r\n");
        return connection.readToEnd();
    }

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    unsigned short port_ = 0;
};

// The name must be given in lower case, because only the answer is lowered before the search. The
// value is cut from the untouched head, so its case survives; a missing header gives an empty
// string.
std::string headerOf(const std::string& answer, const std::string& name) {
    std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    std::string lowered = head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The leading CRLF ties the match to the start of a header line, so a name inside another
    // header's value is not found.
    std::string key = "\r\n" + name + ": ";
    size_t at = lowered.find(key);
    if (at == std::string::npos) return {};
    size_t start = at + key.size();
    // The last header has no CRLF after it, as the head was cut before the blank line; find then
    // returns npos and substr simply runs to the end.
    return head.substr(start, head.find("\r\n", start) - start);
}

std::string gunzipped(const std::string& bytes) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib accept the gzip wrapper only, so a zlib
    // or raw deflate body is reported as not gzip.
    inflateInit2(&stream, 15 + 16);
    // Everything is inflated in one call, so 1 MiB is the limit: a longer result would not reach
    // Z_STREAM_END and would come back as the marker text.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : "(not gzip)";
}

void write(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the next request. An existing file is truncated, which the replacement test uses.
    std::ofstream(file, std::ios::binary) << bytes;
}

class StaticFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = freshDirectory("web");
        web_ = directory_ / "web";
        std::filesystem::create_directories(web_);
        write(web_ / "index.html", page_);
        write(web_ / "kuzo.js", std::string(4000, 'j'));
        // The length 4 is needed because the literal starts with a zero byte, at which a plain C
        // string would end.
        write(web_ / "kuzo.0123abcd.wasm", std::string("\0asm", 4) + std::string(3000, 'w'));
        write(web_ / "logo.png", "\x89PNG");
        write(web_ / ".hidden", "secret");
        // One level above the served directory, the goal of the climbing paths; its content is the
        // word the refusal test looks for in the answers.
        write(directory_ / "outside.txt", "outside");
        std::filesystem::create_directories(web_ / "sub");
        server_ = std::make_unique<WebBackend>(directory_, web_);
        ASSERT_NE(server_->port(), 0);
    }

    std::filesystem::path directory_, web_;
    std::string page_ = "<!DOCTYPE html><title>Kuzo</title>" + std::string(2000, ' ');
    std::unique_ptr<WebBackend> server_;
};

TEST_F(StaticFilesTest, FilesAreServedWithTheirTypeAndCaching) {
    struct Case {
        std::string target, type, cache;
    };
    // The query plays no part in choosing the file. The page is never stored, plain names are
    // checked again on each use, and a name with a content hash may be kept for a year (365 *
    // 86400 = 31536000 seconds), since new content gets a new name.
    const std::vector<Case> cases = {
        {"/play", "text/html; charset=utf-8", "no-store"},
        {"/play/?room=room12&level=5", "text/html; charset=utf-8", "no-store"},
        {"/play?room=room12&level=5", "text/html; charset=utf-8", "no-store"},
        {"/play/kuzo.js", "text/javascript; charset=utf-8", "no-cache"},
        {"/play/kuzo.0123abcd.wasm", "application/wasm", "public, max-age=31536000, immutable"},
        {"/play/logo.png", "image/png", "no-cache"},
    };
    for (const Case& c : cases) {
        std::string answer = server_->get(c.target);
        EXPECT_EQ(statusOf(answer), 200) << c.target;
        EXPECT_EQ(headerOf(answer, "content-type"), c.type) << c.target;
        EXPECT_EQ(headerOf(answer, "cache-control"), c.cache) << c.target;
        EXPECT_EQ(headerOf(answer, "content-encoding"), "") << c.target;
    }
    EXPECT_EQ(bodyOf(server_->get("/play")), page_);
    // The API behind stays as it was: no key, no answer.
    EXPECT_EQ(statusOf(server_->get("/kuzogame/web/v1/players/getplayer-info?id=a")), 401);
}

TEST_F(StaticFilesTest, TextAndWasmAreGzippedForClientsThatTakeIt) {
    for (std::string target : {"/play", "/play/kuzo.js", "/play/kuzo.0123abcd.wasm"}) {
        std::string plain = bodyOf(server_->get(target));
        std::string answer = server_->get(target, "Accept-Encoding: gzip, deflate, br\r\n");
        EXPECT_EQ(headerOf(answer, "content-encoding"), "gzip") << target;
        EXPECT_EQ(headerOf(answer, "vary"), "Accept-Encoding") << target;
        // The fixtures are long runs of one byte, so a quarter is a generous bound: kuzo.js has to
        // shrink from 4000 bytes to under 1000.
        EXPECT_LT(bodyOf(answer).size(), plain.size() / 4) << target;
        EXPECT_EQ(gunzipped(bodyOf(answer)), plain) << target;
    }
    // A file replaced under the same name is sent as it is now, not as it was compressed.
    const std::string rebuilt(5000, 'k');
    // The loop above has already fetched kuzo.js compressed, so a copy kept by name alone would
    // answer here with the old 4000 bytes of 'j'.
    write(web_ / "kuzo.js", rebuilt);
    EXPECT_EQ(gunzipped(bodyOf(server_->get("/play/kuzo.js", "Accept-Encoding: gzip\r\n"))),
              rebuilt);
    // Already compressed: sent as it is.
    std::string picture = server_->get("/play/logo.png", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(headerOf(picture, "content-encoding"), "");
    EXPECT_EQ(bodyOf(picture), "\x89PNG");
}

TEST_F(StaticFilesTest, NothingOutsideTheDirectoryOrUnknownIsServed) {
    // Climbing is tried plainly, percent-encoded in both cases and with backslashes; the rest are
    // hidden and missing files, a directory, a zero byte, broken escapes and absolute paths. All
    // get the same 404.
    const std::vector<std::string> refused = {
        "/play/../outside.txt",
        "/play/%2e%2e/outside.txt",
        "/play/..%2foutside.txt",
        "/play/%2E%2E%2Foutside.txt",
        "/play/sub/../../outside.txt",
        "/play/.hidden",
        "/play/missing.js",
        "/play/sub",
        "/play/kuzo.js%00.png",
        "/play/%zz",
        "/play/%2",
        "/play/sub%5c..%5coutside.txt",
        "/play//etc/passwd",
        "/play/%2fetc%2fpasswd",
    };
    for (const std::string& target : refused) {
        std::string answer = server_->get(target);
        EXPECT_EQ(statusOf(answer), 404) << target;
        EXPECT_EQ(bodyOf(answer).find("outside"), std::string::npos) << target;
    }
    EXPECT_EQ(statusOf(server_->get("/play/kuzo.js", {}, "POST")), 405);
    // Not under /play: the API answers as before.
    EXPECT_EQ(statusOf(server_->get("/playground")), 401);
}

TEST_F(StaticFilesTest, AShortLinkPageOffersTheBrowserGameAndTheAppLink) {
    // The level is the last character of an invitation: "room42427" is room4242 at level 7, and
    // the page has to split it that way.
    std::string invitation = std::string(kInvitePrefix) + "room4242" + "7";
    std::string made = server_->get("/l?link=" + invitation,
                                    "api-key: " + std::string(kTestApiKey) + "\r\n", "POST");
    ASSERT_EQ(statusOf(made), 200) << made;
    std::string body = bodyOf(made);
    std::string marker = "/l/";
    size_t at = body.find(marker);
    ASSERT_NE(at, std::string::npos) << body;
    // The code runs from behind "/l/" to the next double quote, so "/l/Ab3\"" yields Ab3.
    std::string code = body.substr(at + marker.size(), body.find('"', at) - at - marker.size());
    std::string page = bodyOf(server_->get("/l/" + code, "Accept: text/html\r\n"));
    // The ampersand is expected as &amp; because the address stands in an HTML attribute.
    EXPECT_NE(page.find("href=\"/play?room=room4242&amp;level=7\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"kuzo://kuzo.test/?invite/room42427\""), std::string::npos) << page;
}

TEST(StaticFileRules, HashedNamesAndFileNames) {
    // A hash is a part between dots with at least eight hex digits in either case: 0123abcd
    // passes, while 0123abc is one short and 0123abcg has a letter that is not hex.
    EXPECT_TRUE(hasContentHash("kuzo.0123abcd.wasm"));
    EXPECT_TRUE(hasContentHash("a.b.DEADBEEF99.js"));
    EXPECT_FALSE(hasContentHash("kuzo.wasm"));
    EXPECT_FALSE(hasContentHash("0123abcdef.wasm"));  // the base name is no hash
    EXPECT_FALSE(hasContentHash("kuzo.0123abc.wasm"));
    EXPECT_FALSE(hasContentHash("kuzo.0123abcg.wasm"));
    EXPECT_EQ(requestedFile("kuzo%2Ejs"), "kuzo.js");
    // Separators count after decoding as well, so "a%2Fb" is refused just like "a/b".
    for (std::string bad : {"", "..", ".", "a/b", "a%2Fb", "%00", "a\\b", "%", "%4"})
        EXPECT_EQ(requestedFile(bad), std::nullopt) << bad;
    EXPECT_EQ(contentTypeOf("x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace backend::testing
