/*
 * Checks the permissions store without a backend, from the text form of a role up to the rights of
 * a user in a project. Entries come in through JSON or setPermission(), and the questions about
 * rights are answered from the role of the entry found for that user and project. Changes are
 * announced through callbacks that run later from the message loop, so those tests pump messages
 * before they count.
 */
#include "cloud/PermissionsManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
/** Captures log lines while alive. */
struct LogCapture : juce::Logger
{
    // JUCE has one current logger and does not own it, so the destructor must unregister this
    // object before it goes away. No logger is set afterwards.
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

juce::var permissionRecord (const juce::String& id, const juce::String& user, const juce::String& project, const juce::var& role)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("projectId", project);
    o->setProperty ("userId", user);
    o->setProperty ("username", "name-" + user);
    o->setProperty ("email", user + "@x");

    // A void role leaves the property out altogether, which is a different input from an empty
    // role string.
    if (! role.isVoid())
        o->setProperty ("role", role);

    o->setProperty ("grantedBy", "u0");
    o->setProperty ("grantedAt", "2025-01-01T00:00:00.000Z");
    return juce::var (o);
}
} // namespace

TEST (UserRole, WireStringsBothWays)
{
    EXPECT_EQ (roleToString (UserRole::Owner), "owner");
    EXPECT_EQ (roleToString (UserRole::Commenter), "commenter");
    // None and a number outside the roles are both written as an empty string. The other direction
    // reads an empty string as Editor, so None does not survive a round trip.
    EXPECT_EQ (roleToString (UserRole::None), "");
    EXPECT_EQ (roleToString (static_cast<UserRole> (4)), "");

    LogCapture log;
    struct Case
    {
        const char* text;
        UserRole role;
        const char* logLine; // empty: none
    };

    // Text is trimmed and its case ignored before it is matched. Emptiness is tested on the raw
    // text, though: "" gets the empty warning, while three blanks are trimmed to '' and reported
    // as unknown.
    const Case cases[] = {
        { "  viewer ", UserRole::Viewer, "" },
        { "OWNER", UserRole::Owner, "" },
        { "", UserRole::Editor, "WARNING: Empty role string - defaulting to Editor" },
        { "admin", UserRole::Editor, "WARNING: Unknown role string: 'admin' (normalized: 'admin') - defaulting to Editor" },
        { "   ", UserRole::Editor, "WARNING: Unknown role string: '   ' (normalized: '') - defaulting to Editor" },
    };

    for (const auto& c : cases)
    {
        log.lines.clear();
        EXPECT_EQ (stringToRole (c.text), c.role) << c.text;
        // Joining the lines makes a second, unexpected warning fail the comparison too.
        EXPECT_EQ (log.lines.joinIntoString ("|"), c.logLine) << c.text;
    }
}

TEST (PermissionsManager, RightsFollowTheRoleOfTheFirstEntryOfThePair)
{
    PermissionsManager store;
    juce::Array<juce::var> list;
    list.add (permissionRecord ("p1", "owner", "P", "owner"));
    list.add (permissionRecord ("p2", "ed", "P", "editor"));
    list.add (permissionRecord ("p3", "view", "P", "viewer"));
    list.add (permissionRecord ("p4", "com", "P", "commenter"));
    // An entry with an empty id is dropped on loading, so this user ends up with no role although
    // the record says owner.
    list.add (permissionRecord ("", "skipped", "P", "owner"));
    // A missing role is read as Editor, so this user may edit but not manage.
    list.add (permissionRecord ("p5", "norole", "P", juce::var()));
    // Kept in the list but without effect: lookups stop at p3, so the user stays a viewer.
    list.add (permissionRecord ("p6", "view", "P", "owner")); // a second entry for the same pair
    list.add (juce::var ("not an object"));
    store.loadPermissionsFromJson (list);

    struct Case
    {
        const char* user;
        bool edit, view, comment, manage;
        UserRole role;
    };

    const Case cases[] = {
        { "owner", true, true, true, true, UserRole::Owner },
        { "ed", true, true, true, false, UserRole::Editor },
        { "view", false, true, false, false, UserRole::Viewer },
        { "com", false, true, true, false, UserRole::Commenter },
        { "norole", true, true, true, false, UserRole::Editor },
        { "skipped", false, false, false, false, UserRole::None },
        { "stranger", false, false, false, false, UserRole::None },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (store.canEdit (c.user, "P"), c.edit) << c.user;
        EXPECT_EQ (store.canView (c.user, "P"), c.view) << c.user;
        EXPECT_EQ (store.canComment (c.user, "P"), c.comment) << c.user;
        EXPECT_EQ (store.canManagePermissions (c.user, "P"), c.manage) << c.user;
        EXPECT_EQ (store.getUserRole (c.user, "P"), c.role) << c.user;
        // A role counts for its own project and gives no right to look at another.
        EXPECT_FALSE (store.canView (c.user, "other project")) << c.user;
    }

    // Eight items went in. The one without an id and the plain string are dropped, which leaves
    // six, the duplicate pair included.
    EXPECT_EQ (store.getProjectPermissions ("P").size(), 6u);
    EXPECT_EQ (store.getPermission ("view", "P").grantedAt, juce::Time::fromISO8601 ("2025-01-01T00:00:00.000Z"));

    // Anything but an array empties the store.
    store.loadPermissionsFromJson (permissionRecord ("p1", "owner", "P", "owner"));
    // The argument was a single valid record, not wrapped in an array, and even its own entry is
    // not loaded.
    EXPECT_FALSE (store.hasPermission ("owner", "P"));
}

