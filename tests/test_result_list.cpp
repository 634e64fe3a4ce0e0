/*
 * Tests a result list that keeps its content in arrival order and its rows sorted by one
 * descriptor: batches are merged stably, changes are announced before and after with movedIndex
 * telling where each old row went, the selection follows items, and long lists take their order
 * from a sort run off the loop. A feed in front of the list adds the first batch at once and joins
 * batches that wait in one later change, unless held back. ResultOrdering's sorted index order is
 * checked on texts that tie over long stretches. Each order is compared with a plain stable sort
 * of the content, and a randomized load test checks all of these at once.
 */
#include "support/EventLoop.h"
#include "support/FakeCacheItem.h"
#include "ui/ResultFeed.h"
#include "ui/ResultListController.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

using namespace tessaly;
using tessaly::test::FakeCacheItem;

namespace {

QDateTime day(int n)
{
    // A fixed noon on day n of one month, so n alone orders the items by date.
    return QDateTime(QDate(2024, 1, n), QTime(12, 0));
}

QStringList urls(const std::vector<CacheItemPtr> &items)
{
    QStringList list;
    for (const auto &item : items)
        list << item->url();
    return list;
}

// Date with ascending false: newest first.
const std::vector<SortDescriptor> newestFirst{{SortKey::Date, false}};

TEST(ResultList, MergesEachBatchIntoTheSortedOrderKeepingArrivalOrderForEqualKeys)
{
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    list.addObjects({FakeCacheItem::make("a", day(2)), FakeCacheItem::make("b", day(5)),
                     FakeCacheItem::make("c", day(2))});
    list.addObjects({FakeCacheItem::make("d", day(9)), FakeCacheItem::make("e", day(2)),
                     FakeCacheItem::make("f", QDateTime())});
    // Newest first, with a, c and e sharing day 2 in the order they came; f has no valid date and
    // goes last.
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"d", "b", "a", "c", "e", "f"}));
    // The content keeps the order in which items were added, whatever the sort.
    EXPECT_EQ(urls(list.content()), QStringList({"a", "b", "c", "d", "e", "f"}));

    list.setSortDescriptors({{SortKey::Date, true}});
    // Ascending puts the dateless f first, yet the day-2 ties keep their arrival order; this is
    // not the descending order reversed.
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"f", "a", "c", "e", "b", "d"}));
}

// Items whose keys tie often, with texts that differ only in case or outside ASCII.
std::vector<CacheItemPtr> mixedBatch(std::mt19937 &random, int count)
{
    // Stems that differ only in case or outside ASCII, one outside the BMP, an empty one and a
    // one-letter one, so keys tie often.
    static const char16_t *const stems[] = {
        u"app.js", u"App.JS", u"\u00e4pfel.png", u"\u00c4pfel.png", u"zebra.css", u"\U0001F600.gif",
        u"",       u"a"};
    static const char *const types[] = {"image/png", "Image/PNG", "text/css", "", "application/javascript"};
    std::vector<CacheItemPtr> items;
    for (int i = 0; i < count; ++i) {
        const QString stem = QString::fromUtf16(stems[random() % std::size(stems)]);
        // Hosts h0 to h2 make the same stem appear under several URLs.
        auto item = FakeCacheItem::make(QStringLiteral("https://h%1/%2").arg(random() % 3).arg(stem),
                                        random() % 4 ? day(1 + int(random() % 5)) : QDateTime(),
                                        random() % 2 ? QVariant(qint64(random() % 7) - 2)
                                                     : QVariant(quint64(random() % 5)));
        // Set directly on the fake item; the types too differ only in case, or are empty.
        item->type_ = QString::fromLatin1(types[random() % std::size(types)]);
        items.push_back(std::move(item));
    }
    return items;
}

