// The property-list reader against hand-laid binary lists and XML documents: every kind of value, and
// the damaged, crafted and deeply nested lists that a web page or a damaged disk can put in a cache.
#include "platform/PropertyList.h"
#include "support/RawBinaryPropertyList.h"

#include <QDateTime>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

using namespace tessaly;
using namespace tessaly::test;

namespace {

using Raw = RawBinaryPropertyList;

// A text of count UTF-16 units, NUL included.
QString units(const char16_t *text, qsizetype count)
{
    // The explicit count keeps embedded NULs, which a conversion that stops at the first NUL would
    // lose.
    return QString(reinterpret_cast<const QChar *>(text), count);
}

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// A list whose root is the one object given.
QByteArray singleObject(const QByteArray &object)
{
    Raw list;
    list.add(object);
    return list.bytes();
}

// depth arrays, each the only element of the one around it; the innermost holds the number 1.
QByteArray nestedBinary(int depth)
{
    Raw list(4);
    // Object i is an array that holds only object i + 1, and object depth is the integer. For a
    // depth of 2 the objects are [1], [2] and 1, which gives two nested arrays.
    for (int i = 0; i < depth; ++i)
        list.add(list.array({quint64(i + 1)}));
    list.add(Raw::integer(1));
    return list.bytes();
}

QByteArray nestedXml(int depth)
{
    // The arrays are written as flat repeated text, so building even 200000 levels needs no
    // recursion.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
           QByteArray("<array>").repeated(depth) + "<integer>1</integer>" +
           QByteArray("</array>").repeated(depth) + "</plist>";
}

// The number of arrays nested in a value, itself included.
int arrayDepth(QVariant value)
{
    int depth = 0;
    // This is a loop, not recursion, so measuring a 100000-deep value does not use the stack for
    // it. It follows only the first element, and an empty array ends the walk.
    while (value.typeId() == QMetaType::QVariantList) {
        ++depth;
        const QVariantList list = value.toList();
        value = list.isEmpty() ? QVariant() : list.first();
    }
    return depth;
}

QDateTime utc(const char *iso)
{
    // Both sides are turned to UTC, so the comparison does not depend on the machine's time zone.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// The path and keys that the row reader asks for.
const PropertyList::Step kHeadersPath[] = {QStringView(u"Array"), qsizetype(4)};
const QStringView kHeaderKeys[] = {u"Content-Length", u"Content-Type"};

// What readValues must answer, worked out from the whole value that read() makes.
std::optional<QVariantList> valuesFromWholeList(const QByteArray &bytes)
{
    const std::optional<QVariant> root = PropertyList::read(bytes);
    if (!root)
        return std::nullopt;
    QVariant at = *root;
    if (at.typeId() == QMetaType::QVariantMap)
        at = at.toMap().value(QStringLiteral("Array"));
    const QVariantList array = at.typeId() == QMetaType::QVariantList ? at.toList() : QVariantList();
    const QVariantMap headers =
        array.size() > 4 && array[4].typeId() == QMetaType::QVariantMap ? array[4].toMap() : QVariantMap();
    return QVariantList{headers.value(QStringLiteral("Content-Length")),
                        headers.value(QStringLiteral("Content-Type"))};
}

std::optional<QVariantList> headerValues(const QByteArray &bytes)
{
    return PropertyList::readValues(bytes, kHeadersPath, kHeaderKeys);
}

// Integers of 1, 2, 4, 8 and 16 bytes all come back as qint64, with 4 bytes read as unsigned.
// Dates count seconds from 2001-01-01 UTC and keep milliseconds. A NaN date gives an invalid
// QDateTime. Unpaired surrogates become U+FFFD, and null, fill and uid read as an invalid
// QVariant.
TEST(PropertyList, BinaryObjectsReadAsTheirValues)
{
    const QVariant none;
    const struct {
        const char *name;
        QByteArray object;
        QVariant expected;
    } cases[] = {
        {"1-byte integer", fromHex("102a"), QVariant::fromValue(qint64(42))},
        {"2-byte integer", fromHex("110100"), QVariant::fromValue(qint64(256))},
        {"4-byte integer, unsigned", fromHex("12ffffffff"), QVariant::fromValue(qint64(4294967295))},
        {"8-byte integer, signed", Raw::integer(-5), QVariant::fromValue(qint64(-5))},
        {"16-byte integer",
         fromHex("14"
                 "0000000000000000"
                 "0000000000000007"),
         QVariant::fromValue(qint64(7))},
        {"16-byte integer above the signed range", fromHex("140000000000000000ffffffffffffffff"),
         QVariant::fromValue(qint64(-1))},
        {"4-byte real", "\x22" + Raw::bigEndian(std::bit_cast<quint32>(1.5f), 4), 1.5},
        {"8-byte real", "\x23" + Raw::bigEndian(std::bit_cast<quint64>(-2.25), 8), -2.25},
        {"date at the epoch", "\x33" + Raw::bigEndian(std::bit_cast<quint64>(0.0), 8),
         utc("2001-01-01T00:00:00Z")},
        {"date with a fraction", "\x33" + Raw::bigEndian(std::bit_cast<quint64>(570401503.5407), 8),
         utc("2019-01-28T20:51:43.540Z")},
        {"date that is no number", "\x33" + Raw::bigEndian(std::bit_cast<quint64>(std::nan("")), 8),
         QDateTime()},
        {"data", fromHex("43616263"), QByteArray("abc")},
        {"ASCII string", Raw::ascii("hello"), QStringLiteral("hello")},
        {"ASCII string with a NUL", Raw::ascii(QByteArray("a\0b", 3)), units(u"a\0b", 3)},
        {"long ASCII string", Raw::ascii(QByteArray(20, 'x')), QString(20, QLatin1Char('x'))},
        {"UTF-16 with a surrogate pair", Raw::utf16(u"a\U0001F600"), QString::fromUtf16(u"a\U0001F600")},
        {"UTF-16 with an embedded NUL", Raw::utf16(std::u16string(u"x\0y", 3)), units(u"x\0y", 3)},
        {"UTF-16 with an unpaired high surrogate",
         Raw::utf16(u"\xD800"
                    u"a"),
         units(u"\uFFFDa", 2)},
        {"UTF-16 ending in a low surrogate", Raw::utf16(u"a\xDC00"), units(u"a\uFFFD", 2)},
        {"true", fromHex("09"), true},
        {"false", fromHex("08"), false},
        {"null", fromHex("00"), none},
        {"fill", fromHex("0f"), none},
        {"uid", fromHex("8105ff"), none},
    };
    for (const auto &c : cases) {
        const std::optional<QVariant> value = PropertyList::read(singleObject(c.object));
        ASSERT_TRUE(value) << c.name;
        // The type is checked first because QVariant can compare equal across numeric types; this
        // pins the result to qint64, double and the rest.
        EXPECT_EQ(value->typeId(), c.expected.typeId()) << c.name;
        EXPECT_EQ(*value, c.expected) << c.name;
    }
}

TEST(PropertyList, BinaryContainersKeepKeysWholeAndShareObjects)
{
    Raw list;
    const quint64 key = list.add(Raw::ascii("Content-Type"));
    const quint64 keyWithNul = list.add(Raw::utf16(std::u16string(u"Content-Type\0x", 14)));
    const quint64 first = list.add(Raw::ascii("first"));
    const quint64 last = list.add(Raw::ascii("last"));
    const quint64 shared = list.add(list.array({first, first}));
    // The same key appears twice with different values, and a third key differs from it only by a
    // trailing NUL.
    const quint64 root = list.add(list.dictionary({{key, first}, {keyWithNul, shared}, {key, last}}));
    list.setRoot(root);

    const std::optional<QVariant> value = PropertyList::read(list.bytes());
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    // Two entries: the repeated key counts once, and the key with the NUL stays a separate key.
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("Content-Type")), QStringLiteral("last")); // a repeated key: the last
    EXPECT_EQ(map.value(units(u"Content-Type\0x", 14)),
              (QVariantList{QStringLiteral("first"), QStringLiteral("first")}));

