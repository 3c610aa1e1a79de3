/*
 * Stands in for the user in front of the dialogs. Each call of the seam returns at once: a message
 * is only logged, while a question, prompt or file request is queued with its callback. The test
 * later plays the user through the answer methods, which take the oldest entry of their queue and
 * run its callback on the calling thread.
 */
#pragma once

#include "core/UserDialogs.h"

#include <deque>

namespace lumivard::test
{

/** A dialog seam that shows nothing: it records every alert and keeps every question, prompt and
    chooser until the test answers it. */
class RecordingDialogs : public UserDialogs
{
public:
    struct Message
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    struct Question
    {
        juce::String title, message;
        juce::StringArray buttons;
        // Gets the number passed to answerQuestion() unchanged; nothing checks it against the
        // buttons.
        std::function<void (int)> answer;
        ButtonQuestion asked = {}; // a question with buttons as it was asked, to show it for real
    };

    struct Prompt
    {
        TextPrompt prompt;
        std::function<void (int, const juce::String&)> answer;
    };

    struct Chooser
    {
        FileRequest request;
        std::function<void (const juce::File&)> answer;
    };

    void showMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        messages.push_back ({ icon, title, message });
    }

    void askOkCancel (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                      const juce::String& ok, const juce::String& cancel, std::function<void (int)> onResult) override
    {
        // The buttons are kept in the order of the parameters; asked stays at its default, since
        // only askWithButtons() has a ButtonQuestion to keep.
        questions.push_back ({ title, message, { ok, cancel }, std::move (onResult) });
    }

    void askYesNoCancel (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                         const juce::String& yes, const juce::String& no, const juce::String& cancel,
                         std::function<void (int)> onResult) override
    {
        questions.push_back ({ title, message, { yes, no, cancel }, std::move (onResult) });
    }

    void askWithButtons (const ButtonQuestion& question, std::function<void (int)> onResult) override
    {
        questions.push_back ({ question.title, question.message, question.buttons, std::move (onResult), question });
    }

    void promptForText (const TextPrompt& prompt, std::function<void (int, const juce::String&)> onResult) override
    {
        prompts.push_back ({ prompt, std::move (onResult) });
    }

    void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen) override
    {
        choosers.push_back ({ request, std::move (onChosen) });
    }

    /** Answers the oldest open question with a button's result. */
    void answerQuestion (int result)
    {
        // A question must be open, as front() needs a non-empty queue. The entry leaves the queue
        // before its callback runs, so a callback that asks or answers again meets the next
        // question and not this one. The two methods below keep the same order.
        auto question = std::move (questions.front());
        questions.pop_front();
        question.answer (result);
    }

    void answerPrompt (int result, const juce::String& text)
    {
        auto prompt = std::move (prompts.front());
        prompts.pop_front();
        prompt.answer (result, text);
    }

    void answerChooser (const juce::File& file)
    {
        // The file is handed on as it is; whether it exists is not checked.
        auto chooser = std::move (choosers.front());
        choosers.pop_front();
        chooser.answer (file);
    }

    juce::StringArray messageTitles() const
    {
        juce::StringArray titles;

        for (const auto& m : messages)
            titles.add (m.title);

        return titles;
    }

    /** Every message shown so far, "title: text" a line each (for a failing test's output). */
    juce::String messageLog() const
    {
        juce::String log;

        for (const auto& m : messages)
            log << m.title << ": " << m.message << "\n";

        return log;
    }

    // Messages stay for the whole life of the object, while the three queues shrink with each
    // answer, so what is left in them is still waiting.
    std::vector<Message> messages;
    std::deque<Question> questions;
    std::deque<Prompt> prompts;
    std::deque<Chooser> choosers;
};

} // namespace lumivard::test