// The same order worked out the slow, plain way: a stable sort of the content by the item properties.
std::vector<CacheItemPtr> expectedOrder(std::vector<CacheItemPtr> content, const SortDescriptor &descriptor)
{
    // Three-way compare of a and b by the descriptor's key: -1, 0 or 1.
    const auto keyOrder = [&](const CacheItemPtr &a, const CacheItemPtr &b) {
        const SortKey key = descriptor.key;
        if (key == SortKey::Date) {
            // An invalid date orders before any valid one.
            if (a->date().isValid() != b->date().isValid())
                return a->date().isValid() ? 1 : -1;
            return a->date() < b->date() ? -1 : (b->date() < a->date() ? 1 : 0);
        }
        if (key == SortKey::Size) {
            const auto value = [](const QVariant &size) {
                // Signed and unsigned sizes are turned into one floating type, so a signed 4 and
                // an unsigned 4 tie.
                return size.typeId() == QMetaType::ULongLong ? (long double)size.toULongLong()
                                                             : (long double)size.toLongLong();
            };
            return value(a->size()) < value(b->size()) ? -1 : (value(b->size()) < value(a->size()) ? 1 : 0);
        }
        const auto text = [&](const CacheItemPtr &item) {
            // Any other key orders by filename.
            return key == SortKey::Url ? item->url() : key == SortKey::Type ? item->type() : item->filename();
        };
        // Texts that differ only in case tie here and keep the order they came in.
        const int order = text(a).compare(text(b), Qt::CaseInsensitive);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    };
    // The stable sort keeps ties in content order. Descending flips the compare rather than the
    // result, so ties stay in arrival order both ways, as the list must keep them.
    std::stable_sort(content.begin(), content.end(), [&](const CacheItemPtr &a, const CacheItemPtr &b) {
        const int order = keyOrder(a, b);
        return descriptor.ascending ? order < 0 : order > 0;
    });
    return content;
}

// Notes the rows of the list before each change and, once it is made, where movedIndex() says each
// of them went.
class MoveRecorder : public QObject {
public:
    // Rows are noted when a change is announced and their new places read once it is done; the
    // recorder is a QObject so both connections end with it.
    explicit MoveRecorder(ResultListController &list) : list_(list)
    {
        connect(&list, &ResultListController::arrangedObjectsAboutToChange, this,
                [this] { before_ = list_.arrangedObjects(); });
        connect(&list, &ResultListController::arrangedObjectsChanged, this, [this] {
            moved_.clear();
            // movedIndex is asked for every row that existed before the change.
            for (size_t row = 0; row < before_.size(); ++row)
                moved_.push_back(list_.movedIndex(qsizetype(row)));
        });
    }

    const std::vector<qsizetype> &moved() const { return moved_; }

    // Each row of the last change went where its item stands now; a row of a removed item went nowhere.
    void expectRowsFollowTheirItems(const std::set<const CacheItemInterface *> &removed = {}) const
    {
        // A change must report a place, or -1, for every row that existed before it.
        ASSERT_EQ(moved_.size(), before_.size());
        for (size_t row = 0; row < before_.size(); ++row) {
            // -1 is expected exactly for rows whose item was removed.
            if (removed.count(before_[row].get())) {
                EXPECT_EQ(moved_[row], -1) << row;
                continue;
            }
            ASSERT_GE(moved_[row], 0) << row;
            // Every other row must name the row where its item now stands.
            EXPECT_EQ(list_.arrangedObjects()[size_t(moved_[row])], before_[row]) << row;
        }
    }

private:
    ResultListController &list_;
    std::vector<CacheItemPtr> before_;
    std::vector<qsizetype> moved_;
};

TEST(ResultList, BatchesAndResortsGiveTheStableOrderOfEveryKey)
{
    std::mt19937 random(7);
    // Every key in both directions, with twelve batches of 1 to 60 items merged one at a time.
    for (const SortKey key : {SortKey::Date, SortKey::Size, SortKey::Url, SortKey::Filename, SortKey::Type}) {
        for (const bool ascending : {false, true}) {
            SCOPED_TRACE(std::to_string(int(key)) + (ascending ? " ascending" : " descending"));
            ResultListController list;
            const SortDescriptor descriptor{key, ascending};
            list.setSortDescriptors({descriptor});
            for (int batch = 0; batch < 12; ++batch)
                list.addObjects(mixedBatch(random, 1 + int(random() % 60)));
            EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), descriptor));

            // Sorted by another key and back, then grown further: still the order of the whole content.
            list.setSortDescriptors({{SortKey::Url, !ascending}});
            EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), {SortKey::Url, !ascending}));
            list.setSortDescriptors({descriptor});
            // A batch merged after the re-sorts joins the order of the whole content.
            list.addObjects(mixedBatch(random, 40));
            EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), descriptor));
        }
    }
}

