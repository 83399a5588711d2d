/*
 * Carries "returnFocusToHost" from the page to the message thread. makeReturnFocusToHostFunction
 * wraps a safe pointer to the editor, and returnFocusToHostFunction packs it with the completion
 * into a ReturnFocusRequest and posts it. On the message thread the request runs
 * moveFocusToHostWindow and answers the page with the result's text. If posting fails, the page
 * hears "failed" at once.
 */
#include "editor/FocusReturn.h"

void ReturnFocusRequest::operator()() const
{
    passFocusToHostWindow (*platform::openFocusWindows());
}

void ReturnFocusRequest::passFocusToHostWindow (platform::FocusWindows& windows) const
{
    // This is checked when the request runs, since the editor may be deleted after posting.
    auto* editor = safeThis.getComponent();

    if (editor == nullptr)
        return;

    auto* peer = editor->getPeer();
    // An editor with no peer passes a null window, which the walk answers "skipped".
    const auto result = moveFocusToHostWindow (peer != nullptr ? peer->getNativeHandle() : nullptr, windows);
    completion (juce::var (juce::String (toText (result))));
}

void returnFocusToHostFunction (juce::Component::SafePointer<juce::Component> safeThis,
                                const juce::Array<juce::var>& arguments,
                                juce::WebBrowserComponent::NativeFunctionCompletion completion)
{
    // callAsync's bool result decides whether the page is told "failed".
    returnFocusToHostFunction (std::move (safeThis), arguments, std::move (completion), &juce::MessageManager::callAsync);
}

void returnFocusToHostFunction (juce::Component::SafePointer<juce::Component> safeThis,
                                const juce::Array<juce::var>&,
                                juce::WebBrowserComponent::NativeFunctionCompletion completion,
                                const MessagePoster& post)
{
    // The request holds a copy of the completion, so the original can still answer if posting
    // fails.
    ReturnFocusRequest request { safeThis, completion };

    if (! post (std::move (request)))
        completion (juce::var (juce::String (toText (FocusReturnResult::failed))));
}

juce::WebBrowserComponent::NativeFunction makeReturnFocusToHostFunction (juce::Component& editor)
{
    return [safeThis = juce::Component::SafePointer<juce::Component> (&editor)]
           (const juce::Array<juce::var>& arguments, juce::WebBrowserComponent::NativeFunctionCompletion completion)
    {
        returnFocusToHostFunction (safeThis, arguments, std::move (completion));
    };
}