    // Each array holds the next one twice: 2^64 paths to the innermost, read as 64 shared objects.
    Raw doubling(1);
    // Object i holds object i + 1 twice, and object 64 is the string. 64 arrays are reached by
    // 2^64 paths.
    for (int i = 0; i < 64; ++i)
        doubling.add(doubling.array({quint64(i + 1), quint64(i + 1)}));
    doubling.add(Raw::ascii("bottom"));
    const std::optional<QVariant> tree = PropertyList::read(doubling.bytes());
    ASSERT_TRUE(tree);
    EXPECT_EQ(arrayDepth(*tree), 64);
    // Three levels down along the last element there is still an array of two, so the sharing held
    // all the way.
    EXPECT_EQ(tree->toList().last().toList().last().toList().size(), 2);
}

TEST(PropertyList, ListsThatCrashedTheFormerReaderReadOrAreRefused)
{
    // A UTF-16 string with an embedded NUL as the whole list: read, the NUL kept as a character.
    const std::optional<QVariant> withNul = PropertyList::read(fromHex(
        "62706c69737430306200e9000008000000000000010100000000000000010000000000000000000000000000000d"));
    ASSERT_TRUE(withNul);
    EXPECT_EQ(*withNul, units(u"\u00e9\0", 2));

    // Deep nesting is refused past the limit, in either form, without using the stack for it.
    const struct {
        int depth;
        bool readable;
    } depths[] = {
        {PropertyList::maximumDepth, true}, {PropertyList::maximumDepth + 1, false}, {100000, false}};
    for (const auto &d : depths) {
        const std::optional<QVariant> binary = PropertyList::read(nestedBinary(d.depth));
        EXPECT_EQ(binary.has_value(), d.readable) << d.depth;
        // Whenever a list reads, the nesting it returns must be exactly as deep as the one that
        // was built.
        if (binary) {
            EXPECT_EQ(arrayDepth(*binary), d.depth);
        }
    }
    for (const int depth : {PropertyList::maximumDepth, PropertyList::maximumDepth + 1, 200000}) {
        const std::optional<QVariant> xml = PropertyList::read(nestedXml(depth));
        EXPECT_EQ(xml.has_value(), depth <= PropertyList::maximumDepth) << depth;
        if (xml) {
            EXPECT_EQ(arrayDepth(*xml), depth);
        }
    }
}

