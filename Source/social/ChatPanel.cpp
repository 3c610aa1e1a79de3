#include "ChatPanel.h"

#include "SocialApi.h"
#include "UserRow.h"
#include "core/Palette.h"

#include <cmath>

using lumivard::social::makeObject;

namespace
{
constexpr int reloadAfterUnknownSenderMs = 100;
constexpr int foldAfterUnknownSenderMs = 500;

juce::String stripControlCharacters (const juce::String& text)
{
    juce::String result;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if ((c >= 0x01 && c <= 0x08) || c == 0x0b || c == 0x0c || c == 0x0e || c == 0x0f)
            continue;

        result += juce::String::charToString (c);
    }

    return result;
}
} // namespace

juce::String ChatFriend::displayName() const
{
    if (username.isNotEmpty())
        return username;

    if (email.isNotEmpty())
        return email;

    if (firstName.isNotEmpty() || lastName.isNotEmpty())
        return (firstName + " " + lastName).trim();

    return userId;
}

ChatPanel::ChatPanel()
{
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setMinimumHorizontalScale (1.0f); // a long name is shortened, never squeezed
    backButton.onClick = [this] { showListView(); };
    backButton.setTooltip ("Back to the friend list");
    backButton.setColour (juce::TextButton::buttonColourId, Palette::chatAccentDark);
    backButton.setColour (juce::TextButton::textColourOffId, Palette::text);
    backButton.setConnectedEdges (0);
    friendsList.setRowHeight (40);
    messagesViewport.setViewedComponent (&messagesContainer, false);
    messagesViewport.setScrollBarsShown (true, false);
    messageInput.setTooltip ("Enter your message here");
    messageInput.setMultiLine (true, true);
    messageInput.setReturnKeyStartsNewLine (false);
    messageInput.setCaretVisible (true);
    messageInput.setScrollbarsShown (true);
    messageInput.setWantsKeyboardFocus (true);
    messageInput.addListener (this);
    messageInput.addKeyListener (this);
    sendButton.addListener (this);
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);
    statusLabel.setFont (juce::Font (statusFontHeight));
    statusLabel.setMinimumHorizontalScale (1.0f); // a long status wraps, never squeezed
    statusLabel.onTextChange = [this] {
        statusLabel.setTooltip (statusLabel.getText());
        resized();
        repaint();
    };
    friendsNote.setJustificationType (juce::Justification::centredTop);
    friendsNote.setColour (juce::Label::textColourId, Palette::lightText);
    friendsNote.setInterceptsMouseClicks (false, false);
    historyNote.setJustificationType (juce::Justification::centredTop);
    historyNote.setColour (juce::Label::textColourId, Palette::textOnLight);
    historyNote.setInterceptsMouseClicks (false, false);
    friendList->addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &backButton, &friendsList, &messagesViewport, &messageInput, &sendButton, &statusLabel, &friendsNote, &historyNote })
        addAndMakeVisible (child);

    friendsNote.setVisible (false);
    historyNote.setVisible (false);
    addChildComponent (friendsFailure);
    addChildComponent (historyFailure);
    friendsFailure.onRetry = [this] { loadFriends(); };
    historyFailure.onRetry = [this] { loadChatHistory(); };

    resized();
}

ChatPanel::~ChatPanel()
{
    statusLabel.onTextChange = nullptr;
    keepUnconfirmedMessages();
    friendList->removeListener (this);
    disconnectSocket();
    messageInput.removeKeyListener (this);
    clearBubbles();
}

