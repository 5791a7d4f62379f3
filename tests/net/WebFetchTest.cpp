// The six fetch functions against the local test web server: headers, status codes, redirects,
// decoding, limits, refused schemes, downloads and time-outs.
#include "net/WebFetch.h"
#include "net/HttpLibrary.h"
#include "net/RequestHeaders.h"
#include "support/TempDataFolder.h"
#include "support/TestSiteSuite.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zvrd;

namespace {

// statusCode reads the fixed characters ten to twelve, counting from one, of the first line: in
// "HTTP/1.1 200 OK" they are "200". Anything that is not three digits there, including an empty or
// too-short text, gives -1.
TEST(StatusCodeTest, ReadsPositionsTenToTwelve) {
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.1 200 OK\r\nServer: x\r\n\r\n")), 200);
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.1 302 Found\r\nLocation: /a\r\n")), 302);
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.0 404 Not Found")), 404);
    EXPECT_EQ(statusCode(QString()), -1);
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.1 OK!")), -1);
    // Three digits or none: a cut or signed number is no status.
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.1 20")), -1);
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.1 -3 x")), -1);
    // The extra blank shifts the digits, so the fixed positions read " 20", a blank and two
    // digits, which is no status.
    EXPECT_EQ(statusCode(QStringLiteral("HTTP/1.1  20 x")), -1);
    // A text shorter than the status positions has nothing to read and gives -1.
    EXPECT_EQ(statusCode(QStringLiteral("garbage")), -1);
}

TEST(LocationTest, ValueUpToTheLineEndAnyCase) {
    // The value stops at the CR LF, so the following "X: y" field is not part of it.
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 302 Found\r\nLocation: /book/12/\r\nX: y\r\n")),
              QStringLiteral("/book/12/"));
    // With no line end after it, the value runs to the end of the header text.
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 302 Found\r\nLocation: /book/12/")),
              QStringLiteral("/book/12/"));
    // Names in lower case are the same field; a bare LF ends a line too; the blank is optional.
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 302 Found\r\nlocation: /book/12/\r\n")),
              QStringLiteral("/book/12/"));
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 302 Found\nLocation:/a\nConnection: close\n")),
              QStringLiteral("/a"));
    // The name must be followed at once by its colon, so "Locations:" is a different field and
    // yields nothing.
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 302 Found\r\nLocations: /x\r\n")), QString());
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 200 OK\r\n\r\n")), QString());
    // The bare name with no colon and no value gives an empty string, not a crash or the name
    // itself.
    EXPECT_EQ(locationOf(QStringLiteral("Location")), QString());
    // "Content-Location" is another field, wherever it stands.
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 302 Found\r\nContent-Location: /a\r\n"
                                        "Location: /b\r\n")),
              QStringLiteral("/b"));
    EXPECT_EQ(locationOf(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Location: /a\r\n")), QString());
}

TEST(GbkTest, DecodesAndReplacesInvalidBytes) {
    // Two two-byte GBK sequences decode to the two characters, and encoding them back gives the
    // same four bytes.
    EXPECT_EQ(decodeGbk(QByteArray("\xb2\xe2\xca\xd4")), QStringLiteral("测试"));
    // Each invalid 0xFF byte becomes its own U+FFFD, so two bad bytes give two replacement
    // characters.
    EXPECT_EQ(decodeGbk(QByteArray("a\xff\xffz")), QStringLiteral("a\uFFFD\uFFFDz"));
    // A lead byte cut off at the end of the input, with no trail byte, still yields one U+FFFD
    // rather than being dropped.
    EXPECT_EQ(decodeGbk(QByteArray("end\xb2")), QStringLiteral("end\uFFFD"));
    EXPECT_EQ(encodeGbk(QStringLiteral("测试")), QByteArray("\xb2\xe2\xca\xd4"));
    // One "?" per character GBK cannot hold, whatever its length in UTF-8.
    EXPECT_EQ(encodeGbk(QStringLiteral("a한b")), QByteArray("a?b"));
    // The emoji is two UTF-16 units in a QString, yet it still yields a single "?".
    EXPECT_EQ(encodeGbk(QStringLiteral("a😀b测")), QByteArray("a?b\xb2\xe2"));
}

class WebFetchTest : public test::TestSiteSuite {
protected:
    // Paths are given with their leading slash, since they are appended straight to the server's
    // base URL.
    static QString url(const char* path) { return site->baseUrl() + QLatin1String(path); }
};

TEST_F(WebFetchTest, HeadersStartWithTheStatusLineAndRedirectsAreReportedNotFollowed) {
    const QString ok = fetchHead(url("/gbk/book/1/"));
    EXPECT_TRUE(ok.startsWith(QStringLiteral("HTTP/1.1 200 OK\r\n"))) << ok.toStdString();
    // The header text includes its closing blank line, so a caller can tell that the header
    // arrived whole.
    EXPECT_TRUE(ok.endsWith(QStringLiteral("\r\n\r\n")));
    EXPECT_EQ(statusCode(fetchHead(url("/nothing/here"))), 404);
    EXPECT_EQ(statusCode(fetchHead(url("/fault/status/500"))), 500);
    EXPECT_EQ(statusCode(fetchHead(url("/fault/status/301"))), 301);

    // The target is port 1 on the loopback address. fetchHead only reports the 302 and never
    // follows it, so the unreachable target does not matter and its address comes back verbatim.
    const QString moved = fetchHead(url("/fault/redirect?to=http://127.0.0.1:1/far/away/"));
    EXPECT_EQ(statusCode(moved), 302);
    EXPECT_EQ(locationOf(moved), QStringLiteral("http://127.0.0.1:1/far/away/"));
    // A server that writes the field name in lower case still yields "Location: ".
    EXPECT_EQ(locationOf(fetchHead(url("/fault/lowercase-location"))),
              QStringLiteral("/gbk/book/2/"));
    // fetchHead reports the loop's first 302 as it stands, while fetchHtml on the same URL follows
    // the redirects and gives up empty.
    EXPECT_EQ(statusCode(fetchHead(url("/fault/loop"))), 302);
}

// A header that arrived whole counts as fetched, whatever happens to the body after it; a body
// that cannot be decoded is kept as it came; raw bytes of a Location stay usable.
TEST_F(WebFetchTest, HostileAnswersKeepTheirHeaderAndBody) {
    // Only the second value differs from the settings restored after the loop: 3000 instead of
    // 30000. The stall endpoint below holds its body for 8000 ms.
    http_set_timeouts(10000, 3000, 60000); // a stalled body must not wait for this
    const QByteArray plain = "<html>plain body</html>";
    // "utf-8" is not a content coding, and the "gzip" page sends plain bytes, so a decoder applied
    // to either body would fail.
    site->setAnswers(QStringLiteral("utf8-encoding"),
                     {{plain, 200, {}, 0, {{"Content-Encoding", "utf-8"}}}});
    site->setAnswers(QStringLiteral("false-gzip"),
                     {{plain, 200, {}, 0, {{"Content-Encoding", "gzip"}}}});
    for (const QString& address :
         {site->pageUrl(QStringLiteral("utf8-encoding")),
          site->pageUrl(QStringLiteral("false-gzip")), url("/fault/stall?ms=8000")}) {
        // The status is read from the header, which arrived whole, so 200 stands even though the
        // body is undecodable or stalled.
        EXPECT_EQ(statusCode(fetchHead(address)), 200) << address.toStdString();
        EXPECT_GE(connectTime(address), 0) << address.toStdString();
    }
    for (const char* page : {"utf8-encoding", "false-gzip"}) {
        // Both page fetches give back the body exactly as sent, rather than an empty text after
        // the decoding failure.
        EXPECT_EQ(fetchHtml(site->pageUrl(QLatin1String(page)), QString()),
                  QString::fromUtf8(plain));
        EXPECT_EQ(fetchPage(site->pageUrl(QLatin1String(page)), QString()).body,
                  QString::fromUtf8(plain));
    }
    // Puts back the values that the other tests in this file run with.
    http_set_timeouts(10000, 30000, 60000);

    // A GBK site's unescaped Location (凡人 in GBK), trailing blanks; Content-Location first.
    site->setAnswers(QStringLiteral("gbk-location"),
                     {{{}, 302, {}, 0, {{"Location", "/book/\xb7\xb2\xc8\xcb/ \t"}}}});
    site->setAnswers(
        QStringLiteral("content-location"),
        {{{}, 302, {}, 0, {{"Content-Location", "/wrong/"}, {"Location", "/right/"}}}});
    // The raw GBK bytes B7 B2 C8 CB come out as uppercase %B7%B2%C8%CB, and the trailing blank and
    // tab are gone.
    EXPECT_EQ(locationOf(fetchHead(site->pageUrl(QStringLiteral("gbk-location")))),
              QStringLiteral("/book/%B7%B2%C8%CB/"));
    // locationOf also works on fetchPage's header and skips the Content-Location that comes first.
    EXPECT_EQ(
        locationOf(fetchPage(site->pageUrl(QStringLiteral("content-location")), QString()).header),
        QStringLiteral("/right/"));

    // Bytes libcurl refuses are percent-encoded; what is valid already stays byte for byte.
    EXPECT_EQ(fetchHtml(url("/fault/echo?q=a b\tc "), QString()),
              QStringLiteral("/fault/echo?q=a%20b%09c%20"));
    // Existing escapes and the "+" pass through unchanged, so nothing is encoded twice.
    EXPECT_EQ(fetchHtml(url("/fault/echo?q=%E4%B8%AD+x&y=1"), QString()),
              QStringLiteral("/fault/echo?q=%E4%B8%AD+x&y=1"));
}

// The charset name is compared without regard to case; only the name gbk selects GBK decoding.
TEST_F(WebFetchTest, CharsetGbkInAnyCaseDecodesFromGbk) {
    for (const char* charset : {"gbk", "GBK", "Gbk"}) {
        const QString page = fetchHtml(url("/gbk/book/3/"), QLatin1String(charset));
        EXPECT_TRUE(page.contains(QStringLiteral("<h1>剑来</h1>"))) << charset;
    }
    // gb2312, utf-8 and an empty charset all decode the GBK bytes as UTF-8, which yields
    // replacement characters instead of the title.
    for (const char* charset : {"utf-8", "gb2312", ""}) {
        const QString page = fetchHtml(url("/gbk/book/3/"), QLatin1String(charset));
        EXPECT_FALSE(page.isEmpty());
        EXPECT_FALSE(page.contains(QStringLiteral("剑来"))) << charset;
        EXPECT_TRUE(page.contains(QChar(0xFFFD))) << charset;
    }
    // With no charset given, a UTF-8 page decodes correctly.
    EXPECT_TRUE(fetchHtml(url("/utf8/book/3/"), QString()).contains(QStringLiteral("大道朝天")));
}

TEST_F(WebFetchTest, InvalidBytesBecomeReplacementCharacters) {
    const QString gbk = fetchHtml(url("/fault/bad-gbk"), QStringLiteral("gbk"));
    // The valid characters on either side of the bad bytes survive unchanged.
    EXPECT_TRUE(gbk.startsWith(QStringLiteral("<p>中 "))) << gbk.toStdString();
    EXPECT_TRUE(gbk.endsWith(QStringLiteral(" 文</p>")));
    EXPECT_TRUE(gbk.contains(QChar(0xFFFD)));
    const QString utf8 = fetchHtml(url("/fault/bad-utf8"), QStringLiteral("utf-8"));
    EXPECT_TRUE(utf8.startsWith(QStringLiteral("<p>ok ")));
    EXPECT_TRUE(utf8.endsWith(QStringLiteral(" end</p>")));
    EXPECT_TRUE(utf8.contains(QChar(0xFFFD)));
    // The text ends at the first zero byte.
    EXPECT_EQ(fetchHtml(url("/fault/nul"), QString()), QStringLiteral("<p>before"));
}

TEST_F(WebFetchTest, BodiesAreCutAtTheReceiveBuffer) {
    const QString big = fetchHtml(url("/fault/big?bytes=3000000"), QString());
    // A 3,000,000-byte body is cut to one character less than kReceiveBufferSize.
    EXPECT_EQ(big.size(), kReceiveBufferSize - 1);
    const QString fits = fetchHtml(url("/fault/big?bytes=1000"), QString());
    // A 1000-byte body is below the buffer and arrives whole, so the cut only affects larger
    // bodies.
    EXPECT_EQ(fits.size(), 1000);
}

TEST_F(WebFetchTest, FailuresGiveEmptyTextsAndNoExceptions) {
    EXPECT_EQ(fetchHtml(url("/fault/loop"), QString()), QString()); // more than 5 redirects
    EXPECT_EQ(fetchHtml(url("/fault/reset"), QString()), QString());
    // Port 1 on the loopback address refuses the connection; the result is an empty text, not an
    // exception.
    EXPECT_EQ(fetchHtml(QStringLiteral("http://127.0.0.1:1/"), QString()), QString());
    EXPECT_EQ(fetchHead(QStringLiteral("http://127.0.0.1:1/")), QString());
    EXPECT_EQ(fetchHtml(QString(), QString()), QString());
    EXPECT_EQ(fetchHtml(QStringLiteral("::not a url::"), QString()), QString());
    // connectTime is negative when no connection could be made and zero or more when one was.
    EXPECT_LT(connectTime(QStringLiteral("http://127.0.0.1:1/")), 0);
    EXPECT_GE(connectTime(url("/gbk/book/1/")), 0);
}

TEST_F(WebFetchTest, OnlyHttpAndHttpsAreEverRequested) {
    QFile secret(QStringLiteral("/tmp/zvrd-webfetch-secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // The file exists and is readable, yet the file scheme still yields nothing.
    EXPECT_EQ(fetchHtml(QStringLiteral("file:///tmp/zvrd-webfetch-secret.txt"), QString()),
              QString());
    EXPECT_EQ(fetchHead(QStringLiteral("file:///tmp/zvrd-webfetch-secret.txt")), QString());
    EXPECT_EQ(fetchHtml(QStringLiteral("ftp://127.0.0.1/x"), QString()), QString());
    test::TempDataFolder folder;
    const QString target = folder.file(QStringLiteral("copy.txt"));
    // downloadFile signals success by returning 1; any other value means failure, and the target
    // must not be created.
    EXPECT_NE(downloadFile(QStringLiteral("file:///tmp/zvrd-webfetch-secret.txt"), target, 1), 1);
    EXPECT_FALSE(QFile::exists(target));
    // A redirect to another scheme is refused too.
    EXPECT_EQ(fetchHtml(url("/fault/redirect?to=file:///tmp/zvrd-webfetch-secret.txt"), QString()),
              QString());
    // Removes the file this test wrote outside the temporary data folder.
    QFile::remove(secret.fileName());
}

TEST_F(WebFetchTest, DownloadsWriteTheWholeFileOrNothing) {
    test::TempDataFolder folder;
    const QString png = folder.file(QStringLiteral("3_0.png"));
    // A return of 1 means the whole picture was written.
    ASSERT_EQ(downloadFile(url("/gbk/pic/1-4-0.png"), png, 1), 1);
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The stored bytes begin with the PNG file signature, so the body was written unaltered.
    EXPECT_TRUE(f.readAll().startsWith("\x89PNG\r\n\x1a\n"));
    // No .part file is left behind after a successful download.
    EXPECT_FALSE(QFile::exists(png + QStringLiteral(".part")));

    const QString missing = folder.file(QStringLiteral("3_1.png"));
    // A 404 answer leaves neither the target nor its .part file.
    EXPECT_NE(downloadFile(url("/gbk/pic/nothing.png"), missing, 1), 1);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(missing + QStringLiteral(".part")));
    // A target in a folder that does not exist fails, since the download does not create the
    // folder.
    EXPECT_NE(
        downloadFile(url("/gbk/pic/1-4-0.png"), folder.file(QStringLiteral("no/dir/x.png")), 1), 1);
    // A connection reset mid-answer leaves no file behind.
    EXPECT_NE(downloadFile(url("/fault/reset"), missing, 1), 1);
    EXPECT_FALSE(QFile::exists(missing));
}

// Pictures follow redirects hop by hop as pages do: 5 hops, not 6, never to another scheme.
TEST_F(WebFetchTest, PicturesFollowRedirectsAsPagesDo) {
    test::TempDataFolder folder;
    const QString png = folder.file(QStringLiteral("p.png"));
    for (const auto& [path, written] :
         {std::pair{"/fault/hops/4?to=/gbk/pic/1-4-0.png", true},
          std::pair{"/fault/hops/5?to=/gbk/pic/1-4-0.png", false},
          std::pair{"/fault/redirect?to=file:///etc/hostname", false}}) {
        // Removing the file first makes each case's existence check reflect only that case.
        QFile::remove(png);
        // downloadFileChecked reports through DownloadResult::written rather than a numeric code.
        const DownloadResult result = downloadFileChecked(url(path), png);
        EXPECT_EQ(result.written, written) << path;
        EXPECT_EQ(QFile::exists(png), written) << path;
        EXPECT_FALSE(QFile::exists(png + QStringLiteral(".part"))) << path;
    }
}

// A rule's headers go to its own server only (the same host on 80 and 443 counts as one); the
// linking page is the Referer where the rule wants it, else the fixed one, else its home. The
// reader's cookie goes only where it was given (an https cookie never in clear text), and
// nothing a line break or a non-web Referer could smuggle reaches the wire.
TEST(RequestHeadersTest, LinesBelongToTheirRuleAndServer) {
    SiteHeaders linked;
    // The key is host and port; the https URL for A.example below still matches it, in any case of
    // the host name.
    linked.server = ServerKey::fromText(QStringLiteral("a.example:80"));
    linked.refererFromLink = true;
    linked.cookie = QStringLiteral("a=1");
    SiteHeaders fixed;
    fixed.server = ServerKey::fromText(QStringLiteral("b.example:8080"));
    fixed.referer = QStringLiteral("http://b.example/");
    fixed.userAgent = QStringLiteral("UA");
    // The blank line between the extra headers is dropped, and so is the Cookie line, so no rule
    // can set the reader's cookie through its extras.
    fixed.extraHeaders = QStringLiteral("X-A: 1\n\nX-B: 2\nCookie: stolen=1");
    SiteHeaders secure;
    secure.server = ServerKey::fromText(QStringLiteral("s.example:443"));
    secure.cookie = QStringLiteral("s=1");
    SiteHeaders hostile;
    hostile.server = ServerKey::fromText(QStringLiteral("h.example:80"));
    // Every value here has something wrong with it: CR LF inside the user agent and the cookie,
    // and a file Referer. Each one is dropped rather than cleaned, and the home page is not put in
    // its place, so no line is sent at all.
    hostile.userAgent = QStringLiteral("UA\r\nCookie: x=1");
    hostile.referer = QStringLiteral("file:///etc/passwd");
    hostile.cookie = QStringLiteral("c=1\r\nX-Evil: 1");
    // Each case gives the rule, the request URL, the linking page, and the header lines expected,
    // in order: User-Agent, Referer, the extras, then Cookie.
    const struct {
        const SiteHeaders* headers;
        const char* url;
        const char* from;
        QList<QByteArray> lines;
    } cases[] = {
        {&linked,
         "http://a.example/x",
         "http://a.example/list",
         {"Referer: http://a.example/list", "Cookie: a=1"}},
        {&linked, "https://A.example/x?y", "", {"Referer: https://a.example/", "Cookie: a=1"}},
        {&linked, "http://a.example:81/x", "http://a.example/list", {}},
        {&linked,
         "http://a.example/x",
         "file:///etc/hostname",
         {"Referer: http://a.example/", "Cookie: a=1"}},
        {&fixed,
         "http://b.example:8080/x",
         "http://other/",
         {"User-Agent: UA", "Referer: http://b.example/", "X-A: 1", "X-B: 2"}},
        {&fixed, "http://b.example/x", "", {}},
        {&linked, "http://c.example/x", "http://a.example/", {}},
        {&secure, "https://s.example/x", "", {"Cookie: s=1"}},
        {&secure, "http://s.example/x", "", {}},
        {&hostile, "http://h.example/x", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestHeaderLines(QLatin1String(c.url), QLatin1String(c.from), *c.headers),
                  c.lines)
            << c.url;

    // extraHeadersProblem returns an empty text when the lines are acceptable. CR LF separators, a
    // missing blank after the colon and an empty text pass. A missing colon, a blank in the name,
    // Host, a cookie field in any case, or a control character is a problem.
    for (const auto& [lines, bad] :
         {std::pair{"X-A: 1\r\nX-B:2", false}, std::pair{"", false}, std::pair{"no colon", true},
          std::pair{"Bad Name: 1", true}, std::pair{"Host: evil", true},
          std::pair{"cookie: a=1", true}, std::pair{"X-A: 1\x01", true}})
        EXPECT_EQ(!extraHeadersProblem(QLatin1String(lines)).isEmpty(), bad) << lines;
}

TEST_F(WebFetchTest, ASilentServerCostsNoMoreThanTheTimeOut) {
    // All three values are 1000 while the endpoint stays silent for 4000 ms, so both calls must
    // give up early and come back empty.
    http_set_timeouts(1000, 1000, 1000);
    EXPECT_EQ(fetchHtml(url("/fault/slow?ms=4000"), QString()), QString());
    EXPECT_EQ(fetchHead(url("/fault/slow?ms=4000")), QString());
    // Restoring the usual values lets a 200 ms answer through, so the short values, not the
    // endpoint, caused the empty results.
    http_set_timeouts(10000, 30000, 60000);
    EXPECT_FALSE(fetchHtml(url("/fault/slow?ms=200"), QString()).isEmpty());
}

TEST_F(WebFetchTest, ManyThreadsFetchAtOnce) {
    // One single-threaded fetch gives the reference text that every thread's result must match.
    const QString expected = fetchHtml(url("/utf8/book/2/index.html"), QString());
    ASSERT_FALSE(expected.isEmpty());
    std::vector<QString> results(16);
    std::vector<std::thread> threads;
    // Sixteen threads fetch at once. Each writes only its own slot of a vector sized beforehand,
    // so the threads share no written data.
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = fetchHtml(url("/utf8/book/2/index.html"), QString()); });
    for (auto& t : threads)
        t.join();
    for (const QString& r : results)
        EXPECT_EQ(r, expected);
}

} // namespace