TEST(PropertyList, NestingAtTheLimitNeedsLittleStack)
{
    // Worker threads may have small stacks (512 KiB on some systems): reading, and dropping, a list
    // nested to the limit fits in half of that.
    const QByteArray binary = nestedBinary(PropertyList::maximumDepth);
    const QByteArray xml = nestedXml(PropertyList::maximumDepth);
    bool binaryRead = false, xmlRead = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        binaryRead = PropertyList::read(binary).has_value();
        xmlRead = PropertyList::read(xml).has_value();
    }));
    // The stack size is set before start, since it applies only to a thread that has not yet
    // started.
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
    EXPECT_TRUE(binaryRead);
    EXPECT_TRUE(xmlRead);
}

TEST(PropertyList, SharedObjectsCountWithTheirWholeDepth)
{
    // A chain of 300 arrays, reached from the root directly and again below a second chain: 1 + 100 +
    // 300 arrays deep is readable, 1 + 300 + 300 is not, however the first reading went.
    constexpr quint64 chain = 1, chainLength = 300, other = chain + chainLength;
    // Object 0 is [1, 301]. Objects 1 to 300 form the first chain, ending in an empty array.
    // Objects 301 onward form the second chain, whose last array points back to object 1. Through
    // the second chain, the depth is 1 + otherLength + 300.
    for (const quint64 otherLength : {100, 300}) {
        Raw list(2);
        list.add(list.array({chain, other}));
        for (quint64 i = 0; i < chainLength; ++i)
            list.add(i + 1 < chainLength ? list.array({chain + i + 1}) : list.array({}));
        for (quint64 i = 0; i < otherLength; ++i)
            list.add(list.array({i + 1 < otherLength ? other + i + 1 : chain}));
        EXPECT_EQ(PropertyList::read(list.bytes()).has_value(),
                  1 + otherLength + chainLength <= quint64(PropertyList::maximumDepth))
            << otherLength;
    }
}

// A small valid list: {"Array": [1, "text", <data>]}.
QByteArray validBinary()
{
    Raw list;
    const quint64 key = list.add(Raw::ascii("Array"));
    const quint64 one = list.add(fromHex("1001"));
    const quint64 text = list.add(Raw::utf16(u"text"));
    const quint64 data = list.add(fromHex("42abcd"));
    const quint64 array = list.add(list.array({one, text, data}));
    list.setRoot(list.add(list.dictionary({{key, array}})));
    return list.bytes();
}