void ChatPanel::setAuth (const juce::String& token, const juce::String& newUserId)
{
    // Another sign-in (or none): the old connection and what waited on it end.
    const auto signedInAnew = token != authToken || newUserId != userId;

    if (signedInAnew)
    {
        // What the last user sent and the server never confirmed stays that user's: kept for their
        // next sign-in to this server, never shown to or sent as the next one.
        keepUnconfirmedMessages();
        unconfirmed.clear();
        keptFile = juce::File();
        disconnectSocket();
        everJoined = false;
        failedReconnects = 0;
        serverUnread.clear();
        statusLabel.setText ({}, juce::dontSendNotification);

        // Their open conversation and what they typed in it are theirs too: the typed text waits
        // here for their return.
        if (userId.isNotEmpty() && messageInput.getText().isNotEmpty())
            drafts.set (userId, messageInput.getText());

        messageInput.setText (drafts.contains (newUserId) ? drafts[newUserId] : juce::String(), false);
        drafts.remove (newUserId);
        showListView();
        messages.clear();
        clearBubbles();
    }

    authToken = token;
    userId = newUserId;

    if (signedInAnew)
        takeKeptMessages();

    if (ownFriendList != nullptr)
        ownFriendList->setAuthToken (token);

    connectIfNeeded();
    loadFriends();
}

int ChatPanel::getTotalUnreadCount() const
{
    int total = 0;

    for (const auto& f : friends)
        total += f.unreadCount;

    // A pending count whose sender has a row is already in that row's count.
    for (juce::HashMap<juce::String, int>::Iterator it (pendingUnread); it.next();)
    {
        bool hasRow = false;

        for (const auto& f : friends)
            hasRow = hasRow || f.userId == it.getKey();

        if (! hasRow)
            total += it.getValue();
    }

    return total;
}

void ChatPanel::useFriendList (FriendList& list)
{
    if (&list == friendList)
        return;

    friendList->removeListener (this);
    friendList = &list;
    friendList->addListener (this);
    ownFriendList.reset();
    friendListChanged (list);
}

void ChatPanel::loadFriends()
{
    if (authToken.isEmpty())
    {
        // Signed out: the rows go, also those kept for unread messages.
        friends.clear();
        friendsList.updateContent();
        showListState();
        statusLabel.setText ("Not authenticated", juce::dontSendNotification);
        return;
    }

    friendList->reload();
}

void ChatPanel::friendListChanged (FriendList& list)
{
    if (list.getState() == FriendList::State::failed)
        statusLabel.setText ("Failed to load friends", juce::dontSendNotification);

    if (list.getState() == FriendList::State::loaded || list.getState() == FriendList::State::failed)
        rebuildRows();

    showListState();
}

void ChatPanel::rebuildRows()
{
    // The open conversation's friend keeps its row (found by user id, not by place).
    const auto openFriendId = juce::isPositiveAndBelow (selectedFriendIndex, friends.size()) ? friends.getReference (selectedFriendIndex).userId : juce::String();
    juce::Array<ChatFriend> kept;

    for (const auto& f : friends)
        if (f.unreadCount > 0 || pendingUnread.contains (f.userId))
            kept.add (f);

    friends.clear();

    for (const auto& info : friendList->getFriends())
    {
        ChatFriend row;
        row.id = info.id;
        row.userId = info.user_id;
        row.username = info.username;
        row.email = info.email;
        row.firstName = info.first_name;
        row.lastName = info.last_name;

        if (pendingUnread.contains (row.userId))
        {
            row.unreadCount = pendingUnread[row.userId];
            pendingUnread.remove (row.userId);
        }

        // Counted by the server before the row was there.
        if (serverUnread.contains (row.userId))
        {
            row.unreadCount = juce::jmax (row.unreadCount, serverUnread[row.userId]);
            serverUnread.remove (row.userId);
        }

        for (int k = kept.size(); --k >= 0;)
        {
            if (kept.getReference (k).userId == row.userId)
            {
                row.unreadCount = juce::jmax (row.unreadCount, kept.getReference (k).unreadCount);
                kept.remove (k);
                break;
            }
        }

        friends.add (row);
    }

    // Senders who are not in the server's list keep their rows.
    for (const auto& k : kept)
    {
        bool present = false;

        for (const auto& f : friends)
            present = present || f.userId == k.userId;

        if (! present)
            friends.add (k);
    }

    selectedFriendIndex = -1;

    for (int i = 0; i < friends.size() && openFriendId.isNotEmpty(); ++i)
        if (friends.getReference (i).userId == openFriendId)
            selectedFriendIndex = i;

    friendsList.updateContent();
    juce::SparseSet<int> chosen;

    if (selectedFriendIndex >= 0)
        chosen.addRange ({ selectedFriendIndex, selectedFriendIndex + 1 });

    friendsList.setSelectedRows (chosen, juce::dontSendNotification);

    if (selectedFriendIndex < 0 && viewMode == 1 && openFriendId.isNotEmpty())
        showListView(); // the friendship ended

    if (pendingUnread.size() == 0 && onMessageReceived)
        onMessageReceived();

    friendsList.repaint();
}

