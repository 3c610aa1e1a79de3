/*
 * Turns roles, lock reasons, restore events and refusals into the sentences a member reads.
 * Outside text is flattened and shortened first and tested for emptiness afterwards, so a name
 * made only of spaces gets the same default wording as a missing one. The functions keep no state
 * and can be called in any order.
 */
#include "ProjectNotices.h"

juce::String ProjectNotices::oneLine (const juce::String& text, int maxLength)
{
    auto line = text.replaceCharacters ("\r\n\t", "   ").trim();

    // The ellipsis counts towards the limit: with 64, a name of 70 characters keeps its first 63
    // and the ellipsis, or fewer when the cut leaves spaces at the end.
    if (line.length() > maxLength)
        line = line.substring (0, juce::jmax (0, maxLength - 1)).trimEnd() + juce::String::charToString ((juce::juce_wchar) 0x2026);

    return line;
}

juce::String ProjectNotices::roleTitle (UserRole role)
{
    const auto word = roleToString (role);
    // A role without a word of its own reads "None"; otherwise only the first letter is raised.
    return word.isEmpty() ? juce::String ("None") : word.substring (0, 1).toUpperCase() + word.substring (1);
}

juce::String ProjectNotices::roleChanged (const juce::String& byName, UserRole role)
{
    const auto who = oneLine (byName, maxNameLength);
    auto text = (who.isNotEmpty() ? who : juce::String ("The project's owner")) + " changed your role to " + roleTitle (role);

    switch (role)
    {
        case UserRole::Viewer:
            return text + ": editing is locked";
        case UserRole::Commenter:
            return text + ": editing is locked, comments stay open";
        case UserRole::Owner:
        case UserRole::Editor:
            return text + ": you can edit";
        case UserRole::None:
        default:
            return text;
    }
}

juce::String ProjectNotices::editingLocked (UserRole role, const juce::String& lockReason)
{
    // A role that forbids editing outranks the lock's reason, which is then not shown.
    if (role == UserRole::Viewer || role == UserRole::Commenter)
        return "Editing is locked: your role on this project is " + roleTitle (role);

    const auto reason = oneLine (lockReason, 120);
    return reason.isNotEmpty() ? "Editing is locked: " + reason : juce::String ("Editing is locked");
}

juce::String ProjectNotices::restored (const juce::var& restore, const juce::String& fallbackName)
{
    // Only a real string counts: a number or an object under the member reads as missing, so it
    // gets the fallback wording and not its text form.
    const auto textOf = [&restore] (const char* member) {
        const auto& value = restore.getProperty (member, {});
        return value.isString() ? value.toString() : juce::String();
    };

    auto who = oneLine (textOf ("username"), maxNameLength);

    if (who.isEmpty())
        who = oneLine (fallbackName, maxNameLength);

    const auto description = oneLine (textOf ("restoredDescription"), maxDescriptionLength);
    const auto backup = oneLine (textOf ("backupDescription"), maxDescriptionLength + 30);

    return (who.isNotEmpty() ? who : juce::String ("A member")) + " restored "
           + (description.isNotEmpty() ? "the snapshot \"" + description + "\"" : juce::String ("a snapshot"))
           + ": what was made since is kept in the snapshot "
           + (backup.isNotEmpty() ? "'" + backup + "'" : juce::String ("'Backup before restoring'"));
}

juce::String ProjectNotices::roomRefused (const juce::String& projectName, const juce::String& reason)
{
    const auto name = oneLine (projectName, maxNameLength);
    auto why = oneLine (reason, maxReasonLength);

    if (why.isEmpty())
        why = "it gave no reason";

    // A reason that already ends in a full stop gets no second one, so "room is full" and "room is
    // full." read the same.
    return "The server did not let you into the project" + (name.isNotEmpty() ? " \"" + name + "\"" : juce::String()) + ": " + why
           + (why.endsWithChar ('.') ? "" : ".")
           + "\n\nIts content and its members' edits will not arrive here, and edits made here are not sent to them.";
}