TEST(PropertyList, DamagedBinaryListsAreUnreadable)
{
    const QByteArray valid = validBinary();
    // Every proper prefix of a readable list must be refused; no prefix may be taken as a shorter
    // valid list.
    ASSERT_TRUE(PropertyList::read(valid));
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(PropertyList::read(valid.left(length))) << "cut to " << length;

    const auto withObject = [](const QByteArray &object) { return singleObject(object); };
    // Object 0 is an array that holds object 0, so a reader that follows references without a
    // guard would never stop.
    const auto selfHolding = [] {
        Raw list;
        list.add(list.array({0}));
        return list.bytes();
    };
    // Object 0 holds object 1, and object 1 holds objects 2 and 0, which closes a two-step cycle.
    const auto twoStepCycle = [] {
        Raw list;
        list.add(list.array({1}));
        list.add(list.array({2, 0}));
        list.add(fromHex("09"));
        return list.bytes();
    };
    // The dictionary is object 1, and it holds itself as the value under "self".
    const auto dictionaryHoldingItself = [] {
        Raw list;
        const quint64 key = list.add(Raw::ascii("self"));
        list.setRoot(list.add(list.dictionary({{key, 1}})));
        return list.bytes();
    };
    // The table entry for object 1 is set to the offset given, so the object is looked for in that
    // place.
    const auto offsetAt = [](quint64 offset) {
        Raw list;
        list.add(list.array({1}));
        list.add(fromHex("09"));
        list.setOffset(1, offset);
        return list.bytes();
    };
    const auto overlapping = [] {
        // Two data objects over the same bytes: together they use more than the object area holds.
        Raw list;
        list.add(list.array({1, 2}));
        list.add(fromHex("43") + fromHex("4200aa"));
        list.add(QByteArray());
        list.setOffset(2, 8 + 3 + 1);
        return list.bytes();
    };
    const auto nonStringKey = [] {
        Raw list;
        // The key refers to object 1, which is an integer and not a string.
        list.add(list.dictionary({{1, 1}}));
        list.add(fromHex("1001"));
        return list.bytes();
    };
    // The largest quint64 is used to catch offset or count arithmetic that wraps around.
    const quint64 huge = std::numeric_limits<quint64>::max();
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"magic alone", QByteArray("bplist00")},
        {"magic and junk", QByteArray("bplist00") + QByteArray(64, '\xff')},
        {"offset size 0", Raw::withTrailerField(valid, Raw::OffsetSize, 0)},
        {"offset size 9", Raw::withTrailerField(valid, Raw::OffsetSize, 9)},
        {"reference size 0", Raw::withTrailerField(valid, Raw::ReferenceSize, 0)},
        {"reference size 9", Raw::withTrailerField(valid, Raw::ReferenceSize, 9)},
        {"no objects", Raw::withTrailerField(valid, Raw::ObjectCount, 0)},
        {"more objects than the offset table holds", Raw::withTrailerField(valid, Raw::ObjectCount, 7)},
        {"object count at the largest number", Raw::withTrailerField(valid, Raw::ObjectCount, huge)},
        {"root past the objects", Raw::withTrailerField(valid, Raw::Root, 6)},
        {"root at the largest number", Raw::withTrailerField(valid, Raw::Root, huge)},
        {"offset table in the header", Raw::withTrailerField(valid, Raw::OffsetTable, 4)},
        {"offset table in the trailer",
         Raw::withTrailerField(valid, Raw::OffsetTable, quint64(valid.size()) - 8)},
        {"offset table at the largest number", Raw::withTrailerField(valid, Raw::OffsetTable, huge)},
        {"object offset in the header", offsetAt(3)},
        {"object offset in the offset table", offsetAt(11)},
        {"object offset at the largest number", offsetAt(huge)},
        {"reference past the objects", withObject(Raw().array({5}))},
        {"array count past the data", withObject(Raw::marker(0xA, 1000))},
        {"array count at the largest number", withObject(Raw::marker(0xA, huge))},
        {"dictionary count whose references overflow", withObject(Raw::marker(0xD, huge / 2 + 1))},
        {"data count at the largest number", withObject(Raw::marker(0x4, huge))},
        {"ASCII count past the data", withObject(Raw::marker(0x5, 100) + "abc")},
        {"UTF-16 count whose bytes overflow", withObject(Raw::marker(0x6, huge / 2 + 1) + "abcd")},
        {"count that is no integer", withObject(fromHex("5f5003616263"))},
        {"count integer cut short", withObject(fromHex("5f13"))},
        {"32-byte integer", withObject(fromHex("15") + QByteArray(32, '\1'))},
        {"integer cut short", withObject(fromHex("1301"))},
        {"2-byte real", withObject(fromHex("213c00"))},
        {"4-byte date", withObject(fromHex("3200000000"))},
        {"uid cut short", withObject(fromHex("8f01"))},
        {"unknown singleton", withObject(fromHex("01"))},
        {"unknown object kind", withObject(fromHex("7161"))},
        {"set", withObject(fromHex("c0"))},
        {"key that is no string", nonStringKey()},
        {"array holding itself", selfHolding()},
        {"two arrays holding each other", twoStepCycle()},
        {"dictionary holding itself", dictionaryHoldingItself()},
        {"overlapping objects", overlapping()},
    };
    // readValues must refuse the same lists as read, so it has to check the whole list and not
    // only the objects on its path.
    for (const auto &c : cases) {
        EXPECT_FALSE(PropertyList::read(c.bytes)) << c.name;
        EXPECT_FALSE(headerValues(c.bytes)) << c.name;
    }
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(headerValues(valid.left(length))) << "cut to " << length;
}