void ChatPanel::showListState()
{
    // What the empty friend list says: loading, why it failed, or that there is nobody yet.
    const auto state = friendList->getState();
    juce::String note;

    if (friends.isEmpty() && authToken.isNotEmpty())
        note = state == FriendList::State::loading  ? lumivard::net::loadingText()
               : state == FriendList::State::loaded ? juce::String ("No friends yet")
                                                    : juce::String();

    friendsNote.setText (note, juce::dontSendNotification);
    friendsNote.setVisible (viewMode == 0 && note.isNotEmpty());

    // A failed read says so with Retry, over the friends known from before if there are any.
    if (viewMode == 0 && authToken.isNotEmpty() && state == FriendList::State::failed)
        friendsFailure.showText ("Your friends could not be loaded. " + friendList->getFailure());
    else
        friendsFailure.setVisible (false);
}

void ChatPanel::selectFriend (int row)
{
    friendsList.selectRow (row);
}

void ChatPanel::clearBubbles()
{
    messagesContainer.removeAllChildren();
    bubbles.clear();
    renderedWidth = 0;
    nextBubbleY = bubbleMargin;
}

void ChatPanel::renderMessages()
{
    const auto w = messagesViewport.getWidth();

    if (w < 29)
        return clearBubbles();

    // Messages are only ever appended between two clears, so only the new ones need a bubble;
    // a new width lays every bubble out again.
    if (w != renderedWidth || bubbles.size() > messages.size())
    {
        clearBubbles();
        renderedWidth = w;
    }

    for (int i = bubbles.size(); i < messages.size(); ++i)
    {
        auto* bubble = bubbles.add (new MessageBubble (messages.getReference (i), w - 28));
        const auto h = bubble->calculateOptimalHeight();
        bubble->setBounds (10, nextBubbleY, w - 28, h);
        messagesContainer.addAndMakeVisible (bubble);
        nextBubbleY += h + 10;
    }

    const auto y = nextBubbleY;
    messagesContainer.setSize (w, y + 14);
    messagesViewport.setViewPosition (0, juce::jmax (0, messagesContainer.getHeight() - messagesViewport.getHeight()));

    if (viewMode != 1)
        return;

    juce::StringArray ids;

    for (auto& m : messages)
    {
        if (! m.isOwn && ! m.isRead && m.id.isNotEmpty())
        {
            m.isRead = true;
            ids.add (m.id);
        }
    }

    if (! ids.isEmpty())
    {
        markMessagesAsReadInBackend (ids);

        if (onMessageReceived)
            onMessageReceived();
    }
}

void ChatPanel::addMessage (const juce::String& id, const juce::String& senderId, const juce::String& senderName,
                            const juce::String& text, bool isOwn, const juce::String& createdAt)
{
    addMessageEntry (id, senderId, senderName, text, isOwn, createdAt, true);
}

