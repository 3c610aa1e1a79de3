#pragma once

#include "FriendList.h"
#include "KeptChatMessages.h"
#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"
#include "sync/SocketIOClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumivard::social
{
struct ApiReply;
}

#include <atomic>
#include <deque>
#include <memory>

/** One row of the chat's friend list. */
struct ChatFriend
{
    juce::String id, userId, username, email, firstName, lastName;
    int unreadCount = 0;

    /** The user name, the e-mail, "first last", else the user id. */
    juce::String displayName() const;
};

/** The one-to-one chat: the friend list with unread counts, a conversation with its history and
    live messages, and the chat socket on the "/chat" namespace (ChatSocket.cpp). Message thread
    only, except the socket's worker, which only posts received frames here. The history and the
    read marks run on the request service (ChatConversation.cpp): the conversation says "Loading…"
    until its history is there.

    A lost chat connection is opened again by itself (1 s, doubling to 30 s) while the user is
    signed in; once joined again it reads what it missed (the unread counts, the friend list, the
    open conversation's history) and sends again, under the same ids, the messages the server had
    not confirmed: the server keeps one copy of each; one sent while the chat is down waits with
    them. Those still unconfirmed when the panel goes (the workspace closes) or another sign-in
    takes its place are kept on this computer and sent at that user's next sign-in to the same
    server (KeptChatMessages), never shown to or sent as another user. */
