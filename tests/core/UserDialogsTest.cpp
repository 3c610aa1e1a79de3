/*
 * Installs a fake for the program's message and alert boxes that records what it is asked to show,
 * so a test can answer a box late or out of order. An alert goes from AsyncAlertHolder to the
 * installed UserDialogs, and its answer comes back through the stored callback. The installed
 * object is one pointer for the whole process, so each test must leave it uninstalled.
 */
#include "core/AsyncAlertHolder.h"
#include "core/UserDialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Shows nothing: keeps every box until the test answers it. */
struct HeldDialogs : UserDialogs
{
    struct Box
    {
        AlertRequest request;
        std::function<void (int)> answer;
    };

    std::vector<juce::String> messages;
    std::vector<Box> boxes;

    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String&, const juce::String&) override
    {
        messages.push_back (title);
    }

    // The callback is moved into the box and outlives the call. The empty pointer returned means
    // that the holder gets no component to own, so an answer can come only from the test.
    std::unique_ptr<juce::Component> openAlert (const AlertRequest& request, std::function<void (int)> onResult) override
    {
        boxes.push_back ({ request, std::move (onResult) });
        return {};
    }
};
} // namespace

TEST (UserDialogs, DefaultAlertSinksAndHeldAlertsGoThroughTheInstalledSeam)
{
    HeldDialogs dialogs;
    UserDialogs::setCurrent (&dialogs);

    makeDefaultAlertSink() (juce::MessageBoxIconType::WarningIcon, "Export Failed", "text");
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0], "Export Failed");

    std::vector<int> answers;
    {
        AsyncAlertHolder holder;
        holder.show (juce::MessageBoxIconType::QuestionIcon, "Delete", "Sure?", {}, [&] (int r) { answers.push_back (r); });
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].request.buttons, juce::StringArray ("OK")); // none given gives "OK"

        // A newer box makes the older one's late answer meaningless.
        holder.show (juce::MessageBoxIconType::QuestionIcon, "Replace", "Sure?", { "Yes", "No" }, [&] (int r) { answers.push_back (10 + r); });
        // Box 0 was replaced by box 1, so its callback must do nothing although it can still be
        // called.
        dialogs.boxes[0].answer (1);
        EXPECT_TRUE (answers.empty());

        dialogs.boxes[1].answer (1);
        // The offsets tell the boxes apart: answer 1 to the second box gives 10 + 1 = 11, and the
        // third would have given 21.
        EXPECT_EQ (answers, std::vector<int> { 11 });

        holder.show (juce::MessageBoxIconType::QuestionIcon, "Last", "Sure?", {}, [&] (int r) { answers.push_back (20 + r); });
    }

    // The holder is gone: its box's answer reaches no one.
    dialogs.boxes[2].answer (1);
    EXPECT_EQ (answers, std::vector<int> { 11 });

    UserDialogs::setCurrent (nullptr);
}

TEST (UserDialogs, ASeamDestroyedWhileInstalledUninstallsItself)
{
    auto dialogs = std::make_unique<HeldDialogs>();
    UserDialogs::setCurrent (dialogs.get());
    EXPECT_EQ (&UserDialogs::current(), dialogs.get());

    dialogs.reset();
    // current() returns a reference even with nothing installed, so the check is on the type of
    // the object that took over.
    EXPECT_EQ (dynamic_cast<HeldDialogs*> (&UserDialogs::current()), nullptr);
}
