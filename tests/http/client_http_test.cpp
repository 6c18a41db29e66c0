#include "http/client_http.h"
#include "http/client_http_multipart.h"
#include "http/base64.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/return_codes.h"
#include "parse_test_util.h"
#include "test_sockets.h"

namespace {

// ---- Base64 ------------------------------------------------------------------

TEST(Base64Test, EncodeRows)
{
    struct Row {
        std::string in;
        const char* out;
        const char* note;
    } rows[] = {
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "no sextet 63: standard text"},
        {"", "", "empty"},
        {"f", "Zg==", "one byte, two pads"},
        {"fo", "Zm8=", "two bytes, one pad"},
        {"foo", "Zm9v", "whole group"},
        {"???", "Pz8-", "sextet 63 is '-'"},
        {"\xff\xff\xff", "----", "all sextets 63"},
        {std::string("a\x80", 2), "-4A=", "high byte in second place sets the group's higher bits"},
    };
    for (const Row& r : rows) {
        char out[64];
        memset(out, 'X', sizeof(out));
        int len = -1;
        ASSERT_EQ(SUCCESS, Base64Encode(r.in.data(), static_cast<int>(r.in.size()), out, sizeof(out), &len)) << r.note;
        EXPECT_STREQ(r.out, out) << r.note;
        EXPECT_EQ(static_cast<int>(strlen(r.out)), len) << r.note;
    }
    char out[4];
    EXPECT_EQ(DATA_LARGE_THEN_BUF, Base64Encode("foo", 3, out, sizeof(out), nullptr)) << "no room for the terminator";
}

// ---- A small recording HTTP server ---------------------------------------------

// Connection n (1-based) gets session n-1's replies: for each it reads one
// request head (up to the blank line), records its exact bytes and sends
// the reply; after the last it waits for the client to close. Later
// connections get no answer.
struct RecordingServer {
    explicit RecordingServer(std::vector<std::vector<std::string>> replies)
        : sessions(std::move(replies)), peer("127.0.0.1", 0, [this](int fd, const std::string& head, int conn) {
              if (conn > static_cast<int>(sessions.size())) {
                  return;
              }
              std::string request = head;
              for (const std::string& reply : sessions[conn - 1]) {
                  for (char c; request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1;) {
                      request += c;
                  }
                  std::lock_guard<std::mutex> lock(m);
                  recorded.emplace_back(conn - 1, request);
                  SendAll(fd, reply);
                  request.clear();
              }
              ReadToClose(fd);
          })
    {
    }
    // (connection, bytes) of every request so far.
    std::vector<std::pair<int, std::string>> Requests()
    {
        std::lock_guard<std::mutex> lock(m);
        return recorded;
    }

    const std::vector<std::vector<std::string>> sessions;
    std::mutex m;
    std::vector<std::pair<int, std::string>> recorded;
    FakePeer peer;  // last: its threads end before the members above go
};