TEST (PermissionsManager, SetPermissionPostsItsNoticeLaterOnTheMessageThread)
{
    PermissionsManager store;
    store.currentUserId = "me";
    std::vector<std::tuple<juce::String, juce::String, UserRole>> notices;
    store.onPermissionChanged = [&] (const juce::String& project, const juce::String& user, UserRole role) {
        notices.emplace_back (project, user, role);
    };

    store.setPermission ("P", "u1", UserRole::Viewer);
    EXPECT_TRUE (notices.empty()); // never inside setPermission

    const auto entry = store.getPermission ("u1", "P");
    // The granter is taken from currentUserId, which therefore has to be set before
    // setPermission().
    EXPECT_EQ (entry.grantedBy, "me");
    // A new entry gets an id of its own, 32 lowercase hex digits.
    EXPECT_EQ (entry.id.length(), 32);
    EXPECT_TRUE (entry.id.containsOnly ("0123456789abcdef"));

    store.setPermission ("P", "u1", UserRole::Viewer); // unchanged role: still a notice
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return notices.size() == 2; }));
    EXPECT_EQ (notices[1], std::make_tuple (juce::String ("P"), juce::String ("u1"), UserRole::Viewer));
    // The second call updated the entry of the same user and project instead of adding another.
    EXPECT_EQ (store.getProjectPermissions ("P").size(), 1u);

    // A notice posted before the store goes away is dropped.
    int late = 0;
    {
        PermissionsManager shortLived;
        shortLived.onPermissionChanged = [&] (const juce::String&, const juce::String&, UserRole) { ++late; };
        shortLived.setPermission ("P", "u2", UserRole::Editor);
    }
    // Lets the message loop run, so that a notice still queued would be delivered and counted.
    lumivard::test::pumpMessages (50);
    EXPECT_EQ (late, 0);
}

TEST (PermissionsManager, RemoveAndClearKeepTheOrderOfTheRest)
{
    PermissionsManager store;
    int removed = 0;
    store.onPermissionRemoved = [&] (const juce::String&, const juce::String&) { ++removed; };

    store.setPermission ("P", "a", UserRole::Owner);
    store.setPermission ("Q", "b", UserRole::Editor);
    store.setPermission ("P", "c", UserRole::Viewer);

    // This user has no entry. The two removals together are expected to give one notice, the one
    // for "a".
    store.removePermission ("P", "nobody");
    store.removePermission ("P", "a");
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return removed == 1; }));

    const auto json = store.serializePermissionsToJson ("P");
    // Of the two entries left, "b" belongs to Q and stays out of P's JSON.
    ASSERT_EQ (json.size(), 1);
    EXPECT_EQ (json[0]["userId"].toString(), "c");
    EXPECT_EQ (json[0]["role"].toString(), "viewer");

    store.clearProjectPermissions ("P");
    EXPECT_TRUE (store.getProjectPermissions ("P").empty());
    EXPECT_TRUE (store.hasPermission ("b", "Q"));

    ProjectPermission none;
    none.role = UserRole::None;
    EXPECT_EQ (none.toJson()["role"].toString(), "");
    // The text is cut before grantedAt, so the comparison fixes the keys and their order without
    // depending on how a default time is written.
    EXPECT_EQ (juce::JSON::toString (none.toJson(), true).upToFirstOccurrenceOf ("\"grantedAt\"", false, false),
               "{\"id\": \"\", \"projectId\": \"\", \"userId\": \"\", \"username\": \"\", \"email\": \"\", \"role\": \"\", \"grantedBy\": \"\", ");
}
