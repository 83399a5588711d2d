/*
 * Tests the asynchronous contract of returnFocusToHostFunction using injected pieces: a poster
 * that either refuses or keeps the posted message, a completion that records each answer, and
 * NoWindows, a desktop where nothing has the focus. The request is posted rather than run at once.
 * If posting fails, the page gets "failed" straight away. Once the request runs it answers exactly
 * once, and it never answers if its editor was deleted before it ran. The last test goes through
 * makeReturnFocusToHostFunction and the real message loop.
 */
#include "editor/FocusReturn.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A desktop without windows: nothing has the focus.
class NoWindows final : public platform::FocusWindows
{
public:
    // Every query returns null, so a walk over this desktop never finds a window holding the
    // focus.
    platform::WindowHandle focusWindow() override                                  { return nullptr; }
    bool isChild (platform::WindowHandle, platform::WindowHandle) override         { return false; }
    platform::WindowHandle parent (platform::WindowHandle) override                { return nullptr; }
    platform::WindowHandle rootOwner (platform::WindowHandle) override             { return nullptr; }
    platform::WindowHandle root (platform::WindowHandle) override                  { return nullptr; }
    platform::WindowHandle setFocus (platform::WindowHandle) override              { return nullptr; }
};

class FocusReturnTest : public testing::Test
{
protected:
    juce::WebBrowserComponent::NativeFunctionCompletion recordAnswer()
    {
        // Stores each answer as text so the tests can compare it with strings such as "failed" or
        // "skipped".
        return [this] (juce::var answer) { answers.push_back (answer.toString()); };
    }

    // Keeps what is posted instead of running it.
    MessagePoster keepPosted()
    {
        // Returns true to report that posting worked. Only the most recent message is kept, and it
        // runs only when the test calls it.
        return [this] (std::function<void()> message)
        {
            posted = std::move (message);
            return true;
        };
    }

    juce::ScopedJuceInitialiser_GUI framework;
    std::vector<juce::String> answers;
    std::function<void()> posted;
};

TEST_F (FocusReturnTest, WhenPostingIsImpossibleThePageGetsFailedAtOnce)
{
    juce::Component editor;

    // The poster reports failure, so the answer must already be recorded when the call returns,
    // with no message loop run.
    returnFocusToHostFunction (&editor, {}, recordAnswer(), [] (std::function<void()>) { return false; });

    EXPECT_EQ (answers, std::vector<juce::String> { "failed" });
}

TEST_F (FocusReturnTest, PostedRequestAnswersOnceWhenItRunsWhateverTheArguments)
{
    // Empty, single-number, single-text and mixed lists, one of them holding a void var; none of
    // them may change the single "skipped" answer.
    const juce::Array<juce::var> argumentCases[] = {
        {}, { 1 }, { "text" }, { 1, "two", 3.5, juce::var() },
    };

    for (const auto& arguments : argumentCases)
    {
        juce::Component editor;
        answers.clear();

        returnFocusToHostFunction (&editor, arguments, recordAnswer(), keepPosted());
        EXPECT_TRUE (answers.empty()) << "answered before the request ran";

        // std::function::target returns non-null only if the stored callable is exactly a
        // ReturnFocusRequest. Its safeThis must point at this editor.
        const auto* request = posted.target<ReturnFocusRequest>();
        ASSERT_NE (request, nullptr);
        EXPECT_EQ (request->safeThis.getComponent(), &editor);

        NoWindows windows;
        request->passFocusToHostWindow (windows);
        EXPECT_EQ (answers, std::vector<juce::String> { "skipped" }) << "the editor has no peer";
    }
}

TEST_F (FocusReturnTest, RequestForAClosedEditorNeverAnswers)
{
    auto editor = std::make_unique<juce::Component>();

    returnFocusToHostFunction (editor.get(), {}, recordAnswer(), keepPosted());
    // Deleting the editor before the kept message runs leaves the request's safeThis null, so
    // running it must produce no answer.
    editor.reset();
    posted();

    EXPECT_TRUE (answers.empty());
}

TEST_F (FocusReturnTest, RegisteredFunctionAnswersThroughTheMessageLoop)
{
    auto open = std::make_unique<juce::Component>();
    auto closed = std::make_unique<juce::Component>();
    std::vector<juce::String> closedAnswers;

    // Both requests are posted before any messages are pumped. `closed` is deleted while its
    // request is still queued, so only `open` answers once the loop runs.
    makeReturnFocusToHostFunction (*open) ({}, recordAnswer());
    makeReturnFocusToHostFunction (*closed) ({}, [&] (juce::var answer) { closedAnswers.push_back (answer.toString()); });
    closed.reset();
    EXPECT_TRUE (answers.empty());

    pumpMessages (std::chrono::milliseconds (100));

    EXPECT_EQ (answers, std::vector<juce::String> { "skipped" });
    EXPECT_TRUE (closedAnswers.empty());
}
} // namespace