class ChatPanel : public juce::Component,
                  public juce::ListBoxModel,
                  private FriendList::Listener,
                  public juce::Button::Listener,
                  public juce::TextEditor::Listener,
                  public juce::KeyListener
{
public:
    struct ChatMessage
    {
        juce::String id, senderId, senderName, message, createdAt; // createdAt: the display time
        bool isOwn = false, isRead = false;
    };

    /** One message of the conversation: own messages in a pink bubble on the right, others' in a
        white one on the left under the sender's name, the time underneath. */
    class MessageBubble : public juce::Component
    {
    public:
        MessageBubble (const ChatMessage& message, int maxWidth);
        ~MessageBubble() override;

        int calculateOptimalHeight() const;
        void paint (juce::Graphics&) override;
        void resized() override {}
        void drawWrappedText (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour) const;

        juce::String id, senderId, senderName, message, createdAt;
        bool isOwn = false, isRead = false;
        int maxWidth = 0;
        bool showTimestamp = true;

    private:
        juce::DropShadowEffect shadow;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBubble)
    };

    ChatPanel();
    ~ChatPanel() override;

    /** The height in which the panel shows one message of a conversation between its header and
        its input (a friend's one-line message is about 100 px with its margin), or one friend of
        its list (see resized). */
    static constexpr int minimumHeight = 60 + 8 + 104 + 8 + 90;

    void setAuth (const juce::String& token, const juce::String& userId);
    void setOnMessageReceivedCallback (std::function<void()> callback) { onMessageReceived = std::move (callback); }
    /** True before login and once the friend list was read in this sign-in, even when it is empty
        (a user without friends can still open the panel); false until then and after failed loads. */
    bool isFriendsListLoaded() const { return authToken.isEmpty() || friendList->hasLoaded(); }

    /** Shows the workspace's friend list, which must outlive the panel; without one the panel
        loads a list of its own. */
    void useFriendList (FriendList&);
    FriendList& getFriendList() const { return *friendList; }
    /** What the empty friend list says ("Loading…", why it failed, "No friends yet"), else empty. */
    juce::String getFriendsNote() const { return friendsNote.isVisible() ? friendsNote.getText() : juce::String(); }
    /** What the open conversation says over its messages ("Loading…" until the history is there), else empty. */
    juce::String getConversationNote() const { return historyNote.isVisible() ? historyNote.getText() : juce::String(); }
    /** The open conversation's history is on its way. */
    bool isLoadingHistory() const { return historyRequests.isBusy(); }
    /** Shown over the friends when their list could not be read, with Retry. */
    LoadFailureNote& getFriendsFailureNote() { return friendsFailure; }
    /** Shown over the conversation when its history could not be read, with Retry. */
    LoadFailureNote& getHistoryFailureNote() { return historyFailure; }
    /** Every row's count, and the pending counts of senders without a row. */
    int getTotalUnreadCount() const;
    /** Runs when the chat connection is joined, lost or tried again (the workspace's status bar). */
    std::function<void()> onConnectionChanged;
    /** The connection was lost and will be tried again. */
    bool isReconnecting() const { return reconnectPending; }
    /** Messages sent (or waiting for the chat to come back) that the server has neither echoed nor
        refused yet: sent again once the chat is joined. */
    int getUnconfirmedCount() const { return (int) unconfirmed.size(); }
    /** Events sent on this connection (messages, room joins, the sign-in) whose answer has not come. */
    int getAwaitedAnswerCount() const { return (int) awaitedAnswers.size(); }
    /** The last conversation room the server said this connection joined. */
    const juce::String& getJoinedRoom() const { return joinedRoom; }

    /** Asks the friend list to load again; its reply rebuilds the rows. */
    void loadFriends();
    void joinSelectedFriendRoom();
    void showConversationView();
    void showListView();
    void loadChatHistory();
    void renderMessages();
    void markMessagesAsReadInBackend (const juce::StringArray& messageIds);
    void markRoomAsReadInBackend (const juce::String& roomId);
    void addMessage (const juce::String& id, const juce::String& senderId, const juce::String& senderName,
                     const juce::String& text, bool isOwn, const juce::String& createdAt);
    void sendCurrentMessage();

    // The chat socket (ChatSocket.cpp).
    void connectIfNeeded();
    void disconnectSocket();
    juce::String buildWebSocketTarget() const;
    /** False when nothing went out (not connected, or the frame is larger than the server takes). */
    bool sendSocketIoEvent (const juce::String& eventName, const juce::var& data);
    void handleSocketFrame (const juce::String& text);
    static juce::String generateRoomId (const juce::String& a, const juce::String& b);
    static juce::String extractJsonValue (const juce::String& json, const juce::String& key);

    // Framework overrides
    void paint (juce::Graphics&) override;
    void resized() override;
    int getNumRows() override { return friends.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    juce::String getTooltipForRow (int row) override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;

    // State, for the workspace and tests.
    const juce::Array<ChatFriend>& getFriends() const { return friends; }
    const juce::Array<ChatMessage>& getMessages() const { return messages; }
    int getSelectedFriendIndex() const { return selectedFriendIndex; }
    int getViewMode() const { return viewMode; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getTitleText() const { return titleLabel.getText(); }
    bool isNamespaceJoined() const { return namespaceJoined.load(); }
    bool isSocketConnected() const { return socketConnected.load(); }
    /** A connection is being opened (started, not joined yet). */
    bool isConnecting() const { return socketStarted.load() && ! namespaceJoined.load(); }
    juce::TextEditor& getMessageInput() { return messageInput; }
    juce::ListBox& getFriendsListBox() { return friendsList; }
    juce::Component& getMessagesContainer() { return messagesContainer; }
    juce::Button& getBackButton() { return backButton; }
    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getStatusLabel() { return statusLabel; }
    /** The header's connection dot: green while the chat is joined. */
    juce::Rectangle<int> getConnectionDotArea() const;
    void selectFriend (int row);

private:
    void friendListChanged (FriendList&) override;
    void rebuildRows();
    void showListState();
    void foldPendingUnread();
    void clearBubbles();
    void addMessageEntry (const juce::String& id, const juce::String& senderId, const juce::String& senderName,
                          const juce::String& text, bool isOwn, const juce::String& createdAt, bool unescape);
    void postToPanel (std::function<void (ChatPanel&)> step);
    /** An event of the chat socket: parsed (on the worker, for the socket's frames), or void with
        the payload's text for the text scan that remains for payloads the parser refuses. */
    void readIncomingMessage (const juce::var& parsed, const juce::String& payload);
    void confirmSent (const juce::String& clientId, const juce::String& text);
    void refusalReceived (const juce::var& data);
    /** The connection ended (message thread): the reason shown, a retry scheduled. */
    void connectionEnded (const juce::String& why, bool failed);
    void scheduleReconnect();
    void namespaceJoinedAgain();
    void resendUnconfirmed();
    /** The messages kept at the last close for this sign-in join the unconfirmed ones. */
    void takeKeptMessages();
    /** At the close: the unconfirmed messages are kept for the next sign-in. */
    void keepUnconfirmedMessages();
    /** A confirmation or refusal took one: once none waits, the kept file has done its work. */
    void unconfirmedTaken();
    bool sendChatMessage (const juce::String& clientId, const juce::String& room, const juce::String& text);
    void loadUnreadCounts();
    void unreadCountsArrived (const lumivard::social::ApiReply&);
    void historyArrived (const lumivard::social::ApiReply&);
    void showHistoryState();

    juce::Label titleLabel { {}, "Chat" };
    juce::TextButton backButton { "<" };
    juce::ListBox friendsList { "friendsList", this };
    juce::Viewport messagesViewport;
    juce::Component messagesContainer;
    juce::OwnedArray<MessageBubble> bubbles; // one per message, in order
    static constexpr int bubbleMargin = 14;
    int renderedWidth = 0, nextBubbleY = bubbleMargin;
    juce::TextEditor messageInput { "Enter Message" };
    juce::TextButton sendButton { "Send" };
    /** The header's status line, laid out again when its text changes: a long one takes more lines. */
    struct StatusLine : juce::Label
    {
        std::function<void()> onTextChange;
        void textWasChanged() override
        {
            if (onTextChange)
                onTextChange();
        }
    };
    StatusLine statusLabel;
    static constexpr float statusFontHeight = 12.0f;
    static constexpr int maxStatusLines = 3; // a longer status ends in "..." and is whole in its tooltip
    /** The lines the status text takes at this width of its line. */
    int statusLineCount (int width) const;
    /** The header: the title, and the status line under it. */
    int headerHeight() const;
    std::function<void()> onMessageReceived;

    juce::Array<ChatFriend> friends;
    int selectedFriendIndex = -1;
    int viewMode = 0;
    std::unique_ptr<FriendList> ownFriendList = std::make_unique<FriendList>();
    FriendList* friendList = ownFriendList.get(); // the workspace's once it gives one
    juce::Label friendsNote, historyNote;
    LoadFailureNote friendsFailure, historyFailure;
    juce::HashMap<juce::String, int> pendingUnread;
    juce::Array<ChatMessage> messages;
    // Sent messages the server has neither echoed nor refused yet, oldest first.
    using Unconfirmed = KeptChatMessages::Message;
    std::deque<Unconfirmed> unconfirmed;
    // What this connection sent that the server will answer (a reply or an "error"), in order: the
    // server answers a socket's events in the order they came, so a refusal belongs to the oldest.
    // A message is "sendMessage:<its id>", anything else the event's name.
    std::deque<juce::String> awaitedAnswers;
    juce::String joinedRoom;
    /** The oldest awaited answer, when it is one of this kind (a message's by its id), is taken. */
    void answerArrived (const juce::String& awaited);
    // The file the messages kept at the last close came from (this sign-in's), until all are confirmed.
    juce::File keptFile;
    juce::String signedInServer; // the backend address at sign-in, whose file keeps this user's messages
    // What a user had typed and not sent when another signed in here, by user id, for their return.
    juce::HashMap<juce::String, juce::String> drafts;
    static constexpr size_t maxUnconfirmed = (size_t) KeptChatMessages::maxMessages;
    // Unread counts the server gave for friends whose rows are not there yet.
    juce::HashMap<juce::String, int> serverUnread;
    juce::StringArray readSinceUnreadAsked; // conversations marked read while the counts were on their way

    juce::String authToken, userId;
    std::unique_ptr<lumivard::net::SocketIOClient> socketClient;
    std::atomic<bool> socketStarted { false }, socketConnected { false }, namespaceJoined { false };
    std::atomic<int> socketGeneration { 0 }; // posts of an older attempt are dropped
    int failedReconnects = 0;                // attempts since the last join
    bool reconnectPending = false, everJoined = false;
    int reconnectGeneration = 0; // a new sign-in ends the retry scheduled before it
    // Last: their replies stop before the rest goes.
    lumivard::net::PendingRequests historyRequests, readMarkRequests, unreadRequests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatPanel)
};

/** "Mar 5, 2:07 PM" from an ISO 8601 text read at fixed positions (clock time as written); the
    current local time for a text that does not fit. */
juce::String formatTimestamp (const juce::String& isoTime);

/** True when a word of the text is at least width - 4 pixels wide in the font. */
bool needsCharacterWrap (const juce::String& text, const juce::Font& font, int width);

/** Replaces \r\n, \n, \r (line feeds), \t, \" and \\ escape sequences, in that order. */
juce::String unescapeCommonEscapes (const juce::String& text);