// The parts of a response object, laid out so that each case can change one of them.
struct ResponseParts {
    QByteArray arrayKey = Raw::ascii("Array");
    QByteArray lengthKey = Raw::ascii("Content-Length");
    QByteArray typeKey = Raw::ascii("Content-Type");
    QByteArray length = Raw::ascii("1234");
    QByteArray type = Raw::utf16(u"text/css");
    // With the default of 4, the headers sit at index 4 of "Array", the place that kHeadersPath
    // points to.
    int headersAt = 4;       // the index of the headers in "Array"
    bool repeatKeys = false; // each key once more, with a value of its own
    bool damageUrl = false;  // the URL's dictionary (off the path) gets a key that is no string
};

QByteArray responseObject(const ResponseParts &parts)
{
    // The root is {"Array": [url, 1, 1, 1, 1, "other"]}, with the element at headersAt replaced by
    // the header dictionary.
    Raw list;
    const quint64 arrayKey = list.add(parts.arrayKey);
    const quint64 lengthKey = list.add(parts.lengthKey);
    const quint64 typeKey = list.add(parts.typeKey);
    const quint64 length = list.add(parts.length);
    const quint64 type = list.add(parts.type);
    const quint64 other = list.add(Raw::ascii("other"));
    const quint64 number = list.add(fromHex("1001"));
    const quint64 urlKey = list.add(Raw::ascii("_CFURLString"));
    const quint64 url = list.add(list.dictionary({{parts.damageUrl ? number : urlKey, other}}));
    std::vector<std::pair<quint64, quint64>> headerEntries{{lengthKey, length}, {typeKey, type}};
    if (parts.repeatKeys)
        headerEntries = {{typeKey, other}, {lengthKey, length}, {typeKey, type}};
    const quint64 headers = list.add(list.dictionary(headerEntries));
    std::vector<quint64> elements{url, number, number, number, number, other};
    elements[size_t(parts.headersAt)] = headers;
    const quint64 array = list.add(list.array(elements));
    std::vector<std::pair<quint64, quint64>> rootEntries{{arrayKey, array}};
    if (parts.repeatKeys)
        rootEntries = {{arrayKey, other}, {arrayKey, array}};
    list.setRoot(list.add(list.dictionary(rootEntries)));
    return list.bytes();
}