TEST(ResultList, TellsWhereEachRowWentInEveryChange)
{
    std::mt19937 random(11);
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    const MoveRecorder moves(list);

    // The first batch lands in an empty list, so there are no old rows to follow.
    list.addObjects(mixedBatch(random, 30));
    for (int round = 0; round < 4; ++round) {
        list.addObjects(mixedBatch(random, 25));
        moves.expectRowsFollowTheirItems();
    }
    list.setSortDescriptors({{SortKey::Filename, true}});
    moves.expectRowsFollowTheirItems();
    // With 30 + 4 × 25 = 130 rows, row 50 exists; the last row is removed as well.
    const IndexSet doomed{0, 3, 4, 50, qsizetype(list.arrangedObjects().size() - 1)};
    std::set<const CacheItemInterface *> removed;
    // The items are noted before the removal, while the indexes still point at them.
    for (qsizetype index : doomed)
        removed.insert(list.arrangedObjects()[size_t(index)].get());
    list.removeObjectsAtArrangedObjectIndexes(doomed);
    moves.expectRowsFollowTheirItems(removed);
    EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), {SortKey::Filename, true}));

    // Replacing the content sends every old row nowhere.
    list.setContent({});
    EXPECT_TRUE(
        std::all_of(moves.moved().begin(), moves.moved().end(), [](qsizetype row) { return row == -1; }));
}

TEST(ResultList, LongListsSortedByTextTakeTheirOrderFromTheBackgroundSort)
{
    std::mt19937 random(3);
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    // Grows the list past the size above which text sorts are run in the background.
    while (list.content().size() <= ResultListController::kInlineSortLimit)
        list.addObjects(mixedBatch(random, 500));
    list.setSelectionIndexes({5, 17});
    // The selection is kept as items, to compare with what is selected once the order changes.
    const std::vector<CacheItemPtr> selected = list.selectedObjects();
    const std::vector<CacheItemPtr> before = list.arrangedObjects();

    const SortDescriptor byUrl{SortKey::Url, true};
    list.setSortDescriptors({byUrl});
    // The new descriptor is reported at once, although the rows keep their old order.
    EXPECT_EQ(list.sortDescriptors(), std::vector<SortDescriptor>{byUrl});
    EXPECT_EQ(list.arrangedObjects(), before); // until the sort is done

    // A batch that comes in meanwhile joins the old order, and the new one once it is taken.
    list.addObjects(mixedBatch(random, 300));
    // The background result reaches the list through the event loop, so the loop has to turn until
    // it is taken.
    ASSERT_TRUE(test::processEventsUntil([&] {
        // The new order must cover the batch added while the sort ran.
        return list.arrangedObjects() != before && list.arrangedObjects().size() == list.content().size() &&
               list.arrangedObjects() == expectedOrder(list.content(), byUrl);
    }));
    std::vector<CacheItemPtr> selectedNow = list.selectedObjects();
    // Both selections are sorted by pointer, so they are compared as sets of items whatever their
    // rows.
    std::sort(selectedNow.begin(), selectedNow.end());
    std::vector<CacheItemPtr> selectedBefore = selected;
    std::sort(selectedBefore.begin(), selectedBefore.end());
    EXPECT_EQ(selectedNow, selectedBefore);

    // A newer order makes a running sort's result stale.
    list.setSortDescriptors({{SortKey::Filename, false}});
    list.setSortDescriptors(newestFirst);
    EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), newestFirst[0]));
    test::drainMainQueue();
    // The loop is turned before and after a pause, so a late result of the replaced text sort has
    // had time to arrive and must not be applied.
    QThread::msleep(300);
    test::drainMainQueue();
    EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), newestFirst[0]));
}

TEST(ResultList, ALongListTakesTheBackgroundOrderWithEveryRowFollowingItsItem)
{
    std::mt19937 random(13);
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    // Grows the list past the larger limit above which even a numeric sort runs in the background.
    while (list.content().size() <= ResultListController::kInlineNumericSortLimit)
        list.addObjects(mixedBatch(random, 5000));
    // Made only now, so just the changes from here on are checked.
    const MoveRecorder moves(list);

    const SortDescriptor bySize{SortKey::Size, true};
    list.setSortDescriptors({bySize});
    list.addObjects(mixedBatch(random, 200)); // joins the date order, then the sorted one
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return list.arrangedObjects() == expectedOrder(list.content(), bySize); }));
    // The recorder checks only the last change, the one that took the background order.
    moves.expectRowsFollowTheirItems();

    // A batch after the sort joins the new order.
    list.addObjects(mixedBatch(random, 100));
    // The background sort is done, so this batch is merged into the size order straight away.
    EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), bySize));
}

