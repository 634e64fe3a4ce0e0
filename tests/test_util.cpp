// Naming rules shared by both kinds of cache item, and where the Safari cache folder is found.
#include "cache/CacheItemInterface.h"
#include "cache/Util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// Only the two properties the naming and filtering rules read.
class NamedItem : public CacheItemInterface {
public:
    // Keeps just a file name and a type; every other member returns an empty value or false, so
    // the inherited itemFilename and isValidForTypeFilter work from these two alone.
    NamedItem(QString filename, QString type) : filename_(std::move(filename)), type_(std::move(type)) {}
    QString filename() const override { return filename_; }
    QString url() const override { return {}; }
    QDateTime date() const override { return {}; }
    QVariant size() const override { return 0; }
    QString type() const override { return type_; }
    QImage previewImage() const override { return {}; }
    bool exportItemAtPath(const QString &) const override { return false; }
    bool deleteFromCache() override { return false; }

private:
    QString filename_, type_;
};

// The cases show the rule: trailing slashes are dropped, then the text after the last '/' is taken
// and cut at its first '?', '#', ';' or '['. So "p?next=/x/y.png" gives "y.png", because its last
// slash lies in the query, while "a;b?c#d[e]" stops at ';' and gives "a". Percent escapes stay
// undecoded, and a text of only slashes gives "/".
TEST(Util, FilenameForURL)
{
    const struct {
        const char *url, *expected;
    } cases[] = {
        {"scheme://host/img/photo.jpg?w=200#top", "photo.jpg"},
        {"scheme://host/app.js;jsessionid=1", "app.js"},
        {"scheme://host/a/b/", "b"},
        {"scheme://host", "host"},
        {"scheme://host/", "host"},
        {"scheme://host:8080", "host:8080"},
        {"scheme://host/?q=1", ""},
        {"scheme://host/p?next=/x/y.png", "y.png"},
        {"scheme://host/x[1].png", "x"},
        {"scheme://host/my%20file.pdf", "my%20file.pdf"},
        {"scheme://host/page#frag/part.html", "part.html"},
        {"scheme://host/a;b?c#d[e]", "a"},
        {"scheme://host/a/..", ".."},
        {"scheme://host/a/.", "."},
        {"", ""},
        {"///", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Util::filenameForURL(QString::fromUtf8(c.url)), QString::fromUtf8(c.expected)) << c.url;
    // A null QString is a separate input from the empty text of the "" case, and it must also give
    // an empty name.
    EXPECT_TRUE(Util::filenameForURL(QString()).isEmpty());
}

// A URL text with NUL characters where the "|" marks stand, as a decoded %00 leaves them.
QString withNul(const char *text)
{
    // QString::fromUtf8 of a char pointer stops at the first zero byte, so the tables cannot hold
    // a NUL; each '|' becomes one here, and text without '|' passes through unchanged.
    return QString::fromUtf8(text).replace(QLatin1Char('|'), QChar(QChar::Null));
}

// With '|' marking the NUL, the name ends there: "evil.png|.html" gives "evil.png" and a leading
// NUL gives an empty name. In "a|b/c.png" the NUL lies before the last slash, so "c.png" is kept.
// A host is cut the same way, so "ho|st" gives "ho".
TEST(Util, FilenameForURLEndsAtANul)
{
    const struct {
        const char *url, *expected;
    } cases[] = {
        {"scheme://host/evil.png|.html", "evil.png"}, {"scheme://host/|hidden.png", ""},
        {"scheme://host/a|b/c.png", "c.png"},         {"scheme://host/x.png|/", "x.png"},
        {"scheme://host/p?q=|/y.png", "y.png"},       {"scheme://ho|st", "ho"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Util::filenameForURL(withNul(c.url)), QString::fromUtf8(c.expected)) << c.url;
}

// The text is neither trimmed nor split at ';', so only a bare type maps to an extension; a
// charset parameter, a leading space or an unknown type each give an empty result.
TEST(Util, ExtensionForContentTypeUsesTheTextUnchanged)
{
    EXPECT_EQ(Util::extensionForContentType(QStringLiteral("image/png")), QStringLiteral("png"));
    EXPECT_EQ(Util::extensionForContentType(QStringLiteral("application/pdf")), QStringLiteral("pdf"));
    EXPECT_EQ(Util::extensionForContentType(QStringLiteral("text/html")), QStringLiteral("html"));
    EXPECT_TRUE(Util::extensionForContentType(QStringLiteral("text/html; charset=utf-8")).isEmpty());
    EXPECT_TRUE(Util::extensionForContentType(QStringLiteral(" image/png")).isEmpty());
    EXPECT_TRUE(Util::extensionForContentType(QStringLiteral("application/x-made-up")).isEmpty());
    EXPECT_TRUE(Util::extensionForContentType(QString()).isEmpty());
    // An unknown text gets an identifier of its own, which has no extension.
    EXPECT_TRUE(
        Util::UTIForMIMEType(QStringLiteral("application/x-made-up")).startsWith(QLatin1String("dyn.")));
}

// The cases show the rules: an existing extension is kept, except that a lowercase ".php" becomes
// "png" under image/png yet stays under text/html. A name without an extension, counting one that
// only starts or ends with a dot, gets the type's extension added. An empty name, ".", "..", "/"
// or any name holding a NUL becomes "Untitled" first, so ".." with image/png gives "Untitled.png".
TEST(CacheItemNaming, ItemFilename)
{
    const struct {
        const char *filename, *type, *expected;
    } cases[] = {
        {"index.php", "text/html; charset=utf-8", "index.php"},
        {"pic.php", "image/png", "pic.png"},
        {"pic.php", "", "pic.php"},
        {"pic.php", "text/html", "pic.php"},
        {"script.PHP", "image/png", "script.PHP"},
        {"photo.JPG", "image/png", "photo.JPG"},
        {"download", "application/pdf", "download.pdf"},
        {"download", "application/x-made-up", "download"},
        {"archive.tar.gz", "image/png", "archive.tar.gz"},
        {"", "text/html", "Untitled.html"},
        {"", "", "Untitled"},
        {".htaccess", "", ".htaccess"},
        {".htaccess", "image/png", ".htaccess.png"},
        {"name.", "image/png", "name..png"},
        // "." and ".." would name a folder and its parent in export and preview paths.
        {".", "text/html", "Untitled.html"},
        {"..", "image/png", "Untitled.png"},
        {"..", "", "Untitled"},
        // "/" (from a URL that is all slashes) would make a path of its own, the root's.
        {"/", "text/html", "Untitled.html"},
        {"/", "", "Untitled"},
        // A NUL would cut a path short where it is used.
        {"evil.png|.html", "image/png", "Untitled.png"},
        {"a|b", "", "Untitled"},
    };
    for (const auto &c : cases) {
        // Names pass through withNul, so the '|' in the last two cases are real NULs.
        const NamedItem item(withNul(c.filename), QString::fromUtf8(c.type));
        EXPECT_EQ(item.itemFilename(), QString::fromUtf8(c.expected)) << c.filename << " " << c.type;
    }
}

// A page chooses its URLs, and a path component may be far longer than a file system takes for a
// name; export and preview files still need one that can be made, also with a number added.
TEST(CacheItemNaming, ItemFilenameFitsAFileSystemName)
{
    // The stems are far longer than one name may be: 5000 one-byte characters, 3000 characters of
    // two UTF-8 bytes each, and 2000 characters of four bytes each. QString keeps each of the
    // four-byte ones as two UTF-16 units, so a cut counted in units could split one.
    const QString longStem(5000, QLatin1Char('a'));
    const QString wideStem(3000, QChar(0x00e9));
    const QString pairStem = QString::fromUtf8("\xf0\x9f\x98\x80").repeated(2000);
    const struct {
        QString filename, type, expectedStart, expectedEnd;
    } cases[] = {
        {longStem + QStringLiteral(".png"), QString(), QStringLiteral("aaaa"), QStringLiteral("a.png")},
        {longStem, QStringLiteral("application/pdf"), QStringLiteral("aaaa"), QStringLiteral("a.pdf")},
        {wideStem + QStringLiteral(".jpg"), QString(), wideStem.left(4),
         QChar(0x00e9) + QStringLiteral(".jpg")},
        {pairStem + QStringLiteral(".gif"), QString(), pairStem.left(4), QStringLiteral(".gif")},
        {QStringLiteral("x.") + longStem, QString(), QStringLiteral("x."), QStringLiteral("aaaa")},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto &c : cases) {
        const QString name = NamedItem(c.filename, c.type).itemFilename();
        EXPECT_TRUE(name.startsWith(c.expectedStart)) << name.left(20).toStdString();
        EXPECT_TRUE(name.endsWith(c.expectedEnd)) << name.right(20).toStdString();
        // Cut between characters, never inside one.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
        EXPECT_FALSE(name.contains(QChar::ReplacementCharacter));
        // Splitting at the last '.' and putting "-99999999" before the extension turns "pic.png"
        // into "pic-99999999.png"; the shortened name must leave room for those nine characters.
        const QString extension = name.section(QLatin1Char('.'), -1);
        const QString numbered =
            name.section(QLatin1Char('.'), 0, -2) + QStringLiteral("-99999999.") + extension;
        for (const QString &candidate : {name, numbered}) {
            // Each name is really created in a temporary folder, so the file system itself judges
            // its length, and it is removed again before the next one.
            QFile file(QDir(folder.path()).filePath(candidate));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << candidate.size();
            file.remove();
        }
    }
}

// The pattern is a case-sensitive regular expression searched in the type. No pattern passes every
// item, even one with an empty type. Only the pattern's own '^' anchors it, and it need not cover
// the whole type, as "; name=x" shows. "application/fontobject" matches only because it begins
// with "application/font". A pattern that does not compile matches nothing.
TEST(CacheItemNaming, TypeFilter)
{
    const QString fonts = QStringLiteral("^(application/(x-)?font|font/)");
    const QString images = QStringLiteral("^image/");
    const struct {
        QString pattern;
        const char *type;
        bool expected;
    } cases[] = {
        {QString(), "", true},
        {QString(), "whatever", true},
        {images, "image/png", true},
        {images, "Image/PNG", false},
        {images, "application/image", false},
        {images, "", false},
        {fonts, "font/woff2", true},
        {fonts, "application/font-woff", true},
        {fonts, "application/x-font-ttf", true},
        {fonts, "application/fontobject", true},
        {fonts, "application/vnd.ms-fontobject", false},
        {QStringLiteral("^application/pdf"), "application/pdf; name=x", true},
        {QStringLiteral("(unclosed"), "image/png", false},
    };
    for (const auto &c : cases) {
        const NamedItem item(QString(), QString::fromUtf8(c.type));
        EXPECT_EQ(item.isValidForTypeFilter(c.pattern), c.expected)
            << c.pattern.toStdString() << " " << c.type;
    }
}

// The container path wins once anything exists at it, whether or not the other folder does;
// otherwise the Library/Caches path is returned, even when nothing is there. The answers change
// between calls, so each call looks again.
TEST(Util, SafariCachePathPrefersTheContainerWhenAnythingIsThere)
{
    QTemporaryDir home;
    const QString container = home.filePath(
        QStringLiteral("Library/Containers/com.apple.Safari/Data/Library/Caches/com.apple.Safari"));
    const QString library = home.filePath(QStringLiteral("Library/Caches/com.apple.Safari"));

    EXPECT_EQ(Util::safariCachePathForHome(home.path()), library); // neither exists

    ASSERT_TRUE(QDir().mkpath(library));
    EXPECT_EQ(Util::safariCachePathForHome(home.path()), library);

    // A file at the container path counts as well as a folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(container).path()));
    QFile file(container);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(Util::safariCachePathForHome(home.path()), container);

    ASSERT_TRUE(QFile::remove(container));
    ASSERT_TRUE(QDir().mkpath(container));
    EXPECT_EQ(Util::safariCachePathForHome(home.path()), container);
}

} // namespace
