#include "support/FakeCacheItem.h"
#include "ui/ResultListController.h"

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::FakeCacheItem;

namespace {

QDateTime day(int n)
{
    return QDateTime(QDate(2024, 1, n), QTime(12, 0));
}

QStringList urls(const std::vector<CacheItemPtr> &items)
{
    QStringList list;
    for (const auto &item : items)
        list << item->url();
    return list;
}

const std::vector<SortDescriptor> newestFirst{{QStringLiteral("date"), false}};

TEST(ResultList, MergesEachBatchIntoTheSortedOrderKeepingArrivalOrderForEqualKeys)
{
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    list.addObjects({FakeCacheItem::make("a", day(2)), FakeCacheItem::make("b", day(5)),
                     FakeCacheItem::make("c", day(2))});
    list.addObjects({FakeCacheItem::make("d", day(9)), FakeCacheItem::make("e", day(2)),
                     FakeCacheItem::make("f", QDateTime())});
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"d", "b", "a", "c", "e", "f"}));
    EXPECT_EQ(urls(list.content()), QStringList({"a", "b", "c", "d", "e", "f"}));

    list.setSortDescriptors({{QStringLiteral("date"), true}});
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"f", "a", "c", "e", "b", "d"}));
}

TEST(ResultList, OrdersSizesOfEitherSignednessByValue)
{
    ResultListController list;
    list.setSortDescriptors({{QStringLiteral("size"), true}});
    list.setContent({FakeCacheItem::make("huge", day(1), quint64(18446744073709551615ULL)),
                     FakeCacheItem::make("minus", day(1), qint64(-3)),
                     FakeCacheItem::make("ten", day(1), quint64(10)),
                     FakeCacheItem::make("five", day(1), qint64(5)),
                     FakeCacheItem::make("big", day(1), qint64(1) << 40)});
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"minus", "five", "ten", "big", "huge"}));
}

TEST(ResultList, SelectionFollowsTheItemsThroughRearrangingAndRemoval)
{
    ResultListController list;
    list.setSortDescriptors(newestFirst);
    list.setContent({FakeCacheItem::make("a", day(1)), FakeCacheItem::make("b", day(2)),
                     FakeCacheItem::make("c", day(3))});
    list.setSelectionIndexes({0, 2, 7, -1}); // c and a; the others are out of range
    EXPECT_EQ(list.selectionIndexes(), IndexSet({0, 2}));

    int selectionChanges = 0;
    QObject::connect(&list, &ResultListController::selectionIndexesChanged, [&] { ++selectionChanges; });
    list.addObjects({FakeCacheItem::make("d", day(4))});
    EXPECT_EQ(list.selectionIndexes(), IndexSet({1, 3}));
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"c", "a"}));
    EXPECT_EQ(selectionChanges, 1);

    list.setSortDescriptors({{QStringLiteral("url"), true}});
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"a", "c"}));
    EXPECT_EQ(list.selectionIndexes(), IndexSet({0, 2}));

    list.removeObjectsAtArrangedObjectIndexes({0, 3, 99}); // a and d
    EXPECT_EQ(urls(list.content()), QStringList({"b", "c"}));
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"c"}));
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
    list.addObjects({}); // nothing to announce
    list.setSelectionIndexes({1});
    list.setSelectionIndexes({1});                  // unchanged
    list.removeObjectsAtArrangedObjectIndexes({5}); // nothing there
    list.removeObjectsAtArrangedObjectIndexes({1});
    EXPECT_EQ(events, QStringList({"will:0", "did:2", "selection", "will:2", "did:1", "selection"}));
}

} // namespace