// Texts built to tie over long stretches: shared prefixes past any fixed number of characters, case,
// NUL characters, texts that are prefixes of others, and characters outside ASCII, some of which fold
// to ASCII letters (the Kelvin sign folds to k).
std::vector<CacheItemPtr> tyingTexts(std::mt19937 &random, int count)
{
    static const char16_t *const pieces[] = {u"a",      u"A",      u"b",      u"B",          u"k", u"K",
                                             u"\u212a", u"\u00e4", u"\u00c4", u"\U0001F600", u"/", u"0"};
    // Texts with a 150-character shared prefix tie far past their start.
    const QString longPrefix = QStringLiteral("https://cdn.example/") + QString(150, QLatin1Char('x'));
    std::vector<CacheItemPtr> items;
    for (int i = 0; i < count; ++i) {
        QString text = random() % 2 ? longPrefix : QString();
        // Up to 23 pieces, or none: an empty text or the bare prefix is a prefix of many others.
        const int length = int(random() % 24);
        for (int piece = 0; piece < length; ++piece)
            text +=
                random() % 13 ? QString::fromUtf16(pieces[random() % std::size(pieces)]) : QString(QChar(0));
        // All share one date, so only the texts order them.
        items.push_back(FakeCacheItem::make(text, day(1)));
    }
    return items;
}

TEST(ResultOrdering, OrdersTextsAsTheCaselessCompareDoesTiesInTheOrderGiven)
{
    std::mt19937 random(17);
    for (const bool asciiOnly : {true, false}) {
        std::vector<CacheItemPtr> items = tyingTexts(random, 3000);
        // The pass with only ASCII texts drops every item with a character above 0x7f.
        if (asciiOnly)
            std::erase_if(items, [](const CacheItemPtr &item) {
                const QString url = item->url();
                return std::any_of(url.begin(), url.end(), [](QChar c) { return c.unicode() > 0x7f; });
            });
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(std::string(asciiOnly ? "ASCII" : "mixed") +
                         (ascending ? " ascending" : " descending"));
            const SortDescriptor byUrl{SortKey::Url, ascending};
            // sortedOrder gives positions into items in sorted order, or nothing; a callback that
            // always answers false never cancels it.
            const std::optional<std::vector<quint32>> order =
                ResultOrdering({byUrl}).sortedOrder(items, [] { return false; });
            ASSERT_TRUE(order);
            std::vector<CacheItemPtr> sorted;
            // The positions are mapped back to items to compare with the reference order.
            for (quint32 index : *order)
                sorted.push_back(items[index]);
            EXPECT_EQ(sorted, expectedOrder(items, byUrl));
        }
    }
}

TEST(ResultOrdering, ACancelledSortGivesNoOrder)
{
    std::mt19937 random(19);
    const std::vector<CacheItemPtr> items = tyingTexts(random, 10000);
    for (const SortKey key : {SortKey::Url, SortKey::Date}) {
        int asked = 0;
        // The callback answers false the first time it is asked and true from then on, so the sort
        // is cancelled once it has started and must give no order, for a text key and a date key
        // alike.
        EXPECT_FALSE(ResultOrdering({{key, true}}).sortedOrder(items, [&] { return ++asked > 1; }));
    }
}

TEST(ResultList, OrdersSizesOfEitherSignednessByValue)
{
    ResultListController list;
    list.setSortDescriptors({{SortKey::Size, true}});
    // 2^64 - 1 is an unsigned value beyond any signed one.
    list.setContent({FakeCacheItem::make("huge", day(1), quint64(18446744073709551615ULL)),
                     FakeCacheItem::make("minus", day(1), qint64(-3)),
                     FakeCacheItem::make("ten", day(1), quint64(10)),
                     FakeCacheItem::make("five", day(1), qint64(5)),
                     FakeCacheItem::make("big", day(1), qint64(1) << 40)});
    // Ordered by value whatever the type: -3, 5, 10, 2^40, 2^64 - 1.
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"minus", "five", "ten", "big", "huge"}));
}