TEST(PropertyList, ValuesAtAPathReadAsTheWholeListGivesThem)
{
    const QVariant none;
    const QVariantList found{QStringLiteral("1234"), QStringLiteral("text/css")};
    const auto parts = [](auto change) {
        ResponseParts p;
        change(p);
        return responseObject(p);
    };
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QVariantList> expected;
    } cases[] = {
        {"keys in ASCII", parts([](ResponseParts &) {}), found},
        {"keys in UTF-16", parts([](ResponseParts &p) {
             p.arrayKey = Raw::utf16(u"Array");
             p.typeKey = Raw::utf16(u"Content-Type");
         }),
         found},
        {"repeated keys: the last", parts([](ResponseParts &p) { p.repeatKeys = true; }), found},
        {"a key with a NUL more", parts([](ResponseParts &p) {
             p.typeKey = Raw::utf16(std::u16string(u"Content-Type\0", 13));
             p.lengthKey = Raw::ascii(QByteArray("Content-Length\0", 15));
         }),
         QVariantList{none, none}},
        {"a key that differs in case",
         parts([](ResponseParts &p) { p.typeKey = Raw::ascii("content-type"); }),
         QVariantList{QStringLiteral("1234"), none}},
        {"a key of bytes that are no UTF-8",
         parts([](ResponseParts &p) { p.typeKey = Raw::ascii("Content-Typ\xff"); }),
         QVariantList{QStringLiteral("1234"), none}},
        {"a key with an unpaired surrogate",
         parts([](ResponseParts &p) { p.typeKey = Raw::utf16(u"Content-Typ\xD800"); }),
         QVariantList{QStringLiteral("1234"), none}},
        {"a number and a container as values", parts([](ResponseParts &p) {
             p.length = Raw::integer(-7);
             p.type = Raw().array({});
         }),
         QVariantList{QVariant::fromValue(qint64(-7)), QVariantList()}},
        {"headers elsewhere in the array", parts([](ResponseParts &p) { p.headersAt = 5; }),
         QVariantList{none, none}},
        {"no headers where they belong", parts([](ResponseParts &p) { p.headersAt = 0; }),
         QVariantList{none, none}},
        {"damage off the path", parts([](ResponseParts &p) { p.damageUrl = true; }), std::nullopt},
        {"a string as the whole list", singleObject(Raw::ascii("Array")), QVariantList{none, none}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(headerValues(c.bytes), c.expected) << c.name;
        // Each answer must also match the reference built from read(), so the path reader and the
        // full reader agree.
        EXPECT_EQ(headerValues(c.bytes), valuesFromWholeList(c.bytes)) << c.name;
    }

    // A value shared through many containers is made whole, and the list still reads within its
    // bounds: its header dictionary holds the doubling tree as a value.
    Raw doubling(1);
    const quint64 arrayKey = doubling.add(Raw::ascii("Array"));
    const quint64 typeKey = doubling.add(Raw::ascii("Content-Type"));
    // The tree starts at object 2, and its 40 levels each hold the next level twice.
    const quint64 tree = 2, levels = 40;
    for (quint64 i = 0; i < levels; ++i)
        doubling.add(doubling.array({tree + i + 1, tree + i + 1}));
    doubling.add(Raw::ascii("bottom"));
    const quint64 headers = doubling.add(doubling.dictionary({{typeKey, tree}}));
    // Index 4 of "Array" holds the headers, and every other element is the tree again.
    const quint64 array = doubling.add(doubling.array({tree, tree, tree, tree, headers}));
    doubling.setRoot(doubling.add(doubling.dictionary({{arrayKey, array}})));
    const QByteArray shared = doubling.bytes();
    const std::optional<QVariantList> values = headerValues(shared);
    ASSERT_TRUE(values); // (compared by shape: a comparison of values would walk every path)
    EXPECT_EQ(values->at(0), QVariant());
    // The type value is the whole 40-level tree, while Content-Length is absent and comes back
    // invalid.
    EXPECT_EQ(arrayDepth(values->at(1)), int(levels));
}

TEST(PropertyList, ValuesAtAPathOfXml)
{
    const QByteArray document = R"(<plist><dict><key>Array</key><array>
        <string>url</string><real>1.5</real><integer>0</integer><integer>200</integer>
        <dict><key>Content-Type</key><string>image/png</string><key>Content-Length</key><integer>9</integer></dict>
    </array></dict></plist>)";
    // In the header dictionary the order of the keys does not matter; values are matched by key.
    EXPECT_EQ(headerValues(document),
              (QVariantList{QVariant::fromValue(qint64(9)), QStringLiteral("image/png")}));
    const QVariant none;
    // A root array has no "Array" key, so both values are missing but the list still reads.
    EXPECT_EQ(headerValues("<plist><array><string>a</string></array></plist>"), (QVariantList{none, none}));
    // A key with no value is damage, so the answer is nullopt rather than missing values.
    EXPECT_FALSE(headerValues("<plist><dict><key>Array</key></dict></plist>"));
    EXPECT_FALSE(headerValues(QByteArray()));
}