std::string ok_reply(const std::string& body, const char* version = "HTTP/1.0", const char* extra = "")
{
    return std::string(version) + " 200 OK\r\nContent-Type: text/plain\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A client with every required setting, talking to the server.
template <typename Client>
void configure(Client* c, int port, SockExitFlag* flag, const char* path = "/cgi-bin/x.cgi?a=1")
{
    ASSERT_EQ(SUCCESS, c->Initialize(1024));
    ASSERT_EQ(SUCCESS, c->SetMyself("127.0.0.1"));
    ASSERT_EQ(SUCCESS, c->SetTargetIp("127.0.0.1"));
    ASSERT_EQ(SUCCESS, c->SetTargetPort(port));
    ASSERT_EQ(SUCCESS, c->SetTargetPath(path));
    ASSERT_EQ(SUCCESS, c->SetSocketTimeout(5000));
    ASSERT_EQ(SUCCESS, c->SetSocketExitFlag(flag));
}

// ---- CClient_HTTP --------------------------------------------------------------

TEST(ClientHttpTest, RequestTextForEveryProxyAndAuthorisationForm)
{
    struct Row {
        bool proxy;
        int auth;        // SetAuth value
        bool authFirst;  // SetAuth before SetAuthString
        int keepAlive;
        bool tags;
        std::string expected;
        const char* note;
        std::string user = "Aladdin";
        std::string password = "open sesame";
    } rows[] = {
        {false, 0, true, 0, true, "GET /p?q=1 HTTP/1.0\r\nUser-Agent: Tarnmoor\r\nX-A: b\r\n\r\n", "plain"},
        {false, 0, true, 0, false, "GET /p?q=1 HTTP/1.0\r\n\r\n", "no tags"},
        {false, 1, false, 1, true, "GET /p?q=1 HTTP/1.1\r\nUser-Agent: Tarnmoor\r\nX-A: b\r\n\r\n",
         "credentials given before SetAuth(1) are not kept; keep-alive asks for 1.1"},
        {true, 0, true, 0, true, "GET http://192.0.2.50:8080/p?q=1 HTTP/1.0\r\nUser-Agent: Tarnmoor\r\nX-A: b\r\n\r\n",
         "proxy: absolute URI of the target"},
        {true, 1, true, 1, false,
         "GET http://192.0.2.50:8080/p?q=1 HTTP/1.1\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n",
         "proxy with authorisation"},
        // 40 + 40 characters encode to 108; the line keeps its first 127.
        {false, 1, true, 0, false,
         "GET /p?q=1 HTTP/1.0\r\nAuthorization: Basic "
         "dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dTpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcH"
         "\r\n\r\n",
         "long credentials: the line is cut to its limit, not dropped", std::string(40, 'u'), std::string(40, 'p')},
    };
    for (const Row& r : rows) {
        RecordingServer server({{ok_reply("ok")}});
        SockExitFlag flag{0};
        CClient_HTTP c;
        configure(&c, server.peer.Port(), &flag, "/p?q=1");
        if (r.proxy) {
            // The server plays the proxy; the target is never contacted.
            ASSERT_EQ(SUCCESS, c.SetTargetIp("192.0.2.50"));
            ASSERT_EQ(SUCCESS, c.SetTargetPort(8080));
            ASSERT_EQ(SUCCESS, c.SetProxy(1));
            ASSERT_EQ(SUCCESS, c.SetProxyIp("127.0.0.1"));
            ASSERT_EQ(SUCCESS, c.SetProxyPort(server.peer.Port()));
        }
        if (r.authFirst) {
            ASSERT_EQ(SUCCESS, c.SetAuth(r.auth));
            ASSERT_EQ(SUCCESS, c.SetAuthString(r.user.c_str(), r.password.c_str()));
        } else {
            ASSERT_EQ(SUCCESS, c.SetAuthString(r.user.c_str(), r.password.c_str()));
            ASSERT_EQ(SUCCESS, c.SetAuth(r.auth));
        }
        if (r.tags) {
            ASSERT_EQ(SUCCESS, c.AddTag("User-Agent", "Tarnmoor"));
            ASSERT_EQ(SUCCESS, c.AddTag("X-A", "b"));
        }
        char body[16];
        int got = -1;
        EXPECT_EQ(SUCCESS, c.Get(r.keepAlive, body, sizeof(body), &got)) << r.note;
        ASSERT_EQ(1u, server.Requests().size()) << r.note;
        EXPECT_EQ(r.expected, server.Requests()[0].second) << r.note;
        EXPECT_EQ("ok", std::string(body, static_cast<size_t>(got))) << r.note;
    }
}

TEST(ClientHttpTest, IncompleteSettingsFailBeforeAnyConnection)
{
    RecordingServer server({});
    SockExitFlag flag{0};
    char body[16];
    int got = 0;

    CClient_HTTP noMyself;
    ASSERT_EQ(SUCCESS, noMyself.Initialize(16));
    noMyself.SetTargetIp("127.0.0.1");
    noMyself.SetTargetPort(server.peer.Port());
    noMyself.SetTargetPath("/");
    noMyself.SetSocketExitFlag(&flag);
    EXPECT_EQ(9994, noMyself.Get(0, body, sizeof(body), &got));

    CClient_HTTP_MultiPart noExitFlag;
    ASSERT_EQ(SUCCESS, noExitFlag.Initialize(16));
    noExitFlag.SetMyself("127.0.0.1");
    noExitFlag.SetTargetIp("127.0.0.1");
    noExitFlag.SetTargetPort(server.peer.Port());
    noExitFlag.SetTargetPath("/");
    EXPECT_EQ(9994, noExitFlag.Get());
    EXPECT_EQ(9994, noExitFlag.Read(body, sizeof(body), &got)) << "no connection";

    CClient_HTTP proxyWithoutAddress;
    configure(&proxyWithoutAddress, server.peer.Port(), &flag);
    proxyWithoutAddress.SetProxy(1);
    EXPECT_EQ(9994, proxyWithoutAddress.Get(0, body, sizeof(body), &got));

    EXPECT_EQ(0, server.peer.Connections());
    EXPECT_EQ(ALREADY_INITIALIZE, noMyself.Initialize(16));
}

TEST(ClientHttpTest, KeepAliveReusesTheConnectionUntilTheServerClosesIt)
{
    RecordingServer server({
        {ok_reply("one", "HTTP/1.1"), ok_reply("two", "HTTP/1.1"),
         ok_reply("three", "HTTP/1.1", "Connection: close\r\n")},
        {ok_reply("four", "HTTP/1.1")},
    });
    SockExitFlag flag{0};
    CClient_HTTP c;
    configure(&c, server.peer.Port(), &flag);
    char body[16];
    int got = -1;
    for (const char* expected : {"one", "two", "three"}) {
        ASSERT_EQ(SUCCESS, c.Get(1, body, sizeof(body), &got)) << expected;
        EXPECT_EQ(expected, std::string(body, static_cast<size_t>(got)));
    }
    EXPECT_EQ(-1, c.GetSockfd()) << "the server said close";
    ASSERT_EQ(SUCCESS, c.Get(0, body, sizeof(body), &got));
    EXPECT_EQ("four", std::string(body, static_cast<size_t>(got)));
    EXPECT_EQ(-1, c.GetSockfd()) << "no keep-alive: closed after the answer";
    ASSERT_EQ(4u, server.Requests().size());
    EXPECT_EQ(0, server.Requests()[2].first) << "three requests on the first connection";
    EXPECT_EQ(1, server.Requests()[3].first);
}

TEST(ClientHttpTest, FailuresCloseTheConnectionAndTheNextGetStartsAfresh)
{
    RecordingServer server({
        {ok_reply(std::string(17, 'x'))},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"},
        {""},
        {ok_reply("fine")},
    });
    SockExitFlag flag{0};
    CClient_HTTP c;
    configure(&c, server.peer.Port(), &flag);
    char body[16];
    int got = -1;

    EXPECT_EQ(DATASIZE_LARGE, c.Get(1, body, sizeof(body), &got)) << "17-byte body, 16-byte buffer";
    EXPECT_EQ(-1, c.GetSockfd()) << "an HTTP/1.0 answer is never kept";

    EXPECT_EQ(HTTP_INVALID_SYNTAX, c.Get(1, body, sizeof(body), &got)) << "status 404";
    EXPECT_EQ(404, c.Response().Parser.m_nStatusCode);
    EXPECT_EQ(-1, c.GetSockfd());

    ASSERT_EQ(SUCCESS, c.SetSocketTimeout(100));
    EXPECT_EQ(SOCK_TIMEOUT, c.Get(1, body, sizeof(body), &got)) << "silent server";
    EXPECT_EQ(-1, c.GetSockfd());

    ASSERT_EQ(SUCCESS, c.SetSocketTimeout(5000));
    ASSERT_EQ(SUCCESS, c.Get(0, body, sizeof(body), &got));
    EXPECT_EQ("fine", std::string(body, static_cast<size_t>(got)));

    char value[16];
    EXPECT_EQ(SUCCESS, c.GetHeaderItemValue("Content-Type:", value, sizeof(value)));
    EXPECT_STREQ("text/plain", value);
    EXPECT_EQ(NOTFOUND_ITEM, c.GetHeaderItemValue("Content-Type", value, sizeof(value))) << "names carry the colon";
    EXPECT_EQ(DATASIZE_LARGE, c.GetHeaderItemValue("Content-Type:", value, 10));
    EXPECT_STREQ("", value);
    EXPECT_EQ(4, server.peer.Connections());
}

TEST(ClientHttpTest, ExitFlagEndsTheRequestAndOversizedTagsAreRefused)
{
    RecordingServer server({{""}});
    SockExitFlag flag{-1};
    CClient_HTTP c;
    configure(&c, server.peer.Port(), &flag);
    char body[16];
    int got = -1;
    EXPECT_EQ(LOOP_INTERRUPTED, c.Get(0, body, sizeof(body), &got));
    EXPECT_EQ(-1, c.GetSockfd());

    // A tag that does not fit whole leaves the block with whole lines only.
    const std::string big(700, 'v');
    ASSERT_EQ(SUCCESS, c.AddTag("A", big.c_str()));
    EXPECT_EQ(DATA_LARGE_THEN_BUF, c.AddTag("B", std::string(100, 'w').c_str()));
    EXPECT_EQ(SUCCESS, c.AddTag("C", "d"));
    ASSERT_EQ(SUCCESS, c.ClearAllTag());
    EXPECT_EQ(DATA_LARGE_THEN_BUF, c.AddTag("A", std::string(763, 'v').c_str())) << "no room for the terminator";
    EXPECT_EQ(SUCCESS, c.AddTag("A", std::string(762, 'v').c_str()));
}

// ---- Digest towards the camera (CClient_HTTP_MultiPart) ----------------------

const char kStreamHead[] = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n";

std::string unauthorized(const std::string& challenges)
{
    return "HTTP/1.0 401 Unauthorized\r\n" + challenges + "Content-Length: 0\r\n\r\n";
}

// The value of name=... (quotes dropped) in a request's Digest line, "" when absent.
std::string digest_param(const std::string& request, const std::string& name)
{
    const size_t line = request.find("\r\nAuthorization: Digest ");
    if (line == std::string::npos) {
        return "";
    }
    const std::string text = request.substr(line, request.find("\r\n", line + 2) - line);
    const size_t at = text.find(" " + name + "=");
    if (at == std::string::npos) {
        return "";
    }
    size_t start = at + name.size() + 2;
    const bool quoted = text[start] == '"';
    start += quoted ? 1 : 0;
    return text.substr(start, text.find(quoted ? '"' : ',', start) - start);
}

// The camera's own check of an answer (RFC 2617, MD5, qop=auth).
bool answer_valid(const std::string& request, const std::string& password)
{
    const std::string ha1 =
        md5(digest_param(request, "username") + ":" + digest_param(request, "realm") + ":" + password);
    const std::string ha2 = md5("GET:" + digest_param(request, "uri"));
    return digest_param(request, "response") ==
           md5(ha1 + ":" + digest_param(request, "nonce") + ":" + digest_param(request, "nc") + ":" +
               digest_param(request, "cnonce") + ":auth:" + ha2);
}

TEST(ClientHttpMultiPartDigest, ChallengeAnsweredReusedRenewedAndRefused)
{
    auto challenge = [](const char* nonce, const char* extra = "") {
        return unauthorized(std::string("WWW-Authenticate: Basic realm=\"cam\"\r\n"
                                        "WWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"") +
                            nonce + "\", opaque=\"op\"" + extra + "\r\n");
    };
    RecordingServer server({
        {challenge("n1")},                     // Basic line refused; Digest offered
        {kStreamHead},                         // the fresh answer
        {challenge("n2", ", stale=true")},     // reconnect: n1 reused, now stale
        {kStreamHead},                         // renewed at once
        {challenge("n3")},                     // reconnect: n2 reused, refused
        {challenge("n4")},                     // the fresh answer refused too
    });
    SockExitFlag flag{0};
    CClient_HTTP_MultiPart c;
    configure(&c, server.peer.Port(), &flag, "/axis-cgi/mjpg/video.cgi?showlength=1&camera=1");
    ASSERT_EQ(SUCCESS, c.SetAuth(1));
    ASSERT_EQ(SUCCESS, c.SetAuthString("root", "pass"));
    ASSERT_EQ(SUCCESS, c.AddTag("User-Agent", "Tarnmoor"));

    EXPECT_EQ(SUCCESS, c.Get()) << "first connection: one extra round trip";
    EXPECT_EQ(SUCCESS, c.Get()) << "stale nonce renewed without a failure";
    EXPECT_EQ(CAMERA_LOGIN_FAIL, c.Get()) << "a 401 to the fresh answer is a refusal";
    EXPECT_EQ(-1, c.GetSockfd());

    ASSERT_EQ(6u, server.Requests().size());
    const auto& r = server.Requests();
    EXPECT_NE(std::string::npos, r[0].second.find("\r\nAuthorization: Basic cm9vdDpwYXNz\r\n"))
        << "the first request offers Basic, as without Digest (the camera tests check it whole)";
    struct Expect {
        const char* nonce;
        const char* nc;
    } expect[] = {{"n1", "00000001"}, {"n1", "00000002"}, {"n2", "00000001"}, {"n2", "00000002"}, {"n3", "00000001"}};
    std::vector<std::string> cnonces;
    for (size_t i = 1; i < r.size(); ++i) {
        const std::string& req = r[i].second;
        EXPECT_EQ(static_cast<int>(i), r[i].first) << "each request on a new connection";
        EXPECT_EQ(0u, req.find("GET /axis-cgi/mjpg/video.cgi?showlength=1&camera=1 HTTP/1.0\r\nAuthorization: Digest "
                               "username=\"root\", realm=\"cam\", uri=\"/axis-cgi/mjpg/video.cgi?showlength=1&camera=1\", "
                               "nonce=\""))
            << req;
        EXPECT_EQ(std::string::npos, req.find("Basic")) << "the Digest line replaces the Basic line";
        EXPECT_NE(std::string::npos, req.find("\r\nUser-Agent: Tarnmoor\r\n\r\n"));
        EXPECT_EQ(expect[i - 1].nonce, digest_param(req, "nonce")) << i;
        EXPECT_EQ(expect[i - 1].nc, digest_param(req, "nc")) << i;
        EXPECT_EQ("auth", digest_param(req, "qop"));
        EXPECT_EQ("op", digest_param(req, "opaque"));
        EXPECT_NE(std::string::npos, req.find(", nc=" + std::string(expect[i - 1].nc) + ", cnonce=\"")) << "nc unquoted";
        EXPECT_TRUE(answer_valid(req, "pass")) << req;
        cnonces.push_back(digest_param(req, "cnonce"));
        EXPECT_EQ(32u, cnonces.back().size());
    }
    std::sort(cnonces.begin(), cnonces.end());
    EXPECT_EQ(cnonces.end(), std::unique(cnonces.begin(), cnonces.end())) << "a fresh cnonce per request";
}

TEST(ClientHttpMultiPartDigest, WithoutAUsableDigestChallengeA401IsOneFailedRequest)
{
    std::string nineBasic;
    for (int i = 0; i < 9; ++i) {
        nineBasic += "WWW-Authenticate: Basic realm=\"cam\"\r\n";
    }
    struct Row {
        int auth;
        std::string reply;
        int code;
        const char* note;
    } rows[] = {
        {1, unauthorized("WWW-Authenticate: Basic realm=\"cam\"\r\n"), HTTP_INVALID_SYNTAX, "Basic only: as today"},
        {1, unauthorized(""), HTTP_INVALID_SYNTAX, "no challenge"},
        {1, unauthorized(nineBasic), HTTP_INVALID_SYNTAX, "nine Basic challenges, over the parser's limit: as today"},
        {0, unauthorized("WWW-Authenticate: Digest realm=\"cam\", nonce=\"n\"\r\n"), HTTP_INVALID_SYNTAX,
         "authentication switched off"},
        {1, unauthorized("WWW-Authenticate: Digest realm=\"cam\", nonce=\"n\", qop=\"auth-int\"\r\n"),
         UNSUPPORTED_PROTOCOL, "auth-int alone"},
        {1, unauthorized("WWW-Authenticate: Digest realm=\"" + std::string(201, 'r') + "\", nonce=\"n\"\r\n"),
         DATASIZE_LARGE, "realm over its limit"},
        {1, "HTTP/1.0 403 Forbidden\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n\"\r\n\r\n", HTTP_INVALID_SYNTAX,
         "a challenge on another status is not one"},
    };
    for (const Row& r : rows) {
        RecordingServer server({{r.reply}});
        SockExitFlag flag{0};
        CClient_HTTP_MultiPart c;
        configure(&c, server.peer.Port(), &flag, "/v");
        ASSERT_EQ(SUCCESS, c.SetAuth(r.auth));
        ASSERT_EQ(SUCCESS, c.SetAuthString("root", "pass"));
        EXPECT_EQ(r.code, c.Get()) << r.note;
        EXPECT_EQ(nullptr, c.GetDigestChallenge()) << r.note;
        EXPECT_EQ(1, server.peer.Connections()) << r.note;
    }
}

}  // namespace
