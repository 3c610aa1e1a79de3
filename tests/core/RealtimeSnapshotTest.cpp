#include "core/RealtimeSnapshot.h"

#include <gtest/gtest.h>

namespace
{
struct Counted
{
    explicit Counted (int v, int& liveCount) : value (v), live (liveCount) { ++live; }
    ~Counted() { --live; }

    const int value;
    int& live;
};
} // namespace

TEST (RealtimeSnapshotTest, ARetiredSnapshotLivesUntilNoReaderIsLeft)
{
    int live = 0;
    RealtimeSnapshot<Counted> snapshots (std::make_shared<const Counted> (1, live));

    {
        auto reader = snapshots.read();
        snapshots.publish (std::make_shared<const Counted> (2, live));

        EXPECT_EQ (reader->value, 1);           // the reader keeps what it took
        EXPECT_EQ (snapshots.read()->value, 2); // a new reader sees the new one
        EXPECT_EQ (live, 2);
        EXPECT_EQ (snapshots.getNumRetired(), 1u);

        snapshots.collectGarbage(); // a reader is active: nothing is freed
        EXPECT_EQ (live, 2);
    }

    snapshots.collectGarbage();
    EXPECT_EQ (live, 1);
    EXPECT_EQ (snapshots.getNumRetired(), 0u);

    // A shared reference outlives publishing and collection, and is freed by its holder.
    auto shared = snapshots.getShared();
    snapshots.publish (std::make_shared<const Counted> (3, live));
    EXPECT_EQ (shared->value, 2);
    EXPECT_EQ (live, 2);
    shared.reset();
    EXPECT_EQ (live, 1);
}

TEST (RealtimeSnapshotTest, PublishingWithoutReadersFreesTheReplacedSnapshotAtOnce)
{
    int live = 0;
    RealtimeSnapshot<Counted> snapshots (std::make_shared<const Counted> (0, live));

    for (int i = 1; i <= 100; ++i)
        snapshots.publish (std::make_shared<const Counted> (i, live));

    EXPECT_EQ (live, 1);
    EXPECT_EQ (snapshots.read()->value, 100);
}