TEST(ResultList, OrdersTheLargestSizesByValueToo)
{
    // The largest sizes share one key, so only their values tell them apart.
    const quint64 top = quint64(1) << 63;
    // Values around 2^63, from -2^63 up to 2^64 - 1, in both signed and unsigned types.
    const std::vector<CacheItemPtr> items{
        FakeCacheItem::make("max", day(1), quint64(18446744073709551615ULL)),
        FakeCacheItem::make("top+5", day(1), top + 5),
        FakeCacheItem::make("signed max", day(1), qint64(top - 1)),
        FakeCacheItem::make("top", day(1), top),
        FakeCacheItem::make("unsigned top-1", day(1), top - 1),
        FakeCacheItem::make("min", day(1), qint64(-qint64(top - 1) - 1))};
    // Signed 2^63 - 1 and unsigned 2^63 - 1 are equal values and keep the order they were given
    // in.
    const QStringList expected{"min", "signed max", "unsigned top-1", "top", "top+5", "max"};
    // One list gets the items as one content and is sorted once; the other merges them one batch
    // at a time; both must agree.
    ResultListController inOneGo, oneByOne;
    inOneGo.setSortDescriptors({{SortKey::Size, true}});
    inOneGo.setContent(items);
    EXPECT_EQ(urls(inOneGo.arrangedObjects()), expected);
    oneByOne.setSortDescriptors({{SortKey::Size, true}});
    for (const CacheItemPtr &item : items)
        oneByOne.addObjects({item});
    EXPECT_EQ(urls(oneByOne.arrangedObjects()), expected);
}

TEST(ResultList, SelectionFollowsTheItemsThroughRearrangingAndRemoval)
{
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    list.setContent({FakeCacheItem::make("a", day(1)), FakeCacheItem::make("b", day(2)),
                     FakeCacheItem::make("c", day(3))});
    // Indexes 7 and -1 are outside the three rows and are dropped.
    list.setSelectionIndexes({0, 2, 7, -1}); // c and a; the others are out of range
    EXPECT_EQ(list.selectionIndexes(), IndexSet({0, 2}));

    int selectionChanges = 0;
    QObject::connect(&list, &ResultListController::selectionIndexesChanged, [&] { ++selectionChanges; });
    // The newer d goes on top and pushes c from row 0 to 1 and a from row 2 to 3, in one selection
    // change.
    list.addObjects({FakeCacheItem::make("d", day(4))});
    EXPECT_EQ(list.selectionIndexes(), IndexSet({1, 3}));
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"c", "a"}));
    EXPECT_EQ(selectionChanges, 1);

    // By URL a, b, c, d: the selected a and c are now rows 0 and 2.
    list.setSortDescriptors({{SortKey::Url, true}});
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"a", "c"}));
    EXPECT_EQ(list.selectionIndexes(), IndexSet({0, 2}));

    // Rows 0 and 3 are a and d; index 99 is beyond the list and ignored.
    list.removeObjectsAtArrangedObjectIndexes({0, 3, 99}); // a and d
    EXPECT_EQ(urls(list.content()), QStringList({"b", "c"}));
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"c"}));
    // The removed a leaves the selection; c is now row 1.
    EXPECT_EQ(list.selectionIndexes(), IndexSet({1}));

    list.setContent({});
    EXPECT_TRUE(list.selectionIndexes().empty());
}

TEST(ResultList, AnnouncesEachChangeBeforeAndAfter)
{
    ResultListController list;
    QStringList events;
    QObject::connect(&list, &ResultListController::arrangedObjectsAboutToChange,
                     [&] { events << QStringLiteral("will:%1").arg(list.arrangedObjects().size()); });
    QObject::connect(&list, &ResultListController::arrangedObjectsChanged,
                     [&] { events << QStringLiteral("did:%1").arg(list.arrangedObjects().size()); });
    QObject::connect(&list, &ResultListController::selectionIndexesChanged,
                     [&] { events << QStringLiteral("selection"); });

    list.addObjects({FakeCacheItem::make("a", day(1)), FakeCacheItem::make("b", day(2))});
    // An empty batch, an unchanged selection and an out-of-range removal announce nothing.
    list.addObjects({}); // nothing to announce
    list.setSelectionIndexes({1});
    list.setSelectionIndexes({1});                  // unchanged
    list.removeObjectsAtArrangedObjectIndexes({5}); // nothing there
    // Removing the selected row also changes the selection, announced after the rows.
    list.removeObjectsAtArrangedObjectIndexes({1});
    // Two items added, the selection changed once, then one row removed, which takes the selection
    // with it.
    EXPECT_EQ(events, QStringList({"will:0", "did:2", "selection", "will:2", "did:1", "selection"}));
}

