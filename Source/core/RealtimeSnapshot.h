#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** Publishes immutable snapshots of a model object to the audio thread.

    The message thread builds a new `std::shared_ptr<const T>` after each edit and hands it to
    `publish`, which swaps it in with one atomic exchange. Readers on any thread call `read()`,
    which is wait-free and allocation-free (two atomic counter updates and one atomic load), and
    keep the returned `Reader` for as long as they use the snapshot: a snapshot replaced meanwhile
    stays alive until no reader is left.

    Replaced snapshots are retired, never freed by a reader: the message thread frees them in
    `publish` or `collectGarbage` once it sees no reader active, so the audio thread never runs a
    destructor or a deallocation. (C++17's atomic functions for shared_ptr take a mutex inside
    libstdc++, which is why the exchange is done on a pointer to an immutable node instead.)

    Audio thread, once per block:
    @code
    auto snapshot = publisher.read();   // wait-free
    use (*snapshot);                    // consistent for the whole block
    @endcode                            // the Reader ends before the block returns

    `publish`, `collectGarbage` and the destructor belong to one thread (the message thread); no
    Reader may outlive the publisher.
*/
template <typename T>
class RealtimeSnapshot
{
    struct Node
    {
        explicit Node (std::shared_ptr<const T> v) : value (std::move (v)) {}
        const std::shared_ptr<const T> value;
    };

public:
    /** A snapshot held for reading; wait-free to take and to release. */
    class Reader
    {
    public:
        Reader (Reader&& other) noexcept : node (other.node), readers (other.readers) { other.readers = nullptr; }
        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;
        Reader& operator= (Reader&&) = delete;

        ~Reader()
        {
            if (readers != nullptr)
                readers->fetch_sub (1, std::memory_order_seq_cst);
        }

        const T& operator*() const noexcept { return *node->value; }
        const T* operator->() const noexcept { return node->value.get(); }
        const T* get() const noexcept { return node->value.get(); }

    private:
        friend class RealtimeSnapshot;
        Reader (const Node* n, std::atomic<int>* r) noexcept : node (n), readers (r) {}

        const Node* node;
        std::atomic<int>* readers;
    };

    explicit RealtimeSnapshot (std::shared_ptr<const T> initial)
        : owner (std::make_unique<const Node> (std::move (initial)))
    {
        jassert (owner->value != nullptr);
        current.store (owner.get(), std::memory_order_seq_cst);
    }

    ~RealtimeSnapshot()
    {
        // Whoever reads must have stopped before the publisher goes (the audio device is closed
        // before the model objects are deleted).
        jassert (activeReaders.load() == 0);
    }

    /** Any thread; wait-free and allocation-free. */
    Reader read() const noexcept
    {
        activeReaders.fetch_add (1, std::memory_order_seq_cst);
        return Reader (current.load (std::memory_order_seq_cst), &activeReaders);
    }

    /** A shared reference for a worker that keeps the snapshot longer (an export). Not for the
        audio thread: dropping the last reference there would free the snapshot there. */
    std::shared_ptr<const T> getShared() const
    {
        const auto reader = read();
        return reader.node->value;
    }

    /** Message thread: makes the snapshot current; the one it replaces is retired. */
    void publish (std::shared_ptr<const T> next)
    {
        jassert (next != nullptr);

        if (next == nullptr)
            return;

        auto node = std::make_unique<const Node> (std::move (next));
        current.exchange (node.get(), std::memory_order_seq_cst);
        retired.push_back (std::move (owner));
        owner = std::move (node);
        collectGarbage();
    }

    /** Message thread: frees the retired snapshots when no reader is active. A reader that
        starts after this check loads the current snapshot, never a retired one. */
    void collectGarbage()
    {
        if (! retired.empty() && activeReaders.load (std::memory_order_seq_cst) == 0)
            retired.clear();
    }

    size_t getNumRetired() const noexcept { return retired.size(); }

private:
    std::atomic<const Node*> current { nullptr };
    mutable std::atomic<int> activeReaders { 0 };
    std::unique_ptr<const Node> owner;
    std::vector<std::unique_ptr<const Node>> retired;

    JUCE_DECLARE_NON_COPYABLE (RealtimeSnapshot)
};