void ChatPanel::addMessageEntry (const juce::String& id, const juce::String& senderId, const juce::String& senderName,
                                 const juce::String& text, bool isOwn, const juce::String& createdAt, bool unescape)
{
    if (senderId.isEmpty() || text.isEmpty())
        return;

    // Once per message: a resend's echo, or one the history read again after an outage, is shown already.
    if (id.isNotEmpty())
        for (const auto& shown : messages)
            if (shown.id == id)
                return;

    ChatMessage m;
    m.id = id;
    m.senderId = senderId;
    m.senderName = senderName.isNotEmpty() ? senderName : juce::String ("Unknown");
    m.message = stripControlCharacters (text);

    if (unescape)
        m.message = unescapeCommonEscapes (m.message);

    if (m.message.isEmpty())
        m.message = "[Empty message]";

    m.createdAt = formatTimestamp (createdAt);
    m.isOwn = isOwn;
    const auto inOpenConversation = viewMode == 1 && juce::isPositiveAndBelow (selectedFriendIndex, friends.size())
                                    && friends.getReference (selectedFriendIndex).userId == senderId;
    m.isRead = isOwn || inOpenConversation;
    messages.add (m);

    if (! m.isRead)
    {
        int row = -1;

        for (int i = 0; i < friends.size() && row < 0; ++i)
            if (friends.getReference (i).userId == senderId)
                row = i;

        if (row >= 0)
        {
            friends.getReference (row).unreadCount++;
            friendsList.updateContent();
            friendsList.repaint();

            if (onMessageReceived)
                onMessageReceived();
        }
        else
        {
            const auto n = (pendingUnread.contains (senderId) ? pendingUnread[senderId] : 0) + 1;
            pendingUnread.set (senderId, n);
            ChatFriend stranger;
            stranger.userId = senderId;
            stranger.username = senderName.isEmpty() || senderName == "Unknown" ? senderId : senderName;
            stranger.unreadCount = n;
            friends.add (stranger);
            friendsList.updateContent();
            friendsList.repaint();

            if (onMessageReceived)
                onMessageReceived();

            juce::Component::SafePointer<ChatPanel> safe (this);
            juce::Timer::callAfterDelay (reloadAfterUnknownSenderMs, [safe] {
                if (safe != nullptr)
                    safe->loadFriends();
            });
            juce::Timer::callAfterDelay (foldAfterUnknownSenderMs, [safe] {
                if (safe != nullptr)
                    safe->foldPendingUnread();
            });
        }
    }

    renderMessages();
}

void ChatPanel::foldPendingUnread()
{
    // The row already carries the pending count (it was made from it), so the larger one wins
    // rather than the sum, which would count the first message twice.
    bool changed = false;

    for (auto& row : friends)
    {
        if (pendingUnread.contains (row.userId))
        {
            row.unreadCount = juce::jmax (row.unreadCount, pendingUnread[row.userId]);
            pendingUnread.remove (row.userId);
            changed = true;
        }
    }

    if (changed)
    {
        friendsList.updateContent();

        if (onMessageReceived)
            onMessageReceived();
    }
}

void ChatPanel::sendCurrentMessage()
{
    const auto text = messageInput.getText().trim();

    if (text.isEmpty() || ! juce::isPositiveAndBelow (selectedFriendIndex, friends.size()))
        return;

    // Measured as the server measures it: a longer text would be refused, or kept while the chat is
    // down and refused later.
    if (const auto length = KeptChatMessages::serverLengthOf (text); length > KeptChatMessages::maxTextLength)
    {
        statusLabel.setText ("Not sent: over " + juce::String (KeptChatMessages::maxTextLength) + " characters (" + juce::String (length) + ")", juce::dontSendNotification);
        return;
    }

    const auto room = generateRoomId (userId, friends.getReference (selectedFriendIndex).userId);

    // Too many on their way unanswered: the text stays in the input rather than be forgotten.
    if (unconfirmed.size() >= maxUnconfirmed)
    {
        statusLabel.setText ("Not sent: earlier messages still wait for the server", juce::dontSendNotification);
        return;
    }

    // Its own id: a resend after a lost connection is stored once.
    const auto clientId = juce::Uuid().toString();

    // Kept until the server echoes it or refuses it (the refusal puts it back into the input). While
    // the chat is down it waits with those whose connection dropped after Send: sent once the chat
    // is joined again, kept at the close.
    unconfirmed.push_back ({ clientId, room, text });

    if (! namespaceJoined || ! sendChatMessage (clientId, room, text))
    {
        const auto waiting = (int) unconfirmed.size();
        statusLabel.setText ("Not connected: " + juce::String (waiting) + (waiting == 1 ? " message waits" : " messages wait") + " to be sent",
                             juce::dontSendNotification);

        if (onConnectionChanged)
            onConnectionChanged();
    }

    // Not clear(): a text set with a change message would come back with its pending value update.
    messageInput.setText ({}, false);
}

