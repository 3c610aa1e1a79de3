#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The chat side panel. This build has no chat connection: the panel holds the credentials, has no
    friends to wait for and never has unread messages. */
class ChatPanel : public juce::Component
{
public:
    ChatPanel();
    ~ChatPanel() override;

    void setAuth (const juce::String& token, const juce::String& userId);
    void setOnMessageReceivedCallback (std::function<void()> callback) { onMessageReceived = std::move (callback); }

    bool isFriendsListLoaded() const { return true; }
    int getTotalUnreadCount() const { return 0; }

    void paint (juce::Graphics&) override;

private:
    juce::String authToken, currentUserId;
    std::function<void()> onMessageReceived;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatPanel)
};
