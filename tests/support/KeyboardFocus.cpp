/*
 * Turns text into key presses and posts each as its own message, so the focus is looked up when
 * that key's turn comes.
 */
#include "KeyboardFocus.h"

#include "TestEnvironment.h"

#include <memory>

namespace lumivard::test
{
bool typeKeys (const juce::Array<juce::KeyPress>& keys, int timeoutMs)
{
    // Shared, since messages still queued after a time-out run later; keys that find no focus
    // count too.
    auto delivered = std::make_shared<int> (0);

    for (const auto& key : keys)
    {
        juce::MessageManager::callAsync ([key, delivered] {
            ++*delivered;

            if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
                if (auto* peer = focused->getPeer())
                    peer->handleKeyPress (key);
        });
    }

    return runMessageLoopUntil ([&] { return *delivered == keys.size(); }, timeoutMs);
}

juce::Array<juce::KeyPress> keysOf (const juce::String& text)
{
    juce::Array<juce::KeyPress> keys;

    for (auto c : text)
        keys.add (juce::KeyPress ((int) c, {}, c));

    return keys;
}
} // namespace lumivard::test