TEST(ResultFeed, BatchesThatWaitJoinInOneChangeInTheirArrivalOrder)
{
    std::mt19937 random(5);
    const SortDescriptor byUrl{SortKey::Url, true};
    // The reference gets the same batches straight in, to show the content the feed must end with.
    ResultListController list, reference;
    list.setSortDescriptors({byUrl});
    ResultFeed feed(&list);
    int changes = 0;
    QObject::connect(&list, &ResultListController::arrangedObjectsChanged, [&] { ++changes; });

    // The first batch finds the feed idle; the next ones come before the loop turns.
    std::vector<std::vector<CacheItemPtr>> batches;
    for (int i = 0; i < 6; ++i)
        batches.push_back(mixedBatch(random, 30));
    for (const auto &batch : batches)
        feed.addObjects(batch);
    EXPECT_EQ(list.content(), batches.front());
    EXPECT_TRUE(feed.hasPendingObjects());

    ASSERT_TRUE(test::processEventsUntil([&] { return !feed.hasPendingObjects(); }));
    // One change for the first batch and one for the five that waited.
    EXPECT_EQ(changes, 2);
    for (const auto &batch : batches)
        reference.addObjects(batch);
    // Waiting batches join in the order they arrived.
    EXPECT_EQ(list.content(), reference.content());
    EXPECT_EQ(list.arrangedObjects(), expectedOrder(list.content(), byUrl));
}

TEST(ResultFeed, NewContentDropsTheBatchesStillWaiting)
{
    std::mt19937 random(9);
    ResultListController list;
    ResultFeed feed(&list);
    feed.addObjects(mixedBatch(random, 5));
    feed.addObjects(mixedBatch(random, 5));
    ASSERT_TRUE(feed.hasPendingObjects());

    // New content on the list drops whatever the feed still holds.
    list.setContent({});
    EXPECT_FALSE(feed.hasPendingObjects());
    // Turning the loop must not bring the dropped batches back.
    test::drainMainQueue();
    EXPECT_TRUE(list.content().empty());

    // The feed is idle again: the next batch joins at once.
    const std::vector<CacheItemPtr> next = mixedBatch(random, 3);
    feed.addObjects(next);
    // The idle feed adds this batch at once.
    EXPECT_EQ(list.content(), next);
}

TEST(ResultFeed, NoBatchJoinsWhileHeldBackAndAllJoinInOrderOnceFree)
{
    std::mt19937 random(13);
    ResultListController list;
    ResultFeed feed(&list);
    bool holdBack = true;
    // The feed asks the callback each time it would add a batch.
    feed.setHoldBack([&] { return holdBack; });

    // Held back even when idle, for several turns of the loop.
    const std::vector<CacheItemPtr> first = mixedBatch(random, 4), second = mixedBatch(random, 4);
    feed.addObjects(first);
    feed.addObjects(second);
    QElapsedTimer clock;
    clock.start();
    // Turns the loop for about 30 ms with the feed held back.
    test::processEventsUntil([&] { return clock.elapsed() >= 30; });
    EXPECT_TRUE(list.content().empty());
    EXPECT_TRUE(feed.hasPendingObjects());

    holdBack = false;
    // Freed, the feed adds everything that waited.
    ASSERT_TRUE(test::processEventsUntil([&] { return !feed.hasPendingObjects(); }));
    std::vector<CacheItemPtr> both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Both batches, in the order they were given.
    EXPECT_EQ(list.content(), both);
}

// Randomized rounds of what a long listing meets: batches straight in or through the feed while
// background sorts run, orders changed before a sort is done, removals by row and by item, new
// content mid-sort, and turns of the loop in between. After every step the rows are the content,
// each item once, and every change tells where each row went; once settled the rows are sorted.
class ListUnderLoad {
public:
    // feed_ is declared after list_, so the list exists when the feed is given its address.
    explicit ListUnderLoad(unsigned seed) : random_(seed), feed_(&list_)
    {
        QObject::connect(&list_, &ResultListController::arrangedObjectsAboutToChange,
                         [this] { before_ = list_.arrangedObjects(); });
        QObject::connect(&list_, &ResultListController::arrangedObjectsChanged, [this] { checkMoves(); });
    }

