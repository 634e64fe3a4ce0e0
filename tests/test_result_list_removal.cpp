// Removing rows by their items: the rows are found where the items stand when the removal comes,
// whatever was added or sorted since the items were taken.
#include "support/FakeCacheItem.h"
#include "ui/ResultListController.h"

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::FakeCacheItem;

namespace {

QStringList urls(const std::vector<CacheItemPtr> &items)
{
    QStringList list;
    for (const auto &item : items)
        list << item->url();
    return list;
}

TEST(ResultListRemoval, RemovesEveryRowOfTheItemsWhereverTheyStandNow)
{
    ResultListController list;
    list.setSortDescriptors({{SortKey::Url, true}});
    const auto b = FakeCacheItem::make("b", {}), d = FakeCacheItem::make("d", {}),
               f = FakeCacheItem::make("f", {});
    list.addObjects({d, b, f});
    list.setSelectionIndexes({0, 1}); // b and d
    const std::vector<CacheItemPtr> confirmed = list.selectedObjects();

    // Meanwhile rows arrive before and between them, the order turns, and one item shows twice.
    list.addObjects({FakeCacheItem::make("a", {}), FakeCacheItem::make("c", {}), d});
    list.setSortDescriptors({{SortKey::Url, false}});
    list.setSelectionIndexes({0, 3}); // f and c
    ASSERT_EQ(urls(list.arrangedObjects()), QStringList({"f", "d", "d", "c", "b", "a"}));

    list.removeObjects(confirmed);
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"f", "c", "a"}));
    EXPECT_EQ(urls(list.content()), QStringList({"f", "a", "c"}));
    EXPECT_EQ(urls(list.selectedObjects()), QStringList({"f", "c"}));

    // Items that the list does not hold (an equal one, or none at all) are passed over.
    list.removeObjects({FakeCacheItem::make("f", {})});
    list.removeObjects({});
    EXPECT_EQ(urls(list.arrangedObjects()), QStringList({"f", "c", "a"}));
}

} // namespace