juce::String ChatPanel::getTooltipForRow (int row)
{
    if (! juce::isPositiveAndBelow (row, friends.size()))
        return {};

    const auto& f = friends.getReference (row);
    return lumivard::social::UserRowText::of (f.displayName(), f.firstName + " " + f.lastName, f.email, f.userId).tooltip();
}

void ChatPanel::buttonClicked (juce::Button* button)
{
    if (button == &sendButton)
        sendCurrentMessage();
}

void ChatPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &messageInput)
        messageInput.insertTextAtCaret ("\n");
}

bool ChatPanel::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin != &messageInput || key.getKeyCode() != juce::KeyPress::returnKey)
        return false;

    // Return without Shift sends; with Shift it starts a new line.
    if (key.getModifiers().isShiftDown())
        messageInput.insertTextAtCaret ("\n");
    else
        sendCurrentMessage();

    return true;
}

int ChatPanel::statusLineCount (int width) const
{
    const auto room = (float) (width - statusLabel.getBorderSize().getLeftAndRight());
    const auto textWidth = statusLabel.getFont().getStringWidthFloat (statusLabel.getText());

    if (room <= 0.0f || textWidth <= room)
        return 1;

    // As the label splits its text: it takes lines until each, with JUCE's 80 px allowance for
    // uneven words, fits its width.
    return juce::jlimit (1, maxStatusLines, (int) ((textWidth + 80.0f) / room) + 1);
}

int ChatPanel::headerHeight() const
{
    const auto side = juce::jmin (getWidth(), 40);
    const auto extraLines = statusLineCount (juce::jmax (0, getWidth() - side - 16)) - 1;
    return juce::jmin (getHeight(), 60 + extraLines * (int) std::ceil (statusFontHeight));
}

juce::Rectangle<int> ChatPanel::getConnectionDotArea() const
{
    // Left of the status line's first line, clear of the back button; lit only while the chat is joined.
    const auto status = statusLabel.getBounds();
    return { juce::jmin (getWidth(), 40) - 6, status.getY() + juce::jmax (0, (int) statusFontHeight - 10) / 2 + 2, 10,
             juce::jmax (0, juce::jmin (status.getHeight() - 4, 10)) };
}

void ChatPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto hh = headerHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffedf2f7), 0.0f, 0.0f, juce::Colour (0xffe2e8f0), 0.0f, (float) h, false));
    g.fillAll();
    // Dark enough for the white title, status line and back button to read.
    g.setGradientFill (juce::ColourGradient (Palette::chatAccent, 0.0f, 0.0f, Palette::chatAccentDark, (float) w, 0.0f, false));
    g.fillRect (0, 0, w, hh);
    g.setColour (namespaceJoined ? juce::Colours::lightgreen : Palette::chatOffline);
    g.fillEllipse (getConnectionDotArea().toFloat());
}

void ChatPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto hh = headerHeight();
    const auto titleArea = juce::jmin (h, 60);
    const auto side = juce::jmin (w, 40);
    auto clamp = [] (int v) { return juce::jmax (0, v); };

    // Wide enough for its "<" at the font the button's height gives it.
    backButton.setBounds (4, 8, clamp (side - 4), clamp (titleArea - 28));
    titleLabel.setBounds (side + 8, 8, clamp (w - side - 16), clamp (titleArea - 16));
    const auto conversation = viewMode == 1;
    titleLabel.setFont (juce::Font (conversation ? 16.0f : 18.0f, juce::Font::bold));
    friendsList.setVisible (! conversation);
    messagesViewport.setVisible (conversation);
    messageInput.setVisible (conversation);
    sendButton.setVisible (conversation);
    backButton.setVisible (conversation);

    // The status line keeps its place in the header in both views.
    const auto statusWidth = clamp (w - side - 16);
    const auto statusHeight = juce::jmin (h, statusLineCount (statusWidth) * (int) std::ceil (statusFontHeight) + statusLabel.getBorderSize().getTopAndBottom());
    statusLabel.setBounds (side + 8, clamp (hh - statusHeight - 2), statusWidth, statusHeight);
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    if (! conversation)
    {
        friendsList.setBounds (8, hh + 8, clamp (w - 16), clamp (h - hh - 16));
        friendsNote.setBounds (friendsList.getBounds().reduced (8).withHeight (clamp (juce::jmin (60, h - hh - 32))));
        friendsFailure.placeAtTopOf (friendsList.getBounds().reduced (8));
        showListState();
        historyNote.setVisible (false);
        historyFailure.setVisible (false);
        return;
    }

    friendsNote.setVisible (false);
    friendsFailure.setVisible (false);
    showHistoryState();

    const auto ih = juce::jmin (h - hh, 90);
    const auto iw = w - 16;
    const auto sendWidth = juce::jmin (iw, 110);
    sendButton.setBounds (8 + iw - sendWidth + 6, h - ih + 14, clamp (sendWidth - 12), clamp (ih - 28));
    // The dark end: its white text reads when the look-and-feel pales it (hovered, pressed) too.
    sendButton.setColour (juce::TextButton::buttonColourId, Palette::chatAccentDark);
    sendButton.setColour (juce::TextButton::buttonOnColourId, Palette::chatAccentDark);
    sendButton.setColour (juce::TextButton::textColourOffId, Palette::text);
    messageInput.setBounds (14, h - ih + 14, clamp (iw - sendWidth - 12), clamp (ih - 28));
    messageInput.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    messageInput.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    messageInput.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xffe2e8f0));
    messageInput.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffe64980));
    messageInput.setFont (juce::Font (14.0f));
    messagesViewport.setBounds (8, hh + 8, clamp (iw), clamp (h - hh - ih - 16));
    historyNote.setBounds (messagesViewport.getBounds().reduced (8).withHeight (clamp (juce::jmin (30, messagesViewport.getHeight() - 16))));
    historyFailure.placeAtTopOf (messagesViewport.getBounds().reduced (8));
    messagesContainer.setSize (messagesViewport.getWidth(), messagesContainer.getHeight());
    messagesViewport.setViewPositionProportionately (0.0, 1.0);
}

void ChatPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const juce::Rectangle<float> card (2.0f, 2.0f, (float) (width - 4), (float) (height - 4));

    if (selected)
        g.setGradientFill (juce::ColourGradient (Palette::chatAccent, 0.0f, 0.0f, Palette::chatAccentDark, (float) width, 0.0f, false));
    else
        g.setColour (juce::Colours::white);

    g.fillRoundedRectangle (card, 8.0f);

    if (! juce::isPositiveAndBelow (row, friends.size()))
        return;

    const auto& f = friends.getReference (row);
    auto count = f.unreadCount;

    if (count == 0 && pendingUnread.contains (f.userId))
        count = pendingUnread[f.userId];

    const auto badge = count >= 100 ? juce::String ("99+") : juce::String (count);
    const auto diameter = badge.length() == 3 ? 24 : 20;
    const auto kept = count > 0 ? (badge.length() == 3 ? 40 : 36) : 0;
    const auto tw = juce::jmax (width - kept, 66) - 16;

    g.setColour (selected ? juce::Colours::white : juce::Colours::black);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (f.displayName(), 12, 0, tw, height, juce::Justification::centredLeft, true);

    if (count > 0)
    {
        const juce::Rectangle<float> circle ((float) (width - diameter - 8), (float) ((height - diameter) / 2), (float) diameter, (float) diameter);
        g.setColour (juce::Colour (0xffff0000));
        g.fillEllipse (circle);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (badge, circle, juce::Justification::centred, false);
    }
}