    void run(int steps)
    {
        // A fatal failure ends the run at once.
        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // The selected items before the step are what must stay selected, less any removed
            // ones.
            const std::set<const CacheItemInterface *> selected = itemSet(list_.selectedObjects());
            std::set<const CacheItemInterface *> removed;
            // New content or a new selection keeps no selected item.
            bool reselected = false;
            // Out of ten: two feed a batch, one adds straight in, two change the order, one
            // removes, one sets new content or a selection, and three turn the loop.
            switch (random_() % 10) {
            case 0:
            case 1:
                feedBatch(1 + random_() % 4000);
                break;
            case 2:
                addDirectly(1 + random_() % 3000);
                break;
            case 3:
            case 4:
                list_.setSortDescriptors({randomDescriptor()});
                break;
            case 5:
                removed = removeSome();
                break;
            case 6:
                if (random_() % 4 == 0) {
                    reselected = true;
                    // New content is up to 30000 items or none; the expected content becomes
                    // exactly this.
                    std::vector<CacheItemPtr> content = random_() % 2 ? batch(random_() % 30000) : batch(0);
                    expected_ = content;
                    list_.setContent(std::move(content));
                } else {
                    reselected = true;
                    selectSome();
                }
                break;
            default:
                turnTheLoop(int(random_() % 30));
                break;
            }
            checkRows();
            // The selection check is skipped after a failure so one fault does not cascade.
            if (!reselected && !::testing::Test::HasNonfatalFailure()) {
                std::set<const CacheItemInterface *> kept;
                std::set_difference(selected.begin(), selected.end(), removed.begin(), removed.end(),
                                    std::inserter(kept, kept.end()));
                EXPECT_EQ(itemSet(list_.selectedObjects()), kept);
            }
            // Failing, the run stops before settling.
            if (::testing::Test::HasNonfatalFailure())
                return;
        }
        settle();
    }

