#pragma once

#include "editor/FocusReturnWalk.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// What the native function "returnFocusToHost" posts to the message thread: the editor, held
// weakly, and the page's completion.
struct ReturnFocusRequest
{
    juce::Component::SafePointer<juce::Component> safeThis;
    juce::WebBrowserComponent::NativeFunctionCompletion completion;

    // passFocusToHostWindow, on the system's windows.
    void operator()() const;

    // Answers the page with the walk's result; once the editor is gone the completion
    // belongs to a deleted web view and is left uncalled.
    void passFocusToHostWindow (platform::FocusWindows& windows) const;
};

// Hands a callable to the message thread; false when that is impossible.
using MessagePoster = std::function<bool (std::function<void()>)>;

// The native function "returnFocusToHost": posts the request with the framework's
// MessageManager::callAsync, or answers "failed" at once when it cannot. The page's
// arguments are not read.
void returnFocusToHostFunction (juce::Component::SafePointer<juce::Component> safeThis,
                                const juce::Array<juce::var>& arguments,
                                juce::WebBrowserComponent::NativeFunctionCompletion completion);

// The same with another way of posting.
void returnFocusToHostFunction (juce::Component::SafePointer<juce::Component> safeThis,
                                const juce::Array<juce::var>& arguments,
                                juce::WebBrowserComponent::NativeFunctionCompletion completion,
                                const MessagePoster& post);

// The callable to register under "returnFocusToHost"; it holds nothing but a safe pointer
// to the editor.
juce::WebBrowserComponent::NativeFunction makeReturnFocusToHostFunction (juce::Component& editor);