TEST(PropertyList, XmlValuesRead)
{
    const QByteArray document = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- a comment -->
<dict>
	<key>text</key><string>a &amp; b &#x263A;</string>
	<key>empty</key><string/>
	<key>numbers</key><array><integer>-3</integer><integer>0x10</integer>
		<integer>18446744073709551615</integer><real>1.5</real></array>
	<key>flags</key><array><true/><false/></array>
	<key>when</key><date>2019-01-28T20:51:43Z</date>
	<key>bytes</key><data>
		YWJj
		ZGVm
	</data>
	<key>nothing</key><dict/>
	<key>text</key><string>again</string>
</dict>
</plist>)";
    const std::optional<QVariant> value = PropertyList::read(document);
    ASSERT_TRUE(value);
    // The repeated "text" key keeps its last value. 0x10 reads as 16. 18446744073709551615 wraps
    // to -1 as a qint64. The two lines of base64 join, with white space ignored, into "abcdef". An
    // empty string element reads as an empty QString.
    const QVariantMap expected{
        {QStringLiteral("text"), QStringLiteral("again")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("numbers"),
         QVariantList{QVariant::fromValue(qint64(-3)), QVariant::fromValue(qint64(16)),
                      QVariant::fromValue(qint64(-1)), 1.5}},
        {QStringLiteral("flags"), QVariantList{true, false}},
        {QStringLiteral("when"), utc("2019-01-28T20:51:43Z")},
        {QStringLiteral("bytes"), QByteArray("abcdef")},
        {QStringLiteral("nothing"), QVariantMap()},
    };
    EXPECT_EQ(*value, QVariant(expected));
    EXPECT_EQ(PropertyList::read("<plist><string>a &amp; b &#x263A;</string></plist>"),
              QVariant(QString::fromUtf8("a & b \u263A")));

    // Every prefix is refused, including those that cut off only the closing plist tag.
    for (qsizetype length = 0; length < document.size(); ++length)
        EXPECT_FALSE(PropertyList::read(document.left(length))) << "cut to " << length;
}

TEST(PropertyList, ListsOfAnotherWriterRead)
{
    plist_t root = plist_new_dict();
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("first"));
    plist_array_append_item(array, plist_new_uint(42));
    plist_dict_set_item(root, "Array", array);
    char *bin = nullptr;
    uint32_t binLength = 0;
    plist_to_bin(root, &bin, &binLength);
    char *xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(root, &xml, &xmlLength);
    plist_free(root);

    // The QByteArrays copy the buffers, so freeing them after the loop is fine; the same tree is
    // read in both forms.
    for (QByteArray bytes : {QByteArray(bin, binLength), QByteArray(xml, xmlLength)}) {
        const auto value = PropertyList::read(bytes);
        ASSERT_TRUE(value);
        const QVariantList list = value->toMap().value("Array").toList();
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].toString(), "first");
        EXPECT_EQ(list[1].toLongLong(), 42);
    }
    free(bin);
    free(xml);
}

TEST(PropertyList, DamagedXmlIsUnreadable)
{
    // A document is refused when its root is missing or doubled, when a dict has a key without a
    // value or a value without a key, or when text or elements stand where they cannot. Unknown
    // elements, malformed or out-of-range numbers, bad dates and base64, undeclared entities,
    // mismatched tags and bytes that are not UTF-8 are refused too. A negative integer beyond the
    // range is refused, unlike the unsigned maximum, which wraps.
    const char *documents[] = {
        "not a property list",
        "<plist></plist>",
        "<dict></dict>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><plist><string>a</string></plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
        "<plist><array><key>a</key></array></plist>",
        "<plist><dict>text</dict></plist>",
        "<plist><array><unknown/></array></plist>",
        "<plist><string><b/></string></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><integer>12abc</integer></plist>",
        "<plist><integer></integer></plist>",
        "<plist><integer>-99999999999999999999</integer></plist>",
        "<plist><real>one</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>!!!</data></plist>",
        "<plist><string>&undeclared;</string></plist>",
        "<plist><array></dict></plist>",
        "<plist><string>\xff\xfe</string></plist>",
    };
    for (const char *document : documents)
        EXPECT_FALSE(PropertyList::read(QByteArray(document))) << document;
}

} // namespace