private:
    static std::set<const CacheItemInterface *> itemSet(const std::vector<CacheItemPtr> &items)
    {
        std::set<const CacheItemInterface *> set;
        for (const CacheItemPtr &item : items)
            set.insert(item.get());
        return set;
    }

    // Sorting the pointers lets a list be compared as a set of items and duplicates be found next
    // to each other.
    static std::vector<const CacheItemInterface *> sortedItems(const std::vector<CacheItemPtr> &items)
    {
        std::vector<const CacheItemInterface *> pointers(items.size());
        std::transform(items.begin(), items.end(), pointers.begin(),
                       [](const CacheItemPtr &item) { return item.get(); });
        std::sort(pointers.begin(), pointers.end());
        return pointers;
    }

    std::vector<CacheItemPtr> batch(size_t count) { return mixedBatch(random_, int(count)); }

    SortDescriptor randomDescriptor()
    {
        static const SortKey keys[] = {SortKey::Date, SortKey::Size, SortKey::Url, SortKey::Filename,
                                       SortKey::Type};
        return {keys[random_() % std::size(keys)], random_() % 2 == 0};
    }

    // Lists grow past the sizes that are sorted in the background, for numbers and texts alike.
    size_t grown(size_t count) const
    {
        // Below twice the numeric limit batches are eight times larger, so the list soon reaches
        // the sizes sorted in the background for every key.
        return list_.content().size() < 2 * ResultListController::kInlineNumericSortLimit ? 8 * count : count;
    }

    void feedBatch(size_t count)
    {
        const std::vector<CacheItemPtr> items = batch(grown(count));
        expected_.insert(expected_.end(), items.begin(), items.end());
        feed_.addObjects(items);
    }

    void addDirectly(size_t count)
    {
        // Straight in, the batch would overtake the ones waiting in the feed.
        if (feed_.hasPendingObjects())
            return feedBatch(count);
        const std::vector<CacheItemPtr> items = batch(grown(count));
        expected_.insert(expected_.end(), items.begin(), items.end());
        list_.addObjects(items);
    }

    std::set<const CacheItemInterface *> removeSome()
    {
        const std::vector<CacheItemPtr> &rows = list_.arrangedObjects();
        std::set<const CacheItemInterface *> removed;
        if (rows.empty())
            return removed;
        IndexSet indexes;
        // 1 to 200 random rows; repeats collapse in the index set.
        for (size_t i = 1 + random_() % 200; i > 0; --i)
            indexes.insert(qsizetype(random_() % rows.size()));
        for (qsizetype index : indexes)
            removed.insert(rows[size_t(index)].get());
        // The removed items leave the expected content too, in the same order as the rest.
        std::erase_if(expected_, [&](const CacheItemPtr &item) { return removed.count(item.get()) > 0; });
        // Removal goes either by rows or by the items in those rows.
        if (random_() % 2) {
            list_.removeObjectsAtArrangedObjectIndexes(indexes);
        } else {
            // The items are copied out before the removal changes the rows.
            std::vector<CacheItemPtr> items;
            for (qsizetype index : indexes)
                items.push_back(rows[size_t(index)]);
            list_.removeObjects(items);
        }
        return removed;
    }

    void selectSome()
    {
        IndexSet indexes;
        const size_t count = list_.arrangedObjects().size();
        // 0 to 39 rows, so an empty selection can be set; a count of 0 skips the loop and with it
        // the modulo.
        for (size_t i = random_() % 40; i > 0 && count > 0; --i)
            indexes.insert(qsizetype(random_() % count));
        list_.setSelectionIndexes(indexes);
    }

    void turnTheLoop(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        // Each pass handles events for at most 5 ms, and the loop runs at least once even for 0
        // ms.
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (clock.elapsed() < ms);
    }

    // The content is what went in, in its order, less what left and what still waits in the feed;
    // the rows are the content, each item once.
    void checkRows()
    {
        const std::vector<CacheItemPtr> &content = list_.content();
        // Items still waiting in the feed are not in the content yet, so the content must match a
        // leading part of what went in.
        ASSERT_LE(content.size(), expected_.size());
        ASSERT_TRUE(std::equal(content.begin(), content.end(), expected_.begin()))
            << "the content is not the items added, in their order";
        const std::vector<const CacheItemInterface *> items = sortedItems(content);
        // On sorted pointers, two equal neighbours mean one item is in the content twice.
        ASSERT_EQ(std::adjacent_find(items.begin(), items.end()), items.end())
            << "an item is in the content twice";
        // The rows hold the same items as the content.
        ASSERT_EQ(sortedItems(list_.arrangedObjects()), items) << "the rows are not the content";
    }

    // Each row that stayed is found where movedIndex says.
    void checkMoves()
    {
        // While the content is being replaced, no old row keeps a place, so there are no moves to
        // check.
        if (list_.isReplacingContent())
            return;
        const std::vector<CacheItemPtr> &rows = list_.arrangedObjects();
        for (size_t row = 0; row < before_.size(); ++row) {
            const qsizetype moved = list_.movedIndex(qsizetype(row));
            // A row that went nowhere is skipped.
            if (moved < 0)
                continue;
            ASSERT_LT(size_t(moved), rows.size()) << row;
            ASSERT_EQ(rows[size_t(moved)], before_[row]) << row;
        }
    }

    void settle()
    {
        // The feed must empty first so that the content is final.
        ASSERT_TRUE(test::processEventsUntil([&] { return !feed_.hasPendingObjects(); }));
        // The order is worked out once, from the final content and the descriptor in use.
        const std::vector<CacheItemPtr> sorted =
            expectedOrder(list_.content(), list_.sortDescriptors().front());
        // Up to 30 s for a background sort to deliver its order.
        ASSERT_TRUE(test::processEventsUntil([&] { return list_.arrangedObjects() == sorted; }, 30000))
            << "the rows never took the order asked for";
        // Nothing may be missing from or added to the content.
        ASSERT_EQ(list_.content(), expected_);
        checkRows();
    }

    std::mt19937 random_;
    ResultListController list_;
    ResultFeed feed_;
    std::vector<CacheItemPtr> expected_;
    std::vector<CacheItemPtr> before_;
};

TEST(ResultList, KeepsEachItemInOneRowThroughBatchesSortsRemovalsAndNewContent)
{
    // Eight seeds of 60 steps each; the first failing seed ends the test.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ListUnderLoad list(seed);
        list.run(60);
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
