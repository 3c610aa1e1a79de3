#pragma once

#include "AutomationTarget.h"

#include <vector>

namespace lumivard::automation
{
/** The values of all readable automation lanes at one tick, written by
    `AutomationManager::evaluateAllAt (ticks, values)` on the audio thread into storage allocated
    up front, so evaluating allocates nothing. One entry per parameter id (of two lanes with one id
    the later one wins), each with its parsed target.

    The playback engine keeps one instance, made on the message thread (for instance at prepare
    time). When the project has more distinct parameters than the capacity, the first ones are
    evaluated and `hasOverflowed` tells the engine to make a larger one on the message thread.
*/
class AutomationValues
{
public:
    static constexpr size_t defaultCapacity = 4096;

    struct Value
    {
        AutomationTarget target;
        float value = 0.0f;
    };

    explicit AutomationValues (size_t capacity = defaultCapacity) : values (capacity) {}

    size_t size() const noexcept { return count; }
    size_t capacity() const noexcept { return values.size(); }
    bool hasOverflowed() const noexcept { return overflowed; }
    const Value& operator[] (size_t index) const noexcept { return values[index]; }
    const Value* begin() const noexcept { return values.data(); }
    const Value* end() const noexcept { return values.data() + count; }

    void clear() noexcept
    {
        count = 0;
        overflowed = false;
    }

    /** False (and marked overflowed) when full. */
    bool add (const AutomationTarget& target, float value) noexcept
    {
        if (count == values.size())
        {
            overflowed = true;
            return false;
        }

        values[count++] = { target, value };
        return true;
    }

private:
    std::vector<Value> values;
    size_t count = 0;
    bool overflowed = false;
};
} // namespace lumivard::automation
